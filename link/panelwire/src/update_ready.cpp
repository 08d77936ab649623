// Packages that are ready: MMI packages (installed by the installer program
// after the MMI closed), ThirdParty packages (installed here at once with
// the CAB installer) and firmware images of the in-cab unit.
#include <panelwire/mmi_update.h>
#include <panelwire/mmi_utils.h>

#include "path_kinds.h"
#include "update_statics.h"

#include <platform/win32.h>

#include <vector>

namespace MMI {
namespace {

constexpr DWORD kInstallerTimeoutMs = 300000;
constexpr DWORD kInstallerCreationFlags = 0x10;
constexpr int kMoveFailed = 25235;
constexpr int kNoThirdPartyPackage = -1;
constexpr int kInstallerNotFinished = 258;
constexpr int kInstallerResultUnknown = 1;

}  // namespace

bool MMIUpdate::HasUpdate() {
  for (const wchar_t* folder : {INSTALL_PATH, ALT_INSTALL_PATH}) {
    if (IsFolderPath(folder) && !MMIUtils::GetFiles(folder, L"MMI_*.cab").empty()) return true;
  }
  return false;
}

bool MMIUpdate::HasSkxUpdate() {
  for (const wchar_t* folder : {INSTALL_PATH, ALT_INSTALL_PATH}) {
    const std::vector<std::wstring> images = MMIUtils::GetFiles(folder, L"Tallyrun*.hbin");
    std::lock_guard<std::mutex> guard(UpdateStaticsLock());
    m_skxFile = images.empty() ? std::wstring() : images.front();
    if (!images.empty()) return true;
  }
  return false;
}

std::wstring MMIUpdate::GetSkxFile() {
  std::lock_guard<std::mutex> guard(UpdateStaticsLock());
  return m_skxFile;
}

int MMIUpdate::HasThirdPartyUpdate() {
  if (!IsFolderPath(INSTALL_PATH)) return kNoThirdPartyPackage;
  const std::vector<std::wstring> packages = MMIUtils::GetFilesWithoutPath(INSTALL_PATH, L"TRM*.cab");
  if (packages.empty()) return kNoThirdPartyPackage;
  if (!IsFolderPath(INSTALL_THIRDPARTY_PATH)) MMIUtils::CreateDirectoryW(INSTALL_THIRDPARTY_PATH);
  int result = kNoThirdPartyPackage;
  for (const std::wstring& name : packages) {
    const std::wstring from = std::wstring(INSTALL_PATH) + L"\\" + name;
    const std::wstring to = std::wstring(INSTALL_THIRDPARTY_PATH) + L"\\" + name;
    result = MMIUtils::MoveFileW(from, to) ? UnpackThirdPartyFile(to) : kMoveFailed;
  }
  return result;
}

// The installer's exit code (0 installed). A failure is never reported as
// installed: the start's system error (1 when that is 0), 258 when it did
// not end in time (it keeps running), 1 when its exit code is unknown.
int MMIUpdate::UnpackThirdPartyFile(const std::wstring& path) {
  std::wstring quoted = L"\"" + path + L"\"";
  std::vector<wchar_t> commandLine(quoted.begin(), quoted.end());
  commandLine.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcess(APP_INSTALLER, commandLine.data(), nullptr, nullptr, FALSE, kInstallerCreationFlags, nullptr,
                     nullptr, &startup, &process)) {
    const DWORD error = GetLastError();
    return error != 0 ? static_cast<int>(error) : kInstallerResultUnknown;
  }
  int result = kInstallerResultUnknown;
  const DWORD waited = WaitForSingleObject(process.hProcess, kInstallerTimeoutMs);
  DWORD exitCode = 0;
  if (waited == WAIT_TIMEOUT) {
    result = kInstallerNotFinished;
  } else if (waited == WAIT_OBJECT_0 && GetExitCodeProcess(process.hProcess, &exitCode)) {
    result = static_cast<int>(exitCode);
  }
  CloseHandle(process.hProcess);
  if (process.hThread) CloseHandle(process.hThread);
  return result;
}

}  // namespace MMI
