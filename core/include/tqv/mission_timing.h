// Mission timing records of the mission management: the record of one
// mission or mission fragment (functions 64, 66 and 69), the current time
// reference (function 65) and the fragment request of functions 67 to 69.
// Filled by the time presenter of the mission/driver module and read by the
// fragment, summary and transmission presenters on their own threads.
// Handed by pointer within the program; plain data, any thread.
#pragma once

#include <platform/types.h>

#include <cstddef>

// Time reference of an end time or of the current time.
enum UtcTimeReference : DWORD {
  UTR_NONE = 0,
  UTR_SYSTEM_TIME = 1,
  UTR_TACHOGRAPH_TIME = 2,
  UTR_GPS_TIME = 3,
};

// A duration split into its fields (days unbounded).
struct MissionDuration {
  WORD days;
  WORD hours;
  WORD minutes;
  WORD seconds;
  WORD milliseconds;
};
static_assert(sizeof(MissionDuration) == 10);

struct MissionTimingRecord {
  DWORD referenceKind;  // UtcTimeReference of the end time
  DWORD startTick;      // GetTickCount at the start
  DWORD endTick;        // at the end (function 66: at the read)
  MissionDuration duration;
  SYSTEMTIME startTime;  // end time - duration
  SYSTEMTIME endTime;    // the current time at the end
  DWORD identifier;      // mission identifier, or fragment identifier
  DWORD valid;           // 1 when duration and start time were computed
};
static_assert(sizeof(MissionTimingRecord) == 64);
static_assert(offsetof(MissionTimingRecord, duration) == 12);
static_assert(offsetof(MissionTimingRecord, startTime) == 22);
static_assert(offsetof(MissionTimingRecord, endTime) == 38);
static_assert(offsetof(MissionTimingRecord, identifier) == 56);
static_assert(offsetof(MissionTimingRecord, valid) == 60);

// Function 65.
struct TimeReferenceRecord {
  DWORD referenceKind;
  SYSTEMTIME currentTime;
};
static_assert(sizeof(TimeReferenceRecord) == 20);

// Functions 67 and 68; function 69 takes the record after the three words.
struct FragmentTimingRequest {
  DWORD missionId;
  DWORD instance;  // fragment instance, 0 or 1
  DWORD fragmentId;
};
struct FragmentTimingQuery {
  FragmentTimingRequest fragment;
  MissionTimingRecord record;
};
static_assert(sizeof(FragmentTimingRequest) == 12);
static_assert(offsetof(FragmentTimingQuery, record) == 12);
static_assert(sizeof(FragmentTimingQuery) == 76);

// Function 117: the tachograph time, asked with the word 2500.
struct TachographTimeRequest {
  DWORD request;  // 2500
  SYSTEMTIME time;
};
static_assert(sizeof(TachographTimeRequest) == 20);
