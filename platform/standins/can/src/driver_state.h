// What one driver stand-in library keeps in one process: its channels, its
// mailbox table and one receive thread per bus it serves, for the current
// device root. The receive threads start with the first channel open or
// mailbox add and run until the library is unloaded or the process ends;
// a mailbox outlives the channel that added it. Each library (j1939api,
// dircan) links its own copy. Thread-safe.
#pragma once

#include <canbus/ring.h>

#include <platform/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace hu::can {

struct DriverConfig {
  const char* standIn;       // journal and control name: "j1939api", "dircan"
  std::vector<Bus> buses;    // the buses this library receives
  DWORD firstChannel;        // first channel handle handed out
  DWORD firstMailbox;        // first mailbox handed out
  // Mailbox numbers the library must never hand out (declared transmit
  // mailboxes); may be empty.
  std::function<bool(DWORD)> reservedMailbox;
  // J1939: a mailbox added with 8 bytes or less keeps a message longer
  // than 8 (a transport-protocol message, one record) whole.
  bool keepLongMessages = false;
};

class DriverState {
 public:
  DriverState(DriverConfig config, std::filesystem::path root);
  ~DriverState();
  DriverState(const DriverState&) = delete;
  DriverState& operator=(const DriverState&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // A new channel handle (never 0 or 0xFFFFFFFF); starts receiving.
  DWORD OpenChannel();
  bool ChannelOpen(DWORD channel) const;
  bool CloseChannel(DWORD channel);

  // The mailbox of (bus, id, extended), added when new (`existed` tells);
  // either way it keeps at most `length` bytes from now on. 0 when the bus
  // cannot be received.
  DWORD AddMailbox(Bus bus, DWORD id, bool extended, WORD length, bool* existed);
  bool RemoveMailbox(DWORD mailbox);
  bool KnownMailbox(DWORD mailbox) const;

  // Index of the mailbox whose pending message arrived first, 258 after ms
  // of layer time, 0xFFFFFFFF for an unknown mailbox or a bad count, and
  // when `channel` (unless 0) is closed before or during the wait.
  DWORD Wait(const DWORD* mailboxes, DWORD count, DWORD* outMailbox, DWORD ms, DWORD channel = 0);

  enum class ReadResult { Read, NothingReceived, Unknown };
  // The last message, cut to the mailbox's length (see keepLongMessages);
  // clears "new".
  ReadResult Read(DWORD mailbox, BYTE* buffer, WORD* length);

  // The receive mailboxes in the order they were added.
  std::vector<DWORD> MailboxesInOrder() const;
  // Bus and identifier of a mailbox; false for an unknown one.
  bool MailboxAddress(DWORD mailbox, Bus* bus, DWORD* id) const;

  // Puts one record this process sent on `bus`.
  bool Send(Bus bus, DWORD id, bool extended, const BYTE* data, WORD length);

 private:
  struct Mailbox {
    Bus bus = Bus::Hs1;
    DWORD id = 0;
    bool extended = false;
    WORD length = 0;      // at most this many bytes are kept
    bool received = false;
    bool fresh = false;   // the "new" flag
    uint64_t arrival = 0; // order of the pending message
    WORD dataLength = 0;
    std::vector<BYTE> data;
    uint64_t added = 0;   // order of the add
  };
  // How many bytes of a message of `messageLength` the mailbox keeps.
  WORD KeptLength(const Mailbox& mailbox, WORD messageLength) const;

  CanRing* RingLocked(Bus bus);
  void StartReceivingLocked();
  void Receive(Bus bus, CanRing* ring, CanRing::Cursor cursor);
  void Deliver(Bus bus, const CanRecord& record);
  static bool Matches(Bus bus, const Mailbox& mailbox, DWORD id, bool extended);

  const DriverConfig config_;
  const std::filesystem::path root_;
  mutable std::mutex lock_;
  std::map<Bus, std::unique_ptr<CanRing>> rings_;
  std::set<DWORD> channels_;
  std::map<DWORD, Mailbox> mailboxes_;
  std::vector<void*> waiters_;  // events of the waits in progress
  DWORD nextChannel_;
  DWORD nextMailbox_;
  uint64_t arrivals_ = 0;
  uint64_t adds_ = 0;
  bool receiving_ = false;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> receivers_;
};

// The state of the calling library for the current device root: made on
// first use and again when the root changes (tests move it).
std::shared_ptr<DriverState> CurrentDriverState(const DriverConfig& config);
// Stops the library's receive threads and drops its state (unload, exit).
void ReleaseDriverState();

// Declared transmit mailboxes: <root>/.sim/can/j1939api.ini, section
// [txmailbox], lines "14=hs1:18FF8117". Unreadable lines are ignored.
struct TxMailbox {
  Bus bus;
  DWORD id;
};
std::map<DWORD, TxMailbox> ReadTxMailboxes(const std::filesystem::path& iniFile);

}  // namespace hu::can
