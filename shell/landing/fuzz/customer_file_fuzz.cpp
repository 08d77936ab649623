// Any bytes as the unit's customer-file message: a name that passes is
// always a plain file name, and stored text always ends in one zero byte.
#include "customer_file.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto message =
      MMI::landing::ParseCustomerFile(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!message) return 0;
  if (message->name.empty() || message->name.find_first_of(L"\\/:") != std::wstring::npos ||
      message->name.find(L"..") != std::wstring::npos) {
    std::abort();
  }
  if (message->stored && (message->stored->empty() || message->stored->back() != '\0')) std::abort();
  return 0;
}
