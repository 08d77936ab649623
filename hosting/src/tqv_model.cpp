// The driving-style module: configuration, snapshots, score list, readers.
#include "tqv_model.h"

#include <tqv/ids.h>

#include <cstddef>
#include <cstring>
#include <new>

namespace {

// The output lists in search order, with their score-list numbers.
constexpr struct {
  TqvList list;
  ScoreListNumber number;
} kOutputLists[] = {
    {TqvList::MissionOutputs, SCORELIST_MISSION},
    {TqvList::TripOutputs, SCORELIST_TRIP},
    {TqvList::GlobalOutputs, SCORELIST_GLOBAL},
    {TqvList::EndMissionValues, SCORELIST_ENDMISSION},
};

size_t SnapshotIndex(ScoreListNumber number) { return static_cast<size_t>(number) - SCORELIST_MISSION; }

const VarX* Find(const std::vector<VarX>& list, DWORD id) {
  for (const VarX& element : list) {
    if (element.signalId == id) return &element;
  }
  return nullptr;
}

VarXListRef Ref(std::vector<VarX>& list) { return {list.data(), static_cast<DWORD>(list.size())}; }

class ModuleLock {
 public:
  explicit ModuleLock(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
  ~ModuleLock() { LeaveCriticalSection(&lock_); }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;

 private:
  CRITICAL_SECTION& lock_;
};

}  // namespace

TQVModel::TQVModel() { InitializeCriticalSection(&m_lock); }

TQVModel::~TQVModel() {
  ReleaseLists();
  DeleteCriticalSection(&m_lock);
}

void TQVModel::ReleaseLists() {
  {
    ModuleLock lock(m_lock);
    for (auto& snapshot : m_snapshots) snapshot.clear();
    m_scoreList.clear();
  }
  m_configured = false;
  m_requests.clear();
  for (std::vector<VarX>* list : {&m_inputs, &m_missionOutputs, &m_tripOutputs, &m_globalOutputs, &m_endMissionValues,
                                  &m_parameters, &m_tauParameters}) {
    list->clear();
  }
  m_pqmMap = EngineMapArrays{};
  m_torqueMap = EngineMapArrays{};
}

// ---- configuration ---------------------------------------------------------------------------

bool TQVModel::Configure(bool parameterDump, bool endMissionDump, const TqvModuleSettings& settings) {
  ReleaseLists();
  m_binding.reset(new (std::nothrow) TQV_DLLHandler(parameterDump, endMissionDump));
  if (m_binding == nullptr || !BuildLists(settings)) {
    ReleaseLists();
    return false;
  }
  TqvHostLists lists;
  lists.inputs = Ref(m_inputs);
  lists.missionOutputs = Ref(m_missionOutputs);
  lists.tripOutputs = Ref(m_tripOutputs);
  lists.globalOutputs = Ref(m_globalOutputs);
  lists.endMissionValues = Ref(m_endMissionValues);
  lists.parameters = Ref(m_parameters);
  lists.tauParameters = Ref(m_tauParameters);
  lists.pqmCount = m_pqmMap.count;
  lists.pqmSpeed = m_pqmMap.speed.data();
  lists.pqmTorque = m_pqmMap.torque.data();
  lists.pqmConsumption = m_pqmMap.consumption.data();
  lists.ccmCount = m_torqueMap.count;
  lists.ccmSpeed = m_torqueMap.speed.data();
  lists.ccmTorque = m_torqueMap.torque.data();
  // A refused setup leaves the module configured: the library then refuses
  // the steps, and the binding logs each refusal.
  (void)m_binding->Setup(lists);
  m_configured = true;
  return true;
}

// Counts and allocates every list, then builds them, both in the order
// inputs, mission, trip, global, end-of-mission, parameters, tau, maps.
bool TQVModel::BuildLists(const TqvModuleSettings& settings) {
  if (settings.inputs == nullptr || settings.parameters == nullptr || settings.pqmMap == nullptr ||
      settings.mtmCurve == nullptr || settings.outputs9510 == nullptr || settings.outputs9511 == nullptr ||
      settings.outputs9512 == nullptr || settings.outputs9513 == nullptr) {
    return false;
  }
  const AlgoOutputNode* endMission = settings.outputs9513->firstOutput;
  const bool allocated =
      AllocateVarXList(CountInputItems(settings.inputs->firstInput), &m_inputs) &&
      AllocateVarXList(CountOutputItems(settings.outputs9510->firstOutput), &m_missionOutputs) &&
      AllocateVarXList(CountOutputItems(settings.outputs9511->firstOutput), &m_tripOutputs) &&
      AllocateVarXList(CountOutputItems(settings.outputs9512->firstOutput), &m_globalOutputs) &&
      AllocateVarXList(CountOutputItems(endMission), &m_endMissionValues) &&
      AllocateVarXList(CountParameterItems(settings.parameters), &m_parameters) &&
      AllocateVarXList(CountTauValues(settings.tau), &m_tauParameters) && CountMapRows(settings.pqmMap) != 0 &&
      CountMapRows(settings.mtmCurve) != 0;
  if (!allocated) return false;
  // An empty end-of-mission list is accepted; every other list must build.
  return BuildInputList(settings.inputs->firstInput, &m_inputs, &m_requests) &&
         BuildOutputList(settings.outputs9510->firstOutput, &m_missionOutputs) &&
         BuildOutputList(settings.outputs9511->firstOutput, &m_tripOutputs) &&
         BuildOutputList(settings.outputs9512->firstOutput, &m_globalOutputs) &&
         (m_endMissionValues.empty() || BuildOutputList(endMission, &m_endMissionValues)) &&
         BuildParameterList(settings.parameters, &m_parameters) && BuildTauList(settings.tau, &m_tauParameters) &&
         BuildEngineMap(settings.pqmMap, 3, &m_pqmMap) && BuildEngineMap(settings.mtmCurve, 2, &m_torqueMap);
}

bool TQVModel::ConfigureScoreList(const InfoItemRef* first) {
  std::vector<std::pair<DWORD, ScoreListNumber>> scoreList;
  for (const InfoItemRef* item = first; item != nullptr; item = item->next) {
    const auto id = static_cast<DWORD>(item->id);
    for (const auto& output : kOutputLists) {
      if (Find(*LiveList(output.list), id) != nullptr) {
        scoreList.emplace_back(id, output.number);
        break;
      }
    }
  }
  ModuleLock lock(m_lock);
  m_scoreList = std::move(scoreList);
  for (const auto& output : kOutputLists) m_snapshots[SnapshotIndex(output.number)] = *LiveList(output.list);
  return !m_scoreList.empty();
}

DWORD TQVModel::ScoreCount() const {
  ModuleLock lock(m_lock);
  return static_cast<DWORD>(m_scoreList.size());
}

// ---- readers ------------------------------------------------------------------------------------

std::vector<VarX>* TQVModel::LiveList(TqvList list) {
  return const_cast<std::vector<VarX>*>(static_cast<const TQVModel*>(this)->LiveList(list));
}

const std::vector<VarX>* TQVModel::LiveList(TqvList list) const {
  switch (list) {
    case TqvList::Inputs: return &m_inputs;
    case TqvList::MissionOutputs: return &m_missionOutputs;
    case TqvList::TripOutputs: return &m_tripOutputs;
    case TqvList::GlobalOutputs: return &m_globalOutputs;
    case TqvList::EndMissionValues: return &m_endMissionValues;
    case TqvList::Parameters: return &m_parameters;
    case TqvList::TauParameters:
    case TqvList::EndMissionTau: return &m_tauParameters;
  }
  return &m_inputs;
}

DWORD TQVModel::ListSize(TqvList list) {
  const int size = TQV_DLLHandler::ListSize(list);
  return size > 0 ? static_cast<DWORD>(size) : 0;
}

DWORD TQVModel::CopyList(TqvList list, const AlgoListRequest* request) const {
  if (request == nullptr || request->buffer == nullptr) return TM_ERR_LIST_NO_BUFFER;
  // Bounded by the list as it was built, whatever size the library reports.
  const std::vector<VarX>& live = *LiveList(list);
  if (request->count != live.size()) return TM_ERR_LIST_COUNT_MISMATCH;
  if (!live.empty()) std::memcpy(request->buffer, live.data(), live.size() * sizeof(VarX));
  return TM_SUCCESS;
}

DWORD TQVModel::GetOutputReference(AlgoOutputRequest* request) {
  for (TqvList list : {TqvList::MissionOutputs, TqvList::TripOutputs, TqvList::GlobalOutputs,
                       TqvList::EndMissionValues, TqvList::Parameters}) {
    std::vector<VarX>& live = *LiveList(list);
    for (VarX& element : live) {
      if (element.signalId != request->outputId) continue;
      if (request->dataType == static_cast<DWORD>(kDataTypeBool)) {
        request->address = &element.valU8;
      } else if (request->dataType == static_cast<DWORD>(kDataTypeDouble)) {
        request->address = &element.valDouble;
      } else {
        return TM_ERR_GENERIC_ERROR;
      }
      return TM_SUCCESS;
    }
  }
  return TM_NOT_MINE;
}

DWORD TQVModel::GetOutputDouble(const AlgoOutputRequest* request) const {
  ModuleLock lock(m_lock);
  for (const std::vector<VarX>& snapshot : m_snapshots) {
    if (const VarX* element = Find(snapshot, request->outputId)) {
      std::memcpy(request->address, &element->valDouble, sizeof element->valDouble);
      return TM_SUCCESS;
    }
  }
  return TM_NOT_MINE;
}

DWORD TQVModel::CopyScoreList(VarX* items) const {
  if (!m_configured) return TM_ERR_TQV_NOT_CONFIGURED;
  ModuleLock lock(m_lock);
  for (size_t i = 0; i < m_scoreList.size(); ++i) {
    const auto& [id, number] = m_scoreList[i];
    const VarX* element = Find(m_snapshots[SnapshotIndex(number)], id);
    if (element == nullptr) return TM_ERR_SCORE_NOT_FOUND;
    items[i] = *element;
  }
  return TM_SUCCESS;
}

VarX* TQVModel::SnapshotForTesting(TqvList list) {
  for (const auto& output : kOutputLists) {
    std::vector<VarX>& snapshot = m_snapshots[SnapshotIndex(output.number)];
    if (output.list == list) return snapshot.empty() ? nullptr : snapshot.data();
  }
  return nullptr;
}

// ---- operations ------------------------------------------------------------------------------------

// No value: valid 0, the 8-bit and 32-bit slots 0, the 16-bit slot the
// word -1000, the double -1000.0.
void TQVModel::MarkNoValue(std::vector<VarX>& list) {
  constexpr int32_t kNoValueWord = -1000;
  for (VarX& element : list) {
    element.valid = 0;
    element.valU8 = 0;
    std::memset(element.pad13, 0, sizeof element.pad13);
    std::memcpy(reinterpret_cast<unsigned char*>(&element) + offsetof(VarX, valU16), &kNoValueWord,
                sizeof kNoValueWord);
    element.valU32 = 0;
    element.valDouble = -1000.0;
  }
}

bool TQVModel::ResetTrip() {
  if (m_binding != nullptr) (void)m_binding->ResetTrip();
  MarkNoValue(m_tripOutputs);
  return true;
}

bool TQVModel::ResetMission() { return m_binding == nullptr || m_binding->ResetMission(); }

bool TQVModel::ExtraStep() { return m_configured && m_binding != nullptr && m_binding->Step(); }

// No sampler or notifier runs yet, so stopping them succeeds at once.
DWORD TQVModel::Stop() { return m_configured ? TM_SUCCESS : TM_ERR_GENERIC_ERROR; }
