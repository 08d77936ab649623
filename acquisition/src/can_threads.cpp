// Starting and stopping the model's threads one by one: the readers, the
// writer and the three notifiers.
#include <acquisition/can_model.h>

#include "can_texts.h"

#include <tqv/framework.h>

namespace {

constexpr int kReaderPriority = 248;
constexpr DWORD kReaderStopWaitMs = 6000;  // a reader notices its flag after a 5000 ms wait
constexpr DWORD kWriterStopWaitMs = 2000;
constexpr DWORD kNotifierStopWaitMs = 4000;

constexpr DWORD kReaderStartErrors[] = {TM_ERR_CAN_HS1_THREAD_CREATION, TM_ERR_CAN_HS2_THREAD_CREATION,
                                        TM_ERR_CAN_LS_THREAD_CREATION};
constexpr LPTHREAD_START_ROUTINE kReaderProcedures[] = {&CANModel::HighSpeed1Thread, &CANModel::HighSpeed2Thread,
                                                        &CANModel::LowSpeedThread};

// An auto-reset event, not signalled; named ones are created or opened.
HANDLE NewEvent(LPCWSTR name = nullptr) { return CreateEvent(nullptr, FALSE, FALSE, name); }

void Close(HANDLE& handle) {
  if (IsValidHandle(handle)) CloseHandle(handle);
  handle = nullptr;
}

HANDLE CreateSuspended(LPTHREAD_START_ROUTINE procedure, LPVOID argument) {
  return CreateThread(nullptr, 0, procedure, argument, CREATE_SUSPENDED, nullptr);
}

// True when the thread ended within the wait.
bool Ended(HANDLE thread, DWORD ms) { return WaitForSingleObject(thread, ms) == WAIT_OBJECT_0; }

}  // namespace

// ---- readers --------------------------------------------------------------------------

DWORD CANModel::StartReaderThread(DWORD busIndex) {
  if (busIndex >= CAN_BUS_COUNT) return 0;
  ReaderThreadParams& p = ReaderParams(busIndex);
  p.stopped = 0;
  p.running = 1;
  p.messageList = MessageList(busIndex);
  p.copyIdentifiers = &CopyMessageIdentifiers;
  HANDLE thread = CreateSuspended(kReaderProcedures[busIndex], &p);
  if (!IsValidHandle(thread)) {
    p.running = 0;
    SetLastError(kReaderStartErrors[busIndex]);
    return 0;
  }
  CeSetThreadPriority(thread, kReaderPriority);
  p.started = 1;
  m_readerThreads[busIndex] = thread;
  ResumeThread(thread);
  return 1;
}

DWORD CANModel::StopReaderThread(DWORD busIndex) {
  if (busIndex >= CAN_BUS_COUNT) return 0;
  ReaderThreadParams& p = ReaderParams(busIndex);
  HANDLE& thread = m_readerThreads[busIndex];
  if (!IsValidHandle(thread) || !p.running) return 0;
  // No stop event: the reader sees its flag after its current wait.
  p.running = 0;
  if (!Ended(thread, kReaderStopWaitMs) || !p.stopped) {
    OutputDebugStringW(can_texts::kReaderStopFailedLines[busIndex]);
    return 0;
  }
  Close(thread);
  p.started = 0;
  p.stopped = 0;
  return 1;
}

// ---- writer ---------------------------------------------------------------------------

DWORD CANModel::StartWriterThread() {
  HANDLE stop = NewEvent(), request = NewEvent();
  if (!IsValidHandle(stop) || !IsValidHandle(request)) {
    Close(stop);
    Close(request);
    SetLastError(TM_ERR_EVENT_CREATION);
    return 0;
  }
  m_writer.stopEvent = stop;
  // The transmit service signals the request event under the request lock.
  m_requestLock.With([&] { m_writer.requestEvent = request; });
  m_writer.stopped = 0;
  HANDLE thread = CreateSuspended(&CANModel::WriterThread, this);
  if (!IsValidHandle(thread)) {
    m_requestLock.With([&] { m_writer.requestEvent = nullptr; });
    Close(request);
    Close(m_writer.stopEvent);
    SetLastError(TM_ERR_CAN_WRITER_THREAD_CREATION);
    return 0;
  }
  m_writer.thread = thread;
  m_writer.running = 1;
  ResumeThread(thread);
  return 1;
}

DWORD CANModel::StopWriterThread() {
  if (!IsValidHandle(m_writer.thread) || !m_writer.running) return 0;
  SetEvent(m_writer.stopEvent);
  if (!Ended(m_writer.thread, kWriterStopWaitMs) || !m_writer.stopped) {
    OutputDebugStringW(can_texts::kWriterStopFailed);
    return 0;
  }
  Close(m_writer.thread);
  HANDLE request = nullptr;
  m_requestLock.With([&] { std::swap(request, m_writer.requestEvent); });
  Close(request);
  Close(m_writer.stopEvent);
  m_writer.running = 0;
  m_writer.stopped = 0;
  return 1;
}

// ---- key and driver-card notifiers ---------------------------------------------------

DWORD CANModel::StartKeyNotifierThread() {
  return StartStateNotifier(m_k15, can_texts::kKeyOnEvent, can_texts::kKeyOffEvent, &CANModel::KeyNotifierThread,
                            TM_ERR_CAN_KEYNOTIFIER_THREAD_CREATION);
}

DWORD CANModel::StopKeyNotifierThread() { return StopStateNotifier(m_k15, can_texts::kKeyNotifierStopFailed); }

DWORD CANModel::StartDriverCardNotifierThread() {
  return StartStateNotifier(m_driverCard, can_texts::kCardInsertedEvent, can_texts::kCardNotInsertedEvent,
                            &CANModel::DriverCardStatusNotifierThread, TM_ERR_CAN_DRIVERCARD_THREAD_CREATION);
}

DWORD CANModel::StopDriverCardNotifierThread() {
  return StopStateNotifier(m_driverCard, can_texts::kCardNotifierStopFailed);
}

DWORD CANModel::StartStateNotifier(NotifiedSignalRecord& record, LPCWSTR onName, LPCWSTR offName,
                                   LPTHREAD_START_ROUTINE entry, DWORD startError) {
  HANDLE events[4] = {NewEvent(), NewEvent(), NewEvent(onName), NewEvent(offName)};
  for (HANDLE e : events) {
    if (IsValidHandle(e)) continue;
    for (HANDLE& h : events) Close(h);
    SetLastError(TM_ERR_EVENT_CREATION);
    return 0;
  }
  // The reader signals the data event under the record's lock.
  record.lock.With([&] {
    record.stopEvent = events[0];
    record.dataEvent = events[1];
    record.onEvent = events[2];
    record.offEvent = events[3];
  });
  record.stopped = 0;
  HANDLE thread = CreateSuspended(entry, this);
  if (!IsValidHandle(thread)) {
    record.lock.With([&] { record.stopEvent = record.dataEvent = record.onEvent = record.offEvent = nullptr; });
    for (HANDLE& h : events) Close(h);
    SetLastError(startError);
    return 0;
  }
  record.thread = thread;
  record.running = 1;
  ResumeThread(thread);
  return 1;
}

DWORD CANModel::StopStateNotifier(NotifiedSignalRecord& record, LPCWSTR failureLine) {
  if (!IsValidHandle(record.thread) || !record.running) return 0;
  SetEvent(record.stopEvent);
  if (!Ended(record.thread, kNotifierStopWaitMs) || !record.stopped) {
    OutputDebugStringW(failureLine);
    return 0;
  }
  Close(record.thread);
  HANDLE events[4] = {};
  record.lock.With([&] {
    std::swap(events[0], record.stopEvent);
    std::swap(events[1], record.dataEvent);
    std::swap(events[2], record.onEvent);
    std::swap(events[3], record.offEvent);
  });
  for (HANDLE& h : events) Close(h);
  record.running = 0;
  record.stopped = 0;
  return 1;
}

// ---- date-time notifier ---------------------------------------------------------------

CanModelLock& CANModel::DateTimeEventLock(size_t index) {
  // The reader signals each of these events under its own record's lock.
  switch (index) {
    case CAN_DT_ODOMETRY: return m_odometry.lock;
    case CAN_DT_FUEL: return m_fuelLevel.lock;
    case CAN_DT_SPEED: return m_vehicleSpeed.lock;
  }
  return m_dateTime.lock;
}

DWORD CANModel::StartDateTimeNotifierThread() {
  HANDLE events[5] = {};
  // One by one; a failure closes those made so far and creates no thread.
  for (HANDLE& e : events) {
    e = NewEvent();
    if (IsValidHandle(e)) continue;
    for (HANDLE& h : events) Close(h);
    SetLastError(TM_ERR_EVENT_CREATION);
    return 0;
  }
  for (size_t i = 0; i < 5; ++i) DateTimeEventLock(i).With([&] { m_dateTime.events[i] = events[i]; });
  m_dateTime.stopped = 0;
  HANDLE thread = CreateSuspended(&CANModel::DateTimeNotifierThread, this);
  if (!IsValidHandle(thread)) {
    for (size_t i = 0; i < 5; ++i) DateTimeEventLock(i).With([&] { m_dateTime.events[i] = nullptr; });
    for (HANDLE& h : events) Close(h);
    SetLastError(TM_ERR_CAN_DATETIME_THREAD_CREATION);
    return 0;
  }
  m_dateTime.thread = thread;
  m_dateTime.running = 1;
  ResumeThread(thread);
  return 1;
}

DWORD CANModel::StopDateTimeNotifierThread() {
  if (!IsValidHandle(m_dateTime.thread) || !m_dateTime.running) return 0;
  SetEvent(m_dateTime.events[CAN_DT_STOP]);
  if (!Ended(m_dateTime.thread, kNotifierStopWaitMs) || !m_dateTime.stopped) {
    OutputDebugStringW(can_texts::kDateTimeStopFailed);
    return 0;
  }
  Close(m_dateTime.thread);
  for (size_t i = 0; i < 5; ++i) {
    HANDLE e = nullptr;
    DateTimeEventLock(i).With([&] { std::swap(e, m_dateTime.events[i]); });
    Close(e);
  }
  m_dateTime.running = 0;
  m_dateTime.stopped = 0;
  return 1;
}

// ---- all of them ----------------------------------------------------------------------

DWORD CANModel::StopCANBusThreads() { return m_configured ? StopStartedThreads() : 0; }

DWORD CANModel::StopStartedThreads() {
  DWORD counted = 0, failed = 0;
  auto stop = [&](HANDLE thread, DWORD (CANModel::*stopper)()) {
    if (!IsValidHandle(thread)) return;
    ++counted;
    if (!(this->*stopper)()) ++failed;
  };
  for (DWORD bus : {CAN_BUS_LS, CAN_BUS_HS1, CAN_BUS_HS2}) {
    if (!IsValidHandle(m_readerThreads[bus])) continue;
    ++counted;
    if (!StopReaderThread(bus)) ++failed;
  }
  stop(m_writer.thread, &CANModel::StopWriterThread);
  stop(m_k15.thread, &CANModel::StopKeyNotifierThread);
  stop(m_driverCard.thread, &CANModel::StopDriverCardNotifierThread);
  stop(m_dateTime.thread, &CANModel::StopDateTimeNotifierThread);
  return counted > 0 && failed == 0 ? 1 : 0;
}
