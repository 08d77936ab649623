// The logged-driver file of the driver-attention host,
// "\tmp\MissionArchive\VKRLoggedDriverID.bin": the identification of the
// last driver who logged in during this ignition cycle, so that only a
// change of driver resets the library. Deleted at every K15 ON.
//
// Threads: VKRDriverID_SetLoggedInInfo runs on the thread that delivers
// the driver-login message (the main thread), VKRDriverID_DeleteLoggedInfo
// on the module's timing thread or on that same thread; the caller keeps
// them apart under one lock.
#pragma once

#include <platform/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The 296-byte record, little-endian.
inline constexpr size_t kDriverIdRecordSize = 296;
inline constexpr size_t kDriverIdHeaderOffset = 0;    // 31 UTF-16 code units with the terminator
inline constexpr size_t kDriverIdMarkerBytes = 62;
inline constexpr size_t kDriverIdTextOffset = 62;     // at most 160 narrow characters, zero-filled
inline constexpr size_t kDriverIdTextCapacity = 160;
inline constexpr size_t kDriverIdLengthOffset = 224;  // unsigned 32-bit
inline constexpr size_t kDriverIdFooterOffset = 228;
inline constexpr size_t kDriverIdCrcOffset = 292;     // CRC-32 of bytes 0 to 291
static_assert(kDriverIdTextOffset + kDriverIdTextCapacity + 1 < kDriverIdLengthOffset);
static_assert(kDriverIdFooterOffset + kDriverIdMarkerBytes + 2 == kDriverIdCrcOffset);
static_assert(kDriverIdCrcOffset + 4 == kDriverIdRecordSize);

using DriverIdRecordBytes = std::array<uint8_t, kDriverIdRecordSize>;

// What a record carries.
struct LoggedDriverRecord {
  std::string driverId;  // up to its first zero byte, at most 160 characters
  uint32_t length = 0;   // as given when the record was made
};

// The record of an identification of `length` bytes (at most 160), with
// both markers and its CRC.
[[nodiscard]] DriverIdRecordBytes EncodeDriverIdRecord(const char* driverId, uint32_t length);
// True when `size` is the record's and the CRC holds; the markers and the
// length are not checked.
[[nodiscard]] bool DecodeDriverIdRecord(const uint8_t* bytes, size_t size, LoggedDriverRecord* record);

// Records the identification of a driver who logged in. Preconditions: an
// identification of at most 160 bytes and both flags, else nothing happens.
// Sets *recordMissing when no valid record was on file and *driverChanged
// when the one on file names another driver; in either case the file is
// rewritten. Answers the process-wide logged flag.
bool VKRDriverID_SetLoggedInInfo(const char* driverId, DWORD length, BOOL* recordMissing, BOOL* driverChanged);
// Deletes the file when it is there (*deletionAttempted set, logged flag
// cleared); true when it was deleted.
bool VKRDriverID_DeleteLoggedInfo(BOOL* deletionAttempted);
