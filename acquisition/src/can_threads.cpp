// Starting and stopping the model's threads: the readers, the writer, the
// three notifiers and the three popup threads, one by one and all together.
#include <acquisition/can_model.h>

#include "can_texts.h"

#include <tqv/framework.h>

#include <utility>

namespace {

// Each start routine creates the events its thread waits on, stores them in the model under the
// locks their signallers use, and only then creates the thread. Each stop goes through
// StopAndClose: ControlOf turns a thread index into that thread's handle, flags and stop event,
// StopThread asks and waits, and CloseThreadObjects releases everything once the thread has ended.
// The running flag is set on the starting side, the stopped flag is the thread's own sign that its
// loop is over. StartCANBusThreads and StopStartedThreads run these steps over the whole set and
// reduce the outcome to 1 or 0.
constexpr int kReaderPriority = 248;
constexpr DWORD kReaderStopWaitMs = 6000;  // a reader notices its flag after a 5000 ms wait
// The writer looks at its stop event only between queue passes, so this wait also has to span the
// rest of a pass in progress, send delays included.
constexpr DWORD kWriterStopWaitMs = 2000;
constexpr DWORD kNotifierStopWaitMs = 4000;
constexpr DWORD kPopupStopWaitMs = 3000;

// Indexed by bus index, like the procedure table below, so both must keep the order HS1, HS2, LS.
constexpr DWORD kReaderStartErrors[] = {TM_ERR_CAN_HS1_THREAD_CREATION, TM_ERR_CAN_HS2_THREAD_CREATION,
                                        TM_ERR_CAN_LS_THREAD_CREATION};
constexpr LPTHREAD_START_ROUTINE kReaderProcedures[] = {&CANModel::HighSpeed1Thread, &CANModel::HighSpeed2Thread,
                                                        &CANModel::LowSpeedThread};

// The bus of a reader's thread index, and back.
constexpr DWORD kReaderBus[] = {CAN_BUS_LS, CAN_BUS_HS1, CAN_BUS_HS2};
// Thread indexes and bus indexes number the readers differently: the table above puts LS first,
// while the bus-indexed tables put it last. A change to one mapping needs the same change in the
// other.
DWORD ReaderIndex(DWORD busIndex) {
  switch (busIndex) {
    case CAN_BUS_HS1: return CAN_THREAD_HS1_READER;
    case CAN_BUS_HS2: return CAN_THREAD_HS2_READER;
  }
  // Every other value lands on the low-speed reader, so a caller has to check the range first, as
  // StopReaderThread does.
  return CAN_THREAD_LS_READER;
}
// Holds only while the three readers have the lowest thread indexes, with HS2 the last of them; a
// thread index added before them would be taken for a reader.
bool IsReader(DWORD index) { return index <= CAN_THREAD_HS2_READER; }

// The handle is null afterwards whether or not it was valid, so closing the same variable twice
// does nothing the second time, and cleanup loops can pass events that were never created.
void Close(HANDLE& handle) {
  if (IsValidHandle(handle)) CloseHandle(handle);
  handle = nullptr;
}

// The exchange empties the slot before the handle is closed, so a later load gets null instead of
// a closed handle, and two callers cannot both close the same one.
void Close(std::atomic<HANDLE>& slot) {
  HANDLE handle = slot.exchange(nullptr);
  Close(handle);
}

// A thread's handle and the flags its start sets and its loop sets.
struct ThreadFlags {
  // References to the model's own fields, so Launch writes straight into the record of the thread
  // it starts.
  HANDLE& thread;
  std::atomic<DWORD>& running;
  std::atomic<DWORD>& stopped;
};

// Creates the thread suspended, keeps its handle, lets `beforeResume` see
// it, sets the running flag and resumes it; false when it was not created.
template <class BeforeResume>
bool Launch(CanObjectCreator& creator, ThreadFlags t, LPTHREAD_START_ROUTINE procedure, LPVOID argument,
            BeforeResume beforeResume) {
  // An earlier run may have left this at 1, which StopThread would read as proof that the new
  // thread had finished its loop.
  t.stopped = 0;
  // Suspended, so that the handle is stored, the preparation done and the running flag set before
  // the procedure executes its first instruction.
  HANDLE thread = creator.NewThread(procedure, argument, CREATE_SUSPENDED);
  if (!IsValidHandle(thread)) return false;
  t.thread = thread;
  beforeResume(thread);
  t.running = 1;
  ResumeThread(thread);
  return true;
}
// For threads that need no preparation between creation and resumption.
bool Launch(CanObjectCreator& creator, ThreadFlags t, LPTHREAD_START_ROUTINE procedure, LPVOID argument) {
  return Launch(creator, t, procedure, argument, [](HANDLE) {});
}

}  // namespace

HANDLE CanObjectCreator::NewThread(LPTHREAD_START_ROUTINE procedure, LPVOID argument, DWORD flags) {
  return CreateThread(nullptr, 0, procedure, argument, flags, nullptr);
}

// Auto-reset and initially not signalled: one SetEvent releases one wait, and signals set before
// the waiter returns merge into one. With a name that already exists, Windows opens the existing
// event instead of creating another.
HANDLE CanObjectCreator::NewEvent(LPCWSTR name) { return CreateEvent(nullptr, FALSE, FALSE, name); }

// How one thread is asked to stop and waited for.
struct CANModel::ThreadControl {
  // Points at the model's field rather than holding a copy, so closing through it also nulls the
  // model's handle.
  HANDLE* thread = nullptr;
  std::atomic<DWORD>* running = nullptr;
  std::atomic<DWORD>* stopped = nullptr;
  HANDLE stopEvent = nullptr;  // none for a reader: its running flag is cleared
  DWORD waitMs = 0;
};

// The one place that ties a thread index to its record, stop event and time limit. An unknown
// index returns false and leaves *c as it was. The stop event is copied as it is now, so it is
// null when the thread's events are not open.
bool CANModel::ControlOf(DWORD index, ThreadControl* c) {
  auto set = [&](HANDLE& thread, std::atomic<DWORD>& running, std::atomic<DWORD>& stopped, HANDLE stopEvent,
                 DWORD waitMs) {
    *c = ThreadControl{&thread, &running, &stopped, stopEvent, waitMs};
    return true;
  };
  if (IsReader(index)) {
    // Handles and parameters of the readers are kept by bus index, so the thread index is
    // converted before either is used.
    const DWORD bus = kReaderBus[index];
    ReaderThreadParams& p = ReaderParams(bus);
    return set(m_readerThreads[bus], p.running, p.stopped, nullptr, kReaderStopWaitMs);
  }
  switch (index) {
    case CAN_THREAD_WRITER:
      return set(m_writer.thread, m_writer.running, m_writer.stopped, m_writer.stopEvent, kWriterStopWaitMs);
    case CAN_THREAD_KEY_NOTIFIER:
      return set(m_k15.thread, m_k15.running, m_k15.stopped, m_k15.stopEvent, kNotifierStopWaitMs);
    case CAN_THREAD_CARD_NOTIFIER:
      return set(m_driverCard.thread, m_driverCard.running, m_driverCard.stopped, m_driverCard.stopEvent,
                 kNotifierStopWaitMs);
    case CAN_THREAD_DATETIME_NOTIFIER:
      return set(m_dateTime.thread, m_dateTime.running, m_dateTime.stopped, m_dateTime.events[CAN_DT_STOP],
                 kNotifierStopWaitMs);
    case CAN_THREAD_POPUP_MANAGER:
      return set(m_icManager.thread, m_icManager.running, m_icManager.stopped, m_icManager.events[IC_MANAGER_STOP],
                 kPopupStopWaitMs);
    case CAN_THREAD_POPUP_SENDER:
      return set(m_icSender.thread, m_icSender.running, m_icSender.stopped, m_icSender.events[IC_SENDER_STOP],
                 kPopupStopWaitMs);
    case CAN_THREAD_POPUP_RECEIVER:
      return set(m_icReceiver.thread, m_icReceiver.running, m_icReceiver.stopped, m_icReceiver.events[IC_RECEIVER_STOP],
                 kPopupStopWaitMs);
  }
  return false;
}

// Null both for an unknown index and for a thread that is not held, which lets StopStartedThreads
// skip either with one test.
HANDLE CANModel::ThreadHandle(DWORD index) {
  ThreadControl c;
  return ControlOf(index, &c) ? *c.thread : nullptr;
}

// ---- readers --------------------------------------------------------------------------

DWORD CANModel::StartReaderThread(DWORD busIndex) {
  // An index out of range returns 0 without setting an error code.
  if (busIndex >= CAN_BUS_COUNT) return 0;
  ReaderThreadParams& p = ReaderParams(busIndex);
  p.running = 1;  // the reader loops while it is set
  // The parameter block is the thread's argument, so it is filled in before Launch can let the
  // reader run.
  p.messageList = MessageList(busIndex);
  p.copyIdentifiers = &CopyMessageIdentifiers;
  const bool started = Launch(*m_creator, {m_readerThreads[busIndex], p.running, p.stopped},
                              kReaderProcedures[busIndex], &p, [&](HANDLE thread) {
                                // Set while the thread is still suspended, so no part of the
                                // reader runs at the default priority. On Windows CE's scale of 0
                                // to 255 a lower number is more urgent.
                                CeSetThreadPriority(thread, kReaderPriority);
                                // Remembers that the reader was launched; it stays set until
                                // CloseThreadObjects clears it, and StartCANBusThreads judges the
                                // readers by it.
                                p.started = 1;
                              });
  if (!started) {
    // Takes back the flag set above, as no thread exists that could clear it.
    p.running = 0;
    SetLastError(kReaderStartErrors[busIndex]);
  }
  return started ? 1 : 0;
}

DWORD CANModel::StopReaderThread(DWORD busIndex) {
  return busIndex < CAN_BUS_COUNT ? StopAndClose(ReaderIndex(busIndex)) : 0;
}

// ---- writer ---------------------------------------------------------------------------

DWORD CANModel::StartWriterThread() {
  // Both are created before either is checked; if one fails, Close skips it and releases the
  // other.
  HANDLE stop = m_creator->NewEvent(nullptr), request = m_creator->NewEvent(nullptr);
  if (!IsValidHandle(stop) || !IsValidHandle(request)) {
    Close(stop);
    Close(request);
    SetLastError(TM_ERR_EVENT_CREATION);
    return 0;
  }
  m_writer.stopEvent = stop;
  // The transmit service signals the request event under the request lock.
  m_requestLock.With([&] { m_writer.requestEvent = request; });
  if (Launch(*m_creator, {m_writer.thread, m_writer.running, m_writer.stopped}, &CANModel::WriterThread, this))
    return 1;
  // Without a thread nobody waits on the events, so they can go at once, and the request event is
  // withdrawn from the transmit service.
  CloseWriterEvents();
  SetLastError(TM_ERR_CAN_WRITER_THREAD_CREATION);
  return 0;
}

DWORD CANModel::StopWriterThread() { return StopAndClose(CAN_THREAD_WRITER); }

// Call it only when the writer thread has ended or was never created, because RunWriter waits on
// its own copies of these handles. The swap under the lock makes QueueTransmitRequest find null
// and skip its SetEvent; closing after the lock is released is then enough, since the handle can
// no longer be reached.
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

DWORD CANModel::StopKeyNotifierThread() { return StopAndClose(CAN_THREAD_KEY_NOTIFIER); }

DWORD CANModel::StartDriverCardNotifierThread() {
  return StartStateNotifier(m_driverCard, can_texts::kCardInsertedEvent, can_texts::kCardNotInsertedEvent,
                            &CANModel::DriverCardStatusNotifierThread, TM_ERR_CAN_DRIVERCARD_THREAD_CREATION);
}

DWORD CANModel::StopDriverCardNotifierThread() { return StopAndClose(CAN_THREAD_CARD_NOTIFIER); }

// Serves both on/off signals, the key and the driver card. The stop and data events are unnamed
// and stay within the process, while the on and off events carry names under which others can open
// them. The array order stop, data, on, off is the one used for storing them below.
DWORD CANModel::StartStateNotifier(NotifiedSignalRecord& record, LPCWSTR onName, LPCWSTR offName,
                                   LPTHREAD_START_ROUTINE entry, DWORD startError) {
  HANDLE events[4] = {m_creator->NewEvent(nullptr), m_creator->NewEvent(nullptr), m_creator->NewEvent(onName),
                      m_creator->NewEvent(offName)};
  for (HANDLE e : events) {
    if (IsValidHandle(e)) continue;
    // One failure gives up all four, and nothing has been stored in the record yet, so the record
    // needs no undoing.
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
  if (Launch(*m_creator, {record.thread, record.running, record.stopped}, entry, this)) return 1;
  CloseNotifierEvents(record);
  SetLastError(startError);
  return 0;
}

// Swaps all four handles out in one locked step, so a signaller holding the lock sees either the
// full set or none. The closing happens outside the lock.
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
  // Every other index, the stop event's included, is guarded by the date-time record's own lock.
  return m_dateTime.lock;
}

DWORD CANModel::StartDateTimeNotifierThread() {
  HANDLE events[5] = {};
  // One by one; a failure closes those made so far and creates no thread.
  for (HANDLE& e : events) {
    e = m_creator->NewEvent(nullptr);
    if (IsValidHandle(e)) continue;
    // The array starts out null, so the entries after the failed one are skipped by Close.
    for (HANDLE& h : events) Close(h);
    SetLastError(TM_ERR_EVENT_CREATION);
    return 0;
  }
  // Each event is stored under a different lock, so the set becomes visible one event at a time,
  // not in one step; all are in place before the thread is launched.
  for (size_t i = 0; i < 5; ++i) DateTimeEventLock(i).With([&] { m_dateTime.events[i] = events[i]; });
  if (Launch(*m_creator, {m_dateTime.thread, m_dateTime.running, m_dateTime.stopped}, &CANModel::DateTimeNotifierThread,
             this))
    return 1;
  CloseDateTimeEvents();
  SetLastError(TM_ERR_CAN_DATETIME_THREAD_CREATION);
  return 0;
}

DWORD CANModel::StopDateTimeNotifierThread() { return StopAndClose(CAN_THREAD_DATETIME_NOTIFIER); }

void CANModel::CloseDateTimeEvents() {
  // Takes the same lock per index as the start did, one at a time and never nested, and closes
  // each event after leaving its lock.
  for (size_t i = 0; i < 5; ++i) {
    HANDLE e = nullptr;
    DateTimeEventLock(i).With([&] { std::swap(e, m_dateTime.events[i]); });
    Close(e);
  }
}

// ---- popup threads --------------------------------------------------------------------

// Creates the thread's unnamed events and then its named ones, makes them
// known and creates the thread running. An event that cannot be created
// leaves the thread out without a line or an error.
template <size_t N>
bool CANModel::StartPopupThread(DWORD index, PopupThreadData<N>& data, LPTHREAD_START_ROUTINE procedure,
                                const LPCWSTR* names, size_t namedCount, std::atomic<HANDLE>* namedSlots,
                                LPCWSTR failureLine, DWORD startError) {
  data.stopped = 0;
  data.model = this;
  // Sized for the thread with the most events; without named events, total is just N and the
  // remaining entries stay null.
  HANDLE events[N + IC_OUTCOME_EVENTS] = {};
  const size_t total = N + namedCount;
  for (size_t i = 0; i < total; ++i) {
    // The first N events are unnamed and the rest take their names in order: i = N gets names[0],
    // i = N + 1 gets names[1].
    events[i] = m_creator->NewEvent(i < N ? nullptr : names[i - N]);
    if (IsValidHandle(events[i])) continue;
    for (HANDLE& h : events) Close(h);
    return false;
  }
  for (size_t i = 0; i < N; ++i) data.events[i] = events[i];
  for (size_t i = 0; i < namedCount; ++i) namedSlots[i] = events[N + i];
  // Done before the thread is created, because with creation flags of 0 it can run at once and its
  // signallers must already know the events.
  PublishPopupEvents(index, true);
  HANDLE thread = m_creator->NewThread(procedure, this, 0);
  if (IsValidHandle(thread)) {
    data.thread = thread;
    data.running = 1;
    return true;
  }
  // Unlike a failed event, a failed thread is reported, and the events already published are
  // withdrawn and closed.
  OutputDebugStringW(failureLine);
  SetLastError(startError);
  ClosePopupEvents(index);
  return false;
}

// The events other parts of the model signal under a lock: the reader's
// PB_IC event (acknowledge lock), function 122's request event (popup
// request lock), the key notifier's K15-off event.
void CANModel::PublishPopupEvents(DWORD index, bool present) {
  // The sender has no case here, since none of its events is handed out in this way.
  switch (index) {
    case CAN_THREAD_POPUP_RECEIVER:
      m_icAcknowledge.lock.With(
          [&] { m_icAcknowledge.dataEvent = present ? m_icReceiver.events[IC_RECEIVER_PB_IC].load() : nullptr; });
      break;
    case CAN_THREAD_POPUP_MANAGER:
      SetPopupK15OffEvent(present ? m_icManager.events[IC_MANAGER_K15_OFF].load() : nullptr);
      break;
  }
}

void CANModel::ClosePopupEvents(DWORD index) {
  // Withdraws the shared events first, so that no other part of the model is left with a handle
  // that is about to be closed.
  PublishPopupEvents(index, false);
  switch (index) {
    case CAN_THREAD_POPUP_MANAGER:
      // Function 122 signals the request event under the request lock.
      m_icRequestLock.With([&] {
        for (auto& e : m_icManager.events) Close(e);
      });
      for (auto& e : m_icManager.outcomes) Close(e);
      break;
    case CAN_THREAD_POPUP_SENDER:
      for (auto& e : m_icSender.events) Close(e);
      break;
    case CAN_THREAD_POPUP_RECEIVER:
      for (auto& e : m_icReceiver.events) Close(e);
      break;
  }
}

// Receiver, sender, manager: each is started only if the one before it was, so a running manager
// implies that the other two were launched. If the sender fails, the receiver keeps running. The
// result is the manager's running flag in every case.
DWORD CANModel::StartICPopupThreads() {
  if (!StartPopupThread(CAN_THREAD_POPUP_RECEIVER, m_icReceiver, &CANModel::ICPopupReceiverThread, nullptr, 0, nullptr,
                        can_texts::kPopupReceiverStartFailed, TM_ERR_CAN_POPUP_RECEIVER_THREAD_CREATION))
    return m_icManager.running;
  if (!StartPopupThread(CAN_THREAD_POPUP_SENDER, m_icSender, &CANModel::ICPopupSenderThread, nullptr, 0, nullptr,
                        can_texts::kPopupSenderStartFailed, TM_ERR_CAN_POPUP_SENDER_THREAD_CREATION))
    return m_icManager.running;
  StartPopupThread(CAN_THREAD_POPUP_MANAGER, m_icManager, &CANModel::ICPopupManagerThread,
                   can_texts::kPopupOutcomeEvents, IC_OUTCOME_EVENTS, m_icManager.outcomes,
                   can_texts::kPopupManagerStartFailed, TM_ERR_CAN_POPUP_MANAGER_THREAD_CREATION);
  return m_icManager.running;
}

// ---- all of them ----------------------------------------------------------------------

DWORD CANModel::StartCANBusThreads() {
  if (!m_configured) {
    SetLastError(TM_ERR_CAN_NOT_INITIALIZED);
    return 0;
  }
  // The loop below stops on a recorded error, so one left by an earlier call must not end it after
  // its first step.
  SetLastError(TM_SUCCESS);
  // The order matters: the notifiers come before the readers that signal their data events, and
  // the writer comes last. A null start marks a reader, which is started by its bus instead.
  const struct {
    bool wanted;
    DWORD (CANModel::*start)();
    DWORD bus;  // for the readers
  } sequence[] = {
      {m_k15.registered != 0, &CANModel::StartKeyNotifierThread, 0},
      {m_driverCard.registered != 0, &CANModel::StartDriverCardNotifierThread, 0},
      {m_dateTime.registered != 0, &CANModel::StartDateTimeNotifierThread, 0},
      {m_busConfigured[CAN_BUS_HS1] != 0, nullptr, CAN_BUS_HS1},
      {m_busConfigured[CAN_BUS_HS2] != 0, nullptr, CAN_BUS_HS2},
      {m_busConfigured[CAN_BUS_LS] != 0, nullptr, CAN_BUS_LS},
      {m_writerBusSet != CAN_WRITER_NONE, &CANModel::StartWriterThread, 0},
  };
  DWORD attempted = 0;
  for (const auto& step : sequence) {
    if (!step.wanted) continue;
    ++attempted;
    (void)(step.start ? (this->*step.start)() : StartReaderThread(step.bus));
    // The first failure ends the sequence, but threads already started keep running;
    // StopCANBusThreads takes them down.
    if (!IsNoError()) break;
  }
  // The popup threads are tried only after a clean sequence, and their outcome does not change the
  // result below.
  if (IsNoError()) StartICPopupThreads();

  if (m_dateTime.registered && !m_dateTime.running) return 0;
  bool missing = m_writerBusSet != CAN_WRITER_NONE && !m_writer.running;
  missing = missing || (m_k15.registered && !m_k15.running);
  for (DWORD bus = 0; bus < CAN_BUS_COUNT; ++bus)
    missing = missing || (m_busConfigured[bus] && !ReaderParams(bus).started);
  // With nothing registered or configured, attempted stays 0 and the result is 0, even though the
  // popup threads were tried.
  return attempted > 0 && !missing ? 1 : 0;
}

// Returns 1 only if the thread ended within its time limit and had set its stopped flag. It closes
// nothing, so the handle and events are still there after a failure.
DWORD CANModel::StopThread(DWORD index, HANDLE thread) {
  ThreadControl c;
  // A thread whose running flag is clear is not waited for and counts as not stopped.
  if (!ControlOf(index, &c) || !IsValidHandle(thread) || !*c.running) return 0;
  if (IsReader(index)) {
    *c.running = 0;  // no stop event: the reader sees its flag after its current wait
  } else if (IsValidHandle(c.stopEvent)) {
    SetEvent(c.stopEvent);
  }
  return WaitForSingleObject(thread, c.waitMs) == WAIT_OBJECT_0 && *c.stopped ? 1 : 0;
}

DWORD CANModel::StopAndClose(DWORD index) {
  ThreadControl c;
  if (!ControlOf(index, &c) || !IsValidHandle(*c.thread)) return 0;
  // On failure the handle and events stay open, because a thread that has not ended may still be
  // waiting on them.
  if (!StopThread(index, *c.thread)) {
    OutputDebugStringW(can_texts::kStopFailedLines[index]);
    return 0;
  }
  CloseThreadObjects(index);
  return 1;
}

// Only for a thread that has ended. It puts the record back to its state before the start, so the
// same start method can be used again.
void CANModel::CloseThreadObjects(DWORD index) {
  ThreadControl c;
  if (!ControlOf(index, &c)) return;
  Close(*c.thread);
  *c.running = 0;
  *c.stopped = 0;
  // A reader owns no events, so clearing its started mark completes the clean-up.
  if (IsReader(index)) {
    ReaderParams(kReaderBus[index]).started = 0;
    return;
  }
  switch (index) {
    case CAN_THREAD_WRITER: CloseWriterEvents(); break;
    case CAN_THREAD_KEY_NOTIFIER: CloseNotifierEvents(m_k15); break;
    case CAN_THREAD_CARD_NOTIFIER: CloseNotifierEvents(m_driverCard); break;
    case CAN_THREAD_DATETIME_NOTIFIER: CloseDateTimeEvents(); break;
    // The remaining indexes that pass ControlOf are the three popup threads.
    default: ClosePopupEvents(index); break;
  }
}

DWORD CANModel::StopCANBusThreads() { return m_configured ? StopStartedThreads() : 0; }

// Goes on after a failure so that one stuck thread does not keep the others alive. With three
// threads held and one timing out, counted is 3 and failed is 1, so the result is 0; with none
// held it is 0 as well. Readers have the lowest indexes and stop before the threads they signal.
// The waits run one after another, so three stuck readers alone take up to 18 seconds.
DWORD CANModel::StopStartedThreads() {
  DWORD counted = 0, failed = 0;
  for (DWORD index = 0; index < CAN_THREAD_COUNT; ++index) {
    if (!IsValidHandle(ThreadHandle(index))) continue;
    ++counted;
    if (!StopAndClose(index)) ++failed;
  }
  return counted > 0 && failed == 0 ? 1 : 0;
}
