// Whole-file rewrites that a crash or power cut never leaves truncated:
// hu::AtomicFile writes "<name>.~new" beside the target and Commit flushes,
// fsyncs and renames it over the target (then fsyncs the folder). An
// AtomicFile destroyed without Commit deletes its temporary file and leaves
// the target as it was. Used for every file the system rewrites as a whole
// (record files, settings, reports, the registry); one object per thread.
#pragma once

#include <platform/types.h>

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace hu {

// What the temporary file's name adds to the target's; a name ending so is
// never a finished file.
inline constexpr wchar_t kAtomicFileSuffix[] = L".~new";

class AtomicFile {
 public:
  // The target as a device path ("\tmp\MID.bin") ...
  explicit AtomicFile(std::wstring_view devicePath);
  // ... or as a host path (layer-internal stores).
  static AtomicFile OnHostPath(const std::filesystem::path& hostPath);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // FALSE (last error set) when the temporary file could not be created,
  // e.g. 3 when the folder is missing.
  [[nodiscard]] BOOL IsOpen() const { return stream_ != nullptr; }

  // Appends bytes; FALSE with last error on failure (then Commit fails too).
  [[nodiscard]] BOOL Write(const void* data, size_t size);

  // The temporary file as a stdio stream (for ms_fprintf); null when not open.
  FILE* Stream() const { return stream_; }

  // Flush, fsync, rename over the target, fsync the folder. FALSE with last
  // error when any step or an earlier write failed; the target is then
  // untouched and the temporary file removed.
  [[nodiscard]] BOOL Commit();

  // Drops the temporary file now; the target stays as it was.
  void Discard();

  const std::filesystem::path& Target() const { return target_; }
  const std::filesystem::path& Temporary() const { return temporary_; }

 private:
  struct HostPathTag {};
  AtomicFile(const std::filesystem::path& hostPath, HostPathTag);
  void Open();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  FILE* stream_ = nullptr;
  DWORD error_ = 0;  // first failure of a write
};

}  // namespace hu
