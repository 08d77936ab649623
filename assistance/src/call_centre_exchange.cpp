/*
 * Carries requests for assistance and diagnosis to a call centre over the modem, and follows each
 * assistance request until a dossier number comes back. RequestThread checks the position, waits
 * for the modem, sends the request and then polls with the session id it received, with a separate
 * time window for each of the last three stages. Text messages reach the same state through
 * ReadTextMessages: they can deliver the dossier, end the polling, switch the service on or off,
 * or start a diagnosis thread. Both kinds of sending go through Exchange, which handles one
 * request and its answer. Flags, screen fields and the abort semaphore are shared between the
 * threads, under separate locks for messages, threads, position and screen.
 */
#include <assistance/call_centre_exchange.h>

#include <assistance/assistance_app.h>

#include <platform/clock.h>
#include <platform/format.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <cstring>
#include <memory>
#include <new>
#include <system_error>

namespace {

constexpr int kReadyAttempts = 5;
constexpr DWORD kReadyPauseMs = 100;
// Between two attempts of a request or a poll, so a failing call centre is
// not flooded; the windows stay as they are.
constexpr DWORD kRetryPauseMs = 100;
constexpr DWORD kHttpPort = 80;
constexpr int32_t kHttpOk = 200;
constexpr char kStatusHeader[] = "X-Status";
constexpr char kStatusOk[] = "200 OK";
constexpr size_t kHeaderValueBytes = 256;
constexpr size_t kDriverPhoneChars = 20;
constexpr size_t kFeedbackBytes = 8;

// Screen states the exchange shows.
enum : int {
  kStateMainMenu = 1,
  kStateSending = 5,
  kStateWaiting = 6,
  // The values 7 to 10 are the four outcomes resultState picks from: callback number sent or not,
  // combined with feedback OK or UP.
  kStateCallbackOk = 7,
  kStateNoCallbackUp = 8,
  kStateCallbackUp = 9,
  kStateNoCallbackOk = 10,
  kStateNoNumber = 11,
  kStateArrival = 12,
  kStateFailed = 13,
  kStateClosed = 24,
};

// A fresh, zero-terminated copy of `text` the library may keep until the
// answer is handled.
std::unique_ptr<char[]> Copy(const std::string& text) {
  // Running out of memory gives null instead of an exception, and Exchange turns that into
  // kExchangeNoMemory.
  std::unique_ptr<char[]> copy(new (std::nothrow) char[text.size() + 1]);
  if (copy) std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

// Widens char by char without any code page, so only plain ASCII is sure to come out as the same
// text.
std::wstring Widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Cuts the text to the field and always terminates it: "ABCDEFG" into a WCHAR[6] is stored as
// "ABCDE" plus the zero. Callers hold m_screenLock, because the fields belong to the screen.
template <size_t N>
void CopyWide(WCHAR (&field)[N], const std::string& text) {
  const std::wstring wide = Widened(text.substr(0, N - 1));
  std::wmemcpy(field, wide.c_str(), wide.size() + 1);
}

}  // namespace

CallCentreExchange::CallCentreExchange(AssistanceApp& app) : m_app(app) {}

CallCentreExchange::~CallCentreExchange() { Finish(); }

// Blocks until both threads have ended, since destroying a joinable std::thread terminates the
// program. The flag and the semaphore cut short only polls; a request still being sent runs on
// until it succeeds, its window closes or the service is switched off. A second call finds both
// members empty and joins nothing.
void CallCentreExchange::Finish() {
  m_app.m_stopPolling = true;
  {
    std::lock_guard<std::mutex> hold(m_smsLock);
    if (m_app.m_hPollAbortSemaphore != nullptr) ReleaseSemaphore(m_app.m_hPollAbortSemaphore, 1, nullptr);
  }
  std::thread request, diagnosis;
  {
    // Joined outside the lock: a request thread may still read a message.
    std::lock_guard<std::mutex> hold(m_threadLock);
    request.swap(m_requestThread);
    diagnosis.swap(m_diagnosisThread);
  }
  for (std::thread* t : {&request, &diagnosis}) {
    if (t->joinable()) t->join();
  }
}

// Pauses before each look at the modem, so even a ready modem costs 100 ms and a failed call takes
// about 500 ms (5 x 100).
bool CallCentreExchange::ModemReady() {
  for (int i = 0; i < kReadyAttempts; ++i) {
    Sleep(kReadyPauseMs);
    if (m_app.m_modem.GetStatus && m_app.m_modem.GetStatus() == ModemAPI_StsReady) return true;
  }
  return false;
}

// The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
// gives 0x20, 32 ms.
bool CallCentreExchange::WithinWindow(DWORD startTick) {
  return GetTickCount() - startTick < static_cast<DWORD>(g_AssistanceConfig.ConnectionTimeout);
}

// Only polls can be stopped this way; with poll false the result is false, so an assistance or
// diagnosis request is not dropped halfway.
bool CallCentreExchange::StopPolling(bool poll) const {
  return poll && (m_app.m_stopPolling || !m_app.IsActive());
}

std::string CallCentreExchange::RequestHeader(size_t bodyLength) const {
  RequestHeaderFields f;
  f.host = g_AssistanceConfig.CCUrl;
  f.vin = m_app.m_vin;
  std::wstring password;
  f.password = hu::RegReadString(HKEY_LOCAL_MACHINE, kPvnKey, L"Password", password) == ERROR_SUCCESS
                   ? hu::WideToAcp(password)
                   : kDefaultCallCentrePassword;
  f.bodyLength = bodyLength;
  f.srcApp = g_AssistanceConfig.SrcApp;
  f.dstApp = g_AssistanceConfig.DstApp;
  GetSystemTime(&f.now);
  return BuildRequestHeader(f);
}

// Sends one request, waits for its channel's event and fetches the answer. `answer` is written
// only on kExchangeOk. The copies live until the function returns, so the pointers in `request`
// stay valid through GetResponse. For a poll the stop condition is tested before sending, after
// the wait and after the response, as it can change during each of them.
int CallCentreExchange::Exchange(const std::string& requestLine, const std::string& body, bool poll,
                                 std::string* answer) {
  const ModemApi& modem = m_app.m_modem;
  if (!modem.SendRequest || StopPolling(poll)) return kExchangeFailed;
  const std::string header = RequestHeader(body.size());
  std::unique_ptr<char[]> host = Copy(g_AssistanceConfig.CCUrl), bodyCopy = Copy(body), headerCopy = Copy(header),
                          lineCopy = Copy(requestLine);
  if (!host || !bodyCopy || !headerCopy || !lineCopy) return kExchangeNoMemory;
  ModemRequest request{};
  request.host = host.get();
  request.body = reinterpret_cast<const uint8_t*>(bodyCopy.get());
  request.bodyLength = static_cast<uint32_t>(body.size());
  request.header = headerCopy.get();
  request.headerLength = static_cast<uint32_t>(header.size());
  request.timeoutSec = static_cast<uint32_t>(g_AssistanceConfig.ConnectionTimeout);
  request.method = 0;
  request.srcPort = g_AssistanceConfig.SrcPort;
  request.dstPort = kHttpPort;
  request.requestLine = lineCopy.get();
  if (modem.SendRequest(&request) != 0) return kExchangeFailed;

  // The channel is known only after SendRequest, so the event is opened here; channel 3 waits on
  // "EVENTCH3".
  const std::wstring eventName = hu::ms_wformat(L"%s%d", L"EVENTCH", static_cast<int>(request.channel));
  HANDLE event = OpenEvent(EVENT_ALL_ACCESS, FALSE, eventName.c_str());
  if (event == nullptr) return kExchangeFailed;
  DWORD waited;
  const DWORD timeout = static_cast<DWORD>(g_AssistanceConfig.ConnectionTimeout);
  {
    // The lock covers just the read of the handle. Holding it during the wait would keep
    // ReadTextMessages and Finish from releasing the semaphore that is meant to end that wait.
    std::unique_lock<std::mutex> hold(m_smsLock);
    HANDLE abort = m_app.m_hPollAbortSemaphore;
    hold.unlock();
    if (poll && abort != nullptr) {
      const HANDLE both[] = {event, abort};
      waited = WaitForMultipleObjects(2, both, FALSE, timeout);
    } else {
      waited = WaitForSingleObject(event, timeout);
    }
  }
  CloseHandle(event);
  // The event is first in the array, so WAIT_OBJECT_0 means the channel signalled; an abort
  // returns WAIT_OBJECT_0 + 1 and counts as a failure, like a timeout.
  if (waited != WAIT_OBJECT_0 || StopPolling(poll)) return kExchangeFailed;
  if (modem.GetChannelStatus(request.channel) != ModemAPI_DataAvailable) return kExchangeFailed;

  uint32_t dataLength = 0, headerLength = 0;
  modem.GetResponseSize(request.channel, &dataLength, &headerLength);
  // One byte more than reported leaves room for the terminator, so the answer can be handled as a
  // C string, and a length of 0 still gives a valid empty one.
  std::unique_ptr<char[]> data(new (std::nothrow) char[dataLength + 1]());
  std::unique_ptr<char[]> responseHeader(new (std::nothrow) char[headerLength + 1]());
  if (!data || !responseHeader) return kExchangeNoMemory;
  ModemResponse response{};
  response.data = reinterpret_cast<uint8_t*>(data.get());
  response.dataLength = dataLength;
  response.header = responseHeader.get();
  response.headerLength = headerLength;
  modem.GetResponse(request.channel, &response);
  data[dataLength] = '\0';
  responseHeader[headerLength] = '\0';
  if (response.statusCode != kHttpOk || StopPolling(poll)) return kExchangeFailed;
  char status[kHeaderValueBytes] = {};
  // HTTP 200 alone is not enough: the X-Status header must also be present and read exactly "200
  // OK".
  if (modem.ParseHeader(responseHeader.get(), headerLength, kStatusHeader, status, kHeaderValueBytes) != 0 ||
      std::strcmp(status, kStatusOk) != 0)
    return kExchangeFailed;
  answer->assign(data.get());
  return kExchangeOk;
}

std::string CallCentreExchange::DiagBody(DiagKind kind, const std::string& driverPhone) const {
  DiagBodyFields f;
  f.vin = m_app.m_vin;
  GetSystemTime(&f.now);
  std::string owner;
  {
    // Everything is copied under one lock so that the fix, odometer and owner number belong
    // together; the body is built after the lock is released.
    std::lock_guard<std::mutex> hold(m_app.m_positionLock);
    const PositionRecord& p = m_app.m_position;
    f.latitude = p.Latitude();
    f.longitude = p.Longitude();
    f.altitude = p.Altitude();
    f.altitudeEllipsoid = p.AltitudeEllipsoid();
    f.fixQuality = p.FixQuality();
    f.fixTime = p.FixTime();
    f.odometerAtFix = p.odometerAtLastFix;
    f.odometer = p.currentOdometer;
    f.odometerAtActivation = p.odometerAtServiceActivation;
    owner = p.ownerNumber;
  }
  f.langId = m_app.m_langId;
  return BuildDiagBody(kind, f, driverPhone, owner, m_app.m_busMonitor.Faults().Records());
}

// Makes a single attempt; RequestThread does the retrying. A phone number from the screen is used
// only if it was confirmed or typed, cut to 20 characters. The owner number alone also counts as a
// callback number, which later decides the result screen.
int CallCentreExchange::SendAssistanceRequest(DiagKind kind, Session* session) {
  std::string driverPhone;
  if (m_app.m_useConfirmedPhone || m_app.m_useTypedPhone) {
    driverPhone = hu::WideToAcp(m_app.m_editNumber).substr(0, kDriverPhoneChars);
  }
  std::string owner;
  {
    std::lock_guard<std::mutex> hold(m_app.m_positionLock);
    owner = m_app.m_position.ownerNumber;
  }
  session->callbackNumberSent = !owner.empty() || !driverPhone.empty();
  std::string answer;
  const int result =
      Exchange(BuildRequestLine(g_AssistanceConfig.CCEndPoint, false), DiagBody(kind, driverPhone), false, &answer);
  if (result != kExchangeOk) return result;
  char id[256];
  if (!ExtractElement(answer.c_str(), "SessionId", id, sizeof id)) return kExchangeFailed;
  session->id = id;
  return kExchangeOk;
}

// Succeeds only when the answer holds both a feedback of OK or UP and a dossier number.
// m_feedbackUp is set before the dossier is looked for, so it may change even when the poll fails.
int CallCentreExchange::PollDossier(const std::string& sessionId) {
  std::string answer;
  const int result = Exchange(BuildRequestLine(g_AssistanceConfig.CCEndPoint, true), BuildPollingBody(sessionId),
                              true, &answer);
  if (result != kExchangeOk) return result;
  char feedback[kFeedbackBytes];
  if (!ExtractElement(answer.c_str(), "Feedback", feedback, sizeof feedback)) return kExchangeFailed;
  if (std::strcmp(feedback, "OK") == 0) {
    m_app.m_feedbackUp = 0;
  } else if (std::strcmp(feedback, "UP") == 0) {
    m_app.m_feedbackUp = 1;
  } else {
    return kExchangeFailed;  // "KO" and anything else
  }
  char dossier[kDossierChars + 1];
  if (!ExtractElement(answer.c_str(), "IdDossier", dossier, sizeof dossier)) return kExchangeFailed;
  std::lock_guard<std::recursive_mutex> hold(m_app.m_screenLock);
  CopyWide(m_app.m_dossier, dossier);
  return kExchangeOk;
}

// Every way out goes through `end`; a path that skipped it would leave m_requestInProgress set,
// and StartAssistanceRequest would ignore all later requests.
void CallCentreExchange::RequestThread() {
  auto resultState = [this] {
    const bool up = m_app.m_feedbackUp != 0;
    if (m_app.m_callbackNumberSent) return up ? kStateCallbackUp : kStateCallbackOk;
    return up ? kStateNoCallbackUp : kStateNoCallbackOk;
  };
  auto end = [this](int state) {
    // The state comes before the flag: once the flag is clear a new request may start, and its
    // sending screen must not be overwritten by this result.
    m_app.SetState(state);
    m_app.m_requestInProgress = false;
  };
  // Switched off meanwhile: nothing more goes to the call centre and the
  // page is back at its main menu for when the service returns.
  auto switchedOff = [this] { return !m_app.IsActive(); };
  // A stop left by an earlier request would make the first poll give up at once.
  m_app.m_stopPolling = false;
  m_app.SetState(kStateSending);
  const DWORD t0 = GetTickCount();

  // The position must be good: a fix, a known odometer, not driven too far since.
  {
    std::lock_guard<std::mutex> hold(m_app.m_positionLock);
    const PositionRecord& p = m_app.m_position;
    // With a limit of 5, a fix at odometer 1200 is still good at 1205 but not at 1206. `end` runs
    // here with m_positionLock held, so SetState must not take that lock.
    const bool good = p.FixQuality() != 0 && p.currentOdometer >= 0 &&
                      p.currentOdometer - p.odometerAtLastFix <= g_AssistanceConfig.KilometersOffsetGPS;
    if (!good) return end(kStateFailed);
  }
  // The window is checked after a failed round, so the modem gets at least one round however short
  // the timeout is.
  while (!ModemReady()) {
    if (switchedOff()) return end(kStateMainMenu);
    if (!WithinWindow(t0)) return end(kStateFailed);
  }
  {
    std::lock_guard<std::mutex> hold(m_smsLock);
    // Replaced under m_smsLock, because Finish and ReadTextMessages release it under the same
    // lock. A new semaphore starts at 0, so an old abort cannot end this request's first poll; a
    // release that comes before the wait is kept in the count and ends it at once.
    if (m_app.m_hPollAbortSemaphore != nullptr) CloseHandle(m_app.m_hPollAbortSemaphore);
    m_app.m_hPollAbortSemaphore = CreateSemaphore(nullptr, 0, 1, nullptr);
  }
  // Counted anew, so time spent waiting for the modem does not shorten the time for sending. An
  // attempt begun just before the window closes is still allowed to finish.
  const DWORD firstAttempt = GetTickCount();
  Session session;
  for (;;) {
    if (switchedOff()) return end(kStateMainMenu);
    if (SendAssistanceRequest(kDiagAssistanceRequest, &session) == kExchangeOk) break;
    if (!WithinWindow(firstAttempt)) return end(kStateFailed);
    Sleep(kRetryPauseMs);
  }
  {
    std::lock_guard<std::recursive_mutex> hold(m_app.m_screenLock);
    hu::ms_snprintf(m_app.m_sessionId, sizeof m_app.m_sessionId, "%s", session.id.c_str());
  }
  m_app.m_callbackNumberSent = session.callbackNumberSent;
  m_app.SetState(kStateWaiting);
  const DWORD t1 = GetTickCount();
  for (;;) {
    // A poll while switched off gives up before it is sent.
    if (PollDossier(session.id) == kExchangeOk) return end(resultState());
    if (switchedOff()) return end(kStateMainMenu);
    if (!WithinWindow(t1) || m_app.m_stopPolling) break;
    Sleep(kRetryPauseMs);
  }
  // The result may have come by text message instead. A dossier message with OK or UP sets
  // m_feedbackUp and m_stopPolling, and the request then ends on the same screens as a successful
  // poll.
  ReadTextMessages();
  end(m_app.m_stopPolling ? resultState() : kStateFailed);
}

// Tries once and drops the result, so a failure does not show on the screen. Clearing the flag is
// the last step, which keeps the join in ReadTextMessages short.
void CallCentreExchange::DiagnosisThread() {
  // Its own session and flag: a request polling now keeps its own.
  if (ModemReady()) {
    Session session;
    SendAssistanceRequest(kDiagSolicited, &session);
  }
  m_diagnosisRunning = false;
}

void CallCentreExchange::StartAssistanceRequest() {
  std::lock_guard<std::mutex> hold(m_threadLock);
  // A second start while a request runs is ignored. The exchange tests and sets in one step, so
  // two callers cannot both get through.
  if (m_app.m_requestInProgress.exchange(true)) return;
  // Needed even though that thread is done: assigning to a joinable std::thread terminates the
  // program. The old thread clears the flag as its last step, so the wait under m_threadLock is
  // short.
  if (m_requestThread.joinable()) m_requestThread.join();  // the last one has ended
  try {
    m_requestThread = std::thread(&CallCentreExchange::RequestThread, this);
  } catch (const std::system_error&) {
    // Without this reset a failed thread start would block every later request.
    m_app.m_requestInProgress = false;
    m_app.SetState(kStateFailed);
  }
}

// Handles at most one message per call, with m_smsLock held throughout. SetState, Activate and
// Deactivate therefore run under that lock and must not lead back here or into Finish. The
// diagnosis case takes m_threadLock inside it, so code holding m_threadLock must not ask for
// m_smsLock.
void CallCentreExchange::ReadTextMessages() {
  const ModemApi& modem = m_app.m_modem;
  if (!modem.ReadSMS) return;
  std::lock_guard<std::mutex> hold(m_smsLock);
  char buffer[kModemSmsBytes] = {};
  bool read = false;
  // The configured preamble is tried first, and the first one that yields a message ends the
  // search.
  for (const char* preamble : {static_cast<const char*>(g_AssistanceConfig.SMSPreamble), "RDM", "dcts"}) {
    uint32_t word = 0;
    if (modem.ReadSMS(preamble, &word, buffer) == 0) {
      read = true;
      break;
    }
  }
  if (!read) return;
  buffer[kTextMessageChars] = '\0';
  const TextMessage m = ReadTextMessage(buffer, m_app.IsActive(), m_app.m_requestInProgress);
  switch (m.command) {
    case TextCommand::Eta: {
      {
        std::lock_guard<std::recursive_mutex> screen(m_app.m_screenLock);
        CopyWide(m_app.m_arrivalTime, m.etaText);
      }
      m_app.SetState(kStateArrival);
      break;
    }
    case TextCommand::Closed:
      if (m.hasDossier) {
        std::lock_guard<std::recursive_mutex> screen(m_app.m_screenLock);
        CopyWide(m_app.m_dossier, m.dossier);
      }
      m_app.SetState(kStateClosed);
      break;
    case TextCommand::Dossier:
      if (m.hasDossier) {
        std::lock_guard<std::recursive_mutex> screen(m_app.m_screenLock);
        CopyWide(m_app.m_dossier, m.dossier);
      }
      if (m.hasFeedback) {
        if (m.feedback == "OK" || m.feedback == "UP") {
          // Set before m_stopPolling, since the request thread reads the feedback for its result
          // screen once it sees the stop. Any feedback other than OK or UP lets polling go on.
          m_app.m_feedbackUp = m.feedback == "UP" ? 1 : 0;
          m_app.m_stopPolling = true;
        } else {
          m_app.m_stopPolling = false;
        }
      }
      // Ends a running poll's wait; before any request there is none.
      if (m_app.m_stopPolling && m_app.m_hPollAbortSemaphore != nullptr)
        ReleaseSemaphore(m_app.m_hPollAbortSemaphore, 1, nullptr);
      break;
    case TextCommand::NoNumber: m_app.SetState(kStateNoNumber); break;
    case TextCommand::Activate: m_app.Activate(); break;
    case TextCommand::Deactivate:
      m_app.Deactivate();
      // A running request stops at its next step; a poll's wait ends now.
      if (m_app.m_hPollAbortSemaphore != nullptr) ReleaseSemaphore(m_app.m_hPollAbortSemaphore, 1, nullptr);
      break;
    case TextCommand::Diagnosis: {
      std::lock_guard<std::mutex> threads(m_threadLock);
      // A diagnosis already running absorbs this message; no second one is queued.
      if (m_diagnosisRunning.exchange(true)) break;
      if (m_diagnosisThread.joinable()) m_diagnosisThread.join();
      try {
        m_diagnosisThread = std::thread(&CallCentreExchange::DiagnosisThread, this);
      } catch (const std::system_error&) {
        m_diagnosisRunning = false;
      }
      break;
    }
    case TextCommand::None: break;
  }
}
