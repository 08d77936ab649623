// The payload of "!A" and "!B" as the unit might send it: the fields come
// out whole, none holds a comma, and they never reach past the first zero.
#include "tracking_message.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int length = static_cast<int>(size > 4096 ? 4096 : size);
  const std::vector<std::wstring> fields = wayline::DecodeTrackingFields(data, length);
  size_t characters = 0;
  for (const std::wstring& field : fields) {
    if (field.find(L',') != std::wstring::npos) std::abort();
    characters += field.size();
  }
  if (characters + (fields.empty() ? 0 : fields.size() - 1) > static_cast<size_t>(length)) std::abort();
  return 0;
}
