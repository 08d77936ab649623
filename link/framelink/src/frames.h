// The frames on the line: the FCS, the builders of data and control frames
// into the transmit buffer, and the octet-at-a-time receive parser. The
// builders run on the multiplexer task thread, the parser on the serial
// receive thread; neither allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace framelink {

inline constexpr uint8_t kFlag = 0xF9;
inline constexpr uint8_t kSabm = 0x3F;
inline constexpr uint8_t kUa = 0x73;
inline constexpr uint8_t kDisc = 0x53;
inline constexpr uint8_t kUi = 0x13;
inline constexpr int kChannels = 17;
inline constexpr int kMaxPayload = 4080;
inline constexpr int kBufferSize = 4096;
inline constexpr uint8_t kLinkOptionDefault[kChannels] = {1};

// The CRC-8 table of the multiplexer standard (reflected polynomial 0xE0).
inline constexpr std::array<uint8_t, 256> kFcsTable = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint8_t crc = static_cast<uint8_t>(i);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint8_t>(crc & 1 ? (crc >> 1) ^ 0xE0 : crc >> 1);
    t[static_cast<std::size_t>(i)] = crc;
  }
  return t;
}();

// Octets the FCS covers of n: all while channel 0's option is 1, else the
// first n modulo 256.
inline int FcsCoverage(int n, uint8_t linkOption0) { return linkOption0 == 1 ? n : n % 256; }
uint8_t Fcs(const uint8_t* octets, int n, uint8_t linkOption0);

struct TxBuffer {
  uint8_t data[kBufferSize];
  int fill = 0;
  int written = 0;
};

// A data frame (UI with cmd and payload; channel 0 raw): octets added, 0
// when nothing was added. established and wantOpen are the channel bit sets.
int BuildDataFrame(TxBuffer& tx, int channel, uint8_t control, uint16_t cmd, const uint8_t* payload, int length,
                   uint32_t established, uint32_t wantOpen, uint8_t linkOption0);
// SABM, UA or DISC with the channel's option octet: octets added, 0 when no room.
int BuildControlFrame(TxBuffer& tx, int channel, uint8_t control, uint8_t linkOption, uint8_t linkOption0);

// The last FCS failure: address, control, FCS received, FCS computed,
// covered octets low byte, high byte.
using CMuxFrameError = std::array<uint8_t, 6>;

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // A frame whose FCS matched, or channel-0 text as UI on DLCI 0.
  virtual void OnFrame(int dlci, uint8_t control, const uint8_t* info, int length) = 0;
  virtual void OnFcsError(const CMuxFrameError& record) = 0;
};

class FrameParser {
 public:
  enum State { RX_HUNT, RX_ADDRESS, RX_HEADER, RX_END };
  void Reset();
  void Feed(uint8_t octet, uint8_t linkOption0, FrameSink& sink);

 private:
  void DeliverText(FrameSink& sink);
  bool HeaderValid() const;
  uint8_t buffer_[kBufferSize];
  int count_ = 0;
  int infoStart_ = 0;
  int expected_ = 0;
  State state_ = RX_HUNT;
};

}  // namespace framelink
