// Mission identification: MissionIDPresenter decides with its model
// MissionIDModel when missions start and end, numbers them from "MID.bin"
// and announces start and end by synchronous messages. Two criteria: Base
// (ignition, driver card and driver identification through the state
// machine below) and Extended (the telematics platform starts and ends
// missions through the VRQ Mission Daemon; the ignition only enables it).
//
// Threads: events reach the model on the main thread (published
// messages), on the facade command's thread (module start and stop), on
// the caller's thread of function 57 and on the VRQ Mission Daemon's
// thread. The model lock guards only the mission-running flag and is never
// held across an announcement.
#pragma once

#include <tqv/framework.h>

#include <atomic>
#include <functional>

enum MissionState : DWORD {
  MSTAT_KEYOFF = 0,
  MSTAT_KEYOFF_CARDINSERTED,
  MSTAT_KEYON,
  MSTAT_KEYON_CARDINSERTED,
  MSTAT_KEYON_DUMMYDRIVER,
  MSTAT_KEYON_CARDINSERTED_DUMMYDRIVER,
  MSTAT_KEYON_CARDINSERTED_REALDRIVER,
};

enum MissionEvent : DWORD {
  MEVT_KEYOFF = 0,
  MEVT_KEYON,
  MEVT_CARDINSERTED,
  MEVT_CARDREMOVED,
  MEVT_DRIVERIDCHANGED,
  MEVT_MISSION_STARTED,  // VRQ Mission Daemon only
  MEVT_MISSION_ENDED,    // VRQ Mission Daemon only
};

inline constexpr DWORD MISSION_CRITERION_NONE = 0;
inline constexpr DWORD MISSION_CRITERION_BASE = 1;
inline constexpr DWORD MISSION_CRITERION_EXTENDED = 2;

// Codes of the announce callback.
inline constexpr DWORD MISSION_ANNOUNCE_STARTED = 0;  // parameter: address of the mission number
inline constexpr DWORD MISSION_ANNOUNCE_ENDED = 1;

// The model's call into its presenter (FX_INTMISSION_STARTEDANNOUNCE).
typedef DWORD (*FX_INTMISSION_STARTEDANNOUNCE)(void* presenter, DWORD code, void* parameter);

class MissionIDModel {
 public:
  MissionIDModel(void* presenter, FX_INTMISSION_STARTEDANNOUNCE announce);
  ~MissionIDModel();
  MissionIDModel(const MissionIDModel&) = delete;
  MissionIDModel& operator=(const MissionIDModel&) = delete;

  void SetCallback(FxCallback callback) { m_callback.store(callback); }
  FxCallback Callback() const { return m_callback.load(); }

  // Puts the Base machine into its first state or starts the VRQ Mission
  // Daemon; answers the first event's answer, the daemon's code, function
  // 127's answer or 1339.
  DWORD Start(DWORD criterion, bool k15On);
  DWORD HandleEvent(MissionEvent event);
  // Stops the VRQ Mission Daemon (1174 when it never ran).
  DWORD StopDaemon();

  bool MissionRunning() const { return m_missionRunning.load(); }
  MissionState State() const { return static_cast<MissionState>(m_state.load()); }
  DWORD Criterion() const { return m_criterion.load(); }

  DWORD Perform_StartMissionProcedure();
  DWORD Perform_StopMissionProcedure();

  // Runs in the stop procedure between clearing the running flag and the
  // end announcement (tests of the lock order only).
  static void SetStopProcedureHook(std::function<void()> hook);

  // A machine's state, set directly (tests of the transition table only).
  void SetStateForTest(MissionState state) { m_state = state; }
  void SetMissionRunningForTest(bool running) { m_missionRunning = running; }

 private:
  DWORD BaseMachine(MissionEvent event);
  DWORD ExtendedMachine(MissionEvent event);
  DWORD Restart(bool afterCardRemoval);
  DWORD StopAnswer(DWORD stopAnswer, LPCWSTR failureLine);
  // 1174 real driver, 1224 dummy driver, anything else no driver ID.
  DWORD AskDriver();

  std::atomic<FxCallback> m_callback{nullptr};
  FX_INTMISSION_STARTEDANNOUNCE m_announce;
  void* m_presenter;
  std::atomic<DWORD> m_state{MSTAT_KEYOFF};
  std::atomic<bool> m_missionRunning{false};
  std::atomic<DWORD> m_criterion{MISSION_CRITERION_BASE};
  bool m_k15AtStart = false;
  CRITICAL_SECTION m_lock;
  BYTE m_driverId[160] = {};
};

class MissionIDPresenter : public CBasePresenter {
 public:
  ~MissionIDPresenter() override;

  DWORD Init(HWND facadeWindow) override;
  DWORD HandleMessage(UINT messageId, LPARAM data) override;
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
  void SetCallback(FxCallback callback) override;
  DWORD Configure() override;
  void Deinit() override;

  MissionIDModel* Model() const { return m_model; }

 private:
  static DWORD Announce(void* presenter, DWORD code, void* parameter);
  DWORD Start();

  MissionIDModel* m_model = nullptr;
  bool m_modelCreated = false;
  DWORD m_missionNumber = 0;  // the start messages carry its address
  DWORD m_telematicServices = 0;
  bool m_telematicServicesEnabled = false;
  DWORD m_vrqTrigger = 0;
  DWORD m_criterion = MISSION_CRITERION_BASE;
};

// The VRQ Mission Daemon: one per program. Under the Extended criterion it
// listens to the platform's named events "HNIF_VRQEvt_StartMission" and
// "HNIF_VRQEvt_StopMission", polls the trip status every 30 s while the
// ignition is on and feeds mission starts and ends into the model. Its lock
// comes before the model's.
namespace vrq_daemon {

// 1174; 1177 already started or an event missing; 1289 no thread.
DWORD Start(MissionIDModel* model, FxCallback callback, bool k15On);
// Disables the platform trigger mode and ends the thread (5000 ms); 1174
// when it was not started.
DWORD Stop();
void SignalK15On();
void SignalK15Off();

}  // namespace vrq_daemon
