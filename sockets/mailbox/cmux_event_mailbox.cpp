// The mailbox endpoint: slot claim, named objects, block codec, local
// queue and worker loop.
#include "cmux_event_mailbox.h"

#include <platform/byte_order.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace cmux_block {

// The caller holds the block's mutex and passes a nonzero id, since 0 marks a free block. Numbers
// are stored high byte first. A length that is too large returns false before anything is changed.
bool Write(uint8_t* block, uint32_t id, uint16_t respCmd, int32_t ch, uint16_t cmd, uint16_t length,
           const uint8_t* payload) {
  if (length > kMaxPayload) return false;
  hu::be::Put32(block + kIdOffset, id);
  hu::be::Put16(block + kRespCmdOffset, respCmd);
  // One byte holds the channel, so a number above 255 would read back as its low eight bits.
  block[kChannelOffset] = static_cast<uint8_t>(ch & 0xFF);
  hu::be::Put16(block + kCmdOffset, cmd);
  hu::be::Put16(block + kLengthOffset, length);
  if (length) memcpy(block + kPayloadOffset, payload, length);
  return true;
}

uint32_t ReadId(const uint8_t* block) { return hu::be::Get32(block + kIdOffset); }

// Zeroing the id alone frees the block; the old payload stays behind it until the next write.
void ClearId(uint8_t* block) { hu::be::Put32(block + kIdOffset, 0); }

// False means either a free block or a length that does not fit; the caller tells them apart by
// the id. The length comes from another process, so it is tested before it sizes the copy.
bool Read(const uint8_t* block, Record& out) {
  out.id = ReadId(block);
  if (out.id == 0) return false;
  const uint16_t length = hu::be::Get16(block + kLengthOffset);
  if (length > kMaxPayload) return false;
  out.respCmd = hu::be::Get16(block + kRespCmdOffset);
  out.ch = block[kChannelOffset];
  out.cmd = hu::be::Get16(block + kCmdOffset);
  out.payload.assign(block + kPayloadOffset, block + kPayloadOffset + length);
  return true;
}

}  // namespace cmux_block

namespace {

// The worker's wake-up period for looking at its running flag; the stop
// event ends a wait at once.
constexpr DWORD kIdleWaitMs = 10000;
// Limits the mutex waits while an endpoint is set up and when a block is cleared; reading and
// writing a record wait without limit.
constexpr DWORD kClearWaitMs = 3000;
// A write that found the block not free is tried again this often.
constexpr DWORD kRetryMs = 100;

// Widens byte by byte, which is right for plain ASCII object names.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A wait on a block mutex: an abandoned mutex (its holder died) is ours.
bool Obtained(DWORD result) { return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0; }

// Starts at 0 with a maximum of 1, so it holds one permission at most. If the peer created it
// first, this opens the peer's semaphore with its present count.
HANDLE CreateUnitSemaphore(const std::wstring& name) { return CreateSemaphore(nullptr, 0, 1, name.c_str()); }

// The mapping goes out through the parameter even when the view fails, so that the destructor can
// close it. An existing name maps the same memory, with whatever the peer has written there.
uint8_t* MapBlock(const std::wstring& name, HANDLE& mapping) {
  mapping = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, cmux_block::kBlockSize, name.c_str());
  if (!mapping) return nullptr;
  return static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
}

void CloseIf(HANDLE& h) {
  if (h) CloseHandle(h);
  h = nullptr;
}

// For a client in slot 0 this gives "CMUX_EVENT_CLIENT_ID_0MUTEX".
std::string ClaimName(bool isClient, int slot) {
  return std::string(isClient ? "CMUX_EVENT_CLIENT_ID_" : "CMUX_EVENT_SERVER_ID_") + std::to_string(slot) + "MUTEX";
}

}  // namespace

// ---- WorkerThread ----------------------------------------------------------

WorkerThread::WorkerThread() : m_stopEvent(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}

// The derived part is already gone here, so a class whose Run uses its own members has to call
// StopThread in its own destructor, as CmuxEventMailbox does.
WorkerThread::~WorkerThread() {
  StopThread();
  CloseIf(m_stopEvent);
}

DWORD WINAPI WorkerThread::ThreadProc(LPVOID self) {
  auto* worker = static_cast<WorkerThread*>(self);
  // Set here as well as in StartThread, because the new thread may run before CreateThread has
  // returned there.
  worker->m_threadId = GetCurrentThreadId();
  worker->Run();
  return 0;
}

bool WorkerThread::StartThread() {
  if (m_thread) return true;
  // The event and the flag are made ready before the thread exists; otherwise the worker could see
  // the last stop and leave at once.
  ResetEvent(m_stopEvent);
  m_running = true;
  DWORD id = 0;
  m_thread = CreateThread(nullptr, 0, ThreadProc, this, 0, &id);
  if (m_thread) {
    m_threadId = id;
  } else {
    m_running = false;
  }
  return m_thread != nullptr;
}

// Waits without limit for Run to return, so it must not be called on the worker itself. A second
// call does nothing more, and StartThread may follow.
void WorkerThread::StopThread() {
  m_running = false;
  if (!m_thread) return;
  SetEvent(m_stopEvent);
  WaitForSingleObject(m_thread, INFINITE);
  CloseIf(m_thread);
}

// ---- CmuxEventMailbox ------------------------------------------------------

CmuxEventMailbox::CmuxEventMailbox(bool isClient, CmuxEventOwner* owner) : m_owner(owner) {
  // With both slots taken no objects are created, and QueueCmuxEvent drops what it is given
  // because there is no m_freePlaces.
  if (ClaimSlot(isClient) != 0) return;
  CreateObjects(isClient);
  NudgePeer(isClient);
}

CmuxEventMailbox::~CmuxEventMailbox() {
  // The worker uses the views and handles released below, so it has to end first.
  StopThread();
  if (m_outView) UnmapViewOfFile(m_outView);
  if (m_inView) UnmapViewOfFile(m_inView);
  for (HANDLE* h : {&m_outMapping, &m_inMapping, &m_outMutex, &m_inMutex, &m_claim, &m_inEmpty, &m_inFull,
                    &m_outEmpty, &m_outFull, &m_freePlaces, &m_queued}) {
    CloseIf(*h);
  }
  // The critical section exists only if a slot was claimed.
  if (m_lockReady) DeleteCriticalSection(&m_queueLock);
}

// The existence of the named mutex is the claim; nobody locks it. The handle is kept until
// destruction, and if the process dies the system closes it, which frees the slot.
LONG CmuxEventMailbox::ClaimSlot(bool isClient) {
  for (int n = 0; n < 2; ++n) {
    HANDLE claim = CreateMutex(nullptr, FALSE, Wide(ClaimName(isClient, n)).c_str());
    if (!claim) return -1;
    // The handle then refers to the other holder's mutex. Keeping it open would hold the slot
    // taken after that holder had gone.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(claim);
      continue;
    }
    m_claim = claim;
    m_slot = n;
    return 0;
  }
  return -1;
}

void CmuxEventMailbox::CreateObjects(bool isClient) {
  const std::string slot = std::to_string(m_slot);
  // The names cross over: a client in slot 0 reads from "CMUX_EVENT_RX_0", which is the block the
  // server in slot 0 writes to.
  const std::wstring in = Wide((isClient ? "CMUX_EVENT_RX_" : "CMUX_EVENT_TX_") + slot);
  const std::wstring out = Wide((isClient ? "CMUX_EVENT_TX_" : "CMUX_EVENT_RX_") + slot);
  InitializeCriticalSection(&m_queueLock);
  m_lockReady = true;
  m_inEmpty = CreateUnitSemaphore(in + L"EMPTY");
  m_inFull = CreateUnitSemaphore(in + L"FULL");
  m_outEmpty = CreateUnitSemaphore(out + L"EMPTY");
  m_outFull = CreateUnitSemaphore(out + L"FULL");
  // The two semaphores count the local queue from both ends: free places start at the maximum,
  // queued records at 0.
  m_freePlaces = CreateSemaphore(nullptr, kQueuePlaces, kQueuePlaces, nullptr);
  m_queued = CreateSemaphore(nullptr, 0, kQueuePlaces, nullptr);
  m_inView = MapBlock(in + L"DATA", m_inMapping);
  m_inMutex = CreateMutex(nullptr, FALSE, (in + L"MUTEX").c_str());
  m_outView = MapBlock(out + L"DATA", m_outMapping);
  m_outMutex = CreateMutex(nullptr, FALSE, (out + L"MUTEX").c_str());
  // A record left over from an earlier holder of the slot is discarded. This comes before the
  // release of "EMPTY", so that the peer finds the block free.
  if (m_inView && m_inMutex && Obtained(WaitForSingleObject(m_inMutex, kClearWaitMs))) {
    cmux_block::ClearId(m_inView);
    ReleaseMutex(m_inMutex);
  }
  ReleaseSemaphore(m_inEmpty, 1, nullptr);  // the peer may write
}

// A peer that lost its partner while holding this direction's "EMPTY" (or
// before releasing "FULL") would leave the direction stuck for good: when a
// peer is attached, give the outgoing direction one push that matches the
// block's state. A release above the maximum changes nothing.
void CmuxEventMailbox::NudgePeer(bool isClient) {
  HANDLE peer = hu::OpenExistingMutex(Wide(ClaimName(!isClient, m_slot)).c_str());
  if (!peer) return;
  // The handle only served to show that a peer is there; held longer, it would keep the peer's
  // claim alive.
  CloseHandle(peer);
  if (!m_outView || !m_outMutex || !Obtained(WaitForSingleObject(m_outMutex, kClearWaitMs))) return;
  const bool free = cmux_block::ReadId(m_outView) == 0;
  ReleaseMutex(m_outMutex);
  // A free block gives this side's own worker the permission to write; a full one wakes the peer
  // to read it.
  ReleaseSemaphore(free ? m_outEmpty : m_outFull, 1, nullptr);
}

LONG CmuxEventMailbox::OnNamedEvent(const TAVRIS::CMuxInfo& info, uint32_t id, uint16_t respCmd) {
  return m_owner ? m_owner->OnNamedEvent(info, id, respCmd) : 0;
}

// Returns -1 without a block or mutex, -2 when the mutex wait fails, -3 while the peer has not yet
// cleared the last record and -4 for a record that cannot be written. SendNextCmuxEvent treats
// each as a reason to try again.
LONG CmuxEventMailbox::WriteCmuxEvent(uint32_t id, const TAVRIS::CMuxInfo& info, uint16_t respCmd) {
  if (!m_outView || !m_outMutex) return -1;
  if (!Obtained(WaitForSingleObject(m_outMutex, INFINITE))) return -2;
  LONG result = 0;
  if (cmux_block::ReadId(m_outView) != 0) {
    result = -3;
  } else if ((info.length && !info.pData) ||
             !cmux_block::Write(m_outView, id, respCmd, info.ch, info.cmd, info.length, info.pData)) {
    result = -4;
  }
  ReleaseMutex(m_outMutex);
  return result;
}

// The record is copied out under the mutex and handled after its release, so a slow handler does
// not hold up the peer on the mutex. The id is cleared after the handler returns; until then a
// write by the peer gets -3.
LONG CmuxEventMailbox::ReadCmuxEvent() {
  if (!m_inView || !m_inMutex) return -2;
  if (!Obtained(WaitForSingleObject(m_inMutex, INFINITE))) return -1;
  cmux_block::Record record;
  const bool full = cmux_block::Read(m_inView, record);
  const bool malformed = !full && cmux_block::ReadId(m_inView) != 0;
  ReleaseMutex(m_inMutex);
  if (!full) {
    if (malformed) ClearCmuxEvent();  // a length that cannot fit: drop it, free the block
    return -2;
  }
  // pData points into the local record, so a handler that needs the bytes later has to copy them.
  TAVRIS::CMuxInfo info{record.ch, record.cmd, static_cast<uint16_t>(record.payload.size()),
                        record.payload.empty() ? nullptr : record.payload.data()};
  const LONG result = OnNamedEvent(info, record.id, record.respCmd);
  ClearCmuxEvent();
  return result;
}

LONG CmuxEventMailbox::ClearCmuxEvent() {
  if (!m_inView || !m_inMutex || !Obtained(WaitForSingleObject(m_inMutex, kClearWaitMs))) return -2;
  cmux_block::ClearId(m_inView);
  ReleaseMutex(m_inMutex);
  return 0;
}

// Does not wait for the peer or for room, and answers 0 for a dropped message too, so the result
// does not show that anything was queued.
LONG CmuxEventMailbox::QueueCmuxEvent(uint32_t id, const TAVRIS::CMuxInfo& info, uint16_t respCmd) {
  if (info.length > cmux_block::kMaxPayload || (info.length && !info.pData)) {
    // It could never be written: keep it out of the queue, where it would
    // block every message behind it.
    const uint32_t drops = ++m_oversizeDrops;
    char line[160];
    snprintf(line, sizeof line, "HN MMI: CmuxEventMailbox::QueueCmuxEvent() dropped a message of %u bytes (%u dropped)\r\n",
             static_cast<unsigned>(info.length), static_cast<unsigned>(drops));
    OutputDebugStringA(line);
    return 0;
  }
  if (!m_freePlaces || WaitForSingleObject(m_freePlaces, 0) != WAIT_OBJECT_0) return 0;  // full: dropped
  QueuedRecord record{id, info.ch, info.cmd, info.length, nullptr, respCmd};
  if (info.length) {
    // The caller's bytes need to last only for this call, so the record takes its own copy.
    record.payload.reset(new uint8_t[info.length]);
    memcpy(record.payload.get(), info.pData, info.length);
  }
  EnterCriticalSection(&m_queueLock);
  m_queue.push_back(std::move(record));
  LeaveCriticalSection(&m_queueLock);
  // Released after the record is in the queue, so a worker woken by it finds something to send.
  ReleaseSemaphore(m_queued, 1, nullptr);
  return 0;
}

// The front record stays queued until it is written, so a failed write loses nothing and keeps the
// order. An empty queue counts as success.
bool CmuxEventMailbox::SendNextCmuxEvent() {
  EnterCriticalSection(&m_queueLock);
  if (m_queue.empty()) {
    LeaveCriticalSection(&m_queueLock);
    return true;
  }
  QueuedRecord front = m_queue.front();
  LeaveCriticalSection(&m_queueLock);
  TAVRIS::CMuxInfo info{front.ch, front.cmd, front.length, front.payload.get()};
  // Written without the queue lock, so callers can queue meanwhile. They add at the back and only
  // the worker removes, so the record popped below is the one written.
  if (WriteCmuxEvent(front.id, info, front.respCmd) < 0) return false;
  EnterCriticalSection(&m_queueLock);
  m_queue.pop_front();
  LeaveCriticalSection(&m_queueLock);
  return true;
}

LONG CmuxEventMailbox::SetNamedEvent(const char* name) {
  if (!name || !*name) return -1;
  // A manual-reset event stays set until someone resets it. It lasts only while a handle is open,
  // so a waiting program must have opened it before this handle is closed.
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, Wide(name).c_str());
  if (!event) return -2;
  SetEvent(event);
  CloseHandle(event);
  return 0;
}

// "EMPTY" goes back even when nothing usable was read: the "FULL" that woke the worker is used up,
// and without this the peer could not write again.
void CmuxEventMailbox::ReadAndRelease() {
  ReadCmuxEvent();
  ReleaseSemaphore(m_inEmpty, 1, nullptr);
}

// With the peer's permission ("EMPTY" taken): waits for a queued message,
// reading incoming ones meanwhile, and writes it. A write that fails (the
// block not yet free) keeps the permission and is tried again, so only a
// written record releases "FULL" and a free place. False when stopped.
bool CmuxEventMailbox::SendAfterPermission() {
  // When several objects are signalled the lowest index wins, so incoming records come before
  // outgoing ones. "EMPTY" is absent because the permission is already held.
  const HANDLE waitSet[3] = {m_inFull, m_queued, StopEvent()};
  while (IsRunning()) {
    const DWORD woke = WaitForMultipleObjects(3, waitSet, FALSE, kIdleWaitMs);
    if (woke == WAIT_OBJECT_0) {
      ReadAndRelease();
    } else if (woke == WAIT_OBJECT_0 + 1) {
      const HANDLE retrySet[2] = {m_inFull, StopEvent()};
      // The count of m_queued was taken by the wait above, so this loop must see the record
      // through. Reading goes on between attempts, so that two sides trying to send do not block
      // each other.
      while (!SendNextCmuxEvent()) {
        const DWORD r = WaitForMultipleObjects(2, retrySet, FALSE, kRetryMs);
        if (r == WAIT_OBJECT_0) ReadAndRelease();
        if (r == WAIT_OBJECT_0 + 1 || r == WAIT_FAILED || !IsRunning()) return false;
      }
      ReleaseSemaphore(m_outFull, 1, nullptr);
      ReleaseSemaphore(m_freePlaces, 1, nullptr);
      return true;
    } else if (woke != WAIT_TIMEOUT) {
      return false;
    }
  }
  return false;
}

// Each "EMPTY" taken pays for one written record; the worker then waits for the peer to hand the
// permission back.
void CmuxEventMailbox::Run() {
  const HANDLE waitSet[3] = {m_inFull, m_outEmpty, StopEvent()};
  while (IsRunning()) {
    const DWORD woke = WaitForMultipleObjects(3, waitSet, FALSE, kIdleWaitMs);
    if (woke == WAIT_OBJECT_0) {
      ReadAndRelease();
    } else if (woke == WAIT_OBJECT_0 + 1) {
      if (!SendAfterPermission()) return;
    } else if (woke != WAIT_TIMEOUT) {
      return;  // stopped, or an object is missing
    }
  }
}

// ---- CmuxEventOwner --------------------------------------------------------

CmuxEventOwner::CmuxEventOwner() {
  // One server endpoint for each of the two slots. The threads are not started here, because a
  // record could then reach OnNamedEvent before the derived class is constructed.
  for (int n = 0; n < 2; ++n) m_mailboxes.push_back(new CmuxEventMailbox(false, this));
}

// Deleting a mailbox stops its worker, but the derived class is gone by then; it has to call
// StopEndpoints in its own destructor.
CmuxEventOwner::~CmuxEventOwner() {
  for (CmuxEventMailbox* m : m_mailboxes) delete m;
}

void CmuxEventOwner::StartEndpoints() {
  for (CmuxEventMailbox* m : m_mailboxes) {
    if (m->Slot() >= 0) m->StartThread();
  }
}

void CmuxEventOwner::StopEndpoints() {
  for (CmuxEventMailbox* m : m_mailboxes) m->StopThread();
}

// Each endpoint queues its own copy, whichever client the id names.
LONG CmuxEventOwner::QueueCmuxEvent(uint32_t id, const TAVRIS::CMuxInfo& info, uint16_t respCmd) {
  for (CmuxEventMailbox* m : m_mailboxes) {
    if (m->QueueCmuxEvent(id, info, respCmd) < 0) return -1;
  }
  return 0;
}

LONG CmuxEventOwner::SetNamedEvent(const char* name) {
  for (CmuxEventMailbox* m : m_mailboxes) {
    if (m->SetNamedEvent(name) < 0) return -1;
  }
  return 0;
}
