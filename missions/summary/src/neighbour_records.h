// Records the mission summary exchanges with its neighbours of the mission
// module: the timing record of the mission timing (functions 64 and 66)
// and the fragment record whose device identifier function 76 fills.
// In-memory records handed by pointer on the caller's thread.
#pragma once

#include <tqv/mission_summary.h>

#include <cstddef>

// A mission's timing window (functions 64 and 66).
struct MissionTimingRecord {
  DWORD referenceKind;  // 0 none, 1 system time, 2 tachograph, 3 GPS
  DWORD startTick;
  DWORD endTick;
  MissionDuration duration;
  SYSTEMTIME startTime;
  SYSTEMTIME endTime;
  DWORD identifier;     // the mission, set by the caller
  DWORD valid;
};
static_assert(offsetof(MissionTimingRecord, startTime) == 22);
static_assert(offsetof(MissionTimingRecord, endTime) == 38);
static_assert(offsetof(MissionTimingRecord, identifier) == 56);
static_assert(sizeof(MissionTimingRecord) == 64);

// A fragment's record; function 76 writes only the device identifier and
// its valid flag.
struct FragmentInfoRecord {
  PositionSnapshot position;
  char driverId[kSummaryDriverIdBytes];
  DWORD driverIdLength;
  DWORD driverPending;
  double odometerStart;
  double odometerLatest;
  DWORD odometerStartTaken;
  double fuelStart;
  double fuelLatest;
  DWORD fuelStartTaken;
  wchar_t deviceId[kSummaryDeviceIdChars];
  DWORD deviceValid;
  SYSTEMTIME endTime;
  SYSTEMTIME startTime;
  DWORD timesValid;
};
static_assert(offsetof(FragmentInfoRecord, driverId) == 40);
static_assert(offsetof(FragmentInfoRecord, deviceValid) ==
              offsetof(FragmentInfoRecord, deviceId) + 4 * kSummaryDeviceIdChars);
