// CANModel: construction, configuration sequence, custom-signal
// registration and getters, transmit data slots, signal lookups and the
// last error.
#include <acquisition/can_model.h>

#include "can_texts.h"

#include <tqv/framework.h>

#include <cstring>
#include <new>

namespace {

// One bus in the four numberings, in the order low-speed, high-speed 1,
// high-speed 2.
struct BusNumbers {
  DWORD busType, busIndex, selection, descriptionBus;
};
// The row order is also the search order of SelectBusOfSignal. Selections start at 1, which leaves
// 0 free for "not found", whereas description buses start at 0, so the two must not be mixed.
constexpr BusNumbers kBusNumbers[] = {
    {kBusTypeQuorl, CAN_BUS_LS, 1, 0},
    {kBusTypeVdb, CAN_BUS_HS1, 2, 1},
    {kBusTypeFms, CAN_BUS_HS2, 3, 2},
};
// The result of a failed conversion in each numbering. Description bus 3 matches no case in
// WithDescriptionList, so a lookup with it simply fails.
constexpr BusNumbers kNoBus = {0, CAN_BUS_NONE, 0, 3};

DWORD Pick(const BusNumbers& n, CanBusNumbering numbering) {
  switch (numbering) {
    case CanBusNumbering::BusType: return n.busType;
    case CanBusNumbering::BusIndex: return n.busIndex;
    case CanBusNumbering::Selection: return n.selection;
    case CanBusNumbering::DescriptionBus: return n.descriptionBus;
  }
  return 0;
}

// The popup identifiers the cluster shows and their indicator indexes.
constexpr DWORD kPopupIndicators[][2] = {
    {905, 219}, {910, 218}, {920, 225}, {925, 223}, {930, 222}, {935, 220}, {940, 225},
    {945, 223}, {950, 222}, {955, 221}, {960, 226}, {985, 215}, {990, 216}, {995, 217},
};

// Slots 0 to 31 hold 8 bytes, the later ones 255. The allocation and the clearing in
// TakeTransmitDataSlot both use these sizes and must agree, or the clearing would run past a
// buffer.
constexpr DWORD kSmallSlotBytes = 8;
constexpr DWORD kLargeSlotBytes = 255;
constexpr DWORD kFirstLargeSlot = 32;

}  // namespace

// Finds the row whose number in the source numbering matches and reads the target column.
// Selection 2, for example, becomes CAN_BUS_HS1 as a bus index and 1 as a description bus; an
// unknown value takes the target column of kNoBus.
DWORD ConvertCanBus(DWORD value, CanBusNumbering from, CanBusNumbering to) {
  for (const BusNumbers& n : kBusNumbers) {
    if (Pick(n, from) == value) return Pick(n, to);
  }
  return Pick(kNoBus, to);
}

bool CopyMessageIdentifiers(const CCANHsHashListBase* list, DWORD* out, DWORD capacity) {
  // The list may be null, which is what MessageList returns for a bus that was not configured.
  return list && list->CopyMessageMailboxes(out, capacity);
}

void CanModelLock::Create() {
  // Initialising a critical section that is already live is undefined, so the flag makes a
  // repeated Create harmless.
  if (created_) return;
  InitializeCriticalSection(&cs_);
  created_ = true;
}

void CanModelLock::Delete() {
  // Clean-up paths call this for every bus, including those whose lock was never created. No
  // thread may hold or wait for the lock at this moment.
  if (!created_) return;
  DeleteCriticalSection(&cs_);
  created_ = false;
}

// The created flag is not tested here, so Create must have run before.
void CanModelLock::Enter() { EnterCriticalSection(&cs_); }

void CanModelLock::Leave() { LeaveCriticalSection(&cs_); }

CANModel::CANModel() {
  for (ReaderThreadParams* p : {&m_lowSpeedParams, &m_highSpeed1Params, &m_highSpeed2Params}) p->model = this;
  // Several popups can share an indicator: 920 and 940 both map to 225. The map can therefore be
  // searched by popup identifier only, not backwards.
  for (const auto& pair : kPopupIndicators) m_popupIndicators[pair[0]] = pair[1];
  m_k15.state = 2;         // undetermined until the first K15 message
  m_driverCard.state = 3;  // undetermined until the first card message
  // Function 122 may come before the popup threads run.
  m_icRequestLock.Create();
  m_icSenderLock.Create();
  m_icAcknowledge.lock.Create();
  m_icManager.model = this;
  m_icSender.model = this;
  m_icReceiver.model = this;
}

CANModel::~CANModel() {
  // Whatever runs stops before the data it works on goes. A thread that did
  // not stop in time still uses it: it is waited for.
  StopStartedThreads();
  for (DWORD index = 0; index < CAN_THREAD_COUNT; ++index) {
    const HANDLE thread = ThreadHandle(index);
    if (!IsValidHandle(thread)) continue;
    WaitForSingleObject(thread, INFINITE);
    // The handles are closed only after the wait, which needs a valid thread handle.
    CloseThreadObjects(index);
  }
  // What a configuration made is released even when it failed half-way,
  // so no failed set-up leaks its lists or buffers.
  ReleaseBusData();
  CustomSignalRecord* const records[] = {&m_k15,      &m_driverCard,   &m_dateTime,     &m_odometry,
                                         &m_fuelLevel, &m_vehicleSpeed, &m_icAcknowledge};
  for (CustomSignalRecord* r : records) {
    r->buffer.reset();
    r->lock.Delete();
  }
  for (TransmitDataSlot& slot : m_txSlots) slot = TransmitDataSlot{};
  // The events are created in RegisterDriverIDSignal but owned by the reader parameters, so they
  // are closed here once no reader can signal them.
  for (ReaderThreadParams* p : {&m_lowSpeedParams, &m_highSpeed1Params, &m_highSpeed2Params}) {
    if (p->driverIdEvent) CloseHandle(p->driverIdEvent);
    p->driverIdEvent = nullptr;
  }
  // The libraries go last, because a running thread may call through their pointers until it has
  // ended.
  m_drivers.Release();
}

// Takes back what ConfigureBuses and CreateMessageBuffers made. It also works on a model that
// holds nothing, since null lists, empty maps and locks that were never created are all tolerated.
// Custom-signal records and transmit data slots are not touched.
void CANModel::ReleaseBusData() {
  for (std::unique_ptr<CCANHighSpeedHashList>* list : {&m_highSpeed1List, &m_highSpeed2List}) {
    if (*list) (*list)->Clear();
    list->reset();
  }
  if (m_lowSpeedList) m_lowSpeedList->Clear();
  m_lowSpeedList.reset();
  for (DWORD bus = 0; bus < CAN_BUS_COUNT; ++bus) {
    m_busMaps[bus].clear();
    m_busLocks[bus].Delete();
    m_busConfigured[bus] = 0;
  }
  m_transmitMap.clear();
  m_requestLock.Delete();
  m_reportLock.Delete();
  m_writerBusSet = CAN_WRITER_NONE;
}

// The steps build on each other: Bind supplies the driver pointers, ConfigureBuses the lists, and
// CreateMessageBuffers takes its buffer sizes from those lists. With no return value, the caller
// learns the outcome from m_configured and the last error.
void CANModel::Configure(const CanManagerSettings* settings) {
  if (!settings) {
    SetLastError(TM_ERR_CAN_NO_CONFIGURATION);
    return;
  }
  // Either list alone may be missing; only a setting without both counts as empty.
  if (!settings->signals && !settings->messages) {
    SetLastError(TM_ERR_CAN_EMPTY_CONFIGURATION);
    return;
  }
  m_drivers.Bind();
  // ConfigureBuses has already recorded its own error code.
  if (!ConfigureBuses(settings)) return;
  if (!CreateMessageBuffers()) {
    SetLastError(TM_ERR_CAN_BUFFERS_INIT);
    return;
  }
  if (!CreateTransmitDataSlots()) return;
  m_configured = 1;
  SetLastError(TM_SUCCESS);
}

bool CANModel::CreateTransmitDataSlots() {
  for (DWORD i = 0; i < CAN_TX_SLOT_COUNT; ++i) {
    TransmitDataSlot& slot = m_txSlots[i];
    // The type follows from the position alone, so slot 31 is small and slot 32 is large.
    slot.type = SelectBufferTypeByIndex(i);
    slot.buffer.reset(new (std::nothrow) BYTE[slot.type == CAN_TX_SLOT_SMALL ? kSmallSlotBytes : kLargeSlotBytes]());
    if (!slot.buffer) {
      // One failed allocation empties all slots, so TakeTransmitDataSlot finds either the full set
      // or nothing.
      for (TransmitDataSlot& s : m_txSlots) s = TransmitDataSlot{};
      return false;
    }
    // Marked free only once the buffer exists.
    slot.free = 1;
  }
  return true;
}

const wchar_t* CANModel::GetErrorText(DWORD code) {
  for (const can_texts::ErrorText& e : can_texts::kErrorTexts) {
    if (e.code == code) return e.text;
  }
  return can_texts::kUnknownError;
}

// An index other than the two high-speed ones falls through to the low-speed parameters, so
// callers have to pass a bus index they have already resolved.
ReaderThreadParams& CANModel::ReaderParams(DWORD busIndex) {
  switch (busIndex) {
    case CAN_BUS_HS1: return m_highSpeed1Params;
    case CAN_BUS_HS2: return m_highSpeed2Params;
    default: return m_lowSpeedParams;
  }
}

// Null means either an unknown index or a bus that has no list at present; callers have to check
// for it.
const CCANHsHashListBase* CANModel::MessageList(DWORD busIndex) const {
  switch (busIndex) {
    case CAN_BUS_HS1: return m_highSpeed1List.get();
    case CAN_BUS_HS2: return m_highSpeed2List.get();
    case CAN_BUS_LS: return m_lowSpeedList.get();
  }
  return nullptr;
}

// Returns a selection number, not a bus index: 1, 2 or 3, or 0 when no list knows the signal. A
// signal present on both the low-speed bus and high-speed 1 resolves to 1, because the first match
// ends the search.
DWORD CANModel::SelectBusOfSignal(DWORD signalNumber, DWORD* mailbox) const {
  if (!mailbox) return 0;
  for (const BusNumbers& n : kBusNumbers) {  // low-speed, high-speed 1, high-speed 2
    const CCANHsHashListBase* list = MessageList(n.busIndex);
    if (list && list->FindMessageOfSignal(signalNumber, mailbox)) return n.selection;
  }
  return 0;
}

// Lets one generic lambda serve both list types; it is instantiated once for each. The bus is a
// description bus (0 to 2), and a missing list gives false without calling f.
template <class F>
bool CANModel::WithDescriptionList(DWORD bus, F f) const {
  switch (bus) {
    case 0: return m_lowSpeedList && f(*m_lowSpeedList);
    case 1: return m_highSpeed1List && f(*m_highSpeed1List);
    case 2: return m_highSpeed2List && f(*m_highSpeed2List);
  }
  return false;
}

bool CANModel::GetSignalDescription(DWORD bus, DWORD mailbox, DWORD signalNumber, BitFieldDescriptor* descriptor,
                                    double* factor, double* offset) const {
  // The descriptor is required, while factor and offset may be null. None of the three is written
  // unless the signal is found under the given mailbox.
  if (!descriptor) return false;
  return WithDescriptionList(bus, [&](const auto& list) {
    typename std::remove_reference_t<decltype(list)>::SignalList records;
    if (!list.GetMessageSignals(mailbox, &records)) return false;
    for (const auto& r : records) {
      if (r.signalNumber != signalNumber) continue;
      *descriptor = r.descriptor;
      if (factor) *factor = r.factor;
      if (offset) *offset = r.offset;
      return true;
    }
    return false;
  });
}

bool CANModel::GetMessageRecords(DWORD busIndex, DWORD mailbox, std::vector<CanLowSpeedSignalRecord>* out) const {
  // The parameter is a bus index, but WithDescriptionList expects a description bus.
  const DWORD bus = ConvertCanBus(busIndex, CanBusNumbering::BusIndex, CanBusNumbering::DescriptionBus);
  return WithDescriptionList(bus, [&](const auto& list) {
    typename std::remove_reference_t<decltype(list)>::SignalList records;
    if (!out || !list.GetMessageSignals(mailbox, &records)) return false;
    // Replaces the previous content of the vector and turns each record into the low-speed record
    // type, so callers handle one type for all buses.
    out->assign(records.begin(), records.end());
    return true;
  });
}

bool CANModel::FindPopupIndicator(DWORD popupId, DWORD* indicatorIndex) const {
  auto it = m_popupIndicators.find(popupId);
  // On a miss the caller's variable is left unchanged.
  if (it == m_popupIndicators.end() || !indicatorIndex) return false;
  *indicatorIndex = it->second;
  return true;
}

// ---- custom signals -------------------------------------------------------------

bool CANModel::LocateCustomSignal(CustomSignalRecord& record, DWORD signalNumber, DWORD notFoundCode, DWORD* busIndex,
                                  DWORD* messageLength) {
  // Reset first, so a signal that is not found leaves CAN_NO_MAILBOX and not the mailbox of an
  // earlier attempt.
  record.mailbox = CAN_NO_MAILBOX;
  DWORD mailbox = CAN_NO_MAILBOX;
  const DWORD selected = SelectBusOfSignal(signalNumber, &mailbox);
  if (selected == 0) {
    SetLastError(notFoundCode);
    return false;
  }
  record.mailbox = mailbox;
  // The selection is needed in two numberings: as a bus index for the bus maps and as a
  // description bus for the lists. Selection 3 becomes CAN_BUS_HS2 and 2.
  const DWORD bus = ConvertCanBus(selected, CanBusNumbering::Selection, CanBusNumbering::BusIndex);
  if (!GetSignalDescription(ConvertCanBus(selected, CanBusNumbering::Selection, CanBusNumbering::DescriptionBus),
                            mailbox, signalNumber, &record.descriptor, &record.factor, &record.offset))
    return false;
  // The message length comes from the bus map, so registration works only after
  // CreateMessageBuffers has filled it.
  auto entry = m_busMaps[bus].find(mailbox);
  if (entry == m_busMaps[bus].end()) return false;
  *busIndex = bus;
  *messageLength = entry->second.messageLength;
  return true;
}

// Shared by the custom signals that keep a buffer of their own. The member pointer names which
// flag of the bus's reader parameters belongs to the signal. The return value is the record's
// registered state; the reason for a refusal is in the last error.
DWORD CANModel::RegisterCustomSignal(CustomSignalRecord& record, DWORD signalNumber, DWORD alreadyCode,
                                     DWORD notFoundCode, DWORD ReaderThreadParams::*busFlag, bool withLock) {
  // A second registration changes nothing, even with another signal number, and still returns the
  // nonzero state.
  if (record.registered) {
    SetLastError(alreadyCode);
    return record.registered;
  }
  DWORD bus = CAN_BUS_NONE, length = 0;
  if (!LocateCustomSignal(record, signalNumber, notFoundCode, &bus, &length)) return record.registered;
  record.busIndex = bus;
  ReaderParams(bus).*busFlag = 1;
  // Sized from the whole message, not from the signal's own bits, and zeroed.
  record.buffer.reset(new (std::nothrow) BYTE[length]());
  if (!record.buffer) return record.registered;
  record.messageLength = static_cast<WORD>(length);
  record.registered = 1;
  if (withLock) record.lock.Create();
  SetLastError(TM_SUCCESS);
  return record.registered;
}

DWORD CANModel::RegisterK15Signal(DWORD n) {
  return RegisterCustomSignal(m_k15, n, TM_ERR_CAN_K15_ALREADY_REGISTERED, TM_ERR_CAN_K15_NOT_FOUND,
                              &ReaderThreadParams::k15OnBus, true);
}

DWORD CANModel::RegisterDateTimeSignal(DWORD n) {
  return RegisterCustomSignal(m_dateTime, n, TM_ERR_CAN_DATETIME_ALREADY_REGISTERED, TM_ERR_CAN_DATETIME_NOT_FOUND,
                              &ReaderThreadParams::dateTimeOnBus, true);
}

// Passes false for the lock because the constructor has already created this record's lock.
DWORD CANModel::RegisterICAcknowledgeSignal(DWORD n) {
  return RegisterCustomSignal(m_icAcknowledge, n, TM_ERR_CAN_DATETIME_ALREADY_REGISTERED,
                              TM_ERR_CAN_DATETIME_NOT_FOUND, &ReaderThreadParams::icAcknowledgeOnBus, false);
}

DWORD CANModel::RegisterOdometrySignal(DWORD n) {
  return RegisterCustomSignal(m_odometry, n, TM_ERR_CAN_ODOMETRY_ALREADY_REGISTERED,
                              TM_ERR_CAN_ODOMETRY_FUEL_NOT_FOUND, &ReaderThreadParams::odometryOnBus, true);
}

DWORD CANModel::RegisterFuelLevelSignal(DWORD n) {
  return RegisterCustomSignal(m_fuelLevel, n, TM_ERR_CAN_FUEL_ALREADY_REGISTERED, TM_ERR_CAN_ODOMETRY_FUEL_NOT_FOUND,
                              &ReaderThreadParams::fuelLevelOnBus, true);
}

DWORD CANModel::RegisterVehicleSpeedSignal(DWORD n) {
  return RegisterCustomSignal(m_vehicleSpeed, n, TM_ERR_CAN_SPEED_ALREADY_REGISTERED, TM_ERR_CAN_SPEED_NOT_FOUND,
                              &ReaderThreadParams::vehicleSpeedOnBus, true);
}

DWORD CANModel::RegisterDriverCardSignal(DWORD n) {
  return RegisterCustomSignal(m_driverCard, n, TM_ERR_CAN_DRIVERCARD_ALREADY_REGISTERED,
                              TM_ERR_CAN_DRIVERCARD_NOT_FOUND, &ReaderThreadParams::driverCardOnBus, true);
}

DWORD CANModel::RegisterDriverIDSignal(DWORD n) {
  if (m_driverIdRegistered) {
    SetLastError(TM_ERR_CAN_DRIVERID_ALREADY_REGISTERED);
    return m_driverIdRegistered;
  }
  // Only the descriptor is looked at: the identification is read from the
  // bus map, so no buffer of its own is needed.
  CustomSignalRecord probe;
  DWORD bus = CAN_BUS_NONE, length = 0;
  // The probe record is filled as for other custom signals and then discarded; only its mailbox
  // and the bus are kept.
  if (!LocateCustomSignal(probe, n, TM_ERR_CAN_DRIVERID_NOT_FOUND, &bus, &length)) return m_driverIdRegistered;
  ReaderThreadParams& params = ReaderParams(bus);
  // An auto-reset event that starts unsignalled: each set releases one wait. Because it is named,
  // the call opens the existing event if that name is already in use.
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, can_texts::kDriverIdEvent);
  if (!IsValidHandle(event)) {
    SetLastError(TM_ERR_EVENT_CREATION);
    return m_driverIdRegistered;
  }
  params.driverIdEvent = event;
  params.driverIdOnBus = 1;
  // The mailbox is kept twice: in the reader parameters, and in the model, where GetDriverID uses
  // it to find the entry in the bus map.
  params.driverIdMailbox = probe.mailbox;
  m_driverIdRegistered = 1;
  m_driverIdMailbox = probe.mailbox;
  m_driverIdBus = bus;
  SetLastError(TM_SUCCESS);
  return m_driverIdRegistered;
}

DWORD CANModel::GetNotifiedState(NotifiedSignalRecord& record, DWORD* status) {
  return record.lock.With([&]() -> DWORD {
    // Only 0 and 1 are real states. The constructor's starting values, 2 for K15 and 3 for the
    // driver card, therefore report TM_ERR_NO_DATA until a message has been seen.
    if (record.state != 0 && record.state != 1) return TM_ERR_NO_DATA;
    *status = record.state;
    return TM_SUCCESS;
  });
}

DWORD CANModel::GetK15Status(DWORD* status) {
  if (!status) return TM_ERR_MISSING_ARGUMENT;
  return GetNotifiedState(m_k15, status);
}

DWORD CANModel::GetDriverCardStatus(DWORD* status) {
  if (!status) return TM_ERR_MISSING_ARGUMENT;
  return GetNotifiedState(m_driverCard, status);
}

// The valid flag and the value are read under the same lock, so they belong together. The output
// is not written when there is no valid value.
template <class Record>
DWORD CANModel::GetValidValue(Record& record, double* out) {
  if (!out) return TM_ERR_MISSING_ARGUMENT;
  return record.lock.With([&]() -> DWORD {
    if (!record.valid) return TM_ERR_CAN_NO_VALID_VALUE;
    *out = record.value;
    return TM_SUCCESS;
  });
}

DWORD CANModel::GetOdometry(double* value) { return GetValidValue(m_odometry, value); }

DWORD CANModel::GetFuelLevel(double* value) { return GetValidValue(m_fuelLevel, value); }

DWORD CANModel::GetVehicleSpeed(double* value) {
  if (!value) return TM_ERR_MISSING_ARGUMENT;
  return m_vehicleSpeed.lock.With([&]() -> DWORD {
    *value = m_vehicleSpeed.value;
    return TM_SUCCESS;
  });
}

DWORD CANModel::GetOdometryAndFuelLevel(CanOdometryFuelLevel* record) {
  if (!record) return TM_ERR_MISSING_ARGUMENT;
  *record = CanOdometryFuelLevel{};
  // Each getter takes its own record's lock, so the two values are not one common snapshot. The
  // flags tell which of them was filled; the other stays at its default.
  record->odometryValid = GetOdometry(&record->odometry) == TM_SUCCESS ? 1 : 0;
  record->fuelLevelValid = GetFuelLevel(&record->fuelLevel) == TM_SUCCESS ? 1 : 0;
  return record->odometryValid && record->fuelLevelValid ? TM_SUCCESS : TM_ERR_MISSING_ARGUMENT;
}

DWORD CANModel::GetDriverID(BYTE* buffer, DWORD capacity) {
  // The bus index is checked before it is used to select a lock and a map.
  if (!buffer || !m_driverIdRegistered || m_driverIdBus >= CAN_BUS_COUNT) return TM_ERR_MISSING_ARGUMENT;
  return m_busLocks[m_driverIdBus].With([&]() -> DWORD {
    auto it = m_busMaps[m_driverIdBus].find(m_driverIdMailbox);
    if (it == m_busMaps[m_driverIdBus].end()) return TM_ERR_MISSING_ARGUMENT;
    const BusMessageEntry& entry = it->second;
    // The entry exists from configuration on, with a zeroed buffer, so this flag is what tells
    // real data from the initial zeros.
    if (!entry.received) return TM_ERR_NO_DATA;
    // The whole message is copied or nothing. For an 8-byte message a capacity of 7 is refused,
    // while a larger buffer keeps its extra bytes unchanged.
    if (capacity < entry.messageLength) return TM_ERR_BUFFER_TOO_SMALL;
    if (!entry.buffer) return TM_ERR_COPY_FAILED;
    std::memcpy(buffer, entry.buffer.get(), entry.messageLength);
    return TM_SUCCESS;
  });
}

// Returns 1 or 0 instead of an error code, and writes the output only after a date has been
// received.
DWORD CANModel::GetDateTime(SYSTEMTIME* value) {
  if (!value) return 0;
  return m_dateTime.lock.With([&]() -> DWORD {
    if (!m_dateTime.received) return 0;
    *value = m_dateTime.value;
    return 1;
  });
}

// ---- transmit data slots ----------------------------------------------------------

DWORD CANModel::SelectBufferTypeBySize(DWORD length) {
  // Length 8 still gives a small slot, 9 to 255 a large one; 0 and 256 or more give 0, because no
  // slot serves them.
  if (length >= 1 && length <= kSmallSlotBytes) return CAN_TX_SLOT_SMALL;
  if (length > kSmallSlotBytes && length <= kLargeSlotBytes) return CAN_TX_SLOT_LARGE;
  return 0;
}

DWORD CANModel::SelectBufferTypeByIndex(DWORD index) {
  if (index < kFirstLargeSlot) return CAN_TX_SLOT_SMALL;
  if (index < CAN_TX_SLOT_COUNT) return CAN_TX_SLOT_LARGE;
  return 0;
}

// Takes the lowest free slot of the type. When the small slots are used up it does not move on to
// the large ones, and an unknown type leaves the range empty, so both cases end in
// CAN_TX_SLOT_NONE.
DWORD CANModel::TakeTransmitDataSlot(DWORD type) {
  DWORD first = 0, end = 0;
  if (type == CAN_TX_SLOT_SMALL) {
    end = kFirstLargeSlot;
  } else if (type == CAN_TX_SLOT_LARGE) {
    first = kFirstLargeSlot;
    end = CAN_TX_SLOT_COUNT;
  }
  for (DWORD i = first; i < end; ++i) {
    TransmitDataSlot& slot = m_txSlots[i];
    // The buffer is tested as well, so slots that were never allocated are passed over.
    if (!slot.free || !slot.buffer) continue;
    slot.free = 0;
    // Cleared over its full size, so bytes of an earlier, longer message do not remain behind a
    // shorter one.
    std::memset(slot.buffer.get(), 0, type == CAN_TX_SLOT_SMALL ? kSmallSlotBytes : kLargeSlotBytes);
    return i;
  }
  return CAN_TX_SLOT_NONE;
}

// Null for an index out of range, which includes a slot whose buffer does not exist yet only
// through its own null pointer. The slot keeps ownership of the memory.
BYTE* CANModel::TransmitSlotBuffer(DWORD index) {
  return index < CAN_TX_SLOT_COUNT ? m_txSlots[index].buffer.get() : nullptr;
}
