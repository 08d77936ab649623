// The driver identification as the tachograph sends it (parameter group
// 65131): text fields each ended by "*", driver 1 first. Read by the
// driver-identification daemon from the CAN module's copy of the frame.
#pragma once

#include <platform/types.h>

#include <cstddef>

// The "*" ending driver 1 lies within these bytes.
inline constexpr size_t kDriverIdScanBytes = 160;

// A first byte "*" (an empty driver-1 field) marks a dummy driver.
[[nodiscard]] inline bool IsDummyDriverIdentification(const BYTE* frame, size_t size) {
  return size > 0 && frame[0] == '*';
}

// Cuts the frame at the first "*" within its first 160 bytes (never beyond
// `size`): the "*" becomes a zero and the answer is the length before it;
// 0 when there is none.
[[nodiscard]] size_t CutDriverIdentification(BYTE* frame, size_t size);
