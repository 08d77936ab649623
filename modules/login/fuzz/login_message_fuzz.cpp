// The unit's login messages: the payload split into fields and read as a
// driver record.
#include "../src/login_fields.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int length = size > 0xFFFF ? 0xFFFF : static_cast<int>(size);
  std::vector<std::string> fields;
  SplitPayloadFields(data, length, fields);
  for (const std::string& field : fields) {
    if (field.empty()) __builtin_trap();
    StringToInt(field);
  }
  LoginRecord record;
  if (ParseLoginRecord(fields, record) != (fields.size() >= 2)) __builtin_trap();
  return 0;
}
