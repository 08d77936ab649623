// gzip compression over zlib's gz file functions: see gzip_file.h.
#include <transmission/gzip_file.h>

#include "transmission_log.h"

#include <platform/files.h>
#include <platform/kernel.h>
#include <platform/paths.h>
#include <platform/text.h>

#include <cstring>
#include <string>
#include <vector>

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

// The bytes of a file in order, read as they are or inflated from a gzip
// stream, whose end checks its length and CRC.
class ByteReader {
 public:
  ByteReader(const wchar_t* path, bool compressed) : compressed_(compressed) {
    file_ = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // 16 + 15: a gzip wrapper around a window of zlib's largest size.
    inflating_ = compressed_ && file_ != INVALID_HANDLE_VALUE && inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
  }
  ~ByteReader() {
    if (inflating_) inflateEnd(&stream_);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE && (!compressed_ || inflating_); }

  // Fills `size` bytes unless the file ends first: the count, or -1 on an
  // error (a gzip stream damaged or cut short among them).
  int Read(char* buffer, unsigned size) {
    if (!compressed_) {
      DWORD read = 0;
      unsigned filled = 0;
      while (filled < size && ReadFile(file_, buffer + filled, size - filled, &read, nullptr) && read > 0) {
        filled += read;
      }
      return static_cast<int>(filled);
    }
    stream_.next_out = reinterpret_cast<Bytef*>(buffer);
    stream_.avail_out = size;
    while (stream_.avail_out > 0 && !ended_) {
      if (stream_.avail_in == 0 && !Refill()) return -1;
      const int result = inflate(&stream_, Z_NO_FLUSH);
      if (result == Z_STREAM_END) {
        // Nothing may follow the stream: no second member, no other bytes.
        ended_ = stream_.avail_in == 0 && !Refill();
        if (!ended_) return -1;
      } else if (result != Z_OK) {
        return -1;
      }
    }
    return static_cast<int>(size - stream_.avail_out);
  }

 private:
  // More of the file for the inflater; false at its end.
  bool Refill() {
    DWORD read = 0;
    if (!ReadFile(file_, input_.data(), static_cast<DWORD>(input_.size()), &read, nullptr) || read == 0) return false;
    stream_.next_in = input_.data();
    stream_.avail_in = read;
    return true;
  }

  const bool compressed_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  z_stream stream_ = {};
  bool inflating_ = false;
  bool ended_ = false;
  std::vector<Bytef> input_ = std::vector<Bytef>(16 * 1024);
};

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

bool CopyHoldsFile(const wchar_t* copy, const wchar_t* source, bool compressed) {
  if (!copy || !source) return false;
  ByteReader original(source, false);
  ByteReader copied(copy, compressed);
  if (!original.IsOpen() || !copied.IsOpen()) return false;
  constexpr unsigned kChunk = 16 * 1024;
  std::vector<char> expected(kChunk), found(kChunk + 1);
  for (;;) {
    const int wanted = original.Read(expected.data(), kChunk);
    if (wanted < 0) return false;
    // One byte more than the source gave shows a longer copy at the source's end.
    const int got = copied.Read(found.data(), static_cast<unsigned>(wanted) + (wanted < static_cast<int>(kChunk)));
    if (got != wanted || std::memcmp(expected.data(), found.data(), static_cast<size_t>(wanted)) != 0) return false;
    if (wanted < static_cast<int>(kChunk)) return true;
  }
}
