// The unit's trailer event records ("!C", "$C").
#include "reefline_records.h"

#include <cstddef>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TrailerEventRecord record;
  const int length = size > 0xFFFF ? 0xFFFF : static_cast<int>(size);
  // Acceptance must depend on the length alone: one byte below kSize is refused, kSize and more
  // are read.
  if (ReadTrailerEventRecord(data, length, record) != (length >= TrailerEventRecord::kSize)) __builtin_trap();
  // Checked after a refused read too.
  if (EventCategory(record.code) < 0 || EventCategory(record.code) > 3) __builtin_trap();
  return 0;
}
