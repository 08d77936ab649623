// A temporary device root for the macro fuzz targets (the model writes its
// log there), removed when the process ends.
#pragma once

#include <platform/win32.h>

#include <cstdlib>
#include <filesystem>

inline void PrepareFuzzRoot() {
  static bool done = [] {
    char dir[] = "/tmp/macro-fuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    hu::SetDeviceRoot(dir);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(hu::DeviceRoot(), ec);
    });
    return true;
  }();
  (void)done;
}
