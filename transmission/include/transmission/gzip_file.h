// gzip compression of report and time-history files before they are sent
// over GPRS or stored for USB. CompressedFile is the interface of a
// compressed-file writer, GzipFile its implementation over zlib's gz file
// functions, and CompressReportFile compresses one existing file into one
// new gzip file; CopyHoldsFile tells whether a copy made earlier, plain or
// compressed, holds a file's bytes. Called by the transmission module on
// the thread that prepares a file; a GzipFile has no lock and serves one
// thread at a time.
#pragma once

#include <platform/types.h>

#include <zlib.h>

class CompressedFile {
 public:
  CompressedFile() = default;
  virtual ~CompressedFile() = default;
  CompressedFile(const CompressedFile&) = delete;
  CompressedFile& operator=(const CompressedFile&) = delete;

  virtual bool SetMode(int mode) {
    mode_ = mode;
    return true;
  }
  virtual bool Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual bool Write(const void* data, DWORD length, DWORD* written) = 0;
  virtual int SetParams() = 0;

 protected:
  int mode_ = 0;        // 1 after a successful open for writing
  int level_ = -1;      // zlib's default level
  int strategy_ = 0;    // zlib's default strategy
};

class GzipFile : public CompressedFile {
 public:
  static constexpr int kModeWrite = 1;

  GzipFile() = default;
  ~GzipFile() override;  // closes a file still open

  // Opens `path` (a device path) for writing when mode is 1; any other
  // mode opens nothing. False when a file is already open, the path's
  // narrow form needs more than 259 bytes, or zlib cannot open it.
  bool Open(const wchar_t* path, int mode);
  bool Close() override;
  bool IsOpen() const override { return file_ != nullptr; }
  bool IsWriteMode() const { return mode_ == kModeWrite; }
  // True when zlib took at least one byte; *written gets its count.
  bool Write(const void* data, DWORD length, DWORD* written) override;
  bool Flush(int flushMode);
  int SetParams() override;
  bool IsEof() const;

 private:
  bool OpenForWriting() const { return file_ != nullptr && mode_ == kModeWrite; }
  gzFile file_ = nullptr;
};

// Compresses the whole of `source` into the gzip file `destination` (device
// paths). The file appears under its name only once complete: it is written
// beside it as "<destination>.~new" and renamed over it after the last
// byte; a failure leaves neither. False (with its debug line) when the
// source is missing or empty or any step fails.
[[nodiscard]] bool CompressReportFile(const wchar_t* source, const wchar_t* destination);

// Whether `copy` holds exactly the bytes of `source` (device paths), read
// through gzip when `compressed`: false when either cannot be read, and
// when the copy is shorter, longer or (compressed) damaged.
[[nodiscard]] bool CopyHoldsFile(const wchar_t* copy, const wchar_t* source, bool compressed);
