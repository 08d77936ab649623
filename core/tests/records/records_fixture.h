// Test support of the record files and the mission archive: a fresh device
// root with the folders the head unit has, byte access to its files, and
// the markers as a peer would write them (UTF-16LE, built here from ASCII).
#pragma once

#include <platform/testing.h>
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace recordtest {

using Bytes = std::vector<uint8_t>;

class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ / "tmp");
    std::filesystem::create_directories(root_ / "user/TQV_Pelmaris/Config");
    hu::DebugCapture::Start();
  }
  void TearDown() override { hu::DebugCapture::Stop(); }

  Bytes Read(const std::string& relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void Write(const std::string& relative, const Bytes& bytes) const {
    std::filesystem::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(root_ / relative); }
  // Turns a folder into a plain file, so nothing can be written below it
  // (tests may run as root, where permissions would not stop a write).
  void ReplaceFolderByFile(const std::string& relative) const {
    std::filesystem::remove_all(root_ / relative);
    std::ofstream(root_ / relative) << "not a folder";
  }

  hu::TempDeviceRoot root_;
};

// An ASCII text as UTF-16LE code units, padded with zero units to `units`.
inline Bytes Utf16(const std::string& text, size_t units) {
  Bytes out(units * 2, 0);
  for (size_t i = 0; i < text.size() && i < units; ++i) out[2 * i] = static_cast<uint8_t>(text[i]);
  return out;
}

inline void PutLe32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline uint32_t GetLe32(const Bytes& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
  return value;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline size_t CountLine(const std::wstring& text) {
  size_t count = 0;
  for (const hu::DebugLine& line : hu::DebugCapture::Lines()) count += line.text == text ? 1 : 0;
  return count;
}

}  // namespace recordtest
