// File and folder helpers of the MMI on device paths, used by the update
// code and the home screen instead of the file system calls, and the
// little-endian reader of numbers in channel payloads. Paths are taken by
// value; nothing throws. Callable from any thread.
#pragma once

#include <panelwire/panelwire_api.h>

#include <cstdint>
#include <string>
#include <vector>

namespace MMI {

class PANELWIRE_API MMIUtils {
 public:
  // One folder level; true when the folder exists afterwards.
  static bool CreateDirectoryW(std::wstring path);
  // A file or folder of that name (or matching that pattern) exists.
  static bool Exists(std::wstring path);
  // Existing files only (read-only ones too); never a folder.
  static bool DeleteFileW(std::wstring path);
  // Existing files only; fails when `to` exists.
  static bool MoveFileW(std::wstring from, std::wstring to);
  // Low 32 bits of a file's size; 0 for a folder or a missing file.
  static uint32_t GetFileSize(std::wstring path);
  // Deletes a folder and everything below it.
  static bool DeleteDirectory(std::wstring path);
  // Files (never folders, never names beginning ".") of folder matching
  // pattern, in the order the file system lists them: full paths, or the
  // names alone.
  static std::vector<std::wstring> GetFiles(std::wstring folder, std::wstring pattern);
  static std::vector<std::wstring> GetFilesWithoutPath(std::wstring folder, std::wstring pattern);
};

// The unsigned little-endian number of `count` bytes at `offset` (the lowest
// address least significant) as a signed 32-bit value; a count of 0 or less
// gives 0, bytes beyond the fourth do not count.
inline int32_t BytesToInt(const uint8_t* buffer, int offset, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count && i < 4; ++i) value |= static_cast<uint32_t>(buffer[offset + i]) << (8 * i);
  return static_cast<int32_t>(value);
}

}  // namespace MMI
