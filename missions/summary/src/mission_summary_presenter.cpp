// MissionSummaryEventPresenter: configuration, start and stop, missions,
// the score fill and functions 77 to 84.
#include "mission_summary_presenter.h"

#include "neighbour_records.h"
#include "summary_support.h"
#include "summary_texts.h"

#include <platform/format.h>
#include <platform/win32.h>
#include <tqv/algo_requests.h>

#include <cstring>
#include <new>

namespace st = summary_text;
using summary_support::Log;

namespace {

// Frozen records beyond this many are all dropped by function 82.
constexpr size_t kMaxFrozenRecords = 15;

// Fills the timing fields of a handed-out copy from a timing record.
void TakeTiming(MissionSummaryRecord* copy, const MissionTimingRecord& timing) {
  // All three times come from one timing record, and timingValid is set along with them. A caller
  // whose timing call failed must clear the flag itself, as GetDetails does.
  copy->endTime = timing.endTime;
  copy->startTime = timing.startTime;
  copy->duration = timing.duration;
  copy->timingValid = 1;
}

}  // namespace

MissionSummaryEventPresenter::MissionSummaryEventPresenter() {
  // Both locks must exist before any other method runs, because starting threads, mission messages
  // and functions 77 to 84 enter them without a check.
  InitializeCriticalSection(&m_summaryLock);
  InitializeCriticalSection(&m_eventLock);
}

MissionSummaryEventPresenter::~MissionSummaryEventPresenter() {
  // Threads still running would outlive their presenter.
  if (m_recovery.running) StopRecovery();
  if (m_updater.running) StopUpdater();
  if (m_handler.running) StopHandler();
  // Deinit comes after the stops because it clears m_initialized, and StopRecovery refuses to work
  // once that flag is down.
  Deinit();
  {
    // Deinit empties the records but not the pending events, so they are dropped here under their
    // own lock.
    SectionLock lock(&m_eventLock);
    m_pending.clear();
  }
  // The locks go last, since the stops, Deinit and the block above still enter them.
  DeleteCriticalSection(&m_eventLock);
  DeleteCriticalSection(&m_summaryLock);
}

DWORD MissionSummaryEventPresenter::Init(HWND facadeWindow) {
  m_hFacadeWindow = facadeWindow;
  return TM_SUCCESS;
}

void MissionSummaryEventPresenter::SetCallback(FxCallback callback) { m_pfnCallback = callback; }

// Without a callback every request answers a generic error, so callers take the same path as when
// a neighbour module refuses.
DWORD MissionSummaryEventPresenter::Call(DWORD functionId, void* parameter) const {
  return m_pfnCallback != nullptr ? m_pfnCallback(functionId, parameter) : TM_ERR_GENERIC_ERROR;
}

DWORD MissionSummaryEventPresenter::Configure() {
  // A repeated configuration first releases the old chain of items; overwriting the head before
  // that would lose the links to the rest.
  if (m_initialized) FreeSettings(&m_connectionItems);
  // The head starts empty, so that the release after a failed call doesn't walk links that were
  // already freed.
  m_connectionItems = InfoItemRef{};
  if (Call(FX_GETCONFIG_CONNECTIONITEMS, &m_connectionItems) != TM_SUCCESS) {
    FreeSettings(&m_connectionItems);
    return TM_ERR_GENERIC_ERROR;
  }
  m_itemCount = 0;
  // The head item is a member and not a pointer, so it is counted too: a head with two linked
  // items gives 3, and the count is never below 1. Start compares this number with the sizes of
  // the score lists.
  for (const InfoItemRef* item = &m_connectionItems; item != nullptr; item = item->next) ++m_itemCount;
  m_initialized = true;
  (void)Subscribe(TM_INT_STARTMISSION);
  (void)Subscribe(TM_INT_ENDMISSION);
  return TM_SUCCESS;
}

void MissionSummaryEventPresenter::Deinit() {
  if (!m_initialized) return;
  FreeSettings(&m_connectionItems);
  Unsubscribe(TM_INT_STARTMISSION);
  Unsubscribe(TM_INT_ENDMISSION);
  m_hFacadeWindow = nullptr;
  SectionLock lock(&m_summaryLock);
  m_records.clear();
  m_initialized = false;
}

DWORD MissionSummaryEventPresenter::HandleMessage(UINT messageId, LPARAM data) {
  if (!IsModuleMessage(messageId)) return TM_ERR_GENERIC_ERROR;
  switch (messageId) {
    case TM_INT_CONFIGUREMODULE: return Configure();
    case TM_INT_STARTMODULE: return Start();
    case TM_INT_STOPMODULE: return Stop();
    // The message carries a pointer to the mission identifier, and null is allowed: it means a
    // start without a known mission.
    case TM_INT_STARTMISSION: return OnMissionStart(reinterpret_cast<const DWORD*>(data));
    case TM_INT_ENDMISSION: return OnMissionEnd();
    default: return TM_ERR_GENERIC_ERROR;
  }
}

DWORD MissionSummaryEventPresenter::HandleFunction(DWORD functionId, void* parameter) {
  switch (functionId) {
    // Details and header share one method and differ only in the timing function asked, so both
    // return the same summary record with times from different sources.
    case FX_MISSIONSUMMARY_GET_MISS_SUMM_DETAILS:
      return GetDetails(static_cast<MissionSummaryRecord*>(parameter), FX_MISSIONTIME_GET_MISSIONRECORD);
    case FX_MISSIONSUMMARY_GET_MISS_SUMM_HEADER:
      return GetDetails(static_cast<MissionSummaryRecord*>(parameter), FX_MISSIONTIME_GET_MISSIONTIMING);
    case FX_MISSIONSUMMARY_DELETE_MISS_SUMM: return DeleteSummary(static_cast<const DWORD*>(parameter));
    case FX_MISSIONSUMMARY_GET_MISSIONID: return GetMissionId(static_cast<DWORD*>(parameter));
    case FX_MISSIONSUMMARY_FREEZE_EVT_INFO: return Freeze(static_cast<DWORD*>(parameter));
    case FX_MISSIONSUMMARY_CLEAR_EVT_INFO: return ClearEvent(static_cast<const DWORD*>(parameter));
    case FX_MISSIONSUMMARY_CLEAR_ALL_EVT_INFO: return ClearAllEvents();
    case FX_MISSIONSUMMARY_PUSH_RTEVENT: return PushEvent(static_cast<const _tagRealTimeEventInfo*>(parameter));
    default: return TM_NOT_MINE;
  }
}

// ---- start and stop ----------------------------------------------------------------------------------

DWORD MissionSummaryEventPresenter::Start() {
  DWORD size = 0;
  // One of the two algorithms may be absent. Its count is then forced to 0, so the sum below stays
  // right, and Start gives up only when neither answers.
  m_endLists.vkrKnown = Call(FX_VKR_GETSCORELISTSIZE, &size) == TM_SUCCESS;
  m_endLists.vkrCount = m_endLists.vkrKnown ? size : 0;
  size = 0;
  m_endLists.tqvKnown = Call(FX_TQV_GETSCORELISTSIZE, &size) == TM_SUCCESS;
  m_endLists.tqvCount = m_endLists.tqvKnown ? size : 0;
  if (!m_endLists.vkrKnown && !m_endLists.tqvKnown) {
    MessageBox(nullptr, st::kBoxNoScoreList, st::kBoxTitle, MB_OK);
    return TM_ERR_SUMMARY_NO_SCORELIST;
  }
  // Every configured item needs exactly one score. With 12 items, lists of 7 and 5 pass, while 7
  // and 4 are refused before any array is allocated.
  if (m_itemCount != m_endLists.vkrCount + m_endLists.tqvCount) {
    MessageBox(nullptr, st::kBoxScoreMismatch, st::kBoxTitle, MB_OK);
    return TM_ERR_SUMMARY_SCORE_MISMATCH;
  }
  const DWORD allocated = AllocateScoreLists();
  if (allocated != TM_SUCCESS) return allocated;
  // The device identifier is optional here: when it can't be read, Start goes on and the records
  // carry deviceValid 0.
  ReadDeviceId();
  {
    SectionLock lock(&m_summaryLock);
    ReadVersions();
  }
  // A failed thread start doesn't end the sequence. The remaining threads are still tried, those
  // that started keep running, and the failure shows only in the answer.
  bool running = true;
  if (StartUpdater() != TM_SUCCESS) {
    Log(st::kUpdaterStartFailed);
    running = false;
  }
  if (StartHandler() != TM_SUCCESS) {
    Log(st::kHandlerStartFailed);
    running = false;
  }
  if (StartRecovery() != TM_SUCCESS) {
    Log(st::kRecoveryStartFailed);
    running = false;
  }
  return running ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

DWORD MissionSummaryEventPresenter::AllocateScoreLists() {
  if (!m_initialized) return TM_ERR_SUMMARY_NOT_INITIALIZED;
  SectionLock lock(&m_summaryLock);
  // The recovery set takes over the sizes found for the end set, but gets arrays of its own, so a
  // recovery cycle never overwrites the scores gathered at the mission's end.
  m_recoveryLists.tqvKnown = m_endLists.tqvKnown;
  m_recoveryLists.vkrKnown = m_endLists.vkrKnown;
  m_recoveryLists.tqvCount = m_endLists.tqvCount;
  m_recoveryLists.vkrCount = m_endLists.vkrCount;
  // The answer depends on which pass fails: out of memory for the end set, which comes first, and
  // a generic error once the loop has moved on to the recovery set.
  DWORD failure = TM_ERR_OUT_OF_MEMORY;
  try {
    for (ScoreLists* lists : {&m_endLists, &m_recoveryLists}) {
      lists->tqv.assign(lists->tqvKnown ? lists->tqvCount : 0, VarX{});
      // Allocated follows known and not the size, so a known list with 0 scores still counts as
      // allocated and is still requested.
      lists->tqvAllocated = lists->tqvKnown;
      lists->vkr.assign(lists->vkrKnown ? lists->vkrCount : 0, VarX{});
      lists->vkrAllocated = lists->vkrKnown;
      lists->summary.assign(m_itemCount, VarX{});
      lists->summaryAllocated = true;
      lists->tqvFilled = lists->vkrFilled = false;
      failure = TM_ERR_GENERIC_ERROR;  // what a failure of the recovery set answers
    }
    return TM_SUCCESS;
  } catch (const std::bad_alloc&) {
    if (failure == TM_ERR_GENERIC_ERROR) {
      // The extra 1 is the summary array, which is always wanted. It is missing from the obtained
      // count because it is the last allocation: a failure in this pass means it wasn't made. On a
      // first start with both lists known, failing at the VKR array logs 3 expected and 1
      // obtained.
      const int expected = (m_recoveryLists.tqvKnown ? 1 : 0) + (m_recoveryLists.vkrKnown ? 1 : 0) + 1;
      const int obtained = (m_recoveryLists.tqvAllocated ? 1 : 0) + (m_recoveryLists.vkrAllocated ? 1 : 0);
      Log(st::kRecoveryAllocation, expected, obtained);
    }
    // Both sets are released together, after the log line has read their flags. With the flags
    // down, mission end skips the score requests and FillScores answers a missing argument.
    ReleaseScoreLists();
    MessageBox(nullptr, hu::ms_wformat(st::kBoxAllocation, static_cast<int>(GetLastError())).c_str(), st::kBoxTitle,
               MB_OK);
    return failure;
  }
}

void MissionSummaryEventPresenter::ReleaseScoreLists() {
  for (ScoreLists* lists : {&m_endLists, &m_recoveryLists}) {
    lists->tqv.clear();
    lists->vkr.clear();
    lists->summary.clear();
    lists->tqvAllocated = lists->vkrAllocated = lists->summaryAllocated = false;
    lists->tqvFilled = lists->vkrFilled = false;
  }
}

void MissionSummaryEventPresenter::ReadDeviceId() {
  // The callback is made before the lock is taken; the lock covers only the copy into the members
  // that other threads read.
  FragmentInfoRecord fragment{};
  if (Call(FX_MISSIONFRAGMENT_GET_DEVICEID, &fragment) != TM_SUCCESS || fragment.deviceValid == 0) return;
  SectionLock lock(&m_summaryLock);
  // The terminator is forced, so the identifier can be used as a string even if the answer filled
  // the whole field.
  fragment.deviceId[kSummaryDeviceIdChars - 1] = L'\0';
  std::wmemcpy(m_deviceId, fragment.deviceId, kSummaryDeviceIdChars);
  m_deviceValid = true;
}

// Under the summary lock: once in the life of the presenter.
void MissionSummaryEventPresenter::ReadVersions() {
  if (m_versionsRead) return;
  DWORD build = 0;
  (void)Call(FX_TQV_GET_VERSION, &build);
  m_tqvBuild = build;
  // Reset so that a failed second call can't record the first algorithm's build number as its own.
  build = 0;
  (void)Call(FX_VKR_GET_VERSION, &build);
  m_vkrBuild = build;
  m_versionsRead = true;
}

DWORD MissionSummaryEventPresenter::Stop() {
  // All three threads are asked to stop even when an earlier one failed; the results are combined
  // only at the end.
  const DWORD recovery = StopRecovery();
  if (recovery != TM_SUCCESS) Log(st::kRecoveryShutdownFailed);
  const DWORD updater = StopUpdater();
  const DWORD handler = StopHandler();
  return recovery == TM_SUCCESS && updater == TM_SUCCESS && handler == TM_SUCCESS ? TM_SUCCESS
                                                                                 : TM_ERR_GENERIC_ERROR;
}

DWORD MissionSummaryEventPresenter::StartThread(SummaryThread* worker, const std::vector<const wchar_t*>& eventNames,
                                                CRITICAL_SECTION* signallers, LPTHREAD_START_ROUTINE procedure) {
  if (worker->running) return TM_ERR_GENERIC_ERROR;
  std::vector<HANDLE> events;
  if (!summary_support::CreateEvents(eventNames, &events)) return TM_ERR_GENERIC_ERROR;
  {
    // The events are published before the thread is created, because the thread copies them from
    // the worker as it starts, and under the lock because mission start and end read the same
    // vector.
    SectionLock lock(signallers);
    worker->events = events;
  }
  // Cleared before the thread exists. Done afterwards, it could wipe out the mark of a thread that
  // had already ended, as the recovery thread does at once when it has no folder.
  worker->ended = false;
  worker->thread = CreateThread(nullptr, 0, procedure, this, 0, nullptr);
  if (worker->thread == nullptr) {
    // Closed and removed under the signallers' lock, so none of them can set an event whose handle
    // is already closed.
    SectionLock lock(signallers);
    for (HANDLE event : worker->events) CloseHandle(event);
    worker->events.clear();
    return TM_ERR_GENERIC_ERROR;
  }
  worker->running = true;
  return TM_SUCCESS;
}

// Needs a worker that was started: it uses the stop event at index 0 without checking that the
// vector holds one.
DWORD MissionSummaryEventPresenter::StopThread(SummaryThread* worker, CRITICAL_SECTION* signallers,
                                               const wchar_t* timeoutLine, const wchar_t* failedLine) {
  SetEvent(worker->events[0]);
  const DWORD wait = WaitForSingleObject(worker->thread, 4000);
  DWORD result = TM_SUCCESS;
  if (wait == WAIT_OBJECT_0) {
    if (worker->ended) worker->running = false;
  } else if (wait == WAIT_TIMEOUT) {
    Log(timeoutLine);
    result = TM_ERR_THREAD_WAIT_TIMEOUT;
  } else {
    Log(failedLine);
    result = TM_ERR_THREAD_WAIT_FAILED;
  }
  std::vector<HANDLE> events;
  {
    SectionLock lock(signallers);  // no signaller finds them any more
    // The swap leaves an empty vector behind, so the size checks before each SetEvent fail from
    // here on, and the handles can be closed outside the lock.
    events.swap(worker->events);
  }
  for (HANDLE event : events) CloseHandle(event);
  CloseHandle(worker->thread);
  worker->thread = nullptr;
  return result;
}

// ---- missions ----------------------------------------------------------------------------------------

MissionSummaryRecord MissionSummaryEventPresenter::NewRecord(DWORD missionId) const {
  // Zeroed first, so timingValid and the times stay empty until a timing record fills them. The
  // caller holds the summary lock, since the versions and device identifier are copied from shared
  // members.
  MissionSummaryRecord record{};
  record.missionId = missionId;
  record.vkrBuild = m_vkrBuild;
  record.tqvBuild = m_tqvBuild;
  std::wmemcpy(record.appVersion, st::kAppVersion, std::size(st::kAppVersion));
  record.versionsRead = m_versionsRead ? 1 : 0;
  record.driverPending = 1;
  std::wmemcpy(record.deviceId, m_deviceId, kSummaryDeviceIdChars);
  record.deviceValid = m_deviceValid ? 1 : 0;
  return record;
}

DWORD MissionSummaryEventPresenter::OnMissionStart(const DWORD* missionId) {
  {
    SectionLock lock(&m_summaryLock);
    if (missionId != nullptr) {
      m_summaryMission = m_recoveryMission = *missionId;
      m_summaryMissionValid = m_recoveryMissionValid = true;
      // Must come before NewRecord, which copies the build numbers into the record.
      ReadVersions();
      // emplace leaves an existing entry alone, so a second start of the same mission keeps the
      // record it already has.
      m_records.emplace(*missionId, NewRecord(*missionId));
      Log(st::kMissionUpdated, static_cast<int>(*missionId));
    } else {
      m_summaryMission = m_recoveryMission = 0;
      m_summaryMissionValid = m_recoveryMissionValid = false;
    }
    // The vector is empty while the thread isn't running, hence the size check. Index 1 is the
    // mission start event and index 2 the mission end.
    if (m_updater.events.size() > 1) SetEvent(m_updater.events[1]);
    if (m_recovery.events.size() > 1) SetEvent(m_recovery.events[1]);
  }
  // Taken only after the summary lock has been released in the block above, which keeps the rule
  // that no path holds both. With a null identifier the event mission and its flag stay as they
  // were.
  SectionLock lock(&m_eventLock);
  if (missionId != nullptr) {
    m_eventMission = *missionId;
    m_eventsEnabled = true;
  }
  return TM_SUCCESS;
}

DWORD MissionSummaryEventPresenter::OnMissionEnd() {
  DWORD filled = TM_SUCCESS;
  {
    SectionLock lock(&m_summaryLock);
    // Once the lock is released, Freeze answers that there is no mission, while the mission's
    // record stays in m_records for the details functions.
    m_summaryMissionValid = false;
    if (m_endLists.vkrAllocated) {
      // The count passed along is the one the array was sized with in AllocateScoreLists; the two
      // must stay equal.
      AlgoScoreListRequest request{m_endLists.vkrCount, m_endLists.vkr.data()};
      m_endLists.vkrFilled = Call(FX_VKR_GETSCORELIST, &request) == TM_SUCCESS;
    }
    if (m_endLists.tqvAllocated) {
      AlgoScoreListRequest request{m_endLists.tqvCount, m_endLists.tqv.data()};
      m_endLists.tqvFilled = Call(FX_TQV_GETSCORELIST, &request) == TM_SUCCESS;
    }
    // The scores are merged before the updater is signalled, so it finds the finished summary
    // array when it wakes.
    filled = FillScores(&m_endLists);
    if (m_updater.events.size() > 2) SetEvent(m_updater.events[2]);
    m_recoveryMissionValid = false;
    if (m_recovery.events.size() > 2) SetEvent(m_recovery.events[2]);
  }
  SectionLock lock(&m_eventLock);
  m_eventsEnabled = false;
  m_pending.clear();
  // Missing scores change only the answer; the threads were signalled and the event queue emptied
  // all the same.
  return filled;
}

// Under the summary lock.
DWORD MissionSummaryEventPresenter::FillScores(ScoreLists* lists, const wchar_t* missingLine) {
  if (!m_initialized) return TM_ERR_SUMMARY_NOT_INITIALIZED;
  if (!lists->summaryAllocated) return TM_ERR_MISSING_ARGUMENT;
  bool all = true;
  size_t n = 0;
  // Slot n belongs to the nth configured item, whatever the order of the score lists. For items 5,
  // 9, 7 with TQV holding 9 and VKR holding 7 and 5, the summary reads 5, 9, 7. The size check
  // keeps a longer chain from writing past the array.
  for (const InfoItemRef* item = &m_connectionItems; item != nullptr && n < lists->summary.size();
       item = item->next, ++n) {
    const auto id = static_cast<uint32_t>(item->id);
    const VarX* found = nullptr;
    // TQV is searched before VKR, so a signal present in both takes the TQV score. A list whose
    // last request failed is passed over, because its contents don't belong to this fill.
    for (const auto& [list, filled] : {std::pair{&lists->tqv, lists->tqvFilled}, {&lists->vkr, lists->vkrFilled}}) {
      if (found != nullptr || !filled) continue;
      for (const VarX& score : *list) {
        if (score.signalId == id) {
          found = &score;
          break;
        }
      }
    }
    if (found != nullptr) {
      lists->summary[n] = *found;
    } else {
      if (missingLine != nullptr) Log(missingLine, static_cast<int>(id));
      // The loop goes on after a miss, so the other items still get their scores and each missing
      // one can be logged.
      all = false;
    }
  }
  return all ? TM_SUCCESS : TM_ERR_SUMMARY_SCORE_MISSING;
}

// ---- functions 77 to 84 --------------------------------------------------------------------------------

DWORD MissionSummaryEventPresenter::GetDetails(MissionSummaryRecord* record, DWORD timingFunction) {
  if (record == nullptr) return TM_ERR_MISSING_ARGUMENT;
  SectionLock lock(&m_summaryLock);
  // The caller's record is input as well as output: its missionId selects the summary, and the
  // rest is overwritten only on success.
  const auto found = m_records.find(record->missionId);
  if (found == m_records.end()) return TM_ERR_SUMMARY_NO_RECORD;
  MissionSummaryRecord copy = found->second;
  MissionTimingRecord timing{};
  timing.identifier = copy.missionId;
  if (Call(timingFunction, &timing) == TM_SUCCESS) {
    TakeTiming(&copy, timing);
  } else {
    // Missing timing is not a failure. The summary is still handed out, and the caller has to look
    // at timingValid, as the recovery candidate does before it falls back to the current time.
    copy.timingValid = 0;
  }
  *record = copy;
  return TM_SUCCESS;
}

DWORD MissionSummaryEventPresenter::DeleteSummary(const DWORD* missionId) {
  if (missionId == nullptr) return TM_ERR_MISSING_ARGUMENT;
  SectionLock lock(&m_summaryLock);
  // Frozen copies live in a map of their own and survive this. If the running mission's record is
  // deleted, a later Freeze finds nothing to copy.
  return m_records.erase(*missionId) != 0 ? TM_SUCCESS : TM_ERR_SUMMARY_NO_RECORD;
}

DWORD MissionSummaryEventPresenter::GetMissionId(DWORD* missionId) {
  if (missionId == nullptr) return TM_ERR_MISSING_ARGUMENT;
  if (!m_initialized) return TM_ERR_SUMMARY_NOT_INITIALIZED;
  // Read into a local first, so the caller's value stays untouched when the algorithm gives no
  // answer.
  DWORD id = 0;
  if (Call(FX_TQV_GET_MISSIONID, &id) != TM_SUCCESS) return TM_ERR_SUMMARY_NO_MISSIONID;
  *missionId = id;
  return TM_SUCCESS;
}

DWORD MissionSummaryEventPresenter::Freeze(DWORD* word) {
  if (word == nullptr) {
    Log(st::kFreezeNullPointer);
    return TM_ERR_MISSING_ARGUMENT;
  }
  if (!m_initialized) {
    Log(st::kFreezeNotInitialized);
    return TM_ERR_SUMMARY_NOT_INITIALIZED;
  }
  SectionLock lock(&m_summaryLock);
  if (!m_summaryMissionValid) {
    Log(st::kFreezeNoMission);
    return TM_ERR_SUMMARY_NO_MISSION;
  }
  const auto found = m_records.find(m_summaryMission);
  if (found == m_records.end()) {
    Log(st::kFreezeNoRecord, static_cast<int>(m_summaryMission));
    return TM_NOT_MINE;
  }
  MissionSummaryRecord copy = found->second;
  // The word is used in both directions: it brings the event identifier, which must be saved here
  // before the token replaces it below.
  copy.eventId = *word;
  MissionTimingRecord timing{};
  timing.identifier = copy.missionId;
  if (Call(FX_MISSIONTIME_GET_MISSIONTIMING, &timing) == TM_SUCCESS) {
    copy.endTime = timing.endTime;
    copy.startTime = timing.startTime;
    copy.timingValid = 1;
  } else {
    Log(st::kFreezeNoTiming);
    // Without timing the event still gets a time stamp: start and end are both set to the present
    // moment.
    GetSystemTime(&copy.endTime);
    copy.startTime = copy.endTime;
  }
  // With the next token at 4, event 9 is stored under 4 with eventId 9, the caller gets 4 back,
  // and the following freeze uses 5.
  m_frozen[m_nextToken] = copy;
  *word = m_nextToken++;
  return TM_SUCCESS;
}

DWORD MissionSummaryEventPresenter::ClearEvent(const DWORD* token) {
  if (token == nullptr) return TM_ERR_MISSING_ARGUMENT;
  SectionLock lock(&m_summaryLock);
  if (m_frozen.erase(*token) == 0) return TM_ERR_SUMMARY_UNKNOWN_TOKEN;
  // The limit is checked here and not when freezing. Clearing one of 17 leaves 16 and drops them
  // all, while clearing one of 16 leaves 15, which stay.
  if (m_frozen.size() > kMaxFrozenRecords) m_frozen.clear();
  return TM_SUCCESS;
}

DWORD MissionSummaryEventPresenter::ClearAllEvents() {
  SectionLock lock(&m_summaryLock);
  // The token counter isn't reset, so a token handed out before doesn't match the next record
  // frozen.
  m_frozen.clear();
  return TM_SUCCESS;
}

DWORD MissionSummaryEventPresenter::PushEvent(const _tagRealTimeEventInfo* event) {
  if (event == nullptr) return TM_NOT_MINE;
  SectionLock lock(&m_eventLock);
  // The event is copied in at the front, so the newest comes first and the oldest is at the back.
  // The caller's structure isn't needed after the return.
  m_pending.insert(m_pending.begin(), *event);
  // Index 1 is the handler's wake-up event. If the handler isn't running, the event just waits in
  // the list.
  if (m_handler.events.size() > 1) SetEvent(m_handler.events[1]);
  return TM_SUCCESS;
}

ReportDevice MissionSummaryEventPresenter::Device() {
  // Returns a copy taken under the lock, so the caller can build a report from it without holding
  // the lock.
  ReportDevice device{};
  SectionLock lock(&m_summaryLock);
  std::wmemcpy(device.deviceId, m_deviceId, kSummaryDeviceIdChars);
  device.valid = m_deviceValid;
  return device;
}

// Ownership passes to the caller, who must be ready for null.
CBasePresenter* NewMissionSummaryEventPresenter() { return new (std::nothrow) MissionSummaryEventPresenter(); }
