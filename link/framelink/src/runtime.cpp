// The driver runtime: see runtime.h.
#include "runtime.h"

#include <algorithm>
#include <cstdio>

namespace framelink {
namespace {

// Schedules tasks, keeps time and spreads reports. Each TaskManager context has a task list and an
// event; context 0 is served by RunMainLoop, the others by a ThreadObject started with their first
// task. A pass sleeps until a task's delay_ has elapsed or the event is set, then runs the tasks
// that are due, and Wake cuts the sleep short by lowering delay_ before it signals. Reports take
// their time from DriverClock and go to the registered listeners on the calling thread.
constexpr char kTaskManager[] = "TaskManager";
constexpr char kEventPoolSource[] = "EventPool";
constexpr wchar_t kLogFile[] = L"\\Storage Card\\LogFileCMux.txt";
constexpr uint32_t kDriverEpochUnix = 567993600u;  // 1988-01-01 00:00 UTC
// The distance from 1601 to 1970 in units of 100 ns, as FILETIME counts.
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;
constexpr size_t kLongMessage = 800;
constexpr size_t kMessageEdge = 400;

}  // namespace

// ---- locks -------------------------------------------------------------------
CritSect::CritSect(const char*) { InitializeCriticalSection(&cs_); }
CritSect::~CritSect() { DeleteCriticalSection(&cs_); }

// ---- events ------------------------------------------------------------------
void EventPool::Create(int count, bool initial) {
  Destroy();
  count_ = std::clamp(count, 0, kMax);
  for (int i = 0; i < count_; ++i) {
    // Manual reset: the event stays set until ContextPass calls Reset, even after a wait was
    // satisfied.
    events_[i] = CreateEvent(nullptr, TRUE, initial, nullptr);
    if (!events_[i]) {
      Report(kError, kInternal, kEventPoolSource,
             "CreateEvent " + std::to_string(i) + " error=" + ErrorCodeText(GetLastError()));
    }
  }
}

int EventPool::Wait(int index, DWORD ms) {
  if (index < 0 || index >= kMax) return kEventBadIndex;
  if (index >= count_ || !events_[index]) return kEventFailed;
  switch (WaitForSingleObject(events_[index], ms)) {
    case WAIT_OBJECT_0: return kEventOk;
    case WAIT_TIMEOUT: return kEventTimeout;
    default: return kEventFailed;
  }
}

int EventPool::Set(int index) {
  if (index < 0 || index >= kMax) return kEventBadIndex;
  if (index >= count_ || !SetEvent(events_[index])) {
    Report(kError, kInternal, kEventPoolSource,
           "SetEvent " + std::to_string(index) + " error=" + ErrorCodeText(GetLastError()));
    return kEventSetFailed;
  }
  return kEventOk;
}

int EventPool::Reset(int index) {
  if (index < 0 || index >= kMax) return kEventBadIndex;
  if (index >= count_ || !ResetEvent(events_[index])) {
    Report(kError, kInternal, kEventPoolSource,
           "ResetEvent " + std::to_string(index) + " error=" + ErrorCodeText(GetLastError()));
    return kEventSetFailed;
  }
  return kEventOk;
}

void EventPool::Destroy() {
  for (int i = 0; i < count_; ++i) {
    if (events_[i]) CloseHandle(events_[i]);
    events_[i] = nullptr;
  }
  count_ = 0;
}

// ---- threads -----------------------------------------------------------------
ThreadObject::ThreadObject(int index, Runnable* runnable)
    : index_(index), runnable_(runnable), name_("Thrd" + std::to_string(index)) {}

ThreadObject::~ThreadObject() { Stop(); }

DWORD ThreadObject::Main(LPVOID param) {
  auto* self = static_cast<ThreadObject*>(param);
  // Only a starting thread becomes running: a stop requested before the
  // thread got here is kept.
  int starting = kThreadStarting;
  self->state_.compare_exchange_strong(starting, kThreadRunning, std::memory_order_acq_rel);
  while (self->state_.load(std::memory_order_acquire) == kThreadRunning) self->runnable_->Step(self->index_);
  self->state_.store(kThreadStopped, std::memory_order_release);
  return 0;
}

bool ThreadObject::Start(int priority) {
  // Stored before CreateThread, because Main moves to running only from the starting state.
  state_.store(kThreadStarting, std::memory_order_release);
  handle_ = CreateThread(nullptr, 0, &ThreadObject::Main, this, 0, nullptr);
  if (!handle_) {
    state_.store(kThreadStopped, std::memory_order_release);
    return false;
  }
  if (!SetThreadPriority(handle_, priority)) {
    Report(kError, kInternal, name_, "SetThreadPriority result=0");
  }
  return true;
}

void ThreadObject::RequestStop() {
  if (handle_) state_.store(kThreadStopping, std::memory_order_release);
}

// Waits for the current Step to return, however long it takes, so the thread itself must not call
// this. Whoever stops a sleeping thread has to signal its event, as RemoveTask does.
void ThreadObject::Stop() {
  if (!handle_) return;
  RequestStop();
  WaitForSingleObject(handle_, INFINITE);
  state_.store(kThreadStopped, std::memory_order_release);
  CloseHandle(handle_);
  handle_ = nullptr;
}

// ---- tasks -------------------------------------------------------------------
void ScheduledTask::LowerDelay(DWORD delay) {
  // Only ever shortens the delay. If Wake stores 0 while Run asks for 50, the 0 stays; a failed
  // exchange reloads current and compares again.
  DWORD current = delay_.load(std::memory_order_acquire);
  while (delay < current && !delay_.compare_exchange_weak(current, delay, std::memory_order_acq_rel)) {
  }
}

TaskManager& TaskManager::Instance() {
  // Never destroyed: driver threads may outlive static destruction.
  static TaskManager* manager = new TaskManager;
  return *manager;
}

TaskManager::TaskManager() {
  events_.Create(kContexts, true);
  lifeCycle_.SetContext(0);
  contexts_[0].tasks.push_back(&lifeCycle_);
}

// Puts the task on a context's list once; adding it there again changes nothing and returns 0. The
// size is read in a lock scope of its own so that Report runs outside it.
int TaskManager::AddTask(ScheduledTask* task, int context, int) {
  if (context < 0 || context >= kContexts) {
    Report(kError, kNotify, kTaskManager, "AddTask error context=" + std::to_string(context));
    return -3;
  }
  Context& c = contexts_[context];
  size_t size;
  {
    CritLock lock(c.lock);
    size = c.tasks.size();
  }
  Report(kDebug, kStartup, kTaskManager, "AddTask context=" + std::to_string(context) + " size=" + std::to_string(size));
  CritLock lock(c.lock);
  if (std::find(c.tasks.begin(), c.tasks.end(), task) != c.tasks.end()) return 0;
  task->SetContext(context);
  task->lastRun_.store(GetTickCount(), std::memory_order_release);
  c.tasks.push_back(task);
  // Context 0 belongs to the main loop; the others get a thread with their
  // first task.
  if (c.tasks.size() == 1 && context > 0 && !c.thread) {
    events_.Set(context);
    c.thread = new ThreadObject(context, this);
    if (!c.thread->Start(c.priority)) {
      delete c.thread;
      c.thread = nullptr;
    }
  }
  return 0;
}

// A context of -1 means the task is on no list, and nothing happens. Setting -1 here makes later
// Wake calls that pass GetContext return at once.
int TaskManager::RemoveTask(ScheduledTask* task, int context) {
  if (context == -1) return 0;
  if (context < 0 || context >= kContexts) return -3;
  Context& c = contexts_[context];
  ThreadObject* thread = nullptr;
  size_t size;
  {
    CritLock lock(c.lock);
    size = c.tasks.size();
  }
  Report(kDebug, kStartup, kTaskManager,
         "RemoveTask context=" + std::to_string(context) + " size=" + std::to_string(size));
  {
    CritLock lock(c.lock);
    auto it = std::find(c.tasks.begin(), c.tasks.end(), task);
    if (it != c.tasks.end()) c.tasks.erase(it);
    task->SetContext(-1);
    if (c.tasks.empty() && c.thread) {
      // Taken over under the lock but joined outside it: the thread needs the same lock in
      // CopyTasks and could otherwise never finish.
      thread = c.thread;
      c.thread = nullptr;
    }
  }
  if (thread) {
    // Stopping first, then the signal: the thread cannot fall asleep again.
    thread->RequestStop();
    events_.Set(context);
    thread->Stop();
    delete thread;
  }
  return 0;
}

void TaskManager::Wake(int context, ScheduledTask* task, DWORD delay) {
  if (context < 0 || context >= kContexts) return;
  // No signal is needed when the task is already due as soon or sooner. The delay is lowered
  // before the event is set, so the woken pass finds the new value.
  if (delay < task->delay_.load(std::memory_order_acquire)) {
    task->LowerDelay(delay);
    events_.Set(context);
  }
}

void TaskManager::Stop(int exitCode) {
  const int stored = exitCode_.load();
  // A negative code replaces only a higher one: with -2 stored, -1 is ignored and -5 is kept; zero
  // and positive codes replace whatever is there.
  if (exitCode >= 0 || exitCode < stored) exitCode_.store(exitCode);
  runFlag_.store(2, std::memory_order_release);
  Wake(0, &lifeCycle_, 0);
}

std::vector<ScheduledTask*> TaskManager::CopyTasks(int n) {
  CritLock lock(contexts_[n].lock);
  // A copy lets the tasks run without the lock, so the list can change while one of them runs.
  return contexts_[n].tasks;
}

void TaskManager::ContextPass(int n) {
  std::vector<ScheduledTask*> tasks = CopyTasks(n);
  const DWORD now = GetTickCount();
  DWORD wait = INFINITE;
  for (ScheduledTask* t : tasks) {
    const DWORD delay = t->delay_.load(std::memory_order_acquire);
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    const DWORD elapsed = now - t->lastRun_.load(std::memory_order_acquire);
    if (delay == 0 || (delay != kOnlyWhenWoken && elapsed >= delay)) {
      wait = 0;
      break;
    }
    // The nearest due time wins: delay 50 with 20 elapsed leaves a wait of 30.
    if (delay != kOnlyWhenWoken) wait = std::min(wait, delay - elapsed);
  }
  // While the main loop is not running, the other contexts sleep no longer than 10 ms at a time.
  if (runFlag_.load(std::memory_order_acquire) != 1 && n > 0 && wait > 10) wait = 10;
  if (wait) (void)events_.Wait(n, wait);

  // Copied again, since the list may have changed during the wait.
  tasks = CopyTasks(n);
  // Reset comes before the delays are read: a Wake after it leaves the event set for the next
  // pass, and one before it has already lowered the delay read below.
  events_.Reset(n);
  for (ScheduledTask* t : tasks) {
    const DWORD delay = t->delay_.load(std::memory_order_acquire);
    const DWORD before = GetTickCount();
    if (delay == kOnlyWhenWoken || before - t->lastRun_.load(std::memory_order_acquire) < delay) continue;
    // Has to precede Run: a Wake during Run then lowers the delay, and LowerDelay below cannot
    // undo it. Stored afterwards, it would wipe out that wake.
    t->delay_.store(kOnlyWhenWoken, std::memory_order_release);
    DWORD next = kOnlyWhenWoken;
    const int result = t->Run(n, next);
    t->LowerDelay(next);
    // A positive result counts the next delay from the end of Run, any other from its start.
    t->lastRun_.store(result > 0 ? GetTickCount() : before, std::memory_order_release);
  }
}

void TaskManager::RunMainLoop() {
  // A Stop that came before this thread got here is kept, or an Exit right
  // after Init would wait for a loop that never ends.
  int stopped = 0;
  if (runFlag_.compare_exchange_strong(stopped, 1, std::memory_order_acq_rel)) exitCode_.store(0);
  lcTarget_.store(3, std::memory_order_release);
  Report(kEvent, kDevelop, kTaskManager, "Main Thread starts running.");
  // runFlag_ alone is not enough: it drops to 0 when the shutdown begins, and the loop has to go
  // on until the life cycle has set its target to 0.
  while (runFlag_.load(std::memory_order_acquire) > 0 || lcTarget_.load(std::memory_order_acquire) != 0) {
    ContextPass(0);
  }
  Report(kEvent, kDevelop, kTaskManager, "Main Thread stopped.");
}

// Moves lcState_ one step per run towards lcTarget_. From 0 it goes 1, 2, 3 with 20 ms between
// steps and rests there; after Stop the target is 6, so it goes 4, 5, 6 and then back to 0, which
// lets RunMainLoop end.
int TaskManager::LifeCycleTask::Run(int, DWORD& next) {
  TaskManager& m = owner_;
  if (m.runFlag_.load(std::memory_order_acquire) == 2) {
    m.lcTarget_.store(6, std::memory_order_release);
    m.runFlag_.store(0, std::memory_order_release);
    next = 100;
  }
  const int state = m.lcState_.load(std::memory_order_acquire);
  const int target = m.lcTarget_.load(std::memory_order_acquire);
  if (state < target) {
    m.lcState_.store(state + 1, std::memory_order_release);
    next = 20;
  } else if (state == 6) {
    m.lcTarget_.store(m.runFlag_.load(std::memory_order_acquire) == 1 ? 3 : 0, std::memory_order_release);
    m.lcState_.store(0, std::memory_order_release);
    next = 100;
  } else {
    next = 10000;
  }
  return 1;
}

// ---- clock -------------------------------------------------------------------
namespace {
std::atomic<bool> clockOn{false};
}

void DriverClock::Start() { clockOn.store(true); }
void DriverClock::Stop() { clockOn.store(false); }

// Whole seconds since the start of 1988 UTC, or 0 while the clock is stopped. The file time counts
// 100 ns units, hence the division by ten million.
uint32_t DriverClock::Now() {
  if (!clockOn.load()) return 0;
  const uint64_t unixSeconds = (hu::Clock::UtcFileTime() - kUnixEpochFileTime) / 10000000ull;
  return static_cast<uint32_t>(unixSeconds - kDriverEpochUnix);
}

// ---- reports -----------------------------------------------------------------
const char* SeverityName(int severity) {
  static const char* const kNames[] = {"FATAL", "ERROR", "WARNING", "EVENT", "STATUS", "DEBUG"};
  return severity >= 0 && severity <= kDebug ? kNames[severity] : "UNKNOWN";
}

const char* CategoryName(int category) {
  static const char* const kNames[] = {"",       "STATE",  "PARAM", "METHOD",   "SYNC",     "NOTIFY",
                                       "STARTUP", "CONFIG", "COMMS", "HARDWARE", "INTERNAL", "DEVELOP"};
  return category >= 0 && category <= kDevelop ? kNames[category] : "UNKNOWN";
}

std::string ErrorCodeText(DWORD code) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", code);
  return text;
}

std::string ReportLine(const ReportRecord& r) {
  // Reverses DriverClock::Now. A record made with the clock stopped has time 0 and is stamped
  // 880101000000.
  const uint64_t fileTime = (static_cast<uint64_t>(r.time) + kDriverEpochUnix) * 10000000ull + kUnixEpochFileTime;
  const SYSTEMTIME st = hu::TicksToSystemTime(fileTime);
  char stamp[32];
  snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d%02d", st.wYear % 100, st.wMonth, st.wDay, st.wHour,
           st.wMinute, st.wSecond);
  std::string message = r.message;
  if (message.size() > kLongMessage) {
    // Keeps both ends: of 1000 characters the first and the last 400 remain, with dots and a line
    // break in place of the middle.
    message = message.substr(0, kMessageEdge) + "...\r\n..." + message.substr(message.size() - kMessageEdge);
  }
  return std::string(stamp) + " " + r.source + " " + SeverityName(r.severity) + " " + CategoryName(r.category) +
         " " + message + "\r\n";
}

void AppendLogLine(const ReportRecord& record) {
  // Opened without sharing and closed again for each line; if the file cannot be opened, the line
  // is dropped.
  HANDLE file = CreateFileW(kLogFile, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string line = ReportLine(record);
  DWORD written = 0;
  if (SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER) {
    (void)WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
  CloseHandle(file);
}

RprtDat& RprtDat::Instance() {
  static RprtDat* reports = new RprtDat;
  return *reports;
}

void RprtDat::Report(Severity severity, Category category, const std::string& source, const std::string& message) {
  const ReportRecord record{DriverClock::Now(), severity, category, source, message};
  // The lock stays held while the listeners run, so RemoveListener called from another thread
  // waits for them, and its listener can be deleted afterwards.
  CritLock lock(lock_);
  for (ReportListener* l : listeners_) l->OnReport(record);
}

void RprtDat::AddListener(ReportListener* listener) {
  CritLock lock(lock_);
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void RprtDat::RemoveListener(ReportListener* listener) {
  CritLock lock(lock_);
  auto it = std::find(listeners_.begin(), listeners_.end(), listener);
  if (it != listeners_.end()) listeners_.erase(it);
}

}  // namespace framelink
