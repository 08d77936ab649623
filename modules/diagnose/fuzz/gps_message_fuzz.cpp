// The GPS message of CHGPS: counted Windows-1252 fields, the seconds of
// field 0.
#include "diagnose_messages.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto fields = diagnose::SplitCountedFields(data, static_cast<int>(size));
  if (!fields.empty()) diagnose::DecimalField(fields[0]);
  return 0;
}
