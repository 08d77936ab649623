// libFuzzer target of the end-of-line block as the storage holds it: the
// device identifier taken from its VIN and NIP fields.
#include "eol_identifier.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EolDataRecord block{};
  std::memcpy(&block, data, size < sizeof block ? size : sizeof block);
  std::wstring text;
  const int kind = DeviceIdentifierFromEolBlock(block, &text);
  // The identifier names report files: A-Z and 0-9 only, never empty.
  if (kind != 0 && (text.empty() || text.size() > kEolVinBytes)) std::abort();
  for (wchar_t c : text) {
    if (!((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9'))) std::abort();
  }
  if (kind == 0 && !text.empty()) std::abort();
  return 0;
}
