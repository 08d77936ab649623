// The driver identification frame as the tachograph sends it: any bytes,
// of any length up to and beyond the scanned 160.
#include <driver_id_frame.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<BYTE> frame(data, data + size);
  const bool dummy = IsDummyDriverIdentification(frame.data(), frame.size());
  const size_t length = CutDriverIdentification(frame.data(), frame.size());
  if (length > 0) {
    // The cut lies within the scanned part and the frame, after a text
    // without any "*".
    if (length >= kDriverIdScanBytes || length >= size || frame[length] != 0) std::abort();
    for (size_t i = 0; i < length; ++i) {
      if (frame[i] == '*') std::abort();
    }
  }
  if (dummy && length != 0) std::abort();
  return 0;
}
