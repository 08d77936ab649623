// The members share their names with the layer's functions: the layer is
// always called as ::Name, or a member would call itself.
#include <panelwire/mmi_utils.h>

#include <platform/win32.h>

#include "path_kinds.h"

namespace MMI {
namespace {

// Names that begin with a dot cover the "." and ".." entries of every listing, but also drop a
// file such as ".cache.cab". Folders are dropped too, so List returns files only.
bool Skipped(const WIN32_FIND_DATAW& entry) {
  return entry.cFileName[0] == L'.' || IsFolderAttributes(entry.dwFileAttributes);
}

// Files of folder matching pattern; names alone or folder + "\" + name.
std::vector<std::wstring> List(const std::wstring& folder, const std::wstring& pattern, bool withPath) {
  std::vector<std::wstring> files;
  try {
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW((folder + L"\\" + pattern).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
      if (!Skipped(entry)) files.push_back(withPath ? folder + L"\\" + entry.cFileName : entry.cFileName);
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
  } catch (...) {
    // A half-built list is never returned: after an exception the caller sees the same empty
    // result as for a folder without matches.
    files.clear();
  }
  return files;
}

}  // namespace

// True means the folder is there afterwards, whether new or old. A file already holding the name
// gives false. The last error must be read before IsFolderPath, whose own system call may replace
// it.
bool MMIUtils::CreateDirectoryW(std::wstring path) {
  if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
  return ::GetLastError() == ERROR_ALREADY_EXISTS && IsFolderPath(path);
}

// Asks by search, not by attributes, so folders count as well as files and a path with wildcards
// is true once one entry matches.
bool MMIUtils::Exists(std::wstring path) {
  if (path.empty()) return false;
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileW(path.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  ::FindClose(find);
  return true;
}

bool MMIUtils::DeleteFileW(std::wstring path) {
  if (!IsFilePath(path)) return false;
  // The attributes are reset first because Windows refuses to delete a read-only file.
  return ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL) && ::DeleteFileW(path.c_str());
}

// Folders are refused here, although the system call could rename them. An existing target makes
// the move fail; nothing is overwritten.
bool MMIUtils::MoveFileW(std::wstring from, std::wstring to) {
  return IsFilePath(from) && ::MoveFileW(from.c_str(), to.c_str());
}

// A missing path, a folder and an empty file all give 0, so 0 alone does not prove the file
// exists.
uint32_t MMIUtils::GetFileSize(std::wstring path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) || IsFolderAttributes(data.dwFileAttributes)) {
    return 0;
  }
  return data.nFileSizeLow;
}

// Works depth first, since only an empty folder can be removed. The first child that fails ends
// the run with false, and what was deleted before it stays deleted.
bool MMIUtils::DeleteDirectory(std::wstring path) {
  try {
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW((path + L"\\*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
      // An empty folder lists nothing (2); a missing one fails (3).
      if (::GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    } else {
      do {
        if (entry.cFileName[0] == L'.') continue;
        const std::wstring child = path + L"\\" + entry.cFileName;
        const bool removed = IsFolderAttributes(entry.dwFileAttributes)
                                 ? DeleteDirectory(child)
                                 : ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL) &&
                                       ::DeleteFileW(child.c_str());
        if (!removed) {
          ::FindClose(find);
          return false;
        }
      } while (::FindNextFileW(find, &entry));
      // Read before FindClose, which may change the last error.
      const DWORD end = ::GetLastError();
      ::FindClose(find);
      if (end != ERROR_NO_MORE_FILES) return false;
    }
    return ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL) && ::RemoveDirectoryW(path.c_str());
  } catch (...) {
    return false;
  }
}

std::vector<std::wstring> MMIUtils::GetFiles(std::wstring folder, std::wstring pattern) {
  return List(folder, pattern, true);
}

std::vector<std::wstring> MMIUtils::GetFilesWithoutPath(std::wstring folder, std::wstring pattern) {
  return List(folder, pattern, false);
}

}  // namespace MMI
