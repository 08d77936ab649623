// Starting and stopping the model's threads one by one: the readers, the
// writer and the three notifiers.
#include <acquisition/can_model.h>

#include "can_texts.h"

#include <tqv/framework.h>

#include <utility>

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

// A thread's handle and the flags its start sets and its loop sets.
struct ThreadFlags {
  HANDLE& thread;
  std::atomic<DWORD>& running;
  std::atomic<DWORD>& stopped;
};

// Creates the thread suspended, keeps its handle, lets `beforeResume` see
// it, sets the running flag and resumes it; false when it was not created.
template <class BeforeResume>
bool Launch(ThreadFlags t, LPTHREAD_START_ROUTINE procedure, LPVOID argument, BeforeResume beforeResume) {
  t.stopped = 0;
  HANDLE thread = CreateThread(nullptr, 0, procedure, argument, CREATE_SUSPENDED, nullptr);
  if (!IsValidHandle(thread)) return false;
  t.thread = thread;
  beforeResume(thread);
  t.running = 1;
  ResumeThread(thread);
  return true;
}
bool Launch(ThreadFlags t, LPTHREAD_START_ROUTINE procedure, LPVOID argument) {
  return Launch(t, procedure, argument, [](HANDLE) {});
}

// Asks a started, running thread to end (`request`) and waits: true when
// it ended in time with its stopped flag, its handle then closed and its
// flags cleared. A started thread that did not end so (or whose running
// flag is already clear) gets its line written and keeps everything.
template <class Request>
bool Finish(ThreadFlags t, Request request, DWORD waitMs, LPCWSTR failureLine) {
  if (!IsValidHandle(t.thread)) return false;
  bool ended = false;
  if (t.running) {
    request();
    ended = WaitForSingleObject(t.thread, waitMs) == WAIT_OBJECT_0 && t.stopped;
  }
  if (!ended) {
    OutputDebugStringW(failureLine);
    return false;
  }
  Close(t.thread);
  t.running = 0;
  t.stopped = 0;
  return true;
}

// The stop of the threads that wait on a stop event.
bool FinishByEvent(ThreadFlags t, HANDLE stopEvent, DWORD waitMs, LPCWSTR failureLine) {
  return Finish(t, [&] { SetEvent(stopEvent); }, waitMs, failureLine);
}

}  // namespace

// ---- readers --------------------------------------------------------------------------

DWORD CANModel::StartReaderThread(DWORD busIndex) {
  if (busIndex >= CAN_BUS_COUNT) return 0;
  ReaderThreadParams& p = ReaderParams(busIndex);
  p.running = 1;  // the reader loops while it is set
  p.messageList = MessageList(busIndex);
  p.copyIdentifiers = &CopyMessageIdentifiers;
  const bool started = Launch({m_readerThreads[busIndex], p.running, p.stopped}, kReaderProcedures[busIndex], &p,
                              [&](HANDLE thread) {
                                CeSetThreadPriority(thread, kReaderPriority);
                                p.started = 1;
                              });
  if (!started) {
    p.running = 0;
    SetLastError(kReaderStartErrors[busIndex]);
  }
  return started ? 1 : 0;
}

DWORD CANModel::StopReaderThread(DWORD busIndex) {
  if (busIndex >= CAN_BUS_COUNT) return 0;
  ReaderThreadParams& p = ReaderParams(busIndex);
  // No stop event: the reader sees its cleared flag after its current wait.
  if (!Finish({m_readerThreads[busIndex], p.running, p.stopped}, [&] { p.running = 0; }, kReaderStopWaitMs,
              can_texts::kReaderStopFailedLines[busIndex]))
    return 0;
  p.started = 0;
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
  if (Launch({m_writer.thread, m_writer.running, m_writer.stopped}, &CANModel::WriterThread, this)) return 1;
  CloseWriterEvents();
  SetLastError(TM_ERR_CAN_WRITER_THREAD_CREATION);
  return 0;
}

DWORD CANModel::StopWriterThread() {
  if (!FinishByEvent({m_writer.thread, m_writer.running, m_writer.stopped}, m_writer.stopEvent, kWriterStopWaitMs,
                     can_texts::kWriterStopFailed))
    return 0;
  CloseWriterEvents();
  return 1;
}

void CANModel::CloseWriterEvents() {
  HANDLE request = nullptr;
  m_requestLock.With([&] { std::swap(request, m_writer.requestEvent); });
  Close(request);
  Close(m_writer.stopEvent);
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
  if (Launch({record.thread, record.running, record.stopped}, entry, this)) return 1;
  CloseNotifierEvents(record);
  SetLastError(startError);
  return 0;
}

DWORD CANModel::StopStateNotifier(NotifiedSignalRecord& record, LPCWSTR failureLine) {
  if (!FinishByEvent({record.thread, record.running, record.stopped}, record.stopEvent, kNotifierStopWaitMs,
                     failureLine))
    return 0;
  CloseNotifierEvents(record);
  return 1;
}

void CANModel::CloseNotifierEvents(NotifiedSignalRecord& record) {
  HANDLE events[4] = {};
  record.lock.With([&] {
    std::swap(events[0], record.stopEvent);
    std::swap(events[1], record.dataEvent);
    std::swap(events[2], record.onEvent);
    std::swap(events[3], record.offEvent);
  });
  for (HANDLE& h : events) Close(h);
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
  if (Launch({m_dateTime.thread, m_dateTime.running, m_dateTime.stopped}, &CANModel::DateTimeNotifierThread, this))
    return 1;
  CloseDateTimeEvents();
  SetLastError(TM_ERR_CAN_DATETIME_THREAD_CREATION);
  return 0;
}

DWORD CANModel::StopDateTimeNotifierThread() {
  if (!FinishByEvent({m_dateTime.thread, m_dateTime.running, m_dateTime.stopped}, m_dateTime.events[CAN_DT_STOP],
                     kNotifierStopWaitMs, can_texts::kDateTimeStopFailed))
    return 0;
  CloseDateTimeEvents();
  return 1;
}

void CANModel::CloseDateTimeEvents() {
  for (size_t i = 0; i < 5; ++i) {
    HANDLE e = nullptr;
    DateTimeEventLock(i).With([&] { std::swap(e, m_dateTime.events[i]); });
    Close(e);
  }
}

// ---- all of them ----------------------------------------------------------------------

DWORD CANModel::StopCANBusThreads() { return m_configured ? StopStartedThreads() : 0; }

DWORD CANModel::StopStartedThreads() {
  DWORD counted = 0, failed = 0;
  auto stop = [&](HANDLE thread, auto stopper) {
    if (!IsValidHandle(thread)) return;
    ++counted;
    if (!stopper()) ++failed;
  };
  for (DWORD bus : {CAN_BUS_LS, CAN_BUS_HS1, CAN_BUS_HS2})
    stop(m_readerThreads[bus], [&] { return StopReaderThread(bus); });
  stop(m_writer.thread, [&] { return StopWriterThread(); });
  stop(m_k15.thread, [&] { return StopKeyNotifierThread(); });
  stop(m_driverCard.thread, [&] { return StopDriverCardNotifierThread(); });
  stop(m_dateTime.thread, [&] { return StopDateTimeNotifierThread(); });
  return counted > 0 && failed == 0 ? 1 : 0;
}
