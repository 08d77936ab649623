// The unit's trailer records ("!A", "$A").
#include "reefline_records.h"

#include <cstddef>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TrailerRecord record;
  const int length = size > 0xFFFF ? 0xFFFF : static_cast<int>(size);
  // Whatever the bytes hold, a record of at least kSize is accepted and a shorter one refused.
  if (ReadTrailerRecord(data, length, record) != (length >= TrailerRecord::kSize)) __builtin_trap();
  const int type = TrailerTypeOf(record.typeByte);
  // Holds after a refused read too.
  if (type < 0 || type > 15) __builtin_trap();
  return 0;
}
