/*
 * Implements the Win32 file handle calls over Linux descriptors. CreateFileW first offers the name
 * to the registered device openers, longest matching prefix first, then refuses bare device names,
 * and otherwise opens a host file as a PlainFile. Either way the object goes into the handle
 * table. The later calls take a reference to it from the handle and forward to its virtual
 * methods, so devices and files share one path. Failures are reported through the last error. The
 * opener table is shared by all threads and guarded by its own lock.
 */
#include <platform/files.h>
#include <platform/paths.h>
#include <platform/root.h>
#include <platform/sim.h>

#include "file_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;
using hu::detail::Fail;
using hu::detail::FailErrno;

namespace hu::detail {

// Only regular files qualify: a folder or device node without write bits is not read-only in this
// sense, and a missing file answers false.
bool IsReadOnlyFile(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

// FILETIME counts steps of 100 ns from 1601, so a second is 10000000 steps and nanoseconds are
// divided by 100. A stamp of 1.5 s is the epoch constant plus 15000000. The casts split the sum
// into its low and high 32 bits.
FILETIME ToFileTime(const struct timespec& t) {
  constexpr uint64_t kUnixEpochIn1601 = 116444736000000000ull;
  uint64_t v = kUnixEpochIn1601 + static_cast<uint64_t>(t.tv_sec) * 10000000ull +
               static_cast<uint64_t>(t.tv_nsec) / 100u;
  return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

// A folder gets the directory attribute alone. Any other file is marked archive, plus read-only
// when no write bit is set.
DWORD AttributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  DWORD a = FILE_ATTRIBUTE_ARCHIVE;
  if ((st.st_mode & 0222) == 0) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

}  // namespace hu::detail

// ---- the device-file base ---------------------------------------------------
namespace hu {

// The base class refuses each operation below, so a device overrides just those it supports and
// callers get a proper error for the rest.
BOOL DeviceFile::Read(void*, DWORD, DWORD*) { return Fail(ERROR_INVALID_FUNCTION); }
BOOL DeviceFile::Write(const void*, DWORD, DWORD*) { return Fail(ERROR_INVALID_FUNCTION); }
int64_t DeviceFile::Seek(int64_t, DWORD) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return -1;
}
BOOL DeviceFile::SetEnd() { return Fail(ERROR_INVALID_FUNCTION); }
int64_t DeviceFile::Size() {
  SetLastError(ERROR_INVALID_FUNCTION);
  return -1;
}
BOOL DeviceFile::Flush() { return Fail(ERROR_INVALID_FUNCTION); }
BOOL DeviceFile::Times(FILETIME*, FILETIME*, FILETIME*) { return Fail(ERROR_INVALID_FUNCTION); }
BOOL DeviceFile::IoControl(DWORD, const void*, DWORD, void*, DWORD, DWORD*) {
  return Fail(ERROR_INVALID_FUNCTION);
}

}  // namespace hu

namespace {

// A host file (or a device node under <root>/dev opened without a
// stand-in). The descriptor lives as long as the object, so a call running
// on another thread while the handle is closed never touches a reused fd.
class PlainFile : public hu::DeviceFile {
 public:
  // Takes over fd, which the destructor closes; nobody else may close it.
  PlainFile(int fd, DWORD access, fs::path path) : fd_(fd), access_(access), path_(std::move(path)) {}
  ~PlainFile() override { ::close(fd_); }

  BOOL Read(void* buffer, DWORD toRead, DWORD* read) override {
    if (!(access_ & GENERIC_READ)) return Fail(ERROR_ACCESS_DENIED);
    DWORD done = 0;
    auto* p = static_cast<char*>(buffer);
    // For a regular file the loop goes on until the buffer is full or the file ends, so a short
    // count there means the end. At the end of the file the call succeeds with 0 bytes.
    while (done < toRead) {
      ssize_t n = ::read(fd_, p + done, toRead - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Bytes moved before the error are still counted for the caller.
        if (read) *read = done;
        return FailErrno(errno);
      }
      if (n == 0) break;
      done += static_cast<DWORD>(n);
      if (!regular_) break;  // a tty answers what waits now
    }
    if (read) *read = done;
    return TRUE;
  }

  BOOL Write(const void* buffer, DWORD toWrite, DWORD* written) override {
    if (!(access_ & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
    DWORD done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < toWrite) {
      ssize_t n = ::write(fd_, p + done, toWrite - done);
      if (n < 0 && errno == EINTR) continue;
      // A write that takes nothing would repeat forever, so it is treated as a full disk.
      if (n <= 0) {
        if (written) *written = done;
        return FailErrno(n < 0 ? errno : ENOSPC);
      }
      done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return TRUE;
  }

  int64_t Seek(int64_t distance, DWORD method) override {
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    // Also finds out whether the descriptor can seek at all; a pipe or terminal fails here.
    off_t now = ::lseek(fd_, 0, SEEK_CUR);
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? now : static_cast<off_t>(Size());
    if (now < 0 || base < 0) {
      SetLastError(hu::detail::ErrorFromErrno(errno));
      return -1;
    }
    // The target is worked out before the pointer moves: position 10 with a distance of -20 gives
    // -10, which is refused. A target past the end is allowed and does not grow the file.
    if (base + distance < 0) {  // the pointer stays where it was
      SetLastError(ERROR_NEGATIVE_SEEK);
      return -1;
    }
    off_t pos = ::lseek(fd_, base + distance, SEEK_SET);
    if (pos < 0) SetLastError(hu::detail::ErrorFromErrno(errno));
    return pos;
  }

  // Cuts the file at the current position, or extends it with zeros when the position lies past
  // the end.
  BOOL SetEnd() override {
    if (!(access_ & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
    off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(fd_, pos) != 0) return FailErrno(errno);
    return TRUE;
  }

  int64_t Size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      SetLastError(hu::detail::ErrorFromErrno(errno));
      return -1;
    }
    return st.st_size;
  }

  BOOL Flush() override {
    // fsync fails on terminals and pipes, so a flush of those just succeeds.
    if (regular_ && ::fsync(fd_) != 0) return FailErrno(errno);
    return TRUE;
  }

  BOOL Times(FILETIME* creation, FILETIME* access, FILETIME* write) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return FailErrno(errno);
    // The host keeps no creation time: the last change stands in for it.
    if (creation) *creation = hu::detail::ToFileTime(st.st_mtim);
    if (access) *access = hu::detail::ToFileTime(st.st_atim);
    if (write) *write = hu::detail::ToFileTime(st.st_mtim);
    return TRUE;
  }

  int HostFd() const override { return fd_; }

  void SetRegular(bool regular) { regular_ = regular; }

 private:
  int fd_;
  // The access asked for at open time, checked again by the calls that read, write or set the end.
  DWORD access_;
  fs::path path_;
  // Assumed until OpenPath has looked at the open descriptor. It decides whether Read fills the
  // buffer and whether Flush syncs.
  bool regular_ = true;
};

// ---- device openers ---------------------------------------------------------
struct Openers {
  std::mutex lock;
  std::map<std::string, hu::DeviceOpener> byPrefix;  // folded prefix -> opener
};

Openers& TheOpeners() {
  // Never deleted, so openers can still be looked up or removed while static objects are being
  // destroyed at exit.
  static Openers* o = new Openers;
  return *o;
}

// ASCII lower case, '/' as '\': the form prefixes are compared in.
std::string FoldDeviceName(std::wstring_view name) {
  std::string out = hu::WideToUtf8(name);
  // Works on UTF-8 bytes and changes ASCII only, so other characters pass unaltered: "/Dev/COM1:"
  // becomes "\dev\com1:".
  for (char& c : out) {
    if (c == '/') c = '\\';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The longest matching prefix wins: with "com" and "com1:" registered, "COM1:" takes the second. A
// copy is returned, so the opener runs without the lock and may itself register or remove openers.
// No match gives an empty one.
hu::DeviceOpener FindOpener(std::wstring_view name) {
  std::string folded = FoldDeviceName(name);
  Openers& o = TheOpeners();
  std::lock_guard<std::mutex> guard(o.lock);
  hu::DeviceOpener best;
  size_t bestLength = 0;
  for (const auto& [prefix, opener] : o.byPrefix) {
    if (folded.compare(0, prefix.size(), prefix) == 0 && prefix.size() >= bestLength) {
      best = opener;
      bestLength = prefix.size();
    }
  }
  return best;
}

// "PAM1:", "lbc0:": a stream driver name, never a file.
bool IsBareDeviceName(std::wstring_view name) {
  return !name.empty() && name.back() == L':' && name.find_first_of(L"\\/") == std::wstring_view::npos;
}

// "\$device\COMn": a serial port below <root>/dev.
bool IsDevicePort(std::wstring_view name) {
  std::string folded = FoldDeviceName(name);
  return folded.rfind("\\$device\\", 0) == 0 || folded.rfind("$device\\", 0) == 0;
}

// Sets the last error for a bad handle, so callers only have to return their failure value. The
// shared pointer keeps the object alive for the whole call even if the handle is closed meanwhile.
std::shared_ptr<hu::DeviceFile> ObjectOf(HANDLE h) {
  auto object = hu::ReferenceHandleAs<hu::DeviceFile>(h);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// Access with neither bit opens for reading, since Linux has no plain query mode. O_NOCTTY keeps a
// serial port from becoming the controlling terminal, and O_CLOEXEC keeps the descriptor out of
// programs started later.
int OpenFlags(DWORD access) {
  bool r = access & (GENERIC_READ | GENERIC_ALL), w = access & (GENERIC_WRITE | GENERIC_ALL);
  return (r && w ? O_RDWR : w ? O_WRONLY : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
}

// Opens path per disposition; answers the fd or -1 with last error set.
// existed tells whether the file was there before.
int OpenHostFile(const fs::path& path, DWORD access, DWORD disposition, bool& existed) {
  const int base = OpenFlags(access);
  const char* p = path.c_str();
  constexpr mode_t kMode = 0666;
  existed = true;
  switch (disposition) {
    case CREATE_NEW: {
      // O_EXCL lets the kernel test and create in one step, so of two callers only one succeeds.
      int fd = ::open(p, base | O_CREAT | O_EXCL, kMode);
      if (fd < 0) SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : hu::detail::ErrorFromErrno(errno, path));
      existed = false;
      return fd;
    }
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING: {
      if (disposition == TRUNCATE_EXISTING && !(access & (GENERIC_WRITE | GENERIC_ALL))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
      }
      int fd = ::open(p, base | (disposition == TRUNCATE_EXISTING ? O_TRUNC : 0));
      if (fd < 0) SetLastError(hu::detail::ErrorFromErrno(errno, path));
      return fd;
    }
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: {
      // Create-exclusive first, else open the existing file: tells reliably
      // whether it existed even when another process races us.
      for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(p, base | O_CREAT | O_EXCL, kMode);
        if (fd >= 0) {
          existed = false;
          return fd;
        }
        // Any error other than "exists" is final, and its errno is what the end of the function
        // reports.
        if (errno != EEXIST) break;
        fd = ::open(p, base | (disposition == CREATE_ALWAYS ? O_TRUNC : 0));
        // ENOENT here means that the file vanished between the two opens, so creating is tried
        // again, three rounds at most.
        if (fd >= 0 || errno != ENOENT) {
          if (fd < 0) SetLastError(hu::detail::ErrorFromErrno(errno, path));
          return fd;
        }
      }
      SetLastError(hu::detail::ErrorFromErrno(errno, path));
      return -1;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
  }
}

HANDLE OpenPath(std::wstring_view name, DWORD access, DWORD disposition) {
  fs::path path = hu::MapDevicePath(name);
  struct stat st {};
  bool present = ::stat(path.c_str(), &st) == 0;
  // Checked explicitly because Linux would open a folder for reading without complaint.
  if (present && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Relies on a name that is not empty, which CreateFileW has checked: for an empty one both sides
  // would be npos and compare equal.
  if (name.find_last_of(L"\\/") == name.size() - 1) {  // a folder name, not a file
    SetLastError(present || hu::detail::ParentIsFolder(path) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  bool wantsWrite = access & (GENERIC_WRITE | GENERIC_ALL);
  // Root may write to a file without write bits, so the attribute is enforced here. CREATE_NEW is
  // left out so that it reports the existing file instead.
  if (present && wantsWrite && disposition != CREATE_NEW && hu::detail::IsReadOnlyFile(path)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  bool existed = false;
  int fd = OpenHostFile(path, access, disposition, existed);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  auto file = std::make_shared<PlainFile>(fd, access, path);
  if (::fstat(fd, &st) == 0) file->SetRegular(S_ISREG(st.st_mode));
  // These two dispositions also use the last error on success, to tell an existing file from a new
  // one.
  if (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS) SetLastError(existed ? ERROR_ALREADY_EXISTS : 0);
  return hu::InsertHandle(std::move(file));
}

}  // namespace

namespace hu {

void RegisterDeviceOpener(std::wstring_view prefix, DeviceOpener opener) {
  Openers& o = TheOpeners();
  std::lock_guard<std::mutex> guard(o.lock);
  // Registering the same folded prefix again replaces the earlier opener.
  o.byPrefix[FoldDeviceName(prefix)] = std::move(opener);
}

// A lookup that has already copied the opener can still run it after this returns.
void UnregisterDeviceOpener(std::wstring_view prefix) {
  Openers& o = TheOpeners();
  std::lock_guard<std::mutex> guard(o.lock);
  o.byPrefix.erase(FoldDeviceName(prefix));
}

// Answers -1 for a handle that is no device file, and leaves out the error that ObjectOf would
// set.
int HostFileDescriptor(HANDLE h) {
  auto object = ReferenceHandleAs<DeviceFile>(h);
  return object ? object->HostFd() : -1;
}

}  // namespace hu

// ---- file handles -----------------------------------------------------------
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
  if (!name || !*name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::wstring_view view(name);
  // Openers come before the file system, so a registered device hides a host file of the same
  // name. When one answers null, the last error stays as it left it.
  if (hu::DeviceOpener opener = FindOpener(view)) {
    std::shared_ptr<hu::DeviceFile> device = opener(view, access, share, disposition, flags);
    return device ? hu::InsertHandle(std::move(device)) : INVALID_HANDLE_VALUE;
  }
  // Without this stop, a create disposition would make an ordinary file named after an absent
  // device.
  if (IsBareDeviceName(view)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = OpenPath(view, access, disposition);
  // A port that is not there is a missing file, whether or not <root>/dev is.
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND && IsDevicePort(view))
    SetLastError(ERROR_FILE_NOT_FOUND);
  return h;
}

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sec, DWORD disposition, DWORD flags,
                   HANDLE templateFile) {
  std::wstring wide = name ? hu::AcpToWide(name) : std::wstring();
  // A null name is passed on as null, so both variants fail with the same code.
  return CreateFileW(name ? wide.c_str() : nullptr, access, share, sec, disposition, flags, templateFile);
}

BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  // Cleared before any check, so a failed call does not leave an old count behind.
  if (read) *read = 0;
  // A null buffer is fine for zero bytes only, and overlapped operation is refused.
  if (overlapped || (!buffer && toRead)) return Fail(ERROR_INVALID_PARAMETER);
  auto object = ObjectOf(h);
  return object ? object->Read(buffer, toRead, read) : FALSE;
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
  if (written) *written = 0;
  if (overlapped || (!buffer && toWrite)) return Fail(ERROR_INVALID_PARAMETER);
  auto object = ObjectOf(h);
  return object ? object->Write(buffer, toWrite, written) : FALSE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method) {
  auto object = ObjectOf(h);
  if (!object) return INVALID_SET_FILE_POINTER;
  // With a high half, the low half is taken as unsigned, or its sign would spill into the upper
  // bits: high -1 and low -10 join to -10. Without one, distance is a signed 32-bit move.
  int64_t move = distanceHigh ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                     static_cast<uint32_t>(distance))
                              : static_cast<int64_t>(distance);
  int64_t pos = object->Seek(move, method);
  if (pos < 0) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
  auto low = static_cast<DWORD>(pos);
  // Position 4294967295 has a low half equal to the failure value; a last error of zero tells the
  // caller it is a real position.
  if (low == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
  return low;
}

BOOL SetEndOfFile(HANDLE h) {
  auto object = ObjectOf(h);
  return object ? object->SetEnd() : FALSE;
}

DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh) {
  auto object = ObjectOf(h);
  if (!object) return INVALID_FILE_SIZE;
  int64_t size = object->Size();
  if (size < 0) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
  auto low = static_cast<DWORD>(size);
  // A size whose low half equals the failure value is told from an error in the same way as in
  // SetFilePointer.
  if (low == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
  return low;
}

BOOL GetFileTime(HANDLE h, LPFILETIME creation, LPFILETIME access, LPFILETIME write) {
  auto object = ObjectOf(h);
  return object ? object->Times(creation, access, write) : FALSE;
}

BOOL FlushFileBuffers(HANDLE h) {
  auto object = ObjectOf(h);
  return object ? object->Flush() : FALSE;
}

BOOL DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                     LPOVERLAPPED overlapped) {
  if (returned) *returned = 0;
  if (overlapped) return Fail(ERROR_INVALID_PARAMETER);
  auto object = ObjectOf(h);
  // The codes and buffers go to the object as they are; a plain file has no handler of its own and
  // falls back to the refusal in the base class.
  return object ? object->IoControl(code, in, inSize, out, outSize, returned) : FALSE;
}
