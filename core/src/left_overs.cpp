// Files an interrupted rewrite left behind: a kill between writing a
// file's temporary copy and renaming it leaves "<name>.~new" for good. At
// start the program removes those in the folders it owns, before any of its
// modules writes, so nothing ever takes a half-made report for a real one.
#include "left_overs.h"

#include "core_texts.h"

#include <platform/atomic_file.h>
#include <platform/win32.h>

#include <string>

namespace {

// The folders only this program writes into, and its own record files in
// "\tmp\", which it shares with other programs.
constexpr LPCWSTR kOwnFolders[] = {
    L"\\tmp\\SUMMARY\\",    L"\\tmp\\EVENT\\",       L"\\tmp\\TQVRecovered\\", L"\\tmp\\MissionArchive\\",
    L"\\tmp\\GPRS_QUEUE\\", L"\\tmp\\USB_PENDING\\", L"\\tmp\\HISTORY\\",      L"\\user\\TQV_Pelmaris\\Config\\",
};
constexpr LPCWSTR kOwnTmpFiles[] = {
    L"MID.bin", L"PID.bin", L"Verdimark.bin", L"RemoteCalibration.bin", L"TQVStateBuff.dat",
};

// Removes what `pattern` finds in `folder`, one line per file.
void RemoveMatching(const std::wstring& folder, const std::wstring& pattern) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::wstring path = folder + found.cFileName;
    if (DeleteFileW(path.c_str())) {
      OutputDebugStringW(hu::ms_wformat(tqv_text::kLeftOverRemoved, path.c_str()).c_str());
    } else {
      OutputDebugStringW(
          hu::ms_wformat(tqv_text::kLeftOverNotRemoved, path.c_str(), static_cast<int>(GetLastError())).c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

void RemoveLeftOverTemporaries() {
  for (LPCWSTR folder : kOwnFolders) RemoveMatching(folder, std::wstring(L"*") + hu::kAtomicFileSuffix);
  for (LPCWSTR file : kOwnTmpFiles) RemoveMatching(L"\\tmp\\", file + std::wstring(hu::kAtomicFileSuffix));
}
