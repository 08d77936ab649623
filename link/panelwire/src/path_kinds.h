// What a device path names right now: a folder, a file, or nothing.
#pragma once

#include <platform/win32.h>

#include <string>

namespace MMI {

inline bool IsFolderAttributes(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

inline bool IsFolderPath(const std::wstring& path) { return IsFolderAttributes(::GetFileAttributesW(path.c_str())); }

inline bool IsFilePath(const std::wstring& path) {
  const DWORD a = ::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !IsFolderAttributes(a);
}

}  // namespace MMI
