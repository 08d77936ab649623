// Fuzz target: the CAN signal table reader on any file content.
#include <tqv/config_loaders.h>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputDataConfigContent content{};
  (void)LoadInputDataConfig(fuzz::WriteInput(data, size), &content);
  FreeContent(&content);
  return 0;
}
