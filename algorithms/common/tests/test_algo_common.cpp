/*
 * Checks the error record text, the saved-state frame, the two numeric conversions and the
 * little-endian words against tables of edge cases. Frames are compared with bytes built by
 * HandFrame, whose constants are written out again, so a changed constant in the library makes a
 * test fail. Buffers and records are filled with a pattern beforehand where a test must show which
 * bytes a call wrote or left alone.
 */
#include <algo/algo_common.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace hu::algo;

namespace {

std::string TextOf(const AlgoErrorRecord& r) {
  // Bounded by the field size, so a text stored without its NUL would not be read past the record.
  return std::string(r.text, strnlen(r.text, sizeof r.text));
}

// Frame bytes put together by hand, independent of the code under test.
std::vector<unsigned char> HandFrame(uint32_t type, std::vector<unsigned char> payload) {
  std::vector<unsigned char> f;
  auto word = [&](uint32_t v) {
    // Shifts the value out lowest byte first, without PutLe32, so a byte-order mistake there
    // cannot hide in the expected frame.
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  word(0xBCEFFECB);
  word(static_cast<uint32_t>(payload.size() + 16));
  word(type);
  f.insert(f.end(), payload.begin(), payload.end());
  word(0xCFBEEBFC);
  return f;
}

}  // namespace

TEST(AlgoErrorRecordText, StoresShortTextsAndReplacesEmptyOrTooLongOnes) {
  struct Case {
    size_t length;
    std::string expected;
  } cases[] = {
      {1, "x"},
      {253, std::string(253, 'x')},
      {254, std::string(253, 'x')},  // cut, never copied unbounded
      {255, "STR_ERROR_INFO_NOT_AVAILABLE"},
      {400, "STR_ERROR_INFO_NOT_AVAILABLE"},
      {0, "STR_ERROR_INFO_NOT_AVAILABLE"},
  };
  for (const auto& c : cases) {
    AlgoErrorRecord r;
    // The non-zero fill makes the check of the unused bytes below meaningful: SetAlgoError has to
    // clear them itself.
    std::memset(&r, 0xAA, sizeof r);
    std::string text(c.length, 'x');
    SetAlgoError(r, 11, text.c_str());
    EXPECT_EQ(r.code, 11u) << c.length;
    EXPECT_EQ(TextOf(r), c.expected) << c.length;
    // For the 254-character text this covers bytes 253 to 255, so the terminating NUL is checked
    // too.
    for (size_t i = c.expected.size(); i < sizeof r.text; ++i)
      ASSERT_EQ(r.text[i], 0) << "length " << c.length << " byte " << i;
  }
  AlgoErrorRecord r{};
  SetAlgoError(r, 1, nullptr);
  EXPECT_EQ(TextOf(r), "STR_ERROR_INFO_NOT_AVAILABLE");
}

TEST(AlgoStateFrameWrite, WritesFrameOnlyForExactLength) {
  const std::vector<unsigned char> payload = {2, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
  std::vector<unsigned char> buf(24, 0x55);
  ASSERT_TRUE(FrameAlgoState(buf.data(), 24, payload.data(), 8));
  EXPECT_EQ(buf, HandFrame(0x1001, payload));

  // One byte short, one byte long, empty and negative. The buffer has 30 bytes, so a 24-byte frame
  // written by mistake would show up in the comparison instead of running past the end.
  for (int len : {23, 25, 0, -1}) {
    std::vector<unsigned char> other(30, 0x55);
    EXPECT_FALSE(FrameAlgoState(other.data(), len, payload.data(), 8)) << len;
    EXPECT_EQ(other, std::vector<unsigned char>(30, 0x55)) << len;
  }
  EXPECT_FALSE(FrameAlgoState(nullptr, 24, payload.data(), 8));
}

TEST(AlgoStateFrameRead, ChecksLengthMagicLengthWordAndTrailerBeforeType) {
  const std::vector<unsigned char> payload(200, 7);
  auto good = HandFrame(0x1001, payload);

  AlgoStateFrameView v;
  ASSERT_TRUE(ParseAlgoStateFrame(good.data(), int(good.size()), v));
  EXPECT_EQ(v.frameType, 0x1001u);
  EXPECT_EQ(v.payloadLength, 200u);
  EXPECT_EQ(v.payload, good.data() + 12);
  EXPECT_EQ(AlgoStatePayload(v, 200), good.data() + 12);
  // The frame is well formed, but its 200 payload bytes are not the size asked for, so no pointer
  // is handed out.
  EXPECT_EQ(AlgoStatePayload(v, 204812), nullptr);

  // Another type parses as a frame; judging the type is the caller's step.
  auto typed = HandFrame(0x1002, payload);
  ASSERT_TRUE(ParseAlgoStateFrame(typed.data(), int(typed.size()), v));
  EXPECT_EQ(v.frameType, 0x1002u);

  // Both short frames have a correct magic, length word and trailer, so only the minimum length of
  // 20 rejects them.
  auto empty = HandFrame(0x1001, {});  // 16 bytes
  auto four = HandFrame(0x1001, {2, 0, 0});  // 19 bytes, starts with the magic
  auto badMagic = good;
  badMagic[0] ^= 1;
  auto badTrailer = good;
  badTrailer.back() ^= 1;
  auto longerWord = good;
  // The frame is 216 bytes long, so the low byte of its length word goes from 216 to 217 without a
  // carry.
  longerWord[4] += 1;
  struct Case {
    const char* name;
    const std::vector<unsigned char>* bytes;
    int length;
  } bad[] = {
      {"16 bytes", &empty, 16},   {"19 bytes", &four, 19},
      {"magic", &badMagic, int(good.size())},
      {"trailer", &badTrailer, int(good.size())},
      {"length word", &longerWord, int(good.size())},
      {"buffer shorter than its length word", &good, int(good.size()) - 1},
  };
  // Each entry breaks one rule of the frame, and the name tells which one was let through if the
  // parse succeeds.
  for (const auto& c : bad) {
    AlgoStateFrameView out;
    EXPECT_FALSE(ParseAlgoStateFrame(c.bytes->data(), c.length, out)) << c.name;
  }
  EXPECT_FALSE(ParseAlgoStateFrame(nullptr, 100, v));
}

TEST(SaturatingCast, NaNIsZeroAndOutOfRangeSaturates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each input is converted to both types, since their limits differ: -2.9 truncates to -2 as
  // signed but lies below the unsigned range and gives 0. 4294967295.0 is exactly the unsigned
  // maximum, 4294967296.0 the first whole number beyond it.
  struct Case {
    double in;
    int32_t asInt;
    uint32_t asUint;
  } cases[] = {
      {300.0, 300, 300},
      {-1.0, -1, 0},
      {-0.7, 0, 0},
      {2.9, 2, 2},
      {-2.9, -2, 0},
      {nan, 0, 0},
      {inf, INT32_MAX, UINT32_MAX},
      {-inf, INT32_MIN, 0},
      {1e12, INT32_MAX, UINT32_MAX},
      {4294967295.0, INT32_MAX, UINT32_MAX},
      {4294967296.0, INT32_MAX, UINT32_MAX},
      {-3e9, INT32_MIN, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SaturatingCast<int32_t>(c.in), c.asInt) << c.in;
    EXPECT_EQ(SaturatingCast<uint32_t>(c.in), c.asUint) << c.in;
  }
  // The low byte kept after the conversion: 300 -> 44, -1 -> 0xFF.
  EXPECT_EQ(static_cast<uint8_t>(SaturatingCast<int32_t>(300.0)), 44);
  // The conversion has to go through the signed type: as uint32_t, -1 would saturate to 0 and the
  // low byte would be 0 as well.
  EXPECT_EQ(static_cast<uint8_t>(SaturatingCast<int32_t>(-1.0)), 0xFF);
}

TEST(ToFloat, BeyondTheFloatRangeIsInfinityAndNaNStaysNaN) {
  const double inf = std::numeric_limits<double>::infinity();
  const float finf = std::numeric_limits<float>::infinity();
  const float fmax = std::numeric_limits<float>::max();
  // The largest float itself must stay finite, while 3.5e38, slightly above it, must become
  // infinity. 1e-300 is too small for a float and ends as zero.
  struct Case {
    double in;
    float out;
  } cases[] = {
      {1e300, finf}, {-1e300, -finf}, {inf, finf}, {-inf, -finf}, {3.5e38, finf}, {-3.5e38, -finf},
      {static_cast<double>(fmax), fmax}, {-static_cast<double>(fmax), -fmax}, {1.5, 1.5f}, {-0.0, -0.0f},
      {1e-300, 0.0f},
  };
  for (const auto& c : cases) {
    const float got = ToFloat(c.in);
    EXPECT_EQ(got, c.out) << c.in;
    // 0.0 and -0.0 compare equal, so only the sign bit shows that -0.0 kept its sign.
    EXPECT_EQ(std::signbit(got), std::signbit(c.out)) << c.in;
  }
  // NaN is unequal even to itself, so it cannot be a row of the table above.
  EXPECT_TRUE(std::isnan(ToFloat(std::numeric_limits<double>::quiet_NaN())));
}

TEST(LittleEndianWords, ByteOrder) {
  unsigned char b[4];
  PutLe32(b, 0xBCEFFECBu);
  // The bytes are checked one by one because a round trip alone would also pass if both functions
  // used the opposite order.
  EXPECT_EQ(b[0], 0xCB);
  EXPECT_EQ(b[1], 0xFE);
  EXPECT_EQ(b[2], 0xEF);
  EXPECT_EQ(b[3], 0xBC);
  EXPECT_EQ(GetLe32(b), 0xBCEFFECBu);
}
