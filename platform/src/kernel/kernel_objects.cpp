// Handles of shared kernel objects, and events, mutexes and semaphores.
#include "kernel_internal.h"

#include <unistd.h>

namespace hu::kernel {

KernelHandle::~KernelHandle() { Release(); }

// CloseHandle calls this at once, even while other threads still hold the handle object; the
// destructor covers handles that were not closed explicitly.
void KernelHandle::OnClose() { Release(); }

void KernelHandle::Release() {
  // The exchange lets just the first caller through, so close followed by destruction drops one
  // reference, not two.
  if (closed.exchange(true) || seg->detached) return;
  Lock lock(*seg);
  ReapDead(*seg);
  Object& o = object();
  // Checked after ReapDead, which can free slots; a changed generation means the slot no longer
  // belongs to this handle.
  if (o.kind == Kind::Free || o.generation != generation) return;
  // The hook needs the object intact, so it runs before DropReference, which may free the slot.
  OnRelease(o);
  // closed is already true here, so a woken waiter that tests Valid() sees the handle as gone.
  WakeWaiters(*seg, index);  // a wait on this handle fails now
  DropReference(*seg, index, seg->self);
}

HANDLE MakeHandle(std::shared_ptr<KernelHandle> h) { return InsertHandle(std::move(h)); }

std::shared_ptr<KernelHandle> ReferenceAny(HANDLE h) {
  auto k = ReferenceHandleAs<KernelHandle>(h);
  // Tested without the table lock, so the answer can be outdated at once; code that touches the
  // object tests Valid() again under the lock, as WithObject does.
  if (!k || !k->Valid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return k;
}

std::shared_ptr<KernelHandle> Reference(HANDLE h, Kind kind) {
  auto k = ReferenceAny(h);
  if (k && k->kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return k;
}

bool IsSignaled(const KernelHandle& handle, uint32_t tid) {
  const Object& o = handle.object();
  switch (o.kind) {
    case Kind::Event:
    case Kind::Thread:
    case Kind::Process:
      return o.signaled != 0;
    case Kind::Mutex:
      // A mutex counts as signalled for its owner too, which allows recursive acquisition.
      return o.ownerTid == 0 || o.ownerTid == tid;
    case Kind::Semaphore:
      return o.count > 0;
    case Kind::Queue:
      // The write end is ready while there is room, the read end while a message is stored.
      return handle.writeAccess ? o.qCount < o.qMaxMessages : o.qCount > 0;
    default:
      return false;
  }
}

// Does not test the state itself: the caller must have seen IsSignaled return true under the same
// lock, or a semaphore count could drop below zero. Manual-reset events, threads, processes and
// queues stay unchanged.
DWORD Consume(KernelHandle& handle, uint32_t tid, int process) {
  Object& o = handle.object();
  switch (o.kind) {
    case Kind::Event:
      if (!o.manualReset) o.signaled = 0;
      break;
    case Kind::Semaphore:
      --o.count;
      // Counts units per process slot, which later limits what that process may release.
      if (o.processBound) ++o.taken[process];
      break;
    case Kind::Mutex:
      if (o.ownerTid == tid) {
        // Each further acquisition by the owner needs its own ReleaseMutex: a second wait raises
        // count from 1 to 2.
        ++o.count;
        break;
      }
      o.ownerTid = tid;
      o.ownerProcess = process;
      o.count = 1;
      // The new owner holds the mutex even when told it was abandoned; clearing the flag makes
      // this a one-time report.
      if (o.abandoned) {
        o.abandoned = 0;
        return WAIT_ABANDONED_0;
      }
      break;
    default:
      break;
  }
  return WAIT_OBJECT_0;
}

namespace {

// Creates or opens an event, mutex or semaphore; init cannot fail.
template <class Init>
HANDLE CreateObject(Kind kind, LPCWSTR name, Init init) {
  // For a name that already exists init is skipped, so the existing object keeps its state and
  // settings.
  return CreateOrOpenObject(kind, name, [&](Segment& s, uint32_t index) {
    init(s.table->objects[index], s);
    return static_cast<DWORD>(ERROR_SUCCESS);
  });
}

// Runs f on the object of a handle of the given kind under the lock.
template <class F>
BOOL WithObject(HANDLE h, Kind kind, F f) {
  auto k = Reference(h, kind);
  if (!k) return FALSE;
  Lock lock(*k->seg);
  // The handle may have been closed between Reference and taking the lock.
  if (!k->Valid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return f(*k, k->object());
}

// Opens the live object of a name without creating it: missing, NULL with
// last error 2; held by another kind, 6.
HANDLE OpenNamed(Kind kind, LPCWSTR name) {
  std::u16string name16 = ToU16(name);
  SegmentPtr s = Current();
  if (!s) return nullptr;
  // An empty name marks unnamed objects, which cannot be looked up.
  if (name16.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int index;
  {
    Lock lock(*s);
    ReapDead(*s);
    index = FindNamed(*s, name16);
    if (index < 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    Object& o = s->table->objects[index];
    if (o.kind != kind) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    // Taken before the lock is released, so the object cannot be freed before MakeHandle has
    // wrapped it.
    ++o.refs[s->self];
  }
  uint32_t generation = s->table->objects[index].generation;
  return MakeHandle(std::make_shared<KernelHandle>(s, index, generation, kind));
}

}  // namespace
}  // namespace hu::kernel

using namespace hu::kernel;

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  return CreateObject(Kind::Event, name, [&](Object& o, Segment&) {
    o.manualReset = manualReset ? 1 : 0;
    o.signaled = initialState ? 1 : 0;
  });
}

HANDLE OpenEvent(DWORD, BOOL, LPCWSTR name) { return OpenNamed(Kind::Event, name); }

BOOL SetEvent(HANDLE h) {
  return WithObject(h, Kind::Event, [](KernelHandle& k, Object& o) {
    // Stays set until a wait consumes an auto-reset event or ResetEvent clears it, so a later
    // waiter still sees it.
    o.signaled = 1;
    WakeWaiters(*k.seg, k.index);
    return TRUE;
  });
}

BOOL ResetEvent(HANDLE h) {
  return WithObject(h, Kind::Event, [](KernelHandle&, Object& o) {
    o.signaled = 0;
    return TRUE;
  });
}

BOOL SetEventData(HANDLE h, DWORD data) {
  return WithObject(h, Kind::Event, [&](KernelHandle&, Object& o) {
    // Stores the value without waking waiters; to be seen by a thread that SetEvent wakes, it must
    // be set first.
    o.datum = data;
    return TRUE;
  });
}

DWORD GetEventData(HANDLE h) {
  DWORD data = 0;
  if (!WithObject(h, Kind::Event, [&](KernelHandle&, Object& o) {
        data = o.datum;
        return TRUE;
      })) {
    // A failed call and a stored value of 0 both return 0, so the result alone does not tell them
    // apart.
    return 0;
  }
  return data;
}

HANDLE CreateMutex(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  bool owned = false;
  HANDLE h = CreateObject(Kind::Mutex, name, [&](Object& o, Segment& s) {
    if (!initialOwner) return;
    o.ownerTid = GetCurrentThreadId();
    o.ownerProcess = s.self;
    o.count = 1;
    // Set for a fresh mutex only: opening an existing one does not take ownership, whatever
    // initialOwner says.
    owned = true;
  });
  if (h && owned) {
    // Saved because the calls below may change the last error that CreateOrOpenObject set for the
    // caller.
    DWORD error = GetLastError();
    NoteMutexOwned(ReferenceAny(h)->seg);
    SetLastError(error);
  }
  return h;
}

BOOL ReleaseMutex(HANDLE h) {
  return WithObject(h, Kind::Mutex, [](KernelHandle& k, Object& o) {
    if (o.ownerTid != GetCurrentThreadId() || o.count <= 0) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    // Waiters are woken once the outermost acquisition is released; a count going from 2 to 1
    // leaves the owner in place.
    if (--o.count == 0) {
      o.ownerTid = 0;
      o.ownerProcess = -1;
      WakeWaiters(*k.seg, k.index);
    }
    return TRUE;
  });
}

namespace {

HANDLE CreateSemaphoreObject(LONG initialCount, LONG maximumCount, LPCWSTR name, bool processBound) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateObject(Kind::Semaphore, name, [&](Object& o, Segment&) {
    o.count = initialCount;
    o.maximum = maximumCount;
    o.processBound = processBound ? 1 : 0;
  });
}

}  // namespace

HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
  return CreateSemaphoreObject(initialCount, maximumCount, name, false);
}

HANDLE hu::CreateProcessBoundSemaphore(LONG initialCount, LONG maximumCount, LPCWSTR name) {
  return CreateSemaphoreObject(initialCount, maximumCount, name, true);
}

HANDLE hu::OpenExistingMutex(LPCWSTR name) { return OpenNamed(Kind::Mutex, name); }

BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LPLONG previousCount) {
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return WithObject(h, Kind::Semaphore, [&](KernelHandle& k, Object& o) {
    // Widened to 64 bits so that a large releaseCount cannot overflow the sum. With maximum 5 and
    // count 3, releasing 3 gives 6 and fails without changing anything. A process-bound semaphore
    // also refuses more units than this process has taken.
    if (static_cast<int64_t>(o.count) + releaseCount > o.maximum ||
        (o.processBound && o.taken[k.seg->self] < releaseCount)) {
      SetLastError(ERROR_TOO_MANY_POSTS);
      return FALSE;
    }
    if (previousCount) *previousCount = o.count;
    o.count += releaseCount;
    if (o.processBound) o.taken[k.seg->self] = static_cast<uint16_t>(o.taken[k.seg->self] - releaseCount);
    WakeWaiters(*k.seg, k.index);
    return TRUE;
  });
}
