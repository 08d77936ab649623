// The notifiers: the key and driver-card notifiers turn their signal's
// state changes into named events; the date-time notifier turns the date-
// time, odometry, fuel-level and vehicle-speed messages into values.
#include <acquisition/can_model.h>

#include "can_texts.h"

#include <tqv/framework.h>

#include <algorithm>

namespace {

// Decodes an unsigned field of up to `width` bytes (least significant
// first); false, value untouched, when the field cannot be cut out.
bool DecodeUnsigned(const CustomSignalRecord& record, const BitFieldDescriptor& descriptor, DWORD width,
                    DWORD* value) {
  BYTE bytes[4] = {};
  if (!DecodeBitField(record.buffer.get(), record.messageLength, bytes, width, descriptor)) return false;
  DWORD v = 0;
  for (DWORD i = 0; i < width; ++i) v |= static_cast<DWORD>(bytes[i]) << (8 * i);
  *value = v;
  return true;
}

double Scaled(DWORD raw, double factor, double offset) { return static_cast<double>(raw) * factor + offset; }

// A date-time part: the scaled value rounded half away from zero and held
// in 0 .. 65535 (a negative value is 0, an overflow 65535).
WORD ScaledPart(DWORD raw, double factor, double offset) {
  return static_cast<WORD>(std::min<DWORD>(RoundToUnsigned(Scaled(raw, factor, offset)), 0xFFFF));
}

// Under the record's lock: decodes the signal (4 bytes, unsigned), stores
// raw x factor + offset and hands the raw value to `keep`; a field that
// cannot be cut out leaves the record as it was.
template <class Record, class Keep>
void UpdateScaled(Record& record, Keep keep) {
  record.lock.With([&] {
    DWORD raw = 0;
    if (!DecodeUnsigned(record, record.descriptor, 4, &raw)) return;
    record.value = Scaled(raw, record.factor, record.offset);
    keep(raw);
  });
}

// The first value sets the record's valid flag and writes its line, once.
void NoteFirstValue(DWORD& valid, const wchar_t* line, DWORD raw) {
  if (valid) return;
  valid = 1;
  OutputDebugStringW(hu::ms_wformat(line, static_cast<int>(raw)).c_str());
}

WORD* PartOfKind(SYSTEMTIME& st, DWORD kind) {
  switch (kind) {
    case kTimeKindSeconds: return &st.wSecond;
    case kTimeKindMinutes: return &st.wMinute;
    case kTimeKindHours: return &st.wHour;
    case kTimeKindDay: return &st.wDay;
    case kTimeKindMonth: return &st.wMonth;
    case kTimeKindYear: return &st.wYear;
  }
  return nullptr;
}

}  // namespace

DWORD WINAPI CANModel::KeyNotifierThread(LPVOID model) {
  if (auto* m = static_cast<CANModel*>(model)) m->RunStateNotifier(m->m_k15, 0, false, true);
  return 0;
}

DWORD WINAPI CANModel::DriverCardStatusNotifierThread(LPVOID model) {
  if (auto* m = static_cast<CANModel*>(model)) m->RunStateNotifier(m->m_driverCard, 3, true, false);
  return 0;
}

void CANModel::RunStateNotifier(NotifiedSignalRecord& record, BYTE initialState, bool stoppedWhenUnregistered,
                                bool wakesPopupManager) {
  if (!record.registered) {
    if (stoppedWhenUnregistered) record.stopped = 1;
    return;
  }
  BYTE last = initialState;
  const HANDLE events[2] = {record.stopEvent, record.dataEvent};
  // The stop event, a failed wait or anything else ends the loop.
  while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    record.lock.With([&] {
      DWORD value = 0;
      if (!DecodeUnsigned(record, record.descriptor, 1, &value)) return;
      // 2 and 3 (error, not available) and an unchanged state announce nothing.
      if (value > 1 || value == last) return;
      SetEvent(value == 1 ? record.onEvent : record.offEvent);
      last = static_cast<BYTE>(value);
      record.state = last;
      if (value == 0 && wakesPopupManager) {
        const HANDLE k15Off = m_popupK15OffEvent.load();
        if (IsValidHandle(k15Off)) SetEvent(k15Off);
      }
    });
  }
  record.stopped = 1;
}

DWORD WINAPI CANModel::DateTimeNotifierThread(LPVOID model) {
  if (!model) {
    OutputDebugStringW(can_texts::kDateTimeNoArgument);
    return 0;
  }
  static_cast<CANModel*>(model)->RunDateTimeNotifier();
  return 0;
}

void CANModel::RunDateTimeNotifier() {
  if (!m_dateTime.registered) {
    OutputDebugStringW(can_texts::kDateTimeNotDeclared);
    return;
  }
  std::vector<CanLowSpeedSignalRecord> signals;
  if (!GetMessageRecords(m_dateTime.busIndex, m_dateTime.mailbox, &signals)) {
    OutputDebugStringW(can_texts::kDateTimeEmptyList);
    return;
  }
  const HANDLE* events = m_dateTime.events;
  for (bool running = true; running;) {
    switch (WaitForMultipleObjects(5, events, FALSE, INFINITE)) {
      case WAIT_OBJECT_0 + CAN_DT_DATETIME: UpdateDateTime(signals); break;
      case WAIT_OBJECT_0 + CAN_DT_ODOMETRY: UpdateOdometry(); break;
      case WAIT_OBJECT_0 + CAN_DT_FUEL: UpdateFuelLevel(); break;
      case WAIT_OBJECT_0 + CAN_DT_SPEED: UpdateVehicleSpeed(); break;
      default: running = false;  // the stop event, a failed wait
    }
  }
  m_dateTime.stopped = 1;
}

void CANModel::UpdateDateTime(const std::vector<CanLowSpeedSignalRecord>& signals) {
  m_dateTime.lock.With([&] {
    m_dateTime.previousReception = m_dateTime.lastReception;
    m_dateTime.lastReception = GetTickCount();
    // All parts of one message under one hold of the lock; a part whose
    // field cannot be cut out keeps its value.
    for (const CanLowSpeedSignalRecord& s : signals) {
      WORD* part = PartOfKind(m_dateTime.value, s.timeKind);
      DWORD raw = 0;
      if (part && DecodeUnsigned(m_dateTime, s.descriptor, 2, &raw)) *part = ScaledPart(raw, s.factor, s.offset);
    }
    // The value and its flag change together, under the lock the getter takes.
    m_dateTime.received = 1;
  });
}

void CANModel::UpdateOdometry() {
  UpdateScaled(m_odometry, [&](DWORD raw) {
    m_odometry.raw = raw;
    NoteFirstValue(m_odometry.valid, can_texts::kOdometerFirstValue, raw);
  });
}

void CANModel::UpdateFuelLevel() {
  UpdateScaled(m_fuelLevel, [&](DWORD raw) { NoteFirstValue(m_fuelLevel.valid, can_texts::kFuelFirstValue, raw); });
}

void CANModel::UpdateVehicleSpeed() {
  UpdateScaled(m_vehicleSpeed, [&](DWORD raw) { m_vehicleSpeed.raw = raw; });
}
