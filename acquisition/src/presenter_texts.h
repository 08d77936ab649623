// Texts of the data-acquisition facade and its presenters: their debug
// lines, window class and window name, copied exactly.
#pragma once

#include <platform/types.h>

namespace dacq_texts {

// This and the window name go to the CModuleFacade constructor together with the window procedure.
// Code that looks the window up by class or name needs exactly these characters, so a change here
// has to be made there too.
inline constexpr wchar_t kWindowClass[] = L"__DATAACQUISITIONFACADEAPPLICATION_WINDOW_CLASS__";
inline constexpr wchar_t kWindowName[] = L"DATAACQUISITIONFACADEAPPLICATIONINIT";

// ---- CAN presenter ----
inline constexpr wchar_t kLastError[] = L"(CANModule) ERROR - Last encountered error is '%s'\r\n";
inline constexpr wchar_t kMissionSignalsFailed[] =
    L"(CANModule) ERROR - Cannot perform the mission module custom signals initialization.\r\n";
inline constexpr wchar_t kDriverSignalsFailed[] =
    L"(CANModule) ERROR - Cannot perform the driver module custom signals initialization.\r\n";
inline constexpr wchar_t kTimeSignalsFailed[] =
    L"(CANModule) ERROR - Cannot perform the system time module custom signals initialization.\r\n";
// A format, not a finished line: %s stands for one wide string where the signal's name belongs, so
// the text has to pass through a wide formatter before output.
inline constexpr wchar_t kRegistrationFailed[] =
    L"(CANModule) ERROR - An error occurred while registering the %s signal.\r\n";
inline constexpr wchar_t kCustomSignalsDone[] =
    L"(CANModule) INFO - Custom signal initialization has been successfully performed.\r\n";
// The start texts tell apart where a start failed: no model, a model that is not initialized,
// threads not configured, the notification monitor, or the bus threads.
inline constexpr wchar_t kStartNoModel[] =
    L"(CANModule) ERROR - Cannot process start command as the CAN Model has not been created (NULL ref).\r\n";
// Adjacent literals join into one string; the space after "bad" belongs to the first part, or the
// two words would run together.
inline constexpr wchar_t kStartNotInitialized[] =
    L"(CANModule) ERROR - Cannot process start command as the CAN Model is not initialized (due to bad "
    L"configuration).\r\n";
inline constexpr wchar_t kStartNotConfigured[] =
    L"(CANModule) ERROR - Cannot process start command as an error occurred while configuring CAN Bus threads.\r\n";
inline constexpr wchar_t kStartMonitorFailed[] =
    L"(CANModule) ERROR - StartCANBusNotificationMonitorThread API failed.\r\n";
inline constexpr wchar_t kStartBusThreadsFailed[] =
    L"(CANModule) ERROR - An error occurred while starting CAN Bus threads.\r\n";

// The custom signals' names in their lines, in registration order.
inline constexpr const wchar_t* kSignalNames[] = {
    L"K15",          L"Odometry",  L"Fuel Level", L"Vehicle Speed", L"Instrument Cluster Acknowledge",
    L"Driver Card", L"Driver ID", L"Date Time",
};

// The event thread's lines, by event index (the stop has none).
inline constexpr const wchar_t* kEventLines[] = {
    L"################## KEY ON EVENT ##################\r\n",
    L"################## KEY OFF EVENT ##################\r\n",
    L"################## DRIVER CARD ID RECEIVED EVENT ##################\r\n",
    nullptr,
    L"################## DRIVER CARD INSERTED EVENT ##################\r\n",
    L"################## DRIVER CARD NOT INSERTED EVENT ##################\r\n",
};

// ---- GPS presenter ----
inline constexpr wchar_t kGpsStartFailed[] =
    L"(GPSModule) ERROR - An error occurred trying to start the GPS Monitor thread...\r\n";
// StopMonitor hands this to OutputDebugStringW as it stands. That call adds no line break and
// expands no placeholders, so the text carries its own line ending and must not contain a format
// specifier.
inline constexpr wchar_t kGpsStopFailed[] =
    L"(GPSModule) ERROR - An error occurred trying to stop the GPS Monitor thread...\r\n";

}  // namespace dacq_texts
