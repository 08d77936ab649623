// Texts the MMI core writes to the debug output and the names of its
// files and registry values, kept once.
#pragma once

namespace MMI::texts {

// Debug output.
constexpr wchar_t kVlog[] = L"HN MMI: VLOG: %s\r\n";
constexpr wchar_t kSystemTimeControl[] = L"HN MMI: The HN MMI %s controlling the system time.\r\n";
constexpr wchar_t kControlsSystemTime[] = L"is";
constexpr wchar_t kDoesNotControlSystemTime[] = L"is NOT";
constexpr wchar_t kShellTimeFormatUnknown[] = L"HN MMI: TRUMO time format not recognized\r\n";
constexpr wchar_t kTimezoneChanged[] =
    L"HN MMI: local time offset has changed from %d to %d. calling TimeManager::setTimezone()\r\n";
constexpr wchar_t kPublishVersionFailed[] = L"HN MMI Utilities::publishVersion() failed\r\n";
constexpr wchar_t kTrumoLibraryNotLoaded[] = L"HN MMI TruComm::Library not Loaded!!\r\n";
constexpr wchar_t kTrumoEntryNotMatched[] = L"HN MMI TruComm3P.dll -> ERROR: Function %s not matched!\r\n";

// The head unit's library.
constexpr wchar_t kTrumoLibrary[] = L"TruComm3P.dll";

// Registry of the MMI installation.
constexpr wchar_t kHarbinetKey[] = L"SOFTWARE\\Ostravelt\\ThirdPartyApp\\HARBINET";
constexpr wchar_t kVersionValue[] = L"Version";
constexpr wchar_t kSystemTimeControlValue[] = L"WhoControlsTheSystemTime";

// Files of the model.
constexpr char kLogFile[] = "LogFile.txt";
constexpr char kOldLogFile[] = "LogOld.txt";
constexpr char kWorkflowLogFile[] = "workflow.txt";
constexpr wchar_t kLogTimeFormat[] = L"dd-MM HH:mm:ss";

}  // namespace MMI::texts
