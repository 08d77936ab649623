// Records of the mission-fragment information that other modules of
// TQV_Pelmaris exchange with it by function call: the vehicle's 440-byte
// end-of-line block (functions 75, 87, 88; stored under "OV/EOLTrumo"),
// the Verdimark-B record of the HMI (function 86), the tracking report
// record of the mission summary (function 74) and the GPS tracking sample
// record of the acquisition (function 103, in shared_types.h). Byte-exact
// records; in memory they are handed by pointer on the caller's thread.
#pragma once

#include <acquisition/can_model.h>
#include <tqv/shared_types.h>
#include <platform/win32.h>

#include <cstddef>
#include <cstdint>

// ---- end-of-line block -----------------------------------------------------------
inline constexpr size_t kEolVinOffset = 45;
inline constexpr size_t kEolVinBytes = 17;
inline constexpr size_t kEolNipOffset = 62;
inline constexpr size_t kEolNipBytes = 9;
inline constexpr size_t kEolTelematicServicesOffset = 439;
inline constexpr size_t kEolDataBytes = 440;

// The vehicle's end-of-line parameters; the program reads the fields named
// here and passes every other byte on unchanged.
struct EolDataRecord {
  uint8_t head[kEolVinOffset];
  char vin[kEolVinBytes];  // ASCII, not terminated; all spaces = not set
  char nip[kEolNipBytes];  // ASCII, not terminated; all spaces = not set
  uint8_t middle[kEolTelematicServicesOffset - kEolNipOffset - kEolNipBytes];
  uint8_t TELEMATIC_SERVICES_SW_Enable;  // parameter 0xA115: non-zero = enabled
};
static_assert(sizeof(EolDataRecord) == kEolDataBytes);
static_assert(offsetof(EolDataRecord, vin) == kEolVinOffset);
static_assert(offsetof(EolDataRecord, nip) == kEolNipOffset);
static_assert(offsetof(EolDataRecord, TELEMATIC_SERVICES_SW_Enable) == kEolTelematicServicesOffset);

// ---- Verdimark-B -------------------------------------------------------------------
// Each pair has the layout of function 120's odometry-and-fuel record.
struct VerdimarkBInfo {
  CanOdometryFuelLevel baseline;  // at the last reset, as stored in "Verdimark.bin"
  CanOdometryFuelLevel current;   // latest values read
  DWORD valid;                    // 1 once all four flags were set; never cleared
  DWORD reserved;
};
static_assert(sizeof(CanOdometryFuelLevel) == 32);
static_assert(offsetof(CanOdometryFuelLevel, odometryValid) == 8);
static_assert(offsetof(CanOdometryFuelLevel, fuelLevel) == 16);
static_assert(offsetof(CanOdometryFuelLevel, fuelLevelValid) == 24);
static_assert(sizeof(VerdimarkBInfo) == 72);
static_assert(offsetof(VerdimarkBInfo, current) == 32);
static_assert(offsetof(VerdimarkBInfo, valid) == 64);

// ---- tracking ---------------------------------------------------------------------------
// A mission's tracking report (function 74; the caller sets the mission).
inline constexpr size_t kTrackingFileNameBytes = 260;
struct TrackingReportRecord {
  DWORD missionNumber;
  DWORD sampleCount;                      // samples flushed into the file so far
  char fileName[kTrackingFileNameBytes];  // device path, NUL-terminated
};
static_assert(sizeof(TrackingReportRecord) == 268);
static_assert(offsetof(TrackingReportRecord, fileName) == 8);

// ---- fragment record -----------------------------------------------------------------
inline constexpr size_t kFragmentDriverIdBytes = 160;
inline constexpr size_t kDeviceIdChars = 21;  // 20 characters and the NUL

// What the history writer learns of one fragment (function 70); function
// 76 writes only the device identifier and its valid flag.
struct FragmentInfoRecord {
  GpsPositionSnapshot position;  // function 91
  char driverId[kFragmentDriverIdBytes];  // cut at its first '*'
  DWORD driverIdLength;
  DWORD driverPending;  // 1 until a real driver identification was read
  double odometerStart;
  double odometerLatest;
  DWORD odometerStartTaken;
  double fuelStart;
  double fuelLatest;
  DWORD fuelStartTaken;
  wchar_t deviceId[kDeviceIdChars];
  DWORD deviceValid;
  SYSTEMTIME endTime;
  SYSTEMTIME startTime;
  DWORD timesValid;
};
static_assert(offsetof(FragmentInfoRecord, driverId) == 40);
static_assert(offsetof(FragmentInfoRecord, deviceValid) == offsetof(FragmentInfoRecord, deviceId) + 4 * kDeviceIdChars);

// ---- logger instances and fragment requests -------------------------------------------
inline constexpr size_t kLoggerInstanceCount = 2;
inline constexpr size_t kLoggerNameChars = 50;

// One data-logger instance of function 132's list.
struct LoggerInstanceEntry {
  DWORD parameter;
  char16_t name[kLoggerNameChars];  // UTF-16LE, NUL-terminated
};
static_assert(sizeof(LoggerInstanceEntry) == 104);

// Function 132: the data logger's instances (212 bytes).
struct LoggerInstanceList {
  LoggerInstanceEntry entries[kLoggerInstanceCount];
  uint8_t count;  // valid entries, 1 or 2
  uint8_t reserved[3];
};
static_assert(sizeof(LoggerInstanceList) == 212);
static_assert(offsetof(LoggerInstanceList, count) == 208);

// Functions 70 to 73; `result` (pointer-sized) only for function 70.
struct FragmentRequestRecord {
  DWORD reserved;
  DWORD instance;
  DWORD mission;
  DWORD fragment;
  FragmentInfoRecord* result;
};
static_assert(offsetof(FragmentRequestRecord, result) == 16);
