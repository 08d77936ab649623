// The texts the algorithm module writes, copied exactly; one table so each
// lives once. Lines of the binding are written with kBindingPrefix before
// and "\r\n" after them; "%S" is the library's narrow error text.
#pragma once

#include <platform/types.h>

namespace hosting_text {

// ---- the driving-style library binding -------------------------------------------
inline constexpr LPCWSTR kBindingPrefix = L"(AlgorithmModule - TQV DLL) ";
// In the wide formatting functions of Windows, %S takes a narrow char string and %s a wide one. A
// wide string passed here would come out garbled.
inline constexpr LPCWSTR kGetListVarXFailed = L"ERROR - TQV_GetListVarX failed...GetLastError from DLL : %S";
inline constexpr LPCWSTR kPqmSetFailed = L"ERROR - TQV_PQM_Set failed...GetLastError from DLL : %S";
inline constexpr LPCWSTR kCcmSetFailed = L"ERROR - TQV_CCM_Set failed...GetLastError from DLL : %S";
inline constexpr LPCWSTR kSetParametersFailed = L"ERROR - TQV_SetParameters failed...GetLastError from DLL : %S";
inline constexpr LPCWSTR kSetParametersTauFailed =
    L"ERROR - TQV_SetParameters_Tau failed...GetLastError from DLL : %S";
// Reading the state file and taking the payload out of it are steps of the binding, not of the
// library. This text and the next two therefore have no place for a library error text and take no
// argument.
inline constexpr LPCWSTR kReadStateSucceeded = L"INFO - ReadStateBuffFromFile succeeded...";
inline constexpr LPCWSTR kInvalidPayloadSize =
    L"ERROR - GetLenPayloadStateBuff returned an invalid payload status buffer size...";
inline constexpr LPCWSTR kGetPayloadFailed = L"ERROR - GetPayload failed...";
inline constexpr LPCWSTR kRestoreStateFailed = L"ERROR - TQV_RestoreState failed...GetLastError from DLL : %S";
inline constexpr LPCWSTR kStepFailed = L"ERROR - TQV_Step failed...GetLastError from DLL : %S";
inline constexpr LPCWSTR kDeInitializeFailed = L"ERROR - TQV_DeInitialize failed...GetLastError : %S";
inline constexpr LPCWSTR kGetStateFailed = L"ERROR - TQV_GetState failed...GetLastError : %S";
// Takes two arguments in this order: the path as a wide string, then the error as a number.
// Swapping them would make the formatter follow the number as a pointer.
inline constexpr LPCWSTR kStateNotWritten = L"ERROR - The saved state could not be written to %s (error %d).";
inline constexpr LPCWSTR kEndMissionTauSizeFailed =
    L"ERROR - TQV_GetSizeListVarX_Out_EndMission_Tau failed...GetLastError : %S";
inline constexpr LPCWSTR kEndMissionTauFailed = L"ERROR - TQV_GetVarEndMission_Tau failed...GetLastError : %S";
inline constexpr LPCWSTR kEndMissionOffFailed = L"ERROR - TQV_GetVarEndMission_OFF failed...GetLastError : %S";
// Has no placeholder, unlike the other library failures around it, so it is written without an
// error text.
inline constexpr LPCWSTR kResetFailed = L"ERROR - TQV_Reset failed...";

// The dumps carry their own tag and no prefix; a value line is cut to 49
// characters.
inline constexpr LPCWSTR kParameterDumpBanner =
    L"####################  (TEST_SetParameters)  ####################\r\n";
// A narrow format, while the banners around it are wide, so it needs a narrow buffer and a
// conversion before it can go out through the same wide output. It carries no line end of its own.
inline constexpr char kParameterDumpValue[] = "(TEST_SetParameters) - Value %d = %f";
inline constexpr LPCWSTR kEndMissionDumpBanner =
    L"####################  (TEST_EndMissionOff)  ####################\r\n";
inline constexpr char kEndMissionDumpValue[] = "(TEST_EndMissionOff) - Value %d = %f";
inline constexpr LPCWSTR kDumpEnd = L"##############################################################\r\n";
// Counts the terminating zero, hence the 49 visible characters. With a two-digit index the text
// before the number takes 34 of them and leaves 15, so %f with its point and six decimals shows up
// to eight integer digits in full.
inline constexpr size_t kDumpValueChars = 50;

// ---- the driving-style presenter ------------------------------------------------------
inline constexpr LPCWSTR kRegistryKey = L"SOFTWARE\\Ostravelt\\TRUMO\\TQV";
inline constexpr LPCWSTR kCsvEnabledValue = L"TQVCsvEnabled";
inline constexpr LPCWSTR kEndMissionOffValue = L"TQVEnEndMissionOFF";  // switches the parameter dump
inline constexpr LPCWSTR kSetParametersValue = L"TQVEnSetParameters";  // switches the end-of-mission dump
// RegOpenKeyEx returns its error code directly, so %d takes that return value and not
// GetLastError. The text is a complete line with its own tag and line end.
inline constexpr LPCWSTR kRegOpenKeyFailed =
    L"(CTQVPresenter) ERROR - FAILED RegOpenKeyEx(): returned error code is %d\r\n";

// ---- the driving-style module: tau record and real-time events ------------------------
inline constexpr LPCWSTR kTauParserPrefix = L"ERROR TQV PARSER MODULE : ";
// The four tau texts are complete lines, and their %s takes a wide string that goes in front of
// the message.
inline constexpr LPCWSTR kTauRecordNull = L"%s ERROR - Tau_Struct is NULL\r\n";
inline constexpr LPCWSTR kTauListNull = L"%s ERROR - VarX pointer is Null\r\n";
inline constexpr LPCWSTR kTauListEmpty = L"%s ERROR - Size VarX is zero\r\n";
inline constexpr LPCWSTR kTauListOdd = L"%s ERROR - Size VarX is incorrect\r\n";
inline constexpr LPCWSTR kTauGearCountName = L"Gear count";
inline constexpr LPCWSTR kTauRatiosName = L"Gearbox ratios";
inline constexpr LPCWSTR kTauReliabilityName = L"Gearbox ratios reliability";

inline constexpr LPCWSTR kTqvRtEventSignalled = L"__TQV_RTEVENT_SIGNALED__";
// The Velcomb texts follow one decision: this one comes before the configuration check, then one
// of the next two tells whether the GSI event is skipped or generated.
inline constexpr LPCWSTR kVelcombAvailable =
    L"(TQVModel) INFO - Velcomb event available, checking if configuration has been passed...\r\n";
inline constexpr LPCWSTR kVelcombNotConfigured =
    L"(TQVModel) INFO - Velcomb is not properly configured, skipping the GSI event...\r\n";
inline constexpr LPCWSTR kVelcombConfigured =
    L"(TQVModel) INFO - Velcomb is properly configured, generating the GSI event...\r\n";
inline constexpr LPCWSTR kSuggestionUpshift = L"(TQVModel) INFO - Suggestion: upshift to %d gear\r\n";
inline constexpr LPCWSTR kSuggestionDownshift = L"(TQVModel) INFO - Suggestion: downshift to %d gear\r\n";
// The %d shows the value that was refused as a suggestion, where the two texts above show the gear
// to shift to.
inline constexpr LPCWSTR kNoValidSuggestion =
    L"(TQVModel) ERROR - No valid Velcomb Suggestion: suggested upshift/downshift is set to %d\r\n";
inline constexpr LPCWSTR kTqvPushFailed = L"(TQVModel) WARNING - Failed to notify the latest raised event...\r\n";

}  // namespace hosting_text
