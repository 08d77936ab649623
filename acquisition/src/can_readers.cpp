// The bus readers: one thread per configured bus waits on the bus's
// mailboxes, stores each received message in its buffer under the bus lock
// and feeds the custom-signal records whose message it is.
#include <acquisition/can_model.h>

#include "can_texts.h"

#include <tqv/framework.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr DWORD kReaderWaitMs = 5000;

// A reader's channel: dircan on the low-speed bus, j1939api on the
// high-speed buses. A missing entry behaves as a channel that is not open.
class ReaderChannel {
 public:
  ReaderChannel(const CanDriverBinding& drivers, DWORD busIndex, ReaderThreadParams& params)
      : d_(drivers), lowSpeed_(busIndex == CAN_BUS_LS), params_(params) {}

  // Opens and stores the channel in the parameters; true when usable.
  bool Open() {
    if (lowSpeed_) {
      params_.channel = d_.dircanOpen ? d_.dircanOpen(DIRCAN_OPEN_MODE) : DircanChannel{CAN_CHANNEL_INVALID, 0};
    } else {
      params_.channel = DircanChannel{d_.j1939Open ? d_.j1939Open(J1939_OPEN_MODE) : CAN_CHANNEL_INVALID, 0};
    }
    return IsValidHandle(params_.channel.w0);
  }
  DWORD Wait(const DWORD* mailboxes, DWORD count, DWORD* arrived) const {
    const DircanChannel& c = params_.channel;
    if (lowSpeed_) return d_.dircanWait ? d_.dircanWait(c.w0, c.w1, mailboxes, count, arrived, kReaderWaitMs) : CAN_WAIT_FAILED;
    return d_.j1939Wait ? d_.j1939Wait(c.w0, mailboxes, count, arrived, kReaderWaitMs) : CAN_WAIT_FAILED;
  }
  DWORD Read(DWORD mailbox, BYTE* buffer, WORD* length) const {
    const DircanChannel& c = params_.channel;
    if (lowSpeed_) return d_.dircanRead ? d_.dircanRead(c.w0, c.w1, mailbox, buffer, 0, length) : CAN_ERR_INVALID_CHANNEL;
    return d_.j1939Read ? d_.j1939Read(c.w0, mailbox, buffer, 0, length) : CAN_ERR_INVALID_CHANNEL;
  }
  // Closes with the stored handle, whatever it is.
  void Close() const {
    const DircanChannel& c = params_.channel;
    if (lowSpeed_) {
      if (d_.dircanClose) d_.dircanClose(c.w0, c.w1);
    } else if (d_.j1939Close) {
      d_.j1939Close(c.w0);
    }
  }

 private:
  const CanDriverBinding& d_;
  const bool lowSpeed_;
  ReaderThreadParams& params_;
};

// Copies the received bytes into a record's buffer, never more than it
// holds; with onlyOnChange only when they differ from what it holds. True
// when copied.
bool CopyIntoRecord(CustomSignalRecord& record, const BYTE* data, WORD length, bool onlyOnChange) {
  const size_t n = std::min<size_t>(length, record.messageLength);
  if (!record.buffer || n == 0) return false;
  if (onlyOnChange && std::memcmp(record.buffer.get(), data, n) == 0) return false;
  std::memcpy(record.buffer.get(), data, n);
  return true;
}

void Signal(HANDLE event) {
  if (IsValidHandle(event)) SetEvent(event);
}

// A custom signal carried by the received message on this bus.
bool Carries(DWORD onBus, const CustomSignalRecord& record, DWORD mailbox) {
  return onBus && record.mailbox == mailbox;
}

}  // namespace

DWORD WINAPI CANModel::LowSpeedThread(LPVOID params) {
  auto* p = static_cast<ReaderThreadParams*>(params);
  if (p && p->model) p->model->RunReader(*p, CAN_BUS_LS);
  return 0;
}

DWORD WINAPI CANModel::HighSpeed1Thread(LPVOID params) {
  auto* p = static_cast<ReaderThreadParams*>(params);
  if (p && p->model) p->model->RunReader(*p, CAN_BUS_HS1);
  return 0;
}

DWORD WINAPI CANModel::HighSpeed2Thread(LPVOID params) {
  auto* p = static_cast<ReaderThreadParams*>(params);
  if (p && p->model) p->model->RunReader(*p, CAN_BUS_HS2);
  return 0;
}

void CANModel::RunReader(ReaderThreadParams& params, DWORD busIndex) {
  if (!params.messageList || !params.copyIdentifiers) return;
  const DWORD count = params.messageList->GetMessageCount();
  if (count == 0) return;
  std::unique_ptr<DWORD[]> mailboxes(new (std::nothrow) DWORD[count]());
  if (!mailboxes || !params.copyIdentifiers(params.messageList, mailboxes.get(), count)) return;

  // A read may bring a long message whole (up to the longest a bus
  // carries); the message's buffer keeps at most its table length.
  std::unique_ptr<BYTE[]> received(new (std::nothrow) BYTE[CAN_MAX_MESSAGE_LENGTH]);
  if (!received) return;

  ReaderChannel channel(m_drivers, busIndex, params);
  if (channel.Open()) {
    BusMessageMap& map = m_busMaps[busIndex];
    CanModelLock& busLock = m_busLocks[busIndex];
    DWORD result;
    do {
      DWORD arrived = CAN_NO_MAILBOX;
      result = channel.Wait(mailboxes.get(), count, &arrived);
      if (result == CAN_WAIT_TIMEOUT || result == CAN_WAIT_FAILED) {
        OutputDebugStringW(can_texts::kReaderWaitLines[busIndex]);
        continue;
      }
      // The maps never change while the readers run: looked up unlocked.
      auto it = map.find(arrived);
      if (it == map.end()) continue;
      BusMessageEntry& entry = it->second;
      busLock.With([&] {
        WORD length = 0;
        // A failed or empty read brought nothing: no flag, no copy, no event.
        if (channel.Read(arrived, received.get(), &length) != CAN_OK || length == 0) return;
        const WORD kept = std::min<WORD>(length, entry.messageLength);
        if (kept > 0) std::memcpy(entry.buffer.get(), received.get(), kept);
        ServeCustomSignals(params, arrived, entry.buffer.get(), kept);
        if (!entry.received) entry.received = 1;
      });
    } while (result != CAN_WAIT_FAILED && params.running);
    params.stopped = 1;
  }
  channel.Close();
}

void CANModel::ServeCustomSignals(ReaderThreadParams& params, DWORD mailbox, const BYTE* data, WORD length) {
  // Only the first custom signal the message carries is served. The
  // record's lock is taken inside the bus lock; the events are read under
  // the record's lock, as their starts and stops write them.
  if (Carries(params.k15OnBus, m_k15, mailbox)) {
    m_k15.lock.With([&] {
      if (CopyIntoRecord(m_k15, data, length, true)) Signal(m_k15.dataEvent);
    });
  } else if (Carries(params.dateTimeOnBus, m_dateTime, mailbox)) {
    m_dateTime.lock.With([&] {
      // Received only once decoded (by the notifier), so the getter never
      // answers the zeros of a date not decoded yet.
      CopyIntoRecord(m_dateTime, data, length, false);
      Signal(m_dateTime.events[CAN_DT_DATETIME]);
    });
  } else if (Carries(params.odometryOnBus, m_odometry, mailbox)) {
    m_odometry.lock.With([&] {
      CopyIntoRecord(m_odometry, data, length, false);
      Signal(m_dateTime.events[CAN_DT_ODOMETRY]);
    });
  } else if (Carries(params.vehicleSpeedOnBus, m_vehicleSpeed, mailbox)) {
    m_vehicleSpeed.lock.With([&] {
      CopyIntoRecord(m_vehicleSpeed, data, length, false);
      Signal(m_dateTime.events[CAN_DT_SPEED]);
    });
  } else if (Carries(params.fuelLevelOnBus, m_fuelLevel, mailbox)) {
    m_fuelLevel.lock.With([&] {
      CopyIntoRecord(m_fuelLevel, data, length, false);
      Signal(m_dateTime.events[CAN_DT_FUEL]);
    });
  } else if (params.driverIdOnBus && params.driverIdMailbox == mailbox) {
    // The identification stays in the bus map's buffer.
    Signal(params.driverIdEvent);
  } else if (Carries(params.driverCardOnBus, m_driverCard, mailbox)) {
    m_driverCard.lock.With([&] {
      CopyIntoRecord(m_driverCard, data, length, false);
      Signal(m_driverCard.dataEvent);
    });
  } else if (Carries(params.icAcknowledgeOnBus, m_icAcknowledge, mailbox)) {
    m_icAcknowledge.lock.With([&] {
      if (CopyIntoRecord(m_icAcknowledge, data, length, true)) Signal(m_icAcknowledge.dataEvent);
    });
  }
}
