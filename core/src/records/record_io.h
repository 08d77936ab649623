// File reading shared by the record files and the mission archive.
#pragma once

#include <platform/win32.h>

#include <cstddef>
#include <cstdint>

namespace record_io {

inline HANDLE OpenForReading(const wchar_t* path) {
  return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads exactly `size` bytes; false at the end of the file or on failure
// (what was read stays in the buffer).
inline bool ReadExactly(HANDLE file, void* buffer, size_t size) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t total = 0;
  while (total < size) {
    DWORD read = 0;
    if (!ReadFile(file, bytes + total, static_cast<DWORD>(size - total), &read, nullptr) || read == 0) return false;
    total += read;
  }
  return true;
}

}  // namespace record_io
