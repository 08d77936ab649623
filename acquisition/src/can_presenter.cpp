// CCANPresenter: configuration of the CAN model and its custom signals,
// start and stop, the event thread, and the CAN function calls.
#include <acquisition/data_acquisition_facade.h>

#include "can_texts.h"
#include "presenter_texts.h"

#include <cstring>
#include <new>

namespace {

// The instrument cluster's acknowledgement signal has a fixed number.
constexpr DWORD kIcAcknowledgeSignal = 99;
// Limits how long a stop may block its caller. If the event thread has not ended after 2000 ms,
// its handle stays in m_eventThread and the stop goes on to close the events.
constexpr DWORD kEventThreadStopWaitMs = 2000;

// Takes exactly one wide-string argument for the format. Output is cut to 511 characters, and the
// last element is set to the terminator by hand, since a formatter of the _snwprintf kind writes
// none when the text fills the buffer.
void WriteLine(LPCWSTR format, const wchar_t* argument) {
  wchar_t line[512];
  hu::ms_snwprintf(line, sizeof line / sizeof line[0], format, argument);
  line[sizeof line / sizeof line[0] - 1] = L'\0';
  OutputDebugStringW(line);
}

// Puts the slot back to the value the constructor gives it, so a closed event and one never
// created look the same to later checks.
void Close(HANDLE& handle) {
  if (IsValidHandle(handle)) CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

// An auto-reset event, not signalled; a named one is created or opened.
HANDLE NewEvent(LPCWSTR name) { return CreateEvent(nullptr, FALSE, FALSE, name); }

}  // namespace

CCANPresenter::CCANPresenter() {
  for (HANDLE& e : m_events) e = INVALID_HANDLE_VALUE;
}

CCANPresenter::~CCANPresenter() { Deinit(); }

// A failed allocation leaves m_model null instead of throwing. Configure, Start and HandleFunction
// each test for that and answer TM_ERR_GENERIC_ERROR.
DWORD CCANPresenter::Init(HWND facadeWindow) {
  m_hFacadeWindow = facadeWindow;
  m_model.reset(new (std::nothrow) CANModel());
  return TM_SUCCESS;
}

void CCANPresenter::Deinit() {
  m_hFacadeWindow = nullptr;
  if (!m_model) return;
  // The event thread publishes through this object, so it is asked to stop before the model goes.
  // The null check above lets the destructor call Deinit again after an explicit one.
  StopCANBusNotificationMonitorThread();
  // The model stops what still runs and releases its data.
  m_model.reset();
}

DWORD CCANPresenter::HandleMessage(UINT messageId, LPARAM /*data*/) {
  switch (messageId) {
    case TM_INT_CONFIGUREMODULE:
      return Configure();
    case TM_INT_STARTMODULE:
      return Start();
    case TM_INT_STOPMODULE:
      return Stop();
    default:
      // Outside the module range, or a message this presenter never subscribed.
      return TM_ERR_GENERIC_ERROR;
  }
}

// ---- configuration ---------------------------------------------------------------

DWORD CCANPresenter::Configure() {
  if (!m_model || m_pfnCallback == nullptr) return TM_ERR_GENERIC_ERROR;
  CanManagerSettings canSettings{};
  MissionModuleSettings mission{};
  DriverModuleSettings driver{};
  DWORD dateTimeSignal = 0;
  // FreeSettings runs on the failure path too, so whatever the callback had already filled in
  // before refusing is released.
  const DWORD canAnswer = m_pfnCallback(FX_GETCONFIG_CANMODULE, &canSettings);
  if (canAnswer != TM_SUCCESS) {
    FreeSettings(&canSettings);
    return TM_ERR_GENERIC_ERROR;
  }
  // The settings are freed right after this call, so nothing may read canSettings past that point.
  // The outcome comes from GetLastError, not from the call itself.
  m_model->Configure(&canSettings);
  FreeSettings(&canSettings);
  const DWORD modelError = m_model->GetLastError();
  if (modelError != TM_SUCCESS) {
    WriteLine(dacq_texts::kLastError, CANModel::GetErrorText(modelError));
    return modelError;
  }

  // All three are asked before any answer is looked at.
  const DWORD answers[] = {m_pfnCallback(FX_GETCONFIG_MISSIONMODULE, &mission),
                           m_pfnCallback(FX_GETCONFIG_DRIVERMODULE, &driver),
                           m_pfnCallback(FX_GETCONFIG_TIMING, &dateTimeSignal)};
  const LPCWSTR failures[] = {dacq_texts::kMissionSignalsFailed, dacq_texts::kDriverSignalsFailed,
                              dacq_texts::kTimeSignalsFailed};
  // The first failure in array order decides the result: if the driver and timing answers both
  // fail, the driver's text is written and its code returned. The two arrays must therefore keep
  // the same order.
  for (size_t i = 0; i < 3; ++i) {
    if (answers[i] == TM_SUCCESS) continue;
    OutputDebugStringW(failures[i]);
    return answers[i];
  }

  // The position in this array is the signal's index: the loop hands it to RegisterSignal and uses
  // it for kSignalNames and m_registered. The entries must follow the SIGNAL_ order, or a number
  // is registered as the wrong signal.
  const DWORD numbers[SIGNAL_COUNT] = {
      static_cast<DWORD>(mission.keyOnOff.id),     static_cast<DWORD>(mission.odometer.id),
      static_cast<DWORD>(mission.fuel.id),         static_cast<DWORD>(mission.vehicleSpeed.id),
      kIcAcknowledgeSignal,                        static_cast<DWORD>(driver.driverStatus.id),
      static_cast<DWORD>(driver.idDriver.id),      dateTimeSignal,
  };
  // A failure does not end the loop, so one run names all the signals that failed. If just the
  // fuel level fails, the next Configure skips the others through m_registered and tries that one
  // alone.
  bool all = true;
  for (size_t signal = 0; signal < SIGNAL_COUNT; ++signal) {
    if (m_registered[signal]) continue;  // registered by an earlier run
    m_registered[signal] = RegisterSignal(signal, numbers[signal]) ? 1 : 0;
    if (!m_registered[signal]) {
      WriteLine(dacq_texts::kRegistrationFailed, dacq_texts::kSignalNames[signal]);
      all = false;
    }
  }
  if (!all) return TM_ERR_GENERIC_ERROR;
  OutputDebugStringW(dacq_texts::kCustomSignalsDone);
  m_configured = 1;
  return TM_SUCCESS;
}

// The model's calls report success as 1, turned into a bool here. The driver card and driver
// identification have their own helpers because they also need named events. An index without a
// case gives false.
bool CCANPresenter::RegisterSignal(size_t signal, DWORD number) {
  switch (signal) {
    case SIGNAL_K15: return m_model->RegisterK15Signal(number) == 1;
    case SIGNAL_ODOMETRY: return m_model->RegisterOdometrySignal(number) == 1;
    case SIGNAL_FUEL_LEVEL: return m_model->RegisterFuelLevelSignal(number) == 1;
    case SIGNAL_VEHICLE_SPEED: return m_model->RegisterVehicleSpeedSignal(number) == 1;
    case SIGNAL_IC_ACKNOWLEDGE: return m_model->RegisterICAcknowledgeSignal(number) == 1;
    case SIGNAL_DRIVER_CARD: return RegisterDriverCard(number);
    case SIGNAL_DRIVER_ID: return RegisterDriverId(number);
    case SIGNAL_DATE_TIME: return m_model->RegisterDateTimeSignal(number) == 1;
  }
  return false;
}

// The card events live from here until the process ends.
bool CCANPresenter::RegisterDriverCard(DWORD number) {
  if (m_model->RegisterDriverCardSignal(number) != 1) return false;
  m_events[EVENT_CARD_INSERTED] = NewEvent(can_texts::kCardInsertedEvent);
  if (!IsValidHandle(m_events[EVENT_CARD_INSERTED])) return false;
  m_events[EVENT_CARD_NOT_INSERTED] = NewEvent(can_texts::kCardNotInsertedEvent);
  if (IsValidHandle(m_events[EVENT_CARD_NOT_INSERTED])) return true;
  // Undoes the first event when the second cannot be created, so a failed registration leaves no
  // half-open pair.
  Close(m_events[EVENT_CARD_INSERTED]);
  return false;
}

// The identification event lives from here until the first stop.
bool CCANPresenter::RegisterDriverId(DWORD number) {
  // The event is created before the model is asked, so a refused registration has to close it
  // again.
  m_events[EVENT_DRIVERID] = NewEvent(can_texts::kDriverIdEvent);
  if (!IsValidHandle(m_events[EVENT_DRIVERID])) return false;
  if (m_model->RegisterDriverIDSignal(number) == 1) return true;
  Close(m_events[EVENT_DRIVERID]);
  return false;
}

// ---- start and stop --------------------------------------------------------------

DWORD CCANPresenter::Start() {
  if (!m_model) {
    OutputDebugStringW(dacq_texts::kStartNoModel);
    return TM_ERR_GENERIC_ERROR;
  }
  if (!m_model->IsConfigured()) {
    OutputDebugStringW(dacq_texts::kStartNotInitialized);
    return TM_ERR_GENERIC_ERROR;
  }
  if (!m_configured) {
    OutputDebugStringW(dacq_texts::kStartNotConfigured);
    return TM_ERR_GENERIC_ERROR;
  }
  // The event thread is created before the bus threads, so a waiter exists by the time received
  // messages begin to signal events.
  if (!StartCANBusNotificationMonitorThread()) {
    OutputDebugStringW(dacq_texts::kStartMonitorFailed);
    return TM_ERR_GENERIC_ERROR;
  }
  if (!m_model->StartCANBusThreads()) {
    // The event thread keeps running.
    OutputDebugStringW(dacq_texts::kStartBusThreadsFailed);
    return m_model->GetLastError();
  }
  return TM_SUCCESS;
}

// The result depends on the bus threads alone; whether the event thread ended in time is not
// reported. Without a model the && stops early and the answer is TM_ERR_GENERIC_ERROR.
DWORD CCANPresenter::Stop() {
  StopCANBusNotificationMonitorThread();
  return m_model && m_model->StopCANBusThreads() ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

// All or nothing: each failure closes the events this call opened before it, in whatever step it
// happens.
bool CCANPresenter::StartCANBusNotificationMonitorThread() {
  m_events[EVENT_KEYON] = NewEvent(can_texts::kKeyOnEvent);
  if (!IsValidHandle(m_events[EVENT_KEYON])) return false;
  m_events[EVENT_KEYOFF] = NewEvent(can_texts::kKeyOffEvent);
  if (!IsValidHandle(m_events[EVENT_KEYOFF])) {
    Close(m_events[EVENT_KEYON]);
    return false;
  }
  // The stop event has no name, so it belongs to this presenter alone and cannot be signalled by
  // someone opening it by name.
  m_events[EVENT_STOP] = NewEvent(nullptr);
  if (!IsValidHandle(m_events[EVENT_STOP])) {
    Close(m_events[EVENT_KEYON]);
    Close(m_events[EVENT_KEYOFF]);
    return false;
  }
  // The events must be in m_events before this call, because the new thread copies the array as
  // its first step.
  m_eventThread = CreateThread(nullptr, 0, EventThreadProc, this, 0, nullptr);
  if (IsValidHandle(m_eventThread)) return true;
  m_eventThread = nullptr;
  for (size_t e : {EVENT_KEYON, EVENT_KEYOFF, EVENT_STOP}) Close(m_events[e]);
  return false;
}

void CCANPresenter::StopCANBusNotificationMonitorThread() {
  // Start creates the thread only when m_configured is set, which needs each signal registered.
  // With either of these two missing there is no thread to stop.
  if (!m_registered[SIGNAL_K15] || !m_registered[SIGNAL_DRIVER_ID]) return;
  if (IsValidHandle(m_events[EVENT_STOP])) SetEvent(m_events[EVENT_STOP]);
  if (IsValidHandle(m_eventThread) && WaitForSingleObject(m_eventThread, kEventThreadStopWaitMs) == WAIT_OBJECT_0) {
    CloseHandle(m_eventThread);
    m_eventThread = nullptr;
  }
  // Closed whether or not the thread ended: a handle the thread still waits
  // on keeps its object (its wait then fails and the thread ends).
  for (size_t e : {EVENT_KEYON, EVENT_KEYOFF, EVENT_DRIVERID, EVENT_STOP}) Close(m_events[e]);
}

// CreateThread needs a plain function, so the object travels as the parameter. The presenter must
// outlive the thread.
DWORD WINAPI CCANPresenter::EventThreadProc(LPVOID presenter) {
  static_cast<CCANPresenter*>(presenter)->RunEventThread();
  return 0;
}

void CCANPresenter::RunEventThread() {
  // Indexed by the EVENT_ constants, like kEventLines. The 0 stands at the stop event's place and
  // is never published, as the loop returns first.
  static constexpr UINT kMessages[EVENT_COUNT] = {TM_INT_CAN_KEYON, TM_INT_CAN_KEYOFF, TM_INT_CAN_DRIVERIDCARD, 0,
                                                  TM_INT_CAN_DRIVERCARD_INSERTED, TM_INT_CAN_DRIVERCARD_NOTINSERTED};
  HANDLE events[EVENT_COUNT];
  // The thread waits on its own copy, so a stop that overwrites m_events does not change the array
  // under a running wait. A handle stored later is not seen until the thread is started again.
  std::memcpy(events, m_events, sizeof events);
  for (;;) {
    // When several events are signalled, the lowest index is returned and just that auto-reset
    // event is cleared. The others stay signalled and are taken in the next rounds.
    const DWORD woke = WaitForMultipleObjects(EVENT_COUNT, events, FALSE, INFINITE);
    // The subtraction is unsigned, so one range check also catches errors: WAIT_FAILED is
    // 0xFFFFFFFF and WAIT_OBJECT_0 is 0, which gives an index far above EVENT_COUNT.
    const DWORD index = woke - WAIT_OBJECT_0;
    if (index >= EVENT_COUNT || index == EVENT_STOP) return;  // the stop, or a failed wait
    OutputDebugStringW(dacq_texts::kEventLines[index]);
    Publish(kMessages[index], 0, TM_PUBLISH_POST);
  }
}

// ---- function calls --------------------------------------------------------------

DWORD CCANPresenter::HandleFunction(DWORD functionId, void* parameter) {
  if (!m_model) return TM_ERR_GENERIC_ERROR;
  // The cast is made before the type is known. The cases for card status, odometry with fuel, the
  // popup request and the MissArc conditions expect other structures and must use parameter, not
  // request.
  auto* request = static_cast<SignalValueRequest*>(parameter);
  switch (functionId) {
    case FX_DACQ_GET_SIGNALVALUE:
      if (request == nullptr) return TM_ERR_MISSING_ARGUMENT;
      // Callers' signal ids are offset by SIGNAL_ID_BASE and the model's are not: an id of
      // SIGNAL_ID_BASE + 5 reaches the model as 5. Sending a message does the same conversion.
      return m_model->GetSignalValue(request->id - SIGNAL_ID_BASE, request->buffer, request->size);
    case FX_CAN_GET_DRIVERID:
      if (request == nullptr) return TM_ERR_MISSING_ARGUMENT;
      return m_model->GetDriverID(static_cast<BYTE*>(request->buffer), request->size);
    case FX_CAN_SEND_MESSAGE: {
      if (request == nullptr) return TM_ERR_MISSING_ARGUMENT;
      // Anything but a queued transmission is a refusal, never a success.
      const DWORD queued =
          m_model->QueueTransmitRequest(request->id - SIGNAL_ID_BASE, static_cast<const BYTE*>(request->buffer),
                                        request->third, request->size, nullptr, CAN_HS1_SEND, CAN_NO_MAILBOX, 0);
      return queued == CAN_QUEUE_QUEUED ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
    }
    case FX_CAN_GET_DRIVERCARDSTATUS:
      return m_model->GetDriverCardStatus(static_cast<DWORD*>(parameter));
    case FX_CAN_GET_ODOMETRY:
      if (request == nullptr) return TM_ERR_MISSING_ARGUMENT;
      return m_model->GetOdometry(static_cast<double*>(request->buffer));
    case FX_CAN_GET_DATETIME:
      if (request == nullptr) return TM_ERR_MISSING_ARGUMENT;
      // A null buffer and a date not yet available give the same code, so the caller cannot tell
      // them apart.
      if (request->buffer == nullptr) return TM_ERR_NO_DATA;
      return m_model->GetDateTime(static_cast<SYSTEMTIME*>(request->buffer)) == 1 ? TM_SUCCESS : TM_ERR_NO_DATA;
    case FX_CAN_GET_K15STATUS:
      if (request == nullptr) return TM_ERR_MISSING_ARGUMENT;
      return m_model->GetK15Status(static_cast<DWORD*>(request->buffer));
    case FX_CAN_GET_FUELLEVEL:
      if (request == nullptr) return TM_ERR_MISSING_ARGUMENT;
      return m_model->GetFuelLevel(static_cast<double*>(request->buffer));
    case FX_CAN_GET_VEHICLESPEED:
      if (request == nullptr) return TM_ERR_MISSING_ARGUMENT;
      return m_model->GetVehicleSpeed(static_cast<double*>(request->buffer));
    case FX_CAN_GET_ODOMETRY_FUEL:
      if (parameter == nullptr) return TM_NOT_MINE;
      return m_model->GetOdometryAndFuelLevel(static_cast<CanOdometryFuelLevel*>(parameter));
    case FX_CAN_SEND_ICPOPUP_REQ:
      return m_model->SendICPopupRequest(static_cast<const _tagICPopupInfoStruct*>(parameter));
    case FX_CAN_CHECK_MISSARC_COND:
      return m_model->CheckMissArcConditions(static_cast<MissArcConditions*>(parameter));
    default:
      // Tells the caller that the function id is not handled here, as distinct from a call that
      // was handled and failed.
      return TM_NOT_MINE;
  }
}
