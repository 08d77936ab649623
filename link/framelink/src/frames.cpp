// Frames on the line: see frames.h.
#include "frames.h"

#include <cstring>

namespace framelink {
namespace {

// Turns payloads into frames and received octets back into frames or text. The builders append to
// a TxBuffer and add either the whole frame or nothing. FrameParser does the reverse one octet at
// a time, hunting for a flag, then reading address, header and body up to the closing flag, and
// hands the result to a FrameSink. Both directions compute the FCS with the same function, so both
// need channel 0's current option octet.
constexpr int kTextLimit = 4095;
constexpr int kControlFrameRoom = 8;
// Two flags, address, control, two length octets and the FCS.
constexpr int kDataFrameOverhead = 7;

// EA set, C/R clear, except on DLCI 0, whose frames the unit expects with
// C/R set (address 0x03).
uint8_t Address(int channel) { return static_cast<uint8_t>(channel == 0 ? 0x03 : (channel << 2) | 1); }

// Appends the length octet(s) of L: one when L <= 127, else two.
int PutLength(uint8_t* at, int length) {
  if (length <= 127) {
    // Bit 0 set marks the one-octet form: 100 becomes 0xC9, while 300 takes the form below and
    // becomes 0x58 0x02.
    at[0] = static_cast<uint8_t>((length << 1) | 1);
    return 1;
  }
  at[0] = static_cast<uint8_t>((length << 1) & 0xFE);
  at[1] = static_cast<uint8_t>(length >> 7);
  return 2;
}

bool KnownControl(uint8_t c) { return c == kSabm || c == kUa || c == kDisc || c == kUi; }

}  // namespace

uint8_t Fcs(const uint8_t* octets, int n, uint8_t linkOption0) {
  uint8_t crc = 0xFF;
  const int covered = FcsCoverage(n, linkOption0);
  for (int i = 0; i < covered; ++i) crc = kFcsTable[crc ^ octets[i]];
  return static_cast<uint8_t>(0xFF - crc);
}

int BuildDataFrame(TxBuffer& tx, int channel, uint8_t control, uint16_t cmd, const uint8_t* payload, int length,
                   uint32_t established, uint32_t wantOpen, uint8_t linkOption0) {
  if (channel == 0) {
    if (tx.fill + length > kMaxPayload || length <= 0) return 0;
    std::memcpy(tx.data + tx.fill, payload, static_cast<size_t>(length));
    tx.fill += length;
    return length;
  }
  const int info = length + 2;
  if (!(established & (1u << channel)) || !(wantOpen & 1u)) return 0;
  if (tx.fill + info + kDataFrameOverhead > kBufferSize) return 0;
  uint8_t* f = tx.data + tx.fill;
  int at = 0;
  f[at++] = kFlag;
  f[at++] = Address(channel);
  f[at++] = control;
  at += PutLength(f + at, info);
  f[at++] = static_cast<uint8_t>(cmd & 0xFF);
  f[at++] = static_cast<uint8_t>(cmd >> 8);
  if (length > 0) std::memcpy(f + at, payload, static_cast<size_t>(length));
  at += length;
  // The FCS starts after the opening flag, at the address, which is also where the parser's buffer
  // begins.
  f[at] = Fcs(f + 1, at - 1, linkOption0);
  ++at;
  f[at++] = kFlag;
  tx.fill += at;
  return at;
}

int BuildControlFrame(TxBuffer& tx, int channel, uint8_t control, uint8_t linkOption, uint8_t linkOption0) {
  if (tx.fill + kControlFrameRoom > kMaxPayload) return 0;
  uint8_t* f = tx.data + tx.fill;
  int at = 0;
  f[at++] = kFlag;
  f[at++] = Address(channel);
  f[at++] = control;
  // An option of 0 is sent as an empty information field, which SetLinkOption reads as 0 again.
  if (linkOption) {
    f[at++] = 0x03;
    f[at++] = linkOption;
  } else {
    f[at++] = 0x01;
  }
  f[at] = Fcs(f + 1, at - 1, linkOption0);
  ++at;
  f[at++] = kFlag;
  tx.fill += at;
  return at;
}

void FrameParser::Reset() {
  count_ = 0;
  infoStart_ = 0;
  expected_ = 0;
  state_ = RX_HUNT;
}

void FrameParser::DeliverText(FrameSink& sink) {
  // An empty line delivers nothing. infoStart_ is 1 after a rejected header, which keeps that
  // frame's address out of the text.
  if (count_ > 0 && count_ > infoStart_) sink.OnFrame(0, kUi, buffer_ + infoStart_, count_ - infoStart_);
  count_ = 0;
}

bool FrameParser::HeaderValid() const {
  const uint8_t address = buffer_[0];
  // The size bound keeps the rest of the frame within buffer_.
  return (address & 1) && (address >> 2) <= 16 && KnownControl(buffer_[1]) && expected_ < kBufferSize;
}

void FrameParser::Feed(uint8_t octet, uint8_t linkOption0, FrameSink& sink) {
  switch (state_) {
    case RX_HUNT:
      if (octet == kFlag) {
        DeliverText(sink);
        state_ = RX_ADDRESS;
      } else if (octet == 0x0D || octet == 0x0A) {
        DeliverText(sink);
        infoStart_ = 0;
      } else if (count_ < kTextLimit) {
        buffer_[count_++] = octet;
      }
      return;
    case RX_ADDRESS:
      // Repeated flags are skipped, so extra flags between frames do no harm.
      if (octet == kFlag) return;
      buffer_[count_++] = octet;
      expected_ = 4;
      state_ = RX_HEADER;
      return;
    case RX_HEADER:
      buffer_[count_++] = octet;
      // Four octets are enough to hold the whole length field. An information length of 5 gives
      // expected_ 9: address, control, length, 5 octets and FCS; 300 in the two-octet form gives 4
      // + 44 + 256 + 1 = 305.
      if (count_ == 4) {
        infoStart_ = 3;
        expected_ = 4 + (buffer_[2] >> 1);
        if (!(buffer_[2] & 1)) {
          expected_ += (buffer_[3] << 7) + 1;
          infoStart_ = 4;
        }
        if (!HeaderValid()) {
          // The octets after the address become channel-0 text.
          infoStart_ = 1;
          state_ = RX_HUNT;
          return;
        }
      }
      if (count_ >= 4 && count_ == expected_) state_ = RX_END;
      return;
    case RX_END:
      if (octet == kFlag) {
        const int n = count_ - 1;
        const uint8_t computed = Fcs(buffer_, n, linkOption0);
        if (computed == buffer_[n]) {
          sink.OnFrame(buffer_[0] >> 2, buffer_[1], buffer_ + infoStart_, n - infoStart_);
        } else {
          const int covered = FcsCoverage(n, linkOption0);
          sink.OnFcsError({buffer_[0], buffer_[1], buffer_[n], computed, static_cast<uint8_t>(covered & 0xFF),
                           static_cast<uint8_t>(covered >> 8)});
        }
      }
      // Without a closing flag the frame is dropped silently, and hunting starts again either way.
      count_ = 0;
      infoStart_ = 0;
      state_ = RX_HUNT;
      return;
  }
}

}  // namespace framelink
