/*
 * Replaces the application files with those of a package, keeping numbered backups to fall back
 * on. Run drives it: FindPackage stores the package path, BackupSW copies the application folder,
 * UpdateSW runs the CAB installer, and RestoreSW copies the newest backup back when UpdateSW
 * returns false. The shared state field links them: the steps set it through SetState, and Run
 * repeats until it reaches STATE_UPDATED or beyond. Window updates are skipped when no root is
 * set, while logging goes on.
 */
#include "installer.h"

#include "texts.h"

#include <platform/clock.h>
#include <platform/files.h>
#include <platform/format.h>
#include <platform/kernel.h>
#include <platform/modules.h>
#include <platform/paths.h>
#include <platform/text.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <vector>

namespace Ignition {

using namespace texts;

namespace {
constexpr DWORD kInstallerWait = 60000;
constexpr DWORD kCopyAttempts = 6;
constexpr DWORD kCopyPause = 500;
constexpr uintmax_t kLogLimit = 1048576;
constexpr int kMaxBackups = 3;
constexpr DWORD kCreateNewConsole = 0x10;
constexpr size_t kMaxLogText = 512;
}  // namespace

const wchar_t* StateText(int state) {
  switch (state) {
    case STATE_BACKUP: return L"Backup";
    case STATE_UPDATING: return L"Updating";
    case STATE_UPDATED: return L"Updated";
    case STATE_UPDATE_FAILED: return L"Update failed";
    case STATE_RESTORING: return L"Restoring";
    case STATE_RESTORED: return L"Restored";
    default: return L"Unknown";
  }
}

// ---- folders ----

namespace folders {
namespace {

CopyFileFn& CopyFile() {
  static CopyFileFn copy = [](const std::wstring& from, const std::wstring& to) {
    return CopyFileW(from.c_str(), to.c_str(), FALSE);
  };
  return copy;
}

struct Entry {
  std::wstring name;
  bool folder;
};

// The entries of a folder without "." names, sorted by name.
std::vector<Entry> Entries(const std::wstring& path) {
  std::vector<Entry> entries;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    if (data.cFileName[0] == L'.') continue;
    entries.push_back({data.cFileName, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(find, &data));
  FindClose(find);
  // The order in which files are found is not guaranteed; FirstSubfolder and LastSubfolder rely on
  // this one, where 00002 precedes 00010 and digits precede letters.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

std::vector<std::wstring> Subfolders(const std::wstring& path) {
  std::vector<std::wstring> names;
  for (const Entry& e : Entries(path)) {
    if (e.folder) names.push_back(e.name);
  }
  return names;
}

}  // namespace

void SetCopyFile(CopyFileFn copy) { CopyFile() = std::move(copy); }

bool FolderExists(const std::wstring& path) {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

// The result of the creation is ignored because it also fails when the folder already exists; the
// lookup decides. Missing parent folders are not created.
bool EnsureFolder(const std::wstring& path) {
  CreateDirectoryW(path.c_str(), nullptr);
  return FolderExists(path);
}

// Merges into the target: the default copy overwrites files of the same name, others there stay.
// The first file that cannot be copied ends it and leaves a partial target for the caller to
// handle.
bool CopyFolder(const std::wstring& source, const std::wstring& target) {
  if (!FolderExists(source) || !EnsureFolder(target)) return false;
  for (const Entry& e : Entries(source)) {
    const std::wstring from = source + L"\\" + e.name;
    const std::wstring to = target + L"\\" + e.name;
    if (e.folder) {
      if (!CopyFolder(from, to)) return false;
      continue;
    }
    bool copied = false;
    for (DWORD attempt = 1; attempt <= kCopyAttempts && !copied; ++attempt) {
      copied = CopyFile()(from, to);
      if (!copied && attempt < kCopyAttempts) Sleep(kCopyPause);
    }
    if (!copied) return false;
  }
  return true;
}

// Empties the folder depth first, since RemoveDirectoryW takes only empty folders, and clears
// attributes because a read-only file cannot be deleted. The first failure stops it with part of
// the tree gone.
bool DeleteFolder(const std::wstring& path) {
  for (const Entry& e : Entries(path)) {
    const std::wstring entry = path + L"\\" + e.name;
    if (e.folder) {
      if (!DeleteFolder(entry)) return false;
    } else {
      SetFileAttributesW(entry.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!DeleteFileW(entry.c_str())) return false;
    }
  }
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return RemoveDirectoryW(path.c_str()) != FALSE;
}

int CountSubfolders(const std::wstring& path) { return static_cast<int>(Subfolders(path).size()); }

std::wstring FirstSubfolder(const std::wstring& path) {
  const auto names = Subfolders(path);
  return names.empty() ? std::wstring() : names.front();
}

std::wstring LastSubfolder(const std::wstring& path) {
  const auto names = Subfolders(path);
  return names.empty() ? std::wstring() : names.back();
}

}  // namespace folders

using namespace folders;

// ---- the installer ----

Installer& Installer::Instance() {
  static Installer installer;
  return installer;
}

Installer::Installer() {
  wchar_t own[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  const std::wstring path = own;
  const size_t at = path.find(kLauncher);
  logFolder = at == std::wstring::npos ? std::wstring(kLogs) : path.substr(0, at + 1) + kLogs;
}

void Installer::WriteLog(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = hu::ms_vwformat(format, args);
  va_end(args);
  if (text.size() > kMaxLogText) text.resize(kMaxLogText);
  const std::wstring file = logFolder + kLogFile;
  std::error_code ec;
  // For a missing file file_size returns the largest value and sets ec, so the ec test, evaluated
  // second, keeps that from counting as a full log.
  if (std::filesystem::file_size(hu::MapDevicePath(file), ec) > kLogLimit && !ec) {
    const std::wstring old = logFolder + kOldLogFile;
    // MoveFileW does not replace an existing file, so the older log goes first.
    DeleteFileW(old.c_str());
    MoveFileW(file.c_str(), old.c_str());
  }
  FILE* out = _wfopen(file.c_str(), L"ab");
  if (!out) return;  // the line is lost
  SYSTEMTIME now{};
  GetSystemTime(&now);
  std::fprintf(out, "%02d-%02d %02d:%02d:%02d %s: %s\n", now.wDay, now.wMonth, now.wHour, now.wMinute, now.wSecond,
               kCategory, hu::WideToAcp(text).c_str());
  std::fflush(out);
  std::fclose(out);
}

void Installer::SetStatus(const std::wstring& text) {
  WriteLog(kUpdateText, text.c_str());
  if (!root) return;
  XRPtr<IXRTextBlock> status;
  if (SUCCEEDED(root->FindName(L"lblStatus", &status)) && status) status->SetText(text.c_str());
}

void Installer::SetState(int newState) {
  WriteLog(kUpdateState, StateText(newState));
  SetStatus(std::wstring(kStatePrefix) + StateText(newState));
  state = newState;
}

void Installer::SetProgress(int value) {
  if (!root) return;
  XRPtr<IXRProgressBar> bar;
  if (SUCCEEDED(root->FindName(L"pbLaunch", &bar)) && bar) bar->SetValue(static_cast<float>(value));
}

// Takes the first match, looking in the temporary folder before the card; package keeps its former
// value when neither has one.
bool Installer::FindPackage() {
  for (const wchar_t* folder : {kPackageFolder1, kPackageFolder2}) {
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((std::wstring(folder) + L"\\" + kPackagePattern).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) continue;
    FindClose(find);
    package = std::wstring(folder) + L"\\" + data.cFileName;
    return true;
  }
  return false;
}

bool Installer::BackupSW() {
  SetState(STATE_BACKUP);
  if (!EnsureFolder(kBackupFolder)) return false;
  const std::wstring backups = kBackupFolder;
  // Makes room for the new copy: with 00001 to 00003 present, 00001 goes. A failed deletion ends
  // the backup, else the count would not fall and the loop would not end.
  while (CountSubfolders(backups) >= kMaxBackups) {
    if (!DeleteFolder(backups + L"\\" + FirstSubfolder(backups))) return false;
  }
  int next = 1;
  for (std::wstring last; !(last = LastSubfolder(backups)).empty();) {
    // Only five digits with a nonzero value count as a backup. With 00001 and temp, temp sorts
    // last and is deleted, then 00001 makes next 2.
    const int number = last.size() == 5 && std::all_of(last.begin(), last.end(), iswdigit) ? _wtoi(last.c_str()) : 0;
    if (number != 0) {
      next = number + 1;
      break;
    }
    // Not a backup: it goes, and the next one is looked at.
    if (!DeleteFolder(backups + L"\\" + last)) return false;
  }
  const std::wstring target = backups + L"\\" + hu::ms_wformat(L"%05d", next);
  // With no application folder there is nothing to save, and the update goes ahead without a new
  // backup.
  if (!FolderExists(kAppFolder)) return true;
  const bool copied = CopyFolder(kAppFolder, target);
  // A partial copy would otherwise be the newest folder and be what RestoreSW picks.
  if (!copied) DeleteFolder(target);
  WriteLog(kBackupResult, target.c_str(), copied ? L"passed" : L"failed");
  return copied;
}

bool Installer::UpdateSW() {
  SetState(STATE_UPDATING);
  if (package.find(kFullUpdate) != std::wstring::npos) DeleteFolder(kAppFolder);
  // The quotes keep a path below \SD Card, which has a space, in one piece; CreateProcess needs a
  // writable buffer, hence data().
  std::wstring commandLine = L"\"" + package + L"\"";
  PROCESS_INFORMATION process{};
  if (!CreateProcess(kCabInstaller, commandLine.data(), nullptr, nullptr, FALSE, kCreateNewConsole, nullptr, nullptr,
                     nullptr, &process)) {
    return false;
  }
  bool ok = false;
  if (WaitForSingleObject(process.hProcess, kInstallerWait) == WAIT_OBJECT_0) {
    SetProgress(90);
    // Starts as a failure, so ok needs both a readable exit code and zero.
    DWORD code = 1;
    ok = GetExitCodeProcess(process.hProcess, &code) && code == 0;
  } else {
    // An installer still writing into the application folder would race
    // the restore: it is ended first.
    hu::KillProcess(process.hProcess);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  CloseHandle(process.hProcess);
  if (process.hThread) CloseHandle(process.hThread);
  SetState(ok ? STATE_UPDATED : STATE_UPDATE_FAILED);
  WriteLog(ok ? kUpdateSucceeded : kUpdateFailed, package.c_str());
  return ok;
}

// Returns false with the state untouched when there is no backup; a failed copy leaves
// STATE_RESTORING. The used backup is deleted after the copy has succeeded, so a failed copy keeps
// it.
bool Installer::RestoreSW() {
  const std::wstring backups = kBackupFolder;
  if (!FolderExists(backups) || CountSubfolders(backups) == 0) return false;
  const std::wstring newest = backups + L"\\" + LastSubfolder(backups);
  SetState(STATE_RESTORING);
  if (!CopyFolder(newest, kAppFolder)) return false;
  SetState(STATE_RESTORED);
  DeleteFolder(newest);
  return true;
}

void Installer::Run() {
  Sleep(1000);
  WriteLog(kStartup);
  for (int attempt = 0;; ++attempt) {
    WriteLog(kAttempt, attempt);
    SetProgress(33);
    try {
      if (FindPackage() && BackupSW()) {
        SetProgress(66);
        if (!UpdateSW()) RestoreSW();
      }
    } catch (const std::exception& e) {
      WriteLog(kException, hu::Utf8ToWide(e.what()).c_str());
    }
    Sleep(2000);
    // Without a package or after a failed backup the state is still below STATE_UPDATED, so the
    // loop tries again, with no limit on attempts. A failed update (6) or a restore (7, 8) ends it
    // too.
    if (state >= STATE_UPDATED) break;
  }
  SetProgress(100);
  SetStatus(kFinishedState);
  Sleep(1000);
  SetStatus(kPressServices);
  Sleep(3000);
  WriteLog(kFinished);
  if (onFinished) onFinished();
}

}  // namespace Ignition
