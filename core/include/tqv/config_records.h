// Records the configuration parsers of TQV_Pelmaris fill from the XML
// configuration files: singly linked lists of fixed-size nodes with fixed
// wide-character arrays (at most width-1 characters kept). Filled on the
// parsing thread; the configuration module owns them afterwards and hands
// copies to the modules. In-memory records only (never stored or sent as
// bytes), so their layout is the host's.
#pragma once

#include <platform/types.h>

#include <tqv/xml_values.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

// ---- ConnectionsConfig.xml ------------------------------------------------------
inline constexpr LONG kDataTypeOther = 0;
inline constexpr LONG kDataTypeBool = 1;
inline constexpr LONG kDataTypeInt = 2;
inline constexpr LONG kDataTypeUint = 3;
inline constexpr LONG kDataTypeDouble = 4;

struct ConnectionParameter {
  LONG id;
  wchar_t itemType[kXmlTextChars];
  LONG dataType;
  ConnectionParameter* next;
};

struct ConnectionItem {
  wchar_t idd[kXmlTextChars];
  LONG id;
  ConnectionParameter* parameters;
  ConnectionItem* next;
};

// ---- DataLoggingConfig.xml ------------------------------------------------------
struct SamplingItem {
  LONG id;
  LONG cycletime;
  LONG length;
  SamplingItem* next;
};

struct DataLoggingInstance {
  wchar_t instanceName[kXmlTextChars];
  LONG fragmentSize;
  LONG flushPeriod;
  SamplingItem* samplings;
  DataLoggingInstance* next;
};

// ---- TXRXConfig.xml ----------------------------------------------------------------
struct MediumContent {
  LONG id;
  MediumContent* next;
};

struct TxRxMedium {
  wchar_t mediaType[kXmlTextChars];
  wchar_t URL[260];  // the parser fills at most 49 characters
  LONG Compression;
  LONG Encryption;
  LONG QueueSize;
  wchar_t Password[kXmlTextChars];
  MediumContent* contents;
  TxRxMedium* next;
};

// ---- VehicleConfig.xml -------------------------------------------------------------
struct VehicleParameter {
  wchar_t idd[kXmlTextChars];
  LONG id;
  float value;
  VehicleParameter* next;
};

// ---- TauConfig.xml and PQMConfig.xml -----------------------------------------------
inline constexpr size_t kTauTextChars = 400;
inline constexpr size_t kPqmTextChars = 7200;

struct TauParameter {
  wchar_t idd[kXmlTextChars];
  LONG id;
  wchar_t text[kTauTextChars];
  TauParameter* next;
};

struct PQMTable {
  wchar_t idd[kXmlTextChars];
  LONG id;
  wchar_t text[kPqmTextChars];
  PQMTable* next;
};

// ---- ServiceConfig.xml -----------------------------------------------------------------
inline constexpr size_t kRetryCodeCapacity = 64;

struct ServiceEndpoint {
  wchar_t httpCredentials[kXmlTextChars];
  wchar_t host[260];      // the parser fills at most 49 characters
  wchar_t endPoint[260];  // likewise
  DWORD srcPort;
  DWORD dstPort;
  DWORD retryCodes[kRetryCodeCapacity];
  DWORD retryCodeCount;  // 0: selective retransmission off
  LONG reTxThreshold;
  LONG reTxTimeoutSec;
  DWORD httpProtoVer;  // flag: 1 for HTTP/2 or above
  LONG httpReqTimeoutSec;
  DWORD basicAuth;  // flag
};

struct ServiceItem {
  LONG id;
  LONG value;
  wchar_t idd[kXmlTextChars];
  ServiceItem* next;
};

// The destination of the service file: the end point and the first item.
struct ServiceConfigContent {
  ServiceEndpoint* endpoint;
  ServiceItem* items;
};

// ---- HTTPArchive.xml (the stored mission-archive answer) ------------------------------
inline constexpr LONG kArchivePeriodMission = 0;
inline constexpr LONG kArchivePeriodLastWeek = 1;
inline constexpr LONG kArchivePeriodLastMonth = 2;

struct ArchiveResponseItem {
  wchar_t driverId[kXmlTextChars];
  LONG missionId;
  double distance;
  LONG fuelScore;
  LONG auxBrakeScore;
  LONG period;
  wchar_t endtime[kXmlTextChars];
  DWORD count;  // set in the first item only: the number of items
  ArchiveResponseItem* next;
};

// ---- InputDataConfig.xml (the CAN signal table) --------------------------------------
// busType of signal and message rows.
inline constexpr LONG kBusTypeVdb = 1;    // "VDB": high-speed bus 1
inline constexpr LONG kBusTypeFms = 2;    // "FMS": high-speed bus 2
inline constexpr LONG kBusTypeQuorl = 3;  // "Quorl": the low-speed bus
// byteorder (0: not recognised).
inline constexpr LONG kByteOrderIntel = 1;
inline constexpr LONG kByteOrderMotorola = 2;
// valuetype (0: not recognised).
inline constexpr LONG kValueTypeUnsigned = 1;
inline constexpr LONG kValueTypeSigned = 2;
// direction (0: absent, or not recognised where that is allowed).
inline constexpr LONG kDirectionIn = 1;
inline constexpr LONG kDirectionOut = 2;
// gpsKind of a GPS row, from its idd.
inline constexpr LONG kGpsLat = 1;       // "GPS::Lat"
inline constexpr LONG kGpsLon = 2;       // "GPS::Lon"
inline constexpr LONG kGpsUtc = 3;       // "GPS::UTC"
inline constexpr LONG kGpsElev = 4;      // "GPS::Elev"
inline constexpr LONG kGpsVSpeed = 5;    // "GPS::VSpeed"
inline constexpr LONG kGpsNSat = 6;      // "GPS::NSat"
inline constexpr LONG kGpsHGDOP = 7;     // "GPS::HGDOP"
inline constexpr LONG kGpsVGDOP = 8;     // "GPS::VGDOP"
inline constexpr LONG kGpsHeading = 9;   // "GPS::Heading"
inline constexpr LONG kGpsFixQ = 10;     // "GPS::FixQ"

// A value request names a row by 1200 + its `id`.
struct CanSignalDefinition {
  DWORD msgid;
  wchar_t idd[kXmlTextChars];
  LONG id;
  LONG busType;
  LONG startbit;
  LONG length;
  LONG msgLength;
  LONG cycletime;
  LONG byteorder;
  wchar_t unit[kXmlTextChars];
  LONG valuetype;
  double factor;
  double offset;
  double min;
  double max;
  LONG direction;
  CanSignalDefinition* next;
};

struct CanMessageDefinition {
  DWORD msgid;
  LONG id;
  wchar_t idd[kXmlTextChars];
  LONG busType;
  LONG direction;
  LONG msgLength;
  LONG packet;  // 0 unless multipacket is 1
  LONG multipacket;
  CanMessageDefinition* next;
};

struct GpsSignalDefinition {
  DWORD msgid;
  LONG gpsKind;
  LONG id;
  wchar_t busType[kXmlTextChars];
  LONG msgLength;
  LONG length;
  LONG cycletime;
  LONG byteorder;
  wchar_t unit[kXmlTextChars];
  LONG valuetype;
  double factor;
  double offset;
  double min;
  double max;
  LONG direction;
  GpsSignalDefinition* next;
};

struct AuxSignalDefinition {
  DWORD msgid;
  wchar_t idd[kXmlTextChars];
  LONG id;
  wchar_t busType[kXmlTextChars];
  LONG msgLength;
  LONG cycletime;
  LONG byteorder;
  wchar_t unit[kXmlTextChars];
  LONG valuetype;
  double factor;
  double offset;
  double min;
  double max;
  LONG direction;
  AuxSignalDefinition* next;
};

// The four lists of the signal table, in file order (none when empty).
struct InputDataConfigContent {
  CanSignalDefinition* signals;
  CanMessageDefinition* messages;
  AuxSignalDefinition* auxSignals;
  GpsSignalDefinition* gpsSignals;
};

// ---- TQVInfoConfig.xml (driving-style information) -------------------------------------
struct InfoSummaryItem {
  wchar_t idd[kXmlTextChars];
  LONG id;
  LONG onScreenReportTime;           // from the group element
  wchar_t paramsType[kXmlTextChars];  // from the group element
  InfoSummaryItem* next;
};

struct InfoParameterItem {
  wchar_t idd[kXmlTextChars];
  LONG id;
  LONG dllValueId;  // the algorithm output value
  LONG popupId;     // the popup to show
  LONG value;
  LONG repetitionTime;                // from the group element
  wchar_t paramsType[kXmlTextChars];  // from the group element
  InfoParameterItem* next;
};

struct InfoValueItem {
  wchar_t idd[kXmlTextChars];
  LONG id;
  wchar_t paramsType[kXmlTextChars];  // from the group element, or the group before it
  LONG info;
  InfoValueItem* next;
};

// Five list heads; `reservedItems` is never filled.
struct InfoConfigContent {
  InfoSummaryItem* summaryItems;
  InfoParameterItem* parameterItems;
  InfoValueItem* reservedItems;
  InfoValueItem* valueItems;
  InfoValueItem* branchItems;
};

// ---- HmiConfig.xml (the HMI gauges) --------------------------------------------------------
// Records of the HMI chain after the first node come from the C heap
// (calloc); FreeHmiChain releases them with free.
inline constexpr size_t kHmiDescriptionChars = 260;

struct HmiGaugeConfig {
  DWORD MaxIndicatorId;
  DWORD MinIndicatorId;  // always 0
  DWORD IndicatorsValid;
  DWORD HMIid;
  DWORD ScoreId;
  DWORD BenefitId;
  DWORD ValidityId;
  DWORD BenefitThreshold;
  DWORD BenefitEnable;
  DWORD THYellow;
  DWORD THGreen;
  wchar_t GaugeName[kXmlTextChars];
  wchar_t Description[kHmiDescriptionChars];
  HmiGaugeConfig* next;
};

// The driver-attention gauge.
struct HmiVkrConfig {
  DWORD HMIid;
  DWORD ScoreId;
  DWORD ValidityId;
  DWORD THYellow;
  DWORD THRed;
};

// One score: its four gauge levels, or (the driver-attention node) the
// driver-attention block.
struct HmiScoreConfig {
  wchar_t idd[kXmlTextChars];
  HmiGaugeConfig* Liv1;
  HmiGaugeConfig* Liv2;
  HmiGaugeConfig* Liv3Dx;
  HmiGaugeConfig* Liv3Sx;
  HmiVkrConfig* VkrBlock;
  HmiScoreConfig* next;
};

// ---- DefaultSettings.xml and UserSettingConfig.xml (popup settings) -------------------------
struct UserSettingItem {
  wchar_t idd[kXmlTextChars];
  LONG id;  // popup identifier, 901 to 999
  LONG pelmdisp;
  LONG icdisp;
  LONG beep;
  LONG lock;
  LONG tx;
  UserSettingItem* next;
};

// Free every node linked after `node` (and their sub-lists) and set its
// `next` to none; the node itself stays (a head or a supplied first node).
void FreeListAfter(ConnectionItem* node);
void FreeListAfter(DataLoggingInstance* node);
void FreeListAfter(TxRxMedium* node);
void FreeListAfter(VehicleParameter* node);
void FreeListAfter(TauParameter* node);
void FreeListAfter(PQMTable* node);
void FreeListAfter(ServiceItem* node);
void FreeListAfter(ArchiveResponseItem* node);
void FreeListAfter(UserSettingItem* node);
// Frees the sub-list of one node and sets it to none.
void FreeSubList(ConnectionItem* node);
void FreeSubList(DataLoggingInstance* node);
void FreeSubList(TxRxMedium* node);

// Free every list of the content and set its heads to none.
void FreeContent(InputDataConfigContent* content);
void FreeContent(InfoConfigContent* content);
// Frees a list of gauges (free).
void FreeHmiGauges(HmiGaugeConfig* first);
// Frees every gauge, driver-attention block and further node of the chain
// (free) and leaves the first node, which the caller owns, empty.
void FreeHmiChain(HmiScoreConfig* first);

// ==== Settings handed out by the configuration functions =======================
// The caller supplies the first record; every further node (and every
// record a field refers to) is allocated by the configuration module and
// belongs to the caller, who releases it with FreeSettings. Where a field
// is documented as leading into the configuration, it links into the
// configuration module's own lists: never free what it leads to.

// ---- CAN manager (function 11) -------------------------------------------------------
// timeKind of a date-time signal, from its exact name.
inline constexpr LONG kTimeKindNone = 0;
inline constexpr LONG kTimeKindSeconds = 1;  // "TD::seconds"
inline constexpr LONG kTimeKindMinutes = 2;  // "TD::minutes"
inline constexpr LONG kTimeKindHours = 3;    // "TD::hours"
inline constexpr LONG kTimeKindDay = 4;      // "TD::day"
inline constexpr LONG kTimeKindMonth = 5;    // "TD::month"
inline constexpr LONG kTimeKindYear = 6;     // "TD::year"

// One signal or message of the signal table; a message node carries zero
// in the bit-field and scaling fields.
struct CanSettingNode {
  DWORD msgid;
  LONG id;
  LONG busType;
  LONG startbit;
  LONG length;
  LONG msgLength;
  double factor;
  double offset;
  LONG direction;
  LONG timeKind;
  CanSettingNode* next;
};

// Both lists are allocated by the filler (none when the table has none).
struct CanManagerSettings {
  CanSettingNode* signals;
  CanSettingNode* messages;
};

// ---- GPS (function 12) -----------------------------------------------------------------
struct GpsSignalSetting {
  LONG id;
  LONG gpsKind;
  double reserved;  // never set
  double min;
  double max;
  GpsSignalSetting* next;
};

// ---- driver and mission (functions 14 and 15) -------------------------------------------
// Whole copies of the table's rows, each with its link cleared.
struct DriverModuleSettings {
  CanSignalDefinition driverStatus;    // "DriverStatus"
  CanMessageDefinition driverRequest;  // "DriverRequest"
  CanMessageDefinition idDriver;       // "IDDriver"
};

struct MissionModuleSettings {
  CanSignalDefinition keyOnOff;      // "KeyOnOff"
  CanSignalDefinition odometer;      // "Odometer"
  CanSignalDefinition fuel;          // "Fuel"
  CanSignalDefinition vehicleSpeed;  // "VehicleSpeed"
};

// ---- the two algorithms (functions 17 and 18) ------------------------------------------------
// One resolved input of an algorithm.
struct AlgoInputSlot {
  LONG id;
  LONG dataType;
  wchar_t name[kXmlTextChars];  // empty for a row of the signal table; a special value's name
  LONG length;
  double offset;
  double factor;
  double min;
  double max;
  AlgoInputSlot* next;
};

// One output of an algorithm.
struct AlgoOutputNode {
  LONG id;
  wchar_t name[kXmlTextChars];  // the parameter's itemType, or a special value's name
  LONG dataType;
  AlgoOutputNode* next;
};

// A connection of ConnectionsConfig.xml with its resolved parameters:
// input slots for an input connection, output nodes for an output one.
struct SettingsConnection {
  wchar_t name[kXmlTextChars];
  LONG id;
  union {
    AlgoInputSlot* firstInput;
    AlgoOutputNode* firstOutput;
  };
  DWORD reserved;
};

// One vehicle parameter the driving-style algorithm takes.
struct AlgoParameterNode {
  LONG id;
  wchar_t vehicleName[kXmlTextChars];  // the VehicleParameter's idd
  wchar_t itemName[kXmlTextChars];     // the connection parameter's itemType
  LONG dataType;
  float value;
  AlgoParameterNode* next;
};

// A row of an engine map: engine speed, torque, fuel of table 9016; engine
// speed and torque of table 9017 (the third number stays 0).
using EngineMapRow = std::array<LONG, 3>;

struct EngineMapSetting {
  wchar_t name[kXmlTextChars];
  LONG id;
  std::vector<EngineMapRow> rows;
};

inline constexpr size_t kTauValueCapacity = 24;

// A tau parameter: kind 9032 carries one value, kinds 9001 and 9031 a list.
struct TauSetting {
  wchar_t name[kXmlTextChars];
  LONG id;
  LONG kind;
  DWORD reserved;
  double value;  // kind 9032
  DWORD valid;   // kind 9032: 1 when a number was read
  DWORD count;   // kinds 9001 and 9031
  double values[kTauValueCapacity];
};

inline constexpr size_t kTauSlots = 3;

struct TqvModuleSettings {
  SettingsConnection* inputs;     // connection 9502
  AlgoParameterNode* parameters;  // connection 9514 (an unfilled node has id 0)
  EngineMapSetting* pqmMap;       // table 9016
  EngineMapSetting* mtmCurve;     // table 9017
  SettingsConnection* outputs9510;
  SettingsConnection* outputs9511;
  SettingsConnection* outputs9512;
  SettingsConnection* outputs9513;
  TauSetting tau[kTauSlots];  // the tau parameters in file order
};

struct VkrModuleSettings {
  SettingsConnection* inputs;   // connection 9504
  SettingsConnection* outputs;  // connection 9505
};

// ---- driving-style information (functions 24 to 27 and 48) -----------------------------------------
// Functions 25, 26 and 48 copy InfoParameterItem and InfoValueItem records.
struct InfoItemRef {
  LONG id;
  wchar_t name[kXmlTextChars];
  InfoItemRef* next;
};

// ---- data logging (functions 20 and 21) -------------------------------------------------------------
// The rows of the signal table one data-logging instance samples, in table
// order; bus signals, auxiliary values and GPS rows carry the sampling
// entry's cycletime.
struct SampledSignalLists {
  CanSignalDefinition* signals;
  CanMessageDefinition* messages;
  AuxSignalDefinition* auxSignals;
  GpsSignalDefinition* gpsSignals;
};

struct TimeHistorySettings {
  wchar_t name[kXmlTextChars];
  LONG fragmentSize;
  VehicleParameter* vehicle;  // a copy of the first parameter; its link leads into the configuration
  SampledSignalLists* signals;
  PQMTable* engineMaps;         // copies of every table
  TauParameter* tauParameters;  // copies of every tau parameter
  SamplingItem* sampling;       // a copy of the first entry; its link leads into the configuration
  TimeHistorySettings* next;
};

// ---- transmission (function 22) ------------------------------------------------------------------------
struct TxRxMediumSettings {
  wchar_t mediaType[kXmlTextChars];
  wchar_t URL[260];
  LONG Compression;
  LONG Encryption;
  LONG QueueSize;
  wchar_t Password[kXmlTextChars];
  MediumContent* contents;  // a new list of the content identifiers
  TxRxMediumSettings* next;
};

// ---- service end point (function 42) -------------------------------------------------------------------
struct ServiceEndpointSettings {
  wchar_t httpCredentials[kXmlTextChars];
  wchar_t host[260];
  wchar_t endPoint[260];
  DWORD srcPort;
  DWORD dstPort;
  DWORD valid;
  LONG reTxThreshold;
  LONG reTxTimeoutSec;
  DWORD httpProtoVer;
  LONG httpReqTimeoutSec;
  DWORD basicAuth;
  DWORD retryCodes[kRetryCodeCapacity];
  DWORD retryCodeCount;
};

// ---- mission archive (function 47, the archive store and the HMI) ------------------------------------------
// One item of the mission archive, of its file "MArc.bin" and of the
// downloaded answer: 224 bytes, little-endian, reserved bytes 0.
inline constexpr uint8_t kArchiveKindMission = 0;
inline constexpr uint8_t kArchiveKindLastWeek = 1;
inline constexpr uint8_t kArchiveKindLastMonth = 2;
inline constexpr size_t kArchiveDriverIdChars = 160;

struct MissionArchiveItem {
  uint8_t kind;
  uint8_t reserved1[3];
  uint32_t missionId;
  uint32_t hasDriver;                        // 1 when driverId is set
  char driverId[kArchiveDriverIdChars + 1];  // Windows-1252, zero-filled
  uint8_t reserved2[3];
  uint32_t driverIdLength;
  SYSTEMTIME endTime;
  uint8_t reserved3[4];
  double distance;
  uint8_t reserved4[8];
  int32_t fuelScore;
  int32_t auxBrakeScore;
};
static_assert(std::endian::native == std::endian::little, "MissionArchiveItem is stored as the host lays it out");
static_assert(sizeof(MissionArchiveItem) == 224);
static_assert(offsetof(MissionArchiveItem, kind) == 0);
static_assert(offsetof(MissionArchiveItem, missionId) == 4);
static_assert(offsetof(MissionArchiveItem, hasDriver) == 8);
static_assert(offsetof(MissionArchiveItem, driverId) == 12);
static_assert(offsetof(MissionArchiveItem, driverIdLength) == 176);
static_assert(offsetof(MissionArchiveItem, endTime) == 180);
static_assert(offsetof(MissionArchiveItem, distance) == 200);
static_assert(offsetof(MissionArchiveItem, fuelScore) == 216);
static_assert(offsetof(MissionArchiveItem, auxBrakeScore) == 220);

// Function 47: the caller's slots and how many of them the answer filled.
struct ArchiveRequest {
  MissionArchiveItem* slots;
  uint32_t capacity;  // slots the array holds
  uint32_t filled;
};

// Release what a filler allocated for the caller's record (every further
// node and every record a field owns) and leave the record empty; links
// into the configuration are dropped, never followed.
void FreeSettings(CanManagerSettings* settings);
void FreeSettings(GpsSignalSetting* first);
void FreeSettings(TqvModuleSettings* settings);
void FreeSettings(VkrModuleSettings* settings);
void FreeSettings(InfoItemRef* first);
void FreeSettings(InfoParameterItem* first);
void FreeSettings(InfoValueItem* first);
void FreeSettings(TimeHistorySettings* first);
void FreeSettings(TxRxMediumSettings* first);
