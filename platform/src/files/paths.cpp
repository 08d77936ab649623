/*
 * Translates between the device's backslash paths and host paths below the device root, and turns
 * errno values into Windows error codes. A device path is split into components, then each one is
 * looked up in its host folder, exact case first and then ignoring ASCII case, until one is
 * missing; the rest is appended as spelled. The reverse direction works on path text alone.
 * Program lookup tries the mapped path first and then searches the folders in an environment
 * variable by base name. The root is fetched from DeviceRoot for each translation rather than kept
 * here.
 */
#include <platform/paths.h>
#include <platform/root.h>
#include <platform/text.h>

#include "file_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace hu::detail {

// Only A to Z are folded, byte by byte. Bytes of multi-byte UTF-8 characters stay as they are, so
// accented letters must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool ParentIsFolder(const fs::path& p) {
  struct stat st {};
  fs::path parent = p.parent_path();
  // An empty parent means a bare relative name, which lives in the current folder and therefore
  // counts as having one.
  return parent.empty() || (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

DWORD ErrorFromErrno(int err, const fs::path& p) {
  switch (err) {
    // POSIX has one code for both cases, so the parent is examined: for "a/b.txt" a missing "a"
    // gives ERROR_PATH_NOT_FOUND, while a missing "b.txt" alone gives ERROR_FILE_NOT_FOUND. An
    // empty path skips the check.
    case ENOENT: return !p.empty() && !ParentIsFolder(p) ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBUSY: return ERROR_ACCESS_DENIED;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOSPC: return 112;  // ERROR_DISK_FULL
    case ENAMETOOLONG: return 206;  // ERROR_FILENAME_EXCED_RANGE
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return 31;  // ERROR_GEN_FAILURE
  }
}

// Callers pass errno by value, so the stat call made while translating cannot disturb the code
// being translated.
BOOL FailErrno(int err, const fs::path& p) { return Fail(ErrorFromErrno(err, p)); }

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Syncing a file does not necessarily write its directory entry, so a new or renamed name needs
// its folder synced as well. This is best effort: failures are not reported.
void SyncParentFolder(const fs::path& p) {
  fs::path parent = p.parent_path();
  int fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace hu::detail

namespace {

using hu::detail::EqualsNoCase;

// The components of a device path: separators of both kinds collapse,
// "." is dropped and ".." climbs at most to the root.
std::vector<std::string> SplitDevicePath(std::string_view path) {
  std::vector<std::string> parts;
  size_t i = 0;
  // The bound is inclusive, so an empty path or a trailing separator gives one last empty part,
  // which is dropped. "\a\\b\..\c" yields "a" and "c": the doubled separator adds nothing and ".."
  // removes "b".
  while (i <= path.size()) {
    size_t end = path.find_first_of("\\/", i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    i = end + 1;
  }
  return parts;
}

// The entry of folder dir named like name: exact case first, else an ASCII
// case-insensitive match (the first in name order, so the choice is stable).
std::optional<std::string> FindEntry(const fs::path& dir, const std::string& name) {
  struct stat st {};
  // lstat does not follow links, so a dangling link still counts as an existing entry. An exact
  // hit also saves reading the folder.
  if (::lstat((dir / name).c_str(), &st) == 0) return name;
  std::error_code ec;
  std::optional<std::string> best;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    // With "README" and "Readme" both present, a lookup of "readme" picks "README", whatever order
    // the folder lists them in.
    if (EqualsNoCase(entry, name) && (!best || entry < *best)) best = entry;
  }
  return best;
}

fs::path MapComponents(std::vector<std::string> parts) {
  // The serial ports of the device live in <root>/dev.
  if (!parts.empty() && EqualsNoCase(parts[0], "$device")) parts[0] = "dev";
  fs::path host = hu::DeviceRoot();
  // Once a component is missing, the rest is appended as the caller spelled it, so a file about to
  // be created gets that spelling. With only "Tmp" on disk, "\tmp\New\a.txt" becomes
  // <root>/Tmp/New/a.txt.
  bool lookingUp = true;
  for (const std::string& part : parts) {
    if (lookingUp) {
      if (std::optional<std::string> found = FindEntry(host, part)) {
        host /= *found;
        continue;
      }
      lookingUp = false;  // below a missing folder nothing can match
    }
    host /= part;
  }
  return host;
}

bool IsExecutableFile(const fs::path& p) {
  struct stat st {};
  // Folders usually carry the execute bit too, so the regular-file test is needed beside access.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

namespace hu {

fs::path MapDevicePath(std::wstring_view devicePath) {
  return MapComponents(SplitDevicePath(WideToUtf8(devicePath)));
}

fs::path MapDevicePath(std::string_view devicePath) {
  // The temporary wide string lives until the full expression ends, so the view stays valid during
  // the call.
  return MapDevicePath(std::wstring_view(AcpToWide(devicePath)));
}

std::wstring ToDevicePath(const fs::path& hostPath) {
  std::error_code ec;
  fs::path root = DeviceRoot();
  fs::path abs = fs::absolute(hostPath, ec).lexically_normal();
  fs::path rel = abs.lexically_relative(root);
  // An empty result or a leading ".." means the path lies outside the root and has no device name;
  // the caller gets an empty string. The comparison is textual and does not resolve links.
  if (rel.empty() || *rel.begin() == "..") return {};
  std::wstring out;
  bool first = true;
  for (const fs::path& part : rel) {
    std::string name = part.string();
    if (name.empty() || name == ".") continue;
    // Reverses the "$device" mapping of MapComponents, and like it applies to the first component
    // only.
    if (first && name == "dev") name = "$device";
    first = false;
    out += L'\\';
    out += Utf8ToWide(name);
  }
  // For the root itself the relative path is ".", which the loop skips, so an empty result here
  // stands for "\".
  return out.empty() ? std::wstring(L"\\") : out;
}

fs::path ResolveProgram(std::wstring_view devicePath) {
  fs::path mapped = MapDevicePath(devicePath);
  if (IsExecutableFile(mapped)) return mapped;
  std::vector<std::string> parts = SplitDevicePath(WideToUtf8(devicePath));
  if (parts.empty()) return {};
  // From here on only the last component counts; the folder part of the device path plays no role
  // in the search.
  std::string base = parts.back();
  // Host programs are looked up without the extension: "Nav.EXE" becomes "Nav". A name that is
  // just ".exe" is left whole.
  if (base.size() > 4 && EqualsNoCase(std::string_view(base).substr(base.size() - 4), ".exe"))
    base.resize(base.size() - 4);
  const char* binPath = std::getenv("HEADUNIT_BINPATH");
  if (!binPath) return {};
  std::string_view list(binPath);
  size_t i = 0;
  while (i <= list.size()) {
    size_t end = list.find(':', i);
    if (end == std::string_view::npos) end = list.size();
    fs::path dir(std::string(list.substr(i, end - i)));
    i = end + 1;
    // Empty list entries, as in "a::b", are skipped rather than taken as the current folder.
    if (dir.empty()) continue;
    std::optional<std::string> found = FindEntry(dir, base);
    // Folders are tried in list order. A match that is not executable does not end the search; the
    // next folder gets its turn.
    if (found && IsExecutableFile(dir / *found)) return dir / *found;
  }
  return {};
}

}  // namespace hu
