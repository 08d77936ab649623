// TQVModel: the driving-style module behind CTQVPresenter. It builds the
// library's VarX lists from the configuration, binds the library through
// TQV_DLLHandler, keeps snapshots of the output lists and the score list,
// and serves the readers behind the presenter's functions.
//
// Threads: Configure runs on the configuring thread; the readers run on
// their callers' threads. The module lock guards the snapshots and the
// score list; the live lists are read without it. The module lock is never
// held while the binding's lock is taken.
#pragma once

#include "input_builders.h"
#include "tqv_dll_handler.h"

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
  bool IsConfigured() const { return m_configured.load(); }
  DWORD ScoreCount() const;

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
  // Stops the module's threads: 1174, 1177 when not configured.
  DWORD Stop();

  // Tests: a snapshot (null when it was not made), the binding and the
  // input requests.
  VarX* SnapshotForTesting(TqvList list);
  TQV_DLLHandler* BindingForTesting() const { return m_binding.get(); }
  const std::vector<AlgoSignalRequest>& RequestsForTesting() const { return m_requests; }

 private:
  void ReleaseLists();
  bool BuildLists(const TqvModuleSettings& settings);
  std::vector<VarX>* LiveList(TqvList list);
  const std::vector<VarX>* LiveList(TqvList list) const;
  static void MarkNoValue(std::vector<VarX>& list);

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
};
