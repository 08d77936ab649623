// The summary updater thread: the refresh once a second while a mission
// runs and the end-of-mission report.
#include "mission_summary_presenter.h"

#include "summary_support.h"
#include "summary_texts.h"

#include <tqv/signal_reading.h>

#include <platform/win32.h>

#include <cstring>

namespace st = summary_text;
using summary_support::Log;

namespace {

constexpr DWORD kRefreshPeriodMs = 1000;
// The order matches the handle order in m_updater.events, as the wait answers WAIT_OBJECT_0 plus
// the lowest signalled index. Stop comes first and so wins over a start or end pending at the same
// time; UPDATER_EVENTS, the last one, is the handle count.
enum UpdaterEvent : size_t { UPDATER_STOP, UPDATER_MISSION_START, UPDATER_MISSION_END, UPDATER_EVENTS };

}  // namespace

DWORD MissionSummaryEventPresenter::StartUpdater() {
  if (!m_initialized) return TM_ERR_SUMMARY_NOT_INITIALIZED;
  return StartThread(&m_updater, {nullptr, nullptr, nullptr}, &m_summaryLock, UpdaterThread);
}

DWORD MissionSummaryEventPresenter::StopUpdater() {
  if (!m_initialized) return TM_ERR_SUMMARY_NOT_INITIALIZED;
  if (!m_updater.running) return TM_ERR_GENERIC_ERROR;
  return StopThread(&m_updater, &m_summaryLock, st::kUpdaterStopTimeout, st::kUpdaterStopFailed);
}

DWORD MissionSummaryEventPresenter::UpdaterThread(LPVOID self) {
  return static_cast<MissionSummaryEventPresenter*>(self)->RunUpdater();
}

DWORD MissionSummaryEventPresenter::RunUpdater() {
  std::vector<HANDLE> events;
  {
    // The handles are copied under the lock so that the endless wait below runs without it;
    // Refresh and EndOfMission take the lock themselves.
    SectionLock lock(&m_summaryLock);
    events = m_updater.events;
  }
  // With no mission running there is no timeout, so Refresh is reached only after a start event
  // has set the period.
  DWORD timeout = INFINITE;
  DWORD result = TM_SUCCESS;
  for (bool running = true; running;) {
    const DWORD wait = WaitForMultipleObjects(UPDATER_EVENTS, events.data(), FALSE, timeout);
    switch (wait) {
      case WAIT_OBJECT_0 + UPDATER_STOP:
        running = false;
        break;
      case WAIT_OBJECT_0 + UPDATER_MISSION_START:
        OutputDebugStringW(st::kPollingEnabled);
        timeout = kRefreshPeriodMs;
        break;
      case WAIT_OBJECT_0 + UPDATER_MISSION_END:
        OutputDebugStringW(st::kPollingDisabled);
        // This runs on the updater thread, so a stop signalled meanwhile is noticed only once the
        // report work has returned.
        EndOfMission();
        timeout = INFINITE;
        break;
      case WAIT_TIMEOUT:
        Refresh();
        break;
      default:
        result = TM_ERR_THREAD_WAIT_FAILED;
        running = false;
        break;
    }
  }
  m_updater.ended = true;
  return result;
}

// Fills a copy of the current mission's record and stores it back in one assignment, holding the
// lock from the lookup to the store so that the iterator and the record stay matched.
void MissionSummaryEventPresenter::Refresh() {
  SectionLock lock(&m_summaryLock);
  if (!m_summaryMissionValid) {
    OutputDebugStringW(st::kRefreshNoMission);
    return;
  }
  const auto found = m_records.find(m_summaryMission);
  if (found == m_records.end()) return;
  MissionSummaryRecord copy = found->second;
  const FxCallback callback = m_pfnCallback;
  if (callback == nullptr) return;

  (void)ReadSignalValue(callback, FX_GPS_GET_POSITIONSNAPSHOT, &copy.position, sizeof(copy.position));
  // The flag falls only after a successful read, so a driver not yet known is asked for again at
  // each refresh and a known one is kept.
  if (copy.driverPending != 0) {
    std::memset(copy.driverId, 0, sizeof(copy.driverId));
    if (ReadSignalValue(callback, FX_DRIVERID_GET_DRIVERID, copy.driverId, kSummaryDriverIdBytes) == TM_SUCCESS) {
      // The identification ends at its first "*", or where the driver
      // presenter already cut it (the "*" it replaced by a zero).
      size_t length = 0;
      while (length < kSummaryDriverIdBytes && copy.driverId[length] != '*' && copy.driverId[length] != '\0') {
        ++length;
      }
      // "AB12*99" gives length 4 and leaves "AB12" followed by zeros. A field with no end gives
      // length 0 and is cleared whole, yet still counts as read.
      if (length == kSummaryDriverIdBytes) length = 0;  // no end within the field
      std::memset(copy.driverId + length, 0, kSummaryDriverIdBytes - length);
      copy.driverIdLength = static_cast<BYTE>(length);
      copy.driverPending = 0;
    }
  }
  ReadFirstLatest(callback, FX_CAN_GET_ODOMETRY, &copy.firstOdometer, &copy.lastOdometer, &copy.odometerTaken);
  ReadFirstLatest(callback, FX_CAN_GET_FUELLEVEL, &copy.firstFuel, &copy.lastFuel, &copy.fuelTaken);
  // Unlike the driver, validity is decided anew each time: a failed read withdraws it.
  copy.speedValid = ReadSignalValue(callback, FX_CAN_GET_VEHICLESPEED, &copy.speed, sizeof(copy.speed)) == TM_SUCCESS;
  found->second = copy;
}

// Each step needs the one before: mission id, details, display, report file, transmit queue. A
// failure skips the rest, but the two resume calls at the end run on every path.
void MissionSummaryEventPresenter::EndOfMission() {
  DWORD missionId = 0;
  const DWORD idResult = Call(FX_MISSIONSUMMARY_GET_MISSIONID, &missionId);
  if (idResult != TM_SUCCESS) {
    Log(st::kNoMissionId, static_cast<int>(idResult));
  } else {
    MissionSummaryRecord record{};
    record.missionId = missionId;
    if (Call(FX_MISSIONSUMMARY_GET_MISS_SUMM_DETAILS, &record) != TM_SUCCESS) {
      OutputDebugStringW(st::kNoDetails);
    } else {
      record.newSummary = 1;
      (void)Call(FX_HMI_TQV_SUMMARY_MAIN, &record);
      std::vector<VarX> scores;
      {
        // The score list is copied so that the report is written without holding the lock.
        SectionLock lock(&m_summaryLock);
        scores = m_endLists.summary;
      }
      QueueElement queue{};
      if (WriteSummaryReport(m_pfnCallback, Device(), &record, scores, &queue) != TM_SUCCESS) {
        OutputDebugStringW(st::kSummaryFailed);
      } else {
        (void)Call(FX_TXRX_QUEUE_FILE, &queue);
      }
    }
  }
  (void)Call(FX_TQV_RESUME_RTEVENTS, nullptr);
  (void)Call(FX_VKR_RESUME_RTEVENTS, nullptr);
}
