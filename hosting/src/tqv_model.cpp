// The driving-style module: configuration, snapshots, score list, readers,
// the sampler and the mission-identifier latch.
#include "tqv_model.h"

#include "hosting_texts.h"
#include "module_lock.h"

#include <platform/format.h>
#include <tqv/ids.h>

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

using namespace hosting_text;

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

// Turns a score-list number into its slot in m_snapshots. This holds only while SCORELIST_MISSION
// is the lowest number in kOutputLists and the numbers are consecutive, since a lower one would
// wrap to a huge index.
size_t SnapshotIndex(ScoreListNumber number) { return static_cast<size_t>(number) - SCORELIST_MISSION; }

// Linear search in which the first element with the id wins. The pointer leads into the list
// itself, so it must not outlive a rebuild or clear of that list.
const VarX* Find(const std::vector<VarX>& list, DWORD id) {
  for (const VarX& element : list) {
    if (element.signalId == id) return &element;
  }
  return nullptr;
}

// Lends the vector's storage without copying. The binding keeps these pointers after Setup, so a
// bound list must not be resized.
VarXListRef Ref(std::vector<VarX>& list) { return {list.data(), static_cast<DWORD>(list.size())}; }

constexpr DWORD kSamplerPeriodMs = 1000;
// Bounds three waits for the sampler: in StopSampler, in the destructor, and in StartSampler when
// an earlier run is still finishing.
constexpr DWORD kSamplerStopMs = 12000;
constexpr DWORD kNotifierStopMs = 3000;
constexpr int kSamplerPriority = 249;

}  // namespace

// The end event is manual-reset and starts signalled, meaning that no sampler is running. The
// first StartSampler, or a destructor without any run, therefore passes its wait at once.
TQVModel::TQVModel()
    : m_samplerEnded(CreateEvent(nullptr, TRUE, TRUE, nullptr)), m_notifier(kTqvRtEventSignalled, kTqvPushFailed) {
  InitializeCriticalSection(&m_lock);
}

TQVModel::~TQVModel() {
  (void)Stop();
  // Threads a timed-out stop left behind still use the lists and the lock.
  (void)m_notifier.WaitForEnd(kSamplerStopMs);
  if (m_samplerEnded != nullptr) {
    (void)WaitForSingleObject(m_samplerEnded, kSamplerStopMs);
    CloseHandle(m_samplerEnded);
  }
  // Takes the module lock itself, so it has to come before the critical section is deleted.
  ReleaseLists();
  DeleteCriticalSection(&m_lock);
}

// Empties everything Configure builds. The lock covers just the snapshots and the score list,
// which the readers use under it; the live lists are cleared outside it.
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
  // Starts from empty lists, so a second configuration does not mix with the first. A failure
  // part-way releases again, and m_configured then stays false.
  ReleaseLists();
  m_binding.reset(new (std::nothrow) TQV_DLLHandler(parameterDump, endMissionDump));
  if (m_binding == nullptr || !BuildLists(settings)) {
    ReleaseLists();
    return false;
  }
  TqvHostLists lists;
  // References are taken only now, when the lists have their final size; an allocation after this
  // point could move the storage away from under the binding.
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
  // The chain stops at the first count or allocation that fails, leaving the later lists empty;
  // Configure then releases the earlier ones. The two maps are only checked for having rows here,
  // as BuildEngineMap fills their arrays.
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

// Resolves each requested id to the first output list that holds it, in the order of kOutputLists.
// Ids found in none are dropped, and the request order is kept, which is also the order
// CopyScoreList delivers. False means that no id was found, though the snapshots are filled even
// then.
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
  // The search above works on a local list, so the lock is held only for the exchange and the
  // snapshot copies.
  ModuleLock lock(m_lock);
  m_scoreList = std::move(scoreList);
  // Gives each snapshot the size of its live list. PublishOutputs copies only between equal,
  // non-empty sizes, so without this step the snapshots would never be refreshed.
  for (const auto& output : kOutputLists) m_snapshots[SnapshotIndex(output.number)] = *LiveList(output.list);
  return !m_scoreList.empty();
}

// Pairs each live output list with its snapshot, or with null when the snapshot is empty. Run it
// after ConfigureScoreList, which fills the snapshots; before that they are empty and the event
// table would get null for them.
DWORD TQVModel::ConfigureEvents(const InfoParameterItem* items, DWORD* eventCount) {
  std::vector<EventOutputList> lists;
  for (const auto& output : kOutputLists) {
    std::vector<VarX>& snapshot = m_snapshots[SnapshotIndex(output.number)];
    lists.push_back({LiveList(output.list), snapshot.empty() ? nullptr : &snapshot});
  }
  ModuleLock lock(m_lock);
  return m_events.Configure(items, lists, eventCount);
}

// The number of elements a buffer for CopyScoreList must hold.
DWORD TQVModel::ScoreCount() const {
  ModuleLock lock(m_lock);
  return static_cast<DWORD>(m_scoreList.size());
}

// ---- readers ------------------------------------------------------------------------------------

std::vector<VarX>* TQVModel::LiveList(TqvList list) {
  // Casting const away is allowed because this overload is only reached on a non-const model; it
  // keeps the mapping in one switch.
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
    // Both tau lists share one storage: the end-of-mission tau values overwrite the tau parameters
    // handed over at the run start.
    case TqvList::TauParameters:
    case TqvList::EndMissionTau: return &m_tauParameters;
  }
  return &m_inputs;
}

DWORD TQVModel::ListSize(TqvList list) {
  const int size = TQV_DLLHandler::ListSize(list);
  // A negative size becomes 0; cast directly, -1 would turn into 4294967295 elements.
  return size > 0 ? static_cast<DWORD>(size) : 0;
}

// Copies the live list, not the snapshot. The request must state exactly the built element count,
// and even an empty list needs a non-null buffer.
DWORD TQVModel::CopyList(TqvList list, const AlgoListRequest* request) const {
  if (request == nullptr || request->buffer == nullptr) return TM_ERR_LIST_NO_BUFFER;
  // Bounded by the list as it was built, whatever size the library reports.
  const std::vector<VarX>& live = *LiveList(list);
  if (request->count != live.size()) return TM_ERR_LIST_COUNT_MISMATCH;
  // The data pointer of an empty vector may be null, which memcpy must not be given even for zero
  // bytes.
  if (!live.empty()) std::memcpy(request->buffer, live.data(), live.size() * sizeof(VarX));
  return TM_SUCCESS;
}

// Hands out an address inside the live element, so the caller sees later steps without asking
// again. The address holds until the lists are released or rebuilt. The first list with the id
// decides: a data type other than bool or double is then an error, and later lists are not tried.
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

// Reads from the snapshots under the lock, so the value belongs to the last published step, or to
// the frozen one. Parameters have no snapshot and give TM_NOT_MINE here, unlike in
// GetOutputReference.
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

// Fills items in score-list order; the caller provides room for ScoreCount() elements. When an id
// is missing from its snapshot, the elements before it have already been written.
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

// Null for a list without a snapshot, such as the inputs or parameters, as well as for an empty
// one.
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
    // Writes four bytes starting at the 16-bit slot: -1000 is 0xFFFFFC18, so on a little-endian
    // target valU16 reads 0xFC18 (64536 unsigned) and the two bytes behind it become 0xFF. The
    // copy starts from the element's address because it runs past the member.
    std::memcpy(reinterpret_cast<unsigned char*>(&element) + offsetof(VarX, valU16), &kNoValueWord,
                sizeof kNoValueWord);
    element.valU32 = 0;
    element.valDouble = -1000.0;
  }
}

// The trip outputs are marked as having no value whatever the library answers, and the result is
// true in each case.
bool TQVModel::ResetTrip() {
  if (m_binding != nullptr) (void)m_binding->ResetTrip();
  MarkNoValue(m_tripOutputs);
  return true;
}

// Without a binding there is nothing to reset, which counts as success; otherwise the library's
// result is passed on. The mission outputs are left as they are.
bool TQVModel::ResetMission() { return m_binding == nullptr || m_binding->ResetMission(); }

// Steps the live lists only. The snapshots, and so the readers that use them, see the result at
// the next PublishOutputs.
bool TQVModel::ExtraStep() { return m_configured && m_binding != nullptr && m_binding->Step(); }

DWORD TQVModel::Stop() {
  // The sampler goes first because its end-of-run work still publishes and signals the notifier.
  // Both results are taken before they are combined, so a sampler that times out does not keep the
  // notifier from being stopped.
  const bool samplerStopped = StopSampler();
  const bool notifierStopped = !m_notifier.IsRunning() || m_notifier.Stop(kNotifierStopMs);
  return samplerStopped && notifierStopped ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

// ---- missions ---------------------------------------------------------------------------------------

void TQVModel::SetMissionId(DWORD missionId) {
  // m_missionId changes at once and is what the step printout receives. The id that readers see
  // changes later: after Unfreeze arms the latch, the next PublishOutputs takes over the pending
  // one.
  m_missionId = missionId;
  ModuleLock lock(m_lock);
  m_pendingMissionId = missionId;
}

DWORD TQVModel::CurrentMissionId() const {
  ModuleLock lock(m_lock);
  return m_currentMissionId;
}

// Holds the snapshots at their last published values while the sampler goes on stepping the live
// lists.
void TQVModel::Freeze() {
  ModuleLock lock(m_lock);
  m_frozen = true;
}

void TQVModel::Unfreeze() {
  ModuleLock lock(m_lock);
  m_frozen = false;
  // Arms the latch instead of switching the id here, so that the new id and the first fresh
  // outputs appear under the same lock.
  m_latchPending = true;
}

void TQVModel::PublishOutputs() {
  if (!TryEnterCriticalSection(&m_lock)) return;  // a reader or a scan holds it: skipped, not queued
  // The latch does not depend on the freeze. If this publication is skipped because the lock is
  // taken, the latch stays armed for the next one.
  if (m_latchPending) {
    m_currentMissionId = m_pendingMissionId;
    m_latchPending = false;
  }
  if (!m_frozen) {
    for (const auto& output : kOutputLists) {
      std::vector<VarX>& snapshot = m_snapshots[SnapshotIndex(output.number)];
      const std::vector<VarX>& live = *LiveList(output.list);
      // Copied in place: the event table points into the snapshots.
      if (!snapshot.empty() && snapshot.size() == live.size()) {
        std::memcpy(snapshot.data(), live.data(), live.size() * sizeof(VarX));
      }
    }
    // Signalled while the lock is still held: a scan woken by it waits in ScanEvents until the
    // lock is released, and then finds the complete new snapshots.
    m_notifier.SignalOutputsUpdated();
  }
  LeaveCriticalSection(&m_lock);
}

DWORD TQVModel::StartNotifier() {
  if (!m_configured) return TM_ERR_TQV_NOT_CONFIGURED;
  if (!m_events.IsActive()) return TM_ERR_RTEVENT_NO_TABLE;
  // The callback captures this, so the model has to outlive the notifier thread; the destructor
  // waits for that thread for this reason.
  return m_notifier.Start(m_pfnCallback, [this](_tagRealTimeEventInfo* record) { return ScanEvents(record); });
}

// The record is built under the module lock and handed over by the
// notifier after the lock was released.
bool TQVModel::ScanEvents(_tagRealTimeEventInfo* record) {
  ModuleLock lock(m_lock);
  return m_events.Scan(record);
}

void TQVModel::SignalMissionStart() {
  if (m_configured) m_notifier.SignalMissionStart();
}

void TQVModel::SignalMissionEnd() {
  if (m_configured) m_notifier.SignalMissionEnd();
}

// ---- the sampler -----------------------------------------------------------------------------------------

DWORD NextSamplerTimeout(DWORD overshoot, DWORD work) {
  // Shortens the next wait by the time already lost: an overshoot of 15 ms and 120 ms of work
  // leave 865 ms. Comparing before subtracting avoids unsigned wrap, so 400 + 700 gives 1 ms. Lost
  // time beyond one period is not caught up.
  return overshoot + work < kSamplerPeriodMs ? kSamplerPeriodMs - overshoot - work : 1;
}

DWORD TQVModel::StartSampler() {
  if (!m_configured) return TM_ERR_TQV_NOT_CONFIGURED;
  if (m_samplerRunning) return TM_ERR_THREAD_CREATION;  // a mission without its end: one sampler
  // A sampler whose stop timed out may still be at its end-of-run work:
  // it is waited for, and while it runs no second one starts.
  if (m_samplerEnded == nullptr || WaitForSingleObject(m_samplerEnded, kSamplerStopMs) != WAIT_OBJECT_0) {
    return TM_ERR_THREAD_CREATION;
  }
  // Auto-reset and not signalled. It is stored before the thread is created, because RunSampler
  // waits on m_samplerStop.
  HANDLE stop = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (stop == nullptr) return TM_ERR_EVENT_CREATION;
  m_samplerStop = stop;
  // The switch is copied once per run, so a change during a run does not separate the step
  // printout from the stop printout.
  m_samplerCsv = m_csvSwitch;
  m_samplerStopped = false;
  // Has to happen before the thread can run; a later reset could wipe out the signal of a sampler
  // that ended quickly.
  ResetEvent(m_samplerEnded);
  // Created suspended so that m_samplerRunning and the priority are set before the thread executes
  // anything.
  m_samplerThread = CreateThread(nullptr, 0, SamplerMain, this, CREATE_SUSPENDED, &m_samplerThreadId);
  if (m_samplerThread == nullptr) {
    // No thread will signal the end now, so it is restored here; otherwise the next start and the
    // destructor would each wait the full 12000 ms.
    SetEvent(m_samplerEnded);
    CloseHandle(m_samplerStop.exchange(nullptr));
    return TM_ERR_THREAD_CREATION;
  }
  m_samplerRunning = true;
  CeSetThreadPriority(m_samplerThread, kSamplerPriority);
  ResumeThread(m_samplerThread);
  return TM_SUCCESS;
}

// False without a configuration or after a time-out, true when no sampler runs. It blocks for up
// to 12 seconds while the sampler does its end-of-run work.
bool TQVModel::StopSampler() {
  if (!m_configured) return false;
  if (!m_samplerRunning) return true;
  HANDLE stop = m_samplerStop.load();
  SetEvent(stop);
  const bool ended = WaitForSingleObject(m_samplerThread, kSamplerStopMs) == WAIT_OBJECT_0;
  if (ended) {
    m_samplerRunning = false;
    // Set by EndOfRun, so the thread id is cleared only when the run ended through the stop event.
    if (m_samplerStopped) {
      m_samplerStopped = false;
      m_samplerThreadId = 0;
    }
  }
  // Closed even after a time-out: the late thread's next wait then fails
  // and ends its loop.
  CloseHandle(m_samplerStop.exchange(nullptr));
  // Closing the handle does not end a late thread. From here on m_samplerEnded alone tells whether
  // it still runs, and StartSampler and the destructor wait on that.
  CloseHandle(m_samplerThread);
  m_samplerThread = nullptr;
  m_samplerRunning = false;
  return ended;
}

DWORD TQVModel::SamplerMain(LPVOID parameter) {
  auto* model = static_cast<TQVModel*>(parameter);
  if (model == nullptr) return TM_ERR_NO_THREAD_PARAMETER;
  model->RunSampler();
  // The last use of the model on this thread: once the event is set, the destructor may free the
  // lists and the lock.
  SetEvent(model->m_samplerEnded);
  return 0;
}

void TQVModel::RunSampler() {
  // The trip list keeps its values: the library carries the trip across missions.
  MarkNoValue(m_missionOutputs);
  // Old results are cleared before the library is initialised, so that values from the previous
  // run are not published as if they were new.
  MarkNoValue(m_globalOutputs);
  (void)m_binding->InitializeRun();
  (void)m_binding->ResetMission();
  HourOfDayClock hourClock;
  bool firstStep = true;
  // The first wait lasts a whole period, so the first step comes about one second after the
  // initialisation.
  DWORD timeout = kSamplerPeriodMs;
  for (;;) {
    const DWORD t0 = GetTickCount();
    // The handle is loaded anew on each pass, so that after a timed-out stop the loop sees the
    // null left there and the wait fails.
    const DWORD waited = WaitForSingleObject(m_samplerStop.load(), timeout);
    const DWORD t1 = GetTickCount();
    // How much later than asked the wait returned. Unsigned subtraction keeps t1 - t0 right across
    // a wrap of the tick counter. After an early stop signal the value is meaningless, but that
    // path returns without using it.
    const DWORD overshoot = (t1 - t0) - timeout;
    const DWORD t2 = GetTickCount();
    if (waited == WAIT_TIMEOUT) {
      SampleOnce(firstStep, &hourClock);
      firstStep = false;
    } else if (waited == WAIT_OBJECT_0) {
      EndOfRun();
      return;
    } else {
      return;  // the handle was closed by a stop that timed out: no end-of-run work
    }
    // Taking off both the late wake-up and the work keeps the steps about 1000 ms apart instead of
    // letting each delay add up.
    timeout = NextSamplerTimeout(overshoot, GetTickCount() - t2);
  }
}

// One tick on the sampler thread: fresh inputs, then the step that uses them, then publication.
// The step's result is not checked, so the live lists are published even when the library refuses
// it.
void TQVModel::SampleOnce(bool firstStep, HourOfDayClock* hourClock) {
  DWORD noData = 0;
  RefillInputs(m_requests, m_pfnCallback, kTqvHourOfDayLimit, hourClock, &noData);
  if (m_samplerCsv && firstStep) (void)m_pfnCallback(FX_PRINTOUT_TQV_STEP, &m_missionId);
  (void)m_binding->Step();
  PublishOutputs();
}

void TQVModel::EndOfRun() {
  m_samplerStopped = true;
  (void)m_binding->EndRun();
  // The end-of-mission snapshot carries the values just fetched; the
  // snapshots are frozen only after the sampler stopped.
  PublishOutputs();
  DWORD tauCount = 0;
  // Asked only after EndRun, which has put the end-of-mission tau values into m_tauParameters. If
  // the query or the record fails, nothing is written.
  if (m_pfnCallback(FX_TQV_GET_LISTSIZE_ENDMISSION_TAU, &tauCount) == TM_SUCCESS) {
    m_tauCount = tauCount;
    TauParameterRecord record{};
    // Bounded by the list as it was built, whatever size the library reports.
    const DWORD count = tauCount < m_tauParameters.size() ? tauCount : static_cast<DWORD>(m_tauParameters.size());
    if (BuildTauRecord(&record, m_tauParameters.data(), count) == TM_SUCCESS) {
      (void)m_pfnCallback(FX_WRITE_TAU, &record);
    }
  }
  if (m_samplerCsv) (void)m_pfnCallback(FX_PRINTOUT_TQV_STOP, nullptr);
}

// ---- the tau record ----------------------------------------------------------------------------------------

namespace {

void LogTauError(LPCWSTR format) { OutputDebugStringW(hu::ms_wformat(format, kTauParserPrefix).c_str()); }

void FillTauEntry(TauParameterEntry* entry, LPCWSTR name, DWORD id) {
  (void)hu::ms_snwprintf(entry->idd, TAU_NAME_CHARS, L"%s", name);
  // Terminates the name by hand, in case it fills the whole field.
  entry->idd[TAU_NAME_CHARS - 1] = L'\0';
  entry->id = id;
}

// Appends each value in `format`, the text bounded to its field.
void AppendTauValues(TauParameterEntry* entry, const VarX* first, DWORD count, LPCWSTR format) {
  // Builds the whole text first and then replaces the field's content. With a count of 0 the field
  // becomes an empty string.
  std::wstring text;
  for (DWORD i = 0; i < count; ++i) text += hu::ms_wformat(format, first[i].valDouble);
  // Leaves room for the terminator that the copy below includes. The cut goes by characters and
  // may fall inside a number.
  if (text.size() > TAU_VALUE_CHARS - 1) text.resize(TAU_VALUE_CHARS - 1);
  std::wmemcpy(entry->value, text.c_str(), text.size() + 1);
}

}  // namespace

// Splits the flat list into three text entries: element 0 is the gear count, followed by h ratios
// and then h reliabilities. With 13 elements h is 6, so the ratios are elements 1 to 6 and the
// reliabilities 7 to 12.
DWORD BuildTauRecord(TauParameterRecord* record, const VarX* list, DWORD count) {
  if (record == nullptr) {
    LogTauError(kTauRecordNull);
    return TM_ERR_NO_DATA;
  }
  if (list == nullptr) {
    LogTauError(kTauListNull);
    return TM_ERR_GENERIC_ERROR;
  }
  if (count == 0) {
    LogTauError(kTauListEmpty);
    return TM_ERR_GENERIC_ERROR;
  }
  AppendTauValues(&record->entries[0], list, 1, L"%.0f");
  FillTauEntry(&record->entries[0], kTauGearCountName, static_cast<DWORD>(kTauGearCount));
  // The rest must divide into two equal halves: 12 elements leave 11 and are refused. Entry 0 is
  // already filled by then, so a record is complete only when the result is TM_SUCCESS.
  if ((count - 1) % 2 != 0) {
    LogTauError(kTauListOdd);
    return TM_ERR_GENERIC_ERROR;
  }
  // Derived from the list length, not from the gear count in element 0. A single element gives h =
  // 0, which succeeds with two empty value texts.
  const DWORD h = (count - 1) / 2;
  AppendTauValues(&record->entries[1], list + 1, h, L"%.6f;");
  FillTauEntry(&record->entries[1], kTauRatiosName, static_cast<DWORD>(kTauGearboxRatios));
  AppendTauValues(&record->entries[2], list + 1 + h, h, L"%.0f;");
  FillTauEntry(&record->entries[2], kTauReliabilityName, static_cast<DWORD>(kTauRatioReliability));
  return TM_SUCCESS;
}
