// DriverIDPresenter and its daemon.
#include "driver_id_presenter.h"

#include <tqv/config_records.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "driver_id_frame.h"
#include "mission_texts.h"

using namespace mission_text;

namespace {

constexpr DWORD kDaemonWaitMs = 60000;
// One second longer than the daemon's own wait of 60000 ms.
constexpr DWORD kDaemonStopWaitMs = 61000;
constexpr DWORD kSendDelayWord = 2000;
constexpr UINT kCanMessages[] = {TM_INT_CAN_DRIVERCARD_INSERTED, TM_INT_CAN_DRIVERCARD_NOTINSERTED,
                                 TM_INT_CAN_DRIVERIDCARD, TM_INT_CAN_KEYON, TM_INT_CAN_KEYOFF};

}  // namespace

DriverIDPresenter::DriverIDPresenter() { InitializeCriticalSection(&m_driverIdLock); }

// The order matters: the daemon is stopped while the buffers, events and lock it uses still exist.
// Events created by Configure() but never handed to a daemon are closed here; after a start,
// closing them is the daemon's job, and a second close would hit stale handles.
DriverIDPresenter::~DriverIDPresenter() {
  // A daemon still running must not outlive the buffers it uses.
  if (m_daemonRunning) (void)StopDaemon();
  if (!m_eventsOwned) CloseEvents();
  Deinit();
  DeleteCriticalSection(&m_driverIdLock);
}

DWORD DriverIDPresenter::Init(HWND facadeWindow) {
  m_hFacadeWindow = facadeWindow;
  return TM_SUCCESS;
}

// A null window marks a presenter that was never initialised or is already deinitialised, so the
// destructor's call after an explicit Deinit() does nothing.
void DriverIDPresenter::Deinit() {
  if (m_hFacadeWindow == nullptr) return;
  for (UINT message : {TM_INT_CAN_DRIVERIDCARD, TM_INT_CAN_DRIVERCARD_INSERTED, TM_INT_CAN_DRIVERCARD_NOTINSERTED,
                       TM_INT_CAN_KEYON, TM_INT_CAN_KEYOFF}) {
    Unsubscribe(message);
  }
  m_hFacadeWindow = nullptr;
}

// Each slot is nulled after closing, so a second call finds nothing to close.
void DriverIDPresenter::CloseEvents() {
  for (HANDLE& event : m_events) {
    if (event != nullptr) CloseHandle(event);
    event = nullptr;
  }
}

// Prepares what the daemon needs: the two signal requests, the three buffers and the events. A
// failure returns before the subscriptions, and m_configured is not set by that attempt.
DWORD DriverIDPresenter::Configure() {
  DriverModuleSettings settings{};
  const DWORD answer = m_pfnCallback != nullptr ? m_pfnCallback(FX_GETCONFIG_DRIVERMODULE, &settings)
                                                : TM_ERR_GENERIC_ERROR;
  if (answer != TM_SUCCESS) {
    MissionLog(kDriverGetConfigFailed, static_cast<int>(answer));
    return TM_ERR_GENERIC_ERROR;
  }
  m_request = SignalValueRequest{SIGNAL_ID_BASE + static_cast<DWORD>(settings.driverRequest.id), nullptr, 0,
                                 static_cast<DWORD>(settings.driverRequest.msgLength)};
  // A negative length from the settings counts as 0, so the allocations below still get one byte.
  m_idSize = static_cast<DWORD>(std::max<LONG>(settings.idDriver.msgLength, 0));

  // Each buffer has one zeroed byte beyond m_idSize. Reads and copies are given m_idSize as their
  // size, so that last byte stays zero and ends the text even when the identification fills the
  // whole size.
  m_readBuffer.reset(new (std::nothrow) BYTE[m_idSize + 1]());
  m_currentDriverId.reset(new (std::nothrow) BYTE[m_idSize + 1]());
  // Stays all zero: it is what function 56 hands out while there is no real driver.
  m_dummyDriverId.reset(new (std::nothrow) BYTE[m_idSize + 1]());
  if (!m_readBuffer || !m_currentDriverId || !m_dummyDriverId) {
    OutputDebugStringW(kDriverAllocFailed);
    m_readBuffer.reset();
    m_currentDriverId.reset();
    m_dummyDriverId.reset();
    return TM_ERR_OUT_OF_MEMORY;
  }
  m_read = SignalValueRequest{SIGNAL_ID_BASE + static_cast<DWORD>(settings.idDriver.id), m_readBuffer.get(), 0,
                              m_idSize};

  // A repeated configuration replaces the events, so the handles of the previous one are closed
  // first.
  CloseEvents();
  for (HANDLE& event : m_events) {
    // Auto-reset and initially unsignalled: one wait consumes the signal, and several settings
    // before the daemon gets to it count as one.
    event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    if (!IsValidHandle(event)) {
      // Nulled first so that CloseEvents() closes just the events created before this one.
      event = nullptr;
      CloseEvents();
      return TM_ERR_GENERIC_ERROR;
    }
  }
  // Subscribed last, because the handlers of these messages set the events created above.
  for (UINT message : kCanMessages) (void)Subscribe(message);
  return TM_SUCCESS;
}

DWORD DriverIDPresenter::HandleMessage(UINT messageId, LPARAM) {
  switch (messageId) {
    case TM_INT_CONFIGUREMODULE: {
      const DWORD answer = Configure();
      if (answer == TM_SUCCESS) m_configured = true;
      return answer;
    }
    // The daemon works on the buffers and event handles of Configure(), so it is not started
    // before a configuration succeeded.
    case TM_INT_STARTMODULE:
      if (!m_configured) {
        OutputDebugStringW(kDriverConfigFailed);
        return TM_ERR_GENERIC_ERROR;
      }
      m_daemonThread = CreateThread(nullptr, 0, DaemonThreadProc, this, 0, nullptr);
      if (!IsValidHandle(m_daemonThread)) {
        m_daemonThread = nullptr;
        return TM_ERR_GENERIC_ERROR;
      }
      m_daemonRunning = true;
      // From here on the daemon closes the event handles when its loop ends; the destructor must
      // leave them alone.
      m_eventsOwned = true;
      return TM_SUCCESS;
    case TM_INT_STOPMODULE: {
      if (!m_daemonRunning) return TM_ERR_GENERIC_ERROR;
      const DWORD answer = StopDaemon();
      if (answer != TM_SUCCESS) OutputDebugStringW(kDriverStopFailed);
      return answer;
    }
    // Ignition events are passed on even while card events are blocked, since handling a key-on is
    // what lifts the block.
    case TM_INT_CAN_KEYON:
      SetEvent(m_events[KEY_ON]);
      return TM_SUCCESS;
    case TM_INT_CAN_KEYOFF:
      SetEvent(m_events[KEY_OFF]);
      return TM_SUCCESS;
    case TM_INT_CAN_DRIVERCARD_INSERTED: SetEventUnlessBlocked(CARD_INSERTED); return TM_SUCCESS;
    case TM_INT_CAN_DRIVERCARD_NOTINSERTED: SetEventUnlessBlocked(CARD_NOTINSERTED); return TM_SUCCESS;
    case TM_INT_CAN_DRIVERIDCARD: SetEventUnlessBlocked(DRIVERID_RECEIVED); return TM_SUCCESS;
    default: return TM_ERR_GENERIC_ERROR;
  }
}

// A blocked event is dropped, not kept for later. The block is on from construction and after each
// key-off; OnKeyOn() asks for the card status itself and so covers a card inserted in the
// meantime.
void DriverIDPresenter::SetEventUnlessBlocked(Event event) {
  if (!m_cardEventsBlocked) SetEvent(m_events[event]);
}

// Function 56 copies without taking m_driverIdLock. The daemon holds that lock while it publishes
// TM_INT_DRIVERID_CHANGED synchronously, and MissionIDModel::AskDriver() calls this function while
// handling that message; waiting for the lock here would block both threads. With no real driver
// the caller gets zeros together with TM_ERR_DUMMY_DRIVER, which is an answer of its own and not a
// failure to read.
DWORD DriverIDPresenter::HandleFunction(DWORD functionId, void* parameter) {
  if (functionId != FX_DRIVERID_GET_DRIVERID) return TM_NOT_MINE;
  auto* request = static_cast<SignalValueRequest*>(parameter);
  if (request == nullptr || request->buffer == nullptr) return TM_ERR_MISSING_ARGUMENT;
  if (!m_currentDriverId) return TM_ERR_GENERIC_ERROR;
  // Never more than the configured size, whatever the caller asks.
  const size_t size = std::min<size_t>(request->size, m_idSize);
  if (m_realDriver) {
    std::memcpy(request->buffer, m_currentDriverId.get(), size);
    return TM_SUCCESS;
  }
  std::memcpy(request->buffer, m_dummyDriverId.get(), size);
  return TM_ERR_DUMMY_DRIVER;
}

// ---- the daemon -------------------------------------------------------------------------------

DWORD DriverIDPresenter::StopDaemon() {
  SetEvent(m_events[STOP]);
  // The daemon may be inside a synchronous publish, which the main window's
  // thread (this one, when the program stops) must run for it to end.
  const DWORD waited = WaitServingSentMessages(m_daemonThread, kDaemonStopWaitMs);
  if (waited == WAIT_OBJECT_0) {
    m_daemonRunning = false;
    CloseHandle(m_daemonThread);
    m_daemonThread = nullptr;
    // The daemon closed its events when it ended.
    for (HANDLE& event : m_events) event = nullptr;
    return TM_SUCCESS;
  }
  // After a timeout or failed wait the thread handle and m_daemonRunning are kept, so a later stop
  // can wait for the same thread again.
  if (waited == WAIT_TIMEOUT) return TM_ERR_THREAD_WAIT_TIMEOUT;
  if (waited == WAIT_FAILED) return TM_ERR_THREAD_WAIT_FAILED;
  return TM_ERR_GENERIC_ERROR;
}

DWORD WINAPI DriverIDPresenter::DaemonThreadProc(LPVOID parameter) {
  return static_cast<DriverIDPresenter*>(parameter)->DaemonLoop();
}

// Waits for one event at a time and handles it completely before the next wait. If several are
// signalled the lowest index wins, so STOP goes before everything else and a received
// identification before the card and key events.
DWORD DriverIDPresenter::DaemonLoop() {
  HANDLE events[EVENT_COUNT];
  std::copy(std::begin(m_events), std::end(m_events), events);
  for (;;) {
    const DWORD waited = WaitForMultipleObjects(EVENT_COUNT, events, FALSE, kDaemonWaitMs);
    // After 60 seconds without an event the identification is requested again, which also makes up
    // for a request that was lost.
    if (waited == WAIT_TIMEOUT) {
      RequestDriverId();
      continue;
    }
    // The first test also catches WAIT_FAILED, whose value lies far above the event range; without
    // it a broken handle would make the loop spin.
    if (waited >= WAIT_OBJECT_0 + EVENT_COUNT || waited == WAIT_OBJECT_0 + STOP) break;
    switch (waited - WAIT_OBJECT_0) {
      case DRIVERID_RECEIVED: OnDriverIdReceived(); break;
      case CARD_INSERTED: OnCardInserted(); break;
      case CARD_NOTINSERTED: OnCardNotInserted(); break;
      case KEY_ON: OnKeyOn(); break;
      case KEY_OFF: OnKeyOff(); break;
      default: break;
    }
  }
  bool closed = true;
  // CloseHandle() stands before "&&" so that the remaining handles are still closed after one
  // failure.
  for (HANDLE event : events) closed = CloseHandle(event) && closed;
  return closed ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

// Clearing the stored bytes also makes the next real identification differ from them, so the same
// driver is announced again after a key-on or a card removal.
void DriverIDPresenter::ForgetDriver() {
  m_realDriver = false;
  std::memset(m_currentDriverId.get(), 0, m_idSize);
}

// A dummy is announced for each frame received, a real driver only when the text differs from the
// stored one. The messages carry a pointer to m_currentDriverId, which is why they are sent
// synchronously.
void DriverIDPresenter::OnDriverIdReceived() {
  if (m_pfnCallback(FX_CAN_GET_DRIVERID, &m_read) != TM_SUCCESS) return;
  EnterCriticalSection(&m_driverIdLock);
  if (IsDummyDriverIdentification(m_readBuffer.get(), m_idSize)) {
    OutputDebugStringW(kDummyDriver);
    ForgetDriver();
    PublishNow(TM_INT_DRIVERID_CHANGED, reinterpret_cast<LPARAM>(m_currentDriverId.get()));
  } else {
    OutputDebugStringW(kRealDriver);
    const size_t length = CutDriverIdentification(m_readBuffer.get(), m_idSize);
    // The terminating zero is compared too, so an identification that is a
    // prefix of the previous one (or the other way round) is a new driver.
    if (length > 0 && std::memcmp(m_readBuffer.get(), m_currentDriverId.get(), length + 1) != 0) {
      OutputDebugStringW(kNewDriver);
      // Flag and bytes are updated before publishing, because subscribers ask function 56 while
      // they handle the message and must find the new driver.
      m_realDriver = true;
      std::memcpy(m_currentDriverId.get(), m_readBuffer.get(), m_idSize);
      PublishNow(TM_INT_DRIVERID_CHANGED, reinterpret_cast<LPARAM>(m_currentDriverId.get()));
      PublishNow(TM_INT_VKR_DRIVERLOGIN);
      RequestMissionArchive();
    }
  }
  LeaveCriticalSection(&m_driverIdLock);
}

void DriverIDPresenter::OnCardInserted() {
  PublishNow(TM_INT_DRIVERCARD_INSERTED);
  RequestDriverId();
}

void DriverIDPresenter::OnCardNotInserted() {
  // Forgotten before the message goes out, so a subscriber asking for the driver gets the dummy
  // answer.
  ForgetDriver();
  PublishNow(TM_INT_DRIVERCARD_REMOVED);
  RequestDriverId();
}

void DriverIDPresenter::OnKeyOn() {
  ForgetDriver();
  // Card events stay out until the status has been read below, so an insertion is not reported
  // both from its event and from the status.
  m_cardEventsBlocked = true;
  PublishNow(TM_INT_KEYON);
  DWORD cardStatus = 0;
  if (m_pfnCallback(FX_CAN_GET_DRIVERCARDSTATUS, &cardStatus) == TM_SUCCESS) {
    if (cardStatus == 1) {
      PublishNow(TM_INT_DRIVERCARD_INSERTED);
      // Must come before the request: its answer arrives as a DRIVERID_RECEIVED event, which would
      // be dropped while the block is on.
      m_cardEventsBlocked = false;
      RequestDriverId();
    } else {
      m_cardEventsBlocked = false;
    }
  }
  PublishNow(TM_INT_VKR_K15ON);
}

void DriverIDPresenter::OnKeyOff() {
  m_cardEventsBlocked = true;
  PublishNow(TM_INT_KEYOFF);
  PublishNow(TM_INT_VKR_K15OFF);
}

void DriverIDPresenter::RequestDriverId() {
  // The payload bytes 6B FE 00 are the group number with its low byte first: 0x00FE6B = 65131.
  SignalValueRequest send{m_request.id, m_requestPayload, sizeof m_requestPayload, kSendDelayWord};
  (void)m_pfnCallback(FX_CAN_SEND_MESSAGE, &send);
}

// ---- mission-archive request ---------------------------------------------------------------------

bool DriverIDPresenter::MissionArchiveAllowed() {
  // The decision is kept once both questions were answered. Flags 1 and 0, for example, give false
  // for the rest of this object's life, while a failed call is not remembered.
  if (m_archiveEvaluated) return m_archiveAllowed;
  DWORD telematicServices = 0;
  DWORD archiveEnabled = 0;
  const DWORD services = m_pfnCallback(FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG, &telematicServices);
  const DWORD archive = m_pfnCallback(FX_GETCONFIG_OFFBOARDARCHIVE, &archiveEnabled);
  if (services != TM_SUCCESS || archive != TM_SUCCESS) return false;  // asked again next time
  m_archiveEvaluated = true;
  m_archiveAllowed = telematicServices != 0 && archiveEnabled != 0;
  return m_archiveAllowed;
}

void DriverIDPresenter::DeleteOffboardArchive() {
  // A file that does not exist gives INVALID_FILE_ATTRIBUTES and ends quietly, without a failure
  // line.
  const DWORD attributes = GetFileAttributes(kOffboardArchiveFile);
  if (attributes == INVALID_FILE_ATTRIBUTES || attributes == FILE_ATTRIBUTE_DIRECTORY) return;
  if (DeleteFile(kOffboardArchiveFile)) {
    OutputDebugStringW(kArchiveDeleted);
  } else {
    MissionLog(kArchiveDeleteFailed, static_cast<int>(GetLastError()));
  }
}

void DriverIDPresenter::RequestMissionArchive() {
  // Preset to 1 and the call's answer is ignored, so the request goes ahead unless the check
  // writes 0.
  DWORD forward = 1;
  (void)m_pfnCallback(FX_HMI_MISSARC_DRIVER_CHECK, &forward);
  if (!MissionArchiveAllowed()) {
    OutputDebugStringW(kArchiveCheckFailed);
    return;
  }
  if (forward == 0) {
    OutputDebugStringW(kArchiveNotForwarded);
    return;
  }
  // The previous archive is removed before the new one is requested, so that an old file is not
  // taken for the new driver's.
  DeleteOffboardArchive();
  OutputDebugStringW(kArchiveForwarding);
  const DWORD answer = m_pfnCallback(FX_TXRX_SEND_MISSIONARCHIVE_REQUEST, nullptr);
  OutputDebugStringW(answer == TM_SUCCESS ? kArchiveAccepted : kArchiveNotAccepted);
}
