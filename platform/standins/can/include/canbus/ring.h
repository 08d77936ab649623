// Our cross-process CAN bus: one shared-memory ring per bus in
// <root>/.sim/can/<bus>.ring, created by the first process that needs it.
// Writers append under a process-shared robust lock and wake readers
// through a futex word (the low 32 bits of the record count), so readers
// never poll; a sender never blocks on a slow reader. Every record is also
// appended to <root>/.sim/can/<bus>.log in candump format. Used by the
// driver stand-ins j1939api and dircan, the canbus tool and tests; a ring
// object is safe to use from several threads.
#pragma once

#include <platform/types.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hu::can {

enum class Bus : BYTE { Hs1 = 0, Hs2 = 1, Ls = 2 };
inline constexpr size_t kBusCount = 3;
inline constexpr Bus kAllBuses[kBusCount] = {Bus::Hs1, Bus::Hs2, Bus::Ls};

// "hs1", "hs2", "ls".
const char* BusName(Bus bus);
std::optional<Bus> ParseBus(std::string_view name);

// Where a record came from: a driver operation of a program, or a tool.
enum class Origin : BYTE { Send = 1, Inject = 2, Replay = 3 };

inline constexpr size_t kMaxRecordData = 1785;

// One message on a bus, as readers receive it.
struct CanRecord {
  DWORD id = 0;         // 11 or 29 bits
  bool extended = false;
  Origin origin = Origin::Inject;
  DWORD senderPid = 0;  // the appending process
  uint64_t stampUs = 0; // layer UTC, microseconds since 1970-01-01
  WORD length = 0;
  std::array<BYTE, kMaxRecordData> data{};
};

// The candump line of a record, with its newline: "(sec.usec) <bus>
// <ID>#<hex> T" for driver sends, " R" for injected or replayed records;
// the ID has 3 hex digits for 11-bit identifiers, 8 for 29-bit.
std::string CandumpLine(Bus bus, const CanRecord& record);

class CanRing {
 public:
  static constexpr DWORD kDefaultCapacity = 512;

  // The ring of `bus` below `folder` (<root>/.sim/can), created with
  // `capacity` records when missing. Null when it cannot be mapped.
  static std::unique_ptr<CanRing> Open(const std::filesystem::path& folder, Bus bus,
                                       DWORD capacity = kDefaultCapacity);
  ~CanRing();
  CanRing(const CanRing&) = delete;
  CanRing& operator=(const CanRing&) = delete;

  Bus bus() const { return bus_; }
  DWORD capacity() const;

  // Stamps the record with the layer clock and this process, appends it and
  // its log line, and wakes every reader. False when the record is too long
  // or the lock cannot be taken.
  bool Append(CanRecord& record);

  // A reader's place in the ring.
  struct Cursor {
    uint64_t next = 0;  // number of the next record to read
    uint64_t lost = 0;  // records overwritten before this reader got them
  };
  // A cursor at the end: the reader sees what is appended from now on.
  Cursor Attach() const;

  enum class ReadResult { Record, Timeout, Error };
  // The next record after the cursor, waiting up to hostMs of host time
  // (0: no wait) for one to be appended. A reader more than a ring behind
  // skips to the oldest record held and adds the skipped ones to lost.
  ReadResult Read(Cursor& cursor, CanRecord* out, int hostMs);

  // The futex word: changes with every append.
  DWORD Sequence() const;
  // Sleeps until the word differs from `seen`, or hostMs passed.
  void WaitForChange(DWORD seen, int hostMs) const;
  // Wakes every thread of any process sleeping on the ring (used to stop a
  // reader of this process without appending).
  void WakeAll() const;

 // The shared header's layout (ring.cpp).
  struct Header;

 private:
  CanRing(Bus bus, void* base, size_t size, int logFd);
  bool Lock() const;
  void Unlock() const;

  Bus bus_;
  Header* header_;
  size_t size_;
  int logFd_;
};

}  // namespace hu::can
