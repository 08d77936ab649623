// Any bytes as a cabinet: installed below a scratch device root, never a
// crash or a file outside the root.
#include "cabinet.h"

#include <platform/root.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path root = [] {
    char pattern[] = "/tmp/cabinet_fuzz.XXXXXX";
    const char* made = mkdtemp(pattern);
    hu::SetDeviceRoot(made ? made : "/tmp/cabinet_fuzz");
    return hu::DeviceRoot();
  }();
  const std::filesystem::path cabinet = root / "input.cab";
  std::ofstream(cabinet, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<long>(size));
  std::string error;
  (void)wceload::InstallCabinet(cabinet, error);
  std::error_code ec;
  std::filesystem::remove_all(root / "user", ec);
  return 0;
}
