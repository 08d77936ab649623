// The lines the parser module writes, and the helpers its parts share.
// A "%s" line takes the severity word of <tqv/xml_document.h> (or the
// debug one below) as its only argument.
#pragma once

#include <platform/win32.h>

#include <tqv/config_records.h>
#include <tqv/xml_document.h>

#include <cwchar>
#include <new>

namespace parser_texts {

inline constexpr wchar_t kSeverityDebug[] = L"DEBUG TQV PARSER INFO : ";

// ---- the parse --------------------------------------------------------------------------
inline constexpr wchar_t kLoadParsingFile[] = L"%s Error Load Parsing File\r\n";
inline constexpr wchar_t kDataLoggingDisabled[] = L"%s DataLogging disabled\r\n";
inline constexpr wchar_t kIncorrectConfiguration[] =
    L"%s Error DataLogging and TXRX have an incorrect configuration\r\n";
inline constexpr wchar_t kNoMergeObject[] =
    L"(EOL Merge Class) ERROR - Cannot allocate space for EOL merge operation.\r\n";

// ---- the user settings step and its file operations -----------------------------------------
inline constexpr wchar_t kDeleteOldUserSetting[] = L"%s Error Delete Old UserSettingConfig \r\n";
inline constexpr wchar_t kCopyDefaultSetting[] = L"%s Error Copy file DefaultSettingConfig \r\n";
inline constexpr wchar_t kCopyUserSetting[] = L"%s Error Copy file UserSettingConfig \r\n";
inline constexpr wchar_t kParsingSettingConfiguration[] = L"%s Error Parsing Setting Configuration \r\n";
inline constexpr wchar_t kOpenFileSource[] = L"%s Error Open file source \r\n";
inline constexpr wchar_t kCreateFileDestination[] = L"%s Error create file destination \r\n";
inline constexpr wchar_t kPathNotValid[] = L"ERROR Path URL Not Valid\r\n";

// ---- fillers --------------------------------------------------------------------------------
inline constexpr wchar_t kFillCanManager[] = L"%s FillCanManagerSetting Error\r\n";
inline constexpr wchar_t kFillGps[] = L"%s FillGpsSetting Error\r\n";
inline constexpr wchar_t kFillDriverStatus[] = L"%s FillDriverSetting Error DriverStatus\r\n";
inline constexpr wchar_t kFillDriverRequest[] = L"%s FillDriverSetting Error DriverRequest\r\n";
inline constexpr wchar_t kFillDriverId[] = L"%s FillDriverSetting Error ID Driver\r\n";
inline constexpr wchar_t kFillMissionNoArgument[] =
    L"(FillSettings) WARNING - FillMissionSetting API received an invalid input argument. Pointer is NULL.\r\n";
inline constexpr wchar_t kFillMissionNoSignals[] = L"%s FillMissionSetting Error - Internal Pointer is NULL\r\n";
inline constexpr wchar_t kFillMissionKey[] = L"%s FillMissionSetting Error not found Key Signal\r\n";
inline constexpr wchar_t kFillMissionOdometer[] = L"%s FillMissionSetting Error not found Odometer Signal\r\n";
inline constexpr wchar_t kFillMissionFuel[] = L"%s FillMissionSetting Error not found Fuel Signal\r\n";
inline constexpr wchar_t kFillMissionSpeed[] = L"%s FillMissionSetting Error not found VehicleSpeed Signal\r\n";
inline constexpr wchar_t kFillTiming[] = L"%s FillTimingSetting Error\r\n";
inline constexpr wchar_t kFillTqv[] = L"%s FillTQVSetting Error\r\n";
inline constexpr wchar_t kFillVkr[] = L"%s FillVKRSetting Error\r\n";
inline constexpr wchar_t kDataLoggerDisabled[] = L"%s Config for DataLogger is disabled Struct is Null\r\n";
inline constexpr wchar_t kNoHistorySettings[] =
    L"\r\n%s Fail Creating HistoryModule, DataLogger not have setting for Logging\r\n";
inline constexpr wchar_t kFillTxRx[] = L"%s FillTxRxSetting Error\r\n";
inline constexpr wchar_t kFillTxRxContent[] = L"%s FillTxRxSetting Error Content List not valid\r\n";
inline constexpr wchar_t kServiceConfigNull[] = L"(ParserModule) ERROR - ServiceConfig Structure is NULL\r\n";
inline constexpr wchar_t kArchiveNull[] = L"(ParserModule) ERROR - MissionArchive DataStructure is NULL\r\n";
inline constexpr wchar_t kArchiveNoMaximum[] = L"(ParserModule) ERROR - FillMaxSegmentArchive return zero\r\n";
inline constexpr wchar_t kArchiveNoItem[] = L"(ParserModule) INFO - MissionArchive DataStructure have zero Item\r\n";

}  // namespace parser_texts

// Writes `format` with the severity word as its "%s".
inline void ParserSeverityLine(const wchar_t* format, const wchar_t* severity) {
  OutputDebugStringW(hu::ms_wformat(format, severity).c_str());
}
inline void ParserErrorLine(const wchar_t* format) { ParserSeverityLine(format, kParserSeverityError); }

// True when the platform's file search finds `path`.
inline bool FileFound(const wchar_t* path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(path, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

// A node a filler hands out; null after a debug break when memory is out
// (a programming-error check: the caller then answers its failure code).
template <class T>
T* NewSettingsNode() {
  T* node = new (std::nothrow) T{};
  if (node == nullptr) DebugBreak();
  return node;
}

// Exact, case-sensitive name comparison of a record's name array.
inline bool SameName(const wchar_t* name, const wchar_t* wanted) { return std::wcscmp(name, wanted) == 0; }
