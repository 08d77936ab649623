// Helpers shared by the layer's file facilities (paths, files, find,
// stdio, atomic files, registry); not part of the public interface.
#pragma once

#include <platform/text.h>
#include <platform/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <time.h>

namespace hu::detail {

// ASCII case-insensitive comparison, as device path lookup uses.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Win32 error number of an errno value after a failed operation on host
// path p (ENOENT becomes 3 when p's folder is missing).
DWORD ErrorFromErrno(int err, const std::filesystem::path& p = {});

// Sets last error from errno and answers FALSE.
BOOL FailErrno(int err, const std::filesystem::path& p = {});
BOOL Fail(DWORD code);

// True when p's folder exists and is a folder.
bool ParentIsFolder(const std::filesystem::path& p);

// fsync of the folder holding p, so a rename in it survives a power cut.
void SyncParentFolder(const std::filesystem::path& p);

}  // namespace hu::detail

namespace hu::detail {

// True when the host file exists and has no write permission bits: the
// layer's read-only attribute (honoured even for root).
bool IsReadOnlyFile(const std::filesystem::path& p);

// FILETIME of a host time stamp.
FILETIME ToFileTime(const struct timespec& t);

// Win32 attributes of a host file (INVALID_FILE_ATTRIBUTES when missing).
DWORD AttributesOf(const struct stat& st);

}  // namespace hu::detail
