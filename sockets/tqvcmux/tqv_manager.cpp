// TqvManager: the requests of the exports and the unit's messages.
#include "tqv_manager.h"

#include <platform/byte_order.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr uint16_t Id(char first, char second) { return CmuxMessageId(first, second); }
// A command code has a meaning only together with its channel, as several codes occur twice:
// '$','A' is both kOpen and kLinkQuery, and '!','B' is both kPsetAnswer and kVehicleAnswer.
// Compare a code only after the channel has been checked, as OnNamedEvent does.
constexpr uint16_t kAnswer = Id('!', '@');
constexpr uint16_t kOpen = Id('$', 'A');
constexpr uint16_t kClose = Id('$', 'B');
constexpr uint16_t kSend = Id('$', 'C');
constexpr uint16_t kData = Id('$', 'D');
constexpr uint16_t kStatusQuery = Id('?', 'E');
constexpr uint16_t kStatusAnswer = Id('!', 'E');
constexpr uint16_t kSms = Id('$', 'F');
constexpr uint16_t kSmsAck = Id('!', 'F');
constexpr uint16_t kGprsQuery = Id('?', 'A');
constexpr uint16_t kGprsInfo = Id('!', 'A');
constexpr uint16_t kOperatorName = Id('$', 'E');
constexpr uint16_t kPsetQuery = Id('?', 'B');
constexpr uint16_t kPsetAnswer = Id('!', 'B');
constexpr uint16_t kLinkQuery = Id('$', 'A');
constexpr uint16_t kLinkAnswer = Id('!', 'A');
constexpr uint16_t kVehicleAnswer = Id('!', 'B');
constexpr uint16_t kVehicleData = Id('$', 'B');

// A request keeps its mutex during the whole answer wait, so a caller may spend up to 100 s on the
// lock and then 100 s more on its own answer.
constexpr DWORD kLockWaitMs = 100000;
constexpr DWORD kAnswerWaitMs = 100000;
constexpr DWORD kSmsDelayMs = 1000;
constexpr int kWireSocketOffset = 2;
constexpr int kMaxSmsNumber = 255;
constexpr int kMaxSmsText = 160;

constexpr int kSocketStatusClosed = 0;

// Open request: socket, type, two ports, then the name.
constexpr size_t kOpenHeader = 6;

void Debug(const char* line) { OutputDebugStringA(line); }

// Widens byte by byte, which is right for ASCII text such as the object names built here.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// An abandoned mutex, left by a thread that ended while holding it, still becomes the caller's own
// and must be released like a normally acquired one.
bool Obtained(DWORD result) { return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0; }

// Must pass before a socket number is used, because the arrays are indexed with socket - 1.
bool ValidSocket(int socket) { return socket >= 1 && socket <= TqvManager::kSockets; }

// A unit answer byte as an export result.
int MapAnswer(int value) {
  // The -2 that WaitForAnswer returns on a time-out falls into the default branch, so it stays -2
  // like an unknown answer byte.
  switch (value) {
    case 0:
      return 0;
    case 1:
      return -1;
    case 2:
      return -3;
    default:
      return -2;
  }
}

// Socket 1..4 of a wire byte 3..6, or 0.
int SocketOfWire(uint8_t byte) {
  // The subtraction is done in int, so a byte below 3 goes to zero or negative and fails the range
  // check instead of wrapping: 4 gives socket 2, 1 gives -1 and thus 0.
  const int socket = byte - kWireSocketOffset;
  return ValidSocket(socket) ? socket : 0;
}

TAVRIS::CMuxInfo Message(int ch, uint16_t cmd, const std::vector<uint8_t>& payload) {
  // The block borrows the payload: pData points into the vector, which must live until the call
  // using the block returns. A temporary passed in the same expression does.
  return TAVRIS::CMuxInfo{ch, cmd, static_cast<uint16_t>(payload.size()),
                          payload.empty() ? nullptr : const_cast<uint8_t*>(payload.data())};
}

// Auto-reset and initially unsignalled: a signal releases one waiter, and several signals before a
// wait count as one. The readers therefore signal again while something is left in their queue.
HANDLE NamedAutoEvent(const std::string& name) { return CreateEvent(nullptr, FALSE, FALSE, Wide(name).c_str()); }

}  // namespace

std::vector<std::string> SplitFields(const uint8_t* data, size_t length) {
  // Starting with one empty field makes n commas give n + 1 fields: empty input yields one empty
  // field, and "1,,2" yields three with an empty one in the middle.
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < length; ++i) {
    if (data[i] == ',') {
      fields.emplace_back();
    } else {
      fields.back().push_back(static_cast<char>(data[i]));
    }
  }
  return fields;
}

// Reads an optional sign and the digits up to the first other character, so "12x" gives 12 and an
// empty field gives 0. Values out of range end at the int limits: "99999999999" gives 2147483647.
int FieldNumber(const std::string& field) {
  size_t i = 0;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  int64_t value = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    // Capping at 2^31 in each round keeps a long digit string from overflowing the 64-bit value.
    // The cap is one above INT32_MAX so that -2147483648 can still be reached after negation.
    value = std::min<int64_t>(value * 10 + (field[i] - '0'), int64_t{1} << 31);
  }
  value = negative ? -value : value;
  return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// ---- construction ---------------------------------------------------------

TqvManager::TqvManager() : CmuxEventMailbox(true, nullptr) {
  InitializeCriticalSection(&m_dataLock);
  // HandlePset writes flags 0 to 3 only, so this one stays 1 whatever the unit answers.
  m_unitFlags[12] = 1;
  bool socketEventsOk = true;
  for (int n = 0; n < kSockets; ++n) {
    m_dataEvent[n] = NamedAutoEvent("TQV_CMUX_DATA_ON_SOCKET" + std::to_string(n + 1));
    socketEventsOk = socketEventsOk && m_dataEvent[n];
  }
  if (!socketEventsOk) Debug("HN MMI: TqvManager::TqvManager() socket event construction FAILURE!!!\r\n");
  m_packetEvent = NamedAutoEvent("TQV_CMUX_UDP_TCP_PACKET_RECEIVED");
  m_smsEvent = NamedAutoEvent("TQV_CMUX_SMS_RECEIVED");
  m_startOfTripEvent = NamedAutoEvent("TQV_CMUX_START_OF_TRIP");
  m_endOfTripEvent = NamedAutoEvent("TQV_CMUX_END_OF_TRIP");
  if (!m_packetEvent || !m_smsEvent || !m_startOfTripEvent || !m_endOfTripEvent) {
    Debug("HN MMI: TqvManager::TqvManager() other event construction FAILURE!!!\r\n");
  }
  for (int n = 0; n < kSockets; ++n) {
    // The semaphore and mutex names count from 0, the data event names from 1: socket 2 uses
    // HnTqvMgrSem1 and HnTqvMgrMut1 but TQV_CMUX_DATA_ON_SOCKET2.
    const std::string digit = std::to_string(n);
    // Ownership tokens that come back when their process ends, however.
    m_socketSem[n] = hu::CreateProcessBoundSemaphore(1, 1, Wide("HnTqvMgrSem" + digit).c_str());
    // Unnamed, as it wakes a caller in this process; the mutex is named so that it serialises
    // requests for the socket across processes. An answer carries just the socket number, so two
    // requests for one socket at the same time could not be told apart.
    m_socketApiEvent[n] = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_socketMutex[n] = CreateMutex(nullptr, FALSE, Wide("HnTqvMgrMut" + digit).c_str());
    if (!m_socketSem[n] || !m_socketApiEvent[n] || !m_socketMutex[n]) {
      Debug("HN MMI: TqvManager::TqvManager() socket construction FAILURE!!!\r\n");
    }
  }
  const wchar_t* generalNames[kGeneralCount] = {L"HnTqvMgrMutGetGprsStatus", L"HnTqvMgrMutGetCMuxStatus",
                                                L"HnTqvMgrMutGetPSet"};
  for (int g = 0; g < kGeneralCount; ++g) {
    m_generalEvent[g] = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_generalMutex[g] = CreateMutex(nullptr, FALSE, generalNames[g]);
    if (!m_generalEvent[g] || !m_generalMutex[g]) {
      Debug("HN MMI: TqvManager::TqvManager() general construction FAILURE!!!\r\n");
    }
  }
  // Manual-reset, so a successful poll in GetCMUXStatus does not consume the signal and other
  // processes can still see it.
  m_serverEvent = CreateEvent(nullptr, TRUE, FALSE, L"FramehubConstrEv");
  if (Slot() >= 0) StartThread();  // everything OnNamedEvent touches exists now
}

TqvManager::~TqvManager() {
  StopThread();  // no OnNamedEvent may run on a half-destroyed object
  for (auto* group : {&m_socketSem, &m_socketApiEvent, &m_socketMutex, &m_dataEvent}) {
    for (HANDLE h : *group) {
      if (h) CloseHandle(h);
    }
  }
  for (auto* group : {&m_generalEvent, &m_generalMutex}) {
    for (HANDLE h : *group) {
      if (h) CloseHandle(h);
    }
  }
  for (HANDLE h : {m_packetEvent, m_smsEvent, m_startOfTripEvent, m_endOfTripEvent, m_serverEvent}) {
    if (h) CloseHandle(h);
  }
  // Comes after StopThread because the message handlers enter this lock.
  DeleteCriticalSection(&m_dataLock);
}

// ---- requests ---------------------------------------------------------------

// The waiting flag is set before the request is queued, so the answer
// cannot overtake its waiter; after a time-out the flag is cleared again,
// so a late answer is dropped. The event and the value are made ready
// before the flag: the server hands every unit message to every client, so
// another client's answer may come at any moment, and once the flag is set
// it must find them ready (it counts as the answer) rather than be undone.
int TqvManager::WaitForAnswer(std::atomic<bool>& waiting, HANDLE event, std::atomic<int>& value,
                              const TAVRIS::CMuxInfo& info, uint16_t respCmd) {
  // A handler may have taken the flag just as an earlier wait timed out and signalled the event
  // afterwards. Without this reset the leftover signal would end the new wait at once.
  ResetEvent(event);
  value = -2;
  waiting = true;
  QueueCmuxEvent(OwnId(), info, respCmd);
  if (WaitForSingleObject(event, kAnswerWaitMs) == WAIT_OBJECT_0) return value;
  waiting = false;
  return -2;
}

int TqvManager::SendCMux(int general, const TAVRIS::CMuxInfo& info, uint16_t respCmd) {
  // The general handlers report 0, so the result tells just whether an answer came (0) or not
  // (-2). The data itself is in members that the handler fills before it wakes the caller.
  return WaitForAnswer(m_generalWaiting[general], m_generalEvent[general], m_generalResponse, info, respCmd);
}

// Returns the unit's raw answer byte for open, close and send, which the caller passes through
// MapAnswer. For a status query it is 0 once the status has been stored.
int TqvManager::SendSocketCMux(int socket, const TAVRIS::CMuxInfo& info, uint16_t respCmd) {
  const int n = socket - 1;
  return WaitForAnswer(m_socketWaiting[n], m_socketApiEvent[n], m_socketResponse[n], info, respCmd);
}

// Queues without waiting. The handlers acknowledge through this, since they run on the worker
// thread and a wait there would block the thread that has to deliver the answer.
int TqvManager::SendCMuxNoResponse(const TAVRIS::CMuxInfo& info) {
  QueueCmuxEvent(OwnId(), info, kAnswer);
  return 0;
}

void TqvManager::SetResponse(int general, int value) {
  // The exchange lets exactly one answer through for a set flag; a duplicate, or an answer nobody
  // here waits for, is dropped.
  if (!m_generalWaiting[general].exchange(false)) return;
  m_generalResponse = value;
  SetEvent(m_generalEvent[general]);
}

void TqvManager::SetSocketResponse(int socket, int value) {
  const int n = socket - 1;
  if (!m_socketWaiting[n].exchange(false)) return;
  // The value must be stored before the event is set, because the woken caller reads it
  // immediately.
  m_socketResponse[n] = value;
  SetEvent(m_socketApiEvent[n]);
}

// The socket must already be valid. On true the calling thread owns the mutex and has to release
// it on every path out.
bool TqvManager::TakeSocketMutex(int socket) {
  return Obtained(WaitForSingleObject(m_socketMutex[socket - 1], kLockWaitMs));
}

// Call this only while this process holds the socket, with its mutex taken. Clearing the flag
// first makes HandleSocketData ignore further packets before another process can take the
// semaphore. Packets already queued stay until DiscardPackets.
void TqvManager::GiveUpSocket(int socket) {
  m_socketAssigned[socket - 1] = false;
  ReleaseSemaphore(m_socketSem[socket - 1], 1, nullptr);
}

void TqvManager::DiscardPackets(int socket) {
  // The worker thread appends to the same lists.
  EnterCriticalSection(&m_dataLock);
  m_PacketList[socket - 1].clear();
  LeaveCriticalSection(&m_dataLock);
}

void TqvManager::SignalData(int socket) {
  SetEvent(m_packetEvent);
  SetEvent(m_dataEvent[socket - 1]);
}

// Takes the socket for this process, asks the unit to open it and gives it back unless the unit
// answers 0. The semaphore stays taken after success, while the mutex covers just the call.
int TqvManager::Open_Socket(int socket, int type, int srcPort, int dstPort, const char* server) {
  if (!ValidSocket(socket) || (type != 0 && type != 1) || srcPort < 0 || srcPort > 65535 || dstPort < 1 ||
      dstPort > 65535 || !server) {
    return -1;
  }
  const size_t nameLength = strlen(server);
  if (kOpenHeader + nameLength > cmux_block::kMaxPayload) return -1;  // could never reach the unit
  if (!TakeSocketMutex(socket)) return -2;
  HANDLE mutex = m_socketMutex[socket - 1];
  // Tested without waiting: a socket already held gives -3 at once and nothing is sent. This also
  // applies to a second open by the process that holds it.
  if (WaitForSingleObject(m_socketSem[socket - 1], 0) != WAIT_OBJECT_0) {
    ReleaseMutex(mutex);
    return -3;
  }
  // Set before the request goes out, as the unit may send data right after its answer and
  // HandleSocketData drops packets for an unassigned socket.
  m_socketAssigned[socket - 1] = true;
  DiscardPackets(socket);
  std::vector<uint8_t> payload(kOpenHeader + nameLength);
  // Socket 2, type 0, both ports 80 and the name "host" give 04 02 50 00 50 00 68 6F 73 74. The
  // ports are little-endian and the name has no terminating zero.
  payload[0] = static_cast<uint8_t>(socket + kWireSocketOffset);
  payload[1] = type == 1 ? 1 : 2;
  hu::le::Put16(payload.data() + 2, static_cast<uint16_t>(srcPort));
  hu::le::Put16(payload.data() + 4, static_cast<uint16_t>(dstPort));
  memcpy(payload.data() + kOpenHeader, server, nameLength);
  const int result = MapAnswer(SendSocketCMux(socket, Message(TAVRIS::CMUX_CH_SOCKET, kOpen, payload), kAnswer));
  // A time-out counts as a failure too, so the socket is free for the next attempt.
  if (result != 0) {
    GiveUpSocket(socket);
  } else {
    ResetEvent(m_dataEvent[socket - 1]);
    ResetEvent(m_packetEvent);
  }
  ReleaseMutex(mutex);
  return result;
}

int TqvManager::Close_Socket(int socket) {
  if (!ValidSocket(socket)) return -1;
  if (!TakeSocketMutex(socket)) return -2;
  HANDLE mutex = m_socketMutex[socket - 1];
  // The flag belongs to this process, so a socket held by another process is answered with -3
  // without asking the unit.
  if (!m_socketAssigned[socket - 1]) {
    ReleaseMutex(mutex);
    return -3;
  }
  const std::vector<uint8_t> payload{static_cast<uint8_t>(socket + kWireSocketOffset)};
  const int result = MapAnswer(SendSocketCMux(socket, Message(TAVRIS::CMUX_CH_SOCKET, kClose, payload), kAnswer));
  // The unit's answers 0 and 2 both end the ownership. After a refusal (-1) or a time-out (-2) the
  // socket stays held and the close can be repeated.
  if (result == 0 || result == -3) {
    DiscardPackets(socket);
    GiveUpSocket(socket);
  }
  ReleaseMutex(mutex);
  return result;
}

int TqvManager::SendSocketData(int socket, int length, const unsigned char* data) {
  if (!ValidSocket(socket) || length < 1 || length > kMaxSendData || !data) return -1;
  if (!TakeSocketMutex(socket)) return -2;
  HANDLE mutex = m_socketMutex[socket - 1];
  if (!m_socketAssigned[socket - 1]) {
    ReleaseMutex(mutex);
    return -2;
  }
  std::vector<uint8_t> payload(3 + static_cast<size_t>(length));
  // Socket byte, 16-bit little-endian length, then the data: 1460 bytes on socket 2 start with 04
  // B4 05 and make a payload of 1463.
  payload[0] = static_cast<uint8_t>(socket + kWireSocketOffset);
  hu::le::Put16(payload.data() + 1, static_cast<uint16_t>(length));
  memcpy(payload.data() + 3, data, static_cast<size_t>(length));
  const int result = MapAnswer(SendSocketCMux(socket, Message(TAVRIS::CMUX_CH_SOCKET, kSend, payload), kAnswer));
  // Answer 2 means the socket is lost. Later sends then fail the assignment check and return -2
  // until the socket is opened again.
  if (result == -3) GiveUpSocket(socket);
  ReleaseMutex(mutex);
  return result;
}

int TqvManager::GetSocketData(int socket, int* size, unsigned char* buffer) {
  // The buffer must hold the largest packet, however short the next one is. HandleSocketData
  // stores nothing longer than kMaxPacket, so the copy below always fits.
  if (!ValidSocket(socket) || !size || *size < kMaxPacket) return -1;
  if (!buffer) {
    *size = 0;
    return -1;
  }
  if (!TakeSocketMutex(socket)) return -2;
  HANDLE mutex = m_socketMutex[socket - 1];
  if (!m_socketAssigned[socket - 1]) {
    ReleaseMutex(mutex);
    return -2;
  }
  EnterCriticalSection(&m_dataLock);
  auto& packets = m_PacketList[socket - 1];
  *size = 0;
  if (!packets.empty()) {
    const std::vector<uint8_t>& packet = packets.front();
    if (!packet.empty()) memcpy(buffer, packet.data(), packet.size());
    *size = static_cast<int>(packet.size());
    // Must follow the copy and the size, since packet refers to the element removed here.
    packets.pop_front();
  }
  // The events are auto-reset and may have merged several arrivals into one signal, so a reader
  // that takes one packet per wake-up needs a new signal for the rest.
  if (!packets.empty()) SignalData(socket);
  LeaveCriticalSection(&m_dataLock);
  ReleaseMutex(mutex);
  return 0;
}

int TqvManager::GetSocketStatus(int socket) {
  if (!ValidSocket(socket)) return -1;
  if (!TakeSocketMutex(socket)) return -2;
  // HandleStatus accepts an answer for this socket number alone, so it must be set before the
  // query is queued.
  m_statusRequestSocket = socket;
  const std::vector<uint8_t> payload{static_cast<uint8_t>(socket + kWireSocketOffset)};
  const int answer = SendSocketCMux(socket, Message(TAVRIS::CMUX_CH_SOCKET, kStatusQuery, payload), kStatusAnswer);
  // The wait tells just that an answer arrived; the status is in m_SocketStatus, where
  // HandleStatus stored it. The result is 0 to 2, or -2 for an unknown status or a time-out.
  const int result = answer == -2 ? -2 : m_SocketStatus[socket - 1].load();
  // A status may be asked for a socket this process does not hold, so ownership is checked before
  // the semaphore is released.
  if (m_SocketStatus[socket - 1] == kSocketStatusClosed && m_socketAssigned[socket - 1]) GiveUpSocket(socket);
  ReleaseMutex(m_socketMutex[socket - 1]);
  return result;
}

int TqvManager::GetSMS(int* numberSize, char* number, int* textSize, char* text) {
  if (!numberSize || !number || !textSize || !text) return -1;
  // Sleeps before taking the lock, so the worker can go on storing messages meanwhile. The delay
  // applies to an empty queue as well.
  Sleep(kSmsDelayMs);
  EnterCriticalSection(&m_dataLock);
  int result = 0;
  // An empty queue is a success with both sizes 0.
  if (m_smsQueue.empty()) {
    *numberSize = 0;
    *textSize = 0;
  } else if (static_cast<int>(m_smsQueue.front().number.size()) > *numberSize ||
             static_cast<int>(m_smsQueue.front().text.size()) > *textSize) {
    // The message stays queued and the sizes stay as passed, so the caller can retry with larger
    // buffers. An 8-character number does not fit a size of 7.
    result = -1;
  } else {
    const Sms sms = std::move(m_smsQueue.front());
    m_smsQueue.pop_front();
    // Neither string gets a terminating zero; the caller must use the returned sizes.
    memcpy(number, sms.number.data(), sms.number.size());
    memcpy(text, sms.text.data(), sms.text.size());
    *numberSize = static_cast<int>(sms.number.size());
    *textSize = static_cast<int>(sms.text.size());
    if (!m_smsQueue.empty()) SetEvent(m_smsEvent);
  }
  LeaveCriticalSection(&m_dataLock);
  return result;
}

int TqvManager::GetGprsStatus(int* operatorSize, char* op, int* msisdnSize, char* msisdn) {
  if (!operatorSize || !op || !msisdnSize || !msisdn) return -1;
  HANDLE mutex = m_generalMutex[kGprs];
  if (!Obtained(WaitForSingleObject(mutex, kLockWaitMs))) return -2;
  const int answer = SendCMux(kGprs, Message(TAVRIS::CMUX_CH_GPRS, kGprsQuery, {}), kOperatorName);
  // The connection value comes from the latest vehicle record, not from this query, which fetches
  // the operator name. It is therefore returned even after a time-out, then with both sizes 0.
  int result = m_gprsConnection;
  EnterCriticalSection(&m_dataLock);
  if (answer == -2) {
    *operatorSize = 0;
    *msisdnSize = 0;
  } else if (static_cast<int>(m_operatorName.size()) > *operatorSize ||
             static_cast<int>(m_msisdn.size()) > *msisdnSize) {
    // Both strings must fit or neither is copied, and the sizes are left unchanged.
    result = -1;
  } else {
    memcpy(op, m_operatorName.data(), m_operatorName.size());
    memcpy(msisdn, m_msisdn.data(), m_msisdn.size());
    *operatorSize = static_cast<int>(m_operatorName.size());
    *msisdnSize = static_cast<int>(m_msisdn.size());
  }
  LeaveCriticalSection(&m_dataLock);
  ReleaseMutex(mutex);
  return result;
}

int TqvManager::GetCMUXStatus() {
  if (!m_serverSeen) {
    // Until the server's event has been seen signalled, the answer is 0 at once, without a request
    // that would wait out its full time. m_serverSeen then skips this test for the rest of the
    // object's life.
    if (WaitForSingleObject(m_serverEvent, 0) != WAIT_OBJECT_0) return 0;
    m_serverSeen = true;
  }
  HANDLE mutex = m_generalMutex[kCMux];
  if (!Obtained(WaitForSingleObject(mutex, kLockWaitMs))) return -1;
  const int answer = SendCMux(kCMux, Message(TAVRIS::CMUX_CH_SHELL, kLinkQuery, {}), kLinkAnswer);
  const int result = answer == -2 ? -1 : m_cmuxStatus.load();
  ReleaseMutex(mutex);
  return result;
}

// Sends no request: it reports what HandleVehicleData last stored. The result is -1 until a record
// with at least 20 fields has arrived, though the state is written in that case too.
int TqvManager::GetStatusTrip(int* state) {
  if (!state) return -1;
  *state = m_tripState;
  return m_tripKnown ? 0 : -1;
}

int TqvManager::GetsetP(unsigned char* buffer76) {
  if (!buffer76) return -1;
  auto copy = [&] {
    // 19 flags of 4 little-endian bytes fill the 76 bytes of the buffer.
    for (int i = 0; i < kUnitFlags; ++i) hu::le::Put32(buffer76 + 4 * i, m_unitFlags[i]);
  };
  HANDLE mutex = m_generalMutex[kPset];
  if (!Obtained(WaitForSingleObject(mutex, kLockWaitMs))) {
    // The caller gets the last known flags even when the lock or the answer times out; the result
    // alone tells the difference.
    copy();
    return -1;
  }
  const int answer = SendCMux(kPset, Message(TAVRIS::CMUX_CH_GPRS, kPsetQuery, {}), kPsetAnswer);
  copy();
  // 0 needs an answer to this query and flags that were filled at least once by an answer with 25
  // or more fields.
  const int result = answer == -2 ? -1 : (m_unitFlagsValid ? 0 : -1);
  ReleaseMutex(mutex);
  return result;
}

// ---- messages of the unit -------------------------------------------------

LONG TqvManager::OnNamedEvent(const TAVRIS::CMuxInfo& info, uint32_t id, uint16_t) {
  // Takes messages addressed to this client and those sent to all clients; the rest belong to
  // other clients.
  if (id != OwnId() && id != cmux_block::kEveryClient) return 0;
  switch (info.ch) {
    case TAVRIS::CMUX_CH_SOCKET:
      if (info.cmd == kAnswer) HandleSocketAnswer(info);
      if (info.cmd == kData) HandleSocketData(info);
      if (info.cmd == kStatusAnswer) HandleStatus(info);
      if (info.cmd == kSms) HandleSMS(info);
      break;
    case TAVRIS::CMUX_CH_GPRS:
      if (info.cmd == kGprsInfo) HandleGPRSInfo(info);
      if (info.cmd == kPsetAnswer) HandlePset(info);
      if (info.cmd == kOperatorName) HandleGPRSOperatorName(info);
      break;
    case TAVRIS::CMUX_CH_SHELL:
      if (info.cmd == kLinkAnswer) {
        m_cmuxStatus = 1;
        SetResponse(kCMux, 0);
      }
      break;
    case TAVRIS::CMUX_CH_VEHICLE:
      if (info.cmd == kVehicleAnswer || info.cmd == kVehicleData) HandleVehicleData(info);
      break;
    default:
      break;
  }
  return 0;
}

void TqvManager::HandleSocketAnswer(const TAVRIS::CMuxInfo& info) {
  if (info.length < 2) return;  // the server's one-byte "channel closed" answer included
  // Open, close and send share this answer code, and it names just the socket. The match works
  // because the socket mutex lets one request per socket be under way at a time.
  if (const int socket = SocketOfWire(info.pData[0])) SetSocketResponse(socket, info.pData[1]);
}

void TqvManager::HandleSocketData(const TAVRIS::CMuxInfo& info) {
  if (info.length < 3) return;
  const int socket = SocketOfWire(info.pData[0]);
  // Unit messages go to all clients, but just the process holding the socket stores the packet and
  // acknowledges it.
  if (!socket || !m_socketAssigned[socket - 1]) return;
  const size_t length = hu::le::Get16(info.pData + 1);
  // The declared length must fit the block: 04 05 00 61 announces five bytes but carries one and
  // is dropped without an acknowledgement.
  if (length > kMaxPacket || info.length < length + 3) return;
  std::vector<uint8_t> packet(info.pData + 3, info.pData + 3 + length);
  EnterCriticalSection(&m_dataLock);
  auto& packets = m_PacketList[socket - 1];
  packets.push_back(std::move(packet));
  // When the list is full the oldest packet makes room for the new one.
  if (packets.size() > kMaxPackets) packets.pop_front();
  LeaveCriticalSection(&m_dataLock);
  // Sent after the packet is stored and the lock released, so the unit gets no acknowledgement for
  // a packet that was dropped by the checks above.
  SendCMuxNoResponse(Message(TAVRIS::CMUX_CH_SOCKET, kAnswer, {info.pData[0], 0}));
  SignalData(socket);
}

void TqvManager::HandleStatus(const TAVRIS::CMuxInfo& info) {
  if (info.length < 2) return;
  const int socket = SocketOfWire(info.pData[0]);
  if (!socket || socket != m_statusRequestSocket) return;
  const uint8_t status = info.pData[1];
  m_SocketStatus[socket - 1] = status <= 2 ? status : -2;
  // Wakes GetSocketStatus once the status is stored; the 0 here is not the status.
  SetSocketResponse(socket, 0);
}

void TqvManager::HandleSMS(const TAVRIS::CMuxInfo& info) {
  if (info.length < 3) return;
  const uint8_t* zero = static_cast<const uint8_t*>(memchr(info.pData, 0, info.length));
  if (!zero) return;
  const size_t numberLength = static_cast<size_t>(zero - info.pData);
  // The three extra bytes are the zero after the number and the 16-bit text length, so this check
  // must precede reading that length. "+4912345" with "hello" takes 8 + 3 + 5 = 16 bytes.
  if (numberLength > kMaxSmsNumber || info.length < numberLength + 3) return;
  const size_t textLength = hu::le::Get16(zero + 1);
  if (textLength > kMaxSmsText || info.length < numberLength + 3 + textLength) return;
  Sms sms{std::string(reinterpret_cast<const char*>(info.pData), numberLength),
          std::string(reinterpret_cast<const char*>(zero + 3), textLength)};
  EnterCriticalSection(&m_dataLock);
  m_smsQueue.push_back(std::move(sms));
  if (m_smsQueue.size() > kMaxSms) m_smsQueue.pop_front();
  LeaveCriticalSection(&m_dataLock);
  // No ownership applies to SMS: each client that accepts the message queues its own copy and
  // sends its own acknowledgement.
  SendCMuxNoResponse(Message(TAVRIS::CMUX_CH_SOCKET, kSmsAck, {0}));
  SetEvent(m_smsEvent);
}

void TqvManager::HandleGPRSInfo(const TAVRIS::CMuxInfo& info) {
  const std::vector<std::string> fields = SplitFields(info.pData, info.length);
  if (fields.size() < 3) return;
  EnterCriticalSection(&m_dataLock);
  // The third field is the number, as in "a,b,+4917012345". No caller is woken, because
  // GetGprsStatus waits for the operator name and takes the number stored by then.
  m_msisdn = fields[2];
  LeaveCriticalSection(&m_dataLock);
}

void TqvManager::HandleGPRSOperatorName(const TAVRIS::CMuxInfo& info) {
  EnterCriticalSection(&m_dataLock);
  m_operatorName.assign(reinterpret_cast<const char*>(info.pData), info.length);
  LeaveCriticalSection(&m_dataLock);
  SetResponse(kGprs, 0);
}

void TqvManager::HandlePset(const TAVRIS::CMuxInfo& info) {
  const std::vector<std::string> fields = SplitFields(info.pData, info.length);
  if (fields.size() >= 25) {
    // Field 25 carries the flags as bits, and flag 3 repeats bit 0: the value 5 gives 1, 0, 1, 1.
    const int v = FieldNumber(fields[24]);
    m_unitFlags[0] = v & 1;
    m_unitFlags[1] = (v >> 1) & 1;
    m_unitFlags[2] = (v >> 2) & 1;
    m_unitFlags[3] = v & 1;
    m_unitFlagsValid = true;
  }
  // A short answer wakes the caller as well; the flags then keep their earlier values.
  SetResponse(kPset, 0);
}

void TqvManager::HandleVehicleData(const TAVRIS::CMuxInfo& info) {
  const std::vector<std::string> fields = SplitFields(info.pData, info.length);
  // Too short for the connection value in field 20: that becomes -2 and the trip state stays as it
  // was.
  if (fields.size() < 20) {
    m_gprsConnection = -2;
    return;
  }
  m_gprsConnection = FieldNumber(fields[19]);
  // With 20 to 22 fields the trip state is missing; it is set to 0 and counts as known, and no
  // trip event is signalled.
  if (fields.size() < 23) {
    m_tripState = 0;
    m_tripKnown = true;
    return;
  }
  const int state = FieldNumber(fields[22]);
  m_tripKnown = true;
  const int stored = m_tripState;
  if (state != stored) {
    // Just the change from 1 to 0 signals the end of a trip. Other changes signal the start, such
    // as 0 to 1, 0 to 2 and also 2 to 0; an unchanged state signals nothing.
    SetEvent(state == 0 && stored == 1 ? m_endOfTripEvent : m_startOfTripEvent);
    m_tripState = state;
  }
}
