// The shared-memory ring of one bus: a header with the robust lock and the
// futex word, then fixed-size record slots. A new ring is built in a
// temporary file and linked into place, so a process that opens the name
// always finds it complete.
#include <canbus/ring.h>

#include <platform/clock.h>
#include <platform/sim.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hu::can {

namespace {

constexpr uint32_t kMagic = 0x31524348;  // "HCR1"
constexpr size_t kSlotData = 1792;       // kMaxRecordData rounded up to 8
constexpr uint64_t kUnixEpochAs1601 = 116444736000000000ull;

// One record slot. Shared only between processes of this build on this
// host; the layout is fixed all the same.
struct Slot {
  uint64_t number;   // the record's number in the ring's life
  uint64_t stampUs;
  uint32_t id;
  uint8_t extended;
  uint8_t origin;
  uint16_t length;
  uint32_t senderPid;
  uint32_t reserved;
  uint8_t data[kSlotData];
};
static_assert(offsetof(Slot, stampUs) == 8 && offsetof(Slot, id) == 16 && offsetof(Slot, extended) == 20 &&
                  offsetof(Slot, origin) == 21 && offsetof(Slot, length) == 22 && offsetof(Slot, senderPid) == 24 &&
                  offsetof(Slot, data) == 32,
              "slot layout");
static_assert(sizeof(Slot) == 1824, "slot size");
static_assert(kSlotData >= kMaxRecordData, "a slot holds the longest record");

constexpr size_t kHeaderSize = 128;

int Futex(const void* word, int op, uint32_t value, const timespec* timeout) {
  return static_cast<int>(syscall(SYS_futex, word, op, value, timeout, nullptr, 0));
}

std::string HexDigits(const BYTE* data, size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    s += kHex[data[i] >> 4];
    s += kHex[data[i] & 0xF];
  }
  return s;
}

}  // namespace

struct CanRing::Header {
  uint32_t magic;
  uint32_t capacity;
  uint32_t sequence;  // futex word: low 32 bits of `written`
  uint32_t slotSize;
  uint64_t written;   // records appended in the ring's life
  uint8_t reserved[40];
  pthread_mutex_t lock;
};
static_assert(offsetof(CanRing::Header, sequence) == 8 && offsetof(CanRing::Header, written) == 16 &&
                  offsetof(CanRing::Header, lock) == 64,
              "header layout");
static_assert(sizeof(CanRing::Header) <= kHeaderSize, "header fits its area");

const char* BusName(Bus bus) {
  switch (bus) {
    case Bus::Hs1: return "hs1";
    case Bus::Hs2: return "hs2";
    case Bus::Ls: return "ls";
  }
  return "?";
}

std::optional<Bus> ParseBus(std::string_view name) {
  for (Bus bus : kAllBuses) {
    if (name == BusName(bus)) return bus;
  }
  return std::nullopt;
}

std::string CandumpLine(Bus bus, const CanRecord& record) {
  char head[96];
  snprintf(head, sizeof head, record.extended ? "(%llu.%06llu) %s %08X#" : "(%llu.%06llu) %s %03X#",
           static_cast<unsigned long long>(record.stampUs / 1000000), static_cast<unsigned long long>(record.stampUs % 1000000),
           BusName(bus), record.id);
  return head + HexDigits(record.data.data(), record.length) + (record.origin == Origin::Send ? " T\n" : " R\n");
}

namespace {

size_t RingBytes(DWORD capacity) { return kHeaderSize + size_t{capacity} * sizeof(Slot); }

// Builds a complete ring in a temporary file and puts it at `path`: linked
// beside nothing (an existing ring wins the race), or renamed over a ring
// found damaged.
void CreateRing(const std::filesystem::path& path, DWORD capacity, bool replace) {
  std::string temp = path.string() + "." + std::to_string(getpid()) + ".~new";
  int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const size_t bytes = RingBytes(capacity);
  void* p = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p != MAP_FAILED) {
    auto* h = static_cast<CanRing::Header*>(p);
    h->capacity = capacity;
    h->slotSize = sizeof(Slot);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&h->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    __atomic_store_n(&h->magic, kMagic, __ATOMIC_RELEASE);
    munmap(p, bytes);
    if (replace) {
      (void)rename(temp.c_str(), path.c_str());
    } else {
      (void)link(temp.c_str(), path.c_str());  // EEXIST: another process made it first
    }
  }
  unlink(temp.c_str());
}

// What is wrong with a mapped ring file of `bytes` bytes; empty when it is
// a ring of this build whose size its header accounts for exactly.
std::string Damage(const CanRing::Header& h, size_t bytes) {
  if (bytes < kHeaderSize) return "size=" + std::to_string(bytes);
  if (__atomic_load_n(&h.magic, __ATOMIC_ACQUIRE) != kMagic || h.slotSize != sizeof(Slot) || h.capacity == 0) {
    return "header";
  }
  if (RingBytes(h.capacity) != bytes) {
    return "size=" + std::to_string(bytes) + " expected=" + std::to_string(RingBytes(h.capacity));
  }
  return {};
}

// Maps the ring file at `path`; null when it cannot be opened or mapped, or
// (with `damage` set) when it is not a sound ring.
void* MapRing(const std::filesystem::path& path, size_t* bytes, std::string* damage) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    close(fd);
    return nullptr;
  }
  *bytes = static_cast<size_t>(st.st_size);
  if (*bytes < kHeaderSize) {
    close(fd);
    *damage = "size=" + std::to_string(*bytes);
    return nullptr;
  }
  void* p = mmap(nullptr, *bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) return nullptr;
  *damage = Damage(*static_cast<const CanRing::Header*>(p), *bytes);
  if (damage->empty()) return p;
  munmap(p, *bytes);
  return nullptr;
}

}  // namespace

std::unique_ptr<CanRing> CanRing::Open(const std::filesystem::path& folder, Bus bus, DWORD capacity) {
  if (capacity == 0) return nullptr;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string name = std::string(BusName(bus)) + ".ring";
  const std::filesystem::path path = folder / name;
  if (!std::filesystem::exists(path, ec)) CreateRing(path, capacity, false);
  size_t bytes = 0;
  std::string damage;
  void* p = MapRing(path, &bytes, &damage);
  if (!p && !damage.empty()) {
    // A ring cut short or overwritten while programs ran: the programs that
    // still map it may end, but every later attach gets a sound ring.
    Journal("can", "ring", name + " " + damage, "recreated");
    CreateRing(path, capacity, true);
    p = MapRing(path, &bytes, &damage);
  }
  if (!p) return nullptr;
  const std::filesystem::path log = folder / (std::string(BusName(bus)) + ".log");
  int logFd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  return std::unique_ptr<CanRing>(new CanRing(bus, p, bytes, logFd));
}

CanRing::CanRing(Bus bus, void* base, size_t size, int logFd)
    : bus_(bus), header_(static_cast<Header*>(base)), size_(size), logFd_(logFd) {}

CanRing::~CanRing() {
  if (logFd_ >= 0) close(logFd_);
  munmap(header_, size_);
}

DWORD CanRing::capacity() const { return header_->capacity; }

bool CanRing::Lock() const {
  int r = pthread_mutex_lock(&header_->lock);
  if (r == EOWNERDEAD) {
    // A writer died holding the lock: its record was never counted, so the
    // ring is consistent as it stands.
    pthread_mutex_consistent(&header_->lock);
    return true;
  }
  return r == 0;
}

void CanRing::Unlock() const { pthread_mutex_unlock(&header_->lock); }

bool CanRing::Append(CanRecord& record) {
  if (record.length > kMaxRecordData) return false;
  record.senderPid = static_cast<DWORD>(getpid());
  record.stampUs = (Clock::UtcFileTime() - kUnixEpochAs1601) / 10;
  const std::string line = CandumpLine(bus_, record);
  if (!Lock()) return false;
  const uint64_t n = header_->written;
  auto* slot = reinterpret_cast<Slot*>(reinterpret_cast<char*>(header_) + kHeaderSize) + n % header_->capacity;
  slot->number = n;
  slot->stampUs = record.stampUs;
  slot->id = record.id;
  slot->extended = record.extended ? 1 : 0;
  slot->origin = static_cast<uint8_t>(record.origin);
  slot->length = record.length;
  slot->senderPid = record.senderPid;
  memcpy(slot->data, record.data.data(), record.length);
  // The log line goes out under the lock, so the log keeps ring order.
  if (logFd_ >= 0) (void)!write(logFd_, line.data(), line.size());
  __atomic_store_n(&header_->written, n + 1, __ATOMIC_RELEASE);
  __atomic_store_n(&header_->sequence, static_cast<uint32_t>(n + 1), __ATOMIC_RELEASE);
  Unlock();
  Futex(&header_->sequence, FUTEX_WAKE, INT_MAX, nullptr);
  return true;
}

CanRing::Cursor CanRing::Attach() const {
  Cursor c;
  c.next = __atomic_load_n(&header_->written, __ATOMIC_ACQUIRE);
  return c;
}

CanRing::ReadResult CanRing::Read(Cursor& cursor, CanRecord* out, int hostMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(hostMs);
  for (;;) {
    if (!Lock()) return ReadResult::Error;
    const uint64_t written = header_->written;
    if (cursor.next < written) {
      const DWORD cap = header_->capacity;
      if (written - cursor.next > cap) {
        cursor.lost += written - cap - cursor.next;
        cursor.next = written - cap;
      }
      const auto* slot = reinterpret_cast<const Slot*>(reinterpret_cast<char*>(header_) + kHeaderSize) + cursor.next % cap;
      out->id = slot->id;
      out->extended = slot->extended != 0;
      out->origin = static_cast<Origin>(slot->origin);
      out->senderPid = slot->senderPid;
      out->stampUs = slot->stampUs;
      out->length = slot->length <= kMaxRecordData ? slot->length : 0;
      memcpy(out->data.data(), slot->data, out->length);
      ++cursor.next;
      Unlock();
      return ReadResult::Record;
    }
    // Compare-and-wait on the word read under the lock: an append after the
    // check changes it, so its wake-up cannot be lost.
    const uint32_t seen = header_->sequence;
    Unlock();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ReadResult::Timeout;
    WaitForChange(seen, static_cast<int>(left.count()));
  }
}

DWORD CanRing::Sequence() const { return __atomic_load_n(&header_->sequence, __ATOMIC_ACQUIRE); }

void CanRing::WaitForChange(DWORD seen, int hostMs) const {
  if (hostMs <= 0) return;
  timespec ts{hostMs / 1000, static_cast<long>(hostMs % 1000) * 1000000L};
  Futex(&header_->sequence, FUTEX_WAIT, seen, &ts);
}

void CanRing::WakeAll() const { Futex(&header_->sequence, FUTEX_WAKE, INT_MAX, nullptr); }

}  // namespace hu::can
