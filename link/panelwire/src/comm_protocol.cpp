#include <panelwire/comm_protocol.h>
#include <panelwire/mmi_utils.h>

#include "named_thread.h"

#include <platform/clock.h>
#include <platform/win32.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>

namespace MMI {
namespace {

constexpr DWORD kIdlePollMs = 20;
std::atomic<DWORD> g_idleLookMs{kIdlePollMs};

// The 20 ms look is a safety net: every put and the stop wake a queue at
// once. It lasts 20 ms of host time, so a layer clock run faster (a test's
// HEADUNIT_TIME_SCALE) does not make the eighteen idle threads spin.
DWORD IdleLook() { return static_cast<DWORD>(g_idleLookMs.load() * hu::Clock::Scale()); }

// Framelink's answer while its send queue is full; it frames one queued
// message per turn and repeats the turn after 10 ms.
constexpr int kSendQueueFull = -6;
constexpr DWORD kSendRetryMs = 10;
constexpr int kStopWaitMs = 2000;
constexpr uint32_t kLogRotateAbove = 1048576;
constexpr size_t kLogTextMax = 512;
constexpr const wchar_t* kLogFile = L"LogFileCom.txt";
constexpr const wchar_t* kLogOldFile = L"LogOldCom.txt";
constexpr const char* kLogSource = "CommProtocol";

CommProtocol* g_instance = nullptr;

// The program's path up to and including the backslash in front of the
// first "Apps", then "Logs\"; just "Logs\" without "\Apps".
std::wstring LogFolderOfProgram() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring program(path);
  const size_t apps = program.find(L"\\Apps");
  if (apps == std::wstring::npos) return L"Logs\\";
  return program.substr(0, apps + 1) + L"Logs\\";
}

void LogDrop(const TAVRIS::CMuxInfo& info) {
  wchar_t line[128];
  if (hu::ms_snwprintf(line, 128, L"HN MMI: CommProtocol: ring of channel %d full, message 0x%04X dropped\r\n",
                       info.ch, info.cmd) >= 0) {
    OutputDebugStringW(line);
  }
}

int CMuxReceiveCallback(TAVRIS::CMuxInfo* info) {
  if (info) CommProtocol::getInstance()->ReadInfo(*info);
  return 0;
}

bool ValidChannel(int channel) { return channel >= 0 && channel < kCMuxChannelCount; }

}  // namespace

// ---- CMuxMessageRing ---------------------------------------------------------

bool CMuxMessageRing::Put(const TAVRIS::CMuxInfo& info) {
  const uint32_t w = m_writeCount.load(std::memory_order_relaxed);
  if (w - m_readCount.load(std::memory_order_acquire) >= kCapacity) {
    m_dropped.fetch_add(1);
    return false;
  }
  Message& slot = m_slots[w % kCapacity];
  slot.info = info;
  slot.payload.reset();
  if (info.length > 0 && info.pData) {
    slot.payload.reset(new uint8_t[info.length]);
    std::memcpy(slot.payload.get(), info.pData, info.length);
  } else {
    slot.info.length = 0;
  }
  slot.info.pData = slot.payload.get();
  m_writeCount.store(w + 1, std::memory_order_release);
  return true;
}

bool CMuxMessageRing::Take(Message& out) {
  const uint32_t r = m_readCount.load(std::memory_order_relaxed);
  if (r == m_writeCount.load(std::memory_order_acquire)) return false;
  out = std::move(m_slots[r % kCapacity]);
  m_readCount.store(r + 1, std::memory_order_release);
  return true;
}

bool CMuxMessageRing::IsEmpty() const {
  return m_readCount.load(std::memory_order_acquire) == m_writeCount.load(std::memory_order_acquire);
}

uint32_t CMuxMessageRing::Dropped() const { return m_dropped.load(); }

// ---- ChannelQueue ------------------------------------------------------------

void ChannelQueue::Subscribe(CommProtocolReadableBase* reader) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (ReaderEntry& e : m_readers) {
    if (e.reader == reader) {
      e.enabled->store(true);
      return;
    }
  }
  m_readers.push_back({reader, std::make_shared<std::atomic<bool>>(true)});
  m_listChanged = true;
}

void ChannelQueue::Unsubscribe(CommProtocolReadableBase* reader) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (ReaderEntry& e : m_readers) {
    if (e.reader == reader) e.enabled->store(false);
  }
}

void ChannelQueue::RefreshSnapshot() {
  std::lock_guard<std::mutex> guard(m_lock);
  std::erase_if(m_readers, [](const ReaderEntry& e) { return !e.enabled->load(); });
  m_snapshot = m_readers;
  m_listChanged = false;
}

DWORD ChannelQueue::ThreadProc(LPVOID self) {
  static_cast<ChannelQueue*>(self)->Run();
  return 0;
}

void ChannelQueue::Run() {
  CMuxMessageRing::Message message;
  while (!m_stop) {
    if (m_ring.IsEmpty()) {
      // The 20 ms look stays; a message put meanwhile is taken at once.
      WaitForSingleObject(m_wake, IdleLook());
      continue;
    }
    if (m_listChanged) RefreshSnapshot();
    m_delivering = true;
    if (!m_ring.Take(message)) {
      m_delivering = false;
      continue;
    }
    for (const ReaderEntry& e : m_snapshot) {
      if (!e.enabled->load()) continue;
      try {
        e.reader->ReadInfo(message.info);
      } catch (...) {
        // A reader's failure must not end the channel.
      }
    }
    message.payload.reset();
    m_delivering = false;
  }
  m_ended = true;
}

// ---- OutgoingMessageQueue ------------------------------------------------------

void OutgoingMessageQueue::SetSendFunction(SendFunction send) { m_send = send; }

void OutgoingMessageQueue::Queue(const TAVRIS::CMuxInfo& info) {
  const bool update = info.ch == TAVRIS::CMUX_CH_UPDATE;
  bool kept;
  {
    std::lock_guard<std::mutex> guard(update ? m_lockA : m_lockB);
    kept = (update ? m_ringA : m_ringB).Put(info);
  }
  if (!kept) LogDrop(info);
  SetEvent(m_wake);
}

bool OutgoingMessageQueue::TakeFrom(CMuxMessageRing& ring, std::mutex& lock, CMuxMessageRing::Message& out) {
  std::lock_guard<std::mutex> guard(lock);
  return ring.Take(out);
}

void OutgoingMessageQueue::SendOne(CMuxMessageRing::Message& message) {
  // A message refused for a full send queue is offered again after the
  // driver's next turn: answers to a burst of the unit's messages keep
  // their order and none is lost. Any other refusal (channel not
  // established, payload too long, driver closed) loses the message.
  try {
    for (SendFunction send = m_send.load(); send && send(&message.info) == kSendQueueFull && !m_stop;
         send = m_send.load()) {
      Sleep(kSendRetryMs);
    }
  } catch (...) {
  }
  message.payload.reset();
}

bool OutgoingMessageQueue::TakeNext(CMuxMessageRing& ring, std::mutex& lock, CMuxMessageRing::Message& out) {
  m_sending = true;
  if (TakeFrom(ring, lock, out)) return true;
  m_sending = false;
  return false;
}

bool OutgoingMessageQueue::DrainA() {
  CMuxMessageRing::Message message;
  bool sent = false;
  while (!m_stop && TakeNext(m_ringA, m_lockA, message)) {
    SendOne(message);
    m_sending = false;
    sent = true;
  }
  return sent;
}

DWORD OutgoingMessageQueue::ThreadProc(LPVOID self) {
  static_cast<OutgoingMessageQueue*>(self)->Run();
  return 0;
}

// Channel 7 first: after each message of ring B, ring A is emptied again.
void OutgoingMessageQueue::Run() {
  CMuxMessageRing::Message message;
  while (!m_stop) {
    bool sent = DrainA();
    while (!m_stop && TakeNext(m_ringB, m_lockB, message)) {
      SendOne(message);
      m_sending = false;
      DrainA();
      sent = true;
    }
    if (!sent) WaitForSingleObject(m_wake, IdleLook());
  }
  m_ended = true;
}

// ---- CommProtocol ----------------------------------------------------------------

void CommProtocol::SetIdleLook(DWORD ms) { g_idleLookMs = ms; }

CommProtocol* CommProtocol::getInstance() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_instance = new CommProtocol;
    g_instance->StartThreads();
    // After the threads (and so the layer's own exit handlers) exist, so
    // this runs first at exit: the threads end before the layer leaves.
    std::atexit(StopAtExit);
  });
  return g_instance;
}

CommProtocol::CommProtocol() : m_logFolder(LogFolderOfProgram()) { m_outgoing.m_send = &::Send; }

CommProtocol::~CommProtocol() { StopThreads(); }

void CommProtocol::StartThreads() {
  for (ChannelQueue& q : m_channels) q.m_wake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  m_outgoing.m_wake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  for (ChannelQueue& q : m_channels) {
    q.m_thread = createNamedThread(ChannelQueue::ThreadProc, &q, L"ChannelQueue", 0);
  }
  m_outgoing.m_thread =
      createNamedThread(OutgoingMessageQueue::ThreadProc, &m_outgoing, L"OutgoingMessageQueueThread", 0);
}

void CommProtocol::StopThreads() {
  for (ChannelQueue& q : m_channels) {
    q.m_stop = true;
    SetEvent(q.m_wake);
  }
  m_outgoing.m_stop = true;
  SetEvent(m_outgoing.m_wake);
  for (ChannelQueue& q : m_channels) JoinEndedThread(q.m_thread, q.m_ended, kStopWaitMs);
  JoinEndedThread(m_outgoing.m_thread, m_outgoing.m_ended, kStopWaitMs);
}

void CommProtocol::StopAtExit() {
  if (g_instance) g_instance->StopThreads();
}

int CommProtocol::Subscribe(TAVRIS::CMuxChannel channel, CommProtocolReadableBase* reader) {
  if (!reader || !ValidChannel(channel)) return 0;
  m_channels[channel].Subscribe(reader);
  reader->SetEnabled(true);
  return 0;
}

int CommProtocol::Unsubscribe(TAVRIS::CMuxChannel channel, CommProtocolReadableBase* reader) {
  if (!reader || !ValidChannel(channel)) return 0;
  reader->SetEnabled(false);
  m_channels[channel].Unsubscribe(reader);
  return 0;
}

int CommProtocol::InitCMux(int port, int baud, bool log) {
  m_log = log;
  return ::Init(port, baud, CMuxReceiveCallback);
}

int CommProtocol::ExitCMux() {
  ::Exit();
  return 0;
}

int CommProtocol::SendCMux(const TAVRIS::CMuxInfo& info) {
  m_outgoing.Queue(info);
  return 0;
}

int CommProtocol::ControlCMux(TAVRIS::CMuxChannel channel, bool on) {
  if (ControlFunction control = m_control.load()) return control(channel, on);
  return ::Control(channel, on ? 1 : 0);
}

void CommProtocol::SetControlFunction(ControlFunction control) { m_control = control; }

// Each ring is looked at before its thread's flag: a message taken after
// the ring was seen empty was put after this call began.
bool CommProtocol::Settled() const {
  for (const ChannelQueue& q : m_channels) {
    if (!q.m_ring.IsEmpty() || q.m_delivering) return false;
  }
  return m_outgoing.m_ringA.IsEmpty() && m_outgoing.m_ringB.IsEmpty() && !m_outgoing.m_sending;
}
int CommProtocol::ClearCMux(TAVRIS::CMuxChannel channel) { return ::Clear(channel); }
int CommProtocol::StatusCMux() { return ::Status(); }
int CommProtocol::CountsCMux(int type) { return ::Counts(type); }
int CommProtocol::ErrorLogCMux(char* buffer) { return ::ErrorLog(reinterpret_cast<unsigned char*>(buffer)); }
int CommProtocol::GetCMuxModem() { return ::GetModem(); }
int CommProtocol::SetCMuxModem(int value) { return ::SetModem(value); }

int CommProtocol::ReadInfo(const TAVRIS::CMuxInfo& info) {
  if (m_log) {
    char record[8] = {};
    const int n = ErrorLogCMux(record);
    if (n > 0) {
      record[n < 6 ? n : 6] = '\0';
      LogLine(kLogSource, "last Framelink error = %s", record);
      LogLine(kLogSource, "Framelink rxOverflow = %d", CountsCMux(2));
      LogLine(kLogSource, "Framelink rxCRCError = %d", CountsCMux(3));
    }
  }
  if (!ValidChannel(info.ch)) return 0;
  ChannelQueue& queue = m_channels[info.ch];
  if (!queue.m_ring.Put(info)) LogDrop(info);
  SetEvent(queue.m_wake);
  return 0;
}

// One line "DD-MM hh:mm:ss <source>: <text>\n" (UTC), the file rotated
// first when it grew above 1 MiB. A file that cannot be opened loses it.
void CommProtocol::LogLine(const char* source, const char* format, ...) {
  char text[kLogTextMax];
  va_list args;
  va_start(args, format);
  hu::ms_vsnprintf(text, sizeof text, format, args);  // a longer text is cut
  va_end(args);
  SYSTEMTIME t;
  GetSystemTime(&t);
  char prefix[64];
  hu::ms_snprintf(prefix, sizeof prefix, "%02d-%02d %02d:%02d:%02d %s: ", t.wDay, t.wMonth, t.wHour, t.wMinute,
                  t.wSecond, source);

  std::lock_guard<std::mutex> guard(m_logLock);
  const std::wstring path = m_logFolder + kLogFile;
  if (MMIUtils::GetFileSize(path) > kLogRotateAbove) {
    const std::wstring old = m_logFolder + kLogOldFile;
    ::DeleteFileW(old.c_str());
    ::MoveFileW(path.c_str(), old.c_str());
  }
  if (FILE* f = hu::fopen(path.c_str(), "ab")) {
    std::fputs(prefix, f);
    std::fputs(text, f);
    std::fputs("\n", f);
    std::fclose(f);
  }
}

}  // namespace MMI
