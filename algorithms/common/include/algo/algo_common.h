// Conventions shared by the two algorithm libraries: result codes, the error
// record's text rule, the saved-state frame (build and parse), little-endian
// words and the saturating float-to-integer conversion. Linked statically
// into each library with hidden visibility, so every library keeps its own
// copy of everything. Called from the exports on the host's calling thread;
// no state of its own.
#pragma once

#include <algo/algo_types.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace hu::algo {

// Result codes the exports return and record.
enum AlgoResult : int {
  ALGO_OK = 0,
  ALGO_INFO = 1,                 // a query answered; success of Initialize
  ALGO_NOT_AVAILABLE = 10,
  ALGO_WRONG_LIST = 11,          // wrong element count or type code
  ALGO_OTHER_VERSION = 13,       // saved state of another library version
  ALGO_BAD_BUFFER = 21,          // no well-formed frame, or wrong length
  ALGO_WRONG_FRAME_TYPE = 22,
  ALGO_ALREADY_INITIALIZED = 30,
  ALGO_NOT_INITIALIZED = 31,
};

inline constexpr char kErrorInfoNotAvailable[] = "STR_ERROR_INFO_NOT_AVAILABLE";

// Overwrites code and text. A text of 1 to 253 characters is stored as
// given, 254 characters are cut to 253; an empty (or null) text and one of
// 255 characters or more become kErrorInfoNotAvailable. Unused text bytes are
// zero.
void SetAlgoError(AlgoErrorRecord& record, uint32_t code, const char* text);

// ---- little-endian words ---------------------------------------------------
inline void PutLe32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}
inline uint32_t GetLe32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// ---- saved-state frame: magic, total length, type, payload, trailer --------
inline constexpr uint32_t kFrameMagic = 0xBCEFFECBu;
inline constexpr uint32_t kFrameTrailer = 0xCFBEEBFCu;
inline constexpr uint32_t kFrameTypeState = 0x1001u;
inline constexpr uint32_t kFrameOverhead = 16;  // magic, length, type, trailer
inline constexpr int kFrameMinLength = 20;
inline constexpr uint32_t kFrameOffMagic = 0;
inline constexpr uint32_t kFrameOffLength = 4;
inline constexpr uint32_t kFrameOffType = 8;
inline constexpr uint32_t kFrameOffPayload = 12;

// Frames a payload of payloadSize bytes into the caller's buffer, only when
// its length is exactly payloadSize + 16; fill(dest) writes the payload in
// place. Answers false and writes nothing otherwise (also for a null buffer).
template <class FillPayload>
[[nodiscard]] bool FrameAlgoState(unsigned char* buffer, int length, uint32_t payloadSize,
                                  FillPayload&& fill) {
  if (buffer == nullptr || length < 0 ||
      static_cast<uint64_t>(length) != uint64_t(payloadSize) + kFrameOverhead)
    return false;
  PutLe32(buffer + kFrameOffMagic, kFrameMagic);
  PutLe32(buffer + kFrameOffLength, static_cast<uint32_t>(length));
  PutLe32(buffer + kFrameOffType, kFrameTypeState);
  fill(buffer + kFrameOffPayload);
  PutLe32(buffer + kFrameOffPayload + payloadSize, kFrameTrailer);
  return true;
}

// Same, copying a ready payload.
[[nodiscard]] bool FrameAlgoState(unsigned char* buffer, int length, const unsigned char* payload,
                                  uint32_t payloadSize);

// What a well-formed frame holds; payload points into the parsed buffer.
struct AlgoStateFrameView {
  uint32_t frameType = 0;
  const unsigned char* payload = nullptr;
  uint32_t payloadLength = 0;
};

// Step 1 and 2 of reading a frame: length at least 20, magic, total-length
// word equal to the buffer length, trailer; then type and payload length.
[[nodiscard]] bool ParseAlgoStateFrame(const unsigned char* buffer, int length,
                                       AlgoStateFrameView& frame);

// Step 3: the payload, only when it has exactly the library's payload size.
[[nodiscard]] const unsigned char* AlgoStatePayload(const AlgoStateFrameView& frame,
                                                    uint32_t expectedSize);

// ---- conversion --------------------------------------------------------------
// A double as the models' 32-bit float. Beyond the float range it becomes
// the infinity of its sign (a plain conversion would be undefined there),
// NaN stays NaN, anything else converts as usual. Every double a library
// takes over into its model goes through here.
[[nodiscard]] inline float ToFloat(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// Float to integer as the original processor converts: NaN gives 0, values
// beyond the target range give its nearest end, others truncate toward zero.
// Callers keep the low bits they need afterwards.
template <class Int>
[[nodiscard]] Int SaturatingCast(double value) {
  static_assert(std::is_integral_v<Int> && sizeof(Int) <= 4);
  using L = std::numeric_limits<Int>;
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(L::min())) return L::min();
  if (value >= static_cast<double>(L::max())) return L::max();
  return static_cast<Int>(value);
}

}  // namespace hu::algo
