/*
 * Ends the driver text in place: with "*" at index 5, frame[5] becomes zero and 5 is returned.
 */
#include "driver_id_frame.h"

#include <algorithm>

size_t CutDriverIdentification(BYTE* frame, size_t size) {
  const size_t scan = std::min(kDriverIdScanBytes, size);
  BYTE* star = std::find(frame, frame + scan, '*');
  if (star == frame + scan) return 0;
  *star = 0;
  return static_cast<size_t>(star - frame);
}
