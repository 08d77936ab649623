// The driver-attention module: configuration, timing thread, notices,
// snapshot and readers.
#include "vkr_module.h"

#include "module_lock.h"
#include "vkr_driver_id.h"
#include "vkr_texts.h"

#include <platform/debug.h>
#include <tqv/ids.h>
#include <tqv/shared_types.h>

#include <cstring>
#include <new>

using namespace vkr_text;

namespace {

constexpr DWORD kStepPeriodMs = 40;
constexpr DWORD kMinimumWaitMs = 1;
constexpr DWORD kPublicationDivisor = 50;  // every 2 s of steps
constexpr int kTimingPriority = 249;
constexpr DWORD kTimingStopWaitMs = 12000;

}  // namespace

VKRModule::VKRModule() : m_notifier(&m_lock) { InitializeCriticalSection(&m_lock); }

VKRModule::~VKRModule() {
  Release();
  m_notifier.Release();
  DeleteCriticalSection(&m_lock);
}

// The threads use the arrays: they end before the arrays go, also when the
// module was never stopped.
void VKRModule::Release() {
  (void)m_notifier.Stop(true);
  (void)StopTimingThread();
  if (!m_configured) return;
  {
    ModuleLock lock(m_lock);
    m_snapshot.clear();
  }
  m_requests.clear();
  m_inputs.clear();
  m_outputs.clear();
  m_configured = false;
}

// ---- configuration ------------------------------------------------------------------------------------

// A configuration that comes again while the threads run ends them first:
// they step the lists and the binding that are replaced here.
bool VKRModule::Configure(const VkrModuleSettings& settings) {
  Release();
  m_binding.reset(new (std::nothrow) VKR_DLLHandler());
  if (m_binding == nullptr) {
    OutputDebugStringW(kNoHandlerMemory);
    return false;
  }
  if (settings.inputs == nullptr || settings.outputs == nullptr) return false;
  m_requests.clear();
  const bool built = AllocateVarXList(CountInputItems(settings.inputs->firstInput), &m_inputs) &&
                     AllocateVarXList(CountOutputItems(settings.outputs->firstOutput), &m_outputs) &&
                     BuildInputList(settings.inputs->firstInput, &m_inputs, &m_requests) &&
                     BuildOutputList(settings.outputs->firstOutput, &m_outputs);
  if (!built) {
    OutputDebugStringW(kArraysFailed);
    return false;
  }
  if (!m_binding->Vkr_Setup(m_inputs.data(), InputCount(), m_outputs.data(), OutputCount())) {
    OutputDebugStringW(kSetupFailed);
    return false;
  }
  m_configured = true;
  return true;
}

bool VKRModule::ConfigureScoreList(const InfoItemRef* first) {
  m_scoreList.clear();
  for (const InfoItemRef* item = first; item != nullptr; item = item->next) {
    for (const VarX& output : m_outputs) {
      if (output.signalId == static_cast<uint32_t>(item->id)) {
        m_scoreList.push_back(output.signalId);
        break;
      }
    }
  }
  if (m_configured) {
    ModuleLock lock(m_lock);
    m_snapshot = m_outputs;
  }
  return !m_scoreList.empty();
}

DWORD VKRModule::ScoreCount() const { return static_cast<DWORD>(m_scoreList.size()); }

// Events point into the snapshot, which only a configured score list makes.
DWORD VKRModule::ConfigureEvents(const InfoParameterItem* first, DWORD* found) {
  ModuleLock lock(m_lock);
  return m_notifier.Configure(first, m_outputs, m_snapshot, found);
}

void VKRModule::SetCsvSwitch(bool on) { m_csvSwitch = on; }

void VKRModule::SetMissionId(DWORD missionId) {
  m_missionId = missionId;
  ModuleLock lock(m_lock);
  m_pendingMissionId = missionId;
}

// Frozen from a mission's end until its summary is written, so the
// snapshot and the mission identifier keep the ended mission's values.
void VKRModule::SetFrozen(bool frozen) {
  ModuleLock lock(m_lock);
  m_frozen = frozen;
  if (!frozen) m_latchPending = true;
}

// ---- the timing thread ---------------------------------------------------------------------------------

DWORD VKRModule::StartTiming() {
  if (!m_configured) return TM_ERR_GENERIC_ERROR;
  if (m_timingRunning) return TM_SUCCESS;  // a second start makes no second thread
  for (HANDLE& event : m_timingEvents) {
    event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) {
      CloseTimingHandles();
      return TM_ERR_EVENT_CREATION;
    }
  }
  m_timingStopped = false;
  m_timingThread = CreateThread(nullptr, 0, TimingThreadProc, this, CREATE_SUSPENDED, nullptr);
  if (m_timingThread == nullptr) {
    CloseTimingHandles();
    return TM_ERR_THREAD_CREATION;
  }
  m_timingRunning = true;
  CeSetThreadPriority(m_timingThread, kTimingPriority);
  ResumeThread(m_timingThread);
  return TM_SUCCESS;
}

bool VKRModule::StopTiming() {
  if (!m_configured) return false;
  return StopTimingThread();
}

bool VKRModule::StopTimingThread() {
  if (!m_timingRunning) return true;
  SetEvent(m_timingEvents[EVT_STOP]);
  bool stopped = false;
  switch (WaitForSingleObject(m_timingThread, kTimingStopWaitMs)) {
    case WAIT_OBJECT_0:
      OutputDebugStringW(kTimingClosed);
      m_timingStopped = false;
      m_timingRunning = false;
      stopped = true;
      break;
    case WAIT_TIMEOUT:
      OutputDebugStringW(kTimingTimedOut);
      break;
    default:
      OutputDebugStringW(kTimingCloseFailed);
      break;
  }
  CloseTimingHandles();
  return stopped;
}

void VKRModule::CloseTimingHandles() {
  for (HANDLE& event : m_timingEvents) {
    if (event != nullptr) CloseHandle(event);
    event = nullptr;
  }
  if (m_timingThread != nullptr) CloseHandle(m_timingThread);
  m_timingThread = nullptr;
}

DWORD WINAPI VKRModule::TimingThreadProc(LPVOID parameter) {
  if (parameter == nullptr) return TM_ERR_NO_THREAD_PARAMETER;
  return static_cast<VKRModule*>(parameter)->TimingLoop();
}

// Steps every 40 ms while K15 is on. Each wait is shortened by the previous
// wait's overshoot and by the time the step took; an overrun, or an early
// wake whose negative overshoot wraps, is followed by a 1 ms wait. The
// thread keeps its own K15 state: while K15 is off every wake does its work
// and the next wait stays infinite, so nothing is stepped until K15 ON.
DWORD VKRModule::TimingLoop() {
  DWORD timeout = INFINITE;
  DWORD requested = 0;
  DWORD stepCounter = 0;
  bool firstCsvStep = true;
  bool k15On = false;
  HourOfDayClock clock;
  for (bool loop = true; loop;) {
    const DWORD t0 = GetTickCount();
    const DWORD result = WaitForMultipleObjects(EVT_COUNT, m_timingEvents, FALSE, timeout);
    const DWORD t1 = GetTickCount();
    const DWORD overshoot = (t1 - t0) - requested;
    const DWORD t2 = GetTickCount();
    bool skip = false;
    switch (result) {
      case WAIT_OBJECT_0 + EVT_STOP:
        loop = false;
        m_timingStopped = true;
        if (m_csvSwitch && m_pfnCallback != nullptr) (void)m_pfnCallback(FX_PRINTOUT_VKR_STOP, nullptr);
        PublishOutputs();
        break;
      case WAIT_OBJECT_0 + EVT_K15_ON: {
        OutputDebugStringW(kK15OnDetected);
        {
          std::lock_guard<std::mutex> hold(m_driverFileLock);
          DeletePendingDriverFile();
        }
        ResetLibrary();
        k15On = true;
        timeout = requested = kStepPeriodMs;
        skip = true;
        break;
      }
      case WAIT_OBJECT_0 + EVT_K15_OFF:
        OutputDebugStringW(kK15OffDetected);
        k15On = false;
        timeout = INFINITE;
        skip = true;
        break;
      case WAIT_OBJECT_0 + EVT_DRIVER_LOGIN:
        OutputDebugStringW(kLoginResetDetected);
        ResetLibrary();
        clock.read = true;  // the first-read flag is cleared
        timeout = requested = kStepPeriodMs;
        skip = true;
        break;
      case WAIT_OBJECT_0 + EVT_END_MISSION:
        PublishOutputs();
        break;
      case WAIT_TIMEOUT:
        Step(&clock, &firstCsvStep, &stepCounter);
        break;
      default:
        loop = false;
        break;
    }
    if (!skip) {
      const DWORD work = GetTickCount() - t2;
      const DWORD spent = overshoot + work;
      timeout = requested = spent < kStepPeriodMs ? kStepPeriodMs - spent : kMinimumWaitMs;
    }
    if (!k15On) timeout = INFINITE;
  }
  return 0;
}

void VKRModule::Step(HourOfDayClock* clock, bool* firstCsvStep, DWORD* stepCounter) {
  RefillInputs(m_requests, m_pfnCallback, kVkrHourOfDayLimit, clock, nullptr);
  if (m_csvSwitch && *firstCsvStep) {
    if (m_pfnCallback != nullptr) (void)m_pfnCallback(FX_PRINTOUT_VKR_STEP, &m_missionId);
    *firstCsvStep = false;
  }
  (void)m_binding->Vkr_Step();
  ++m_steps;
  if (*stepCounter % kPublicationDivisor == 0) PublishOutputs();
  ++*stepCounter;
}

void VKRModule::ResetLibrary() {
  (void)m_binding->Vkr_Reset();
  ++m_resets;
}

// A K15 ON deletes the logged-driver file once, on whichever thread comes
// first: the timing thread when it wakes, or a login the presenter delivers
// before that wake. Else the file of that login could be the one deleted.
// The caller holds the driver-file lock.
void VKRModule::DeletePendingDriverFile() {
  if (!m_driverFileDeletePending) return;
  m_driverFileDeletePending = false;
  BOOL attempted = FALSE;
  const bool deleted = VKRDriverID_DeleteLoggedInfo(&attempted);
  if (attempted) OutputDebugStringW(deleted ? kDriverIdDeleted : kDriverIdDeleteFailed);
}

void VKRModule::PublishOutputs() {
  if (!TryEnterCriticalSection(&m_lock)) return;
  if (m_latchPending) {
    m_currentMissionId = m_pendingMissionId;
    m_latchPending = false;
  }
  if (m_configured && !m_frozen && !m_outputs.empty() && m_snapshot.size() == m_outputs.size()) {
    m_snapshot = m_outputs;
    ++m_publications;
    m_notifier.SignalOutputsUpdated();
  }
  LeaveCriticalSection(&m_lock);
}

// ---- notices ------------------------------------------------------------------------------------------------

void VKRModule::Notify(TimingEvent event, LPCWSTR line) {
  if (m_disabled || !m_timingRunning) return;
  SetEvent(m_timingEvents[event]);
  OutputDebugStringW(line);
}

void VKRModule::NotifyK15On() {
  if (m_disabled || !m_timingRunning) return;
  {
    std::lock_guard<std::mutex> hold(m_driverFileLock);
    m_driverFileDeletePending = true;
  }
  Notify(EVT_K15_ON, kK15OnForwarded);
}

void VKRModule::NotifyK15Off() { Notify(EVT_K15_OFF, kK15OffForwarded); }
void VKRModule::NotifyEndOfMission() { Notify(EVT_END_MISSION, kEndMissionForwarded); }

void VKRModule::NotifyMissionStarted() {
  if (!m_disabled) m_notifier.SignalMissionStarted();
}

void VKRModule::NotifyMissionEnded() {
  if (!m_disabled) m_notifier.SignalMissionEnded();
}

// Runs on the presenter's thread and only decides: the reset itself runs on
// the timing thread. A reset is asked only when a record of another driver
// was on file; the first login of an ignition cycle only writes the file.
void VKRModule::NotifyDriverLogin() {
  if (m_disabled) return;
  OutputDebugStringW(kCheckingDriverId);
  MissArcConditions conditions{};
  if (m_pfnCallback == nullptr || m_pfnCallback(FX_CAN_CHECK_MISSARC_COND, &conditions) != TM_SUCCESS ||
      conditions.valid == 0) {
    return;
  }
  BOOL recordMissing = FALSE;
  BOOL driverChanged = FALSE;
  {
    std::lock_guard<std::mutex> hold(m_driverFileLock);
    DeletePendingDriverFile();
    (void)VKRDriverID_SetLoggedInInfo(conditions.driverId, conditions.driverIdLength, &recordMissing, &driverChanged);
  }
  if (!recordMissing && driverChanged && m_timingRunning) {
    SetEvent(m_timingEvents[EVT_DRIVER_LOGIN]);
    OutputDebugStringW(kLoginResetForwarded);
  }
}

// ---- readers -----------------------------------------------------------------------------------------------

DWORD VKRModule::CopyLive(const std::vector<VarX>& list, const AlgoListRequest* request) {
  if (request == nullptr || request->buffer == nullptr) return TM_ERR_LIST_NO_BUFFER;
  if (request->count != list.size()) return TM_ERR_LIST_COUNT_MISMATCH;
  if (!list.empty()) std::memcpy(request->buffer, list.data(), list.size() * sizeof(VarX));
  return TM_SUCCESS;
}

VarX* VKRModule::LiveOutput(DWORD outputId) {
  for (VarX& output : m_outputs) {
    if (output.signalId == outputId) return &output;
  }
  return nullptr;
}

const VarX* VKRModule::FindSnapshotElement(DWORD outputId) const {
  for (const VarX& element : m_snapshot) {
    if (element.signalId == outputId) return &element;
  }
  return nullptr;
}

DWORD VKRModule::GetSnapshotValue(DWORD outputId, DWORD selector, void* destination) const {
  ModuleLock lock(m_lock);
  const VarX* element = FindSnapshotElement(outputId);
  if (element == nullptr) return TM_ERR_SNAPSHOT_NO_ELEMENT;
  switch (selector) {
    case SNAPSHOT_DOUBLE: std::memcpy(destination, &element->valDouble, sizeof element->valDouble); break;
    case SNAPSHOT_UINT32: std::memcpy(destination, &element->valU32, sizeof element->valU32); break;
    default: return TM_ERR_GENERIC_ERROR;
  }
  return TM_SUCCESS;
}

DWORD VKRModule::CopyScoreList(DWORD capacity, VarX* items) const {
  if (!m_configured) return TM_ERR_VKR_NOT_CONFIGURED;
  if (items == nullptr) return TM_ERR_MISSING_ARGUMENT;
  ModuleLock lock(m_lock);
  if (capacity < m_scoreList.size()) return TM_ERR_VKR_SCORELIST_TOO_SMALL;
  for (size_t i = 0; i < m_scoreList.size(); ++i) {
    const VarX* element = FindSnapshotElement(m_scoreList[i]);
    if (element == nullptr) return TM_ERR_SNAPSHOT_NO_ELEMENT;
    items[i] = *element;
  }
  return TM_SUCCESS;
}

DWORD VKRModule::Status() const {
  ModuleLock lock(m_lock);
  const VarX* element = FindSnapshotElement(kVkrStatusOutputId);
  if (element == nullptr) {
    OutputDebugStringW(kStatusFailed);
    return kVkrStatusUnknown;
  }
  return element->valU32 <= 3 ? element->valU32 : kVkrStatusNotStepped;
}

DWORD VKRModule::CurrentMissionId() const {
  ModuleLock lock(m_lock);
  return m_currentMissionId;
}
