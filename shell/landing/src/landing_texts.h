// The home screen's own texts: log lines, file names and keys, once each.
#pragma once

namespace MMI::landing {

// Gives the home screen's sources one shared definition of each fixed string, so a log wording,
// registry name or file name is changed in a single place. The constants are inline, so several
// sources can include them and still refer to the same array. Many are printf-style formats: the
// number, order and types of their placeholders form a contract with the call that fills them, and
// the compiler may not notice when the two drift apart.
inline constexpr wchar_t kCategory[] = L"Landing";
inline constexpr wchar_t kModuleName[] = L"Landing";
inline constexpr wchar_t kResourcePrefix[] = L"Shell";
inline constexpr wchar_t kShellIni[] = L"Shell.ini";
// Rooted path without a drive letter; each doubled backslash is one in the text.
inline constexpr wchar_t kLauncher[] = L"\\user\\DUNVEL\\Launcher\\Ignition.exe";
inline constexpr wchar_t kStartupEvent[] = L"MMIStartup";
inline constexpr wchar_t kHarbinetKey[] = L"SOFTWARE\\Ostravelt\\ThirdPartyApp\\HARBINET";
// Parent of the key above. The view opens it under HKEY_LOCAL_MACHINE, so the text itself carries
// no hive name.
inline constexpr wchar_t kThirdPartyKey[] = L"SOFTWARE\\Ostravelt\\ThirdPartyApp";
inline constexpr wchar_t kComPortValue[] = L"ComPort";
// Read as a DWORD in LandingView::init and passed to SetTimer, so it counts milliseconds.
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
// The numeric result comes first and the error text second; swapping the arguments would make the
// formatter read a number as a string pointer.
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
// Hours are padded with a blank, minutes and seconds with zeros: 1, 5 and 9 give " 1:05:09".
inline constexpr wchar_t kMemoryReport[] = L"\t\t\tFree %dkb, lost %dkb in %2d:%02d:%02d";

// Link supervision.
inline constexpr wchar_t kKeepAliveOk[] = L"SendKeepAliveMsg OK";
inline constexpr wchar_t kKeepAliveFailed[] = L"SendKeepAliveMsg failed, result=%d";
inline constexpr wchar_t kKeepAliveResult[] = L"SendKeepAliveMsg res=%d";
inline constexpr wchar_t kHandleKeepAlive[] = L"HandleKeepAlive, length=%d";
inline constexpr wchar_t kSeqError[] = L"CMux keepalive seq error: %d!=%d";
inline constexpr wchar_t kSeqOk[] = L"CMux keepalive seq OK: %d";
// Both status words are padded to eight hex digits, so 0x1F appears as 0x0000001F.
inline constexpr wchar_t kResetCMux[] = L"ResetCMux mmiStatus=0x%08X, skxStatus=0x%08X";

// Module switching.
inline constexpr wchar_t kSwitchStart[] = L"switchToModule: start";
inline constexpr wchar_t kSwitchEnd[] = L"switchToModule: end";
inline constexpr wchar_t kSwitchDiscard[] =
    L"switchToModule: discard (de)activating actual windows since application does not have focus";
// Has no placeholder; the trailing blank separates the text from whatever is appended to it.
inline constexpr wchar_t kInvalidModule[] = L"setModuleState: invalid module ";

// Update relay.
inline constexpr wchar_t kUpdateCategory[] = L"Update";
inline constexpr wchar_t kProcessUpdate[] = L"ProcessUpdate: cmd=0x%X";
inline constexpr wchar_t kRespondStart[] = L"ProcessUpdate: respond start cmd";
inline constexpr wchar_t kRespondChunk[] = L"ProcessUpdate: respond to SKX/VRQ = %d";
inline constexpr wchar_t kRespondEnd[] = L"ProcessUpdate: respond end cmd";
// Takes two arguments, one for decimal and one for hex: command 26 passed twice reads "26 (0x1A)".
inline constexpr wchar_t kCommandIgnored[] = L"Update command ignored: %d (0x%X)";
inline constexpr wchar_t kResponseFailed[] = L"ResponseSKX failed, error code = %d";
inline constexpr wchar_t kAcceptFailed[] = L"AcceptSKX failed, error code = %d";
inline constexpr wchar_t kDebugStart[] = L"HN MMI LandingLogic::ProcessUpdate UC_STARTFW\r\n";
// The doubled percent sign prints one, so 40 gives "40%". These debug texts carry their own line
// end, unlike the log lines above.
inline constexpr wchar_t kDebugNext[] = L"HN MMI LandingLogic::ProcessUpdate UC_NEXTFW %d%%\r\n";
inline constexpr wchar_t kDebugEnd[] = L"HN MMI LandingLogic::ProcessUpdate UC_UC_ENDFW\r\n";
inline constexpr wchar_t kThirdPartyReady[] = L"ThirdParty update is available, notifying Pelmaris shell.";
inline constexpr wchar_t kThirdPartyFailed[] = L"ThirdParty update failed, error code = %d";
inline constexpr wchar_t kMmiUpdateReady[] = L"MMI update is available";
inline constexpr wchar_t kSkxUpdateReady[] = L"SKX update is available";
inline constexpr wchar_t kSkxPopupName[] = L"Skyrelay";
// The embedded line feed splits the message into two lines.
inline constexpr wchar_t kSkxStarting[] = L"Starting SKX update\nPlease be patient";
inline constexpr wchar_t kSkxFailed[] = L"SKX update FAILED!";
inline constexpr wchar_t kSkxThread[] = L"SKX Update Thread";

}  // namespace MMI::landing
