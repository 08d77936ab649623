// Fuzz target: the driving-style information reader on any file content.
#include <tqv/config_loaders.h>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InfoConfigContent content{};
  (void)LoadInfoConfig(fuzz::WriteInput(data, size), &content);
  FreeContent(&content);
  return 0;
}
