// The installer's texts, once each.
#pragma once

namespace Ignition::texts {

inline constexpr wchar_t kAppFolder[] = L"\\user\\DUNVEL\\Apps";
inline constexpr wchar_t kBackupFolder[] = L"\\user\\DUNVEL\\Backup";
inline constexpr wchar_t kPackageFolder1[] = L"\\user\\DUNVEL\\Temp";
inline constexpr wchar_t kPackageFolder2[] = L"\\SD Card";
inline constexpr wchar_t kPackagePattern[] = L"MMI_*.cab";
inline constexpr wchar_t kCabInstaller[] = L"\\Windows\\wceload.exe";
// Matched anywhere in the package path and case-sensitively, as in MMI_X_ffull_0046.cab; UpdateSW
// then deletes the application folder before installing.
inline constexpr wchar_t kFullUpdate[] = L"_ffull";
inline constexpr wchar_t kLogFile[] = L"LogUpdFile.txt";
inline constexpr wchar_t kOldLogFile[] = L"LogUpdOld.txt";
// Has no closing backslash; the Installer constructor keeps its leading one and puts kLogs in
// place of the rest.
inline constexpr wchar_t kLauncher[] = L"\\Launcher";
inline constexpr wchar_t kLogs[] = L"Logs\\";
// Narrow, unlike the other texts, because WriteLog prints it with fprintf's %s.
inline constexpr char kCategory[] = "Update";
inline constexpr wchar_t kTitle[] = L"Ignition";

inline constexpr wchar_t kStartup[] = L"Ignition startup...";
inline constexpr wchar_t kAttempt[] = L"Launch attempt = %d";
inline constexpr wchar_t kException[] = L"Exception during update: %s";
// Shown after a failed update as well as a good one; it is no State value, so it spells out the
// text of kStatePrefix itself.
inline constexpr wchar_t kFinishedState[] = L"HARBINET update state: finished";
inline constexpr wchar_t kPressServices[] = L"Please click on HARBINET SERVICES button";
inline constexpr wchar_t kFinished[] = L"Ignition is finished";
inline constexpr wchar_t kUpdateText[] = L"Update text = %s";
inline constexpr wchar_t kUpdateState[] = L"update state = %s";
inline constexpr wchar_t kStatePrefix[] = L"HARBINET update state: ";
inline constexpr wchar_t kBackupResult[] = L"BackupSW: %s - %s";
inline constexpr wchar_t kUpdateSucceeded[] = L"UpdateSW: %s succeeded";
inline constexpr wchar_t kUpdateFailed[] = L"UpdateSW: %s failed";

}  // namespace Ignition::texts
