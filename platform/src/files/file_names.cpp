// Operations on names: delete, move, copy, folders, attributes, free space.
#include <platform/atomic_file.h>
#include <platform/files.h>
#include <platform/paths.h>
#include <platform/root.h>
#include <platform/sim.h>

#include "file_internal.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;
using hu::detail::Fail;
using hu::detail::FailErrno;

namespace {

constexpr DWORD kErrorNotSameDevice = 17;
constexpr DWORD kErrorDirectory = 267;  // the name is not a folder

fs::path Map(LPCWSTR name) { return hu::MapDevicePath(std::wstring_view(name)); }

std::wstring Wide(LPCSTR name) { return hu::AcpToWide(name ? name : ""); }

// lstat with the Win32 code of a missing name (2, or 3 for a missing folder).
bool Stat(const fs::path& p, struct stat& st) {
  // lstat looks at a symbolic link itself and not at what it points to, as unlink and rename do.
  if (::lstat(p.c_str(), &st) == 0) return true;
  SetLastError(hu::detail::ErrorFromErrno(errno, p));
  return false;
}

// The host target of a move: when the device name of the target finds the
// source itself under another case ("a.txt" -> "A.TXT"), the rename keeps
// the new spelling instead of counting the source as an existing target.
fs::path MoveTarget(const fs::path& from, LPCWSTR to) {
  fs::path target = Map(to);
  // Device names are looked up without regard to case, so an existing target may be the source
  // itself. Inode and device number must both agree, since inode numbers repeat across file
  // systems.
  struct stat a {}, b {};
  if (::lstat(from.c_str(), &a) == 0 && ::lstat(target.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
      a.st_dev == b.st_dev) {
    std::wstring_view name(to);
    // For "\Temp\A.TXT" cut is 5 and the last part "A.TXT"; a name without a separator is used
    // whole. When the spelling equals the source's, the target is returned unchanged and a plain
    // move reports that it exists.
    size_t cut = name.find_last_of(L"\\/");
    fs::path spelled =
        target.parent_path() / hu::WideToUtf8(cut == std::wstring_view::npos ? name : name.substr(cut + 1));
    if (spelled.filename() != from.filename()) return spelled;
  }
  return target;
}

BOOL RenameChecked(const fs::path& from, const fs::path& to, bool replace) {
  struct stat st {};
  if (!Stat(from, st)) return FALSE;
  // Tested up front so that a missing target folder gets its own code instead of being blamed on
  // the file.
  if (!hu::detail::ParentIsFolder(to)) return Fail(ERROR_PATH_NOT_FOUND);
  // RENAME_NOREPLACE makes the test for an existing target and the rename one step in the kernel,
  // so a file created in between is not overwritten.
  int rc = replace ? ::rename(from.c_str(), to.c_str())
                   : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (rc != 0) {
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    if (errno == EXDEV) return Fail(kErrorNotSameDevice);
    if (errno == ENOTEMPTY || errno == EISDIR) return Fail(ERROR_ACCESS_DENIED);
    return FailErrno(errno, to);
  }
  if (replace) hu::detail::SyncParentFolder(to);
  return TRUE;
}

// Copies from both current positions to the end of the input. A failure sets the last error and
// may leave part of the data in out, so the caller has to clean up.
BOOL CopyBytes(int in, int out) {
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailErrno(errno);
    if (n == 0) return TRUE;
    // write may take fewer bytes than offered; the loop goes on with the rest of the block.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write that takes nothing is reported as a full disk, since trying again could loop
      // forever.
      if (w <= 0) return FailErrno(w < 0 ? errno : ENOSPC);
      done += w;
    }
  }
}

}  // namespace

BOOL DeleteFileW(LPCWSTR name) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  fs::path p = Map(name);
  struct stat st {};
  if (!Stat(p, st)) return FALSE;
  // Linux lets a file be deleted by the rights on its folder, whatever the file's own mode, so the
  // read-only attribute has to be enforced here.
  if (S_ISDIR(st.st_mode) || hu::detail::IsReadOnlyFile(p)) return Fail(ERROR_ACCESS_DENIED);
  if (::unlink(p.c_str()) != 0) return FailErrno(errno, p);
  return TRUE;
}

BOOL DeleteFileA(LPCSTR name) { return DeleteFileW(Wide(name).c_str()); }

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
  if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
  fs::path source = Map(from);
  return RenameChecked(source, MoveTarget(source, to), false);
}

BOOL MoveFileA(LPCSTR from, LPCSTR to) { return MoveFileW(Wide(from).c_str(), Wide(to).c_str()); }

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
  fs::path source = Map(from);
  fs::path target = MoveTarget(source, to);
  if (!(flags & MOVEFILE_REPLACE_EXISTING)) return RenameChecked(source, target, false);
  struct stat st {};
  // rename can put a folder in the place of an empty one, so an existing folder is refused as
  // target before it is tried.
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  return RenameChecked(source, target, true);
}

// The copy is written to "<target>.~new" and renamed over the target once
// whole and on disk, so a full disk or a kill never leaves a short file
// under the target's name; a failed copy removes what it wrote.
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
  fs::path source = Map(from), target = Map(to);
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return FailErrno(errno, source);
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  struct stat tst {};
  if (::stat(target.c_str(), &tst) == 0) {
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(tst.st_mode) || hu::detail::IsReadOnlyFile(target)) return Fail(ERROR_ACCESS_DENIED);
    if (tst.st_ino == st.st_ino && tst.st_dev == st.st_dev) return Fail(ERROR_ACCESS_DENIED);  // onto itself
  }
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return FailErrno(errno, source);
  fs::path temporary = target;
  temporary += hu::kAtomicFileSuffix;
  // A stale temporary of a crashed copy is simply replaced.
  int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    // Saved because close may change errno.
    int err = errno;
    ::close(in);
    return FailErrno(err, temporary);
  }
  BOOL ok = CopyBytes(in, out);
  // Taken before the descriptors are closed, so that the cause of the copy failure is what gets
  // reported.
  DWORD error = ok ? 0 : GetLastError();
  ::close(in);
  if (ok && ::fsync(out) != 0) error = hu::detail::ErrorFromErrno(errno);
  // close runs in every case, but its error counts only when nothing failed earlier.
  if (::close(out) != 0 && !error) error = hu::detail::ErrorFromErrno(errno);
  if (!error) {
    // The target was looked for before the copy began and may have appeared since. The no-replace
    // rename catches that, and EEXIST becomes the same code as the early test.
    int rc = failIfExists ? ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE)
                          : ::rename(temporary.c_str(), target.c_str());
    if (rc != 0) error = errno == EEXIST ? ERROR_FILE_EXISTS : hu::detail::ErrorFromErrno(errno, target);
  }
  if (error) {
    ::unlink(temporary.c_str());
    return Fail(error);
  }
  hu::detail::SyncParentFolder(target);
  return TRUE;
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  return CopyFileW(Wide(from).c_str(), Wide(to).c_str(), failIfExists);
}

BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  fs::path p = Map(name);
  // mkdir reports ENOENT when a folder above the new one is missing, so it is passed on as a path
  // problem and not as a missing file.
  if (::mkdir(p.c_str(), 0777) != 0) return FailErrno(errno == ENOENT ? ENOTDIR : errno, p);
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES sec) { return CreateDirectoryW(Wide(name).c_str(), sec); }

BOOL RemoveDirectoryW(LPCWSTR name) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  fs::path p = Map(name);
  struct stat st {};
  if (!Stat(p, st)) return FALSE;
  if (!S_ISDIR(st.st_mode)) return Fail(kErrorDirectory);
  if (p == hu::DeviceRoot()) return Fail(ERROR_ACCESS_DENIED);
  // POSIX allows either EEXIST or ENOTEMPTY for a folder with content; both are brought to one
  // value.
  if (::rmdir(p.c_str()) != 0) return FailErrno(errno == EEXIST ? ENOTEMPTY : errno, p);
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR name) { return RemoveDirectoryW(Wide(name).c_str()); }

DWORD GetFileAttributesW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  fs::path p = Map(name);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) {
    SetLastError(hu::detail::ErrorFromErrno(errno, p));
    return INVALID_FILE_ATTRIBUTES;
  }
  return hu::detail::AttributesOf(st);
}

DWORD GetFileAttributesA(LPCSTR name) { return GetFileAttributesW(Wide(name).c_str()); }

BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  if (!name || !info || level != GetFileExInfoStandard) return Fail(ERROR_INVALID_PARAMETER);
  fs::path p = Map(name);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return FailErrno(errno, p);
  auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
  data->dwFileAttributes = hu::detail::AttributesOf(st);
  // No creation time is kept, so the time of the last change fills both fields.
  data->ftCreationTime = hu::detail::ToFileTime(st.st_mtim);
  data->ftLastAccessTime = hu::detail::ToFileTime(st.st_atim);
  data->ftLastWriteTime = hu::detail::ToFileTime(st.st_mtim);
  // The size is returned in two 32-bit halves: 5368709120 bytes (5 GiB) gives high 1 and low
  // 1073741824. Folders report 0.
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  fs::path p = Map(name);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return FailErrno(errno, p);
  if (S_ISDIR(st.st_mode)) return TRUE;  // folders carry no read-only bit here
  mode_t mode = st.st_mode & 07777;
  // Setting read-only takes all write bits away, clearing it gives back only the owner's: 0664
  // becomes 0444 and then 0644. Other attributes are accepted and ignored.
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | 0200);
  if (::chmod(p.c_str(), mode) != 0) return FailErrno(errno, p);
  return TRUE;
}

BOOL SetFileAttributesA(LPCSTR name, DWORD attributes) { return SetFileAttributesW(Wide(name).c_str(), attributes); }

BOOL GetDiskFreeSpaceExW(LPCWSTR folder, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
  fs::path p = folder ? Map(folder) : hu::DeviceRoot();
  struct statvfs vfs {};
  if (::statvfs(p.c_str(), &vfs) != 0) return FailErrno(errno == ENOENT ? ENOTDIR : errno, p);
  // The block counts are in units of f_frsize; f_bsize steps in when that is zero.
  uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  uint64_t all = static_cast<uint64_t>(vfs.f_blocks) * unit;
  uint64_t avail = static_cast<uint64_t>(vfs.f_bavail) * unit;
  uint64_t free = static_cast<uint64_t>(vfs.f_bfree) * unit;
  // A configured value of zero or more replaces the host's free space, and -1 means none is set.
  // The total is raised when needed, so free never exceeds it: 8 GiB configured on a 4 GiB disk
  // reports 8 GiB for both.
  int64_t configured = hu::SystemIniInt("disk_free_bytes", -1);
  if (configured >= 0) {
    avail = free = static_cast<uint64_t>(configured);
    if (all < free) all = free;
  }
  if (freeToCaller) freeToCaller->QuadPart = avail;
  if (total) total->QuadPart = all;
  if (totalFree) totalFree->QuadPart = free;
  return TRUE;
}
