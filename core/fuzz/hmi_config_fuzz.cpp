// Fuzz target: the HMI gauge walk and its message-text lookups on any file
// content; no DOM object may outlive a parse.
#include <tqv/config_loaders.h>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const wchar_t* path = fuzz::WriteInput(data, size);
  long live = hu::LiveComObjects();
  HmiScoreConfig first{};
  C_ConfigurationManager manager;
  (void)manager.ParseHMIConfigFile(path, &first);
  FreeHmiChain(&first);
  if (hu::LiveComObjects() != live) __builtin_trap();
  return 0;
}
