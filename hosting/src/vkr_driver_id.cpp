// The logged-driver file.
#include "vkr_driver_id.h"

#include "vkr_texts.h"

#include <platform/atomic_file.h>
#include <platform/debug.h>
#include <platform/files.h>
#include <tqv/record_files.h>

#include <atomic>
#include <cstdio>
#include <cstring>

using namespace vkr_text;

namespace {

// Keeps the last logged-in driver's identification in a fixed-size file record protected by a CRC.
// A login decodes the stored record and compares its text, then encodes and rewrites the file when
// no valid record exists or the driver differs; deletion makes the next login find none. This flag
// holds the latest outcome; being atomic it covers only itself, so callers must serialise the file
// work.
std::atomic<bool> g_logged{false};

// Lowest byte first, whatever the processor's order: 296 (0x128) is stored as 28 01 00 00.
void PutWord(DriverIdRecordBytes& bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Widening each byte before the shift keeps the top byte out of a signed int's sign bit.
uint32_t GetWord(const uint8_t* bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
  return value;
}

void PutMarker(DriverIdRecordBytes& bytes, size_t offset, const char16_t (&marker)[31]) {
  for (size_t i = 0; i < 31; ++i) {
    bytes[offset + 2 * i] = static_cast<uint8_t>(marker[i] & 0xFF);
    bytes[offset + 2 * i + 1] = static_cast<uint8_t>(marker[i] >> 8);
  }
}

static_assert(sizeof(kDriverIdHeader) == kDriverIdMarkerBytes && sizeof(kDriverIdFooter) == kDriverIdMarkerBytes);

bool IsPresent() {
  const DWORD attributes = GetFileAttributes(kLoggedDriverFile);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ReadRecord(LoggedDriverRecord* record) {
  FILE* file = hu::fopen(kLoggedDriverFile, "rb");
  if (file == nullptr) return false;
  // One byte more than the record: a longer file is not a record.
  uint8_t bytes[kDriverIdRecordSize + 1];
  // The decoder gets the count actually read, so a truncated file fails its size check.
  const size_t read = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  return DecodeDriverIdRecord(bytes, read, record);
}

// Replaced as a whole, so a crash never leaves a torn record.
bool WriteRecord(const DriverIdRecordBytes& bytes) {
  (void)CreateDirectory(kTmpFolder, nullptr);
  (void)CreateDirectory(kLoggedDriverFolder, nullptr);
  hu::AtomicFile file(kLoggedDriverFile);
  return file.IsOpen() && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

}  // namespace

DriverIdRecordBytes EncodeDriverIdRecord(const char* driverId, uint32_t length) {
  // Zero-filling also fixes the unused text and the two bytes at 290 and 291, which the CRC
  // covers.
  DriverIdRecordBytes bytes{};
  PutMarker(bytes, kDriverIdHeaderOffset, kDriverIdHeader);
  std::memcpy(bytes.data() + kDriverIdTextOffset, driverId, std::min<size_t>(length, kDriverIdTextCapacity));
  PutWord(bytes, kDriverIdLengthOffset, length);
  PutMarker(bytes, kDriverIdFooterOffset, kDriverIdFooter);
  // Must come last, since it covers every field written above.
  PutWord(bytes, kDriverIdCrcOffset, Crc32Compute(bytes.data(), kDriverIdCrcOffset));
  return bytes;
}

bool DecodeDriverIdRecord(const uint8_t* bytes, size_t size, LoggedDriverRecord* record) {
  if (bytes == nullptr || size != kDriverIdRecordSize) return false;
  if (Crc32Compute(bytes, kDriverIdCrcOffset) != GetWord(bytes, kDriverIdCrcOffset)) return false;
  const char* text = reinterpret_cast<const char*>(bytes + kDriverIdTextOffset);
  // A text of 160 characters has no terminator within its field, hence the bounded length.
  record->driverId.assign(text, strnlen(text, kDriverIdTextCapacity));
  record->length = GetWord(bytes, kDriverIdLengthOffset);
  return true;
}

bool VKRDriverID_SetLoggedInInfo(const char* driverId, DWORD length, BOOL* recordMissing, BOOL* driverChanged) {
  if (driverId == nullptr || length > kDriverIdTextCapacity || recordMissing == nullptr || driverChanged == nullptr) {
    return g_logged;
  }
  *recordMissing = FALSE;
  *driverChanged = FALSE;
  OutputDebugStringW(kTracingDriverId);

  LoggedDriverRecord stored;
  if (!ReadRecord(&stored)) {
    *recordMissing = TRUE;
  } else {
    OutputDebugStringW(kDriverIdRead);
    // Cut at the first zero byte like the stored text, so "AB" followed by two zeros, length 4,
    // still equals a stored "AB".
    const std::string given(driverId, strnlen(driverId, length));
    if (stored.driverId == given) {
      g_logged = true;
    } else {
      *driverChanged = TRUE;
    }
  }

  if (*recordMissing || *driverChanged) {
    // A failed write clears the flag even if an earlier login had set it.
    g_logged = WriteRecord(EncodeDriverIdRecord(driverId, length));
    OutputDebugStringW(g_logged ? kDriverIdUpdated : kDriverIdWriteFailed);
  } else {
    OutputDebugStringW(kDriverIdUnchanged);
  }
  return g_logged;
}

bool VKRDriverID_DeleteLoggedInfo(BOOL* deletionAttempted) {
  // Without a file, neither the caller's flag nor the logged flag is touched, so the caller must
  // preset its own.
  if (!IsPresent()) return false;
  const bool deleted = DeleteFile(kLoggedDriverFile) != FALSE;
  if (deletionAttempted != nullptr) *deletionAttempted = TRUE;
  g_logged = false;
  return deleted;
}
