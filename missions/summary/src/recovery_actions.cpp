// The recovery actions thread: while a mission runs it writes, every
// polling period, a candidate summary of the mission so far into
// "\tmp\TQVRecovered\" and deletes the candidate before it, so that a power
// loss leaves the newest one for transmission to send at the next start;
// the mission's end deletes the last one. The same cycle saves the HMI
// settings when they changed.
#include "mission_summary_presenter.h"

#include "report_writer.h"
#include "summary_support.h"
#include "summary_texts.h"

#include <platform/win32.h>
#include <tqv/algo_requests.h>

#include <cstring>
#include <cwchar>

namespace st = summary_text;
using summary_support::Log;

namespace {

// Used when the configuration gives no polling period.
constexpr DWORD kDefaultPollingMinutes = 10;
constexpr DWORD kMsPerMinute = 60000;
enum RecoveryEvent : size_t { RECOVERY_STOP, RECOVERY_MISSION_START, RECOVERY_MISSION_END, RECOVERY_EVENTS };

// The folder of the candidates exists, or is made. 0, else the error number.
DWORD EnsureRecoveryFolder() {
  const DWORD attributes = GetFileAttributesW(st::kRecoveryFolder);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0;
  if (CreateDirectoryW(st::kRecoveryFolder, nullptr)) return 0;
  const DWORD error = GetLastError();
  return error != 0 ? error : TM_ERR_GENERIC_ERROR;
}

}  // namespace

// ---- thread control ----------------------------------------------------------------------------------

DWORD MissionSummaryEventPresenter::StartRecovery() {
  if (!m_initialized) return TM_ERR_SUMMARY_NOT_INITIALIZED;
  if (m_recovery.running) return TM_ERR_GENERIC_ERROR;
  DWORD minutes = 0;
  const DWORD answered = Call(FX_GETCONFIG_POLLINGSUMMARY, &minutes);
  if (answered != TM_SUCCESS || minutes == 0) {
    if (answered != TM_SUCCESS) Log(st::kPollingPeriodFailed);
    minutes = kDefaultPollingMinutes;
  }
  // Beyond the 32-bit time-out a wait would never end.
  m_pollingPeriodMs = minutes < (INFINITE - 1) / kMsPerMinute ? minutes * kMsPerMinute : INFINITE - 1;
  return StartThread(&m_recovery, {nullptr, nullptr, nullptr}, &m_summaryLock, RecoveryThread);
}

DWORD MissionSummaryEventPresenter::StopRecovery() {
  if (!m_initialized) return TM_ERR_SUMMARY_NOT_INITIALIZED;
  if (!m_recovery.running) return TM_ERR_GENERIC_ERROR;
  return StopThread(&m_recovery, &m_summaryLock, st::kRecoveryStopTimeout, st::kRecoveryStopFailed);
}

DWORD MissionSummaryEventPresenter::RecoveryThread(LPVOID self) {
  return static_cast<MissionSummaryEventPresenter*>(self)->RunRecovery();
}

DWORD MissionSummaryEventPresenter::RunRecovery() {
  const DWORD folder = EnsureRecoveryFolder();
  if (folder != 0) {
    Log(st::kRecoveryNoFolder, static_cast<int>(folder));
    m_recovery.ended = true;
    return folder;
  }
  std::vector<HANDLE> events;
  {
    SectionLock lock(&m_summaryLock);
    events = m_recovery.events;
  }
  RecoveryState state;
  DWORD timeout = INFINITE;
  DWORD result = TM_SUCCESS;
  for (bool running = true; running;) {
    switch (WaitForMultipleObjects(RECOVERY_EVENTS, events.data(), FALSE, timeout)) {
      case WAIT_OBJECT_0 + RECOVERY_STOP:
        running = false;
        break;
      case WAIT_OBJECT_0 + RECOVERY_MISSION_START:
        timeout = m_pollingPeriodMs;
        break;
      case WAIT_OBJECT_0 + RECOVERY_MISSION_END:
        // The summary proper takes over: no candidate of the mission stays.
        ForgetCandidate(&state);
        timeout = INFINITE;
        break;
      case WAIT_TIMEOUT:
        RecoveryCycle(&state);
        break;
      default:
        result = TM_ERR_THREAD_WAIT_FAILED;
        running = false;
        break;
    }
  }
  m_recovery.ended = true;
  return result;
}

// ---- the cycle ---------------------------------------------------------------------------------------

void MissionSummaryEventPresenter::ForgetCandidate(RecoveryState* state) {
  if (state->candidate.empty()) return;
  if (!DeleteFileW(state->candidate.c_str())) Log(st::kRecoveryDeleteFailed, static_cast<int>(GetLastError()));
  state->candidate.clear();
}

// The whole cycle, the files included, runs under the summary lock, so the
// refresh and functions 77, 78 and 81 of other threads wait for it.
void MissionSummaryEventPresenter::RecoveryCycle(RecoveryState* state) {
  SectionLock lock(&m_summaryLock);
  if (!m_recoveryMissionValid) return;
  VKRAndTQVScoreListContent();
  if (FillSummaryScoresReportForRecoveryActions() != TM_SUCCESS) {
    Log(st::kRecoveryScoresFailed);
  } else {
    wchar_t path[MAX_PATH] = {};
    bool created = false;
    if (CreateRecoveredMissionSummaryReport(m_recoveryMission, path, MAX_PATH, &created) != TM_SUCCESS) {
      Log(st::kRecoveryCreateFailed);
    } else if (created) {
      // The newest candidate is always the one remembered, whatever came
      // before it, so the mission's end never leaves an older one behind;
      // the one before goes only once the new one stands.
      if (state->candidate != path) ForgetCandidate(state);
      state->candidate = path;
    }
  }
  WatchSettings(state);
}

void MissionSummaryEventPresenter::WatchSettings(RecoveryState* state) {
  if (!state->settingsSaved) {
    state->settingsSaved = Call(FX_SETTINGS_GET_SETTINGSBLOCK, &state->settings) == TM_SUCCESS;
    return;
  }
  SettingsBlock fresh{};
  if (Call(FX_SETTINGS_GET_SETTINGSBLOCK, &fresh) != TM_SUCCESS) {
    Log(st::kRecoveryNoSettings);
    return;
  }
  if (std::memcmp(&fresh, &state->settings, sizeof(fresh)) == 0) return;
  if (Call(FX_SETTINGS_SAVE, nullptr) != TM_SUCCESS) Log(st::kRecoverySettingsNotSaved);
  state->settings = fresh;
}

// Under the summary lock.
void MissionSummaryEventPresenter::VKRAndTQVScoreListContent() {
  if (m_recoveryLists.vkrAllocated) {
    AlgoScoreListRequest request{m_recoveryLists.vkrCount, m_recoveryLists.vkr.data()};
    m_recoveryLists.vkrFilled = Call(FX_VKR_GETSCORELIST, &request) == TM_SUCCESS;
    if (!m_recoveryLists.vkrFilled) Log(st::kVkrScoreListFailed);
  }
  if (m_recoveryLists.tqvAllocated) {
    AlgoScoreListRequest request{m_recoveryLists.tqvCount, m_recoveryLists.tqv.data()};
    m_recoveryLists.tqvFilled = Call(FX_TQV_GETSCORELIST, &request) == TM_SUCCESS;
    if (!m_recoveryLists.tqvFilled) Log(st::kTqvScoreListFailed);
  }
}

// Under the summary lock.
DWORD MissionSummaryEventPresenter::FillSummaryScoresReportForRecoveryActions() {
  return FillScores(&m_recoveryLists, st::kRecoveryItemMissing);
}

// Under the summary lock (function 78 takes it again on this thread).
DWORD MissionSummaryEventPresenter::CreateRecoveredMissionSummaryReport(DWORD missionId, wchar_t* path,
                                                                        size_t pathChars, bool* created) {
  if (path == nullptr || pathChars == 0 || created == nullptr) {
    Log(st::kCandidateBadArgument);
    return TM_ERR_MISSING_ARGUMENT;
  }
  std::wmemset(path, L'\0', pathChars);
  *created = false;

  DWORD popupFlag = 1;
  if (Call(FX_SETTINGS_GET_DSPOPUPS_ENABLED, &popupFlag) != TM_SUCCESS) popupFlag = 1;

  MissionSummaryRecord header{};
  header.missionId = missionId;
  if (Call(FX_MISSIONSUMMARY_GET_MISS_SUMM_HEADER, &header) != TM_SUCCESS) {
    Log(st::kCandidateNoHeader);
    return TM_ERR_GENERIC_ERROR;
  }
  if (header.timingValid == 0) {
    Log(st::kCandidateNoTiming);
    GetSystemTime(&header.endTime);
    header.startTime = header.endTime;
  } else {
    Log(st::kCandidateTiming);
  }

  ReportDevice device{};
  std::wmemcpy(device.deviceId, m_deviceId, kSummaryDeviceIdChars);
  device.valid = m_deviceValid;
  const std::wstring name = hu::ms_wformat(st::kSummaryName, device.valid ? device.deviceId : st::kUnavailable,
                                           static_cast<int>(missionId), ReportStamp(header.endTime).c_str(), 0);
  const std::wstring candidate = std::wstring(st::kRecoveryFolder) + name;
  if (candidate.size() >= pathChars) {
    Log(st::kCandidateNoPath, static_cast<int>(ERROR_INSUFFICIENT_BUFFER));
    return ERROR_INSUFFICIENT_BUFFER;
  }

  bool driverFailed = false;
  const std::wstring record = FormatSummaryRecord(device, header, 0, popupFlag, kCandidateLimits, &driverFailed);
  if (driverFailed) Log(st::kCandidateDriverFailed);

  const DWORD written = WriteCandidateSummary(m_pfnCallback, candidate, record, m_recoveryLists.summary, missionId);
  if (written != TM_SUCCESS) return written;
  std::wmemcpy(path, candidate.c_str(), candidate.size() + 1);
  *created = true;
  return TM_SUCCESS;
}
