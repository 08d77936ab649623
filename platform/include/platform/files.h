// The files API of the layer: CreateFile and the calls on file handles,
// folders, attributes, finds and free space, over real host files below the
// device root (<platform/paths.h>), plus the C runtime's fopen on device
// paths. A file handle is a hu::DeviceFile in the process's handle table;
// device stand-ins (serial ports, "PAM1:", "lbc0:") register an opener for
// their names and answer ReadFile, WriteFile and DeviceIoControl through
// the same interface. Used by every component; thread-safe (one handle
// used by several threads at once sees the host's per-call atomicity).
#pragma once

#include <platform/types.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// ---- constants -------------------------------------------------------------
#define MAX_PATH 260

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

// Hints: accepted, not acted on (writes go to the host file at once).
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

#ifndef ERROR_GEN_FAILURE
#define ERROR_GEN_FAILURE 31L
#endif
#ifndef ERROR_DISK_FULL
#define ERROR_DISK_FULL 112L
#endif
#ifndef ERROR_NEGATIVE_SEEK
#define ERROR_NEGATIVE_SEEK 131L
#endif

// ---- records ---------------------------------------------------------------
// Overlapped I/O is not offered: every call taking one wants NULL.
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwOID;
  WCHAR cFileName[MAX_PATH];
} WIN32_FIND_DATAW, *LPWIN32_FIND_DATAW, WIN32_FIND_DATA, *LPWIN32_FIND_DATA;

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwOID;
  CHAR cFileName[MAX_PATH];
} WIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

typedef enum _GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 } GET_FILEEX_INFO_LEVELS;

typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;

// ---- file handles ----------------------------------------------------------
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sec, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sec, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
// A read answering TRUE with 0 bytes is the end of the file.
BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
// Moves by distance (with *distanceHigh as the upper 32 bits when given);
// answers the low word of the new position, INVALID_SET_FILE_POINTER with
// a last error on failure (last error 0 when a valid low word is 0xFFFFFFFF).
DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method);
BOOL SetEndOfFile(HANDLE h);
DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh);
BOOL GetFileTime(HANDLE h, LPFILETIME creation, LPFILETIME access, LPFILETIME write);
// fsync: the data are on the medium when it answers TRUE.
BOOL FlushFileBuffers(HANDLE h);
BOOL DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                     LPOVERLAPPED overlapped);

// ---- names -----------------------------------------------------------------
BOOL DeleteFileW(LPCWSTR name);
BOOL DeleteFileA(LPCSTR name);
// Fails with 183 when the target exists (files and folders alike).
BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
BOOL MoveFileA(LPCSTR from, LPCSTR to);
// MOVEFILE_REPLACE_EXISTING replaces a file target atomically.
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES sec);
BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES sec);
BOOL RemoveDirectoryW(LPCWSTR name);
BOOL RemoveDirectoryA(LPCSTR name);
// Folder exactly 0x10; file 0x20, plus 0x01 when read-only.
DWORD GetFileAttributesW(LPCWSTR name);
DWORD GetFileAttributesA(LPCSTR name);
BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info);
// Only FILE_ATTRIBUTE_READONLY changes anything on the host.
BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes);
BOOL SetFileAttributesA(LPCSTR name, DWORD attributes);
// Free bytes from system.ini "disk_free_bytes" when set, else the host's.
BOOL GetDiskFreeSpaceExW(LPCWSTR folder, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree);

// ---- finds -----------------------------------------------------------------
// Entries of one folder matching the last component ('*', '?', ASCII case
// insensitive, "*.*" = all), folders included, no "." or "..", in name
// order. No match: INVALID_HANDLE_VALUE with 2 (3 when the folder is
// missing); FindNextFile past the end: FALSE with 18.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);

// Unsuffixed names: wide text picks the W form, narrow text the A form.
inline HANDLE CreateFile(LPCWSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sec, DWORD d, DWORD f, HANDLE t) {
  return CreateFileW(n, a, s, sec, d, f, t);
}
inline HANDLE CreateFile(LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sec, DWORD d, DWORD f, HANDLE t) {
  return CreateFileA(n, a, s, sec, d, f, t);
}
inline BOOL DeleteFile(LPCWSTR n) { return DeleteFileW(n); }
inline BOOL DeleteFile(LPCSTR n) { return DeleteFileA(n); }
inline BOOL MoveFile(LPCWSTR a, LPCWSTR b) { return MoveFileW(a, b); }
inline BOOL MoveFile(LPCSTR a, LPCSTR b) { return MoveFileA(a, b); }
inline BOOL MoveFileEx(LPCWSTR a, LPCWSTR b, DWORD f) { return MoveFileExW(a, b, f); }
inline BOOL CopyFile(LPCWSTR a, LPCWSTR b, BOOL f) { return CopyFileW(a, b, f); }
inline BOOL CopyFile(LPCSTR a, LPCSTR b, BOOL f) { return CopyFileA(a, b, f); }
inline BOOL CreateDirectory(LPCWSTR n, LPSECURITY_ATTRIBUTES s) { return CreateDirectoryW(n, s); }
inline BOOL CreateDirectory(LPCSTR n, LPSECURITY_ATTRIBUTES s) { return CreateDirectoryA(n, s); }
inline BOOL RemoveDirectory(LPCWSTR n) { return RemoveDirectoryW(n); }
inline BOOL RemoveDirectory(LPCSTR n) { return RemoveDirectoryA(n); }
inline DWORD GetFileAttributes(LPCWSTR n) { return GetFileAttributesW(n); }
inline DWORD GetFileAttributes(LPCSTR n) { return GetFileAttributesA(n); }
inline BOOL GetFileAttributesEx(LPCWSTR n, GET_FILEEX_INFO_LEVELS l, LPVOID i) {
  return GetFileAttributesExW(n, l, i);
}
inline BOOL SetFileAttributes(LPCWSTR n, DWORD a) { return SetFileAttributesW(n, a); }
inline BOOL SetFileAttributes(LPCSTR n, DWORD a) { return SetFileAttributesA(n, a); }
inline BOOL GetDiskFreeSpaceEx(LPCWSTR f, PULARGE_INTEGER a, PULARGE_INTEGER b, PULARGE_INTEGER c) {
  return GetDiskFreeSpaceExW(f, a, b, c);
}
inline HANDLE FindFirstFile(LPCWSTR p, LPWIN32_FIND_DATAW d) { return FindFirstFileW(p, d); }
inline HANDLE FindFirstFile(LPCSTR p, LPWIN32_FIND_DATAA d) { return FindFirstFileA(p, d); }
inline BOOL FindNextFile(HANDLE h, LPWIN32_FIND_DATAW d) { return FindNextFileW(h, d); }
inline BOOL FindNextFile(HANDLE h, LPWIN32_FIND_DATAA d) { return FindNextFileA(h, d); }

// ---- C runtime on device paths -----------------------------------------------
// Modes r, rb, w, wb, w+, wb+ (w+b), r+, rb+, a, ab, at, a+; 't' and 'b' are
// the same (no newline translation). Null with errno on failure.
FILE* _wfopen(const wchar_t* name, const wchar_t* mode);

namespace hu {

FILE* fopen(const wchar_t* name, const char* mode);
FILE* fopen(const char* name, const char* mode);

// A file handle's object. ReadFile, WriteFile, SetFilePointer, ...,
// DeviceIoControl and CloseHandle dispatch to it. Each call sets last
// error itself on failure; the defaults fail with ERROR_INVALID_FUNCTION.
class DeviceFile : public HandleObject {
 public:
  virtual BOOL Read(void* buffer, DWORD toRead, DWORD* read);
  virtual BOOL Write(const void* buffer, DWORD toWrite, DWORD* written);
  // Answers the new position or -1 (last error set).
  virtual int64_t Seek(int64_t distance, DWORD method);
  virtual BOOL SetEnd();
  // Answers the size or -1 (last error set).
  virtual int64_t Size();
  virtual BOOL Flush();
  virtual BOOL Times(FILETIME* creation, FILETIME* access, FILETIME* write);
  virtual BOOL IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
  // The host descriptor behind the object, or -1.
  virtual int HostFd() const { return -1; }
};

// Opens a device for CreateFile: answers the object, or null with last
// error set. name is the name as the caller gave it.
using DeviceOpener = std::function<std::shared_ptr<DeviceFile>(std::wstring_view name, DWORD access,
                                                               DWORD share, DWORD disposition, DWORD flags)>;

// CreateFile hands every name starting with prefix (ASCII case-insensitive,
// '/' and '\' alike; the longest registered prefix wins) to opener:
// L"\\$device\\COM" for the serial ports, L"PAM1:", L"lbc0:". Without an
// opener "\$device\COMn" opens <root>/dev/COMn as a plain file when it
// exists (2 when not), and a bare device name ("XXXn:") fails with 2.
void RegisterDeviceOpener(std::wstring_view prefix, DeviceOpener opener);
void UnregisterDeviceOpener(std::wstring_view prefix);

// The host descriptor of a file handle (for read-only file mappings), or
// -1 when h is no file handle. The handle keeps owning it.
int HostFileDescriptor(HANDLE h);

}  // namespace hu
