// The shared kernel table: one POSIX shared-memory segment per device
// root holding a robust process-shared lock, the process table, the
// waiter records, every kernel object (named or not) and the message-queue
// storage. Private to the layer's kernel sources.
#pragma once

#include <platform/kernel.h>
#include <platform/msgqueue.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hu::kernel {

constexpr int kMaxProcesses = 64;
constexpr int kMaxWaiters = 512;
constexpr int kMaxObjects = 2048;
constexpr int kNameMax = 260;            // UTF-16 units
constexpr int kPoolChunkBytes = 4096;
constexpr int kPoolChunks = 512;         // message queue storage: 2 MB
constexpr int kMaxPowerRegistrations = 64;
constexpr int kPowerNameMax = 32;

enum class Kind : uint32_t { Free = 0, Event, Mutex, Semaphore, Thread, Process, Section, Queue };

struct ProcessSlot {
  uint32_t inUse;
  int32_t pid;
  uint64_t startTime;  // clock ticks after boot, against pid reuse
};

struct WaiterSlot {
  uint32_t inUse;
  int32_t process;
  uint32_t tid;
  uint32_t futex;      // bumped on every wake-up
};

struct Object {
  Kind kind;
  uint32_t generation;  // bumped when the slot is freed
  uint32_t nameLength;  // 0: unnamed
  char16_t name[kNameMax];
  // event / thread / process: signalled; event: manual reset
  uint32_t signaled;
  uint32_t manualReset;
  uint32_t datum;       // event data; exit code of a thread or process
  uint32_t noted;       // process: the exit code was noted by ExitProcess
  // mutex: owner and recursion; semaphore: count and maximum
  uint32_t ownerTid;
  int32_t ownerProcess;
  int32_t count;
  int32_t maximum;
  uint32_t abandoned;
  // semaphore bound to processes: the units each process has taken
  uint32_t processBound;
  uint16_t taken[kMaxProcesses];
  // thread / process: the host ids
  int32_t pid;
  uint32_t tid;
  int32_t runnerProcess;
  // section
  uint64_t sectionSize;
  // queue
  uint32_t qFlags;
  uint32_t qMaxMessages;
  uint32_t qMaxBytes;
  uint32_t qCount;
  uint32_t qHead;
  uint32_t qFirstChunk;
  uint32_t qChunks;
  uint32_t qReaders;
  uint32_t qWriters;    // write handles plus power/device registrations
  uint32_t refs[kMaxProcesses];
  uint64_t waiters[kMaxWaiters / 64];
};

struct PowerRegistration {
  uint32_t inUse;
  int32_t process;
  uint32_t object;
  uint32_t generation;
  uint32_t flags;
};

struct Table {
  uint32_t magic;
  uint32_t dead;  // unlinked by the last process; attach anew
  pthread_mutex_t lock;
  ProcessSlot processes[kMaxProcesses];
  WaiterSlot waiters[kMaxWaiters];
  Object objects[kMaxObjects];
  uint32_t powerFlags;
  uint32_t powerNameLength;
  char16_t powerName[kPowerNameMax];
  PowerRegistration power[kMaxPowerRegistrations];
  uint8_t chunkUsed[kPoolChunks];
  alignas(64) uint8_t pool[kPoolChunks * kPoolChunkBytes];
};

// One attached segment (one device root).
class Segment {
 public:
  Segment() = default;
  ~Segment();  // unmaps: nothing refers to the table any more
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;

  Table* table = nullptr;
  std::string shmName;     // "/hu-k-<hash>"
  int self = -1;           // this process's slot
  std::atomic<bool> detached{false};

  // Name of the shared memory holding section object i of generation g.
  std::string SectionName(uint32_t index, uint32_t generation) const;
};

using SegmentPtr = std::shared_ptr<Segment>;

// The segment of the current device root, attached on first use; null
// when shared memory is unavailable (last error set).
SegmentPtr Current();

// Holds the table lock; reaps when a previous holder died.
class Lock {
 public:
  explicit Lock(Segment& s);
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  Segment& s_;
};

// ---- under the lock ----
// Frees the slots of dead processes: references dropped, mutexes
// abandoned, threads signalled, waiters and registrations removed, orphans
// freed.
void ReapDead(Segment& s);
// Finds a live named object; -1 when absent.
int FindNamed(Segment& s, const std::u16string& name);
// Allocates a fresh object with one reference of this process; -1 when
// the table is full.
int AllocateObject(Segment& s, Kind kind, const std::u16string& name);
// Drops one reference of `process`; frees the object with its last one.
void DropReference(Segment& s, uint32_t index, int process);
void FreeObject(Segment& s, uint32_t index);
// Wakes every waiter registered on the object.
void WakeWaiters(Segment& s, uint32_t index);
// Abandons the mutexes owned by a thread (tid) or a process (tid 0).
void AbandonMutexes(Segment& s, uint32_t tid, int process);

// Wide name <-> UTF-16 (names are compared exactly: case-sensitive).
std::u16string ToU16(LPCWSTR text);
std::wstring FromU16(const char16_t* text, size_t length);

// A handle to a shared object; the table keeps one reference of this
// process per handle.
class KernelHandle : public HandleObject {
 public:
  KernelHandle(SegmentPtr s, uint32_t index, uint32_t generation, Kind kind)
      : seg(std::move(s)), index(index), generation(generation), kind(kind) {}
  ~KernelHandle() override;
  void OnClose() override;
  // False when the handle was closed or its segment detached.
  bool Valid() const { return !closed.load() && !seg->detached.load(); }
  Object& object() const { return seg->table->objects[index]; }

  SegmentPtr seg;
  uint32_t index;
  uint32_t generation;
  Kind kind;
  bool writeAccess = false;  // queues: this is the write end
  std::atomic<bool> closed{false};

 protected:
  virtual void OnRelease(Object&) {}  // under the lock, before the reference is dropped
  void Release();
};

// Registers a handle of a fresh or existing object (one reference taken).
HANDLE MakeHandle(std::shared_ptr<KernelHandle> h);

// The handle object of a kernel handle with a given kind; null with last
// error 6 when the handle is unknown, closed or of another kind.
std::shared_ptr<KernelHandle> Reference(HANDLE h, Kind kind);
std::shared_ptr<KernelHandle> ReferenceAny(HANDLE h);

// Signal state of an object as a waiter through `handle` sees it, and
// taking it (answers WAIT_OBJECT_0 or WAIT_ABANDONED_0).
bool IsSignaled(const KernelHandle& handle, uint32_t tid);
DWORD Consume(KernelHandle& handle, uint32_t tid, int process);

// Waits under the rules of WaitForMultipleObjects on resolved handles.
// `hostNow`, when given, is the host's steady time the caller read for the
// deadline: the first look uses it instead of reading the clock again.
DWORD WaitHandles(const std::shared_ptr<KernelHandle>* handles, DWORD count,
                  std::chrono::steady_clock::time_point deadline,
                  std::chrono::steady_clock::time_point hostNow = {});

// This thread's waiter record in a segment (allocated on first use).
int WaiterSlotOf(Segment& s);
// Wakes the waiter record of a thread (TerminateThread).
void WakeThread(Segment& s, uint32_t tid);
// Bumps a waiter record's futex word and wakes it; a waiter of this process
// runs from here on as far as manual time is concerned.
void WakeWaiterSlot(Segment& s, WaiterSlot& ws);

// Creates an object of `kind`, or opens the live one of that name (last
// error 183; a name held by another kind fails with 6). Under the lock,
// `init(Segment&, index)` prepares a fresh object and answers
// ERROR_SUCCESS or the error that frees it again; `attach(Segment&, index)`
// then runs on a fresh and an opened object alike.
// `make(seg, index, generation)` builds the handle object. A full table
// fails with `tableFull`.
template <class Init, class Attach, class Make>
HANDLE CreateOrOpenObject(Kind kind, LPCWSTR name, DWORD tableFull, Init init, Attach attach, Make make) {
  std::u16string name16 = ToU16(name);
  if (name16.size() > static_cast<size_t>(kNameMax)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SegmentPtr s = Current();
  if (!s) return nullptr;
  int index;
  bool existed = false;
  {
    Lock lock(*s);
    ReapDead(*s);
    index = FindNamed(*s, name16);
    if (index >= 0) {
      Object& o = s->table->objects[index];
      if (o.kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      ++o.refs[s->self];
      existed = true;
    } else {
      index = AllocateObject(*s, kind, name16);
      if (index < 0) {
        SetLastError(tableFull);
        return nullptr;
      }
      if (DWORD error = init(*s, static_cast<uint32_t>(index)); error != ERROR_SUCCESS) {
        FreeObject(*s, index);
        SetLastError(error);
        return nullptr;
      }
    }
    attach(*s, static_cast<uint32_t>(index));
  }
  uint32_t generation = s->table->objects[index].generation;
  HANDLE h = MakeHandle(make(s, static_cast<uint32_t>(index), generation));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

// The plain form: a KernelHandle, nothing to attach.
template <class Init>
HANDLE CreateOrOpenObject(Kind kind, LPCWSTR name, Init init) {
  return CreateOrOpenObject(
      kind, name, ERROR_NOT_ENOUGH_MEMORY, init, [](Segment&, uint32_t) {},
      [kind](SegmentPtr s, uint32_t index, uint32_t generation) {
        return std::make_shared<KernelHandle>(std::move(s), index, generation, kind);
      });
}

// Thread hooks (threads.cpp): called by waits to end a terminated thread
// and to note mutex ownership for abandonment at thread exit.
void CheckTerminated();
bool TerminatePending();
// The start routines of the threads of CreateThread that have not returned
// from them yet: the loader leaves a library mapped while one runs its code.
std::vector<LPTHREAD_START_ROUTINE> RunningStartRoutines();
void NoteMutexOwned(const SegmentPtr& s);

// Queue storage (msgqueue.cpp): writes one message under the lock; false
// when full. Wakes the readers.
bool QueuePut(Segment& s, uint32_t index, const void* data, DWORD bytes, DWORD flags);

}  // namespace hu::kernel
