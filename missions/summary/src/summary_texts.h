// The texts the mission summary writes: debug lines, message boxes, file
// name and record formats. Copied exactly; each lives here once.
#pragma once

namespace summary_text {

// ---- start and stop --------------------------------------------------------------------------
inline constexpr wchar_t kBoxTitle[] = L"Error";
// Takes no arguments; both configuration files are named in the text itself.
inline constexpr wchar_t kBoxNoScoreList[] =
    L"Mission Summary Module: Cannot start this module due to score list unavailability. Check XML configuration "
    L"(ConnectionConfig.xml and TQVInfoConfig.xml).\r\n";
// Differs from the box above in its cause: here the sizes disagree, there the list is unavailable.
inline constexpr wchar_t kBoxScoreMismatch[] =
    L"Mission Summary Module: Cannot start this module due to score size mismatch. Check XML configuration "
    L"(coherence for scores into ConnectionConfig.xml and TQVInfoConfig.xml).\r\n";
// The one %d takes the error number.
inline constexpr wchar_t kBoxAllocation[] =
    L"Mission Summary Module: Cannot start this module due to memory allocation issues. GLE Code is %d\r\n";
// The expected count comes first and the obtained count second. Both are %d, so swapped arguments
// would compile and print the wrong way round.
inline constexpr wchar_t kRecoveryAllocation[] =
    L"(RecoveryActions) ERROR - Configuration of Recovery Actions thread resulted in a failure. Please check the "
    L"scores configuration for both TQV and VKR Dlls. Expected scores counter [%d], obtained scores counter [%d]\r\n";
inline constexpr wchar_t kUpdaterStartFailed[] =
    L"(MissionSummaryInfo) ERROR - An error occurred trying to start the mission summary information updater "
    L"thread...\r\n";
// This line about the event thread carries the (MissionSummaryInfo) prefix, while its stop lines
// below carry (EventsHandler). A log search for that thread needs both.
inline constexpr wchar_t kHandlerStartFailed[] =
    L"(MissionSummaryInfo) ERROR - An error occurred trying to start the mission event information updater "
    L"thread...\r\n";
// A timeout and a failed close have separate lines, so the log tells them apart.
inline constexpr wchar_t kUpdaterStopTimeout[] = L"(MissionSummaryInfo) ERROR - Attempt to close thread timedout...\r\n";
inline constexpr wchar_t kUpdaterStopFailed[] = L"(MissionSummaryInfo) ERROR - Error closing thread...\r\n";
inline constexpr wchar_t kHandlerStopTimeout[] = L"(EventsHandler) ERROR - Attempt to close thread timedout...\r\n";
// The second space after "ERROR -" belongs to the text.
inline constexpr wchar_t kHandlerStopFailed[] = L"(EventsHandler) ERROR -  Error closing thread...\r\n";

// ---- missions and frozen events ----------------------------------------------------------------
inline constexpr wchar_t kAppVersion[] = L"5.9.3.9";
// The %d takes the mission number; a DWORD is cast to int for such a placeholder, as the report
// writer does.
inline constexpr wchar_t kMissionUpdated[] = L"(DAVE) INFO - Mission ID successfully updated to %d\r\n";
inline constexpr wchar_t kFreezeNullPointer[] =
    L"(DAVE) ERROR - Invalid input pointer passed for FX_MISSIONSUMMARY_FREEZE_EVT_INFO\r\n";
inline constexpr wchar_t kFreezeNotInitialized[] =
    L"(DAVE) ERROR - This module has not been initialized yet. Cannot execute FX_MISSIONSUMMARY_FREEZE_EVT_INFO\r\n";
inline constexpr wchar_t kFreezeNoMission[] =
    L"(DAVE) ERROR - No valid mission ID to complete FX_MISSIONSUMMARY_FREEZE_EVT_INFO\r\n";
// The only one of the freeze lines with an argument: the mission number.
inline constexpr wchar_t kFreezeNoRecord[] = L"(DAVE) ERROR - Cannot find information for Mission #%d\r\n";
// A warning, unlike the freeze errors above.
inline constexpr wchar_t kFreezeNoTiming[] =
    L"(DAVE) WARNING - FX_MISSIONSUMMARY_FREEZE_EVT_INFO - No Valid Timing data.\r\n";

// ---- summary updater ---------------------------------------------------------------------------
inline constexpr wchar_t kPollingEnabled[] =
    L"(DAVE) INFO - Received start mission notification...enabling polling mechanism\r\n";
inline constexpr wchar_t kPollingDisabled[] =
    L"(DAVE) INFO - Received stop mission notification...disabling polling mechanism\r\n";
inline constexpr wchar_t kRefreshNoMission[] = L"(DAVE) WARNING - No valid mission ID, cannot update information...\r\n";
// The %d takes the code that the failed query returned.
inline constexpr wchar_t kNoMissionId[] =
    L"(DAVE) ERROR - An error occurred while retrieving the Mission ID. Returned code is %d.\r\n";
inline constexpr wchar_t kNoDetails[] = L"(DAVE) ERROR - An error occurred while retrieving the Mission Summary Details.\r\n";
// Gives neither path nor error number; kSummaryLost carries both.
inline constexpr wchar_t kSummaryFailed[] =
    L"(DAVE) ERROR - An error occurred while creating the Mission Summary Report.\r\n";

// ---- report files ------------------------------------------------------------------------------
inline constexpr wchar_t kNullReportDetails[] = L"(DAVE) ERROR - Received input pointer for report details is NULL.\r\n";
// WriteSummaryReport logs this for a null queue element, which the text calls the mission header
// details.
inline constexpr wchar_t kNullHeaderDetails[] =
    L"(DAVE) ERROR - Received input pointer for mission header details is NULL.\r\n";
// Logged when the record's timing is not valid, just before the system time is put in as both
// start and end.
inline constexpr wchar_t kOldTiming[] =
    L"(DAVE) WARNING - Formatting the destination file name. No Valid Timing data, using old timing mechanism.\r\n";
inline constexpr wchar_t kNewTiming[] =
    L"(DAVE) INFO - Formatting the destination file name. Valid Timing data using new timing mechanism.\r\n";
// The default value is the fixed "0" in the formats without a device, in the file name and in the
// record.
inline constexpr wchar_t kDeviceInvalid[] =
    L"(DAVE) WARNING - Pelmaris Device ID is invalid, setting it to its default value.\r\n";
// Logged when the first write of the summary fails, which includes a file that could not be
// created. kSummaryLost follows with the path and the number.
inline constexpr wchar_t kFlushFailed[] = L"(DAVE) ERROR - Failed to flush the buffer content to the destination file.\r\n";
// ReportLost passes the wide path first and the error number second. kEventLost goes through the
// same call, so the two texts must keep the same placeholders in the same order.
inline constexpr wchar_t kSummaryLost[] = L"(DAVE) ERROR - The mission summary %s could not be written (error %d).\r\n";
inline constexpr wchar_t kEventLost[] = L"(DAVE) ERROR - The event report %s could not be written (error %d).\r\n";
// The %d takes the mission number. Only the summary logs this; the recovered candidate passes over
// a missing tracking report silently.
inline constexpr wchar_t kNoTrackingReport[] = L"(DAVE) WARNING - Tracking report has not been found for MID %d\r\n";
inline constexpr wchar_t kTrackingEmpty[] = L"(DAVE) WARNING - Tracking file is Empty\r\n";
// The %s takes the wide path, which exists here because the conversion succeeded.
inline constexpr wchar_t kTrackingDeleteFailed[] = L"(DAVE) ERROR - DeleteFile failed for Tracking report named %s\r\n";
// The capital %S takes the narrow name: this line is logged when no wide form could be made.
inline constexpr wchar_t kTrackingNameFailed[] =
    L"(DAVE) ERROR - File name conversion failed for Tracking report named %S\r\n";

// Every part after the year is padded to two digits, so March prints as 03. The time has no
// colons, which Windows does not allow in file names.
inline constexpr wchar_t kStampFormat[] = L"%d-%02d-%02dT%02d%02d%02dZ";
// The closing backslash is needed: the file name is appended directly. The same holds for the
// event folder.
inline constexpr wchar_t kSummaryFolder[] = L"\\tmp\\SUMMARY\\";
inline constexpr wchar_t kEventFolder[] = L"\\tmp\\EVENT\\";
// The arguments are device, mission, stamp and program counter. Device AB12, mission 41 and
// counter 7 give S_AB12_M41_2024-03-05T081502Z_P7.
inline constexpr wchar_t kSummaryName[] = L"S_%s_M%d_%s_P%d";
// The device is the literal 0, so the argument list starts with the mission. The remaining three
// must stay in the order of the format above, because ReportName passes them alike for both.
inline constexpr wchar_t kSummaryNameNoDevice[] = L"S_0_M%d_%s_P%d";
// Has the same placeholders as kSummaryName, since ReportName serves both reports; only the
// leading letter differs.
inline constexpr wchar_t kEventName[] = L"E_%s_M%d_%s_P%d";
inline constexpr wchar_t kEventNameNoDevice[] = L"E_0_M%d_%s_P%d";
// Goes into the label of the queue element for summaries and events alike.
inline constexpr wchar_t kQueueLabel[] = L"0";
// Stands in the driver field when no usable text exists, so the field is not left empty. It is
// separate from the queue label although the text is the same, so one can change without the
// other.
inline constexpr wchar_t kUnavailable[] = L"0";

// After the device come the version with its two builds, mission, start, end, latitude, longitude,
// altitude, heading, fix indicator, last odometer, program counter, driver and popup flag, then
// first odometer, first fuel and last fuel. The second field is empty. Times print as 14 digits,
// such as 20240305081502. A changed placeholder needs the same change in the field macros and in
// the variant without a device. The final bar lets the score section follow directly.
inline constexpr wchar_t kSummaryRecord[] =
    L"S01||%s|%s_%u_%u|%d|%d%02d%02d%02d%02d%02d|%d%02d%02d%02d%02d%02d|%f|%f|%f|%f|%d|%d|%d|%s|%d|%d|%f|%f|";
// Must match the format above placeholder for placeholder after the device, because both take the
// same field macro.
inline constexpr wchar_t kSummaryRecordNoDevice[] =
    L"S01||0|%s_%u_%u|%d|%d%02d%02d%02d%02d%02d|%d%02d%02d%02d%02d%02d|%f|%f|%f|%f|%d|%d|%d|%s|%d|%d|%f|%f|";
// The head is that of the summary up to the popup flag. Then comes the event entry: number, time,
// latitude, longitude, fix indicator and speed, parted by commas and ended by a semicolon. No bar
// closes the record.
inline constexpr wchar_t kEventRecord[] =
    L"E01||%s|%s_%u_%u|%d|%d%02d%02d%02d%02d%02d|%d%02d%02d%02d%02d%02d|%f|%f|%f|%f|%d|%d|%d|%s|%d|%d,"
    L"%d%02d%02d%02d%02d%02d,%f,%f,%d,%f;";
// Differs from kEventRecord only in the fixed "0" for the device; the event entry must be changed
// in both together.
inline constexpr wchar_t kEventRecordNoDevice[] =
    L"E01||0|%s_%u_%u|%d|%d%02d%02d%02d%02d%02d|%d%02d%02d%02d%02d%02d|%f|%f|%f|%f|%d|%d|%d|%s|%d|%d,"
    L"%d%02d%02d%02d%02d%02d,%f,%f,%d,%f;";
// Used for UINT8 and UINT32 scores. The semicolon ends an entry, so entries can be joined without
// a separator.
inline constexpr wchar_t kScoreUnsigned[] = L"S%d=%u;";
// Used for UINT16 scores, whose word prints as a signed number.
inline constexpr wchar_t kScoreSigned[] = L"S%d=%d;";
// Prints six decimals: score 7 with 12.5 gives "S7=12.500000;".
inline constexpr wchar_t kScoreDouble[] = L"S%d=%f;";

// ---- recovery actions ---------------------------------------------------------------------------
inline constexpr wchar_t kRecoveryStartFailed[] =
    L"(MissionSummaryInfo) ERROR - An error occurred trying to start the recovery actions manager thread...\r\n";
// Shutting down has its own line beside the timeout and close failures below, so three different
// stop problems can be told apart.
inline constexpr wchar_t kRecoveryShutdownFailed[] =
    L"(MissionSummaryInfo) ERROR - An error occurred trying to shut-down the recovery actions manager thread...\r\n";
inline constexpr wchar_t kRecoveryStopTimeout[] =
    L"(MissionSummaryInfo) ERROR - Attempt to close recovery actions thread timedout...\r\n";
inline constexpr wchar_t kRecoveryStopFailed[] = L"(MissionSummaryInfo) ERROR - Error closing recovery actions thread...\r\n";
// Tells that the default period is used instead, so this is not a reason to stop.
inline constexpr wchar_t kPollingPeriodFailed[] =
    L"(MissionSummaryInfo) ERROR - FX_GETCONFIG_POLLINGSUMMARY failed, setting the default polling period...\r\n";
// Ends with a backslash like the report folders, so a file name can follow directly.
inline constexpr wchar_t kRecoveryFolder[] = L"\\tmp\\TQVRecovered\\";
// The %d takes the error number, and the text announces that the thread closes.
inline constexpr wchar_t kRecoveryNoFolder[] =
    L"(RecoveryActionsThread) ERROR - Cannot recover a valid folder for my task. Bad error with GLE Code #%d. "
    L"Closing...\r\n";
// There is no space before "GLE" in the text; a log search must use it as it stands.
inline constexpr wchar_t kRecoveryDeleteFailed[] =
    L"(RecoveryActionsThread) ERROR - An error occurred deleting the previous recovered mission summary.GLE Code is "
    L"#%d.\r\n";
inline constexpr wchar_t kRecoveryScoresFailed[] =
    L"(RecoveryActionsThread) ERROR - An error occurred while filling the scores report for recovery actions. "
    L"Recovered report will not be generated...\r\n";
inline constexpr wchar_t kRecoveryCreateFailed[] =
    L"(RecoveryActionsThread) ERROR - An error occurred while creating the recovery mission summary. Cannot complete "
    L"recovery actions.\r\n";
// Has no ERROR or WARNING word, so a search by severity misses it. Several of the recovery lines
// below are the same.
inline constexpr wchar_t kRecoveryNoSettings[] =
    L"(RecoveryActionsThread) - Cannot acquire HMI Settings from Settings Module\r\n";
inline constexpr wchar_t kRecoverySettingsNotSaved[] =
    L"(RecoveryActionsThread) - Cannot update HMI Settings configuration\r\n";
inline constexpr wchar_t kVkrScoreListFailed[] = L"(VKRAndTQVScoreListContent) - FX_VKR_GETSCORELIST failed.\r\n";
inline constexpr wchar_t kTqvScoreListFailed[] = L"(VKRAndTQVScoreListContent) - FX_TQV_GETSCORELIST failed.\r\n";
// The %d takes the ID of the item that was not found.
inline constexpr wchar_t kRecoveryItemMissing[] =
    L"(FillSummaryScoresReportForRecoveryActions) - Item with ID #%d has not been found.\r\n";
inline constexpr wchar_t kCandidateBadArgument[] =
    L"(CreateRecoveredMissionSummaryReport) - Invalid input argument received. Candidate mission summary will not be "
    L"created.\r\n";
inline constexpr wchar_t kCandidateNoHeader[] =
    L"(CreateRecoveredMissionSummaryReport) - Cannot retrieve the mission summary header. Candidate mission summary "
    L"will not be created.\r\n";
// The 4 is literal text, not a placeholder; the line takes no arguments. The same goes for the
// timing line below.
inline constexpr wchar_t kCandidateNoTiming[] =
    L"(DAVE) WARNING - FX_MISSIONSUMMARY_GET_MISS_SUMM_HEADER 4 CreateMissionSummaryReportForRecoveryActions - No "
    L"Valid Timing data.\r\n";
inline constexpr wchar_t kCandidateTiming[] =
    L"(DAVE) INFO - FX_MISSIONSUMMARY_GET_MISS_SUMM_HEADER 4 CreateMissionSummaryReportForRecoveryActions - Valid "
    L"Timing data using new timing mechanism.\r\n";
// The unavailability value is the "0" that ReportDriverText answers; its conversionFailed result
// is what tells this case from a pending driver.
inline constexpr wchar_t kCandidateDriverFailed[] =
    L"(CreateRecoveredMissionSummaryReport) - Conversion of the Driver ID failed. Forcing it to its unavailability "
    L"value.\r\n";
// About making the path, not the file: WriteCandidateSummary receives a finished path and logs
// kCandidateNoFile when the file cannot be opened.
inline constexpr wchar_t kCandidateNoPath[] =
    L"(CreateRecoveredMissionSummaryReport) - Creation of the recovered summary failed: creation of the recovered "
    L"file path failed with GLE Code #%d.\r\n";
// After this line the candidate ends at once, without the discard line.
inline constexpr wchar_t kCandidateNoFile[] =
    L"(CreateRecoveredMissionSummaryReport) - Creation of the recovered summary failed: creation of the output file "
    L"failed with GLE Code #%d.\r\n";
// Logged for the first write, that of the S01 record; the score section and the closing bars have
// lines of their own.
inline constexpr wchar_t kCandidateWriteFailed[] =
    L"(CreateRecoveredMissionSummaryReport) - Creation of the recovered summary failed: write operation of the output "
    L"file failed with GLE Code #%d.\r\n";
// WriteCandidateSummary logs this when writing the score section fails; it does not compare
// counts. The text has no placeholder, so the number passed along is ignored.
inline constexpr wchar_t kCandidateScoreMismatch[] =
    L"(CreateRecoveredMissionSummaryReport) - Creation of the recovered summary failed: there is a mismatch between "
    L"the expected number of scores and the written one.\r\n";
inline constexpr wchar_t kCandidateScoresNotClosed[] =
    L"(CreateRecoveredMissionSummaryReport) - Creation of the recovered summary failed: closing the score section of "
    L"the candidate mission summary failed with GLE Code #%d.\r\n";
// This does not discard the candidate: it goes on with an empty tracking section.
inline constexpr wchar_t kCandidateTrackingNotOpened[] =
    L"(CreateRecoveredMissionSummaryReport) ERROR - An error occurred trying to open the tracking report file. GLE "
    L"Code is #%d\r\n";
// Unlike a failed open, a failed copy discards the candidate, because part of the tracking data
// may already be in it.
inline constexpr wchar_t kCandidateTrackingNotCopied[] =
    L"(CreateRecoveredMissionSummaryReport) ERROR - An error occurred trying to write tracking report file records "
    L"into the candidate mission summary. GLE Code is #%d\r\n";
// Belongs to the first of the two bars after the tracking data; the line below belongs to the
// second, which closes an event list that stays empty.
inline constexpr wchar_t kCandidateTrackingNotClosed[] =
    L"(CreateRecoveredMissionSummaryReport) - Creation of the recovered summary failed: closing the tracking section "
    L"of the candidate mission summary failed with GLE Code #%d.\r\n";
inline constexpr wchar_t kCandidateEventsNotClosed[] =
    L"(CreateRecoveredMissionSummaryReport) - Creation of the recovered summary failed: closing the event list "
    L"section of the candidate mission summary failed with GLE Code #%d.\r\n";
// Follows the line of the failed step, which holds the number. After a failed commit it stands
// alone.
inline constexpr wchar_t kCandidateDiscarded[] =
    L"(CreateRecoveredMissionSummaryReport) ERROR - Due to previous errors the candidate mission summary has been "
    L"discarded as it was in an invalid format.\r\n";

// ---- events handler -----------------------------------------------------------------------------
inline constexpr wchar_t kShownOnDisplay[] = L"DAVE.Popup.ShownOnDisplay";
// These names have no placeholder and no line end, unlike the debug lines above.
inline constexpr wchar_t kFailedOnDisplay[] = L"DAVE.Popup.FailedOnDisplay";
inline constexpr wchar_t kShownOnICluster[] = L"DAVE.Popup.ShownOnICluster";
// Only the ICluster names include a hidden case; the Display names have shown and failed.
inline constexpr wchar_t kHiddenOnICluster[] = L"DAVE.Popup.HiddenOnICluster";
inline constexpr wchar_t kFailedVizReqOnICluster[] = L"DAVE.Popup.FailedVizReqOnICluster";

}  // namespace summary_text
