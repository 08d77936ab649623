/*
 * Watches the vehicle bus through the J1939 library and turns its messages into state: card
 * presence, driver identifier, engine values, odometer and faults. Init binds the library, opens
 * one filter per table row and leaves the monitor paused; Start then runs three threads, for five
 * mixed rows, for DM1 and for the driver identifier. The DM1 loop uses the odometer and engine
 * values that the main loop stored. Identifier, position and engine values have a lock each, and
 * two semaphores wake the worker. Finish ends the threads, and the destructor runs it too.
 */
#include <assistance/vehicle_bus_monitor.h>

#include <assistance/assistance_app.h>

#include <platform/clock.h>

#include <memory>

namespace {

// Also bounds how late a loop blocked in the library notices Stop, which clears the flag but
// signals nothing.
constexpr DWORD kBusWaitMs = 60000;
constexpr DWORD kPausedSleepMs = 10000;
// After a failed wait (a channel gone bad) the loops pause briefly rather
// than call the library again at once, over and over.
constexpr DWORD kFailedWaitPauseMs = 1000;
// Mailboxes the library is asked about when looking for open filters.
constexpr DWORD kLookedUpFilters = 56;
constexpr WORD kFilterLength = 8;
constexpr int kFrameLength = 8;

// The exports are looked up by number, not by name. The cast is unchecked, so each ordinal must be
// paired with its own function type.
template <class Proc>
Proc Bind(HMODULE module, WORD ordinal) {
  return reinterpret_cast<Proc>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
}

}  // namespace

VehicleBusMonitor::VehicleBusMonitor() = default;

VehicleBusMonitor::~VehicleBusMonitor() {
  // The threads call into the library and use the handles below, so they must be joined before any
  // of these is released.
  Finish();
  if (m_hFinishEvent != nullptr) CloseHandle(m_hFinishEvent);
  if (m_hCardSemaphore != nullptr) CloseHandle(m_hCardSemaphore);
  if (m_hDriverIdSemaphore != nullptr) CloseHandle(m_hDriverIdSemaphore);
  if (m_hLibrary != nullptr) FreeLibrary(m_hLibrary);
}

bool VehicleBusMonitor::BindLibrary() {
  if (m_hLibrary == nullptr) m_hLibrary = LoadLibraryW(L"j1939api.dll");
  if (m_hLibrary == nullptr) return false;
  m_open = Bind<PFN_J1939_OPEN>(m_hLibrary, J1939_ORDINAL_OPEN);
  m_close = Bind<PFN_J1939_CLOSE>(m_hLibrary, J1939_ORDINAL_CLOSE);
  m_waitOne = Bind<PFN_J1939_WAIT_ONE>(m_hLibrary, J1939_ORDINAL_WAIT_ONE);
  m_wait = Bind<PFN_J1939_WAIT>(m_hLibrary, J1939_ORDINAL_WAIT);
  m_read = Bind<PFN_J1939_READ>(m_hLibrary, J1939_ORDINAL_READ);
  m_send = Bind<PFN_J1939_SEND>(m_hLibrary, J1939_ORDINAL_SEND);
  m_add = Bind<PFN_J1939_ADD_MAILBOX>(m_hLibrary, J1939_ORDINAL_ADD_MAILBOX);
  m_list = Bind<PFN_J1939_LIST_MAILBOXES>(m_hLibrary, J1939_ORDINAL_LIST_MAILBOXES);
  m_entry = Bind<PFN_J1939_MAILBOX_ENTRY>(m_hLibrary, J1939_ORDINAL_MAILBOX_ENTRY);
  // All nine entries are required, because the other methods call these pointers without testing
  // them.
  return m_open && m_close && m_waitOne && m_wait && m_read && m_send && m_add && m_list && m_entry;
}

// Leaves in m_filters[row] the mailbox for the row's bus and id, either one already listed or a
// new one. Position i in the list and entry i describe the same mailbox.
bool VehicleBusMonitor::OpenFilter(int row) {
  const BusFilter& f = m_table[row];
  // A filter this process opened before (an earlier Init) is reused.
  DWORD listed[kLookedUpFilters] = {};
  DWORD count = 0;
  if (m_list(m_handle, listed, kLookedUpFilters, &count) == CAN_OK) {
    for (DWORD i = 0; i < kLookedUpFilters && i < count; ++i) {
      DWORD bus = 0, id = 0;
      if (m_entry(m_handle, i, &bus, &id) != CAN_OK) break;
      if (bus == f.flag && id == f.id) {
        m_filters[row] = listed[i];
        return true;
      }
    }
  }
  DWORD mailbox = 0;
  const DWORD r = m_add(m_handle, f.flag, f.id, 1, kFilterLength, &mailbox);
  // A filter reported as already present counts as success, with the mailbox number this call
  // returned.
  if (r != CAN_OK && r != CAN_ERR_ALREADY_PRESENT) return false;
  m_filters[row] = mailbox;
  return true;
}

// Links the monitor to the application's position record and lock. The callback keeps the bare
// pointer, so the application must outlive the loops.
bool VehicleBusMonitor::Init(AssistanceApp* app) {
  BusMonitorLinks links;
  if (app != nullptr) {
    links.position = &app->m_position;
    links.positionLock = &app->m_positionLock;
    links.refreshWatchdog = [app] { app->RefreshWatchdog(); };
    links.speedThreshold = g_AssistanceConfig.VehicleSpeedThreshold;
  }
  return Init(app, links);
}

bool VehicleBusMonitor::Init(AssistanceApp* app, const BusMonitorLinks& links) {
  m_app = app;
  m_links = links;
  // Record and lock are taken only as a pair; if either is missing, the monitor falls back to its
  // own two.
  const bool linked = links.position != nullptr && links.positionLock != nullptr;
  m_position = linked ? links.position : &m_ownPosition;
  m_positionLock = linked ? links.positionLock : &m_ownPositionLock;
  // Stays false on every early return below, so after a failed Init the monitor refuses to Start
  // and IsMoving reports false.
  m_initialised = false;
  // The worker waits on the semaphores whatever the bus does: they exist
  // even when the library or its channel is missing.
  if (m_hCardSemaphore == nullptr) m_hCardSemaphore = CreateSemaphore(nullptr, 0, 1, nullptr);
  if (m_hDriverIdSemaphore == nullptr) m_hDriverIdSemaphore = CreateSemaphore(nullptr, 0, 1, nullptr);
  // Manual reset: one SetEvent wakes all dozing loops, and later dozes return at once until Init
  // resets the event.
  if (m_hFinishEvent == nullptr) m_hFinishEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  if (m_hCardSemaphore == nullptr || m_hDriverIdSemaphore == nullptr || m_hFinishEvent == nullptr) return false;
  if (!BindLibrary()) return false;
  m_handle = m_open(J1939_OPEN_MODE);
  if (!CanChannelUsable(m_handle)) return false;
  // A fresh copy on each Init also restarts the message counters that MainLoop advances in the
  // table.
  std::copy(std::begin(kBusFilterTable), std::end(kBusFilterTable), m_table);
  for (int row = 0; row < kBusRowCount; ++row) {
    if (!OpenFilter(row)) return false;
  }
  m_faults.Load(m_links.faultFile);
  ResetEvent(m_hFinishEvent);
  m_paused = true;
  m_running = false;
  m_cardPresent = false;
  m_moving = false;
  {
    std::lock_guard<std::mutex> hold(m_idLock);
    m_driverId.clear();
  }
  m_initialised = true;
  return true;
}

bool VehicleBusMonitor::Start() {
  if (!m_initialised || m_running) return false;
  // Must come before m_running is set again, or an old loop could see true and carry on. Assigning
  // to a std::thread that is still joinable would also terminate the program.
  JoinThreads();  // loops of an earlier Start that ended
  m_running = true;
  m_paused = false;
  m_startTick = GetTickCount();
  m_mainThread = std::thread(&VehicleBusMonitor::MainLoop, this);
  m_dm1Thread = std::thread(&VehicleBusMonitor::Dm1Loop, this);
  m_driverIdThread = std::thread(&VehicleBusMonitor::DriverIdLoop, this);
  return true;
}

void VehicleBusMonitor::Pause() { m_paused = true; }
void VehicleBusMonitor::Resume() { m_paused = false; }
void VehicleBusMonitor::Stop() { m_running = false; }

void VehicleBusMonitor::Finish() {
  // The flag drops before the event is set, so a loop woken from Doze finds it false at its next
  // check.
  m_running = false;
  if (m_hFinishEvent != nullptr) SetEvent(m_hFinishEvent);
  // Finish may run without a successful Init, from the destructor for instance, so m_close can
  // still be null here.
  if (m_close != nullptr && CanChannelUsable(m_handle)) {
    m_close(m_handle);
    m_handle = 0;
    m_initialised = false;
  }
  JoinThreads();
}

void VehicleBusMonitor::Doze(DWORD ms) {
  if (m_hFinishEvent != nullptr) WaitForSingleObject(m_hFinishEvent, ms);
}

void VehicleBusMonitor::JoinThreads() {
  for (std::thread* t : {&m_mainThread, &m_dm1Thread, &m_driverIdThread}) {
    if (t->joinable()) t->join();
  }
}

// Returns the message length in bytes, or -1 if the read failed. The library is not told the
// buffer size, so callers provide CAN_MAX_MESSAGE_LENGTH bytes.
int VehicleBusMonitor::ReadMessage(int row, BYTE* buffer) {
  WORD length = 0;
  if (m_read(m_handle, m_filters[row], buffer, 0, &length) != CAN_OK) return -1;
  return length;
}

void VehicleBusMonitor::MainLoop() {
  std::unique_ptr<BYTE[]> buffer(new BYTE[CAN_MAX_MESSAGE_LENGTH]);
  // The wait returns an index into this array, which is then used as the table row. The order here
  // must therefore match the values of the kRow constants.
  const DWORD rows[] = {m_filters[kRowEec1], m_filters[kRowEt1], m_filters[kRowVdhr], m_filters[kRowTco1],
                        m_filters[kRowCcvs]};
  while (m_running) {
    // Refreshed once per pass, so on a silent bus about once a minute and while paused about every
    // ten seconds.
    if (m_links.refreshWatchdog) m_links.refreshWatchdog();
    if (m_paused) {
      Doze(kPausedSleepMs);
      continue;
    }
    DWORD arrived = 0;
    const DWORD r = m_wait(m_handle, rows, 5, &arrived, kBusWaitMs);
    if (r == CAN_WAIT_TIMEOUT) {
      // No tachograph and no vehicle message for a minute: no card either.
      m_cardPresent = false;
      continue;
    }
    // Only 0 to 4 name a row; any other result is treated as a failed wait.
    if (r >= 5) {
      Doze(kFailedWaitPauseMs);
      continue;
    }
    const int row = static_cast<int>(r);
    // The message is read at every wake-up (it stays pending until read);
    // only every divisor-th one is used.
    const int length = ReadMessage(row, buffer.get());
    if (length < 0) continue;
    // With a counter starting at 0 and a divisor of 5, messages 5, 10, 15 and so on are used. A
    // failed read does not count, but a message of the wrong length does. The divisor must not be
    // 0.
    if (++m_table[row].counter % m_table[row].divisor != 0) continue;
    if (length != kFrameLength) continue;
    switch (row) {
      case kRowEec1:
      case kRowEt1: OnEngineMessage(row, buffer.get()); break;
      case kRowVdhr: OnDistance(buffer.get()); break;
      case kRowTco1: OnTachograph(buffer.get()); break;
      default: break;  // CCVS: the moving check reads it itself
    }
  }
}

void VehicleBusMonitor::OnEngineMessage(int row, const BYTE* data) {
  // Each message carries two neighbouring parameters: EEC1 fills values 0 and 1, ET1 fills 2 and
  // 3.
  const int first = row == kRowEec1 ? 0 : 2;
  std::lock_guard<std::mutex> hold(m_valuesLock);
  for (int i = first; i < first + 2; ++i) ReadEngineValue(kVehicleParams[i], data, kFrameLength, &m_engineValues[i]);
  m_engineTick = GetTickCount();
}

void VehicleBusMonitor::OnDistance(const BYTE* data) {
  double km = 0;
  if (!VdhrDistanceKm(data, kFrameLength, &km)) return;
  PositionRecord copy;
  bool firstKnown = false;
  {
    std::lock_guard<std::mutex> hold(*m_positionLock);
    // A negative odometer means not yet known. If both start at -1 and 1500.0 km arrives, both
    // become 1500.0 and the record is saved; a later 1500.1 changes only the current one.
    firstKnown = m_position->currentOdometer < 0;
    m_position->currentOdometer = km;
    if (m_position->odometerAtServiceActivation < 0) m_position->odometerAtServiceActivation = km;
    // The copy lets the file be written after the lock is released, so readers of the position do
    // not wait for the disk.
    copy = *m_position;
  }
  // The state file learns the odometer once, when it first becomes known.
  if (firstKnown) SavePositionRecord(copy, m_links.positionFile);
}

void VehicleBusMonitor::OnTachograph(const BYTE* data) {
  const bool present = Tco1CardPresent(data, kFrameLength);
  if (!present) {
    std::lock_guard<std::mutex> hold(m_idLock);
    m_driverId.clear();
  }
  // The flag is stored before the release: the worker the semaphore wakes
  // reads it at once.
  const bool before = m_cardPresent.exchange(present);
  // Only the change from absent to present wakes the worker. The semaphore's maximum is 1, so
  // wake-ups not yet taken do not pile up.
  if (present && !before) ReleaseSemaphore(m_hCardSemaphore, 1, nullptr);
  // The request is repeated with each tachograph message used, until an identifier is stored or
  // the card goes.
  if (present && DriverId().empty()) {
    m_send(m_handle, 0, kDriverIdRequestId, kDriverIdRequest, sizeof kDriverIdRequest);
  }
}

// Waits for one row and reads its message. False covers pause, timeout and failure alike; the
// caller just loops, which makes it check m_running again.
bool VehicleBusMonitor::WaitForRow(int row, BYTE* buffer, int* length) {
  if (m_paused) {
    Doze(kPausedSleepMs);
    return false;
  }
  const DWORD r = m_waitOne(m_handle, m_filters[row], kBusWaitMs);
  if (r == CAN_WAIT_TIMEOUT) return false;
  if (r != 0) {
    Doze(kFailedWaitPauseMs);
    return false;
  }
  *length = ReadMessage(row, buffer);
  return *length >= 0;
}

void VehicleBusMonitor::Dm1Loop() {
  std::unique_ptr<BYTE[]> buffer(new BYTE[CAN_MAX_MESSAGE_LENGTH]);
  while (m_running) {
    int length = 0;
    if (!WaitForRow(kRowDm1, buffer.get(), &length)) continue;
    FaultContext context;
    GetSystemTime(&context.now);
    // Both getters copy under their own locks, so neither lock is held while the faults are
    // processed.
    context.odometer = CurrentOdometer();
    EngineValues(context.engineValues);
    m_faults.ProcessDm1(buffer.get(), static_cast<size_t>(length), context, m_links.faultFile);
  }
}

void VehicleBusMonitor::DriverIdLoop() {
  std::unique_ptr<BYTE[]> buffer(new BYTE[CAN_MAX_MESSAGE_LENGTH]);
  while (m_running) {
    int length = 0;
    if (!WaitForRow(kRowDi, buffer.get(), &length)) continue;
    std::string id;
    // A message that yields no identifier leaves the stored one as it was.
    if (!DriverIdFromDi(buffer.get(), static_cast<size_t>(length), &id)) continue;
    {
      std::lock_guard<std::mutex> hold(m_idLock);
      m_driverId = id;
    }
    // Released after the identifier is stored, so the woken worker can read it. An empty
    // identifier is stored but wakes nobody.
    if (!id.empty()) ReleaseSemaphore(m_hDriverIdSemaphore, 1, nullptr);
  }
}

// Takes the speed from the tachograph, or from CCVS if that gives none. With neither, the answer
// is false but m_moving keeps its last state, which feeds into the next decision.
bool VehicleBusMonitor::IsMoving() {
  if (!m_initialised) return false;
  BYTE buffer[CAN_MAX_MESSAGE_LENGTH];
  double kmh = 0;
  int length = ReadMessage(kRowTco1, buffer);
  bool valid = length == kFrameLength && Tco1SpeedKmh(buffer, kFrameLength, &kmh);
  if (!valid) {
    length = ReadMessage(kRowCcvs, buffer);
    valid = length >= 0 && CcvsSpeedKmh(buffer, static_cast<size_t>(length), &kmh);
  }
  if (!valid) return false;
  m_moving = ApplyMovingSpeed(kmh, m_links.speedThreshold, m_moving);
  return m_moving;
}

std::string VehicleBusMonitor::DriverId() const {
  std::lock_guard<std::mutex> hold(m_idLock);
  return m_driverId;
}

double VehicleBusMonitor::CurrentOdometer() const {
  std::lock_guard<std::mutex> hold(*m_positionLock);
  return m_position->currentOdometer;
}

double VehicleBusMonitor::ActivationOdometer() const {
  std::lock_guard<std::mutex> hold(*m_positionLock);
  return m_position->odometerAtServiceActivation;
}

// Values and tick are copied under one lock, so the tick belongs to the latest update among them.
// A null tick is allowed.
void VehicleBusMonitor::EngineValues(double out[kEngineValueCount], DWORD* tick) const {
  std::lock_guard<std::mutex> hold(m_valuesLock);
  std::copy(std::begin(m_engineValues), std::end(m_engineValues), out);
  if (tick) *tick = m_engineTick;
}

void VehicleBusMonitor::SetCardPresent(bool present) {
  m_cardPresent = present;
  // Unlike OnTachograph, this releases on every call with true, not just on a change. The
  // semaphore is still null before the first Init.
  if (present && m_hCardSemaphore != nullptr) ReleaseSemaphore(m_hCardSemaphore, 1, nullptr);
}

void VehicleBusMonitor::SetDriverId(const std::string& id) {
  {
    std::lock_guard<std::mutex> hold(m_idLock);
    m_driverId = id;
  }
  if (!id.empty() && m_hDriverIdSemaphore != nullptr) ReleaseSemaphore(m_hDriverIdSemaphore, 1, nullptr);
}

int VehicleBusMonitor::ClearFaults(const char* path) { return m_faults.Clear(path) ? 0 : -1; }
