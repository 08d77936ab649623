// The texts of the driver-attention host (binding, module, logged-driver
// file, real-time events and presenter), copied exactly; one table so each
// lives once.
#pragma once

#include <platform/types.h>

namespace vkr_text {

// ---- the library binding ---------------------------------------------------------------------------
inline constexpr LPCWSTR kSizeInMismatch =
    L"(VKR_DLLHandler) ERROR - VKR_GetSizeListVarX_In failed due to a mismatch [Found %d, Expected %d].\r\n";
// The two numbers go in as found, then expected; swapped arguments would still format without
// complaint. Each message carries its own line end because OutputDebugStringW adds none.
inline constexpr LPCWSTR kSizeOutMismatch =
    L"(VKR_DLLHandler) ERROR - VKR_GetSizeListVarX_Out failed due to a mismatch [Found %d, Expected %d].\r\n";
inline constexpr LPCWSTR kGetListInFailed =
    L"(VKR_DLLHandler) ERROR - VKR_GetListVarX_In failed due to following error code [%d].\r\n";
// Adjacent literals are joined into one string without a break, so the space before the closing
// quote is part of the text.
inline constexpr LPCWSTR kItemNotValid =
    L"(VKR_DLLHandler) ERROR - Enumerating array items a 'not valid' flag has been encountered upon iteration "
    L"[%d].\r\n";
inline constexpr LPCWSTR kItemTypeMismatch =
    L"(VKR_DLLHandler) ERROR - Enumerating array items a 'type mismatch' has been encountered upon iteration "
    L"[%d].\r\n";

// ---- the module ----------------------------------------------------------------------------------------------
inline constexpr LPCWSTR kNoHandlerMemory =
    L"(VKR Library Module) ERROR - Cannot get enough memory to create the VKR Dll handler...\r\n";
inline constexpr LPCWSTR kArraysFailed =
    L"(VKR Library Module) ERROR - Recent call to initialize internal arrays failed. VKR Module initialization "
    L"failed.\r\n";
inline constexpr LPCWSTR kSetupFailed =
    L"(VKR Library Module) ERROR - Recent call to Vkr_Setup failed. VKR Module initialization failed.\r\n";
inline constexpr LPCWSTR kK15OnDetected = L"(VKR Library Module) INFO - K15 ON event detected...\r\n";
inline constexpr LPCWSTR kK15OffDetected = L"(VKR Library Module) INFO - K15 OFF event detected...\r\n";
inline constexpr LPCWSTR kDriverIdDeleted = L"(VKR Library Module) INFO - Driver ID information successfully deleted.\r\n";
inline constexpr LPCWSTR kDriverIdDeleteFailed =
    L"(VKR Library Module) ERROR - Failed to delete driver ID information.\r\n";
// The reset as the receiving side reports it; kLoginResetForwarded is the text for the sending
// side. K15 ON and K15 OFF have the same pair of texts, so a trace can show a notice that was sent
// but not yet taken up.
inline constexpr LPCWSTR kLoginResetDetected =
    L"(VKR Library Module) INFO - A driver login occurred and calling the VKR Reset is required...\r\n";
inline constexpr LPCWSTR kK15OnForwarded =
    L"(VKR Library Module) INFO - K15 ON notification has been forwarded to the VKR Timing thread.\r\n";
inline constexpr LPCWSTR kK15OffForwarded =
    L"(VKR Library Module) INFO - K15 OFF notification has been forwarded to the VKR Timing thread.\r\n";
inline constexpr LPCWSTR kEndMissionForwarded =
    L"(VKR Library Module) INFO - End mission notification has been forwarded to the VKR Timing thread.\r\n";
inline constexpr LPCWSTR kCheckingDriverId = L"(VKR Library Module) INFO - Checking for the Driver ID...\r\n";
inline constexpr LPCWSTR kLoginResetForwarded =
    L"(VKR Library Module) INFO - Driver login detected, and the analysis suggests to force the VKR Reset. "
    L"Notification has been forwarded to the VKR Timing thread.\r\n";
inline constexpr LPCWSTR kTimingClosed =
    L"(VKR Library Module) - This is the VKR Sampler Thread properly closed now...\r\n";
// Closing the timing thread has three separate texts: closed, timed out and failed.
inline constexpr LPCWSTR kTimingTimedOut =
    L"(VKR Library Module) ERROR - Attempt to close VKR Sampler thread timedout...\r\n";
inline constexpr LPCWSTR kTimingCloseFailed = L"(VKR Library Module) ERROR - Error closing VKR Sampler thread...\r\n";
inline constexpr LPCWSTR kStatusFailed =
    L"(VKR Library Module) ERROR - An error occurred trying to retrieve the VKR Status.\r\n";

// ---- real-time events --------------------------------------------------------------------------------------
inline constexpr LPCWSTR kRepetition =
    L"(VKR Library Module) - Repetition logic for event #%d- Signalling event as CTC is %d and PTC was %d\r\n";
// Handed to RtEventNotifier at construction along with kNotifierEventName, not traced by
// VKRRealTimeEvents itself.
inline constexpr LPCWSTR kNotifyFailed =
    L"(VKR Library Module) WARNING - Failed to notify the latest raised event...\r\n";
// VKRRealTimeEvents::Stop traces this when the thread ended within its wait of 3000 ms, and
// kNotifierTimedOut otherwise. It traces neither when the notifier was not running.
inline constexpr LPCWSTR kNotifierClosed =
    L"(VKR Library Module) - This is the VKR Real time events notifier thread properly closed now...\r\n";
// Also covers a wait that failed, since Stop sees only a true or false result.
inline constexpr LPCWSTR kNotifierTimedOut =
    L"(VKR Library Module) ERROR - Attempt to close VKR Real time events notifier thread timedout...\r\n";
inline constexpr LPCWSTR kNotifierCloseFailed =
    L"(VKR Library Module) ERROR - Error closing VKR Real time events notifier thread...\r\n";
// A name and not a message: it goes to the notifier's constructor, so it has no line end and must
// not be reworded like a trace text.
inline constexpr LPCWSTR kNotifierEventName = L"__VKR_RTEVENT_SIGNALED__";

// ---- the logged-driver file ---------------------------------------------------------------------------
inline constexpr LPCWSTR kTmpFolder = L"\\tmp";
// The three paths are written out separately, each beginning with the one before; a change to a
// folder must be repeated in the longer ones.
inline constexpr LPCWSTR kLoggedDriverFolder = L"\\tmp\\MissionArchive";
inline constexpr LPCWSTR kLoggedDriverFile = L"\\tmp\\MissionArchive\\VKRLoggedDriverID.bin";
// An array rather than a pointer, so sizeof gives the whole text with its terminator: 30
// characters plus the null are 31 units, or 62 bytes on Windows. char16_t keeps the element type
// independent of wchar_t.
inline constexpr char16_t kDriverIdHeader[] = u"_.-^-._DRIVER_ID_HEADER_.-^-._";
// As long as the header, since the two differ in one word of six letters; a change to either
// length breaks that match.
inline constexpr char16_t kDriverIdFooter[] = u"_.-^-._DRIVER_ID_FOOTER_.-^-._";
inline constexpr LPCWSTR kTracingDriverId =
    L"(VKR_DriverID) INFO - Into VKRDriverID_SetLoggedInInfo trying to trace the DriverID...\r\n";
inline constexpr LPCWSTR kDriverIdRead = L"(VKR_DriverID) INFO - DriverID successfully de-serialized...\r\n";
inline constexpr LPCWSTR kDriverIdUpdated = L"(VKR_DriverID) INFO - Driver ID information properly updated.\r\n";
inline constexpr LPCWSTR kDriverIdWriteFailed =
    L"(VKR_DriverID) ERROR - An error occurred serializing Driver ID information...\r\n";
// One text for two cases, so the trace alone does not tell missing prerequisites from an unchanged
// driver.
inline constexpr LPCWSTR kDriverIdUnchanged =
    L"(VKR_DriverID) INFO - Pre-requisites for DriverID Logging missing, or the Driver ID did not changed.\r\n";

// ---- the presenter ------------------------------------------------------------------------------------
inline constexpr LPCWSTR kCsvEnabledValue = L"VKRCsvEnabled";
// Takes the LONG result cast to int to fit %d; a key that does not exist is reported as code 2.
inline constexpr LPCWSTR kRegOpenKeyFailed =
    L"(CVKRPresenter) ERROR - FAILED RegOpenKeyEx(): returned error code is %d\r\n";
// Traced when the settings callback answers neither success nor disabled; the module is not
// touched in that case.
inline constexpr LPCWSTR kConfigurationFailed =
    L"(CVKRPresenter) ERROR - Failed to get the VKR Module configuration.\r\n";
// Traced when the settings were delivered but VKRModule::Configure refused them.
inline constexpr LPCWSTR kModuleFailed =
    L"(CVKRPresenter) ERROR - Failed to initialize the VKR Module based on the received configuration.\r\n";
inline constexpr LPCWSTR kStartNotInitialized =
    L"(CVKRPresenter) ERROR - VKR Library has not been properly initialized. Cannot start the VKR Timing thread and "
    L"RT Evt notifier thread.\r\n";
// Traced by Start rather than Configure, so it appears at each attempt to start a disabled module,
// and the answer is still TM_SUCCESS.
inline constexpr LPCWSTR kDisabledFromEol =
    L"(CVKRPresenter) WARNING - VKR Module is disabled from EOL. VKR Timing thread and RT Evt notifier will not be "
    L"active.\r\n";
inline constexpr LPCWSTR kTimingStartFailed =
    L"(CVKRPresenter) ERROR - Failed to start the VKR Timing thread. RT Evt notifier thread cannot be started.\r\n";
// Unlike kTimingStartFailed, this leaves the timing thread running.
inline constexpr LPCWSTR kNotifierStartFailed =
    L"(CVKRPresenter) ERROR - Failed to start the VKR RT Evt notifier thread.\r\n";
// A warning only: Start answers TM_SUCCESS with the timing thread running alone.
inline constexpr LPCWSTR kNoEvents =
    L"(CVKRPresenter) WARNING - No valid RT evts configuration. RT Evt notifier thread will not be started.\r\n";
// Stop pairs this with TM_ERR_GENERIC_ERROR, where Start answers TM_ERR_VKR_NOT_CONFIGURED for the
// same condition.
inline constexpr LPCWSTR kStopNotInitialized =
    L"(CVKRPresenter) ERROR - VKR Module is not initialized. VKR Timing thread and RT Evt notifier will not be "
    L"active.\r\n";
// This and kNotifierStopFailed are the sole sign of a failed stop, as Stop answers TM_SUCCESS
// regardless; one call can trace both.
inline constexpr LPCWSTR kTimingStopFailed = L"(CVKRPresenter) ERROR - Failed to stop the VKR Timing thread.\r\n";
inline constexpr LPCWSTR kNotifierStopFailed = L"(CVKRPresenter) ERROR - Failed to stop the RT Evt notifier.\r\n";

}  // namespace vkr_text
