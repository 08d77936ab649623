// Records of the mission summary that other modules of TQV_Pelmaris read or
// fill: the summary of one mission (handed to the HMI by function 221 and
// returned by functions 77 and 78), the GPS position snapshot it embeds
// (function 91), the queue element of a report handed to transmission
// (function 131) and the tracking report descriptor of function 74.
// In-memory records handed by pointer between modules on the caller's
// thread; never stored or sent as bytes, so their layout is the host's,
// fixed by the asserts below.
#pragma once

#include <platform/types.h>
#include <tqv/mission_timing.h>

#include <cstddef>

// The GPS position snapshot (function 91): 40 bytes. A field whose
// validity bit is clear keeps what the caller had in it.
struct PositionSnapshot {
  double latitude;
  double longitude;
  float heading;
  float altitude;
  DWORD validity;      // 1 latitude, 2 longitude, 4 heading, 8 altitude
  DWORD fixKind;
  DWORD fixIndicator;  // 2 when the fix kind is 1, 1 when it is 2
};
static_assert(sizeof(PositionSnapshot) == 40);
static_assert(offsetof(PositionSnapshot, heading) == 16);
static_assert(offsetof(PositionSnapshot, validity) == 24);
static_assert(offsetof(PositionSnapshot, fixIndicator) == 32);


inline constexpr size_t kSummaryVersionChars = 50;
inline constexpr size_t kSummaryDriverIdBytes = 160;
inline constexpr size_t kSummaryDeviceIdChars = 21;

// The summary of one mission. The timing fields are filled only in the
// copies the summary hands out; the stored record keeps them zero.
struct MissionSummaryRecord {
  DWORD eventId;    // 0 in the store; the event's identifier in a frozen copy
  DWORD missionId;
  DWORD vkrBuild;   // driver-attention library build number
  DWORD tqvBuild;   // driving-style library build number
  wchar_t appVersion[kSummaryVersionChars];
  DWORD versionsRead;
  PositionSnapshot position;
  char driverId[kSummaryDriverIdBytes];  // cut at its first '*'
  BYTE driverIdLength;                   // characters before that '*'
  DWORD driverPending;                   // 1 until a real identification was read
  double firstOdometer;
  double lastOdometer;
  DWORD odometerTaken;
  double firstFuel;
  double lastFuel;
  DWORD fuelTaken;
  double speed;
  DWORD speedValid;
  wchar_t deviceId[kSummaryDeviceIdChars];
  DWORD deviceValid;
  SYSTEMTIME endTime;    // in a frozen copy: the event's time
  SYSTEMTIME startTime;
  DWORD timingValid;     // 1 when the times came from the mission timing
  MissionDuration duration;
  DWORD newSummary;      // 1 when handed to the HMI at a mission's end
  DWORD returnTab;       // the HMI's own
};
static_assert(offsetof(MissionSummaryRecord, appVersion) == 16);
static_assert(offsetof(MissionSummaryRecord, versionsRead) == 16 + 4 * kSummaryVersionChars);
static_assert(offsetof(MissionSummaryRecord, position) % 8 == 0);
static_assert(offsetof(MissionSummaryRecord, driverId) == offsetof(MissionSummaryRecord, position) + 40);
static_assert(offsetof(MissionSummaryRecord, driverIdLength) == offsetof(MissionSummaryRecord, driverId) + 160);
static_assert(offsetof(MissionSummaryRecord, startTime) == offsetof(MissionSummaryRecord, endTime) + 16);
static_assert(offsetof(MissionSummaryRecord, returnTab) == offsetof(MissionSummaryRecord, newSummary) + 4);

// Report kinds of a queue element: 1 to 3 wait for GPRS, 4 to 6 are the
// same kinds waiting in the USB pending folder, 7 asks for the mission
// archive (no file; its paths are empty).
inline constexpr LONG REPORT_TYPE_HISTORY = 1;
inline constexpr LONG REPORT_TYPE_SUMMARY = 2;
inline constexpr LONG REPORT_TYPE_EVENT = 3;
inline constexpr LONG REPORT_TYPE_USB_HISTORY = 4;
inline constexpr LONG REPORT_TYPE_USB_SUMMARY = 5;
inline constexpr LONG REPORT_TYPE_USB_EVENT = 6;
inline constexpr LONG REPORT_TYPE_ARCHIVE_REQUEST = 7;

inline constexpr size_t kQueuePathChars = 260;
inline constexpr size_t kQueueLabelChars = 50;

// A file waiting for transmission (function 131); copied whole wherever it
// moves. Producers zero it and set the path, the name, the label, the
// mission number and the report type.
struct QueueElement {
  wchar_t filePath[kQueuePathChars];
  wchar_t fileName[kQueuePathChars];
  wchar_t label[kQueueLabelChars];
  DWORD missionNumber;
  DWORD fragmentNumber;
  LONG reportType;
  DWORD transmissionValue;
  DWORD zipFlag;
  DWORD hasZipFile;
  wchar_t zipFilePath[kQueuePathChars];
  DWORD sequenceNumber;
  DWORD retryCount;
  DWORD programCounter;  // the number after the last "_P" of the file name
};
static_assert(offsetof(QueueElement, missionNumber) == 4 * (2 * kQueuePathChars + kQueueLabelChars));
static_assert(offsetof(QueueElement, zipFilePath) == offsetof(QueueElement, missionNumber) + 24);
static_assert(offsetof(QueueElement, programCounter) ==
              offsetof(QueueElement, zipFilePath) + 4 * kQueuePathChars + 8);

// The tracking report of a mission (function 74).
inline constexpr size_t kTrackingFileNameBytes = 260;
struct TrackingReportRecord {
  DWORD missionNumber;  // set by the caller
  DWORD sampleCount;    // samples written so far; the report holds data above 0
  char fileName[kTrackingFileNameBytes];  // device path of the report file
};
static_assert(sizeof(TrackingReportRecord) == 268);
static_assert(offsetof(TrackingReportRecord, fileName) == 8);
