// Records that several modules of TQV_Pelmaris fill and read in memory:
// every consumer of a signal value (samplers, resampler, HMI, mission
// management) fills a SignalValueRequest for function 0, and the senders of
// CAN messages fill one for function 105; the algorithm hosts raise
// real-time events that the mission management queues and shows; the
// popup-notification module hands instrument-cluster popups to the CAN
// model (function 122), and the HMI, the driver-attention host and the
// mission-archive request read the ignition, card and driver state of
// function 123; the GPS module fills the position snapshot and the
// tracking record of functions 91 and 103; the driving-style host hands
// its tau record to the data logger, and the payload logger its finished
// fragments. Never stored or sent; records handed
// between modules by pointer keep a fixed layout. Plain data, any thread.
#pragma once

#include <platform/types.h>

#include <cstddef>

struct InfoParameterItem;

// The identifier of a request is this base plus the `id` written in the
// signal's (or OUT message's) row of the signal table.
inline constexpr DWORD SIGNAL_ID_BASE = 1200;

// A request for a signal value (function 0) or a CAN transmission (function
// 105). A caller may embed it at the start of a larger record of its own;
// only these four fields are read.
struct SignalValueRequest {
  DWORD id;      // SIGNAL_ID_BASE + signal number, or + OUT message number
  void* buffer;  // function 0: receives the value; function 105: the data to send
  DWORD third;   // function 0: not read; function 105: data length in bytes
  DWORD size;    // function 0: buffer size (GPS: also the format); function 105: delay before sending, ms
};

// ---- real-time driving events ----------------------------------------------

// One real-time driving event, raised by an algorithm host and queued,
// shown and reported by the mission summary.
struct _tagRealTimeEventInfo {
  DWORD eventId;         // the information item's identifier; also its priority, higher first
  DWORD popupId;         // the information item's popup identifier
  DWORD tokenValid;      // 1 when the mission summary froze its context
  DWORD token;           // the event token of that freeze, else 0
  DWORD kind;            // 1 driving event with popup, 2 gear-shift suggestion, 3 report only
  DWORD shiftDirection;  // kind 2: 1 upshift, 2 downshift; else 0
  DWORD suggestedGear;   // kind 2; else 0
};
static_assert(sizeof(_tagRealTimeEventInfo) == 28);
static_assert(offsetof(_tagRealTimeEventInfo, token) == 12);
static_assert(offsetof(_tagRealTimeEventInfo, suggestedGear) == 24);

// One entry of an algorithm host's event table: the private copy of the
// information item that raises the event. The host adds what its scan of
// the outputs keeps.
struct EventTableEntry {
  InfoParameterItem* item;
};

// ---- the learnt gearbox description ------------------------------------------

// One tau entry of FX_WRITE_TAU: the parameter's name, identifier and value
// text (numbers separated by ';').
inline constexpr size_t TAU_NAME_CHARS = 50;
inline constexpr size_t TAU_VALUE_CHARS = 400;
struct TauParameterEntry {
  wchar_t idd[TAU_NAME_CHARS];
  DWORD id;
  wchar_t value[TAU_VALUE_CHARS];
};
static_assert(offsetof(TauParameterEntry, id) == TAU_NAME_CHARS * sizeof(wchar_t));
static_assert(offsetof(TauParameterEntry, value) == TAU_NAME_CHARS * sizeof(wchar_t) + 4);

// The driving-style host's end-of-mission tau values (function 135): gear
// count, gearbox ratios, gearbox-ratio reliability, in this order.
inline constexpr size_t TAU_ENTRIES = 3;
struct TauParameterRecord {
  TauParameterEntry entries[TAU_ENTRIES];
};
static_assert(sizeof(TauParameterRecord) == TAU_ENTRIES * sizeof(TauParameterEntry));

// ---- payload fragments ----------------------------------------------------------

// One finished payload fragment that a data-logger instance hands to the
// history module (function 133).
inline constexpr size_t HISTORY_PATH_CHARS = 260;
struct tag_HistoryDetail {
  wchar_t payloadPath[HISTORY_PATH_CHARS];  // the payload file, a device path
  DWORD instance;
  DWORD mission;
  DWORD fragment;
  DWORD lastFragment;  // 1 for the fragment closed at mission end
};
static_assert(offsetof(tag_HistoryDetail, instance) == HISTORY_PATH_CHARS * sizeof(wchar_t));
static_assert(sizeof(tag_HistoryDetail) == HISTORY_PATH_CHARS * sizeof(wchar_t) + 16);

// ---- instrument-cluster popups ----------------------------------------------

// Words of the popup-notification module's popup record that the CAN model
// reads.
inline constexpr size_t IC_POPUP_WORD_EVENT_ID = 0;
inline constexpr size_t IC_POPUP_WORD_POPUP_ID = 1;
inline constexpr size_t IC_POPUP_WORD_TOKEN = 3;
inline constexpr size_t IC_POPUP_WORD_DISPLAY_VALUE = 6;
inline constexpr size_t IC_POPUP_RECORD_WORDS = 13;
inline constexpr size_t IC_POPUP_TEXT_BYTES = 260;
// Text slots of the cluster: 0 to 7, sent as popup index 1 to 8.
inline constexpr DWORD IC_POPUP_TEXT_SLOTS = 8;

// What a popup request asks of the cluster, decided by the popup manager.
enum ICPopupScenario : DWORD {
  ICPS_NONE = 0,                           // rejected
  ICPS_MAPPED = 1,                         // holds a text slot, nothing shown
  ICPS_MAPPED_OVERTAKING = 2,              // holds a text slot, another popup shown
  ICPS_NOTMAPPED_NEWPOPUP = 3,             // needs a text slot, nothing shown
  ICPS_NOTMAPPED_NEWPOPUP_OVERTAKING = 4,  // needs a text slot, another popup shown
  ICPS_REPROGRAM = 5,                      // holds a text slot, its text is programmed again
};

// A popup request of the popup-notification module (functions 197 to 201)
// and of the HMI's functions 236 to 238; the callers of 197 and 198 pass a
// 14th word after it, the targets chosen (1 cluster, 2 display, 3 both).
inline constexpr size_t HMI_POPUP_REQUEST_WORDS = 13;
struct HmiPopupRequest {
  DWORD priority;       // word 0, the logs' event number
  DWORD popupId;        // word 1
  DWORD frozenInfo;     // word 2: non-zero when the popup carries frozen event information
  DWORD token;          // word 3: that information's event token
  DWORD showOnIc;       // word 4
  DWORD word5;
  DWORD displayValue;   // word 6
  DWORD showOnDisplay;  // word 7
  DWORD reportFlag;     // word 8: signal whether the display showed it
  DWORD word9;
  DWORD kind;           // word 10: 2 a gear-shift suggestion
  DWORD gearDirection;  // word 11: 1 up, 2 down
  DWORD word12;
};
static_assert(sizeof(HmiPopupRequest) == HMI_POPUP_REQUEST_WORDS * sizeof(DWORD));
static_assert(offsetof(HmiPopupRequest, popupId) == IC_POPUP_WORD_POPUP_ID * sizeof(DWORD));
static_assert(offsetof(HmiPopupRequest, token) == IC_POPUP_WORD_TOKEN * sizeof(DWORD));
static_assert(offsetof(HmiPopupRequest, displayValue) == IC_POPUP_WORD_DISPLAY_VALUE * sizeof(DWORD));
static_assert(offsetof(HmiPopupRequest, reportFlag) == 8 * sizeof(DWORD));
static_assert(offsetof(HmiPopupRequest, gearDirection) == 11 * sizeof(DWORD));

// The request of FX_HMI_GET_POPUP_TEXT: the instrument-cluster text of a
// popup, by its text index (1 to 13), filled by the driving-style popup view.
inline constexpr size_t HMI_POPUP_TEXT_CHARS = 260;
struct HmiPopupTextRequest {
  DWORD popup;      // the popup identifier (not read by the view)
  DWORD textIndex;  // 1 to 13
  char16_t text[HMI_POPUP_TEXT_CHARS];  // zero-terminated
  DWORD found;      // 1: copied, or nothing to copy
};
static_assert(sizeof(HmiPopupTextRequest) == 532);
static_assert(offsetof(HmiPopupTextRequest, textIndex) == 4);
static_assert(offsetof(HmiPopupTextRequest, text) == 8);
static_assert(offsetof(HmiPopupTextRequest, found) == 528);

// One instrument-cluster popup (function 122). The popup-notification
// module zeroes it, copies its popup record and the narrow text and sets
// the request flag; the CAN model fills the rest.
struct _tagICPopupInfoStruct {
  DWORD popupRecord[IC_POPUP_RECORD_WORDS];
  DWORD textSlot;
  char text[IC_POPUP_TEXT_BYTES];  // zero-terminated
  DWORD requestFlag;      // 1 a valid request; in the current popup: shown on the cluster
  DWORD scenario;         // ICPopupScenario
  DWORD repetitionCount;  // requests of the identifier while it held its slot
  DWORD programmingTime;  // tick of the text slot's programming
  DWORD reprogramFlag;    // program the text of a mapped popup again
};
static_assert(sizeof(_tagICPopupInfoStruct) == 336);
static_assert(offsetof(_tagICPopupInfoStruct, textSlot) == 52);
static_assert(offsetof(_tagICPopupInfoStruct, text) == 56);
static_assert(offsetof(_tagICPopupInfoStruct, requestFlag) == 316);
static_assert(offsetof(_tagICPopupInfoStruct, scenario) == 320);
static_assert(offsetof(_tagICPopupInfoStruct, repetitionCount) == 324);
static_assert(offsetof(_tagICPopupInfoStruct, programmingTime) == 328);
static_assert(offsetof(_tagICPopupInfoStruct, reprogramFlag) == 332);

// Ignition, driver card and driver identification in one record (function
// 123).
inline constexpr size_t MISSARC_DRIVER_ID_BYTES = 160;
struct MissArcConditions {
  DWORD k15Status;         // 1 on
  DWORD driverCardStatus;  // 1 inserted
  char driverId[MISSARC_DRIVER_ID_BYTES];  // cut at its first '*'
  DWORD reserved;
  DWORD driverIdLength;    // characters before the '*'
  DWORD valid;
};
static_assert(sizeof(MissArcConditions) == 180);
static_assert(offsetof(MissArcConditions, driverCardStatus) == 4);
static_assert(offsetof(MissArcConditions, driverId) == 8);
static_assert(offsetof(MissArcConditions, reserved) == 168);
static_assert(offsetof(MissArcConditions, driverIdLength) == 172);
static_assert(offsetof(MissArcConditions, valid) == 176);

// ---- GPS position records ------------------------------------------------------

// The position snapshot of function 91, filled by the GPS module: a field
// is written only when valid; the valid bits and the fix type always; the
// fix indicator only for a 2D or 3D fix; the last word never (the caller's
// bytes stay).
inline constexpr DWORD GPS_SNAPSHOT_LATITUDE = 1;
inline constexpr DWORD GPS_SNAPSHOT_LONGITUDE = 2;
inline constexpr DWORD GPS_SNAPSHOT_HEADING = 4;
inline constexpr DWORD GPS_SNAPSHOT_ALTITUDE = 8;
struct GpsPositionSnapshot {
  double latitude;
  double longitude;
  float heading;
  float altitude;
  DWORD valid;         // GPS_SNAPSHOT_* bits
  DWORD fixType;       // as the receiver reports it: 1 two-dimensional, 2 three-dimensional
  DWORD fixIndicator;  // 2 for a 2D fix, 1 for a 3D fix
  DWORD reserved;
};
static_assert(sizeof(GpsPositionSnapshot) == 40);
static_assert(offsetof(GpsPositionSnapshot, heading) == 16);
static_assert(offsetof(GpsPositionSnapshot, altitude) == 20);
static_assert(offsetof(GpsPositionSnapshot, valid) == 24);
static_assert(offsetof(GpsPositionSnapshot, fixType) == 28);
static_assert(offsetof(GpsPositionSnapshot, fixIndicator) == 32);
static_assert(offsetof(GpsPositionSnapshot, reserved) == 36);

// The tracking record of function 103, cleared and then filled by the GPS
// module: a field only when valid, the fix quality always.
inline constexpr BYTE GPS_TRACK_LATITUDE = 1;
inline constexpr BYTE GPS_TRACK_LONGITUDE = 2;
inline constexpr BYTE GPS_TRACK_ALTITUDE = 4;
inline constexpr BYTE GPS_TRACK_SATELLITES = 8;
inline constexpr BYTE GPS_TRACK_UTC = 16;
struct GpsTrackingRecord {
  double latitude;
  double longitude;
  float altitude;
  DWORD satellites;
  SYSTEMTIME utc;
  DWORD fixQuality;
  BYTE valid;  // GPS_TRACK_* bits
  BYTE reserved[3];
};
static_assert(sizeof(GpsTrackingRecord) == 48);
static_assert(offsetof(GpsTrackingRecord, altitude) == 16);
static_assert(offsetof(GpsTrackingRecord, satellites) == 20);
static_assert(offsetof(GpsTrackingRecord, utc) == 24);
static_assert(offsetof(GpsTrackingRecord, fixQuality) == 40);
static_assert(offsetof(GpsTrackingRecord, valid) == 44);
