// Threads: a pthread per CreateThread with a waitable thread object in the
// shared table, signalled with the exit code at the thread's end.
#include "time/clock_internal.h"
#include "kernel_internal.h"

#include <platform/testing.h>

#include <condition_variable>
#include <set>
#include <thread>
#include <utility>
#include <pthread.h>
#include <unistd.h>

namespace hu::kernel {
namespace {

constexpr int kDefaultCePriority = 248 + THREAD_PRIORITY_NORMAL;
const HANDLE kCurrentThreadPseudo = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

struct ThreadControl {
  std::mutex lock;
  std::condition_variable changed;
  DWORD suspendCount = 0;
  uint32_t tid = 0;
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
  SegmentPtr seg;
  uint32_t index = 0;
  uint32_t generation = 0;
  std::atomic<bool> terminate{false};
  std::atomic<int> cePriority{kDefaultCePriority};
};

class ThreadHandle : public KernelHandle {
 public:
  ThreadHandle(std::shared_ptr<ThreadControl> c)
      : KernelHandle(c->seg, c->index, c->generation, Kind::Thread), control(std::move(c)) {}
  std::shared_ptr<ThreadControl> control;
};

thread_local std::shared_ptr<ThreadControl> t_self;

// Start routines of the threads made and not yet back from them, counted
// from CreateThread on, so a library freed right after it still counts.
struct RunningStarts {
  std::mutex lock;
  std::multiset<LPTHREAD_START_ROUTINE> starts;
};
RunningStarts& TheRunningStarts() {
  static auto* running = new RunningStarts;  // threads may outlive static destruction
  return *running;
}
void StartRuns(LPTHREAD_START_ROUTINE start) {
  std::lock_guard<std::mutex> guard(TheRunningStarts().lock);
  TheRunningStarts().starts.insert(start);
}
void StartReturned(LPTHREAD_START_ROUTINE start) {
  RunningStarts& r = TheRunningStarts();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.starts.find(start);
  if (it != r.starts.end()) r.starts.erase(it);
}
thread_local DWORD t_exitCode = 0;
thread_local std::atomic<int> t_foreignPriority{kDefaultCePriority};

// Signals the thread object (unless TerminateThread did) and abandons
// the mutexes the thread still owns.
void SignalThreadEnd(ThreadControl& c, DWORD code) {
  Segment& s = *c.seg;
  if (s.detached) return;
  Lock lock(s);
  Object& o = s.table->objects[c.index];
  if (o.kind == Kind::Thread && o.generation == c.generation && !o.signaled) {
    o.signaled = 1;
    o.datum = code;
    WakeWaiters(s, c.index);
  }
  AbandonMutexes(s, c.tid, s.self);
}

struct EndOfThread {
  ThreadControl& c;
  ~EndOfThread() {
    StartReturned(c.start);
    SignalThreadEnd(c, t_exitCode);
    hu::manual::ThreadEnds(c.tid);
  }
};

void* Trampoline(void* arg) {
  auto* holder = static_cast<std::shared_ptr<ThreadControl>*>(arg);
  std::shared_ptr<ThreadControl> c = std::move(*holder);
  delete holder;
  t_self = c;
  {
    std::unique_lock<std::mutex> guard(c->lock);
    c->tid = static_cast<uint32_t>(gettid());
    // Counted by manual time before CreateThread returns, so an Advance
    // right after it waits for the new thread's first wait.
    if (c->suspendCount == 0) hu::manual::ThreadStarts(c->tid);
    c->changed.notify_all();
    c->changed.wait(guard, [&] { return c->suspendCount == 0 || c->terminate; });
  }
  EndOfThread end{*c};  // also runs when ExitThread unwinds the stack
  if (!c->terminate) t_exitCode = c->start(c->parameter);
  return nullptr;
}

// Runs f on the priority cell of a thread handle (or of the caller).
template <class F>
bool WithPriority(HANDLE h, F f) {
  if (h == kCurrentThreadPseudo) {
    f(t_self ? t_self->cePriority : t_foreignPriority);
    return true;
  }
  auto k = std::dynamic_pointer_cast<ThreadHandle>(ReferenceAny(h));
  if (!k) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  f(k->control->cePriority);
  return true;
}

// A reference of the calling thread's own object, for Sleep to wait on;
// null when the thread was not made by CreateThread or its table is gone.
std::shared_ptr<KernelHandle> OwnThreadObject() {
  std::shared_ptr<ThreadControl> c = t_self;
  if (!c || c->seg->detached) return nullptr;
  Segment& s = *c->seg;
  Lock lock(s);
  Object& o = s.table->objects[c->index];
  if (o.kind != Kind::Thread || o.generation != c->generation) return nullptr;
  ++o.refs[s.self];
  return std::make_shared<KernelHandle>(c->seg, c->index, c->generation, Kind::Thread);
}

}  // namespace

namespace {
thread_local bool t_failNextCreate = false;
}  // namespace

bool TerminatePending() { return t_self && t_self->terminate; }

std::vector<LPTHREAD_START_ROUTINE> RunningStartRoutines() {
  RunningStarts& r = TheRunningStarts();
  std::lock_guard<std::mutex> guard(r.lock);
  return {r.starts.begin(), r.starts.end()};
}

void CheckTerminated() {
  if (TerminatePending()) ExitThread(0);  // the object already holds the code
}

}  // namespace hu::kernel

using namespace hu::kernel;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (std::exchange(t_failNextCreate, false)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  SegmentPtr s = Current();
  if (!s) return nullptr;
  auto c = std::make_shared<ThreadControl>();
  c->start = start;
  c->parameter = parameter;
  c->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
  c->seg = s;
  {
    Lock lock(*s);
    ReapDead(*s);
    int index = AllocateObject(*s, Kind::Thread, u"");
    if (index < 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    c->index = static_cast<uint32_t>(index);
    c->generation = s->table->objects[index].generation;
    s->table->objects[index].runnerProcess = s->self;
    s->table->objects[index].pid = getpid();
  }
  auto handle = std::make_shared<ThreadHandle>(c);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stackSize >= static_cast<SIZE_T>(PTHREAD_STACK_MIN)) pthread_attr_setstacksize(&attr, stackSize);
  pthread_t thread;
  auto* holder = new std::shared_ptr<ThreadControl>(c);
  StartRuns(start);
  int r = pthread_create(&thread, &attr, Trampoline, holder);
  pthread_attr_destroy(&attr);
  if (r != 0) {
    StartReturned(start);
    delete holder;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;  // the handle object's release frees the thread object
  }
  {
    std::unique_lock<std::mutex> guard(c->lock);
    c->changed.wait(guard, [&] { return c->tid != 0; });
  }
  {
    Lock lock(*s);
    s->table->objects[c->index].tid = c->tid;
  }
  if (threadId) *threadId = c->tid;
  return MakeHandle(handle);
}

DWORD ResumeThread(HANDLE h) {
  auto k = std::dynamic_pointer_cast<ThreadHandle>(ReferenceAny(h));
  if (!k) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0xFFFFFFFFu;
  }
  ThreadControl& c = *k->control;
  std::lock_guard<std::mutex> guard(c.lock);
  DWORD previous = c.suspendCount;
  if (c.suspendCount > 0 && --c.suspendCount == 0) {
    hu::manual::ThreadStarts(c.tid);
    c.changed.notify_all();
  }
  return previous;
}

// A thread of CreateThread sleeps by waiting on its own object, which only
// TerminateThread signals while the thread runs: a terminated sleeper ends
// at once instead of when its sleep is over.
void Sleep(DWORD ms) {
  if (ms == 0) {
    hu::Clock::SleepMs(0);
    return;
  }
  auto deadline = hu::Clock::Deadline(ms);
  if (std::shared_ptr<KernelHandle> own = OwnThreadObject()) {
    if (WaitHandles(&own, 1, deadline) != WAIT_FAILED) return;
  }
  // No thread object to watch.
  hu::Clock::SleepUntil(deadline);
}

void ExitThread(DWORD exitCode) {
  t_exitCode = exitCode;
  pthread_exit(nullptr);
}

BOOL TerminateThread(HANDLE h, DWORD exitCode) {
  auto k = std::dynamic_pointer_cast<ThreadHandle>(ReferenceAny(h));
  if (!k) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ThreadControl& c = *k->control;
  if (c.tid == static_cast<uint32_t>(gettid())) ExitThread(exitCode);
  {
    Lock lock(*k->seg);
    Object& o = k->object();
    if (o.generation == k->generation && !o.signaled) {
      o.signaled = 1;
      o.datum = exitCode;
      WakeWaiters(*k->seg, k->index);
    }
    AbandonMutexes(*k->seg, c.tid, k->seg->self);
    c.terminate = true;
    WakeThread(*k->seg, c.tid);
  }
  std::lock_guard<std::mutex> guard(c.lock);
  c.changed.notify_all();
  return TRUE;
}

BOOL GetExitCodeThread(HANDLE h, LPDWORD exitCode) {
  auto k = Reference(h, Kind::Thread);
  if (!k || !exitCode) {
    if (k) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock lock(*k->seg);
  const Object& o = k->object();
  *exitCode = o.signaled ? o.datum : STILL_ACTIVE;
  return TRUE;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(gettid()); }

HANDLE GetCurrentThread() { return kCurrentThreadPseudo; }

BOOL CeSetThreadPriority(HANDLE h, int priority) {
  if (priority < 0 || priority > 255) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return WithPriority(h, [&](std::atomic<int>& cell) { cell = priority; }) ? TRUE : FALSE;
}

int CeGetThreadPriority(HANDLE h) {
  int priority = THREAD_PRIORITY_ERROR_RETURN;
  WithPriority(h, [&](std::atomic<int>& cell) { priority = cell; });
  return priority;
}

BOOL SetThreadPriority(HANDLE h, int priority) {
  if (priority < THREAD_PRIORITY_TIME_CRITICAL || priority > THREAD_PRIORITY_IDLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return CeSetThreadPriority(h, 248 + priority);
}

int GetThreadPriority(HANDLE h) {
  int ce = CeGetThreadPriority(h);
  if (ce == THREAD_PRIORITY_ERROR_RETURN) return ce;
  return ce >= 248 ? ce - 248 : THREAD_PRIORITY_TIME_CRITICAL;
}

void hu::FailNextCreateThread() { t_failNextCreate = true; }
