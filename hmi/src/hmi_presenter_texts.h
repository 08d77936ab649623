// The texts C_HMI_Presenter and C_InterfacePresenter write.
#pragma once

#include <platform/win32.h>

namespace hmi_presenter_text {

// A plain name with no tag, level or line end, unlike the log texts that follow. Adding any of
// them would change the name itself.
inline constexpr WCHAR kShownOnDisplayEvent[] = L"DAVE.Popup.ShownOnDisplay";
inline constexpr WCHAR kFailedOnDisplayEvent[] = L"DAVE.Popup.FailedOnDisplay";
// The line end is part of the text. The Log helper in interface_presenter.cpp passes its text to
// OutputDebugStringW unchanged, so nothing there would supply it.
inline constexpr WCHAR kDriverFileDetected[] =
    L"(TQV_MissionArchive) INFO - Driver Information file has been detected on FS. Deleting it...\r\n";
inline constexpr WCHAR kDriverFileDeleteFailed[] =
    L"(TQV_MissionArchive) ERROR - An error occurred deleting Driver Information file...\r\n";
inline constexpr WCHAR kErrorCaption[] = L"ERROR";
// Takes one string, the file that could not be loaded. It is a format, so it has to be expanded
// before it is shown.
inline constexpr WCHAR kLanguageFileMissing[] = L"ERROR LOADING FILE %s \n\r The program will exit with error!!\r\n";
inline constexpr WCHAR kPreloadApplied[] = L"(C_HMI_Presenter) INFO - Summary report pre-load strategy applied...\r\n";
inline constexpr WCHAR kTimeDateFormatFailed[] =
    L"(C_HMI_Presenter) ERROR - An error occurred while trying to get updated time and date format.\r\n";
inline constexpr WCHAR kStatusTimerWithoutFlag[] =
    L"(C_HMI_Presenter) WARNING - WM_SETTINGS_REFRESH_TIMER raised without a proper flag activation.\r\n";
inline constexpr WCHAR kStatusTimerDisabled[] = L"(C_HMI_Presenter) INFO - Settings page refresh timer has been disabled.\r\n";
inline constexpr WCHAR kStatusTimerDisabledBack[] =
    L"(C_HMI_Presenter) INFO - Settings page refresh timer has been disabled (Processing BACK button).\r\n";
inline constexpr WCHAR kStatusTimerActivated[] =
    L"(C_HMI_Presenter) INFO - Settings page refresh timer will be activated...\r\n";
inline constexpr WCHAR kPreShutdown[] = L"(FX_HMI_APPLY_PRESHUTDOWN_PROC) - Applying the pre-shutdown procedure...\r\n";
inline constexpr WCHAR kRemoteCalibSimulation[] =
    L"(C_HMI_Presenter) INFO - Processing FX_HMI_REMOTECALIB_SIMULATION command...\r\n";
// Takes one string and two unsigned numbers, joined by underscores: "AB", 3 and 7 give AB_3_7.
inline constexpr WCHAR kVersionFormat[] = L"%s_%u_%u";
// One signed decimal with no padding, so 7 gives 7 and not 07.
inline constexpr WCHAR kPendingFormat[] = L"%d";
inline constexpr WCHAR kDllIdNotFound[] = L"(C_HMI_Presenter) A Gauge is attached to a DLL ID that is not found.\r\n";
// The single number is the gauge ID. The maximum itself is not printed, since the text says it is
// set to zero.
inline constexpr WCHAR kNoMaximum[] =
    L"(TRUMO Gauge Filling) - Maximum value unavailability for gauge ID is %d. Setting Max to zero.\r\n";
inline constexpr WCHAR kK15Off[] = L"(C_HMI_Presenter) INFO - K15 OFF status detected...\r\n";
inline constexpr WCHAR kK15Unknown[] =
    L"(C_HMI_Presenter) INFO - Cannot detect the K15 Signal value...assuming the K15 OFF status...\r\n";

// ---- power monitor and visualization request ----
inline constexpr WCHAR kPowerMonitorName[] = L"TQV Pm Monitor";
inline constexpr WCHAR kVisualizationName[] = L"TQV Visualization Request";
// The tag is an argument here, so one text can serve more than one thread. Formats with a fixed
// tag, such as kPowerMonitorClosed, take no name.
inline constexpr WCHAR kThreadStarting[] = L"(%s) INFO - Starting now...\r\n";
// Expects the tag string first and the numeric code second. Swapped arguments would make %s treat
// a number as a pointer.
inline constexpr WCHAR kQueueOpenFailed[] = L"(%s) ERROR - Cannot open the Message Queue. GLE Code is %d\r\n";
inline constexpr WCHAR kPowerNotificationsFailed[] =
    L"(%s) ERROR - Call to RequestPowerNotifications API failed. GLE Code is %d\r\n";
inline constexpr WCHAR kPowerStateFailed[] = L"(%s) ERROR - Calling GetSystemPowerState API failed. GLE Code is %d\r\n";
// Only the tag is filled in. This line carries no error code, so no second argument belongs in the
// call.
inline constexpr WCHAR kDisplayOn[] = L"(%s) INFO - Setting display status to ON\r\n";
inline constexpr WCHAR kDisplayOff[] = L"(%s) INFO - Setting display status to OFF\r\n";
inline constexpr WCHAR kDoze[] = L"(%s) INFO - POWER_STATE_DOZE. Visualization req allowed.\r\n";
inline constexpr WCHAR kQueueReadFailed[] =
    L"(%s) ERROR - An error occurred trying to read from the Message Queue. GLE Code is %d\r\n";
inline constexpr WCHAR kSingleWaitFailed[] = L"(%s) ERROR - WAIT_FAILED has been returned from the WFS0. GLE Code is %d\r\n";
// The adjacent literals are joined into one string by the compiler. The space that closes the
// first piece has to stay, or the words around the seam run together.
inline constexpr WCHAR kSingleWaitDefault[] =
    L"(%s) ERROR - Fallen in the default case of the switch statement. Unexpected error code from the WFS0. GLE Code "
    L"is %d\r\n";
inline constexpr WCHAR kThreadClosing[] = L"(%s) INFO - Closing now...\r\n";
inline constexpr WCHAR kThreadClosingOnErrors[] = L"(%s) ERROR - Closing due to previous errors...\r\n";
inline constexpr WCHAR kPowerMonitorClosed[] =
    L"(C_HMI_Presenter) - Power Management Transitions Monitor Thread properly closed now...\r\n";
inline constexpr WCHAR kPowerMonitorTimedOut[] =
    L"(C_HMI_Presenter) - Attempt to close Power Management Transitions Monitor Thread timedout...\r\n";
inline constexpr WCHAR kPowerMonitorCloseFailed[] =
    L"(C_HMI_Presenter) - Error closing Power Management Transitions Monitor Thread...\r\n";
inline constexpr WCHAR kPamOpenFailed[] =
    L"(%s) ERROR - Invalid error returned trying to open PAM Module. GLE code is %d\r\n";
// By its wording this covers a call that failed outright, with the last error as the number.
// kVizOnAnswer reports the code that a call returned.
inline constexpr WCHAR kVizOnCallFailed[] = L"(%s) ERROR - An error occurred calling IOCTL for VizReq_ON. GLE Code is %d\r\n";
inline constexpr WCHAR kVizOnAnswer[] =
    L"(%s) ERROR - An error occurred calling PAM_WRAP_IOCTL_VISUALISATION_ON. Returned code is %d\r\n";
// The counterpart of kVizOnCallFailed for switching off, with the same two arguments in the same
// order: tag, then last error.
inline constexpr WCHAR kVizOffCallFailed[] =
    L"(%s) ERROR - An error occurred calling IOCTL for VizReq_OFF. GLE Code is %d\r\n";
inline constexpr WCHAR kVizOffAnswer[] =
    L"(%s) ERROR - An error occurred calling PAM_WRAP_IOCTL_VISUALISATION_OFF. Returned code is %d\r\n";
// Takes the tag alone, while the two WFM0 texts that follow also need an error code.
inline constexpr WCHAR kMultipleWaitTimeout[] =
    L"(%s) ERROR - Fallen in the WAIT_TIMEOUT case of the switch statement. Unexpected returned code from the WFM0 as "
    L"no timeout is configured. Closing...\r\n";
inline constexpr WCHAR kMultipleWaitFailed[] = L"(%s) ERROR - WAIT_FAILED has been returned from the WFM0. GLE Code is %d\r\n";
inline constexpr WCHAR kMultipleWaitDefault[] =
    L"(%s) ERROR - Fallen in the default case of the switch statement. Unexpected error code from the WFM0. GLE Code "
    L"is %d\r\n";
inline constexpr WCHAR kVisualizationClosed[] = L"(C_HMI_Presenter) - Visualization Request Thread properly closed now...\r\n";
inline constexpr WCHAR kVisualizationTimedOut[] =
    L"(C_HMI_Presenter) - Attempt to close Visualization Request Thread timedout...\r\n";
inline constexpr WCHAR kVisualizationCloseFailed[] = L"(C_HMI_Presenter) - Error closing Visualization Request Thread...\r\n";
// This and the next two texts report three different outcomes of a flag check: already active, not
// allowed and not active. They take no arguments.
inline constexpr WCHAR kVisualizationAlreadyActive[] =
    L"(C_HMI_Presenter) INFO - Based on the flag check, the visualization request is already active.\r\n";
inline constexpr WCHAR kVisualizationNotAllowed[] =
    L"(C_HMI_Presenter) INFO - Based on the flag check, the visualization request is not allowed.\r\n";
inline constexpr WCHAR kVisualizationNotActive[] =
    L"(C_HMI_Presenter) INFO - Based on the flag check, the visualization request is not active.\r\n";

// ---- C_InterfacePresenter ----
inline constexpr WCHAR kForeground[] = L"(C_InterfacePresenter) - TQV is in foreground.\r\n";
inline constexpr WCHAR kBackground[] = L"(C_InterfacePresenter) - TQV is in background.\r\n";
// OnUnitsChanged fills this with distance, temperature and contents, in that order. The letters L,
// T and C are fixed text, so reordering the arguments would mislabel the values.
inline constexpr WCHAR kUnitsChanged[] = L"System Unit is Changed: L=%d  T=%d  C=%d";
// The last number is the packed value that is published, printed in decimal. Time format 1 and
// date format 2 show as T=1 D=2 and 258.
inline constexpr WCHAR kFormatChanged[] = L"System Time&Date Format has been updated: T=%d  D=%d, composed param is %d";
// Takes four numbers: local hour and minute, then the offset's hours and minutes. Nothing is
// padded, so 9:05 appears as 9:5.
inline constexpr WCHAR kLocalTimeChanged[] = L"Local Time is Changed: time=%d:%d offset=%d:%d";
// C_InterfacePresenter writes this after the client call returns, although the tag names
// TQV_MissionArchive. Search a log for the sentence, not for the presenter's name.
inline constexpr WCHAR kReadyForShutdown[] = L"(TQV_MissionArchive) INFO - ReadyForShutdown API called...shutting down...\r\n";
// %s receives kApplicationVersion, a wide string. The line is written after the version has been
// recorded and before the client is told that the application is ready.
inline constexpr WCHAR kInitCompleted[] = L"(TQV Initialization) - INFO - This is TQV v.%s, initialization completed\r\n";
// Used when the K15 request itself fails. That includes having no callback set, because Call then
// answers with an error.
inline constexpr WCHAR kK15Unreadable[] =
    L"(InterfacePresenter) INFO - Cannot detect the K15 Signal value...Forcing the K15 OFF in order to shutdown the "
    L"application\r\n";
// Used for any successfully read K15 value other than 1, not just for 0.
inline constexpr WCHAR kK15OffExit[] =
    L"(InterfacePresenter) INFO - K15 Signal is set to OFF...calling FX_HMI_EXIT_APPLICATION...\r\n";
// Used when K15 reads exactly 1. The action is the same as for an unreadable signal, so this text
// is what tells the two cases apart in a log.
inline constexpr WCHAR kK15OnForce[] =
    L"(InterfacePresenter) INFO - Forcing the K15 OFF in order to shutdown the application\r\n";
// Written when FX_REMOTECALIB_GET does not succeed. The check ends there, without a reset or a
// notification.
inline constexpr WCHAR kRemoteCalibGetFailed[] =
    L"(C_InterfacePresenter) ERROR - Fallen into TM_WM_EXT_APP_ISFOREGROUND and failed to retrieve Remote Calibration "
    L"Data...\r\n";
inline constexpr WCHAR kRebootedForCalibration[] =
    L"(C_InterfacePresenter) INFO - System has been rebooted in response to a Remote Calibration Data update.\r\n";
inline constexpr WCHAR kCalibResetFailed[] =
    L"(C_InterfacePresenter) ERROR - An error occurred trying to reset the Remote Calibration Data Update flag...\r\n";
// Written before the notification request is sent, so it proves the reset but not that the popup
// appeared.
inline constexpr WCHAR kCalibResetDone[] =
    L"(C_InterfacePresenter) INFO - Remote Calibration Data Update flag has been reset successfully.Showing the "
    L"notification popup...\r\n";
// A path relative to HKEY_LOCAL_MACHINE. RecordVersion opens this key but does not create it, so
// the key has to exist already.
inline constexpr WCHAR kVersionKey[] = L"Software\\Ostravelt\\ThirdPartyApp\\TQV";
// Names the string value under kVersionKey that RecordVersion reads, compares and rewrites.
inline constexpr WCHAR kVersionValue[] = L"Version";
inline constexpr WCHAR kRegistryOpenFailed[] = L"An error occurred trying to access the system registry. GLE Code [%d].\r\n";
// Written after any failed read of the stored value, whatever the error code. A stored but
// different version is replaced without this line.
inline constexpr WCHAR kVersionFirstTime[] =
    L"Creating the application version under the system registry for the first time.\r\n";
inline constexpr WCHAR kVersionSame[] = L"Same application version detected under the system registry.\r\n";
// The number is the result returned by RegSetValueExW, not a value fetched through GetLastError.
inline constexpr WCHAR kVersionWriteFailed[] =
    L"An error occurred trying to update the application version under the system registry. GLE Code [%d].\r\n";

}  // namespace hmi_presenter_text
