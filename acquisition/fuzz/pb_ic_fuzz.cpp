// Fuzz target: the instrument cluster's PB_IC report as the bus brings it.
// A parse of fewer than 8 bytes must fail and leave the fields alone; a
// parse of 8 or more must give each field as read bit by bit from bytes 0
// to 4, within its width.
#include <acquisition/ic_popup_frames.h>

#include <cstddef>
#include <cstdint>

namespace {

uint32_t Bits(const uint8_t* data, unsigned first, unsigned count) {
  uint32_t v = 0;
  for (unsigned k = 0; k < count; ++k) {
    const unsigned b = first + k;
    v |= static_cast<uint32_t>(data[b / 8] >> (b % 8) & 1) << k;
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
  CPB_ICS_CANFrame frame;
  const uint8_t known[8] = {0x2A, 0x11, 0x05, 0x40, 0x00, 0, 0, 0};
  if (!frame.Parse(known, 8)) __builtin_trap();
  const WORD length = static_cast<WORD>(size > 0xFFFF ? 0xFFFF : size);
  if (!frame.Parse(in, length)) {
    if (length >= 8 && in) __builtin_trap();
    if (frame.GetIndIndex() != 298 || frame.GetPopupAckStat() != 1) __builtin_trap();
    return 0;
  }
  if (length < 8) __builtin_trap();
  if (frame.GetIndIndex() != Bits(in, 0, 12) || frame.GetIndActvStat() != Bits(in, 12, 2) ||
      frame.GetPopupIndex() != Bits(in, 16, 12) || frame.GetPopupActvStat() != Bits(in, 28, 2) ||
      frame.GetPopupAckStat() != Bits(in, 30, 2) || frame.GetLowNibble() != Bits(in, 32, 4) ||
      frame.GetHighNibble() != Bits(in, 36, 4))
    __builtin_trap();
  return 0;
}
