// The lines the configuration module writes, once each.
#pragma once

namespace configuration_texts {

// ---- the parser presenter's start and thread --------------------------------------------------
inline constexpr wchar_t kCalibrationReceived[] =
    L"(XMLParser) INFO - Remote Calibration data successfully deseralized.\r\n";
inline constexpr wchar_t kCalibrationDefault[] =
    L"(XMLParser) INFO - Using default values for Remote Calibration affected parameters.\r\n";
inline constexpr wchar_t kCalibrationUnreadable[] =
    L"(XMLParser) ERROR - An error occurred trying to deserialize Remote Calibration data.\r\n";
inline constexpr wchar_t kPriorityUnknown[] =
    L"(XMLParser) ERROR - An error occurred trying to acquire the localConfigPriority flag value. Assuming only "
    L"local configuration usage (XML only).\r\n";
inline constexpr wchar_t kNoMerge[] =
    L"(XMLParser) INFO - No merge procedure will be performed based on the localConfigPriority flag value.\r\n";
inline constexpr wchar_t kMerging[] =
    L"(XMLParser) INFO - Performing merge procedure based on the localConfigPriority flag value.\r\n";
inline constexpr wchar_t kMergeDone[] = L"(XMLParser) INFO - Merge operation successfully completed.\r\n";
inline constexpr wchar_t kMergeFailed[] = L"(XMLParser) ERROR - An error occurred while performing merge procedure.\r\n";
inline constexpr wchar_t kCalibrationStored[] =
    L"(XMLParser) INFO - Remote Calibration Data successfully serialized. Calling the proper shutdown "
    L"procedure...\r\n";

// ---- the model --------------------------------------------------------------------------------------
inline constexpr wchar_t kVrqTriggerFailed[] =
    L"(XMLParserModel) ERROR - An error occurred trying to retrieve the VRQBasedTrigger value.\r\n";
inline constexpr wchar_t kPriorityFailed[] =
    L"(XMLParserModel) ERROR - An error occurred trying to retrieve the Local Config Priority Flag value.\r\n";

// ---- the remote-calibration merge -----------------------------------------------------------------------
inline constexpr wchar_t kMergeReceived[] =
    L"(FillSettings) INFO - Performing merge operation based on latest received Remote Calibration parameters.\r\n";
// Chosen when the record's received word is 0. The merge itself runs the same way in both cases,
// with whatever words the block holds.
inline constexpr wchar_t kMergeDefaults[] =
    L"(FillSettings) INFO - Performing merge operation based on the default values for Remote Calibration "
    L"affected parameters.\r\n";
// Written when a GPRS content 8000 becomes 8005 because the service word is 0.
inline constexpr wchar_t kSummaryOff[] =
    L"(FillSettings) INFO - Disabling summary for the GPRS Instance based on 'TQV Service' Remote Calibration "
    L"values.\r\n";
// Written when 8001 becomes 8006 because the service word is 0. This cause is tested first, so
// with service and reporting both 0 only this line appears.
inline constexpr wchar_t kEventsOffService[] =
    L"(FillSettings) INFO - Disabling events for the GPRS Instance based on 'TQV Service' Remote Calibration "
    L"values.\r\n";
// Written for the same change from 8001 to 8006 when the service word is not 0 but the reporting
// word is.
inline constexpr wchar_t kEventsOffReporting[] =
    L"(FillSettings) INFO - Disabling events for the GPRS Instance based on 'RT Event Reporting' Remote "
    L"Calibration values.\r\n";
// Written when 8005 becomes 8000, which takes a service word of exactly 1.
inline constexpr wchar_t kSummaryOn[] =
    L"(FillSettings) INFO - Enabling summary for the GPRS Instance based on 'TQV Service' Remote Calibration "
    L"values.\r\n";
// Written when 8006 becomes 8001; despite naming only the reporting value, it needs the service
// word at 1 as well.
inline constexpr wchar_t kEventsOn[] =
    L"(FillSettings) INFO - Enabling events for the GPRS Instance based on 'RT Event Reporting' Remote "
    L"Calibration values.\r\n";
// Unlike the content lines, the archive and trigger lines report the value set, not a change: one
// is written for each matching service item, even when it already held that value.
inline constexpr wchar_t kArchiveOn[] =
    L"(FillSettings) INFO - Enabling offboard archive based on Remote Calibration values.\r\n";
// Covers every archive word other than 1, not just 0.
inline constexpr wchar_t kArchiveOff[] =
    L"(FillSettings) INFO - Disabling offboard archive based on Remote Calibration values.\r\n";
// Written when the trigger word is exactly 1 and item 5003 is set to 1.
inline constexpr wchar_t kExtendedTrigger[] =
    L"(FillSettings) INFO - Enabling extended triggering mode based on Remote Calibration values.\r\n";
// Written for any other trigger word, with item 5003 set to 0.
inline constexpr wchar_t kBaseTrigger[] =
    L"(FillSettings) INFO - Enabling base triggering mode based on Remote Calibration values.\r\n";

// ---- the settings presenter ---------------------------------------------------------------------------------
inline constexpr wchar_t kPopupFound[] = L"(SETTINGSPRESENTER) Settings found for Popup ID %d, ToneID = %d\r\n";
// The two numbers are the item's identifier and its beep value, in that order; a negative beep is
// printed as it is, although the record then reports the tone as off.
inline constexpr wchar_t kRestoreFailed[] =
    L"(SETTINGSPRESENTER) ERROR - Error occurent while FX_PARSER_RESTOREDEFAULT_SETTINGS is call\r\n";
// Reached while restoring defaults when there is no settings list to compute the switches from.
inline constexpr wchar_t kArraySettingsFailed[] =
    L"(SETTINGSPRESENTER) ERROR - Error occurent while Call SetHMIArraySettings Function\r\n";
// Written when the switches cannot be applied because the settings list is empty.
inline constexpr wchar_t kApplyFailed[] =
    L"(SETTINGSPRESENTER) ERROR - Error occurent while Update UserSetting Structures\r\n";
// Written when memory runs out while the items are copied into the index.
inline constexpr wchar_t kRebuildFailed[] =
    L"(SETTINGSPRESENTER) ERROR - Error occurent while Update UserConfiguration Structures\r\n";

}  // namespace configuration_texts
