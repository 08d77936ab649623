// VKRModule: the driver-attention module behind CVKRPresenter. It builds
// the library's input and output lists from the configuration, binds the
// library through VKR_DLLHandler, and runs the timing thread, which steps
// the library every 40 ms from K15 ON to K15 OFF and resets it at K15 ON and
// when another driver logs in; mission start and end reach only the
// real-time events notifier, the CSV switch, the mission identifier and the
// output snapshot. It keeps the score list and serves the presenter's
// readers.
//
// Threads: configuration, the notices and SetFrozen run on the presenter's
// thread (the main thread); the readers on their callers' threads; the
// timing thread and the notifier thread are the module's own. The module
// lock guards the mission-identifier latch, the snapshot, the snapshot
// readers and the event scan; the timing thread only tries it. The live
// arrays are written by the timing thread alone and copied without a lock.
#pragma once

#include "input_builders.h"
#include "vkr_dll_handler.h"
#include "vkr_rt_events.h"

#include <platform/win32.h>
#include <tqv/algo_requests.h>
#include <tqv/config_records.h>
#include <tqv/framework.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The output that carries the monitoring state the status reader reports.
inline constexpr DWORD kVkrStatusOutputId = 441;
// Status answers besides the monitoring states 0 to 3.
inline constexpr DWORD kVkrStatusNotStepped = 8;
inline constexpr DWORD kVkrStatusUnknown = 9;

// Selectors of the snapshot reader.
enum SnapshotSlot : DWORD { SNAPSHOT_DOUBLE = 1, SNAPSHOT_UINT32 = 2 };

class VKRModule {
 public:
  VKRModule();
  ~VKRModule();
  VKRModule(const VKRModule&) = delete;
  VKRModule& operator=(const VKRModule&) = delete;

  void SetCallback(FxCallback callback) { m_pfnCallback = callback; }
  // Disabled from the end-of-line data: configured, but no thread starts
  // and the notices are ignored.
  void SetDisabled(bool disabled) { m_disabled = disabled; }

  // ---- configuration (presenter's thread) ------------------------------------------------
  // True (configured) when the lists were built and the library accepted them.
  bool Configure(const VkrModuleSettings& settings);
  // The connection items that name an output, in order; then the snapshot.
  // True when the score list is not empty.
  bool ConfigureScoreList(const InfoItemRef* first);
  DWORD ScoreCount() const;
  // The real-time events of the information items (function 25): 1174 and
  // the number of events in *found, or the reason no table was built.
  DWORD ConfigureEvents(const InfoParameterItem* first, DWORD* found);

  void SetCsvSwitch(bool on);
  void SetMissionId(DWORD missionId);
  void SetFrozen(bool frozen);

  // ---- threads ----------------------------------------------------------------------------------
  // 1174; 1177 not configured, 1182 an event not created, 1289 no thread.
  DWORD StartTiming();
  bool StopTiming();
  DWORD StartNotifier() { return m_notifier.Start(m_configured, m_pfnCallback); }
  bool StopNotifier() { return m_notifier.Stop(m_configured); }

  // Notices of the presenter.
  void NotifyK15On();
  void NotifyK15Off();
  void NotifyEndOfMission();
  void NotifyDriverLogin();
  void NotifyMissionStarted();
  void NotifyMissionEnded();

  // Copies the outputs into the snapshot unless another thread holds the
  // module lock; latches a pending mission identifier.
  void PublishOutputs();

  // ---- readers (callers' threads) -----------------------------------------------------------
  DWORD InputCount() const { return static_cast<DWORD>(m_inputs.size()); }
  DWORD OutputCount() const { return static_cast<DWORD>(m_outputs.size()); }
  // A copy of the live array: 1174, 1221 another count, 1222 no buffer.
  DWORD CopyInputs(const AlgoListRequest* request) const { return CopyLive(m_inputs, request); }
  DWORD CopyOutputs(const AlgoListRequest* request) const { return CopyLive(m_outputs, request); }
  // The live output element with the identifier (null when none has it).
  VarX* LiveOutput(DWORD outputId);
  // A snapshot slot into `destination` (8 or 4 bytes): 1174, 1273 no
  // element, 1177 another selector.
  DWORD GetSnapshotValue(DWORD outputId, DWORD selector, void* destination) const;
  // The score list from the snapshot: 1174, 1274 not configured, 1194 no
  // array, 1275 capacity below the score count, 1273 an output missing.
  DWORD CopyScoreList(DWORD capacity, VarX* items) const;
  // 0 to 3 the monitoring state, 8 any other value, 9 no status output.
  DWORD Status() const;
  DWORD CurrentMissionId() const;
  // The library's numbers as read at set-up; all bits set without binding.
  DWORD BuildNumber() const { return m_binding ? m_binding->BuildNumber() : 0xFFFFFFFFu; }
  DWORD VersionNumber() const { return m_binding ? m_binding->VersionNumber() : 0xFFFFFFFFu; }
  bool IsConfigured() const { return m_configured; }

  // Ends the threads and releases the lists (presenter's Deinit).
  void Release();

  // Tests: library steps, resets and snapshot publications so far.
  DWORD StepsForTesting() const { return m_steps; }
  DWORD ResetsForTesting() const { return m_resets; }
  DWORD PublicationsForTesting() const { return m_publications; }

 private:
  enum TimingEvent { EVT_STOP, EVT_K15_ON, EVT_K15_OFF, EVT_DRIVER_LOGIN, EVT_END_MISSION, EVT_COUNT };

  static DWORD WINAPI TimingThreadProc(LPVOID parameter);
  DWORD TimingLoop();
  void Step(HourOfDayClock* clock, bool* firstCsvStep, DWORD* stepCounter);
  void ResetLibrary();
  void DeletePendingDriverFile();
  void Notify(TimingEvent event, LPCWSTR line);
  bool StopTimingThread();
  void CloseTimingHandles();
  static DWORD CopyLive(const std::vector<VarX>& list, const AlgoListRequest* request);
  const VarX* FindSnapshotElement(DWORD outputId) const;

  mutable CRITICAL_SECTION m_lock;
  FxCallback m_pfnCallback = nullptr;
  std::atomic<bool> m_disabled{false};
  std::atomic<bool> m_configured{false};
  std::unique_ptr<VKR_DLLHandler> m_binding;
  std::vector<AlgoSignalRequest> m_requests;
  std::vector<VarX> m_inputs;
  std::vector<VarX> m_outputs;
  std::vector<DWORD> m_scoreList;
  DWORD m_missionId = 0;  // its address goes with function 150
  std::atomic<bool> m_csvSwitch{false};

  // Under the module lock: the snapshot (empty: not made) and the latch.
  std::vector<VarX> m_snapshot;
  bool m_latchPending = true;
  DWORD m_pendingMissionId = 0;
  DWORD m_currentMissionId = 0;
  bool m_frozen = false;

  // The timing context.
  HANDLE m_timingEvents[EVT_COUNT] = {};
  HANDLE m_timingThread = nullptr;
  std::atomic<bool> m_timingRunning{false};
  std::atomic<bool> m_timingStopped{false};

  // Set by a K15 ON notice until its deletion of the logged-driver file
  // has run, on the timing thread or at a login that came first.
  std::mutex m_driverFileLock;
  bool m_driverFileDeletePending = false;

  VKRRealTimeEvents m_notifier;

  std::atomic<DWORD> m_steps{0};
  std::atomic<DWORD> m_resets{0};
  std::atomic<DWORD> m_publications{0};
};
