// The texts the mission management writes, copied exactly.
#pragma once

#include <platform/types.h>

namespace mission_text {

// ---- facade ------------------------------------------------------------------------------
inline constexpr LPCWSTR kFacadeClass = L"__MISSIONDRIVERFACADEAPPLICATION_WINDOW_CLASS__";
inline constexpr LPCWSTR kFacadeWindow = L"MISSIONDRIVERFACADEAPPLICATIONINIT";
// The facade has two lines for each presenter, one for a missing object and one for a failed
// TM_INT_STARTMODULE, so the log tells the two causes apart. They hold no placeholder, and like
// the others they carry their own \r\n, because OutputDebugStringW adds no line break.
inline constexpr LPCWSTR kTimeNull = L"(CMissionDriverFacade) ERROR - systemTimePresenter is NULL.\r\n";
inline constexpr LPCWSTR kTimeStartFailed =
    L"(CMissionDriverFacade) ERROR - systemTimePresenter failed processing TM_INT_STARTMODULE.\r\n";
inline constexpr LPCWSTR kSummaryNull = L"(CMissionDriverFacade) ERROR - missionSummaryEventPresenter is NULL.\r\n";
// The severity word is plain text inside the string. MissionLog takes no level argument, so
// changing ERROR or INFO alters what a log reader sees and nothing else.
inline constexpr LPCWSTR kSummaryStartFailed =
    L"(CMissionDriverFacade) ERROR - missionSummaryEventPresenter failed processing TM_INT_STARTMODULE.\r\n";
inline constexpr LPCWSTR kFragmentNull = L"(CMissionDriverFacade) ERROR - missionFragmentInfoPresenter is NULL.\r\n";
inline constexpr LPCWSTR kFragmentStartFailed =
    L"(CMissionDriverFacade) ERROR - missionFragmentInfoPresenter failed processing TM_INT_STARTMODULE.\r\n";
inline constexpr LPCWSTR kDriverNull = L"(CMissionDriverFacade) ERROR - driverIDPresenter is NULL.\r\n";
inline constexpr LPCWSTR kDriverStartFailed =
    L"(CMissionDriverFacade) ERROR - driverIDPresenter failed processing TM_INT_STARTMODULE.\r\n";
inline constexpr LPCWSTR kMissionNull = L"(CMissionDriverFacade) ERROR - missionIDPresenter is NULL.\r\n";
inline constexpr LPCWSTR kMissionStartFailed =
    L"(CMissionDriverFacade) ERROR - missionIDPresenter failed processing TM_INT_STARTMODULE.\r\n";

// ---- driver identification ---------------------------------------------------------------
inline constexpr LPCWSTR kDriverConfigFailed =
    L"(DriverID Presenter) ERROR - Configuration failed. Cannot start the thread.\r\n";
inline constexpr LPCWSTR kDriverStopFailed =
    L"(DriverID Presenter) ERROR - An error occurred stopping the daemon thread.\r\n";
// The single %d expects an int. MissionLog is variadic, so the compiler does not check the
// argument's type against the text; a DWORD code is best cast to int, as mission_time.cpp does.
inline constexpr LPCWSTR kDriverGetConfigFailed =
    L"(DriverID Module) ERROR - Calling FX_GETCONFIG_DRIVERMODULE resulted in a failure. Returned code is %d.\r\n";
inline constexpr LPCWSTR kDriverAllocFailed =
    L"(DriverID Module) ERROR - Failed to allocate memory for an internal buffer.\r\n";
inline constexpr LPCWSTR kDummyDriver = L"(DriverID_Module) INFO - Dummy Driver ID received at the CAN Layer\r\n";
inline constexpr LPCWSTR kRealDriver = L"(DriverID_Module) INFO - Real Driver ID received at the CAN Layer\r\n";
inline constexpr LPCWSTR kNewDriver =
    L"(DriverID_Module) INFO - Received Driver ID is different from the previous one...\r\n";
// The compiler joins adjacent literals without adding anything, so the blank at the end of the
// first piece is what separates "failed." from "Cannot". Each piece also keeps its own L prefix.
inline constexpr LPCWSTR kArchiveCheckFailed =
    L"(DriverID_Module) ERROR - Check on 'telematic services flag' and 'offboard archive enable flag' failed. "
    L"Cannot proceed with the Download request for Mission Archive.\r\n";
inline constexpr LPCWSTR kArchiveDeleted = L"(DriverID_Module) INFO - Offboard Mission Archive successfully deleted.\r\n";
// The GLE code is the value of GetLastError, which the next API call may overwrite. It has to be
// fetched directly after the failing call, before any other line is logged.
inline constexpr LPCWSTR kArchiveDeleteFailed =
    L"(DriverID_Module) ERROR - An error occurred trying to delete the Offboard Mission Archive. GLE Code is %d.\r\n";
inline constexpr LPCWSTR kArchiveForwarding =
    L"(DriverID_Module) INFO - Forwarding the Mission Archive Download request...\r\n";
inline constexpr LPCWSTR kArchiveAccepted =
    L"(DriverID_Module) INFO - Download request for Mission Archive has been accepted into the GPRS Queue.\r\n";
inline constexpr LPCWSTR kArchiveNotAccepted =
    L"(DriverID_Module) WARNING - Download request for Mission Archive has not been accepted into the GPRS "
    L"Queue.\r\n";
inline constexpr LPCWSTR kArchiveNotForwarded =
    L"(DriverID_Module) WARNING - Download request for Mission Archive has not been forwarded based on the Driver "
    L"ID status.\r\n";
// Each doubled backslash is one character in the path: \tmp\MissionArchive\HTTPArchive.xml. It
// starts at the root and names no drive.
inline constexpr LPCWSTR kOffboardArchiveFile = L"\\tmp\\MissionArchive\\HTTPArchive.xml";

// ---- mission identification -----------------------------------------------------------------
inline constexpr LPCWSTR kNoTelematicServices =
    L"(MissionIDPresenter) ERROR - Cannot acquire the TELEMATIC_SERVICES_SW_Enable (ID 0xA115) value.\r\n";
inline constexpr LPCWSTR kNoVrqTrigger = L"(MissionIDPresenter) ERROR - Cannot acquire the vrqBasedTrigger flag value.\r\n";
// Only this direction needs a text, because the presenter's m_criterion starts out as
// MISSION_CRITERION_BASE and Extended is the departure from it.
inline constexpr LPCWSTR kSwitchingExtended =
    L"(MissionIDPresenter) INFO - Switching to the 'extended' mission management based on the received "
    L"configuration.\r\n";
// The text itself names the fallback, ignition off. Whoever changes the assumed value must change
// this sentence with it.
inline constexpr LPCWSTR kNoK15 =
    L"(MissionIDPresenter) WARNING - Unable to retrieve the K15 status. Assuming we are in K15 OFF.\r\n";
inline constexpr LPCWSTR kNewMission = L"(MissionIDPresenter) INFO - New mission is going to start right now...\r\n";
inline constexpr LPCWSTR kNoModelForCallback =
    L"(MissionIDPresenter) WARNING - Unable to set the function pointer value as the Model Instance is NULL.\r\n";
inline constexpr LPCWSTR kModelNotCreated = L"(MissionIDPresenter) ERROR - Cannot create the model instance.\r\n";
inline constexpr LPCWSTR kBaseCriterion = L"(MissionIDModel) INFO - Base Mission Detection Criteria received...\r\n";
inline constexpr LPCWSTR kExtendedCriterion =
    L"(MissionIDModel) INFO - Extended Mission Detection Criteria received...\r\n";
inline constexpr LPCWSTR kInvalidCriterion =
    L"(MissionIDModel) ERROR - Invalid Mission Detection Criteria received...\r\n";
inline constexpr LPCWSTR kVrqStartFailed =
    L"(MissionIDModel) ERROR - An error occurred trying to start the VRQ Mission Daemon thread. Returned code is "
    L"%d\r\n";
inline constexpr LPCWSTR kVrqEnableFailed =
    L"(MissionIDModel) WARNING - An error occurred trying to set the VRQ Trigger based flag to ENABLED state. "
    L"Returned code is %d\r\n";
inline constexpr LPCWSTR kVrqEnabled = L"(MissionIDModel) INFO - VRQ Trigger based flag has been set to ENABLED state.\r\n";
// The reading and the writing of the mission number file have separate texts, each with one %d for
// the code, so a log shows which direction failed.
inline constexpr LPCWSTR kMidReadFailed =
    L"(MissionIDModel) ERROR - MID File de-serialization failed...reported error code is %d\r\n";
inline constexpr LPCWSTR kMidWriteFailed =
    L"(MissionIDModel) ERROR - MID File serialization failed...reported error code is %d\r\n";
// The default number is written into the text as [1] and is not filled in by a placeholder. If the
// default changes, the text does not follow by itself.
inline constexpr LPCWSTR kMidDefault =
    L"(MissionIDModel) ERROR - Unable to de-serialize the Mission ID information...setting Mission ID to its "
    L"default value [1].\r\n";
inline constexpr LPCWSTR kMissionStarted = L"(MissionIDModel) INFO - Mission started...\r\n";
// The wording is fixed, grammar included, here and in kMissionNotStopped; log searches for these
// lines depend on every character.
inline constexpr LPCWSTR kMissionNotStarted =
    L"(MissionIDModel) ERROR - Mission did not started although we performed FX_INTMISSION_STARTEDANNOUNCE.\r\n";
inline constexpr LPCWSTR kMissionStopped = L"(MissionIDModel) INFO - Mission stopped...\r\n";
inline constexpr LPCWSTR kMissionNotStopped =
    L"(MissionIDModel) ERROR - Mission did not stopped although we performed FX_INTMISSION_STARTEDANNOUNCE.\r\n";
// The event, the procedure and the error code are spelled out as text. Renaming any of them in the
// code leaves this line unchanged, so a search for the old name still ends here.
inline constexpr LPCWSTR kKeyOffStopFailed =
    L"(MissionIDModel) ERROR - MEVT_KEYOFF - Received a K15OFF event, and calling Perform_StopMissionProcedure "
    L"returned TM_ERR_GENERIC_ERROR...\r\n";
inline constexpr LPCWSTR kMissionEndedStopFailed =
    L"(MissionIDModel) ERROR - MEVT_MISSION_ENDED - Received a MEVT_MISSION_ENDED event, and calling "
    L"Perform_StopMissionProcedure returned TM_ERR_GENERIC_ERROR...\r\n";

// ---- VRQ Mission Daemon --------------------------------------------------------------------------
inline constexpr LPCWSTR kStartMissionEvent = L"HNIF_VRQEvt_StartMission";
// Windows compares event names character by character and with regard to case. With one letter
// changed the daemon would hold a different event object from the platform and would wait on it in
// vain.
inline constexpr LPCWSTR kStopMissionEvent = L"HNIF_VRQEvt_StopMission";
// The lines about starting and stopping the daemon carry the tag (MissionIDModel), while those
// from kVrqShutdown on carry (VRQ Mission Daemon). Filtering a log for the daemon needs both tags.
inline constexpr LPCWSTR kVrqAlreadyStarted =
    L"(MissionIDModel) WARNING - VRQ Mission Management Daemon Thread has already been started\r\n";
inline constexpr LPCWSTR kVrqDisableFailed =
    L"(MissionIDModel) WARNING - An error occurred trying to set the VRQ Trigger based flag to DISABLED state. "
    L"Returned code is %d\r\n";
inline constexpr LPCWSTR kVrqDisabled =
    L"(MissionIDModel) INFO - VRQ Trigger based flag has been set to DISABLED state.\r\n";
// Kept apart from kVrqStopFailed because a timeout leaves the thread possibly still running,
// whereas the other text reports that the stop itself failed.
inline constexpr LPCWSTR kVrqStopTimeout =
    L"(MissionIDModel) WARNING - Timeout occurred trying to stop the VRQ Mission Management Daemon Thread\r\n";
inline constexpr LPCWSTR kVrqStopFailed =
    L"(MissionIDModel) ERROR - An error occurred trying to stop the VRQ Mission Management Daemon Thread\r\n";
inline constexpr LPCWSTR kVrqShutdown = L"(VRQ Mission Daemon) INFO - Received shutdown command...\r\n";
// Ignition on only enables the detection. The mission itself begins later, with the platform's
// start event or a trip status that reports one.
inline constexpr LPCWSTR kVrqK15On =
    L"(VRQ Mission Daemon) INFO - K15 ON detected. Enabled VRQ Start/Stop mission detection...\r\n";
// Ignition off does two things under the Extended criterion: it ends a mission that is still
// running and it stops further detection, so the text names both.
inline constexpr LPCWSTR kVrqK15Off =
    L"(VRQ Mission Daemon) INFO - K15 OFF detected. Stopping ongoing mission (if any) and disabling VRQ Start/Stop "
    L"mission detection...\r\n";
inline constexpr LPCWSTR kVrqStartEvent = L"(VRQ Mission Daemon) INFO - Received 'Mission started' event from VRQ...\r\n";
inline constexpr LPCWSTR kVrqStopEvent = L"(VRQ Mission Daemon) INFO - Received 'Mission stopped' event from VRQ...\r\n";
inline constexpr LPCWSTR kVrqPoll = L"(VRQ Mission Daemon) INFO - Periodic check on mission status...\r\n";
inline constexpr LPCWSTR kVrqWaitFailed =
    L"(VRQ Mission Daemon) ERROR - VRQ Mission Daemon thread encountered an error while waiting. GLE Code is %d. "
    L"Shutting down due to previous errors.\r\n";
// This one speaks of an event and kVrqStatusIgnored of a mission status, so the log shows which of
// the daemon's two inputs was dropped while the ignition was off.
inline constexpr LPCWSTR kVrqIgnoredK15Off = L"(VRQ Mission Daemon) WARNING - Event will be ignored as we are in K15 OFF.\r\n";
inline constexpr LPCWSTR kVrqStarting = L"(VRQ Mission Daemon) INFO - Starting a new mission...\r\n";
inline constexpr LPCWSTR kVrqAnotherOngoing = L"(VRQ Mission Daemon) WARNING - Another mission was ongoing...\r\n";
inline constexpr LPCWSTR kVrqNotOngoing = L"(VRQ Mission Daemon) WARNING - Mission was not ongoing...\r\n";
inline constexpr LPCWSTR kVrqStopping = L"(VRQ Mission Daemon) INFO - Stopping current mission...\r\n";
inline constexpr LPCWSTR kVrqStatusIgnored =
    L"(VRQ Mission Daemon) WARNING - Mission status will be ignored as we are in K15 OFF.\r\n";
inline constexpr LPCWSTR kVrqAlreadyOngoing = L"(VRQ Mission Daemon) WARNING - Mission was already ongoing...\r\n";
inline constexpr LPCWSTR kVrqModemFailed =
    L"(VRQ Mission Daemon) WARNING - Modem API failed trying to get the mission status...\r\n";

// ---- mission timing ----------------------------------------------------------------------------
inline constexpr LPCWSTR kConvertFailed =
    L"(MTimeRecordArchive) ERROR - ConvertMillisecondDeltaToSystemTime failed during conversion.\r\n";
// Written by AddMillisecondsDeltaToCurrentTime when the time to be advanced is no valid date. The
// tag names the archive, though the caller is the daemon's Refresh.
inline constexpr LPCWSTR kFileTimeFailed =
    L"(MTimeRecordArchive) ERROR - SystemTimeToFileTime failed during conversion. GLE code is %d\r\n";
// StartMission refuses the second start; the mission already running stays active and keeps its
// number.
inline constexpr LPCWSTR kMissionAlreadyActive =
    L"(DT Daemon) ERROR - Received Start Mission Notification but mission was already active...\r\n";
// AddMissionRecord leaves the existing record untouched, start tick included, and answers false.
inline constexpr LPCWSTR kRecordAlreadyPresent =
    L"(MTimeRecordArchive) ERROR - A record is already present into the archive for mission with ID %d\r\n";
// EndMission writes this before it looks at the archive, so no record changes.
inline constexpr LPCWSTR kNoMissionActive =
    L"(DT Daemon) ERROR - Received End Mission Notification but no mission was active...\r\n";
// LogTimeLine fills the seven places in this order: mission, day, month, year, hour, minute,
// second. Nothing is padded, so 08:04:09 appears as 8:4:9.
inline constexpr LPCWSTR kMissionStartLine = L"(MTimeRecordArchive) INFO - Mission %d start: %d/%d/%d @ %d:%d:%d\r\n";
inline constexpr LPCWSTR kMissionEndLine = L"(MTimeRecordArchive) INFO - Mission %d end: %d/%d/%d @ %d:%d:%d\r\n";
// Six integers: mission, days, hours, minutes, seconds, milliseconds. There are no leading zeros,
// so 1 day, 2 h, 3 min, 4 s and 5 ms appears as "1 Days, 2:3:4.5".
inline constexpr LPCWSTR kMissionDurationLine =
    L"(MTimeRecordArchive) INFO - Mission %d duration: %d Days, %d:%d:%d.%d (hh:mm:ss.ms).\r\n";
inline constexpr LPCWSTR kDaemonWaitFailed =
    L"(DT Daemon) ERROR - DateTime daemon thread got WAIT_FAILED while waiting on the Stop Event Handle...\r\n";
// Often the second line for one failure: kConvertFailed or kFileTimeFailed comes first and names
// the cause. It stands alone when only the conversion back to a date failed.
inline constexpr LPCWSTR kDeriveFailed =
    L"(DT Daemon) ERROR - An error occurred while trying to calculate the derived system time. "
    L"AddMillisecondsDeltaToCurrentTime API failed.\r\n";
// WFSO is WaitForSingleObject. The text belongs to the 3000 ms limit in DateTimeDaemon::Stop,
// which then answers TM_ERR_THREAD_WAIT_TIMEOUT.
inline constexpr LPCWSTR kStopTimeout =
    L"(DT Daemon) ERROR - WFSO returned WAIT_TIMEOUT while waiting for DateTime daemon thread to shut-down...\r\n";
inline constexpr LPCWSTR kStopWaitFailed =
    L"(DT Daemon) ERROR - WFSO returned WAIT_FAILED while waiting for DateTime daemon thread to shut-down...\r\n";
// The two numbers in brackets are the row, taken from the mission number, and the column, taken
// from the fragment number. The instance selects the table and is not repeated there.
inline constexpr LPCWSTR kFragmentAssigned =
    L"(MTimeRecordArchive) INFO - AddTHFragmentTimeDataRecord - Mission %d, Fragment %d, Instance %d - Assigned "
    L"Fragment location [%d][%d].\r\n";
// Written on ending or reading a fragment whose slot holds another fragment number. An instance
// beyond the tables is refused without any line.
inline constexpr LPCWSTR kFragmentNotPresent =
    L"(MTimeRecordArchive) ERROR - Mission %d, Fragment %d, Instance %d - Fragment is not present at the expected "
    L"location [%d][%d].\r\n";
// The record exists but has not been closed with a usable time. A mission that is still running is
// the ordinary case; its timing comes from FX_MISSIONTIME_GET_MISSIONTIMING instead.
inline constexpr LPCWSTR kRecordNotValid =
    L"(MTimeRecordArchive) ERROR - Item found for mission ID %d, but no valid time reference.\r\n";
// Only GetMissionTiming writes this; GetMissionRecord answers an unknown number with the same
// error code but without a line.
inline constexpr LPCWSTR kNoRecordFound = L"(DT Daemon) ERROR - No record found for mission id %d\r\n";
inline constexpr LPCWSTR kIntermediateFailed =
    L"(DT Daemon) ERROR - FixEndTimeBasedOnMillisecondsDelta failed creating an intermediate record for mission id "
    L"%d\r\n";
// Reports that the archive object could not be created. A failed allocation of the queue inside it
// does not lead here; AddMissionRecord then just answers false.
inline constexpr LPCWSTR kArchiveNotInitialized =
    L"(DT Daemon) ERROR - Mission Timing Data Archive has not been initialized...\r\n";

}  // namespace mission_text

// Writes one formatted debug line (Microsoft format).
void MissionLog(LPCWSTR format, ...);
