// The lines the mission-fragment module writes to the debug output, as the
// system writes them.
#pragma once

#include <platform/types.h>

// Fragments.
inline constexpr wchar_t kMfipStartNotTraced[] =
    L"(MFIP) ERROR - FX_MISSIONFRAGMENT_STARTFRAGMENT - Mission Fragment Time Record Data Not traced (MID %d, FID "
    L"%d, InstID %d)\r\n";
// StartFragment logs this when the fragment number is already stored for the mission. As in the
// other fragment lines, the numbers are mission, fragment, instance, and LogFragment depends on
// that order.
inline constexpr wchar_t kMfipNotStarted[] =
    L"(MFIP) ERROR - FX_MISSIONFRAGMENT_STARTFRAGMENT - Mission Fragment Not started (MID %d, FID %d, InstID %d)\r\n";
// Logged when the timing callback fails; EndFragment still succeeds. The prefix is spelled out
// here, unlike the (MFIP) of its neighbours, so a filter on the short form misses it.
inline constexpr wchar_t kMfipEndNotTraced[] =
    L"(MissionFragmentInfoPresenter) ERROR - FX_MISSIONFRAGMENT_ENDFRAGMENT - Mission Fragment Time Record Data Not "
    L"traced (MID %d, FID %d, InstID %d)\r\n";
// Covers an unknown mission as well as an unknown fragment, since ClearFragment treats both alike.
inline constexpr wchar_t kMfipNotCleared[] = L"(MFIP) ERROR - Mission Fragment Not cleared (MID %d, FID %d, InstID %d)\r\n";

// Device identifier.
inline constexpr wchar_t kMfimVinSet[] = L"(MFIM) - VIN has now been set as Device Identifier for TQV Application.\r\n";
// DeviceIdentifierFromEolBlock turns to the NIP only when the VIN holds a byte other than A-Z or
// 0-9.
inline constexpr wchar_t kMfimNipSet[] = L"(MFIM) - NIP has now been set as Device Identifier for TQV Application.\r\n";
inline constexpr wchar_t kMfimBtSet[] = L"(MFIM) - BT ID has now been set as Device Identifier for TQV Application.\r\n";
inline constexpr wchar_t kMfimNotSet[] =
    L"(MFIM) - Device Identifier for TQV Application has not been set due to information unavailability.\r\n";

// Verdimark-B.
inline constexpr wchar_t kVrmbDeserialized[] = L"(VRMB - MFIM) - Verdi-Mark B data deserialized.\r\n";
inline constexpr wchar_t kVrmbCreated[] = L"(VRMB - MFIM) - Verdi-Mark B data file created for the first time.\r\n";
inline constexpr wchar_t kVrmbReplacedCrc[] =
    L"(VRMB - MFIM) - Verdi-Mark B data file has been replaced due to incorrect CRC value.\r\n";
// Takes one integer, the returned code. The reset has a separate text below, so the log shows
// which of the two writes failed.
inline constexpr wchar_t kVrmbSerializeError[] =
    L"(VRMB - MFIM) ERROR - Unexpected error calling the BinaryVerdimarkBInfoDataSerialize API. Returned code is "
    L"%d\r\n";
inline constexpr wchar_t kVrmbValiditySet[] = L"(VRMB - MFIM) - Validity flag for Verdi-Mark B data has been set.\r\n";
inline constexpr wchar_t kVrmbResetSerializeError[] =
    L"(VRMB - MFIM) ERROR - Unexpected error calling the BinaryVerdimarkBInfoDataSerialize API in order to update "
    L"the file. Returned code is %d\r\n";
inline constexpr wchar_t kVrmbResetDone[] =
    L"(VRMB - MFIM) - Verdi-Mark B data file has been updated as a RESET has been requested.\r\n";
inline constexpr wchar_t kVrmbResetNoData[] =
    L"(VRMB - MFIM) - No valid information from CAN Layer in order to update the Verdi-Mark B data file. Cannot "
    L"complete the RESET task.\r\n";
// Both %f places need floating-point arguments; an integer passed through a variable argument list
// would be misread.
inline constexpr wchar_t kVrmbValues[] = L"(VRMB - MFIM) INFO - Odometry %f, Fuel %f\r\n";
inline constexpr wchar_t kVrmbFuelFlag[] = L"(VRMB - MFIM) INFO - Fuel validity flag is %d\r\n";
inline constexpr wchar_t kVrmbOdometryFlag[] = L"(VRMB - MFIM) INFO - Odometry validity flag is %d\r\n";

// Tracking report.
inline constexpr char kTrackingFilePrefix[] = "\\tmp\\MST_Report";
// Takes a narrow string and then an integer: "A" and 7 give "A_M7.dat".
inline constexpr char kTrackingFileFormat[] = "%s_M%d.dat";

// Presenter.
inline constexpr wchar_t kMfipNoFragmentConfig[] =
    L"(MFIP) WARNING - Fragment handling part has not been initialized as no configuration is available.\r\n";
// A warning without arguments, whereas the start and stop failures below each take one integer
// code.
inline constexpr wchar_t kMfipStartUpdatersFailed[] =
    L"(MFIP) ERROR - Calling StartMissionFragmentModelUpdaterThreads resulted in an error. Returned code is %d\r\n";
inline constexpr wchar_t kMfipStartTrackingFailed[] =
    L"(MFIP) ERROR - StartTrackingSamplingThreads API failed. Returned code is %d.\r\n";
inline constexpr wchar_t kMfipStartVerdimarkFailed[] =
    L"(MFIP) ERROR - StartVerdimarkBInfoUpdaterThread API failed. Returned code is %d.\r\n";
// The stop call answers an error when an updater has not ended within its wait, so this line can
// appear after a slow refresh.
inline constexpr wchar_t kMfipStopUpdatersFailed[] =
    L"(MFIP) ERROR - StopMissionFragmentModelUpdaterThreads API failed. Returned code is %d.\r\n";
inline constexpr wchar_t kMfipStopTrackingFailed[] =
    L"(MFIP) ERROR - StopTrackingSamplingThreads API failed. Returned code is %d.\r\n";
inline constexpr wchar_t kMfipStopVerdimarkFailed[] =
    L"(MFIP) ERROR - StopVerdimarkBInfoUpdaterThread API failed. Returned code is %d.\r\n";
