// Shared ground of Panelcore's fuzz targets: one temporary device root for
// the run (removed at its end), files written below it, and the model
// given its code base.
#pragma once

#include <panelcore/model.h>

#include <platform/win32.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace panelcorefuzz {

inline const std::filesystem::path& FuzzRoot() {
  static const std::filesystem::path root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "panelcore-fuzz-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    std::filesystem::path path = made ? made : std::filesystem::temp_directory_path() / "panelcore-fuzz";
    hu::SetDeviceRoot(path);
    MMI::Model::getInstance()->SetCodeBase(L"\\user\\DUNVEL\\Apps\\MMI\\");
    return path;
  }();
  // The run leaves no folder behind.
  static const struct Remover {
    ~Remover() {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    }
  } remover;
  return root;
}

// Writes the bytes to a device-relative file, creating its folder.
inline void WriteDeviceFile(const std::string& rel, const uint8_t* data, size_t size) {
  const std::filesystem::path path = FuzzRoot() / rel;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
}

}  // namespace panelcorefuzz
