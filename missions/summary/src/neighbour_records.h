// The fragment record whose device identifier function 76 fills for the
// mission summary (the timing record of functions 64 and 66 is the mission
// timing's own). In-memory record handed by pointer on the caller's thread.
#pragma once

#include <tqv/mission_summary.h>
#include <tqv/mission_timing.h>

#include <cstddef>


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
