// Support of the configuration-file fuzz targets: one temporary device root
// and COM for the fuzzing thread, set up on the first input, and each input
// written as the device file the loader under test reads. The parsers log
// every refusal as debug output; run with -close_fd_mask=2 to keep stderr
// quiet.
#pragma once

#include <platform/testing.h>
#include <platform/win32.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace fuzz {

inline constexpr wchar_t kInputFile[] = L"\\user\\TQV_Pelmaris\\Config\\FuzzInput.xml";

// Writes the input as kInputFile and answers that device path.
inline const wchar_t* WriteInput(const uint8_t* data, size_t size) {
  static hu::TempDeviceRoot root;
  static const bool ready = [] {
    std::filesystem::create_directories(root / "user/TQV_Pelmaris/Config");
    return SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  }();
  if (!ready) __builtin_trap();
  std::ofstream(root / "user/TQV_Pelmaris/Config/FuzzInput.xml", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return kInputFile;
}

}  // namespace fuzz
