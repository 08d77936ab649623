// The loaders of the configuration files of TQV_Pelmaris and of the stored
// mission-archive answer, and the writer of the user's popup settings.
// Each loader loads its file through the DOM, fills the destination the
// configuration module supplies (a head node whose `next` receives the
// list, the first node itself, or a content of list heads), logs one line
// per failure and answers a result code of <tqv/ids.h>: 1174 done, 1225,
// 1226, 1228 to 1231 or 1248 as each file's rules say. Nodes already linked
// stay linked on failure (free them with FreeListAfter, FreeContent or
// FreeHmiChain). Called on the parsing thread after it initialised COM;
// the loaders never release COM. One HMI parse at a time: its document
// lives in module-wide slots while it runs.
#pragma once

#include <platform/sysinfo.h>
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
inline constexpr wchar_t kLabelInputData[] = L" File : InputDataConfig ";
inline constexpr wchar_t kLabelInfo[] = L" File : InfoConfig ";
inline constexpr wchar_t kLabelHmi[] = L" File : HMIConfig ";
inline constexpr wchar_t kLabelUserSettings[] = L" File : UserSettingConfig ";

inline constexpr wchar_t kConnectionsConfigFile[] = L"\\user\\TQV_Pelmaris\\Config\\ConnectionsConfig.xml";
inline constexpr wchar_t kDataLoggingConfigFile[] = L"\\user\\TQV_Pelmaris\\Config\\DataLoggingConfig.xml";
inline constexpr wchar_t kTxRxConfigFile[] = L"\\user\\TQV_Pelmaris\\Config\\TXRXConfig.xml";
inline constexpr wchar_t kVehicleConfigFile[] = L"\\user\\TQV_Pelmaris\\Config\\VehicleConfig.xml";
inline constexpr wchar_t kTauConfigFile[] = L"\\user\\TQV_Pelmaris\\Config\\TauConfig.xml";
inline constexpr wchar_t kPqmConfigFile[] = L"\\user\\TQV_Pelmaris\\Config\\PQMConfig.xml";
inline constexpr wchar_t kServiceConfigFile[] = L"\\user\\TQV_Pelmaris\\Config\\ServiceConfig.xml";
inline constexpr wchar_t kArchiveResponseFile[] = L"\\tmp\\MissionArchive\\HTTPArchive.xml";
inline constexpr wchar_t kInputDataConfigFile[] = L"\\user\\TQV_Pelmaris\\Config\\InputDataConfig.xml";
inline constexpr wchar_t kInfoConfigFile[] = L"\\user\\TQV_Pelmaris\\Config\\TQVInfoConfig.xml";
inline constexpr wchar_t kHmiConfigFile[] = L"\\user\\TQV_Pelmaris\\Config\\HmiConfig.xml";
inline constexpr wchar_t kDefaultSettingsFile[] = L"\\user\\TQV_Pelmaris\\Config\\DefaultSettings.xml";
inline constexpr wchar_t kUserSettingConfigFile[] = L"\\user\\TQV_Pelmaris\\Config\\UserSettingConfig.xml";
// The writer's temporary file, renamed over kUserSettingConfigFile.
inline constexpr wchar_t kNewUserSettingConfigFile[] = L"\\user\\TQV_Pelmaris\\Config\\NewUserSettingConfig.xml";

[[nodiscard]] DWORD LoadConnectionsConfig(const wchar_t* fileName, ConnectionItem* head);
[[nodiscard]] DWORD LoadDataLoggingConfig(const wchar_t* fileName, DataLoggingInstance* head);
[[nodiscard]] DWORD LoadTXRXConfig(const wchar_t* fileName, TxRxMedium* head);
[[nodiscard]] DWORD LoadVehicleConfig(const wchar_t* fileName, VehicleParameter* head);
[[nodiscard]] DWORD LoadTauConfig(const wchar_t* fileName, TauParameter* first);
[[nodiscard]] DWORD LoadPQMConfig(const wchar_t* fileName, PQMTable* first);
[[nodiscard]] DWORD LoadServiceConfig(const wchar_t* fileName, ServiceConfigContent* content);
[[nodiscard]] DWORD LoadArchiveResponse(const wchar_t* fileName, ArchiveResponseItem* first);
// The signal table: fills the four heads of `content` in file order.
[[nodiscard]] DWORD LoadInputDataConfig(const wchar_t* fileName, InputDataConfigContent* content);
// The driving-style information: fills every head but `reservedItems`.
[[nodiscard]] DWORD LoadInfoConfig(const wchar_t* fileName, InfoConfigContent* content);
// DefaultSettings.xml or UserSettingConfig.xml: the first item fills
// `first`, every further one a new item linked behind it.
[[nodiscard]] DWORD LoadUserSettingConfig(const wchar_t* fileName, UserSettingItem* first);

// Writes the list as the user's settings file: the whole file goes to
// kNewUserSettingConfigFile and is then renamed over kUserSettingConfigFile
// in one step, so the user file holds the old or the new list at every
// moment. 1174, or 1177 with its "(WriteUserSettingFile)" line.
[[nodiscard]] DWORD WriteUserSettingFile(const UserSettingItem* first);

// Tests only: the rename of WriteUserSettingFile (MoveFileExW by default;
// null restores it), so a failing rename can be shown.
using UserSettingRename = BOOL (*)(LPCWSTR from, LPCWSTR to, DWORD flags);
void SetUserSettingRenameForTesting(UserSettingRename rename);

// Reads HmiConfig.xml into the chain of scores and resolves the gauges'
// names and descriptions in the user's language from the same file. Holds
// no state of its own; one is made per parse.
class C_ConfigurationManager {
 public:
  // Loads the file and walks it into the chain whose first node the
  // caller owns (further nodes, gauges and blocks: FreeHmiChain). 1174,
  // 1225, 1226, or what ParseHMIConfig answers.
  [[nodiscard]] DWORD ParseHMIConfigFile(const wchar_t* fileName, HmiScoreConfig* first);
  // Walks the document of the running parse: 1174, 1228, 1230 or 1231.
  [[nodiscard]] DWORD ParseHMIConfig(HmiScoreConfig* first);
  // The text of message `id` in language `tag` of the document of the
  // running parse, cut to 259 characters, into `output` (260 characters,
  // cleared by the caller); left as it was, with the exception line, when
  // there is no such text.
  void GetMessageText(const wchar_t* tag, const wchar_t* id, wchar_t* output);
  // The language element's name for a user's language identifier
  // ("LANGID_EN" for every identifier without a tag of its own).
  static const wchar_t* LanguageTag(LANGID language);
};

// The "retryOn" format: codes of exactly three digits, each followed by
// ";". True when at least one code was read; then `count` holds their
// number. Missing arguments or a zero length or capacity answer false.
[[nodiscard]] bool ParseRetryCodes(const char* text, size_t length, DWORD* codes, size_t capacity, DWORD* count);
