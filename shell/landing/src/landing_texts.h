// The home screen's own texts: log lines, file names and keys, once each.
#pragma once

namespace MMI::landing {

inline constexpr wchar_t kCategory[] = L"Landing";
inline constexpr wchar_t kModuleName[] = L"Landing";
inline constexpr wchar_t kResourcePrefix[] = L"Shell";
inline constexpr wchar_t kShellIni[] = L"Shell.ini";
inline constexpr wchar_t kLauncher[] = L"\\user\\DUNVEL\\Launcher\\Ignition.exe";
inline constexpr wchar_t kStartupEvent[] = L"MMIStartup";
inline constexpr wchar_t kHarbinetKey[] = L"SOFTWARE\\Ostravelt\\ThirdPartyApp\\HARBINET";
inline constexpr wchar_t kThirdPartyKey[] = L"SOFTWARE\\Ostravelt\\ThirdPartyApp";
inline constexpr wchar_t kComPortValue[] = L"ComPort";
inline constexpr wchar_t kWakeUpValue[] = L"VRQ_WakeUp_Timeout";
inline constexpr wchar_t kUnknown[] = L"Unknown";

inline constexpr wchar_t kAppState[] = L"App state = %d";
inline constexpr wchar_t kUsingCom[] = L"Using COM%d";
inline constexpr wchar_t kAppStartup[] = L"Application startup: %s OS: %s";
inline constexpr wchar_t kNoIni[] = L"Unable to open INI file";
inline constexpr wchar_t kNoApplication[] = L"Application not found, file: %s";
inline constexpr wchar_t kCannotLoad[] = L"Cannot load library: %s";
inline constexpr wchar_t kLoaded[] = L"Loaded library: %s";
inline constexpr wchar_t kCannotLoadModules[] = L"Cannot load modules";
inline constexpr wchar_t kEnableExit[] = L"Enabling exit menu item, bypass launcher on exit = %d";
inline constexpr wchar_t kEnableCmuxLog[] = L"Enabling CMUX debug log";
inline constexpr wchar_t kInitCMuxFailed[] = L"Unable to initialize CMux, ret=%d, CMUX error code=%s";
inline constexpr wchar_t kStatusCMux[] = L"Status CMUX = 0x%X";
inline constexpr wchar_t kSubscribed[] = L"%s is subscribed to CMUX";
inline constexpr wchar_t kUnsubscribed[] = L"Unsubscribed from CMUX";
inline constexpr wchar_t kAllClosed[] = L"All modules closed succesfully";
inline constexpr wchar_t kForcing[] = L"Forcing %s to close (status = %d)";
inline constexpr wchar_t kExitingServer[] = L"Exiting cmux(server)";
inline constexpr wchar_t kUnloading[] = L"Unloading dlls";
inline constexpr wchar_t kClosing[] = L"Closing landing";
inline constexpr wchar_t kStartLauncher[] = L"Start launcher? (%d)";
inline constexpr wchar_t kStartedLauncher[] = L"Started launcher";
inline constexpr wchar_t kTopbarChanged[] = L"TM_WM_EXT_APP_TOPBAR_CHANGED event is sent";
inline constexpr wchar_t kMemoryCategory[] = L"MEMORY";
inline constexpr wchar_t kMemoryReport[] = L"\t\t\tFree %dkb, lost %dkb in %2d:%02d:%02d";

}  // namespace MMI::landing
