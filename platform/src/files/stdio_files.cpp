// The C runtime's fopen on device paths.
#include <platform/files.h>
#include <platform/paths.h>

#include "file_internal.h"

#include <cerrno>
#include <optional>

namespace fs = std::filesystem;

namespace {

// The host mode of a runtime mode: 't' and 'b' dropped (no newline
// translation either way), close-on-exec added; nothing for a mode the
// runtime does not know.
std::optional<std::string> HostMode(std::string_view mode) {
  std::string base;
  for (char c : mode) {
    if (c == 'b' || c == 't') continue;
    base += c;
  }
  if (base != "r" && base != "w" && base != "a" && base != "r+" && base != "w+" && base != "a+") return std::nullopt;
  return base + "e";
}

FILE* OpenMapped(const fs::path& path, std::string_view mode) {
  std::optional<std::string> host = HostMode(mode);
  if (!host) {
    errno = EINVAL;
    return nullptr;
  }
  bool writes = (*host)[0] != 'r' || host->find('+') != std::string::npos;
  if (writes && hu::detail::IsReadOnlyFile(path)) {
    errno = EACCES;
    return nullptr;
  }
  return std::fopen(path.c_str(), host->c_str());
}

}  // namespace

FILE* _wfopen(const wchar_t* name, const wchar_t* mode) {
  if (!name || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  return OpenMapped(hu::MapDevicePath(std::wstring_view(name)), hu::WideToUtf8(mode));
}

namespace hu {

FILE* fopen(const wchar_t* name, const char* mode) {
  if (!name || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  return OpenMapped(MapDevicePath(std::wstring_view(name)), mode);
}

FILE* fopen(const char* name, const char* mode) {
  if (!name || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  return OpenMapped(MapDevicePath(std::string_view(name)), mode);
}

}  // namespace hu
