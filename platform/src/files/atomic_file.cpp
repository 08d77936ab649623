/*
 * Replaces a file as a whole: data goes to a temporary beside the target, and Commit flushes it,
 * syncs it, renames it over the target and syncs the folder. Until that rename readers see the old
 * content. An open stream means the write is still pending, so Discard and the destructor remove
 * the temporary only then. The first write error is kept and makes Commit fail.
 */
#include <platform/atomic_file.h>
#include <platform/paths.h>

#include "file_internal.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace hu {

AtomicFile::AtomicFile(std::wstring_view devicePath) : target_(MapDevicePath(devicePath)) { Open(); }

AtomicFile::AtomicFile(const fs::path& hostPath, HostPathTag) : target_(hostPath) { Open(); }

AtomicFile AtomicFile::OnHostPath(const fs::path& hostPath) { return AtomicFile(hostPath, HostPathTag{}); }

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      stream_(other.stream_),
      error_(other.error_) {
  // Without this the moved-from object's destructor would close the stream and delete the
  // temporary under the new owner.
  other.stream_ = nullptr;
}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Open() {
  temporary_ = target_;
  temporary_ += kAtomicFileSuffix;
  // A stale temporary of a crashed writer is simply replaced.
  int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error_ = detail::ErrorFromErrno(errno, temporary_);
    SetLastError(error_);
    return;
  }
  stream_ = ::fdopen(fd, "wb");
  if (!stream_) {
    error_ = detail::ErrorFromErrno(errno);
    SetLastError(error_);
    ::close(fd);
    ::unlink(temporary_.c_str());
  }
}

BOOL AtomicFile::Write(const void* data, size_t size) {
  if (!stream_) return detail::Fail(error_ ? error_ : ERROR_INVALID_HANDLE);
  if (size && std::fwrite(data, 1, size, stream_) != size) {
    if (!error_) error_ = detail::ErrorFromErrno(errno);
    return detail::Fail(error_);
  }
  return TRUE;
}

BOOL AtomicFile::Commit() {
  if (!stream_) return detail::Fail(error_ ? error_ : ERROR_INVALID_HANDLE);
  DWORD error = error_;
  if (!error && (std::fflush(stream_) != 0 || std::ferror(stream_))) error = detail::ErrorFromErrno(errno);
  // Must precede the rename, or a power cut could leave the new name on data that never reached
  // the disk.
  if (!error && ::fsync(::fileno(stream_)) != 0) error = detail::ErrorFromErrno(errno);
  if (std::fclose(stream_) != 0 && !error) error = detail::ErrorFromErrno(errno);
  stream_ = nullptr;
  if (!error && ::rename(temporary_.c_str(), target_.c_str()) != 0) error = detail::ErrorFromErrno(errno, target_);
  if (error) {
    ::unlink(temporary_.c_str());
    return detail::Fail(error);
  }
  detail::SyncParentFolder(target_);
  return TRUE;
}

void AtomicFile::Discard() {
  if (!stream_) return;
  std::fclose(stream_);
  stream_ = nullptr;
  ::unlink(temporary_.c_str());
}

}  // namespace hu
