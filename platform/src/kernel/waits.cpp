// Waits: a waiter registers on every object of its set, re-checks under the
// table lock and sleeps on its own futex word until a signal, its deadline
// or a periodic look for dead processes (whose mutexes a survivor must
// abandon). Under manual time the deadline is left to Advance, which wakes
// the futex word when it falls due.
#include "time/clock_internal.h"
#include "kernel_internal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace hu::kernel {
namespace {

using steady = std::chrono::steady_clock;

// How often a sleeping waiter looks for dead processes.
constexpr auto kReapInterval = std::chrono::milliseconds(500);

// Per thread and segment: the waiter record, and whether the thread has
// owned a mutex there (to abandon it at the thread's end).
struct ThreadSegments {
  // The thread's id, read once: gettid is a system call.
  const uint32_t tid = static_cast<uint32_t>(gettid());
  struct Entry {
    std::weak_ptr<Segment> seg;
    int waiter = -1;
  };
  std::vector<Entry> entries;

  Entry& Find(const SegmentPtr& s) {
    for (Entry& e : entries) {
      if (e.seg.lock() == s) return e;
    }
    std::erase_if(entries, [](const Entry& e) { return e.seg.expired(); });
    entries.push_back({s, -1});
    return entries.back();
  }

  // The thread ends: abandons its mutexes and frees its waiter records.
  void Release() {
    for (Entry& e : entries) {
      SegmentPtr s = e.seg.lock();
      if (!s || s->detached) continue;
      Lock lock(*s);
      AbandonMutexes(*s, tid, s->self);
      if (e.waiter >= 0) {
        for (Object& o : s->table->objects) o.waiters[e.waiter / 64] &= ~(1ull << (e.waiter % 64));
        s->table->waiters[e.waiter].inUse = 0;
      }
    }
    entries.clear();
  }
};

// The state lives on the heap behind a plain pointer, which stays usable
// after the thread's destructors ran: exit handlers of the main thread run
// after them and still wait (a channel stopping its threads). What they
// use then is a fresh state, left for the process's end to reclaim.
thread_local ThreadSegments* t_segments = nullptr;

struct SegmentsAtThreadEnd {
  bool armed = false;
  ~SegmentsAtThreadEnd() {
    if (!t_segments) return;
    t_segments->Release();
    delete t_segments;
    t_segments = nullptr;
  }
};
thread_local SegmentsAtThreadEnd t_segmentsAtEnd;

ThreadSegments& Segments() {
  if (!t_segments) {
    t_segments = new ThreadSegments;
    t_segmentsAtEnd.armed = true;  // first use: the release is registered for the thread's end
  }
  return *t_segments;
}

void SetBits(Segment& s, const std::shared_ptr<KernelHandle>* handles, DWORD count, int w, bool on) {
  for (DWORD i = 0; i < count; ++i) {
    const KernelHandle& k = *handles[i];
    Object& o = s.table->objects[k.index];
    if (o.generation != k.generation) continue;
    if (on) {
      o.waiters[w / 64] |= 1ull << (w % 64);
    } else {
      o.waiters[w / 64] &= ~(1ull << (w % 64));
    }
  }
}

// True when the wait ran out at `until` (the host's steady clock has passed it).
bool FutexWait(uint32_t* word, uint32_t expected, steady::time_point until) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  return syscall(SYS_futex, word, FUTEX_WAIT_BITSET, expected, &ts, nullptr, FUTEX_BITSET_MATCH_ANY) == -1 &&
         errno == ETIMEDOUT;
}

// Whether reaping a dead process could signal the object: a mutex another
// process owns, units of a process-bound semaphore another process took, a
// thread another process runs. Only then is a wait's look for dead
// processes (a scan of /proc) worth its cost.
bool OtherProcessHolds(const Segment& s, const Object& o) {
  switch (o.kind) {
    case Kind::Mutex:
      return o.ownerTid != 0 && o.ownerProcess != s.self;
    case Kind::Semaphore:
      if (!o.processBound) return false;
      for (int p = 0; p < kMaxProcesses; ++p) {
        if (p != s.self && o.taken[p]) return true;
      }
      return false;
    case Kind::Thread:
      return !o.signaled && o.runnerProcess >= 0 && o.runnerProcess != s.self;
    default:
      return false;
  }
}

bool AnyOtherProcessHolds(const Segment& s, const std::shared_ptr<KernelHandle>* handles, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    if (OtherProcessHolds(s, handles[i]->object())) return true;
  }
  return false;
}

}  // namespace

int WaiterSlotOf(Segment& s) {
  SegmentPtr self;
  for (auto& e : Segments().entries) {
    SegmentPtr p = e.seg.lock();
    if (p.get() == &s) {
      if (e.waiter >= 0) return e.waiter;
      self = p;
      break;
    }
  }
  if (!self) return -1;  // NoteSegment is called first by WaitHandles
  auto& entry = Segments().Find(self);
  Lock lock(s);
  for (int w = 0; w < kMaxWaiters; ++w) {
    WaiterSlot& ws = s.table->waiters[w];
    if (ws.inUse) continue;
    ws.inUse = 1;
    ws.process = s.self;
    ws.tid = Segments().tid;
    entry.waiter = w;
    return w;
  }
  return -1;
}

void NoteMutexOwned(const SegmentPtr& s) { Segments().Find(s); }

DWORD WaitHandles(const std::shared_ptr<KernelHandle>* handles, DWORD count, steady::time_point deadline,
                  steady::time_point hostNow) {
  SegmentPtr seg = handles[0]->seg;
  Segment& s = *seg;
  for (DWORD i = 1; i < count; ++i) {
    if (handles[i]->seg != seg) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
  }
  CheckTerminated();
  Segments().Find(seg);
  int w = WaiterSlotOf(s);
  if (w < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return WAIT_FAILED;
  }
  const uint32_t tid = Segments().tid;
  WaiterSlot& ws = s.table->waiters[w];
  DWORD result = WAIT_FAILED;
  // Set when the futex ran out at the deadline or at a nap's end: the next
  // look needs no clock read to know it.
  bool due = false;
  bool napped = false;
  for (;;) {
    uint32_t seq;
    bool manual = false;
    steady::time_point until;
    {
      Lock lock(s);
      bool done = false;
      for (DWORD i = 0; i < count && !done; ++i) {
        const KernelHandle& k = *handles[i];
        if (!k.Valid() || k.object().generation != k.generation || k.object().kind == Kind::Section) {
          SetLastError(ERROR_INVALID_HANDLE);
          result = WAIT_FAILED;
          done = true;
        }
      }
      for (DWORD i = 0; i < count && !done; ++i) {
        if (!IsSignaled(*handles[i], tid)) continue;
        result = Consume(*handles[i], tid, s.self) + i;
        done = true;
      }
      steady::time_point host{};
      if (!done) {
        manual = hu::manual::Active();
        if (!due) {
          host = hostNow != steady::time_point{} ? hostNow : steady::now();
          hostNow = {};  // a later look reads the clock afresh
          due = (manual ? hu::manual::Now() : host) >= deadline;
        }
      }
      // A dead owner may have left a mutex to take: look at the deadline and
      // every nap, when a reap could change the answer.
      if (!done && (due || napped) && AnyOtherProcessHolds(s, handles, count)) {
        ReapDead(s);
        for (DWORD i = 0; i < count && !done; ++i) {
          if (!handles[i]->Valid() || !IsSignaled(*handles[i], tid)) continue;
          result = Consume(*handles[i], tid, s.self) + i;
          done = true;
        }
      }
      if (!done && due) {
        result = WAIT_TIMEOUT;
        done = true;
      }
      if (done || s.detached || !ws.inUse) {
        if (!done) {
          SetLastError(ERROR_INVALID_HANDLE);
          result = WAIT_FAILED;
        }
        SetBits(s, handles, count, w, false);
        break;
      }
      SetBits(s, handles, count, w, true);
      seq = __atomic_load_n(&ws.futex, __ATOMIC_SEQ_CST);
      steady::time_point nap = host + kReapInterval;
      until = manual ? nap : std::min(deadline, nap);
      napped = false;
      if (manual) {
        auto wake = [seg, w] {
          if (!seg->detached) WakeWaiterSlot(*seg, seg->table->waiters[w]);
        };
        if (!hu::manual::Block(&ws.futex, deadline, wake)) continue;  // due now: look again
      }
    }
    if (FutexWait(&ws.futex, seq, until)) {
      due = !manual && until == deadline;
      napped = !due;
    }
    if (manual) hu::manual::Resume();
    if (TerminatePending()) {
      Lock lock(s);
      SetBits(s, handles, count, w, false);
      break;
    }
  }
  CheckTerminated();
  return result;
}

}  // namespace hu::kernel

using namespace hu::kernel;

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles || waitAll) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::shared_ptr<KernelHandle> resolved[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) {
    resolved[i] = ReferenceAny(handles[i]);
    if (!resolved[i]) return WAIT_FAILED;
  }
  // One clock read serves the deadline and the first look; a wait without a
  // time-out reads it only if it must sleep.
  if (milliseconds == INFINITE) return WaitHandles(resolved, count, steady::time_point::max());
  const auto now = steady::now();
  return WaitHandles(resolved, count, hu::DeadlineFrom(milliseconds, now), now);
}

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &h, FALSE, milliseconds);
}
