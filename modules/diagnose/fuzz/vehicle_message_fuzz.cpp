// The vehicle message of CHVEHICLE: the field mask, the counted Windows-1252
// fields, their numbers and the unit time of field 12.
#include "diagnose_messages.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const auto fields = diagnose::SplitCountedFields(data + 4, static_cast<int>(size - 4));
  for (const std::wstring& field : fields) {
    diagnose::DecimalField(field);
    diagnose::IsUnitTime(field);
  }
  return 0;
}
