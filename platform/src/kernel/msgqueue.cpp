// Message queues in the shared kernel table: each queue owns a run of
// storage chunks holding a ring of fixed-size message slots
// {u32 length, u32 flags, data}.
#include "kernel_internal.h"
#include "queue_records.h"

#include <platform/clock.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace hu::kernel {
namespace {

// Four bytes of length, then four bytes of flags, ahead of the data.
constexpr uint32_t kSlotHeader = 8;
// A queue without a message limit gets this much storage.
constexpr uint32_t kUnlimitedQueueBytes = 64 * 1024;

class QueueHandle : public KernelHandle {
 public:
  using KernelHandle::KernelHandle;
  // Release must run here: by the time ~KernelHandle runs, the virtual call would reach the empty
  // base OnRelease and the reader or writer count would stay too high. After OnClose it does
  // nothing.
  ~QueueHandle() override { Release(); }

 protected:
  void OnRelease(Object& o) override {
    uint32_t& ends = writeAccess ? o.qWriters : o.qReaders;
    // The test keeps the unsigned count from wrapping below zero.
    if (ends) --ends;
    WakeWaiters(*seg, index);  // a blocked peer sees the queue broken
  }
};

// Rounds the data area up to a multiple of 8: a maximum of 10 bytes takes 16, plus the header 24.
uint32_t SlotBytes(const Object& o) { return kSlotHeader + ((o.qMaxBytes + 7) & ~7u); }

// position may run past the end of the ring. With 4 slots, head 3 and 2 messages stored, the next
// write is at position 5, which is slot 1.
uint8_t* Slot(Segment& s, const Object& o, uint32_t position) {
  return s.table->pool + static_cast<size_t>(o.qFirstChunk) * kPoolChunkBytes +
         static_cast<size_t>(position % o.qMaxMessages) * SlotBytes(o);
}

void PutU32(uint8_t* p, uint32_t v) {
  // Low byte first, whatever the host's byte order; GetU32 reads it back the same way.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reserves contiguous storage chunks; -1 when none are free.
int AllocateChunks(Segment& s, uint32_t chunks) {
  uint32_t run = 0;
  for (uint32_t c = 0; c < kPoolChunks; ++c) {
    // A used chunk restarts the run. For 3 chunks with 4, 5 and 6 free, the run reaches 3 at c = 6
    // and first is 4.
    run = s.table->chunkUsed[c] ? 0 : run + 1;
    if (run == chunks) {
      uint32_t first = c + 1 - chunks;
      for (uint32_t i = first; i <= c; ++i) s.table->chunkUsed[i] = 1;
      return static_cast<int>(first);
    }
  }
  // Also reached when enough chunks are free but not side by side.
  return -1;
}

bool InitQueue(Segment& s, Object& o, const MSGQUEUEOPTIONS& options) {
  o.qFlags = options.dwFlags;
  // Must be set before SlotBytes, which reads it.
  o.qMaxBytes = options.cbMaxMessage;
  uint32_t slot = SlotBytes(o);
  // With no limit and 100-byte messages a slot is 112 bytes, so 65536 / 112 gives 585 messages;
  // std::max still grants one when a slot exceeds that storage.
  uint32_t messages = options.dwMaxMessages ? options.dwMaxMessages : std::max(1u, kUnlimitedQueueBytes / slot);
  // Multiplied in 64 bits, so a huge message count fails the pool check instead of wrapping to a
  // small size.
  uint64_t bytes = static_cast<uint64_t>(slot) * messages;
  if (bytes > static_cast<uint64_t>(kPoolChunks) * kPoolChunkBytes) return false;
  uint32_t chunks = static_cast<uint32_t>((bytes + kPoolChunkBytes - 1) / kPoolChunkBytes);
  int first = AllocateChunks(s, chunks);
  // On failure CreateOrOpenObject frees the object; the chunk fields are filled in only once the
  // reservation has succeeded.
  if (first < 0) return false;
  o.qMaxMessages = messages;
  o.qFirstChunk = static_cast<uint32_t>(first);
  o.qChunks = chunks;
  return true;
}

std::shared_ptr<QueueHandle> ReferenceQueue(HANDLE h, bool write) {
  auto k = std::dynamic_pointer_cast<QueueHandle>(ReferenceAny(h));
  if (!k) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Each handle is one end of the queue, so reading through a write handle is refused, and the
  // reverse.
  if (k->writeAccess != write) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return k;
}

// Waits until the queue end is ready; false with last error set.
bool WaitReady(const std::shared_ptr<QueueHandle>& k, std::chrono::steady_clock::time_point deadline) {
  std::shared_ptr<KernelHandle> handle = k;
  DWORD r = WaitHandles(&handle, 1, deadline);
  if (r == WAIT_OBJECT_0) return true;
  if (r == WAIT_TIMEOUT) SetLastError(ERROR_TIMEOUT);
  return false;
}

// Runs `step` on the queue under the lock until it answers (no answer:
// wait for the queue to change, up to the time-out).
template <class Step>
BOOL UntilDone(const std::shared_ptr<QueueHandle>& k, DWORD milliseconds, Step step) {
  // Computed once, so repeated waits share one time-out instead of starting it again.
  auto deadline = hu::Clock::Deadline(milliseconds);
  for (;;) {
    {
      // The lock's scope ends before WaitReady; holding it while waiting would keep the peer from
      // changing the queue.
      Lock lock(*k->seg);
      if (!k->Valid()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      }
      // Tests whether there is an answer, not its value: an optional holding FALSE ends the loop
      // as well.
      if (std::optional<BOOL> done = step(k->object())) return *done;
    }
    // Being ready is no promise: another reader or writer may get in first, so the step runs again
    // under the lock.
    if (!WaitReady(k, deadline)) return FALSE;
  }
}

// The peer end is gone and the queue does not allow that.
bool Broken(const Object& o, bool reading) {
  if (o.qFlags & MSGQUEUE_ALLOW_BROKEN) return false;
  // A reader may still drain stored messages after the last writer has gone; a writer fails as
  // soon as there is no reader, which includes a new queue no reader has opened yet.
  return reading ? o.qWriters == 0 && o.qCount == 0 : o.qReaders == 0;
}

}  // namespace

bool QueuePut(Segment& s, uint32_t index, const void* data, DWORD bytes, DWORD flags) {
  Object& o = s.table->objects[index];
  // The caller must hold the table lock. False does not say whether the queue is full or the
  // message too long, so WriteMsgQueue checks the length beforehand.
  if (o.kind != Kind::Queue || o.qCount >= o.qMaxMessages || bytes > o.qMaxBytes) return false;
  uint8_t* slot = Slot(s, o, o.qHead + o.qCount);
  PutU32(slot, bytes);
  PutU32(slot + 4, flags);
  memcpy(slot + kSlotHeader, data, bytes);
  ++o.qCount;
  WakeWaiters(s, index);
  return true;
}

}  // namespace hu::kernel

using namespace hu::kernel;

HANDLE CreateMsgQueue(LPCWSTR name, LPMSGQUEUEOPTIONS options) {
  if (!options || options->dwSize != sizeof(MSGQUEUEOPTIONS) || options->cbMaxMessage == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const MSGQUEUEOPTIONS opts = *options;
  const bool write = !opts.bReadAccess;
  return CreateOrOpenObject(
      Kind::Queue, name, ERROR_OUTOFMEMORY,
      [&opts](Segment& s, uint32_t index) {
        // Runs for a fresh queue only; when the name exists, the limits and flags in the options
        // are ignored and just the read or write choice counts.
        return static_cast<DWORD>(InitQueue(s, s.table->objects[index], opts) ? ERROR_SUCCESS : ERROR_OUTOFMEMORY);
      },
      [write](Segment& s, uint32_t index) {
        Object& o = s.table->objects[index];
        // Runs for fresh and opened queues alike; OnRelease takes the count back when the handle
        // closes.
        ++(write ? o.qWriters : o.qReaders);
        WakeWaiters(s, index);
      },
      [write](SegmentPtr s, uint32_t index, uint32_t generation) {
        auto k = std::make_shared<QueueHandle>(std::move(s), index, generation, Kind::Queue);
        // Must match the end counted above, since OnRelease picks the counter to lower from it.
        k->writeAccess = write;
        return k;
      });
}

BOOL ReadMsgQueue(HANDLE h, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead, DWORD milliseconds,
                  DWORD* flags) {
  auto k = ReferenceQueue(h, false);
  if (!k) return FALSE;
  return UntilDone(k, milliseconds, [&](Object& o) -> std::optional<BOOL> {
    if (o.qCount > 0) {
      const uint8_t* slot = Slot(*k->seg, o, o.qHead);
      DWORD length = GetU32(slot);
      // Reported before the size check, so a caller whose buffer is too small learns the needed
      // length; the message stays queued for another try.
      if (bytesRead) *bytesRead = length;
      if (!buffer || bufferSize < length) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      memcpy(buffer, slot + kSlotHeader, length);
      if (flags) *flags = GetU32(slot + 4);
      // Wraps at the end of the ring: with 4 slots, head goes from 3 to 0.
      o.qHead = (o.qHead + 1) % o.qMaxMessages;
      --o.qCount;
      WakeWaiters(*k->seg, k->index);  // room for writers
      return TRUE;
    }
    // Reached only with no message stored, so remaining messages are delivered before the break is
    // reported.
    if (Broken(o, true)) {
      SetLastError(ERROR_PIPE_NOT_CONNECTED);
      return FALSE;
    }
    return std::nullopt;
  });
}

BOOL WriteMsgQueue(HANDLE h, LPVOID buffer, DWORD dataSize, DWORD milliseconds, DWORD flags) {
  auto k = ReferenceQueue(h, true);
  if (!k) return FALSE;
  // An empty message may come without a buffer.
  if (dataSize && !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return UntilDone(k, milliseconds, [&](Object& o) -> std::optional<BOOL> {
    // No amount of waiting would make this message fit, so it fails at once instead of using up
    // the time-out.
    if (dataSize > o.qMaxBytes) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    if (Broken(o, false)) {
      SetLastError(ERROR_PIPE_NOT_CONNECTED);
      return FALSE;
    }
    if (QueuePut(*k->seg, k->index, buffer, dataSize, flags)) return TRUE;
    return std::nullopt;
  });
}

BOOL CloseMsgQueue(HANDLE h) {
  // Looks the handle up without the Valid() test of ReferenceAny, so a queue handle whose segment
  // is detached can still be closed.
  if (!std::dynamic_pointer_cast<QueueHandle>(hu::ReferenceHandle(h))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(h);
}

namespace hu::kernel {

// Hands out the slot and its generation in place of the handle, so the generation must be checked
// before later use. On failure the outputs stay untouched.
bool ResolveQueue(HANDLE queue, SegmentPtr* seg, uint32_t* index, uint32_t* generation) {
  auto k = std::dynamic_pointer_cast<QueueHandle>(ReferenceAny(queue));
  if (!k) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  *seg = k->seg;
  *index = k->index;
  *generation = k->generation;
  return true;
}

bool QueuePutIfAlive(Segment& s, uint32_t index, uint32_t generation, const std::vector<uint8_t>& record) {
  if (s.detached) return false;
  Lock lock(s);
  if (s.table->objects[index].generation != generation) return false;
  // Does not wait: when the queue is full the record is not stored and the result is false.
  return QueuePut(s, index, record.data(), static_cast<DWORD>(record.size()), 0);
}

// Takes no lock itself, unlike QueuePutIfAlive, so the caller must hold it. Only the sign of delta
// matters: a delta of 3 still adds one writer.
void CountQueueWriter(Segment& s, uint32_t index, uint32_t generation, int delta) {
  Object& o = s.table->objects[index];
  if (o.kind != Kind::Queue || o.generation != generation) return;
  if (delta > 0) ++o.qWriters;
  if (delta < 0 && o.qWriters) --o.qWriters;
}

}  // namespace hu::kernel
