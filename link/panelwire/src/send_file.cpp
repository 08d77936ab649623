// Sending a firmware image to the in-cab unit: the checked start message,
// chunks of 2000 bytes each answered by the unit, and the end message.
#include "send_file_helper.h"

#include <panelwire/comm_protocol.h>

#include "named_thread.h"
#include "update_ids.h"

#include <algorithm>
#include <cstdlib>

namespace MMI {

MMIUpdate::SendFileHelper MMIUpdate::sendFileHelper;

namespace {

constexpr DWORD kStartAnswerMs = 20000;
constexpr DWORD kChunkAnswerMs = 20000;
constexpr DWORD kEndAnswerMs = 3000;
constexpr DWORD kBeforeChunkMs = 100;
constexpr int kChunkAttempts = 4;
constexpr uint32_t kFirmwareChunk = 2000;
constexpr uint32_t kOtherChunk = 756;
constexpr size_t kPartMax = 8;
constexpr int kFallbackJoinMs = 5000;

void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The file's base name (between its last "\" and its last ".") split at
// "-": its second piece, else the default; at most 8 characters.
std::string SoftwarePart(const std::wstring& path, bool firmware) {
  const size_t slash = path.rfind(L'\\');
  std::wstring base = path.substr(slash == std::wstring::npos ? 0 : slash + 1);
  const size_t dot = base.rfind(L'.');
  if (dot != std::wstring::npos) base.erase(dot);
  std::wstring part = firmware ? L"FromMMI" : L"MMI_test";
  const size_t dash = base.find(L'-');
  if (dash != std::wstring::npos) part = base.substr(dash + 1, base.find(L'-', dash + 1) - dash - 1);
  return hu::WideToAcp(part.substr(0, kPartMax));
}

}  // namespace

MMIUpdate::SendFileHelper::SendFileHelper() { InitializeCriticalSection(&m_prepare); }

MMIUpdate::SendFileHelper::~SendFileHelper() {
  StopSendThread();
  if (m_responseEvent) CloseHandle(m_responseEvent);
  if (m_stopEvent) CloseHandle(m_stopEvent);
  DeleteCriticalSection(&m_prepare);
}

// The events are made on first use, not while the library loads (the
// device root and the clock of a process are settled by then).
bool MMIUpdate::SendFileHelper::EnsureEvents() {
  std::lock_guard<std::mutex> guard(m_eventsLock);
  if (!m_responseEvent) m_responseEvent = CreateEvent(nullptr, FALSE, FALSE, L"ResponseEvent");
  if (!m_stopEvent) {
    m_stopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Registered after the layer's own exit handlers: runs before them.
    if (m_stopEvent) std::atexit(StopAtExit);
  }
  return m_responseEvent && m_stopEvent;
}

void MMIUpdate::SendFileHelper::StopAtExit() { sendFileHelper.StopSendThread(); }

// Stops the transfer in progress and waits for its thread to end by
// itself; a thread still suspended is resumed into its stop.
void MMIUpdate::SendFileHelper::StopSendThread() {
  if (!m_sendThread) return;
  m_abort = true;
  SetEvent(m_stopEvent);
  ResumeThread(m_sendThread);
  if (WaitForSingleObject(m_sendThread, INFINITE) == WAIT_OBJECT_0) {
    CloseHandle(m_sendThread);
    m_sendThread = nullptr;
  } else {
    JoinEndedThread(m_sendThread, m_threadEnded, kFallbackJoinMs);
  }
  ResetEvent(m_stopEvent);
  m_running = false;
}

bool MMIUpdate::SendFileHelper::SendFile(const std::wstring& path, bool firmware) {
  EnterCriticalSection(&m_prepare);
  bool result = false;
  if (EnsureEvents()) {
    StopSendThread();
    m_path = path;
    m_firmware = firmware;
    m_headerSize = firmware ? FirmwareHeader::kSize : 0;
    m_chunkSize = firmware ? kFirmwareChunk : kOtherChunk;
    SYSTEMTIME t;
    GetSystemTime(&t);
    m_transferId = uint32_t(t.wYear) + t.wMonth + t.wDay + t.wHour + t.wMinute + t.wSecond;
    m_chunkNumber = 0;
    m_threadEnded = false;
    m_sendThread = createNamedThread(SendThreadProc, this, L"MMIUpdate Send Thread", CREATE_SUSPENDED);
    if (m_sendThread) {
      const std::vector<uint8_t> start = BuildStart();
      bool resumed = false;
      if (!start.empty()) {
        m_abort = false;
        if (ResetEvent(m_responseEvent)) {
          m_running = true;
          resumed = ResumeThread(m_sendThread) != 0xFFFFFFFFu;
          const uint16_t cmd = m_firmware ? kCmdStartFirmware : kCmdStartPackage;
          TAVRIS::CMuxInfo info{TAVRIS::CMUX_CH_UPDATE, cmd, static_cast<uint16_t>(start.size()),
                                const_cast<uint8_t*>(start.data())};
          if (resumed) result = CommProtocol::getInstance()->SendCMux(info) >= 0;
        }
      }
      if (!resumed) StopSendThread();  // a thread is never left suspended
    }
  }
  LeaveCriticalSection(&m_prepare);
  return result;
}

// Firmware mode with a valid image only: the transfer id and the image's
// description as text with a terminating zero; empty otherwise.
std::vector<uint8_t> MMIUpdate::SendFileHelper::BuildStart() {
  if (!m_firmware) return {};
  FirmwareHeader header;
  if (!FirmwareHeader::Check(m_path, header)) return {};
  const std::string version(header.version, std::find(header.version, header.version + 4, '\0'));
  const std::string text = hu::ms_format(
      "FIRMWARE_SIZE=%u;FIRMWARE_CRC=%u;FIRMWARE_MD5=%s;SOFTWARE_PART=%s;FIRMWARE_CHECKSUM=%u;"
      "SOFTWARE_VERSION=%s;COMPILE_TIME=%I64u",
      header.payloadLength, header.crc, CommProtocol::HexOfDigest(header.md5).c_str(),
      SoftwarePart(m_path, m_firmware).c_str(), header.wordChecksum, version.c_str(),
      static_cast<uint64_t>(static_cast<int64_t>(header.compileTime)));
  std::vector<uint8_t> payload;
  payload.reserve(4 + text.size() + 1);  // sized first: GCC 12 misreads the growing insert as an overflow
  PutLe32(payload, m_transferId);
  payload.insert(payload.end(), text.begin(), text.end());
  payload.push_back(0);
  return payload;
}

DWORD MMIUpdate::SendFileHelper::SendThreadProc(LPVOID self) {
  static_cast<SendFileHelper*>(self)->SendThread();
  return 0;
}

void MMIUpdate::SendFileHelper::SendThread() {
  if (WaitAnswer(kStartAnswerMs) == Wait::Answer) {
    bool answered = false;
    bool stopped = false;
    if (FILE* file = hu::fopen(m_path.c_str(), "rb")) {
      if (std::fseek(file, static_cast<long>(m_headerSize), SEEK_SET) == 0) stopped = !SendChunks(file, answered);
      std::fclose(file);
    }
    if (!stopped) {
      std::vector<uint8_t> end;
      PutLe32(end, m_transferId);
      end.push_back(answered ? 0 : 1);
      if (ResetEvent(m_responseEvent)) {
        SendOnChannel(m_firmware ? kCmdEndFirmware : kCmdEndPackage, end);
        WaitAnswer(kEndAnswerMs);
      }
    }
  }
  m_running = false;
  m_threadEnded = true;
}

// Sends chunks while each is answered, none aborted and each was full (a
// payload of whole chunks ends with a chunk of only its number). Abort is
// looked at after a chunk, so the first goes out even after a refused
// start. False when the transfer was stopped.
bool MMIUpdate::SendFileHelper::SendChunks(FILE* file, bool& answered) {
  const uint16_t cmd = m_firmware ? kCmdChunkFirmware : kCmdChunkPackage;
  std::vector<uint8_t> payload;
  for (;;) {
    payload.assign(2 + m_chunkSize, 0);
    const size_t got = std::fread(payload.data() + 2, 1, m_chunkSize, file);
    payload.resize(2 + got);
    const uint32_t number = m_chunkNumber;
    payload[0] = static_cast<uint8_t>(number);
    payload[1] = static_cast<uint8_t>(number >> 8);
    answered = false;
    for (int attempt = 0; attempt < kChunkAttempts && !answered; ++attempt) {
      if (!ResetEvent(m_responseEvent)) continue;
      if (!Pause(kBeforeChunkMs)) return false;
      SendOnChannel(cmd, payload);
      const Wait w = WaitAnswer(kChunkAnswerMs);
      if (w == Wait::Stopped) return false;
      if (w == Wait::Answer) {
        answered = true;
        ++m_chunkNumber;
      }
    }
    if (m_abort || !answered || got != m_chunkSize) return true;
  }
}

// The stop event comes first: a stop always wins over an answer.
MMIUpdate::SendFileHelper::Wait MMIUpdate::SendFileHelper::WaitAnswer(DWORD ms) {
  const HANDLE handles[2] = {m_stopEvent, m_responseEvent};
  switch (WaitForMultipleObjects(2, handles, FALSE, ms)) {
    case WAIT_OBJECT_0 + 1:
      return Wait::Answer;
    case WAIT_TIMEOUT:
      return Wait::TimedOut;
    default:
      return Wait::Stopped;
  }
}

bool MMIUpdate::SendFileHelper::Pause(DWORD ms) { return WaitForSingleObject(m_stopEvent, ms) == WAIT_TIMEOUT; }

void MMIUpdate::SendFileHelper::SendOnChannel(uint16_t cmd, const std::vector<uint8_t>& payload) {
  m_buffer = payload;
  m_message = TAVRIS::CMuxInfo{TAVRIS::CMUX_CH_UPDATE, cmd, static_cast<uint16_t>(m_buffer.size()), m_buffer.data()};
  CommProtocol::getInstance()->SendCMux(m_message);
}

void MMIUpdate::SendFileHelper::Response(int value) {
  if (!EnsureEvents()) return;
  m_error = value;
  SetEvent(m_responseEvent);
  if (m_running) m_abort = value == 1;
}

// An old number is ignored; a larger one than expected is an error.
void MMIUpdate::SendFileHelper::Accept(unsigned number) {
  if (!EnsureEvents()) return;
  const uint32_t expected = m_chunkNumber;
  if (number < expected) return;
  m_error = number == expected ? 0 : 1;
  SetEvent(m_responseEvent);
  if (m_running) m_abort = m_error == 1;
}

bool MMIUpdate::SendFileHelper::InProgress() {
  if (!TryEnterCriticalSection(&m_prepare)) return true;
  LeaveCriticalSection(&m_prepare);
  return m_running;
}

// ---- the static front ------------------------------------------------------------

bool MMIUpdate::SendFile(const std::wstring& path, bool firmware) { return sendFileHelper.SendFile(path, firmware); }
void MMIUpdate::Response(int value) { sendFileHelper.Response(value); }
void MMIUpdate::Accept(unsigned number) { sendFileHelper.Accept(number); }
bool MMIUpdate::SkxUpdateInProgress() { return sendFileHelper.InProgress(); }

}  // namespace MMI
