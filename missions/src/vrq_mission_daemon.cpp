// The VRQ Mission Daemon: platform-triggered missions under the Extended
// criterion. Its data are per program.
#include <platform/format.h>

#include <atomic>

#include "mission_id.h"
#include "mission_texts.h"

using namespace mission_text;

namespace vrq_daemon {
namespace {

constexpr DWORD kPollMs = 30000;
constexpr DWORD kStopWaitMs = 5000;

enum DaemonState { STATE_K15_OFF = 1, STATE_NO_MISSION = 2, STATE_MISSION = 3 };
enum Event : size_t { STOP, K15_ON, K15_OFF, PLATFORM_START, PLATFORM_STOP, EVENT_COUNT };
enum class Trigger { StartEvent, StopEvent, PollTrip, PollNoTrip };

struct Daemon {
  Daemon() { InitializeCriticalSection(&lock); }
  // Guards the K15 flag and the state; taken before the model's lock.
  CRITICAL_SECTION lock;
  MissionIDModel* model = nullptr;
  std::atomic<FxCallback> callback{nullptr};
  bool k15 = false;
  DaemonState state = STATE_K15_OFF;
  // Read by the stop without the lock, for the same reason as the events.
  std::atomic<bool> started{false};
  std::atomic<bool> running{false};
  std::atomic<HANDLE> thread{nullptr};
  // Read by the main thread without the lock: it signals the K15 events
  // while the daemon may hold the lock across a synchronous announcement.
  std::atomic<HANDLE> events[EVENT_COUNT] = {};
};

Daemon& TheDaemon() {
  static Daemon* daemon = new Daemon();  // lives as long as the program
  return *daemon;
}

void CloseEvents(Daemon& daemon) {
  for (auto& event : daemon.events) {
    HANDLE handle = event.exchange(nullptr);
    if (handle != nullptr) CloseHandle(handle);
  }
}

// Under the daemon lock: the state changes before the event is fed,
// whatever the machine answers.
void Decide(Daemon& daemon, Trigger trigger) {
  const bool starts = trigger == Trigger::StartEvent || trigger == Trigger::PollTrip;
  if (starts) {
    switch (daemon.state) {
      case STATE_K15_OFF:
        OutputDebugStringW(trigger == Trigger::StartEvent ? kVrqIgnoredK15Off : kVrqStatusIgnored);
        return;
      case STATE_NO_MISSION:
        daemon.state = STATE_MISSION;
        OutputDebugStringW(kVrqStarting);
        (void)daemon.model->HandleEvent(MEVT_MISSION_STARTED);
        return;
      case STATE_MISSION:
        OutputDebugStringW(trigger == Trigger::StartEvent ? kVrqAnotherOngoing : kVrqAlreadyOngoing);
        return;
    }
    return;
  }
  if (daemon.state != STATE_MISSION) {
    OutputDebugStringW(kVrqNotOngoing);
    return;
  }
  daemon.state = STATE_NO_MISSION;
  OutputDebugStringW(kVrqStopping);
  (void)daemon.model->HandleEvent(MEVT_MISSION_ENDED);
}

void Poll(Daemon& daemon) {
  DWORD trip = 0;
  const FxCallback callback = daemon.callback.load();
  const DWORD answer = callback != nullptr ? callback(FX_TXRX_GET_TRIPSTATUS, &trip) : TM_ERR_GENERIC_ERROR;
  if (answer != TM_SUCCESS) {
    OutputDebugStringW(kVrqModemFailed);
    return;
  }
  EnterCriticalSection(&daemon.lock);
  Decide(daemon, trip != 0 ? Trigger::PollTrip : Trigger::PollNoTrip);
  LeaveCriticalSection(&daemon.lock);
}

DWORD WINAPI ThreadProc(LPVOID) {
  Daemon& daemon = TheDaemon();
  daemon.running = true;
  HANDLE events[EVENT_COUNT];
  for (size_t i = 0; i < EVENT_COUNT; ++i) events[i] = daemon.events[i].load();
  for (bool loop = true; loop;) {
    EnterCriticalSection(&daemon.lock);
    const DWORD timeout = daemon.k15 ? kPollMs : INFINITE;
    LeaveCriticalSection(&daemon.lock);
    const DWORD waited = WaitForMultipleObjects(EVENT_COUNT, events, FALSE, timeout);
    if (waited == WAIT_TIMEOUT) {
      OutputDebugStringW(kVrqPoll);
      Poll(daemon);
      continue;
    }
    if (waited == WAIT_FAILED) {
      MissionLog(kVrqWaitFailed, static_cast<int>(GetLastError()));
      break;
    }
    switch (waited - WAIT_OBJECT_0) {
      case STOP:
        OutputDebugStringW(kVrqShutdown);
        loop = false;
        break;
      case K15_ON:
        OutputDebugStringW(kVrqK15On);
        EnterCriticalSection(&daemon.lock);
        daemon.k15 = true;
        if (daemon.state == STATE_K15_OFF) daemon.state = STATE_NO_MISSION;
        LeaveCriticalSection(&daemon.lock);
        break;
      case K15_OFF:
        OutputDebugStringW(kVrqK15Off);
        EnterCriticalSection(&daemon.lock);
        daemon.k15 = false;
        daemon.state = STATE_K15_OFF;
        LeaveCriticalSection(&daemon.lock);
        break;
      case PLATFORM_START:
      case PLATFORM_STOP:
        OutputDebugStringW(waited - WAIT_OBJECT_0 == PLATFORM_START ? kVrqStartEvent : kVrqStopEvent);
        EnterCriticalSection(&daemon.lock);
        Decide(daemon, waited - WAIT_OBJECT_0 == PLATFORM_START ? Trigger::StartEvent : Trigger::StopEvent);
        LeaveCriticalSection(&daemon.lock);
        break;
      default: break;
    }
  }
  daemon.running = false;
  return 0;
}

}  // namespace

DWORD Start(MissionIDModel* model, FxCallback callback, bool k15On) {
  Daemon& daemon = TheDaemon();
  EnterCriticalSection(&daemon.lock);
  if (daemon.started) {
    LeaveCriticalSection(&daemon.lock);
    OutputDebugStringW(kVrqAlreadyStarted);
    return TM_ERR_GENERIC_ERROR;
  }
  daemon.model = model;
  daemon.callback = callback;
  daemon.k15 = k15On;
  daemon.state = k15On ? STATE_NO_MISSION : STATE_K15_OFF;
  LeaveCriticalSection(&daemon.lock);

  // A named event the platform created already is opened, not created.
  const LPCWSTR names[EVENT_COUNT] = {nullptr, nullptr, nullptr, kStartMissionEvent, kStopMissionEvent};
  for (size_t i = 0; i < EVENT_COUNT; ++i) {
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, names[i]);
    if (!IsValidHandle(event)) {
      CloseEvents(daemon);
      return TM_ERR_GENERIC_ERROR;
    }
    daemon.events[i] = event;
  }
  HANDLE thread = CreateThread(nullptr, 0, ThreadProc, nullptr, CREATE_SUSPENDED, nullptr);
  if (!IsValidHandle(thread)) {
    CloseEvents(daemon);
    return TM_ERR_THREAD_CREATION;
  }
  ResumeThread(thread);
  daemon.thread = thread;
  daemon.started = true;
  return TM_SUCCESS;
}

DWORD Stop() {
  // Stopped on the main thread, without the daemon lock: the daemon holds
  // it across an announcement the main thread has to run.
  Daemon& daemon = TheDaemon();
  if (!daemon.started) return TM_SUCCESS;
  HANDLE thread = daemon.thread.load();

  DWORD disable = 0;  // first word of the trigger record
  const FxCallback callback = daemon.callback.load();
  const DWORD disabled = callback != nullptr ? callback(FX_TXRX_SET_VRQTRIGGER, &disable) : TM_ERR_GENERIC_ERROR;
  if (disabled == TM_SUCCESS) {
    OutputDebugStringW(kVrqDisabled);
  } else {
    MissionLog(kVrqDisableFailed, static_cast<int>(disabled));
  }

  // The thread may be inside a synchronous announcement, which this thread
  // runs while it waits.
  SetEvent(daemon.events[STOP].load());
  const DWORD waited = WaitServingSentMessages(thread, kStopWaitMs);
  DWORD answer = TM_ERR_GENERIC_ERROR;
  if (waited == WAIT_OBJECT_0) {
    answer = TM_SUCCESS;
  } else if (waited == WAIT_TIMEOUT) {
    OutputDebugStringW(kVrqStopTimeout);
  } else {
    OutputDebugStringW(kVrqStopFailed);
  }
  CloseEvents(daemon);
  CloseHandle(thread);
  daemon.thread = nullptr;
  if (answer == TM_SUCCESS) daemon.started = false;
  return answer;
}

void SignalK15On() {
  HANDLE event = TheDaemon().events[K15_ON].load();
  if (event != nullptr) SetEvent(event);
}

void SignalK15Off() {
  HANDLE event = TheDaemon().events[K15_OFF].load();
  if (event != nullptr) SetEvent(event);
}

}  // namespace vrq_daemon
