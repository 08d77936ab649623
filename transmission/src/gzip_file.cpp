// gzip compression over zlib's gz file functions: see gzip_file.h.
#include <transmission/gzip_file.h>

#include "transmission_log.h"

#include <platform/files.h>
#include <platform/kernel.h>
#include <platform/paths.h>
#include <platform/text.h>

#include <string>

namespace {

constexpr size_t kNarrowPathBytes = 260;
constexpr wchar_t kPrefix[] = L"ERROR TXRXModel :: ";
constexpr wchar_t kFailHandle[] = L"%s ERROR - Fail Create Handle Compressed file\r\n";
constexpr wchar_t kFailMap[] = L"%s ERROR - Fail Create Compressed file map\r\n";
constexpr wchar_t kFailOpen[] = L"%s ERROR - Fail Open Compressed file\r\n";
constexpr wchar_t kFailCreate[] = L"%s ERROR - Fail Create Compressed file\r\n";
// The temporary name hu::AtomicFile uses, so a leftover is recognised alike.
constexpr wchar_t kTemporarySuffix[] = L".~new";

// Writes the whole view into a new gzip file; false with its lines.
bool WriteGzip(const std::wstring& path, const void* view, DWORD size) {
  GzipFile gzip;
  if (!gzip.Open(path.c_str(), GzipFile::kModeWrite)) {
    transmission::Log(kFailOpen, kPrefix);
    return false;
  }
  bool result = true;
  DWORD written = 0;
  if (!gzip.Write(view, size, &written)) {
    transmission::Log(kFailCreate, kPrefix);
    result = false;
  }
  if (written != size) {
    transmission::Log(kFailCreate, kPrefix);
    result = false;
  }
  // The last compressed bytes leave zlib only at the close.
  if (!gzip.Close() && result) {
    transmission::Log(kFailCreate, kPrefix);
    result = false;
  }
  return result;
}

// Puts the finished temporary file in place of the destination.
bool Commit(const std::wstring& temporary, const wchar_t* destination) {
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const BOOL flushed = FlushFileBuffers(file);
  CloseHandle(file);
  return flushed && MoveFileExW(temporary.c_str(), destination, MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

GzipFile::~GzipFile() {
  if (IsOpen()) Close();
}

bool GzipFile::Open(const wchar_t* path, int mode) {
  if (IsOpen()) return false;
  if (mode == kModeWrite && path) {
    char narrow[kNarrowPathBytes] = {};
    if (WideCharToMultiByte(CP_ACP, 0, path, -1, narrow, sizeof narrow, nullptr, nullptr) > 0) {
      file_ = gzopen(hu::MapDevicePath(std::wstring_view(path)).c_str(), "wb");
    }
  }
  mode_ = IsOpen() ? mode : 0;
  if (IsOpen()) SetParams();
  return IsOpen();
}

bool GzipFile::Close() {
  if (!IsOpen()) return false;
  const int result = gzclose(file_);
  file_ = nullptr;
  return result == Z_OK;
}

bool GzipFile::Write(const void* data, DWORD length, DWORD* written) {
  if (!OpenForWriting()) return false;
  const int taken = gzwrite(file_, data, length);
  if (written) *written = taken > 0 ? static_cast<DWORD>(taken) : 0;
  return taken > 0;
}

bool GzipFile::Flush(int flushMode) {
  if (!OpenForWriting()) return false;
  return gzflush(file_, flushMode) == Z_OK;
}

int GzipFile::SetParams() {
  if (!OpenForWriting()) return 0;
  return gzsetparams(file_, level_, strategy_);
}

bool GzipFile::IsEof() const { return !IsOpen() || gzeof(file_) == 1; }

bool CompressReportFile(const wchar_t* source, const wchar_t* destination) {
  HANDLE file = source ? CreateFileW(source, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr)
                       : INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE) {
    transmission::Log(kFailHandle, kPrefix);
    return false;
  }
  DWORD sizeHigh = 0;
  const DWORD size = GetFileSize(file, &sizeHigh);
  // An empty file cannot be mapped: it is not compressed.
  HANDLE mapping = sizeHigh == 0 ? CreateFileMapping(file, nullptr, PAGE_READONLY, 0, 0, nullptr) : nullptr;
  if (!mapping) {
    transmission::Log(kFailMap, kPrefix);
    CloseHandle(file);
    return false;
  }
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (!view) {
    transmission::Log(kFailOpen, kPrefix);
    CloseHandle(mapping);
    CloseHandle(file);
    return false;
  }
  bool result = false;
  if (destination) {
    const std::wstring temporary = std::wstring(destination) + kTemporarySuffix;
    result = WriteGzip(temporary, view, size) && Commit(temporary, destination);
    if (!result) DeleteFileW(temporary.c_str());
  } else {
    transmission::Log(kFailOpen, kPrefix);
  }
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  CloseHandle(file);
  return result;
}
