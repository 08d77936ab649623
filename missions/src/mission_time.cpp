// Mission timing: record archive, date-time daemon and time presenter.
#include "mission_time.h"

#include <platform/format.h>
#include <tqv/section_lock.h>

#include <cstdarg>
#include <cstring>
#include <new>

#include "mission_texts.h"

using namespace mission_text;

namespace {

// The wait on the stop event uses this as its timeout, so it sets both the pace of the clock
// refresh and the greatest age of the time given out in normal running.
constexpr DWORD kRefreshMs = 1000;
constexpr DWORD kStopWaitMs = 3000;
// With five records, the start of a sixth mission drops the oldest one, and queries for that
// mission number fail from then on.
constexpr size_t kMissionQueueSize = 5;
constexpr DWORD kTachographTimeRequest = 2500;

// FILETIME counts in steps of 100 ns, so one millisecond is 10000 ticks. The type must stay 64
// bits wide: a day is 864000000000 ticks, far beyond a DWORD.
constexpr uint64_t kTicksPerMs = 10000;
constexpr uint64_t kTicksPerSecond = 1000 * kTicksPerMs;
constexpr uint64_t kTicksPerMinute = 60 * kTicksPerSecond;
constexpr uint64_t kTicksPerHour = 60 * kTicksPerMinute;
constexpr uint64_t kTicksPerDay = 24 * kTicksPerHour;

// Each product is computed in 64 bits because the constants are uint64_t; the WORD fields alone
// would be multiplied as int.
uint64_t DurationTicks(const MissionDuration& d) {
  return d.days * kTicksPerDay + d.hours * kTicksPerHour + d.minutes * kTicksPerMinute +
         d.seconds * kTicksPerSecond + d.milliseconds * kTicksPerMs;
}

// SystemTimeToFileTime rejects impossible dates such as month 0, and *ticks then stays as it was.
// The two halves are joined by shifting because a FILETIME need not be aligned for 64-bit access.
bool ToTicks(const SYSTEMTIME& time, uint64_t* ticks) {
  FILETIME fileTime;
  if (!SystemTimeToFileTime(&time, &fileTime)) return false;
  *ticks = (static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
  return true;
}

// Fails for tick counts with the top bit set, which FileTimeToSystemTime does not accept.
bool FromTicks(uint64_t ticks, SYSTEMTIME* time) {
  FILETIME fileTime;
  fileTime.dwLowDateTime = static_cast<DWORD>(ticks);
  fileTime.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return FileTimeToSystemTime(&fileTime, time) != FALSE;
}

// The WORD fields become int when passed through the variable arguments and so fit the %d places;
// the DWORD number is cast for the same reason.
void LogTimeLine(LPCWSTR format, DWORD missionId, const SYSTEMTIME& time) {
  MissionLog(format, static_cast<int>(missionId), time.wDay, time.wMonth, time.wYear, time.wHour, time.wMinute,
             time.wSecond);
}

}  // namespace

void MissionLog(LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  const std::wstring line = hu::ms_vwformat(format, args);
  va_end(args);
  OutputDebugStringW(line.c_str());
}

// ---- conversions -------------------------------------------------------------------------------

bool ConvertMillisecondDeltaToSystemTime(DWORD deltaMs, MissionDuration* duration) {
  // A delta of 0 counts as a failure, not as an empty duration. A record that starts and ends on
  // the same tick therefore never becomes valid.
  if (deltaMs == 0 || duration == nullptr) return false;
  // Splits from the smallest unit upwards. 93784005 ms gives 93784 s and 5 ms, then 1563 min and 4
  // s, then 26 h and 3 min, then 1 day and 2 h. The largest DWORD is just under 50 days, so every
  // part fits a WORD.
  DWORD seconds = deltaMs / 1000;
  duration->milliseconds = static_cast<WORD>(deltaMs % 1000);
  DWORD minutes = seconds / 60;
  duration->seconds = static_cast<WORD>(seconds % 60);
  DWORD hours = minutes / 60;
  duration->minutes = static_cast<WORD>(minutes % 60);
  duration->days = static_cast<WORD>(hours / 24);
  duration->hours = static_cast<WORD>(hours % 24);
  return true;
}

// Works backwards: the start time is the end time minus the elapsed ticks, so both are expressed
// in the reference known at the end, even if a better one was found during the mission. With end
// 08:00:01.500 and 90000 ms elapsed, the start is 07:58:31.500.
bool FixEndTimeBasedOnMillisecondsDelta(MissionTimingRecord* record) {
  // The unsigned subtraction stays right when GetTickCount wraps after about 49.7 days: from
  // 0xFFFFFF00 to 0x00000100 gives 0x200, which is 512 ms.
  if (!ConvertMillisecondDeltaToSystemTime(record->endTick - record->startTick, &record->duration)) return false;
  uint64_t end = 0;
  if (!ToTicks(record->endTime, &end)) return false;
  const uint64_t delta = DurationTicks(record->duration);
  // Without this check the unsigned difference would wrap to a huge tick count.
  if (delta > end) return false;
  return FromTicks(end - delta, &record->startTime);
}

// Advances *time in place. On failure *time keeps its old value, because it is written only by the
// last conversion.
bool AddMillisecondsDeltaToCurrentTime(SYSTEMTIME* time, DWORD deltaMs) {
  MissionDuration duration{};
  if (!ConvertMillisecondDeltaToSystemTime(deltaMs, &duration)) {
    OutputDebugStringW(kConvertFailed);
    return false;
  }
  uint64_t now = 0;
  if (!ToTicks(*time, &now)) {
    MissionLog(kFileTimeFailed, static_cast<int>(GetLastError()));
    return false;
  }
  return FromTicks(now + DurationTicks(duration), time);
}

// ---- MTimeRecordArchive -------------------------------------------------------------------------

MTimeRecordArchive::MTimeRecordArchive() { InitializeCriticalSection(&m_lock); }

MTimeRecordArchive::~MTimeRecordArchive() { DeleteCriticalSection(&m_lock); }

// Allocates the queue and an equally long scratch array; the archive counts as initialized only if
// both succeed. Calling it again discards all mission records.
void MTimeRecordArchive::SetQueueDimension(size_t capacity) {
  SectionLock lock(&m_lock);
  m_queue.reset(new (std::nothrow) MissionTimingRecord[capacity]());
  m_scratch.reset(new (std::nothrow) MissionTimingRecord[capacity]());
  m_initialized = m_queue != nullptr && m_scratch != nullptr;
  m_capacity = m_initialized ? capacity : 0;
  m_count = 0;
}

void MTimeRecordArchive::ClearFragmentTables() {
  SectionLock lock(&m_lock);
  std::memset(m_fragments, 0, sizeof m_fragments);
}

bool MTimeRecordArchive::AddMissionRecord(DWORD missionId, DWORD startTick) {
  SectionLock lock(&m_lock);
  if (!m_initialized) return false;
  for (size_t i = 0; i < m_count; ++i) {
    if (m_queue[i].identifier == missionId) {
      MissionLog(kRecordAlreadyPresent, static_cast<int>(missionId));
      return false;
    }
  }
  MissionTimingRecord record{};
  record.identifier = missionId;
  record.startTick = startTick;
  // When full, entries 1 to 4 of a queue of five move to 0 to 3 and the new record takes index 4.
  // The queue thus stays in order of arrival, with the oldest at index 0.
  if (m_count == m_capacity) {
    // The oldest goes; the others move up through the scratch copy.
    for (size_t i = 1; i < m_count; ++i) m_scratch[i - 1] = m_queue[i];
    for (size_t i = 0; i + 1 < m_count; ++i) m_queue[i] = m_scratch[i];
    --m_count;
  }
  m_queue[m_count++] = record;
  return true;
}

bool MTimeRecordArchive::GetMissionRecord(DWORD missionId, MissionTimingRecord* record) {
  SectionLock lock(&m_lock);
  for (size_t i = 0; i < m_count; ++i) {
    if (m_queue[i].identifier == missionId) {
      *record = m_queue[i];
      return true;
    }
  }
  return false;
}

// Replaces an existing record only. The caller edits a copy from GetMissionRecord and puts it back
// here; false means that the number is no longer in the queue.
bool MTimeRecordArchive::PutMissionRecord(const MissionTimingRecord& record) {
  SectionLock lock(&m_lock);
  for (size_t i = 0; i < m_count; ++i) {
    if (m_queue[i].identifier == record.identifier) {
      m_queue[i] = record;
      return true;
    }
  }
  return false;
}

// The caller must hold m_lock for as long as it uses the returned pointer, which points into the
// table itself. The instance is checked because it is used directly as an index, while row and
// column are kept in range by the modulo.
MissionTimingRecord* MTimeRecordArchive::FragmentSlot(const FragmentTimingRequest& fragment, bool logMismatch) {
  if (fragment.instance >= kFragmentInstances) return nullptr;
  const size_t row = fragment.missionId % kFragmentRows;
  // Fragment numbers count from 1, so fragment 1 takes column 0. Numbers a whole multiple of
  // kFragmentColumns apart share a column, and the later one replaces the earlier.
  const size_t column = (fragment.fragmentId - 1) % kFragmentColumns;
  MissionTimingRecord* slot = &m_fragments[fragment.instance][row][column];
  if (logMismatch && slot->identifier != fragment.fragmentId) {
    MissionLog(kFragmentNotPresent, static_cast<int>(fragment.missionId), static_cast<int>(fragment.fragmentId),
               static_cast<int>(fragment.instance), static_cast<int>(row), static_cast<int>(column));
    return nullptr;
  }
  return slot;
}

bool MTimeRecordArchive::StartFragment(const FragmentTimingRequest& fragment, DWORD startTick) {
  SectionLock lock(&m_lock);
  // No check of the occupant here: a start may take over a slot that still holds an older
  // fragment.
  MissionTimingRecord* slot = FragmentSlot(fragment, false);
  if (slot == nullptr) return false;
  *slot = MissionTimingRecord{};
  slot->identifier = fragment.fragmentId;
  slot->startTick = startTick;
  MissionLog(kFragmentAssigned, static_cast<int>(fragment.missionId), static_cast<int>(fragment.fragmentId),
             static_cast<int>(fragment.instance), static_cast<int>(fragment.missionId % kFragmentRows),
             static_cast<int>((fragment.fragmentId - 1) % kFragmentColumns));
  return true;
}

bool MTimeRecordArchive::EndFragment(const FragmentTimingRequest& fragment, DWORD endTick, DWORD kind,
                                     const SYSTEMTIME& endTime) {
  SectionLock lock(&m_lock);
  MissionTimingRecord* slot = FragmentSlot(fragment, true);
  if (slot == nullptr) return false;
  slot->endTick = endTick;
  slot->referenceKind = kind;
  slot->endTime = endTime;
  // An unusable time is noted in the record's valid field and not in the answer, so the caller has
  // to look at both.
  slot->valid = FixEndTimeBasedOnMillisecondsDelta(slot) ? 1 : 0;
  return true;
}

bool MTimeRecordArchive::GetFragment(const FragmentTimingRequest& fragment, MissionTimingRecord* record) {
  SectionLock lock(&m_lock);
  MissionTimingRecord* slot = FragmentSlot(fragment, true);
  if (slot == nullptr) {
    *record = MissionTimingRecord{};
    return false;
  }
  *record = *slot;
  return true;
}

// ---- DateTimeDaemon -----------------------------------------------------------------------------

DateTimeDaemon::DateTimeDaemon() : m_archive(new (std::nothrow) MTimeRecordArchive()) {
  InitializeCriticalSection(&m_lock);
  if (m_archive != nullptr) {
    m_archive->SetQueueDimension(kMissionQueueSize);
    m_archive->ClearFragmentTables();
    // Says only that the archive object exists. The functions that need the archive test this flag
    // before they use the pointer.
    m_archiveInitialized = true;
  }
}

DateTimeDaemon::~DateTimeDaemon() {
  if (m_started) (void)Stop();
  DeleteCriticalSection(&m_lock);
}

// The lock is held until the thread handle and m_started are stored. The new thread needs the same
// lock early in Run, so it cannot get ahead of them.
DWORD DateTimeDaemon::Start() {
  SectionLock lock(&m_lock);
  if (m_started) return TM_ERR_DAEMON_ALREADY_STARTED;
  // An auto-reset event, not set at first: the one wait in Run that sees it also clears it.
  m_stopEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (!IsValidHandle(m_stopEvent)) {
    m_stopEvent = nullptr;
    return TM_ERR_EVENT_CREATION;
  }
  m_thread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
  if (!IsValidHandle(m_thread)) {
    CloseHandle(m_stopEvent);
    m_stopEvent = nullptr;
    m_thread = nullptr;
    return TM_ERR_THREAD_CREATION;
  }
  m_started = true;
  return TM_SUCCESS;
}

DWORD DateTimeDaemon::Stop() {
  HANDLE thread = nullptr;
  HANDLE stopEvent = nullptr;
  {
    SectionLock lock(&m_lock);
    if (!m_started) return TM_ERR_DAEMON_NOT_STARTED;
    thread = m_thread;
    stopEvent = m_stopEvent;
  }
  // Waited for without the lock: the thread takes it on every refresh.
  SetEvent(stopEvent);
  const DWORD waited = WaitForSingleObject(thread, kStopWaitMs);
  DWORD answer = TM_SUCCESS;
  if (waited == WAIT_TIMEOUT) {
    OutputDebugStringW(kStopTimeout);
    answer = TM_ERR_THREAD_WAIT_TIMEOUT;
  } else if (waited != WAIT_OBJECT_0) {
    OutputDebugStringW(kStopWaitFailed);
    answer = TM_ERR_THREAD_WAIT_FAILED;
  }
  CloseHandle(thread);
  CloseHandle(stopEvent);
  SectionLock lock(&m_lock);
  // Only a thread that has really ended makes a new start possible. After a timeout m_started
  // stays true, and Start keeps answering TM_ERR_DAEMON_ALREADY_STARTED instead of running a
  // second thread beside the first.
  if (waited == WAIT_OBJECT_0 && !m_running) m_started = false;
  m_thread = nullptr;
  m_stopEvent = nullptr;
  return answer;
}

DWORD WINAPI DateTimeDaemon::ThreadProc(LPVOID parameter) { return static_cast<DateTimeDaemon*>(parameter)->Run(); }

DWORD DateTimeDaemon::Run() {
  m_running = true;
  {
    SectionLock lock(&m_lock);
    // Forgets the reference of an earlier run, so that the first refresh accepts whichever source
    // answers.
    m_kind = UTR_NONE;
  }
  HANDLE stopEvent = nullptr;
  {
    SectionLock lock(&m_lock);
    stopEvent = m_stopEvent;
  }
  DWORD derivationTick = 0;
  bool derivationSet = false;
  for (;;) {
    // Taken just after the previous refresh. If a source then disappears, this tick marks how old
    // m_currentTime is, and the waiting time is included in the first derived step.
    const DWORD tickBeforeWait = GetTickCount();
    const DWORD waited = WaitForSingleObject(stopEvent, kRefreshMs);
    if (waited == WAIT_OBJECT_0) break;
    if (waited == WAIT_FAILED) {
      OutputDebugStringW(kDaemonWaitFailed);
      // A wait that keeps failing must not spin.
      Sleep(kRefreshMs);
      continue;
    }
    if (waited == WAIT_TIMEOUT) Refresh(tickBeforeWait, &derivationTick, &derivationSet);
  }
  m_running = false;
  return 0;
}

// Picks the best source that answers now and compares it with the one in use; a larger kind is a
// better source. The lock is held across the callbacks, so record calls from other threads wait
// until the sources have answered.
void DateTimeDaemon::Refresh(DWORD tickBeforeWait, DWORD* derivationTick, bool* derivationSet) {
  SectionLock lock(&m_lock);
  // Loaded once, so both requests go to the same function even if SetCallback replaces it
  // meanwhile.
  const FxCallback callback = m_callback.load();
  DWORD candidateKind = UTR_SYSTEM_TIME;
  SYSTEMTIME candidate{};
  TachographTimeRequest tachograph{kTachographTimeRequest, {}};
  // The order sets the preference: GPS first, the tachograph only if GPS fails, and the system
  // clock, which needs no callback, last.
  if (callback != nullptr && callback(FX_GPS_GET_UTCTIME, &candidate) == TM_SUCCESS) {
    candidateKind = UTR_GPS_TIME;
  } else if (callback != nullptr && callback(FX_CAN_GET_TACHOGRAPHTIME, &tachograph) == TM_SUCCESS) {
    candidateKind = UTR_TACHOGRAPH_TIME;
    candidate = tachograph.time;
  } else {
    GetSystemTime(&candidate);
  }

  // m_kind never goes down during a run. Once GPS has been seen, a tachograph or system time is
  // not adopted when GPS fails; the GPS time is carried on until GPS answers again.
  if (candidateKind > m_kind) {  // switch to the better reference
    m_kind = candidateKind;
    m_currentTime = candidate;
    *derivationSet = false;
  } else if (candidateKind == m_kind) {
    m_currentTime = candidate;
    *derivationSet = false;
  } else {  // a better source went away: go on from its last time by the ticks
    const DWORD now = GetTickCount();
    // The first derived step counts from before the wait, later ones from the previous step. If
    // GPS was last read at tick 10000 and refreshes follow at 11000 and 12003, the steps are 1000
    // ms and 1003 ms, so no time is lost or counted twice.
    const DWORD since = *derivationSet ? *derivationTick : tickBeforeWait;
    if (!AddMillisecondsDeltaToCurrentTime(&m_currentTime, now - since)) OutputDebugStringW(kDeriveFailed);
    *derivationTick = now;
    *derivationSet = true;
  }
}

// Only the tick is stored at the start. The calendar time is worked out in CloseRecord, when the
// reference may have improved.
DWORD DateTimeDaemon::StartMission(DWORD missionId) {
  SectionLock lock(&m_lock);
  if (m_missionActive) {
    OutputDebugStringW(kMissionAlreadyActive);
    return TM_ERR_MISSION_RECORD_NOT_OPENED;
  }
  m_activeMission = missionId;
  m_missionActive = true;
  if (!m_archiveInitialized) {
    OutputDebugStringW(kArchiveNotInitialized);
    return TM_ERR_MISSION_RECORD_NOT_OPENED;
  }
  return m_archive->AddMissionRecord(missionId, GetTickCount()) ? TM_SUCCESS : TM_ERR_MISSION_RECORD_NOT_OPENED;
}

// Needs m_lock, since it reads m_kind and m_currentTime, which Refresh changes. The record is
// stored even when its times cannot be worked out, then with valid 0.
bool DateTimeDaemon::CloseRecord(MissionTimingRecord* record) {
  record->endTick = GetTickCount();
  record->referenceKind = m_kind;
  record->endTime = m_currentTime;
  record->valid = FixEndTimeBasedOnMillisecondsDelta(record) ? 1 : 0;
  return m_archive->PutMissionRecord(*record);
}

DWORD DateTimeDaemon::EndMission() {
  SectionLock lock(&m_lock);
  if (!m_missionActive) {
    OutputDebugStringW(kNoMissionActive);
    return TM_ERR_MISSION_RECORD_NOT_CLOSED;
  }
  // Cleared before the steps that can fail, so an end that cannot be recorded does not block the
  // next StartMission.
  m_missionActive = false;
  if (!m_archiveInitialized) {
    OutputDebugStringW(kArchiveNotInitialized);
    return TM_ERR_MISSION_RECORD_NOT_CLOSED;
  }
  MissionTimingRecord record{};
  if (!m_archive->GetMissionRecord(m_activeMission, &record)) return TM_ERR_MISSION_RECORD_NOT_CLOSED;
  if (!CloseRecord(&record)) return TM_ERR_MISSION_RECORD_NOT_CLOSED;
  LogTimeLine(kMissionStartLine, record.identifier, record.startTime);
  LogTimeLine(kMissionEndLine, record.identifier, record.endTime);
  MissionLog(kMissionDurationLine, static_cast<int>(record.identifier), record.duration.days, record.duration.hours,
             record.duration.minutes, record.duration.seconds, record.duration.milliseconds);
  return TM_SUCCESS;
}

DWORD DateTimeDaemon::HandleFunction(DWORD functionId, void* parameter) {
  if (functionId < FX_MISSIONTIME_GET_MISSIONRECORD || functionId > FX_MISSIONTIME_GET_FRAGMENTRECORD) {
    return TM_NOT_MINE;
  }
  if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
  // The daemon's lock is taken before the archive's, here and in the mission methods. The archive
  // never calls back into the daemon, so the order cannot be reversed.
  SectionLock lock(&m_lock);
  // The time reference is exempt because it is answered from the daemon's own fields.
  if (!m_archiveInitialized && functionId != FX_MISSIONTIME_GET_TIMEREFERENCE) {
    OutputDebugStringW(kArchiveNotInitialized);
    return TM_ERR_GENERIC_ERROR;
  }
  switch (functionId) {
    case FX_MISSIONTIME_GET_MISSIONRECORD: return GetMissionRecord(static_cast<MissionTimingRecord*>(parameter));
    case FX_MISSIONTIME_GET_TIMEREFERENCE: return GetTimeReference(static_cast<TimeReferenceRecord*>(parameter));
    case FX_MISSIONTIME_GET_MISSIONTIMING: return GetMissionTiming(static_cast<MissionTimingRecord*>(parameter));
    case FX_MISSIONTIME_START_FRAGMENTRECORD: {
      const auto* fragment = static_cast<FragmentTimingRequest*>(parameter);
      return m_archive->StartFragment(*fragment, GetTickCount()) ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
    }
    case FX_MISSIONTIME_END_FRAGMENTRECORD: {
      const auto* fragment = static_cast<FragmentTimingRequest*>(parameter);
      return m_archive->EndFragment(*fragment, GetTickCount(), m_kind, m_currentTime) ? TM_SUCCESS
                                                                                      : TM_ERR_GENERIC_ERROR;
    }
    // The range check at the top lets this branch stand for FX_MISSIONTIME_GET_FRAGMENTRECORD. Any
    // code added inside the range needs its own case, or its parameter would be read as a
    // FragmentTimingQuery.
    default: {
      auto* query = static_cast<FragmentTimingQuery*>(parameter);
      return m_archive->GetFragment(query->fragment, &query->record) ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
    }
  }
}

// The identifier in *record is the input and the whole record the output. On failure *record is
// left as the caller passed it.
DWORD DateTimeDaemon::GetMissionRecord(MissionTimingRecord* record) {
  MissionTimingRecord archived{};
  if (!m_archive->GetMissionRecord(record->identifier, &archived)) return TM_ERR_GENERIC_ERROR;
  if (archived.valid != 1) {
    MissionLog(kRecordNotValid, static_cast<int>(record->identifier));
    return TM_ERR_GENERIC_ERROR;
  }
  *record = archived;
  return TM_SUCCESS;
}

// The fields are filled in even when the answer is an error, which is the case until the first
// refresh has chosen a source.
DWORD DateTimeDaemon::GetTimeReference(TimeReferenceRecord* record) {
  record->referenceKind = m_kind;
  record->currentTime = m_currentTime;
  return m_kind >= UTR_SYSTEM_TIME && m_kind <= UTR_GPS_TIME ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

DWORD DateTimeDaemon::GetMissionTiming(MissionTimingRecord* record) {
  // Works on a copy and never puts it back, so asking for the timing of a running mission does not
  // close its record.
  const DWORD missionId = record->identifier;
  MissionTimingRecord timing{};
  if (!m_archive->GetMissionRecord(missionId, &timing)) {
    MissionLog(kNoRecordFound, static_cast<int>(missionId));
    return TM_ERR_GENERIC_ERROR;
  }
  // The mission as if it ended now; kind and validity stay as archived.
  timing.endTick = GetTickCount();
  timing.endTime = m_currentTime;
  if (!FixEndTimeBasedOnMillisecondsDelta(&timing)) {
    MissionLog(kIntermediateFailed, static_cast<int>(missionId));
    return TM_ERR_GENERIC_ERROR;
  }
  *record = timing;
  return TM_SUCCESS;
}

// ---- SystemTimePresenter -------------------------------------------------------------------------

SystemTimePresenter::~SystemTimePresenter() { Deinit(); }

// Answers TM_SUCCESS even without a daemon; the lack shows up later as an error from the start
// message and the functions. The callback is passed on here as well, so SetCallback may come
// before or after Init.
DWORD SystemTimePresenter::Init(HWND facadeWindow) {
  m_hFacadeWindow = facadeWindow;
  m_daemon.reset(new (std::nothrow) DateTimeDaemon());
  if (m_daemon != nullptr) m_daemon->SetCallback(m_pfnCallback);
  return TM_SUCCESS;
}

void SystemTimePresenter::SetCallback(FxCallback callback) {
  m_pfnCallback = callback;
  if (m_daemon != nullptr) m_daemon->SetCallback(callback);
}

DWORD SystemTimePresenter::Configure() {
  (void)Subscribe(TM_INT_TIME_STARTMISSION);
  (void)Subscribe(TM_INT_TIME_ENDMISSION);
  return TM_SUCCESS;
}

// Unsubscribes first, so that no mission message is directed at a daemon about to go. Destroying
// the daemon also stops its thread. A second call, such as the destructor's, finds no daemon and
// does nothing.
void SystemTimePresenter::Deinit() {
  if (m_daemon != nullptr && m_hRegistryWindow != nullptr) {
    Unsubscribe(TM_INT_TIME_STARTMISSION);
    Unsubscribe(TM_INT_TIME_ENDMISSION);
  }
  m_daemon.reset();
}

DWORD SystemTimePresenter::HandleMessage(UINT messageId, LPARAM data) {
  switch (messageId) {
    case TM_INT_CONFIGUREMODULE: return Configure();
    case TM_INT_STARTMODULE: return m_daemon != nullptr ? m_daemon->Start() : TM_ERR_GENERIC_ERROR;
    case TM_INT_STOPMODULE: return m_daemon != nullptr ? m_daemon->Stop() : TM_ERR_GENERIC_ERROR;
    case TM_INT_TIME_STARTMISSION:
      if (m_daemon == nullptr) return TM_ERR_NO_TIME_DAEMON;
      if (data == 0) return TM_ERR_MISSING_ARGUMENT;
      // The message carries the address of the mission number, not the number itself. It is read
      // during the call and the pointer is not kept.
      return m_daemon->StartMission(*reinterpret_cast<const DWORD*>(data));
    case TM_INT_TIME_ENDMISSION: return m_daemon != nullptr ? m_daemon->EndMission() : TM_ERR_NO_TIME_DAEMON;
    default: return TM_ERR_GENERIC_ERROR;
  }
}

DWORD SystemTimePresenter::HandleFunction(DWORD functionId, void* parameter) {
  // The range is tested before the parameter, so a foreign function gets TM_NOT_MINE even with a
  // null parameter.
  if (functionId < FX_MISSIONTIME_GET_MISSIONRECORD || functionId > FX_MISSIONTIME_GET_FRAGMENTRECORD) {
    return TM_NOT_MINE;
  }
  if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
  if (m_daemon == nullptr) return TM_ERR_NO_TIME_DAEMON;
  return m_daemon->HandleFunction(functionId, parameter);
}
