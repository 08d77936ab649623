// Fuzz target of "/user/PVN/PVN.cfg": any bytes are read into the record;
// every text field stays terminated inside its 256 bytes.
#include <assistance/config.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (file == nullptr) return 0;
  AssistanceConfig config{};
  LoadAssistanceConfig(file, config);
  std::fclose(file);
  for (const char* text : {config.CCUrl, config.DataDirectory, config.CCEndPoint, config.SMSPreamble, config.SrcApp,
                           config.DstApp}) {
    if (std::memchr(text, '\0', 256) == nullptr) std::abort();
  }
  return 0;
}
