// Channels, mailboxes and receive threads of one driver stand-in library.
#include "driver_state.h"

#include <platform/can_drivers.h>
#include <platform/clock.h>
#include <platform/kernel.h>
#include <platform/root.h>
#include <platform/sim.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace hu::can {

namespace {

// How long a receive thread sleeps before it looks at its stop flag again.
constexpr int kReceivePollMs = 250;
// J1939 matching ignores the priority bits 26 to 28 of a 29-bit identifier.
constexpr DWORD kJ1939MatchMask = 0x03FFFFFF;
// The data bytes of one J1939 frame; longer messages came by the transport
// protocol.
constexpr WORD kJ1939FrameLength = 8;

}  // namespace

// Starts no thread and opens no ring. The first handles are read from config_, which is declared
// before the two counters and so is initialised by then; the parameter has already been moved
// from.
DriverState::DriverState(DriverConfig config, std::filesystem::path root)
    : config_(std::move(config)), root_(std::move(root)), nextChannel_(config_.firstChannel),
      nextMailbox_(config_.firstMailbox) {}

// The flag is set before the wake-up, so a woken thread finds it and ends. The lock must be
// released before the joins, since a receiver may be inside Deliver waiting for it. The rings are
// members and go after this body, so no thread is left holding a raw ring pointer.
DriverState::~DriverState() {
  stop_ = true;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [bus, ring] : rings_) ring->WakeAll();
  }
  for (std::thread& t : receivers_) t.join();
}

// The caller holds lock_. A failed open is not remembered, so the next call tries again. Rings are
// not erased before the state is destroyed, so the returned pointer stays valid after the lock is
// released; Send and the receive threads rely on this.
CanRing* DriverState::RingLocked(Bus bus) {
  auto it = rings_.find(bus);
  if (it != rings_.end()) return it->second.get();
  std::unique_ptr<CanRing> ring = CanRing::Open(root_ / ".sim" / "can", bus);
  if (!ring) return nullptr;
  return (rings_[bus] = std::move(ring)).get();
}

// The caller holds lock_, so two first calls cannot both start threads. A bus without a ring is
// passed over and the others still get their thread.
void DriverState::StartReceivingLocked() {
  if (receiving_) return;
  receiving_ = true;
  for (Bus bus : config_.buses) {
    CanRing* ring = RingLocked(bus);
    if (!ring) continue;
    // The cursor is taken now, so every record appended after the open or
    // add that started receiving reaches the mailboxes.
    receivers_.emplace_back(&DriverState::Receive, this, bus, ring, ring->Attach());
  }
}

// Body of one receive thread. It reads the ring without lock_, so waiting for a record does not
// hold up the library's callers; only Deliver takes the lock. The cursor is this thread's own
// copy.
void DriverState::Receive(Bus bus, CanRing* ring, CanRing::Cursor cursor) {
  auto record = std::make_unique<CanRecord>();
  uint64_t reported = 0;
  while (!stop_) {
    CanRing::ReadResult r = ring->Read(cursor, record.get(), kReceivePollMs);
    // cursor.lost is a running total, so only the growth is reported: after 5 were journalled, a
    // total of 8 gives "lost=3" and "total=8".
    if (cursor.lost != reported) {
      Journal(config_.standIn, "ring", std::string(BusName(bus)) + " lost=" + std::to_string(cursor.lost - reported),
              "total=" + std::to_string(cursor.lost));
      reported = cursor.lost;
    }
    if (r == CanRing::ReadResult::Record) {
      Deliver(bus, *record);
    } else if (r == CanRing::ReadResult::Error) {
      // Host time: the ring is a host facility, not governed by manual time.
      std::this_thread::sleep_for(std::chrono::milliseconds(kReceivePollMs));
    }
  }
}

// 0x18FF8117 and 0x0CFF8117 differ by 0x14000000, which the mask clears, so on a J1939 bus they
// are the same address. Identifiers on Ls and non-extended ones must be equal in full.
bool DriverState::Matches(Bus bus, const Mailbox& mailbox, DWORD id, bool extended) {
  if (mailbox.bus != bus || mailbox.extended != extended) return false;
  if (extended && bus != Bus::Ls) return ((mailbox.id ^ id) & kJ1939MatchMask) == 0;
  return mailbox.id == id;
}

// With keepLongMessages, a 20-byte message is kept whole by a mailbox of length 8 but cut to 12 by
// one of length 12. Without it the mailbox of length 8 keeps 8.
WORD DriverState::KeptLength(const Mailbox& mailbox, WORD messageLength) const {
  if (config_.keepLongMessages && mailbox.length <= kJ1939FrameLength && messageLength > kJ1939FrameLength)
    return std::min(messageLength, CAN_MAX_MESSAGE_LENGTH);
  return std::min(messageLength, mailbox.length);
}

// Runs on a receive thread. AddMailbox gives matching addresses one shared mailbox, so a record
// fits at most one entry. A mailbox holds one message: a newer one overwrites it, read or not.
void DriverState::Deliver(Bus bus, const CanRecord& record) {
  // A driver's own sends never come back to the sending process.
  if (record.origin == Origin::Send && record.senderPid == static_cast<DWORD>(getpid())) return;
  std::lock_guard<std::mutex> guard(lock_);
  bool any = false;
  for (auto& [number, m] : mailboxes_) {
    if (!Matches(bus, m, record.id, record.extended)) continue;
    m.dataLength = KeptLength(m, record.length);
    // Storage only grows here. After 20 bytes and then 8, the vector still has 20 and dataLength
    // alone tells what is valid.
    if (m.data.size() < m.dataLength) m.data.resize(m.dataLength);
    // A mailbox of length 0 has no storage: data() is null.
    if (m.dataLength > 0) memcpy(m.data.data(), record.data.data(), m.dataLength);
    // received stays set from the first message on, while fresh is cleared by each Read. The new
    // arrival number puts the mailbox behind those whose messages are already waiting.
    m.received = true;
    m.fresh = true;
    m.arrival = ++arrivals_;
    any = true;
  }
  if (any) {
    // Every wait is woken and checks its own list again. The events are still open, because Wait
    // takes its event out of waiters_ under this lock before closing it.
    for (void* ev : waiters_) SetEvent(ev);
  }
}

DWORD DriverState::OpenChannel() {
  std::lock_guard<std::mutex> guard(lock_);
  StartReceivingLocked();
  // Handles count up, so a closed one is not given out again until the counter has gone round, and
  // a stale handle fails the open check.
  DWORD channel = nextChannel_++;
  if (!CanChannelUsable(channel)) channel = nextChannel_++;
  channels_.insert(channel);
  return channel;
}

// The answer holds only for the moment of the call; Wait therefore checks its channel again under
// the lock.
bool DriverState::ChannelOpen(DWORD channel) const {
  std::lock_guard<std::mutex> guard(lock_);
  return channels_.count(channel) != 0;
}

bool DriverState::CloseChannel(DWORD channel) {
  std::lock_guard<std::mutex> guard(lock_);
  // A wait on the channel fails now.
  for (void* ev : waiters_) SetEvent(ev);
  // Erasing after the signal is early enough: a woken wait needs lock_ before it can look at
  // channels_. Waits on other channels find nothing changed and sleep on.
  return channels_.erase(channel) != 0;
}

DWORD DriverState::AddMailbox(Bus bus, DWORD id, bool extended, WORD length, bool* existed) {
  std::lock_guard<std::mutex> guard(lock_);
  if (std::find(config_.buses.begin(), config_.buses.end(), bus) == config_.buses.end()) return 0;
  StartReceivingLocked();
  for (auto& [number, m] : mailboxes_) {
    // The existing mailbox keeps its number and its first identifier: adding 0x0CFF8117 after
    // 0x18FF8117 returns the old number, and MailboxAddress goes on giving 0x18FF8117.
    if (!Matches(bus, m, id, extended)) continue;
    // The caller's buffer holds the length it gives now: reads never
    // write more than the latest add allowed.
    m.length = length;
    // A message already held is cut again: 8 bytes kept and a new length of 4 leave 4. A later add
    // with 8 does not bring the rest back.
    m.dataLength = KeptLength(m, m.dataLength);
    // The kept message can be longer than the mailbox's length, for example 20 bytes against 8, so
    // the storage must cover the larger of the two.
    m.data.resize(std::max(m.dataLength, length));
    *existed = true;
    return number;
  }
  *existed = false;
  DWORD number = nextMailbox_++;
  // Skips numbers that are unusable, in use or reserved: with 0x1000 in use and 0x1001 reserved,
  // the next add gets 0x1002. reservedMailbox runs with lock_ held and must not call back into
  // this object, as the mutex is not recursive.
  while (!CanChannelUsable(number) || number == 0x80000002u || mailboxes_.count(number) ||
         (config_.reservedMailbox && config_.reservedMailbox(number)))
    number = nextMailbox_++;
  Mailbox m;
  m.bus = bus;
  m.id = id;
  m.extended = extended;
  m.length = length;
  m.data.resize(length);
  // Taken only for a new mailbox, so adding an address again does not change its place in the
  // listing.
  m.added = ++adds_;
  mailboxes_.emplace(number, std::move(m));
  return number;
}

bool DriverState::RemoveMailbox(DWORD mailbox) {
  std::lock_guard<std::mutex> guard(lock_);
  // The held message goes too. Adding the address again makes a new mailbox with nothing received.
  return mailboxes_.erase(mailbox) != 0;
}

std::vector<DWORD> DriverState::MailboxesInOrder() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::pair<uint64_t, DWORD>> order;
  for (const auto& [number, m] : mailboxes_) order.emplace_back(m.added, number);
  // The add numbers are unique, so they alone decide the order.
  std::sort(order.begin(), order.end());
  std::vector<DWORD> result;
  for (const auto& entry : order) result.push_back(entry.second);
  return result;
}

bool DriverState::MailboxAddress(DWORD mailbox, Bus* bus, DWORD* id) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = mailboxes_.find(mailbox);
  if (it == mailboxes_.end()) return false;
  *bus = it->second.bus;
  *id = it->second.id;
  return true;
}

bool DriverState::KnownMailbox(DWORD mailbox) const {
  std::lock_guard<std::mutex> guard(lock_);
  return mailboxes_.count(mailbox) != 0;
}

// Each pass checks channel, mailboxes and time under the lock, then sleeps on an event until
// something changes or the time is up. The found message stays new: another Wait without a Read in
// between gives the same mailbox.
DWORD DriverState::Wait(const DWORD* mailboxes, DWORD count, DWORD* outMailbox, DWORD ms, DWORD channel) {
  if (!mailboxes || count == 0 || count > CAN_MAX_WAIT_MAILBOXES) return CAN_WAIT_FAILED;
  HANDLE event = nullptr;
  const DWORD start = GetTickCount();
  DWORD answer = CAN_WAIT_FAILED;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      // The event was registered before the sleep and is taken out on each pass, so every way out
      // of the loop leaves waiters_ without it.
      if (event) waiters_.erase(std::find(waiters_.begin(), waiters_.end(), event));
      if (channel != 0 && channels_.count(channel) == 0) break;
      bool unknown = false;
      DWORD best = count;
      for (DWORD i = 0; i < count; ++i) {
        auto it = mailboxes_.find(mailboxes[i]);
        if (it == mailboxes_.end()) {
          unknown = true;
          break;
        }
        // best == count means none found yet. Arrivals 7, 3 and 5 choose index 1.
        if (it->second.fresh && (best == count || it->second.arrival < mailboxes_.at(mailboxes[best]).arrival)) best = i;
      }
      // One unknown mailbox fails the whole wait, even when one before it has a message.
      if (unknown) break;
      if (best < count) {
        if (outMailbox) *outMailbox = mailboxes[best];
        answer = best;
        break;
      }
      // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 gives
      // 32. The time is checked after the mailboxes, so ms 0 is a single poll.
      const DWORD elapsed = GetTickCount() - start;
      if (ms != INFINITE && elapsed >= ms) {
        answer = CAN_WAIT_TIMEOUT;
        break;
      }
      if (!event) event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
      if (!event) break;
      // Registered under the same lock as the check, so a message that comes before the sleep
      // finds the event, which stays set until the wait below takes it.
      waiters_.push_back(event);
    }
    // A layer wait: it follows the layer clock (scaled or manual time).
    const DWORD elapsed = GetTickCount() - start;
    // The clamp keeps the remaining time from wrapping: 100 ms asked and 120 gone gives 0. A
    // timeout here also goes round again, for one last look at the mailboxes.
    if (WaitForSingleObject(event, ms == INFINITE ? INFINITE : ms - std::min(elapsed, ms)) == WAIT_FAILED) {
      std::lock_guard<std::mutex> guard(lock_);
      waiters_.erase(std::find(waiters_.begin(), waiters_.end(), event));
      break;
    }
  }
  if (event) CloseHandle(event);
  return answer;
}

// The buffer must have room for dataLength bytes, which keepLongMessages can raise above the
// mailbox's length. Reading twice gives the same message twice, because the test is on received
// and not on fresh.
DriverState::ReadResult DriverState::Read(DWORD mailbox, BYTE* buffer, WORD* length) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = mailboxes_.find(mailbox);
  if (it == mailboxes_.end()) return ReadResult::Unknown;
  Mailbox& m = it->second;
  if (!m.received) return ReadResult::NothingReceived;
  if (m.dataLength > 0) memcpy(buffer, m.data.data(), m.dataLength);
  *length = m.dataLength;
  m.fresh = false;
  return ReadResult::Read;
}

bool DriverState::Send(Bus bus, DWORD id, bool extended, const BYTE* data, WORD length) {
  if (length > kMaxRecordData) return false;
  auto record = std::make_unique<CanRecord>();
  record->id = id;
  record->extended = extended;
  record->origin = Origin::Send;
  record->length = length;
  if (length) memcpy(record->data.data(), data, length);
  CanRing* ring;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Only the lookup needs the lock; the append runs outside it. Sending neither starts the
    // receive threads nor requires the bus to be in config_.buses.
    ring = RingLocked(bus);
  }
  return ring && ring->Append(*record);
}

namespace {

// Set when the holder is gone: a library still loaded when the process
// ends may lose its statics before the layer detaches it at exit.
bool g_holderGone = false;

struct StateHolder {
  std::mutex lock;
  std::shared_ptr<DriverState> current;
  ~StateHolder() { g_holderGone = true; }
};

// A static of the library itself: it goes with the library, after
// HuDllMain has released the state at unload; at exit it may go first.
StateHolder& Holder() {
  static StateHolder holder;
  return holder;
}

}  // namespace

std::shared_ptr<DriverState> CurrentDriverState(const DriverConfig& config) {
  std::filesystem::path root = DeviceRoot();
  StateHolder& h = Holder();
  std::lock_guard<std::mutex> guard(h.lock);
  // A new root starts with no channels or mailboxes. The replaced state lives until the last
  // caller drops its pointer, so a call in progress can finish on it.
  if (!h.current || h.current->root() != root) h.current = std::make_shared<DriverState>(config, root);
  return h.current;
}

void ReleaseDriverState() {
  if (g_holderGone) return;  // its state went with it
  std::shared_ptr<DriverState> old;
  {
    StateHolder& h = Holder();
    std::lock_guard<std::mutex> guard(h.lock);
    // The old state leaves the holder under the lock but is let go after it, so joining the
    // receive threads does not block other users of the holder.
    old.swap(h.current);
  }
}

// A file that cannot be opened gives an empty map.
std::map<DWORD, TxMailbox> ReadTxMailboxes(const std::filesystem::path& iniFile) {
  std::map<DWORD, TxMailbox> result;
  std::ifstream in(iniFile);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      inSection = line == "[txmailbox]";
      continue;
    }
    if (!inSection) continue;
    // For "14=hs1:18FF8117" eq is 2 and colon is 6, which gives number "14", bus "hs1" and
    // identifier "18FF8117".
    size_t eq = line.find('='), colon = line.find(':');
    if (eq == std::string::npos || colon == std::string::npos || colon < eq) continue;
    std::optional<Bus> bus = ParseBus(line.substr(eq + 1, colon - eq - 1));
    const std::string number = line.substr(0, eq), id = line.substr(colon + 1);
    // The digit and length checks keep stoul from throwing: nine decimal digits and eight hex
    // digits both fit in 32 bits. Blanks around the number or a "0x" prefix make the line ignored.
    if (!bus || number.empty() || id.empty() || id.size() > 8 ||
        number.find_first_not_of("0123456789") != std::string::npos ||
        id.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos || number.size() > 9)
      continue;
    const DWORD value = static_cast<DWORD>(std::stoul(id, nullptr, 16));
    if (value > 0x1FFFFFFF) continue;
    // When a number is declared twice, the later line wins.
    result[static_cast<DWORD>(std::stoul(number))] = TxMailbox{*bus, value};
  }
  return result;
}

}  // namespace hu::can
