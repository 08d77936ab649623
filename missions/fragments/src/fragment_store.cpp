// The fragment store of MissionFragmentInfoModule: one record per fragment
// of each data-logger instance, refreshed every second by the instance's
// updater thread while it is the instance's current fragment.
#include "driver_id_frame.h"
#include "fragment_texts.h"
#include "mission_fragment_info_module.h"

#include <tqv/mission_timing.h>
#include <tqv/shared_types.h>
#include <tqv/signal_reading.h>

#include <platform/debug.h>
#include <platform/format.h>

#include <cstring>

namespace {

// Keeps the fragments of each configured instance in a map from mission to fragment to record,
// guarded by that instance's lock. Configuration must come first, as it creates the instances that
// the updater threads and requests use. StartFragment adds a record and makes it current, the
// updater refreshes it from signals until EndFragment drops the current mark, GetFragmentDetails
// hands out a copy with the times added, and ClearFragment erases it. A failing timing callback
// does not make these requests fail.
constexpr DWORD kUpdaterPeriodMs = 1000;
// Four refresh periods. A thread waiting on its stop event wakes at once; the allowance is for a
// refresh in progress.
constexpr DWORD kUpdaterStopWaitMs = 4000;

// A new fragment's record: zeros, driver pending, the device identifier.
FragmentInfoRecord NewFragmentRecord(MissionFragmentInfoModule& module) {
  FragmentInfoRecord record{};
  // The value 1 makes the updater try the driver identification on each refresh until a read
  // succeeds.
  record.driverPending = 1;
  (void)module.GetDeviceIdentifier(&record);
  return record;
}

bool NameTerminated(const char16_t (&name)[kLoggerNameChars]) {
  // An empty name is rejected as well as one that fills the whole array without a zero.
  if (name[0] == u'\0') return false;
  for (char16_t c : name) {
    if (c == u'\0') return true;
  }
  return false;
}

FragmentTimingRequest TimingRequest(const FragmentRequestRecord& request) {
  // The order is mission, instance, fragment, unlike the mission, fragment, instance order of the
  // log lines.
  return {request.mission, request.instance, request.fragment};
}

void LogFragment(const wchar_t* format, const FragmentRequestRecord& request) {
  // The arguments follow MID, FID, InstID in the format texts, and the casts match their %d.
  OutputDebugStringW(hu::ms_wformat(format, static_cast<int>(request.mission), static_cast<int>(request.fragment),
                                    static_cast<int>(request.instance))
                         .c_str());
}

}  // namespace

MissionFragmentInfoModule::FragmentInstance* MissionFragmentInfoModule::Instance(
    const FragmentRequestRecord* request) {
  // Returns null both for a missing request and for an instance out of range; callers look at the
  // request again to choose the error code.
  if (!request || request->instance >= m_instanceCount) return nullptr;
  return m_instances[request->instance].get();
}

// Succeeds once; later calls are refused, so the instances are not replaced under running threads.
// Everything is checked before the first member changes, so a rejected list leaves the module
// unconfigured and a corrected one can follow.
DWORD MissionFragmentInfoModule::ConfigureFragmentPart(const LoggerInstanceList* list) {
  if (m_fragmentsConfigured) return TM_ERR_FRAGMENTS_CONFIGURED;
  if (!list) return TM_ERR_MISSING_ARGUMENT;
  if (list->count == 0) return TM_ERR_FRAGMENTS_NO_INSTANCE;
  // More instances than the list holds would index past it.
  if (list->count > kLoggerInstanceCount) return TM_ERR_GENERIC_ERROR;
  for (size_t i = 0; i < list->count; ++i) {
    if (!NameTerminated(list->entries[i].name)) return TM_ERR_GENERIC_ERROR;
  }
  m_loggerList = *list;
  m_instanceCount = list->count;
  for (DWORD i = 0; i < m_instanceCount; ++i) {
    // Held by pointer, so the address given to the updater thread stays the same. The back pointer
    // lets the static thread procedure reach the module.
    m_instances[i] = std::make_unique<FragmentInstance>();
    m_instances[i]->index = i;
    m_instances[i]->module = this;
  }
  m_fragmentsConfigured = true;
  return TM_SUCCESS;
}

// ---- updaters --------------------------------------------------------------------------

DWORD MissionFragmentInfoModule::StartMissionFragmentModelUpdaterThreads() {
  if (!m_fragmentsConfigured || m_updatersRunning) return TM_ERR_GENERIC_ERROR;
  for (DWORD i = 0; i < m_instanceCount; ++i) {
    FragmentInstance& instance = *m_instances[i];
    // Auto-reset and initially not signalled. A stop set while the thread is busy refreshing stays
    // pending until its next wait.
    instance.stop = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    if (!instance.stop) break;
    // Cleared before the thread exists; clearing it afterwards could wipe out the mark of a thread
    // that had already finished.
    instance.ended = false;
    instance.thread = CreateThread(nullptr, 0, &UpdaterThreadProc, &instance, 0, nullptr);
    if (!instance.thread) break;
    instance.running = true;
  }
  // A break above leaves at least one instance not running. The stop call then ends the threads
  // that did start and closes an event left without a thread.
  for (DWORD i = 0; i < m_instanceCount; ++i) {
    if (!m_instances[i]->running) {
      (void)StopMissionFragmentModelUpdaterThreads();
      return TM_ERR_GENERIC_ERROR;
    }
  }
  m_updatersRunning = true;
  return TM_SUCCESS;
}

DWORD MissionFragmentInfoModule::StopMissionFragmentModelUpdaterThreads() {
  bool allStopped = true;
  for (DWORD i = 0; i < m_instanceCount; ++i) {
    FragmentInstance& instance = *m_instances[i];
    if (instance.thread) {
      SetEvent(instance.stop);
      WaitForSingleObject(instance.thread, kUpdaterStopWaitMs);
      // The thread sets this as its last step, so it tells a finished thread from a wait that ran
      // out.
      if (instance.ended) {
        instance.running = false;
      } else {
        allStopped = false;
      }
      CloseHandle(instance.thread);
      instance.thread = nullptr;
    }
    if (instance.stop) CloseHandle(instance.stop);
    instance.stop = nullptr;
  }
  if (!allStopped) return TM_ERR_GENERIC_ERROR;
  m_updatersRunning = false;
  return TM_SUCCESS;
}

DWORD WINAPI MissionFragmentInfoModule::UpdaterThreadProc(LPVOID parameter) {
  auto* instance = static_cast<FragmentInstance*>(parameter);
  DWORD result = TM_SUCCESS;
  for (;;) {
    // The stop event doubles as the timer: a timeout means another period has passed. The first
    // refresh thus comes one second after the thread starts, not at once.
    const DWORD waited = WaitForSingleObject(instance->stop, kUpdaterPeriodMs);
    if (waited == WAIT_OBJECT_0) break;
    if (waited != WAIT_TIMEOUT) {
      result = TM_ERR_THREAD_WAIT_FAILED;
      break;
    }
    instance->module->RefreshCurrentFragment(*instance);
  }
  instance->ended = true;
  return result;
}

// The calls below are made under the instance lock, as the data logger
// expects a record that changes only between its own calls.
void MissionFragmentInfoModule::RefreshCurrentFragment(FragmentInstance& instance) {
  std::lock_guard<std::mutex> hold(instance.lock);
  // No current fragment is a normal state, before the first start and after an end.
  if (!instance.cacheValid) return;
  auto mission = instance.store.find(instance.cacheMission);
  if (mission == instance.store.end()) return;
  auto fragment = mission->second.find(instance.cacheFragment);
  // The current mark can outlive its record, since ClearFragment erases without touching it; the
  // lookup then simply finds nothing.
  if (fragment == mission->second.end()) return;
  FragmentInfoRecord& record = fragment->second;

  (void)ReadSignalValue(m_pfnCallback, FX_GPS_GET_POSITIONSNAPSHOT, &record.position, sizeof record.position);
  // Tried on each refresh until one read succeeds; afterwards the fragment keeps that driver even
  // if the signal changes. Zeroing first removes bytes left by a failed attempt.
  if (record.driverPending == 1) {
    std::memset(record.driverId, 0, sizeof record.driverId);
    if (ReadSignalValue(m_pfnCallback, FX_DRIVERID_GET_DRIVERID, record.driverId, kFragmentDriverIdBytes) ==
        TM_SUCCESS) {
      record.driverPending = 0;
      record.driverIdLength = static_cast<DWORD>(
          CutDriverIdentification(reinterpret_cast<BYTE*>(record.driverId), sizeof record.driverId));
    }
  }
  // The start and latest values and the taken flag live in the record, so they carry over from one
  // refresh to the next.
  ReadFirstLatest(m_pfnCallback, FX_CAN_GET_ODOMETRY, &record.odometerStart, &record.odometerLatest,
                  &record.odometerStartTaken);
  ReadFirstLatest(m_pfnCallback, FX_CAN_GET_FUELLEVEL, &record.fuelStart, &record.fuelLatest, &record.fuelStartTaken);
}

// ---- functions 70 to 73 -------------------------------------------------------------------

DWORD MissionFragmentInfoModule::StartFragment(const FragmentRequestRecord* request) {
  FragmentInstance* instance = Instance(request);
  if (!instance) return request ? TM_ERR_GENERIC_ERROR : TM_ERR_MISSING_ARGUMENT;
  FragmentTimingRequest timing = TimingRequest(*request);
  // Called before the instance lock is taken. A failure is logged, and the fragment is still
  // started.
  if (m_pfnCallback(FX_MISSIONTIME_START_FRAGMENTRECORD, &timing) != TM_SUCCESS) {
    LogFragment(kMfipStartNotTraced, *request);
  }
  bool started = false;
  {
    std::lock_guard<std::mutex> hold(instance->lock);
    // Creates the mission's map when this is its first fragment.
    auto& fragments = instance->store[request->mission];
    // A fragment already stored is not overwritten, and the instance's current fragment stays as
    // it was; the caller gets an error.
    if (fragments.count(request->fragment) == 0) {
      fragments.emplace(request->fragment, NewFragmentRecord(*this));
      instance->cacheMission = request->mission;
      instance->cacheFragment = request->fragment;
      instance->cacheValid = true;
      started = true;
    }
  }
  if (!started) {
    LogFragment(kMfipNotStarted, *request);
    return TM_ERR_GENERIC_ERROR;
  }
  return TM_SUCCESS;
}

DWORD MissionFragmentInfoModule::EndFragment(const FragmentRequestRecord* request) {
  FragmentInstance* instance = Instance(request);
  if (!instance) return request ? TM_ERR_GENERIC_ERROR : TM_ERR_MISSING_ARGUMENT;
  FragmentTimingRequest timing = TimingRequest(*request);
  if (m_pfnCallback(FX_MISSIONTIME_END_FRAGMENTRECORD, &timing) != TM_SUCCESS) {
    LogFragment(kMfipEndNotTraced, *request);
  }
  std::lock_guard<std::mutex> hold(instance->lock);
  // Stops the refreshing but keeps the record, so its details can still be fetched until it is
  // cleared. The mission and fragment numbers serve only the timing call; the mark belongs to the
  // instance.
  instance->cacheValid = false;
  return TM_SUCCESS;
}

DWORD MissionFragmentInfoModule::GetFragmentDetails(const FragmentRequestRecord* request) {
  if (!request || !request->result) return TM_ERR_MISSING_ARGUMENT;
  FragmentInstance* instance = Instance(request);
  if (!instance) return TM_ERR_GENERIC_ERROR;
  // The record is copied under the lock and completed after its release, so the updater is not
  // held up by the timing callback. The times go into the copy, not into the store.
  FragmentInfoRecord copy{};
  {
    std::lock_guard<std::mutex> hold(instance->lock);
    auto mission = instance->store.find(request->mission);
    if (mission == instance->store.end()) return TM_ERR_GENERIC_ERROR;
    auto fragment = mission->second.find(request->fragment);
    if (fragment == mission->second.end()) return TM_ERR_GENERIC_ERROR;
    copy = fragment->second;
  }
  FragmentTimingQuery query{};
  query.fragment = TimingRequest(*request);
  if (m_pfnCallback(FX_MISSIONTIME_GET_FRAGMENTRECORD, &query) == TM_SUCCESS) {
    copy.endTime = query.record.endTime;
    copy.startTime = query.record.startTime;
    copy.timesValid = 1;
  } else {
    // The call still succeeds without times, so callers must test timesValid before using
    // startTime or endTime.
    copy.timesValid = 0;
  }
  *request->result = copy;
  return TM_SUCCESS;
}

DWORD MissionFragmentInfoModule::ClearFragment(const FragmentRequestRecord* request) {
  FragmentInstance* instance = Instance(request);
  if (!instance) return request ? TM_ERR_GENERIC_ERROR : TM_ERR_MISSING_ARGUMENT;
  bool cleared = false;
  {
    std::lock_guard<std::mutex> hold(instance->lock);
    auto mission = instance->store.find(request->mission);
    // Erasing the last fragment leaves an empty map for the mission, which a later StartFragment
    // reuses.
    if (mission != instance->store.end()) cleared = mission->second.erase(request->fragment) != 0;
  }
  if (!cleared) {
    LogFragment(kMfipNotCleared, *request);
    return TM_ERR_GENERIC_ERROR;
  }
  return TM_SUCCESS;
}
