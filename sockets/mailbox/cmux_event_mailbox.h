// The mailbox between the MMI process and the processes that use the
// socket library: per client slot one 2000-byte shared block per direction,
// each guarded by a named mutex and paced by the named semaphores "EMPTY"
// (the block may be written) and "FULL" (it holds a message). Each side of
// a slot is one endpoint with its own worker thread, which reads the
// incoming block and writes the outgoing one from a local queue of at most
// 240 messages. The relay server (two endpoints, one per slot) and the
// socket library (one client endpoint) each compile this source; nothing of
// it is exported.
//
// Threads: QueueCmuxEvent from any thread of the owning process;
// OnNamedEvent runs on the endpoint's worker; construction, StartThread and
// destruction on one thread.
#pragma once

#include <framelink/cmux.h>
#include <platform/win32.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// A message identifier from its two characters, the first in the low byte.
constexpr uint16_t CmuxMessageId(char first, char second) {
  return static_cast<uint16_t>(static_cast<uint8_t>(first) | static_cast<uint8_t>(second) << 8);
}

// The one object of T of a process (of a library): made by the first
// caller, destroyed by Destroy. `onCreate` runs once, right after the
// object is made (a library registers its clean-up there).
template <class T>
class ProcessObject {
 public:
  static T& Get(void (*onCreate)() = nullptr) {
    std::lock_guard<std::mutex> guard(Lock());
    if (!Instance()) {
      Instance() = new T();
      if (onCreate) onCreate();
    }
    return *Instance();
  }
  static void Destroy() {
    std::lock_guard<std::mutex> guard(Lock());
    delete Instance();
    Instance() = nullptr;
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static T*& Instance() {
    static T* instance = nullptr;
    return instance;
  }
};

// The shared block: byte-exact, big-endian, written and read only through
// these functions.
namespace cmux_block {

constexpr size_t kBlockSize = 2000;
constexpr size_t kIdOffset = 0;
constexpr size_t kRespCmdOffset = 4;
constexpr size_t kChannelOffset = 6;
constexpr size_t kCmdOffset = 7;
constexpr size_t kLengthOffset = 9;
constexpr size_t kPayloadOffset = 11;
constexpr size_t kMaxPayload = kBlockSize - kPayloadOffset;
static_assert(kMaxPayload == 1989);

constexpr uint32_t kEveryClient = 0xFFFFFFFFu;

// One message as the block carries it.
struct Record {
  uint32_t id = 0;
  uint16_t respCmd = 0;
  uint8_t ch = 0;
  uint16_t cmd = 0;
  std::vector<uint8_t> payload;
};

// Writes the record into a block of kBlockSize bytes; false (nothing
// written) when the payload exceeds kMaxPayload.
bool Write(uint8_t* block, uint32_t id, uint16_t respCmd, int32_t ch, uint16_t cmd, uint16_t length,
           const uint8_t* payload);
uint32_t ReadId(const uint8_t* block);
void ClearId(uint8_t* block);
// Reads a block written by the peer: false when it is free (id 0) or its
// length does not fit the block (a peer's fault: nothing is dispatched).
bool Read(const uint8_t* block, Record& out);

}  // namespace cmux_block

// A thread owned by an object. Every wait of the thread includes the stop
// event, so StopThread ends it by itself: clear the flag, set the event,
// join. A thread is never terminated.
class WorkerThread {
 public:
  WorkerThread();
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  virtual void Run() = 0;
  bool StartThread();
  bool IsRunning() const { return m_running.load(); }
  void StopThread();
  // The worker's thread id (0 before it started): set by the starter and
  // by the worker itself, whichever comes first.
  DWORD ThreadId() const { return m_threadId.load(); }

 protected:
  HANDLE StopEvent() const { return m_stopEvent; }

 private:
  static DWORD WINAPI ThreadProc(LPVOID self);

  std::atomic<DWORD> m_threadId{0};
  HANDLE m_thread = nullptr;
  std::atomic<bool> m_running{false};
  HANDLE m_stopEvent = nullptr;
};

class CmuxEventOwner;

class CmuxEventMailbox : public WorkerThread {
 public:
  static constexpr LONG kQueuePlaces = 240;

  // Claims a slot and creates or opens its objects; the worker is started
  // by the owner once it can take OnNamedEvent calls (StartThread).
  CmuxEventMailbox(bool isClient, CmuxEventOwner* owner);
  ~CmuxEventMailbox() override;

  void Run() override;
  // Its own form forwards to the owner; 0 without one.
  virtual LONG OnNamedEvent(const TAVRIS::CMuxInfo& info, uint32_t id, uint16_t respCmd);

  [[nodiscard]] LONG ClaimSlot(bool isClient);
  [[nodiscard]] LONG WriteCmuxEvent(uint32_t id, const TAVRIS::CMuxInfo& info, uint16_t respCmd);
  LONG ReadCmuxEvent();
  LONG ClearCmuxEvent();
  LONG QueueCmuxEvent(uint32_t id, const TAVRIS::CMuxInfo& info, uint16_t respCmd);
  // Writes the front record; true when it was written (or nothing waits).
  bool SendNextCmuxEvent();
  LONG SetNamedEvent(const char* name);

  // The claimed slot, -1 without one.
  int Slot() const { return m_slot; }
  // Messages dropped by QueueCmuxEvent because they could never fit a block.
  uint32_t OversizeDrops() const { return m_oversizeDrops.load(); }

 private:
  struct QueuedRecord {
    uint32_t id;
    int32_t ch;
    uint16_t cmd;
    uint16_t length;
    std::shared_ptr<uint8_t[]> payload;
    uint16_t respCmd;
  };

  void CreateObjects(bool isClient);
  void NudgePeer(bool isClient);
  void ReadAndRelease();
  bool SendAfterPermission();

  HANDLE m_inEmpty = nullptr;
  HANDLE m_inFull = nullptr;
  HANDLE m_outEmpty = nullptr;
  HANDLE m_outFull = nullptr;
  HANDLE m_freePlaces = nullptr;
  HANDLE m_queued = nullptr;
  HANDLE m_outMapping = nullptr;
  uint8_t* m_outView = nullptr;
  HANDLE m_outMutex = nullptr;
  HANDLE m_claim = nullptr;
  HANDLE m_inMapping = nullptr;
  uint8_t* m_inView = nullptr;
  HANDLE m_inMutex = nullptr;
  CRITICAL_SECTION m_queueLock;
  bool m_lockReady = false;
  std::deque<QueuedRecord> m_queue;
  CmuxEventOwner* m_owner = nullptr;
  int m_slot = -1;
  std::atomic<uint32_t> m_oversizeDrops{0};
};

// The server's holder of its two endpoints.
class CmuxEventOwner {
 public:
  CmuxEventOwner();
  virtual ~CmuxEventOwner();
  CmuxEventOwner(const CmuxEventOwner&) = delete;
  CmuxEventOwner& operator=(const CmuxEventOwner&) = delete;

  virtual LONG OnNamedEvent(const TAVRIS::CMuxInfo& info, uint32_t id, uint16_t respCmd) = 0;
  LONG QueueCmuxEvent(uint32_t id, const TAVRIS::CMuxInfo& info, uint16_t respCmd);
  LONG SetNamedEvent(const char* name);

 protected:
  // Starts the endpoints' workers once the derived object is complete.
  void StartEndpoints();
  // Stops them before the derived object goes away.
  void StopEndpoints();

  std::vector<CmuxEventMailbox*> m_mailboxes;
};
