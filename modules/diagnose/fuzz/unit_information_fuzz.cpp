// The unit's messages on CHDIAG: byte-for-byte fields with empty ones
// dropped, decimal and hexadecimal numbers, the MSISDN's code and mask.
#include "diagnose_messages.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto fields = diagnose::SplitUnitFields(data, static_cast<int>(size));
  for (const std::wstring& field : fields) {
    diagnose::DecimalField(field);
    diagnose::HexField(field);
  }
  if (fields.size() > 2) {
    const std::wstring code = diagnose::AccessCodeFromMsisdn(fields[2]);
    const std::wstring mask = diagnose::MaskMsisdn(fields[2]);
    if (code.empty() != mask.empty()) __builtin_trap();
  }
  return 0;
}
