/*
 * Fills error records, and writes and reads the saved-state frame. A reader calls
 * ParseAlgoStateFrame first, judges the frame type itself, then asks AlgoStatePayload for the
 * bytes. The payload is never copied on reading, so the view lasts only as long as the parsed
 * buffer.
 */
#include <algo/algo_common.h>

#include <cstring>

namespace hu::algo {

namespace {
constexpr size_t kTextField = sizeof(AlgoErrorRecord::text);
constexpr size_t kLongestText = 253;   // what fits the bounded copy with its NUL
constexpr size_t kTooLongText = 255;   // from here on the text is replaced
}  // namespace

// The text must not point into record.text, which is cleared before the text is read.
void SetAlgoError(AlgoErrorRecord& record, uint32_t code, const char* text) {
  record.code = code;
  std::memset(record.text, 0, kTextField);
  size_t len = text == nullptr ? 0 : strnlen(text, kTooLongText);
  if (len == 0 || len >= kTooLongText) {
    text = kErrorInfoNotAvailable;
    len = sizeof(kErrorInfoNotAvailable) - 1;
  }
  // Only length 254 is shortened here; the cleared field supplies the NUL.
  if (len > kLongestText) len = kLongestText;
  std::memcpy(record.text, text, len);
}

bool FrameAlgoState(unsigned char* buffer, int length, const unsigned char* payload,
                    uint32_t payloadSize) {
  if (payload == nullptr && payloadSize != 0) return false;
  return FrameAlgoState(buffer, length, payloadSize, [&](unsigned char* dest) {
    if (payloadSize != 0) std::memcpy(dest, payload, payloadSize);
  });
}

bool ParseAlgoStateFrame(const unsigned char* buffer, int length, AlgoStateFrameView& frame) {
  if (buffer == nullptr || length < kFrameMinLength) return false;
  const auto len = static_cast<uint32_t>(length);
  if (GetLe32(buffer + kFrameOffMagic) != kFrameMagic) return false;
  if (GetLe32(buffer + kFrameOffLength) != len) return false;
  // Length 20 puts the trailer at offset 16, behind a 4-byte payload; the minimum length keeps
  // this read inside the buffer.
  if (GetLe32(buffer + len - 4) != kFrameTrailer) return false;
  frame.frameType = GetLe32(buffer + kFrameOffType);
  frame.payload = buffer + kFrameOffPayload;
  frame.payloadLength = len - kFrameOverhead;
  return true;
}

const unsigned char* AlgoStatePayload(const AlgoStateFrameView& frame, uint32_t expectedSize) {
  if (frame.payload == nullptr || frame.payloadLength != expectedSize) return nullptr;
  return frame.payload;
}

}  // namespace hu::algo
