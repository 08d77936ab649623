// Frames and the receive parser, fed byte arrays; the expected octets are
// checked against the peer's bit-by-bit CRC, which shares nothing with the
// driver's table.
#include "frames.h"
#include "mux_peer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using framelink::TxBuffer;
using peer::Bytes;

Bytes Written(const TxBuffer& tx) { return Bytes(tx.data, tx.data + tx.fill); }

// The step of 7 is odd, so 256 consecutive octets take 256 different values. Index 72 gives 505,
// which is 0xF9 modulo 256, so a longer payload holds a flag octet inside its information.
Bytes Payload(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

// Option 1 adds one information octet, so the length octet is 0x03; option 0 leaves it out and the
// length octet is 0x01. Channel 0 has the C/R bit set in its address, channels 5 and 7 have it
// clear (5 << 2 | 1 = 0x15).
TEST(Frames, ControlFramesHaveTheOctetsOfTheStandard) {
  struct Row {
    int channel;
    uint8_t control, option;
    Bytes octets;
  } const rows[] = {
      {0, framelink::kSabm, 1, {0xF9, 0x03, 0x3F, 0x03, 0x01, 0x6E, 0xF9}},
      {0, framelink::kUa, 1, {0xF9, 0x03, 0x73, 0x03, 0x01, 0x82, 0xF9}},
      {0, framelink::kUa, 0, {0xF9, 0x03, 0x73, 0x01, 0xD7, 0xF9}},
      {5, framelink::kSabm, 0, {0xF9, 0x15, 0x3F, 0x01, 0x35, 0xF9}},
      {5, framelink::kUa, 0, {0xF9, 0x15, 0x73, 0x01, 0xFE, 0xF9}},
      {7, framelink::kUa, 0, {0xF9, 0x1D, 0x73, 0x01, 0xBB, 0xF9}},
  };
  for (const Row& r : rows) {
    TxBuffer tx;
    EXPECT_EQ(framelink::BuildControlFrame(tx, r.channel, r.control, r.option, 1), static_cast<int>(r.octets.size()));
    EXPECT_EQ(Written(tx), r.octets) << r.channel << " " << int(r.control);
    // The peer's own CRC agrees with the expected octets.
    const Bytes& o = r.octets;
    // The FCS leaves out both flags and itself: it covers 4 of the 7 octets in the first row and
    // sits at index 5.
    EXPECT_EQ(peer::Fcs(o.data() + 1, o.size() - 3), o[o.size() - 2]);
  }
}

TEST(Frames, DataFramesCarryCmdAndPayloadWithTheRightLengthForm) {
  TxBuffer tx;
  const Bytes p{1, 2, 3};
  // The mask 1u << 5 | 1 marks channels 5 and 0 as established.
  ASSERT_EQ(framelink::BuildDataFrame(tx, 5, framelink::kUi, 0x4124, p.data(), 3, 1u << 5 | 1, 1, 1), 11);
  EXPECT_EQ(Written(tx), (Bytes{0xF9, 0x15, 0x13, 0x0B, 0x24, 0x41, 0x01, 0x02, 0x03, 0x25, 0xF9}));

  // The length counts the two cmd octets too. 125 gives 127, the last value one octet holds
  // (0xFF); 126 gives 128 and needs two. 4080 gives 4082 = 31 * 128 + 114, so 114 << 1 = 0xE4 and
  // then 0x1F.
  struct Row {
    size_t payload;
    Bytes lengthOctets;
  } const rows[] = {{125, {0xFF}}, {126, {0x00, 0x01}}, {4080, {0xE4, 0x1F}}, {0, {0x05}}};
  for (const Row& r : rows) {
    TxBuffer t;
    const Bytes payload = Payload(r.payload);
    const int n = framelink::BuildDataFrame(t, 5, framelink::kUi, 0x4124, payload.data(), static_cast<int>(r.payload),
                                            1u << 5 | 1, 1, 1);
    ASSERT_GT(n, 0) << r.payload;
    const Bytes o = Written(t);
    EXPECT_EQ(Bytes(o.begin() + 3, o.begin() + 3 + static_cast<long>(r.lengthOctets.size())), r.lengthOctets);
    auto decoded = peer::DecodeFront(o);
    ASSERT_TRUE(decoded) << r.payload;
    EXPECT_TRUE(decoded->first.fcsOk);
    Bytes expect{0x24, 0x41};
    expect.insert(expect.end(), payload.begin(), payload.end());
    EXPECT_EQ(decoded->first.info, expect);
  }
}

TEST(Frames, DataFramesNeedAnEstablishedChannelAndRoom) {
  const Bytes p{1, 2, 3};
  TxBuffer tx;
  EXPECT_EQ(framelink::BuildDataFrame(tx, 5, framelink::kUi, 1, p.data(), 3, 1, 1, 1), 0);  // 5 not established
  EXPECT_EQ(framelink::BuildDataFrame(tx, 5, framelink::kUi, 1, p.data(), 3, 1u << 5 | 1, 0, 1), 0);  // 0 not wanted
  // Channel 0 goes out raw.
  EXPECT_EQ(framelink::BuildDataFrame(tx, 0, framelink::kUi, 0, p.data(), 3, 0, 0, 1), 3);
  EXPECT_EQ(Written(tx), p);
  // The 4080-octet row above takes an empty buffer to 4089 octets, yet from a fill of 4080 both
  // builders refuse, even for one raw octet.
  tx.fill = 4080;
  EXPECT_EQ(framelink::BuildControlFrame(tx, 0, framelink::kSabm, 1, 1), 0);
  EXPECT_EQ(framelink::BuildDataFrame(tx, 0, framelink::kUi, 0, p.data(), 1, 0, 0, 1), 0);
}

TEST(Frames, WithOptionZeroTheFcsCoversTheCountModulo256) {
  // 300 modulo 256 is 44, so under option 0 just the first 44 octets count.
  const Bytes octets = Payload(300);
  EXPECT_EQ(framelink::Fcs(octets.data(), 300, 0), peer::Fcs(octets.data(), 44));
  EXPECT_EQ(framelink::Fcs(octets.data(), 300, 1), peer::Fcs(octets.data(), 300));
}

// ---- parser ------------------------------------------------------------------------

struct Delivery {
  int dlci;
  uint8_t control;
  Bytes info;
  bool operator==(const Delivery&) const = default;
};

class Recorder : public framelink::FrameSink {
 public:
  void OnFrame(int dlci, uint8_t control, const uint8_t* info, int length) override {
    got.push_back({dlci, control, Bytes(info, info + length)});
  }
  void OnFcsError(const framelink::CMuxFrameError& record) override { errors.push_back(record); }
  std::vector<Delivery> got;
  std::vector<framelink::CMuxFrameError> errors;
};

struct ParseRow {
  const char* name;
  Bytes input;
  std::vector<Delivery> expected;
  size_t fcsErrors;
};

// Text comes out as channel 0 with control 0x13, up to a flag or a CR, which is dropped. Control
// 0xEF turns the rest into text from that octet on; the flag and address before it are lost.
std::vector<ParseRow> ParseRows() {
  // A closing flag does not open another frame: in the shared flag row the second frame comes out
  // as text. A frame without its closing flag yields neither a message nor an FCS error.
  return {
      {"text up to CR", {0x41, 0x54, 0x0D}, {{0, 0x13, {0x41, 0x54}}}, 0},
      {"text then a frame",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xF9, 0x15, 0x13, 0x07, 0x21, 0x40, 0x00, 0x06, 0xF9},
       {{0, 0x13, {0xFF, 0xFF, 0xFF, 0xFF}}, {5, 0x13, {0x21, 0x40, 0x00}}},
       0},
      {"UIH is text", {0xF9, 0x07, 0xEF, 0x07, 0x12, 0x34, 0x56, 0xD3, 0xF9},
       {{0, 0x13, {0xEF, 0x07, 0x12, 0x34, 0x56, 0xD3}}}, 0},
      {"UI with C/R", {0xF9, 0x07, 0x13, 0x07, 0x12, 0x34, 0x56, 0xE2, 0xF9}, {{1, 0x13, {0x12, 0x34, 0x56}}}, 0},
      {"shared flag",
       {0xF9, 0x15, 0x13, 0x07, 0x21, 0x40, 0x00, 0x06, 0xF9, 0x15, 0x13, 0x0B, 0x24, 0x40, 0x78, 0x79, 0x7A, 0xF5, 0xF9},
       {{5, 0x13, {0x21, 0x40, 0x00}}, {0, 0x13, {0x15, 0x13, 0x0B, 0x24, 0x40, 0x78, 0x79, 0x7A, 0xF5}}},
       0},
      {"bad FCS", {0xF9, 0x15, 0x13, 0x07, 0x21, 0x40, 0x00, 0x07, 0xF9}, {}, 1},
      {"no closing flag", {0xF9, 0x15, 0x13, 0x07, 0x21, 0x40, 0x00, 0x06, 0x41, 0x0D}, {}, 0},
      {"repeated flags", {0xF9, 0xF9, 0xF9, 0x03, 0x73, 0x01, 0xD7, 0xF9}, {{0, 0x73, {}}}, 0},
  };
}

TEST(Parser, DeliversFramesAndTextAsTheLineCarriesThem) {
  for (const ParseRow& row : ParseRows()) {
    framelink::FrameParser parser;
    parser.Reset();
    Recorder r;
    for (uint8_t o : row.input) parser.Feed(o, 1, r);
    EXPECT_EQ(r.got, row.expected) << row.name;
    EXPECT_EQ(r.errors.size(), row.fcsErrors) << row.name;
  }
}

TEST(Parser, RecordsTheLastFcsFailure) {
  framelink::FrameParser parser;
  parser.Reset();
  Recorder r;
  // The right FCS for these octets is 0x06, and 0x07 arrives. The record starts with the address,
  // control and length as received.
  for (uint8_t o : Bytes{0xF9, 0x15, 0x13, 0x07, 0x21, 0x40, 0x00, 0x07, 0xF9}) parser.Feed(o, 1, r);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0], (framelink::CMuxFrameError{0x15, 0x13, 0x07, 0x06, 0x06, 0x00}));
}

TEST(Parser, TakesTwoOctetLengthsAndWholeLongPayloads) {
  framelink::FrameParser parser;
  parser.Reset();
  Recorder r;
  // With the cmd this makes 128 octets, the smallest information that needs the two-octet length.
  // The flag value at payload index 72 must not end the frame.
  Bytes payload = Payload(126);
  for (uint8_t o : peer::Ui(5, 0x4124, payload)) parser.Feed(o, 1, r);
  ASSERT_EQ(r.got.size(), 1u);
  EXPECT_EQ(r.got[0].info.size(), 128u);
  EXPECT_EQ(Bytes(r.got[0].info.begin() + 2, r.got[0].info.end()), payload);
}

}  // namespace
