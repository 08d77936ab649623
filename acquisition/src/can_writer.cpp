// The writer: sends what the transmit service queued, in queue order, and
// files a transmission report for every request it handed to a driver.
#include <acquisition/can_model.h>

#include "can_texts.h"

#include <tqv/framework.h>

#include <cstring>

struct CANModel::WriterChannels {
  DircanChannel lowSpeed{0, 0};
  bool lowSpeedOpen = false;
  DWORD j1939 = 0;
  bool j1939Open = false;
};

namespace {

void SleepIfAny(DWORD ms) {
  if (ms > 0) Sleep(ms);
}

void MarkSent(_tagCANSendItemStruct& item) { item.sendTime = GetTickCount(); }

DWORD Failed(DWORD busIndex) {
  OutputDebugStringW(can_texts::kSendFailedLines[busIndex]);
  return CAN_TX_FAILED;
}

}  // namespace

DWORD WINAPI CANModel::WriterThread(LPVOID model) {
  if (model) static_cast<CANModel*>(model)->RunWriter();
  return 0;
}

CANModel::WriterChannels CANModel::OpenWriterChannels() const {
  WriterChannels ch;
  auto openLowSpeed = [&] {
    if (!m_drivers.dircanOpen) return;
    ch.lowSpeed = m_drivers.dircanOpen(DIRCAN_OPEN_MODE);
    ch.lowSpeedOpen = IsValidHandle(ch.lowSpeed.w0);
  };
  auto openJ1939 = [&] {
    if (!m_drivers.j1939Open) return;
    ch.j1939 = m_drivers.j1939Open(J1939_OPEN_MODE);
    ch.j1939Open = IsValidHandle(ch.j1939);
  };
  switch (m_writerBusSet) {
    case CAN_WRITER_LS:
      openLowSpeed();
      break;
    case CAN_WRITER_HS:
      openJ1939();
      break;
    case CAN_WRITER_BOTH:
      openLowSpeed();
      if (!ch.lowSpeedOpen) break;
      openJ1939();
      if (!ch.j1939Open) {
        if (m_drivers.dircanClose) m_drivers.dircanClose(ch.lowSpeed.w0, ch.lowSpeed.w1);
        ch.lowSpeedOpen = false;
      }
      break;
  }
  return ch;
}

void CANModel::RunWriter() {
  const WriterChannels channels = OpenWriterChannels();
  const HANDLE events[2] = {m_writer.stopEvent, m_writer.requestEvent};
  // The stop event, a failed wait or anything else ends the loop.
  while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    // The whole pass, delays included, holds the request lock: an enqueue
    // waits until it is over.
    m_requestLock.With([&] { ServeTransmitQueue(channels); });
  }
  m_writer.stopped = 1;
  if (channels.lowSpeedOpen && m_drivers.dircanClose) m_drivers.dircanClose(channels.lowSpeed.w0, channels.lowSpeed.w1);
  if (channels.j1939Open && m_drivers.j1939Close) m_drivers.j1939Close(channels.j1939);
}

void CANModel::ServeTransmitQueue(const WriterChannels& channels) {
  for (_tagCANSendItemStruct& item : m_txQueue) {
    const DWORD outcome = SendQueuedRequest(channels, item);
    if (outcome != 0) {
      item.status = outcome;
      _tagCANSendItemStruct report = item;
      report.data = nullptr;  // the slot goes back to the pool
      m_reportLock.With([&] { m_txReports[report.requestId] = report; });
    }
    // Failed or not, the request is done with: its slot is free again.
    FreeTransmitDataSlot(item.dataSlot);
  }
  m_txQueue.clear();
}

DWORD CANModel::SendQueuedRequest(const WriterChannels& channels, _tagCANSendItemStruct& item) {
  switch (item.bus) {
    case CAN_BUS_HS1:
      SleepIfAny(item.sendDelay);
      return SendHighSpeed1(channels, item);
    case CAN_BUS_HS2:
      SleepIfAny(item.sendDelay);
      // A request for a channel that is not open fails without the driver.
      if (!channels.j1939Open || !m_drivers.j1939Send ||
          m_drivers.j1939Send(channels.j1939, 1, item.canId, item.data, static_cast<WORD>(item.dataSize)) != CAN_OK)
        return Failed(CAN_BUS_HS2);
      MarkSent(item);
      return CAN_TX_SENT;
    case CAN_BUS_LS: {
      SleepIfAny(item.sendDelay);
      if (!channels.lowSpeedOpen || !m_drivers.dircanSend || item.dataSize > DIRCAN_MAX_FRAME_DATA)
        return Failed(CAN_BUS_LS);
      BYTE frame[DIRCAN_FRAME_DATA + DIRCAN_MAX_FRAME_DATA] = {};
      for (int i = 0; i < 4; ++i) frame[DIRCAN_FRAME_ID + i] = static_cast<BYTE>(item.canId >> (8 * i));  // LE
      frame[DIRCAN_FRAME_ZERO] = 0;
      frame[DIRCAN_FRAME_LENGTH] = static_cast<BYTE>(item.dataSize);
      std::memcpy(frame + DIRCAN_FRAME_DATA, item.data, item.dataSize);
      if (m_drivers.dircanSend(channels.lowSpeed.w0, channels.lowSpeed.w1, frame) != CAN_OK) return Failed(CAN_BUS_LS);
      MarkSent(item);
      return CAN_TX_SENT;
    }
  }
  return 0;
}

DWORD CANModel::SendHighSpeed1(const WriterChannels& channels, _tagCANSendItemStruct& item) {
  const WORD size = static_cast<WORD>(item.dataSize);
  if (item.hs1Mode == CAN_HS1_SEND) {
    if (!channels.j1939Open || !m_drivers.j1939Send ||
        m_drivers.j1939Send(channels.j1939, 0, item.canId, item.data, size) != CAN_OK)
      return Failed(CAN_BUS_HS1);
    MarkSent(item);
    return CAN_TX_SENT;
  }
  const bool mailboxMode = item.hs1Mode == CAN_HS1_WRITE || item.hs1Mode == CAN_HS1_WRITE_ENABLE ||
                           item.hs1Mode == CAN_HS1_WRITE_DISABLE;
  // Without a transmit mailbox (or in another mode) nothing is sent and no
  // report is filed.
  if (!mailboxMode || item.txMailbox == CAN_NO_MAILBOX) return 0;
  if (!channels.j1939Open || !m_drivers.j1939WriteTxMailbox || !m_drivers.j1939SwitchTransmission)
    return Failed(CAN_BUS_HS1);
  // Mode 2 sleeps the delay before sending a second time.
  if (item.hs1Mode == CAN_HS1_WRITE) SleepIfAny(item.sendDelay);
  WORD written = 0;
  if (m_drivers.j1939WriteTxMailbox(channels.j1939, item.txMailbox, item.data, size, &written) != CAN_OK) {
    OutputDebugStringW(hu::ms_wformat(can_texts::kWriteFailed, static_cast<int>(size), static_cast<int>(written)).c_str());
    return CAN_TX_FAILED;
  }
  const DWORD mailbox = item.txMailbox;
  switch (item.hs1Mode) {
    case CAN_HS1_WRITE_ENABLE:
      if (m_drivers.j1939SwitchTransmission(channels.j1939, &mailbox, 1, 1, 2, 2) != CAN_OK) {
        OutputDebugStringW(can_texts::kEnableFailed);
        return CAN_TX_FAILED;
      }
      break;
    case CAN_HS1_WRITE_DISABLE:
      // Sent as soon as it is written; switching off is a clean-up.
      MarkSent(item);
      SleepIfAny(item.disableDelay);
      if (m_drivers.j1939SwitchTransmission(channels.j1939, &mailbox, 1, 0, 2, 2) != CAN_OK)
        OutputDebugStringW(can_texts::kDisableFailed);
      return CAN_TX_SENT;
  }
  MarkSent(item);
  return CAN_TX_SENT;
}
