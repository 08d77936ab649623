// The shared kernel table: attaching the segment of a device root, the
// robust lock, the process table and the reaping of dead processes.
#include "time/clock_internal.h"
#include "kernel_internal.h"
#include "queue_records.h"

#include <algorithm>

#include <platform/root.h>
#include <platform/sim.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace hu::kernel {
namespace {

constexpr uint32_t kMagic = 0x324B5548;  // "HUK2"

// State of this process, guarded by lock. current serves the device root in root; all also keeps
// segments attached for earlier roots, so that LeaveAllAtExit can leave them too.
struct Attached {
  std::mutex lock;
  std::string root;
  SegmentPtr current;
  std::vector<SegmentPtr> all;
};

Attached& Registry() {
  static Attached* a = new Attached;  // outlives static destructors
  return *a;
}

// Turns a root path of any length into a fixed-size part of the segment name. Processes meet in
// one table only if they compute the same value from the same root string.
uint64_t Fnv1a(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Start time (field 22) and state (field 3) of a process from
// /proc/<pid>/stat; false when the process is gone.
bool ReadProcessStat(int pid, uint64_t* start, char* state) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = fopen(path, "re");
  if (!f) return false;
  char buf[1024];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  char* p = strrchr(buf, ')');  // the command name may hold spaces
  if (!p) return false;
  p += 2;
  *state = *p;
  int field = 3;
  // Each space passed moves on one field, starting from the state as field 3, so the loop stops on
  // the first character of field 22.
  while (*p && field < 22) {
    if (*p == ' ') ++field;
    ++p;
  }
  *start = strtoull(p, nullptr, 10);
  return true;
}

// A pid alone is not enough, because the system reuses them: a slot with start time 1000 is dead
// if its pid now shows 2000. Zombies still have a /proc entry but count as dead.
bool ProcessAlive(const ProcessSlot& slot) {
  uint64_t start = 0;
  char state = 0;
  if (!ReadProcessStat(slot.pid, &start, &state)) return false;
  return start == slot.startTime && state != 'Z' && state != 'X';
}

// Must contain a flag that PowerStateName knows, because InitTable falls back to this value
// without checking the name again.
constexpr DWORD kStartPowerState = POWER_STATE_ON | 0x70u;

void InitTable(Table* t) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  // With a robust mutex, the death of a holder gives the next locker EOWNERDEAD instead of
  // blocking it forever; Lock's constructor handles that.
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&t->lock, &attr);
  pthread_mutexattr_destroy(&attr);
  // The device starts running with its display on (the system's "on"), or
  // in the state the root's system.ini names (power_state=<flags>) when
  // that state has a name.
  DWORD flags = static_cast<DWORD>(SystemIniInt("power_state", kStartPowerState));
  std::u16string name = PowerStateName(flags);
  if (name.empty() || name.size() >= static_cast<size_t>(kPowerNameMax)) {
    flags = kStartPowerState;
    name = PowerStateName(flags);
  }
  t->powerFlags = flags;
  t->powerNameLength = static_cast<uint32_t>(name.size());
  std::copy(name.begin(), name.end(), t->powerName);
  // Stored last and with release order: whoever reads the magic with acquire in MapSegment also
  // sees the finished mutex and power state.
  __atomic_store_n(&t->magic, kMagic, __ATOMIC_RELEASE);
}

// Maps the segment, creating and initialising it when it does not exist.
Table* MapSegment(const std::string& name) {
  for (int attempt = 0; attempt < 2000; ++attempt) {
    bool created = true;
    // O_EXCL lets one process alone create the segment; that one sizes and initialises it, and the
    // others open it and wait.
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
      created = false;
      fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
      if (errno == ENOENT) continue;  // unlinked meanwhile
      return nullptr;
    }
    if (created && ftruncate(fd, sizeof(Table)) != 0) {
      close(fd);
      // Removes the name again, or later processes would keep finding a segment that nobody will
      // size.
      shm_unlink(name.c_str());
      return nullptr;
    }
    struct stat st {};
    if (!created && (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(Table)))) {
      close(fd);  // the creator has not sized it yet
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    void* p = mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) return nullptr;
    Table* t = static_cast<Table*>(p);
    if (created) {
      InitTable(t);
      return t;
    }
    // Waits about a second for the creator to finish InitTable; after that the mapping is dropped
    // and the whole open is tried again.
    for (int i = 0; i < 1000 && __atomic_load_n(&t->magic, __ATOMIC_ACQUIRE) != kMagic; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (__atomic_load_n(&t->magic, __ATOMIC_ACQUIRE) == kMagic) return t;
    munmap(p, sizeof(Table));
  }
  return nullptr;
}

uint64_t OwnStartTime() {
  uint64_t start = 0;
  char state = 0;
  ReadProcessStat(getpid(), &start, &state);
  return start;
}

// Registers this process; false when the segment was unlinked meanwhile
// or the process table is full.
bool JoinTable(Segment& s) {
  Lock lock(s);
  // Leave sets dead under this same lock, so a process that mapped the segment just before the
  // unlink notices here and does not join a table that newcomers cannot find.
  if (s.table->dead) return false;
  ReapDead(s);
  for (int i = 0; i < kMaxProcesses; ++i) {
    ProcessSlot& slot = s.table->processes[i];
    if (slot.inUse) continue;
    slot.inUse = 1;
    slot.pid = getpid();
    slot.startTime = OwnStartTime();
    s.self = i;
    return true;
  }
  return false;
}

SegmentPtr Attach(const std::string& root) {
  char name[64];
  snprintf(name, sizeof name, "/hu-k-%u-%016llx", static_cast<unsigned>(getuid()),
           static_cast<unsigned long long>(Fnv1a(root)));
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto s = std::make_shared<Segment>();
    s->shmName = name;
    s->table = MapSegment(s->shmName);
    if (!s->table) return nullptr;
    if (JoinTable(*s)) return s;
    // A dead table has lost its name, so another attempt creates or finds a fresh one. A full
    // table would stay full, hence the immediate failure.
    bool dead = s->table->dead;
    if (!dead) return nullptr;  // table full
  }
  return nullptr;
}

// Releases everything this process holds and unlinks the segment when no
// other process remains.
void Leave(Segment& s) {
  if (s.detached.exchange(true)) return;
  Lock lock(s);
  ReapDead(s);
  ProcessSlot& me = s.table->processes[s.self];
  // With -1 the slot passes neither the own-pid exemption nor the liveness test in ReapDead, so
  // the second pass releases what this process holds just as it would after a crash.
  me.pid = -1;  // reaped as dead on the next pass
  ReapDead(s);
  bool anyone = false;
  for (const ProcessSlot& p : s.table->processes) anyone = anyone || p.inUse;
  if (!anyone) {
    s.table->dead = 1;
    shm_unlink(s.shmName.c_str());
    // Sections of objects still alive belong to the table: unlink them too.
    for (uint32_t i = 0; i < kMaxObjects; ++i) {
      if (s.table->objects[i].kind == Kind::Section) {
        shm_unlink(s.SectionName(i, s.table->objects[i].generation).c_str());
      }
    }
  }
}

void LeaveAllAtExit() {
  Attached& a = Registry();
  std::lock_guard<std::mutex> guard(a.lock);
  for (const SegmentPtr& s : a.all) Leave(*s);
  a.all.clear();
  a.current.reset();
  a.root.clear();
}

}  // namespace

// Unmaps this process's view only; Leave does the shared cleanup. The mapping lasts as long as any
// SegmentPtr does.
Segment::~Segment() {
  if (table) munmap(table, sizeof(Table));
}

// The generation keeps a new section in a reused slot apart from the old one: index 3, generation
// 7 ends in "-s3-7".
std::string Segment::SectionName(uint32_t index, uint32_t generation) const {
  return shmName + "-s" + std::to_string(index) + "-" + std::to_string(generation);
}

SegmentPtr Current() {
  std::string root = DeviceRoot().string();
  Attached& a = Registry();
  std::lock_guard<std::mutex> guard(a.lock);
  // A changed device root or a detached segment leads to a new attach; the segment of the earlier
  // root stays joined until exit.
  if (a.current && a.root == root && !a.current->detached) return a.current;
  SegmentPtr s = Attach(root);
  if (!s) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  static bool registered = (atexit(LeaveAllAtExit), true);
  (void)registered;
  a.current = s;
  a.root = root;
  a.all.push_back(s);
  return s;
}

Lock::Lock(Segment& s) : s_(s) {
  int r = pthread_mutex_lock(&s_.table->lock);
  if (r == EOWNERDEAD) {
    // The lock is held at this point. Unlocking without marking it consistent would make the mutex
    // unusable for every process.
    pthread_mutex_consistent(&s_.table->lock);
    ReapDead(s_);
  }
}

Lock::~Lock() { pthread_mutex_unlock(&s_.table->lock); }

// Manual time hears of the wake before the waiter does: woken first, the
// thread could wait on its slot again before the Release, which would then
// take that new wait for a released one and leave Advance waiting for the
// thread until its next nap.
void WakeWaiterSlot(Segment& s, WaiterSlot& ws) {
  if (ws.process == s.self) hu::manual::Release(&ws.futex);
  // The word changes before the wake, so a thread that read the old value but is not yet asleep is
  // turned back by the futex call. The futex is not a private one, since waiters may be in other
  // processes.
  __atomic_add_fetch(&ws.futex, 1, __ATOMIC_SEQ_CST);
  syscall(SYS_futex, &ws.futex, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

void WakeWaiters(Segment& s, uint32_t index) {
  Object& o = s.table->objects[index];
  for (int w = 0; w < kMaxWaiters; ++w) {
    // One bit per waiter slot, 64 to a word: slot 70 is bit 6 of word 1.
    if (!(o.waiters[w / 64] & (1ull << (w % 64)))) continue;
    WakeWaiterSlot(s, s.table->waiters[w]);
  }
}

void WakeThread(Segment& s, uint32_t tid) {
  for (WaiterSlot& ws : s.table->waiters) {
    if (ws.inUse && ws.tid == tid) WakeWaiterSlot(s, ws);
  }
}

// A nonzero tid selects that thread's mutexes; 0 selects those of the whole process. Call it under
// the lock.
void AbandonMutexes(Segment& s, uint32_t tid, int process) {
  for (uint32_t i = 0; i < kMaxObjects; ++i) {
    Object& o = s.table->objects[i];
    if (o.kind != Kind::Mutex || o.ownerTid == 0) continue;
    bool match = tid ? o.ownerTid == tid : o.ownerProcess == process;
    if (!match) continue;
    o.ownerTid = 0;
    o.ownerProcess = -1;
    o.count = 0;
    o.abandoned = 1;
    WakeWaiters(s, i);
  }
}

// Call under the lock. The wake, the section's unlink and the return of the chunks all read fields
// that the memset clears, so they come first.
void FreeObject(Segment& s, uint32_t index) {
  Object& o = s.table->objects[index];
  WakeWaiters(s, index);  // a waiter still registered re-checks and fails
  if (o.kind == Kind::Section) shm_unlink(s.SectionName(index, o.generation).c_str());
  if (o.kind == Kind::Queue) {
    for (uint32_t c = 0; c < o.qChunks; ++c) s.table->chunkUsed[o.qFirstChunk + c] = 0;
  }
  for (PowerRegistration& r : s.table->power) {
    if (r.inUse && r.object == index && r.generation == o.generation) r.inUse = 0;
  }
  // The generation survives the wipe, one higher, so that a stored index and generation from
  // before no longer match: 4 becomes 5.
  uint32_t generation = o.generation + 1;
  memset(&o, 0, sizeof o);
  o.generation = generation;
}

void DropReference(Segment& s, uint32_t index, int process) {
  Object& o = s.table->objects[index];
  if (o.kind == Kind::Free || o.refs[process] == 0) return;
  --o.refs[process];
  // refs holds one count per process; the object goes when the last of them reaches zero.
  for (uint32_t r : o.refs) {
    if (r) return;
  }
  FreeObject(s, index);
}

// Needs the lock. Undoes everything filed under a dead process's index before the slot itself is
// cleared for a newcomer.
void ReapDead(Segment& s) {
  Table& t = *s.table;
  for (int p = 0; p < kMaxProcesses; ++p) {
    ProcessSlot& slot = t.processes[p];
    if (!slot.inUse) continue;
    if (slot.pid == getpid() && p == s.self && !s.detached) continue;
    if (slot.pid > 0 && ProcessAlive(slot)) continue;
    AbandonMutexes(s, 0, p);
    for (int w = 0; w < kMaxWaiters; ++w) {
      if (!t.waiters[w].inUse || t.waiters[w].process != p) continue;
      t.waiters[w].inUse = 0;
      for (Object& o : t.objects) o.waiters[w / 64] &= ~(1ull << (w % 64));
    }
    for (PowerRegistration& r : t.power) {
      if (!r.inUse || r.process != p) continue;
      r.inUse = 0;
      // The queue may have been freed and its index reused, so its writer count is lowered only if
      // the generation still matches.
      Object& q = t.objects[r.object];
      if (q.kind == Kind::Queue && q.generation == r.generation && q.qWriters) --q.qWriters;
    }
    for (uint32_t i = 0; i < kMaxObjects; ++i) {
      Object& o = t.objects[i];
      if (o.kind == Kind::Free) continue;
      if ((o.kind == Kind::Thread) && o.runnerProcess == p && !o.signaled) {
        o.signaled = 1;
        WakeWaiters(s, i);
      }
      // The sum is capped at the maximum: count 2 with 4 taken and a maximum of 5 gives 5.
      if (o.kind == Kind::Semaphore && o.taken[p]) {
        // A dead process's units of a process-bound semaphore come back.
        o.count = std::min(o.maximum, o.count + static_cast<int32_t>(o.taken[p]));
        o.taken[p] = 0;
        WakeWaiters(s, i);
      }
      if (o.refs[p]) {
        // Collapses the dead process's handles into one, so a single DropReference releases them
        // all.
        o.refs[p] = 1;
        DropReference(s, i, p);
      }
    }
    memset(&slot, 0, sizeof slot);
  }
}

// An empty name matches nothing, which keeps unnamed objects apart. A match is returned whatever
// its kind.
int FindNamed(Segment& s, const std::u16string& name) {
  if (name.empty()) return -1;
  for (int i = 0; i < kMaxObjects; ++i) {
    const Object& o = s.table->objects[i];
    if (o.kind == Kind::Free || o.nameLength != name.size()) continue;
    if (memcmp(o.name, name.data(), name.size() * sizeof(char16_t)) == 0) return i;
  }
  return -1;
}

int AllocateObject(Segment& s, Kind kind, const std::u16string& name) {
  if (name.size() > static_cast<size_t>(kNameMax)) return -1;
  for (int i = 0; i < kMaxObjects; ++i) {
    Object& o = s.table->objects[i];
    if (o.kind != Kind::Free) continue;
    uint32_t generation = o.generation;
    memset(&o, 0, sizeof o);
    o.generation = generation;
    o.kind = kind;
    o.nameLength = static_cast<uint32_t>(name.size());
    memcpy(o.name, name.data(), name.size() * sizeof(char16_t));
    // 0 is a valid process index, so "no process" has to be set as -1 after the memset.
    o.ownerProcess = -1;
    o.runnerProcess = -1;
    o.refs[s.self] = 1;
    return i;
  }
  return -1;
}

std::u16string ToU16(LPCWSTR text) {
  std::u16string out;
  if (!text) return out;
  for (; *text; ++text) {
    uint32_t c = static_cast<uint32_t>(*text);
    // wchar_t holds a whole code point here, so larger ones become a surrogate pair: 0x1F600 less
    // 0x10000 is 0xF600, giving 0xD83D and 0xDE00.
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c));
    }
  }
  return out;
}

std::wstring FromU16(const char16_t* text, size_t length) {
  std::wstring out;
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = text[i];
    // Joins a high surrogate only with a low one right behind it; an unpaired one, also at the
    // very end, is passed through as it is.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

}  // namespace hu::kernel

namespace hu {

void DetachKernelTable() {
  std::string root = DeviceRoot().string();
  kernel::Attached& a = kernel::Registry();
  std::lock_guard<std::mutex> guard(a.lock);
  // Does nothing unless the current segment belongs to the present root. After a detach, the next
  // Current attaches anew.
  if (!a.current || a.root != root) return;
  kernel::Leave(*a.current);
  std::erase(a.all, a.current);
  a.current.reset();
  a.root.clear();
}

}  // namespace hu
