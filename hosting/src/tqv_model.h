// TQVModel: the driving-style module behind CTQVPresenter. It builds the
// library's VarX lists from the configuration, binds the library through
// TQV_DLLHandler, runs the sampler during missions (inputs refilled, one
// step a second, outputs published to the snapshots, the end-of-run work
// at the mission's end), keeps the score list, the mission-identifier
// latch and the real-time events notifier, and serves the readers behind
// the presenter's functions.
//
// Threads: Configure runs on the configuring thread; mission start and end
// on the main thread; the readers on their callers' threads; the sampler
// and the notifier on their own. The module lock guards the latch, the
// snapshots, the score list and the event scan; the sampler only tries it,
// so a reader never delays a step. The live lists are written by the
// sampler alone and read without a lock. The module lock is never held
// while the binding's lock is taken or another module is called.
#pragma once

#include "input_builders.h"
#include "tqv_dll_handler.h"
#include "tqv_rtevents.h"

#include <platform/win32.h>
#include <tqv/algo_requests.h>
#include <tqv/config_records.h>
#include <tqv/framework.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

// The lists a score-list entry names, by their numbers.
enum ScoreListNumber : DWORD {
  SCORELIST_MISSION = 2,
  SCORELIST_TRIP = 3,
  SCORELIST_GLOBAL = 4,
  SCORELIST_ENDMISSION = 5,
};

class TQVModel {
 public:
  TQVModel();
  ~TQVModel();
  TQVModel(const TQVModel&) = delete;
  TQVModel& operator=(const TQVModel&) = delete;

  void SetCallback(FxCallback callback) { m_pfnCallback = callback; }

  // Builds every list of the configuration in its order and sets the
  // library up with them; true (configured) when the lists were built,
  // whether or not the library accepted them. The two switches: the
  // parameter dump and the end-of-mission dump of the binding.
  bool Configure(bool parameterDump, bool endMissionDump, const TqvModuleSettings& settings);
  // The connection items that name an output, in order, as the score list;
  // snapshots of the output lists as they are now. True when the score
  // list is not empty.
  bool ConfigureScoreList(const InfoItemRef* first);
  // The event table from the information items (function 25): 1174, 1290,
  // 1292, 1288 or 1291 (see TqvEventTable); `eventCount` the events found.
  [[nodiscard]] DWORD ConfigureEvents(const InfoParameterItem* items, DWORD* eventCount);
  bool IsConfigured() const { return m_configured.load(); }
  DWORD ScoreCount() const;

  // ---- missions ------------------------------------------------------------------------
  void SetCsvSwitch(bool on) { m_csvSwitch = on; }
  // Kept in the module and, under the module lock, as the pending mission
  // identifier of the latch.
  void SetMissionId(DWORD missionId);
  // 1174; 1271 not configured; 1182 no stop event; 1289 no thread, or a
  // sampler a timed-out stop left behind still runs after 12000 ms.
  [[nodiscard]] DWORD StartSampler();
  // True when the sampler ended within 12000 ms (or none ran); false when
  // not configured or on a time-out. Its handles are closed in every case.
  bool StopSampler();
  // Snapshots frozen until Unfreeze, which also requests the latch.
  void Freeze();
  void Unfreeze();
  // Latch, then (unless frozen) the output lists into their snapshots and
  // the notifier told; skipped when the module lock is busy.
  void PublishOutputs();
  // 1174; 1271 not configured; 1290 no active table; else the notifier's start.
  [[nodiscard]] DWORD StartNotifier();
  bool NotifierRunning() const { return m_notifier.IsRunning(); }
  void SignalMissionStart();
  void SignalMissionEnd();
  DWORD CurrentMissionId() const;

  // ---- readers ------------------------------------------------------------------------
  // A list size as the library reports it.
  static DWORD ListSize(TqvList list);
  // A copy of a live list: 1174, 1222 without buffer, 1221 when the count
  // is not the list's.
  DWORD CopyList(TqvList list, const AlgoListRequest* request) const;
  // The address of a live output's or parameter's slot: 1174, 1173 when no
  // list holds the identifier, 1177 for a data type other than BOOL and DOUBLE.
  DWORD GetOutputReference(AlgoOutputRequest* request);
  // A snapshot's double: 1174, 1173 when no snapshot holds the identifier.
  DWORD GetOutputDouble(const AlgoOutputRequest* request) const;
  // The score list from the snapshots into `items` (the caller checked the
  // capacity): 1174, 1271 not configured, 1270 an output missing (the
  // elements before it are copied).
  DWORD CopyScoreList(VarX* items) const;
  bool HasBinding() const { return m_binding != nullptr; }
  LONG BuildNumber() const { return m_binding ? m_binding->BuildNumber() : -1; }
  LONG VersionNumber() const { return m_binding ? m_binding->VersionNumber() : -1; }

  // ---- operations ---------------------------------------------------------------------
  // Resets the library's trip, then marks the trip outputs as having no value.
  bool ResetTrip();
  bool ResetMission();
  // One library step on the caller's thread.
  bool ExtraStep();
  // Stops the sampler, then the notifier: 1174 when both ended in time,
  // 1177 otherwise (also when not configured).
  DWORD Stop();

  // Tests: a snapshot (null when it was not made), the binding and the
  // input requests.
  VarX* SnapshotForTesting(TqvList list);
  TQV_DLLHandler* BindingForTesting() const { return m_binding.get(); }
  const std::vector<AlgoSignalRequest>& RequestsForTesting() const { return m_requests; }
  std::vector<VarX>* LiveListForTesting(TqvList list) { return LiveList(list); }
  const TqvEventTable& EventTableForTesting() const { return m_events; }
  const DWORD* MissionIdAddress() const { return &m_missionId; }

 private:
  void ReleaseLists();
  bool BuildLists(const TqvModuleSettings& settings);
  std::vector<VarX>* LiveList(TqvList list);
  const std::vector<VarX>* LiveList(TqvList list) const;
  static void MarkNoValue(std::vector<VarX>& list);
  static DWORD SamplerMain(LPVOID parameter);
  void RunSampler();
  void SampleOnce(bool firstStep, HourOfDayClock* hourClock);
  void EndOfRun();
  bool ScanEvents(_tagRealTimeEventInfo* record);

  mutable CRITICAL_SECTION m_lock;
  FxCallback m_pfnCallback = nullptr;
  std::unique_ptr<TQV_DLLHandler> m_binding;
  std::atomic<bool> m_configured{false};

  std::vector<AlgoSignalRequest> m_requests;
  std::vector<VarX> m_inputs;
  std::vector<VarX> m_missionOutputs;
  std::vector<VarX> m_tripOutputs;
  std::vector<VarX> m_globalOutputs;
  std::vector<VarX> m_endMissionValues;
  std::vector<VarX> m_parameters;
  std::vector<VarX> m_tauParameters;
  EngineMapArrays m_pqmMap;
  EngineMapArrays m_torqueMap;

  // Under the module lock: snapshots of the mission, trip, global and
  // end-of-mission lists (empty: not made) and the score list.
  std::vector<VarX> m_snapshots[4];
  std::vector<std::pair<DWORD, ScoreListNumber>> m_scoreList;

  // The mission-identifier latch, under the module lock.
  bool m_latchPending = true;
  DWORD m_pendingMissionId = 0;
  DWORD m_currentMissionId = 0;
  bool m_frozen = false;

  // The mission given at the latest start; function 148 gets its address.
  DWORD m_missionId = 0;
  std::atomic<bool> m_csvSwitch{false};

  // The sampler context.
  std::atomic<HANDLE> m_samplerStop{nullptr};
  HANDLE m_samplerThread = nullptr;
  DWORD m_samplerThreadId = 0;
  std::atomic<bool> m_samplerRunning{false};
  std::atomic<bool> m_samplerStopped{false};
  bool m_samplerCsv = false;
  HANDLE m_samplerEnded = nullptr;  // manual reset: set while no sampler thread runs
  DWORD m_tauCount = 0;

  TqvEventTable m_events;  // under the module lock once configured
  RtEventNotifier m_notifier;
};

// The sampler's next wait: the period less the previous wait's overshoot
// and the step's work, in unsigned 32-bit arithmetic; 1 ms when they reach
// the period (an early wake counts as a huge overshoot).
DWORD NextSamplerTimeout(DWORD overshoot, DWORD work);

// Fills a zeroed tau record from the end-of-mission tau list (gear count,
// then h ratios and h reliabilities): 1174; 1175 without record; 1177
// without list, for an empty list or one whose length is not 1 + 2h
// (each logged).
[[nodiscard]] DWORD BuildTauRecord(TauParameterRecord* record, const VarX* list, DWORD count);
