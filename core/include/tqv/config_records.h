// Records the configuration parsers of TQV_Pelmaris fill from the
// list-shaped XML files: singly linked lists of fixed-size nodes with fixed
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
// Frees the sub-list of one node and sets it to none.
void FreeSubList(ConnectionItem* node);
void FreeSubList(DataLoggingInstance* node);
void FreeSubList(TxRxMedium* node);
