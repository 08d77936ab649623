// Records the configuration parsers of TQV_Pelmaris fill from the XML
// configuration files: singly linked lists of fixed-size nodes with fixed
// wide-character arrays (at most width-1 characters kept). Filled on the
// parsing thread; the configuration module owns them afterwards and hands
// copies to the modules. In-memory records only (never stored or sent as
// bytes), so their layout is the host's.
#pragma once

#include <platform/types.h>

#include <tqv/xml_values.h>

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
