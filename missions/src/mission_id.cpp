// MissionIDModel and MissionIDPresenter.
#include "mission_id.h"

#include <tqv/record_files.h>
#include <tqv/shared_types.h>

#include <cstring>
#include <mutex>
#include <new>

#include "mission_texts.h"

using namespace mission_text;

namespace {

constexpr DWORD kRestartPauseMs = 500;
// Subscribed in Configure() and given back in Deinit(); the two must use the same list.
constexpr UINT kPresenterMessages[] = {TM_INT_KEYOFF, TM_INT_KEYON, TM_INT_DRIVERCARD_INSERTED,
                                       TM_INT_DRIVERCARD_REMOVED, TM_INT_DRIVERID_CHANGED};

std::mutex g_hookLock;
std::function<void()> g_stopProcedureHook;

// The hook is copied under the lock and run without it, so it may call SetStopProcedureHook()
// itself without locking the mutex twice.
void RunStopProcedureHook() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(g_hookLock);
    hook = g_stopProcedureHook;
  }
  if (hook) hook();
}

// Having no mission to stop is as good as having stopped one: either way none is running
// afterwards.
bool StopCounts(DWORD stopAnswer) { return stopAnswer == TM_SUCCESS || stopAnswer == TM_ERR_NO_MISSION_RUNNING; }

}  // namespace

// ---- MissionIDModel --------------------------------------------------------------------------------

void MissionIDModel::SetStopProcedureHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(g_hookLock);
  g_stopProcedureHook = std::move(hook);
}

MissionIDModel::MissionIDModel(void* presenter, FX_INTMISSION_STARTEDANNOUNCE announce)
    : m_announce(announce), m_presenter(presenter) {
  InitializeCriticalSection(&m_lock);
}

// The VRQ daemon was given a pointer to this model, so it is stopped before the lock and the model
// go away.
MissionIDModel::~MissionIDModel() {
  if (m_criterion == MISSION_CRITERION_EXTENDED) (void)vrq_daemon::Stop();
  DeleteCriticalSection(&m_lock);
}

// Sets the criterion, which HandleEvent() needs to choose its machine, and then brings the model
// in line with the ignition. In the base criterion the start is an ordinary key event: with the
// ignition off it is a key-off without a mission, which StopAnswer() turns into TM_SUCCESS.
DWORD MissionIDModel::Start(DWORD criterion, bool k15On) {
  m_criterion = criterion;
  m_k15AtStart = k15On;
  if (criterion == MISSION_CRITERION_BASE) {
    const DWORD answer = HandleEvent(k15On ? MEVT_KEYON : MEVT_KEYOFF);
    OutputDebugStringW(kBaseCriterion);
    return answer;
  }
  if (criterion == MISSION_CRITERION_EXTENDED) {
    OutputDebugStringW(kExtendedCriterion);
    const DWORD started = vrq_daemon::Start(this, m_callback.load(), k15On);
    if (started != TM_SUCCESS) {
      MissionLog(kVrqStartFailed, static_cast<int>(started));
      return started;
    }
    DWORD enable = 1;  // first word of the trigger record
    const FxCallback callback = m_callback.load();
    // If the trigger cannot be enabled the daemon is already running. The criterion stays
    // extended, so the destructor still stops it.
    const DWORD answer = callback != nullptr ? callback(FX_TXRX_SET_VRQTRIGGER, &enable) : TM_ERR_GENERIC_ERROR;
    if (answer == TM_SUCCESS) {
      OutputDebugStringW(kVrqEnabled);
    } else {
      MissionLog(kVrqEnableFailed, static_cast<int>(answer));
    }
    return answer;
  }
  // With no criterion HandleEvent() refuses each event, so no mission can start.
  m_criterion = MISSION_CRITERION_NONE;
  OutputDebugStringW(kInvalidCriterion);
  return TM_ERR_INVALID_CRITERION;
}

DWORD MissionIDModel::StopDaemon() { return vrq_daemon::Stop(); }

DWORD MissionIDModel::HandleEvent(MissionEvent event) {
  switch (m_criterion.load()) {
    case MISSION_CRITERION_BASE: return BaseMachine(event);
    case MISSION_CRITERION_EXTENDED: return ExtendedMachine(event);
    default: return TM_ERR_GENERIC_ERROR;
  }
}

DWORD MissionIDModel::Perform_StartMissionProcedure() {
  // The next number is stored before the mission is announced, so a failed
  // start still consumes its number; after an unreadable file the numbers
  // go on from 1.
  const IdentifierTake take = TakeNextIdentifier(IDENTIFIER_TYPE_MISSION, 1);
  // Either error replaces the number by 1: if 42 was read but its successor could not be written,
  // the mission runs as number 1, not 42.
  DWORD missionNumber = take.number;
  if (take.readError != RECORD_OK) MissionLog(kMidReadFailed, static_cast<int>(take.readError));
  if (take.writeError != RECORD_OK) MissionLog(kMidWriteFailed, static_cast<int>(take.writeError));
  if (take.readError != RECORD_OK || take.writeError != RECORD_OK) {
    missionNumber = 1;
    OutputDebugStringW(kMidDefault);
  }

  // The announcement returns after the start messages were sent synchronously, so the running flag
  // is set only when the subscribers have handled them. The number is a local variable; the
  // receiver must copy it before returning.
  const DWORD announced = m_announce(m_presenter, MISSION_ANNOUNCE_STARTED, &missionNumber);
  EnterCriticalSection(&m_lock);
  m_missionRunning = announced == TM_SUCCESS;
  LeaveCriticalSection(&m_lock);
  if (announced != TM_SUCCESS) {
    OutputDebugStringW(kMissionNotStarted);
    return TM_ERR_GENERIC_ERROR;
  }
  OutputDebugStringW(kMissionStarted);
  return TM_SUCCESS;
}

DWORD MissionIDModel::Perform_StopMissionProcedure() {
  // The flag is taken under the lock and the end is announced without it:
  // the end messages are handled synchronously on the main thread, which
  // may itself be waiting here for a key-off. Whoever clears the flag sends
  // the one set of end messages.
  EnterCriticalSection(&m_lock);
  if (!m_missionRunning) {
    LeaveCriticalSection(&m_lock);
    return TM_ERR_NO_MISSION_RUNNING;
  }
  m_missionRunning = false;
  LeaveCriticalSection(&m_lock);

  // Reached only by the caller that cleared the flag, so the hook runs once for each stop attempt,
  // ahead of the end messages and outside the lock.
  RunStopProcedureHook();
  if (m_announce(m_presenter, MISSION_ANNOUNCE_ENDED, nullptr) == TM_SUCCESS) {
    OutputDebugStringW(kMissionStopped);
    return TM_SUCCESS;
  }
  EnterCriticalSection(&m_lock);
  m_missionRunning = true;  // the next key-off tries again
  LeaveCriticalSection(&m_lock);
  OutputDebugStringW(kMissionNotStopped);
  return TM_ERR_GENERIC_ERROR;
}

// Ends the mission and starts the next one under a new number. After a card removal a new mission
// starts even if none was running; after a driver change it starts only if one was really ended.
DWORD MissionIDModel::Restart(bool afterCardRemoval) {
  const DWORD stopped = Perform_StopMissionProcedure();
  const bool follows = afterCardRemoval ? StopCounts(stopped) : stopped == TM_SUCCESS;
  if (!follows) return TM_ERR_GENERIC_ERROR;
  // The pause blocks the calling thread. When the message came from the driver daemon, which sends
  // synchronously, the daemon waits as well.
  Sleep(kRestartPauseMs);
  return Perform_StartMissionProcedure();
}

// Turns the outcome of a stop into the answer of an event; the line is logged only if a running
// mission could not be ended.
DWORD MissionIDModel::StopAnswer(DWORD stopAnswer, LPCWSTR failureLine) {
  if (StopCounts(stopAnswer)) return TM_SUCCESS;
  OutputDebugStringW(failureLine);
  return TM_ERR_GENERIC_ERROR;
}

// TM_SUCCESS means a real driver, TM_ERR_DUMMY_DRIVER a dummy, and any other answer that the
// driver could not be asked. The buffer is cleared first, so nothing of a longer earlier
// identification remains behind a shorter one.
DWORD MissionIDModel::AskDriver() {
  std::memset(m_driverId, 0, sizeof m_driverId);
  SignalValueRequest request{0, m_driverId, 0, sizeof m_driverId};
  const FxCallback callback = m_callback.load();
  return callback != nullptr ? callback(FX_DRIVERID_GET_DRIVERID, &request) : TM_ERR_GENERIC_ERROR;
}

// The state follows ignition, card and driver. It is changed before the mission is stopped or
// started and is not taken back if that fails: after a key-off whose stop failed the state is
// still MSTAT_KEYOFF, and only the running flag tells that the mission goes on.
DWORD MissionIDModel::BaseMachine(MissionEvent event) {
  const MissionState state = State();
  switch (event) {
    case MEVT_KEYOFF:
      m_state = MSTAT_KEYOFF;
      return StopAnswer(Perform_StopMissionProcedure(), kKeyOffStopFailed);

    case MEVT_KEYON:
      // A card inserted while the ignition was off is remembered across the key-on. A mission
      // starts only when coming from one of the two key-off states, so a repeated key-on does not
      // start a second one.
      if (state == MSTAT_KEYOFF || state == MSTAT_KEYOFF_CARDINSERTED) {
        m_state = state == MSTAT_KEYOFF ? MSTAT_KEYON : MSTAT_KEYON_CARDINSERTED;
        return Perform_StartMissionProcedure();
      }
      return state == MSTAT_KEYON || state == MSTAT_KEYON_CARDINSERTED ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;

    // Inserting a card never starts or ends a mission; it only prepares the state for the driver
    // identification that follows.
    case MEVT_CARDINSERTED:
      switch (state) {
        case MSTAT_KEYOFF: m_state = MSTAT_KEYOFF_CARDINSERTED; return TM_SUCCESS;
        case MSTAT_KEYON: m_state = MSTAT_KEYON_CARDINSERTED; return TM_SUCCESS;
        case MSTAT_KEYON_DUMMYDRIVER: m_state = MSTAT_KEYON_CARDINSERTED_DUMMYDRIVER; return TM_SUCCESS;
        case MSTAT_KEYON_CARDINSERTED: return TM_SUCCESS;
        default: return TM_ERR_GENERIC_ERROR;
      }

    case MEVT_CARDREMOVED:
      switch (state) {
        case MSTAT_KEYOFF_CARDINSERTED:
          // With the ignition off no mission starts: only the state changes.
          m_state = MSTAT_KEYOFF;
          return TM_SUCCESS;
        case MSTAT_KEYON_CARDINSERTED:
        // Removing the card splits the mission: with mission 7 running and a real driver known,
        // the state goes back to MSTAT_KEYON, mission 7 ends, and after the pause the next number
        // starts.
        case MSTAT_KEYON_CARDINSERTED_REALDRIVER: m_state = MSTAT_KEYON; return Restart(true);
        case MSTAT_KEYON_CARDINSERTED_DUMMYDRIVER: m_state = MSTAT_KEYON_DUMMYDRIVER; return Restart(true);
        default: return TM_SUCCESS;
      }

    // The message only says that something changed; who is driving is asked here. The first driver
    // found after a key-on joins the running mission, while replacing a known real driver begins a
    // new one.
    case MEVT_DRIVERIDCHANGED: {
      const DWORD driver = AskDriver();
      if (driver == TM_SUCCESS) {
        switch (state) {
          case MSTAT_KEYON:
          case MSTAT_KEYON_CARDINSERTED:
          case MSTAT_KEYON_CARDINSERTED_DUMMYDRIVER: m_state = MSTAT_KEYON_CARDINSERTED_REALDRIVER; return TM_SUCCESS;
          // DriverIDPresenter publishes a real identification only if it differs from the stored
          // one, so in this state it means another driver.
          case MSTAT_KEYON_CARDINSERTED_REALDRIVER: return Restart(false);
          default: return TM_SUCCESS;
        }
      }
      if (driver == TM_ERR_DUMMY_DRIVER) {
        switch (state) {
          case MSTAT_KEYON: m_state = MSTAT_KEYON_DUMMYDRIVER; return TM_SUCCESS;
          case MSTAT_KEYON_CARDINSERTED: m_state = MSTAT_KEYON_CARDINSERTED_DUMMYDRIVER; return TM_SUCCESS;
          // From a real driver to a dummy is a change of driver as well, so the mission is split
          // here too.
          case MSTAT_KEYON_CARDINSERTED_REALDRIVER:
            m_state = MSTAT_KEYON_CARDINSERTED_DUMMYDRIVER;
            return Restart(false);
          default: return TM_ERR_DUMMY_DRIVER;
        }
      }
      return TM_ERR_GENERIC_ERROR;
    }

    default: return TM_ERR_GENERIC_ERROR;
  }
}

// Here the ignition does not start missions: a key-on is only passed to the VRQ daemon, and a
// mission starts with MEVT_MISSION_STARTED. Card and driver events are accepted without splitting
// the mission.
DWORD MissionIDModel::ExtendedMachine(MissionEvent event) {
  switch (event) {
    case MEVT_KEYOFF: {
      // The mission is ended right here, before the daemon learns of the key-off. A
      // MEVT_MISSION_ENDED that follows finds no mission running and still answers TM_SUCCESS.
      const DWORD stopped = Perform_StopMissionProcedure();
      vrq_daemon::SignalK15Off();
      return StopAnswer(stopped, kKeyOffStopFailed);
    }
    case MEVT_KEYON: vrq_daemon::SignalK15On(); return TM_SUCCESS;
    case MEVT_CARDINSERTED:
    case MEVT_CARDREMOVED:
    case MEVT_DRIVERIDCHANGED: return TM_SUCCESS;
    case MEVT_MISSION_STARTED: return Perform_StartMissionProcedure();
    case MEVT_MISSION_ENDED: return StopAnswer(Perform_StopMissionProcedure(), kMissionEndedStopFailed);
    default: return TM_ERR_GENERIC_ERROR;
  }
}

// ---- MissionIDPresenter -------------------------------------------------------------------------

MissionIDPresenter::~MissionIDPresenter() { Deinit(); }

// Succeeds even without a model; the failure shows later, when HandleMessage() answers
// TM_ERR_NO_MISSION_MODEL.
DWORD MissionIDPresenter::Init(HWND facadeWindow) {
  m_hFacadeWindow = facadeWindow;
  m_model = new (std::nothrow) MissionIDModel(this, Announce);
  m_modelCreated = m_model != nullptr;
  if (!m_modelCreated) OutputDebugStringW(kModelNotCreated);
  return TM_SUCCESS;
}

// Must be called after Init(): the model keeps its own callback and gets it only here.
void MissionIDPresenter::SetCallback(FxCallback callback) {
  m_pfnCallback = callback;
  if (m_model == nullptr) {
    OutputDebugStringW(kNoModelForCallback);
    return;
  }
  m_model->SetCallback(callback);
}

void MissionIDPresenter::Deinit() {
  if (m_model != nullptr && m_hRegistryWindow != nullptr) {
    for (UINT message : kPresenterMessages) Unsubscribe(message);
  }
  // Deleting the model also stops the VRQ daemon if the extended criterion is in use. The pointer
  // is nulled, so the destructor may call this again after an explicit Deinit().
  delete m_model;
  m_model = nullptr;
  m_modelCreated = false;
  m_hFacadeWindow = nullptr;
}

// Never fails: whatever cannot be read leaves the base criterion in place. The extended one needs
// both values, so services 1 with trigger 0 stays at base.
DWORD MissionIDPresenter::Configure() {
  m_criterion = MISSION_CRITERION_BASE;
  m_telematicServices = 0;
  m_telematicServicesEnabled = false;
  m_vrqTrigger = 0;
  if (m_pfnCallback == nullptr ||
      m_pfnCallback(FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG, &m_telematicServices) != TM_SUCCESS) {
    OutputDebugStringW(kNoTelematicServices);
  }
  // Looks at the value and not at the call's answer, so a flag that was written together with an
  // error answer still counts.
  m_telematicServicesEnabled = m_telematicServices != 0;
  if (m_pfnCallback == nullptr || m_pfnCallback(FX_GETCONFIG_VRQBASEDTRIGGER, &m_vrqTrigger) != TM_SUCCESS) {
    OutputDebugStringW(kNoVrqTrigger);
  }
  if (m_telematicServicesEnabled && m_vrqTrigger != 0) {
    m_criterion = MISSION_CRITERION_EXTENDED;
    OutputDebugStringW(kSwitchingExtended);
  }
  for (UINT message : kPresenterMessages) (void)Subscribe(message);
  return TM_SUCCESS;
}

DWORD MissionIDPresenter::Start() {
  DWORD k15 = 0;
  SignalValueRequest request{0, &k15, 0, sizeof k15};
  const DWORD answer = m_pfnCallback != nullptr ? m_pfnCallback(FX_CAN_GET_K15STATUS, &request)
                                                : TM_ERR_GENERIC_ERROR;
  // An unreadable ignition counts as off: no mission starts now, and the next key-on message can
  // start one.
  if (answer != TM_SUCCESS) {
    OutputDebugStringW(kNoK15);
    k15 = 0;
  }
  return m_model->Start(m_criterion, k15 != 0);
}

DWORD MissionIDPresenter::HandleMessage(UINT messageId, LPARAM) {
  if (messageId == TM_INT_CONFIGUREMODULE) return Configure();
  if (!IsModuleMessage(messageId)) return TM_ERR_GENERIC_ERROR;
  const bool known = messageId == TM_INT_STARTMODULE || messageId == TM_INT_STOPMODULE ||
                     messageId == TM_INT_KEYOFF || messageId == TM_INT_FORCE_KEYOFF || messageId == TM_INT_KEYON ||
                     messageId == TM_INT_DRIVERCARD_INSERTED || messageId == TM_INT_DRIVERCARD_REMOVED ||
                     messageId == TM_INT_DRIVERID_CHANGED;
  if (!known) return TM_ERR_GENERIC_ERROR;
  // Tested after the message is known, so an unknown message answers TM_ERR_GENERIC_ERROR with or
  // without a model. Configuring is handled above and needs no model.
  if (!m_modelCreated) return TM_ERR_NO_MISSION_MODEL;
  switch (messageId) {
    case TM_INT_STARTMODULE: return Start();
    // The key-off ends a running mission first, and its answer is dropped; the module's answer is
    // that of stopping the daemon.
    case TM_INT_STOPMODULE:
      (void)m_model->HandleEvent(MEVT_KEYOFF);
      return m_model->StopDaemon();
    case TM_INT_KEYOFF:
    case TM_INT_FORCE_KEYOFF: return m_model->HandleEvent(MEVT_KEYOFF);
    case TM_INT_KEYON: return m_model->HandleEvent(MEVT_KEYON);
    case TM_INT_DRIVERCARD_INSERTED: return m_model->HandleEvent(MEVT_CARDINSERTED);
    case TM_INT_DRIVERCARD_REMOVED: return m_model->HandleEvent(MEVT_CARDREMOVED);
    default: return m_model->HandleEvent(MEVT_DRIVERIDCHANGED);
  }
}

// Writes a whole DWORD, 1 or 0, without looking at the request's size, so the caller's buffer must
// hold four bytes.
DWORD MissionIDPresenter::HandleFunction(DWORD functionId, void* parameter) {
  if (functionId != FX_MISSIONID_GET_MISSIONSTATUS) return TM_NOT_MINE;
  auto* request = static_cast<SignalValueRequest*>(parameter);
  if (request == nullptr || request->buffer == nullptr) return TM_ERR_MISSING_ARGUMENT;
  if (m_model == nullptr) return TM_ERR_GENERIC_ERROR;
  *static_cast<DWORD*>(request->buffer) = m_model->MissionRunning() ? 1 : 0;
  return TM_SUCCESS;
}

// Called by the model, with the presenter as its first argument, and translates the two codes into
// messages. Each is sent synchronously, so the time subscribers have finished before the ALGO
// message goes out, and those before the general one.
DWORD MissionIDPresenter::Announce(void* presenter, DWORD code, void* parameter) {
  auto* self = static_cast<MissionIDPresenter*>(presenter);
  if (code == MISSION_ANNOUNCE_STARTED) {
    if (parameter == nullptr) return TM_ERR_GENERIC_ERROR;
    OutputDebugStringW(kNewMission);
    // Copied into the presenter because the messages carry a pointer to the number, and the
    // model's variable is gone once its start procedure returns.
    self->m_missionNumber = *static_cast<DWORD*>(parameter);
    const auto number = reinterpret_cast<LPARAM>(&self->m_missionNumber);
    for (UINT message : {TM_INT_TIME_STARTMISSION, TM_INT_ALGO_STARTMISSION, TM_INT_STARTMISSION}) {
      self->Publish(message, number, TM_PUBLISH_SEND);
    }
    return TM_SUCCESS;
  }
  if (code == MISSION_ANNOUNCE_ENDED) {
    for (UINT message : {TM_INT_TIME_ENDMISSION, TM_INT_ALGO_ENDMISSION, TM_INT_ENDMISSION, TM_INT_HMI_ENDMISSION}) {
      self->Publish(message, 0, TM_PUBLISH_SEND);
    }
    return TM_SUCCESS;
  }
  return TM_ERR_GENERIC_ERROR;
}
