// Texts the driving-style library records in its error record, exactly as
// the host and its logs expect them (odd spellings and double blanks too).
#pragma once

namespace tqv::text {

// Supplies the message strings for the library's calls: size and list queries, initialisation,
// parameter setting, end-of-mission readout, map acceptance, stepping, and state save and restore.
// As inline constexpr arrays they have one definition across the sources that include the header,
// and sizeof counts the terminating null. Most are plain text; those with a percent sign are
// printf-style formats, so the arguments given with them must match in number, order and type.
inline constexpr char kVersionReturned[] = "Version Number has been returned.";
inline constexpr char kBuildReturned[] = "Build Number has been returned.";
inline constexpr char kSizeIn[] = "SIZE_LIST_VAR_X_IN has been returned.";
inline constexpr char kSizeOutMission[] = "SIZE_LIST_VAR_X_OUT_MISSION has been returned.";
inline constexpr char kSizeOutTrip[] = "SIZE_LIST_VAR_X_OUT_TRIP has been returned.";
inline constexpr char kSizeOutGlobal[] = "SIZE_LIST_VAR_X_OUT_GLOBAL has been returned.";
// A blank separates END_MISSION from OFF or TAU here, while kSizeEndMissionOff and
// kSizeEndMissionTau use an underscore, so the two pairs cannot share constants.
inline constexpr char kSizeOutEndMissionOff[] =
    "SIZE_LIST_VAR_X_OUT_END_MISSION OFF has been returned.";
inline constexpr char kSizeOutEndMissionTau[] =
    "SIZE_LIST_VAR_X_OUT_END_MISSION TAU has been returned.";
inline constexpr char kSizeParameters[] = "SIZE_LIST_VAR_X_PARAMETERS has been returned.";
inline constexpr char kSizeTauParameters[] = "SIZE_LIST_VAR_X_TAU_PARAMETERS has been returned.";

inline constexpr char kListSizeIn[] = "SIZE_VAR_X IN";
inline constexpr char kListInDone[] = "TQV_GetListVarX_In has been returned OK";
inline constexpr char kListParametersDone[] = "TQV_GetListVarX_Parameters has been returned OK";
inline constexpr char kListTauParametersDone[] =
    "TQV_GetListVarX_Tau_Parameters has been returned OK";

inline constexpr char kAlreadyInitialized[] = "System already initialized";
inline constexpr char kInitialized[] = "BN_175 AB(2013_03_14) VN_2 (TQV 2.11_Aux_175)";
inline constexpr char kDeinitialized[] = "TQV has been deinitialized";
inline constexpr char kResetDone[] = "TQV Reset done.";

inline constexpr char kSizeParametersList[] = "SIZE_VAR_X_PARAMETERS";
inline constexpr char kParametersDone[] = "TQV Set Parameters done.";
inline constexpr char kSizeTauParametersList[] = "SIZE_VAR_X_TAU_PARAMETERS";
inline constexpr char kTauNotDouble[] = "ALL TYPE IN > 0 MUST BE  TYPE_VAL_DOUBLE";
inline constexpr char kTauParametersDone[] = "TQV Set Tau Parameters done.";

inline constexpr char kSizeEndMissionOff[] = "SIZE_LIST_VAR_X_OUT_END_MISSION_OFF";
inline constexpr char kEndMissionOffDone[] = "TQV  GetVarEndMission OFF.";
inline constexpr char kSizeEndMissionTau[] = "SIZE_LIST_VAR_X_OUT_END_MISSION_TAU";
inline constexpr char kEndMissionTauDone[] = "TQV  GetVarEndMission Tau.";

// Takes three int arguments, in the order the text lists them.
inline constexpr char kPqmAccepted[] = "SET (RPM;Coppia;Consump)(%d;%d;%d)";
// Needs a string before the three ints; with the ints alone, %s would read an integer as a
// pointer, which is undefined behaviour.
inline constexpr char kPqmResult[] = "PQM: %s ** (size RPM;Coppia;Consump)(%d;%d;%d)";
inline constexpr char kCcmAccepted[] = "SET (RPM;Coppia)(%d;%d)";
inline constexpr char kCcmResult[] = "CCM: %s ** (size RPM;Coppia)(%d;%d)";

// Differs from kListSizeIn only by the underscore before IN, so a log search for one text does not
// find the other.
inline constexpr char kStepSizeIn[] = "SIZE_VAR_X_IN";
inline constexpr char kStepSizeMission[] = "SIZE_VAR_X IN_OUT_MISSION";
inline constexpr char kStepSizeTrip[] = "SIZE_VAR_X IN_OUT_TRIP";
inline constexpr char kStepSizeGlobal[] = "SIZE_VAR_X IN_OUT_GLOBAL";
inline constexpr char kNotInitialized[] = "System not initialized";
inline constexpr char kTypeIn[] = "TYPE IN %d";
inline constexpr char kStepDone[] = "TQV STEP FINISHED SUCCESSFULLY";

inline constexpr char kSizeBuffState[] = "Size BuffState returned OK";
inline constexpr char kStateSize[] = "err 1";
inline constexpr char kStateFraming[] = "CreteBuffParamets";
inline constexpr char kStateGot[] = "TQV State get sucessfully.";
inline constexpr char kRestoreNoFrame[] = "ParseGenericBuffer";
inline constexpr char kRestoreType[] = "Type Wrong";
// The text speaks of a version, yet kRestoreVersion is a separate constant with other wording;
// choose between them by constant name, not by text.
inline constexpr char kRestoreSize[] = "GetPayLoad, Error version";
inline constexpr char kRestoreVersion[] = "Debug_CheckMemParameters failed";
inline constexpr char kRestoreDone[] = "TQV_Restore OK";

}  // namespace tqv::text
