// Any bytes as the customer's "MacroLanguages.txt", read into the language
// list of the macro texts.
#include <workflow/macro_store.h>

#include "fuzz_root.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PrepareFuzzRoot();
  {
    std::ofstream out(hu::DeviceRoot() / "MacroLanguages.txt", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto languages = MMI::MacroDefinitionStore::readLanguageList(L"\\MacroLanguages.txt");
  if (languages.empty()) __builtin_trap();  // at least one name, always
  return 0;
}
