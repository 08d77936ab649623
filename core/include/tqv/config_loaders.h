// The loaders of the list-shaped configuration files of TQV_Pelmaris and of
// the stored mission-archive answer. Each loads its file through the DOM,
// fills the destination the configuration module supplies (a head node
// whose `next` receives the list, or the first node itself), logs one line
// per failure and answers a result code of <tqv/ids.h>: 1174 done, 1225,
// 1226, 1228 to 1231 or 1248 as each file's rules say. Nodes already linked
// stay linked on failure (free them with FreeListAfter). Called on the
// parsing thread after it initialised COM; the loaders never release COM.
#pragma once

#include <platform/types.h>

#include <tqv/config_records.h>

inline constexpr wchar_t kLabelConnections[] = L" File : ConnectionConfig ";
inline constexpr wchar_t kLabelDataLogging[] = L" File : DataLogConfig ";
inline constexpr wchar_t kLabelTxRx[] = L" File : TXRXConfig ";
inline constexpr wchar_t kLabelVehicle[] = L" File : VehicleConfig ";
inline constexpr wchar_t kLabelTau[] = L" File : TauConfig ";
inline constexpr wchar_t kLabelPqm[] = L" File : PQMConfig ";
inline constexpr wchar_t kLabelService[] = L" File : ServiceConfig ";
inline constexpr wchar_t kLabelArchive[] = L" File : Archive response ";

inline constexpr wchar_t kConnectionsConfigFile[] = L"\\user\\TQV_Pelmaris\\Config\\ConnectionsConfig.xml";
inline constexpr wchar_t kDataLoggingConfigFile[] = L"\\user\\TQV_Pelmaris\\Config\\DataLoggingConfig.xml";
inline constexpr wchar_t kTxRxConfigFile[] = L"\\user\\TQV_Pelmaris\\Config\\TXRXConfig.xml";
inline constexpr wchar_t kVehicleConfigFile[] = L"\\user\\TQV_Pelmaris\\Config\\VehicleConfig.xml";
inline constexpr wchar_t kTauConfigFile[] = L"\\user\\TQV_Pelmaris\\Config\\TauConfig.xml";
inline constexpr wchar_t kPqmConfigFile[] = L"\\user\\TQV_Pelmaris\\Config\\PQMConfig.xml";
inline constexpr wchar_t kServiceConfigFile[] = L"\\user\\TQV_Pelmaris\\Config\\ServiceConfig.xml";
inline constexpr wchar_t kArchiveResponseFile[] = L"\\tmp\\MissionArchive\\HTTPArchive.xml";

[[nodiscard]] DWORD LoadConnectionsConfig(const wchar_t* fileName, ConnectionItem* head);
[[nodiscard]] DWORD LoadDataLoggingConfig(const wchar_t* fileName, DataLoggingInstance* head);
[[nodiscard]] DWORD LoadTXRXConfig(const wchar_t* fileName, TxRxMedium* head);
[[nodiscard]] DWORD LoadVehicleConfig(const wchar_t* fileName, VehicleParameter* head);
[[nodiscard]] DWORD LoadTauConfig(const wchar_t* fileName, TauParameter* first);
[[nodiscard]] DWORD LoadPQMConfig(const wchar_t* fileName, PQMTable* first);
[[nodiscard]] DWORD LoadServiceConfig(const wchar_t* fileName, ServiceConfigContent* content);
[[nodiscard]] DWORD LoadArchiveResponse(const wchar_t* fileName, ArchiveResponseItem* first);

// The "retryOn" format: codes of exactly three digits, each followed by
// ";". True when at least one code was read; then `count` holds their
// number. Missing arguments or a zero length or capacity answer false.
[[nodiscard]] bool ParseRetryCodes(const char* text, size_t length, DWORD* codes, size_t capacity, DWORD* count);
