// The signal value service (the CAN half of function 0) and the transmit
// service: queueing requests for the writer and reading its reports.
#include <acquisition/can_model.h>

#include <tqv/framework.h>

#include <cstring>
#include <new>

DWORD CANModel::GetSignalValue(DWORD signalNumber, void* buffer, DWORD size) {
  if (!buffer || size == 0) return TM_ERR_GENERIC_ERROR;
  DWORD mailbox = CAN_NO_MAILBOX;
  const DWORD selected = SelectBusOfSignal(signalNumber, &mailbox);
  if (selected == 0) return TM_NOT_MINE_2;  // not a CAN signal: the GPS presenter is asked next
  const DWORD bus = ConvertCanBus(selected, CanBusNumbering::Selection, CanBusNumbering::BusIndex);
  const CCANHsHashListBase* list = MessageList(bus);
  DWORD bitField = 0;
  list->IsBitFieldSignal(signalNumber, &bitField);
  if (!bitField && !list->IsWholeMessage(signalNumber)) return TM_ERR_NO_SUCH_SIGNAL;
  // The maps and buffers exist from configuration to shut-down; only the
  // buffer contents and the received flag change, under the bus lock.
  auto it = m_busMaps[bus].find(mailbox);
  if (it == m_busMaps[bus].end()) return TM_ERR_NO_SUCH_SIGNAL;
  const BusMessageEntry& entry = it->second;
  if (!bitField) return CopyWholeMessage(bus, entry, buffer, size);

  BitFieldDescriptor descriptor{};
  const bool described = GetSignalDescription(
      ConvertCanBus(selected, CanBusNumbering::Selection, CanBusNumbering::DescriptionBus), mailbox, signalNumber,
      &descriptor);
  return m_busLocks[bus].With([&]() -> DWORD {
    if (!entry.received) return TM_ERR_NO_DATA;
    if (!described) return TM_ERR_NO_SUCH_SIGNAL;
    if (!FieldFitsBuffer(descriptor.length, size)) return TM_ERR_BUFFER_TOO_SMALL;
    // A field that does not lie inside the stored message is no value.
    return DecodeBitField(entry.buffer.get(), entry.messageLength, static_cast<BYTE*>(buffer), size, descriptor)
               ? TM_SUCCESS
               : TM_ERR_COPY_FAILED;
  });
}

DWORD CANModel::CopyWholeMessage(DWORD busIndex, const BusMessageEntry& entry, void* buffer, DWORD size) {
  return m_busLocks[busIndex].With([&]() -> DWORD {
    if (!entry.received) return TM_ERR_NO_DATA;
    if (size < entry.messageLength) return TM_ERR_BUFFER_TOO_SMALL;
    if (!entry.buffer) return TM_ERR_COPY_FAILED;
    std::memcpy(buffer, entry.buffer.get(), entry.messageLength);
    return TM_SUCCESS;
  });
}

DWORD CANModel::QueueTransmitRequest(DWORD messageNumber, const BYTE* data, DWORD length, DWORD sendDelay,
                                     DWORD* requestId, DWORD hs1Mode, DWORD txMailbox, DWORD disableDelay) {
  if (!data || length == 0) return CAN_QUEUE_REFUSED;
  // Configuration creates the writer's locks; before it there is no OUT
  // message to send.
  if (!m_requestLock.Exists()) return CAN_QUEUE_UNKNOWN;
  return m_requestLock.With([&]() -> DWORD {
    auto it = m_transmitMap.find(messageNumber);
    if (it == m_transmitMap.end() || it->second.unusable || !it->second.buffer) return CAN_QUEUE_UNKNOWN;
    const TransmitMessageEntry& out = it->second;
    if (length > out.msgLength) return CAN_QUEUE_ABOVE_MESSAGE;
    // A raw low-speed frame carries at most 8 data bytes.
    if (out.busIndex == CAN_BUS_LS && length > DIRCAN_MAX_FRAME_DATA) return CAN_QUEUE_ABOVE_MESSAGE;
    const DWORD type = SelectBufferTypeBySize(length);
    if (type == 0) return CAN_QUEUE_TOO_LONG;
    const DWORD slot = TakeTransmitDataSlot(type);
    if (slot == CAN_TX_SLOT_NONE) return CAN_QUEUE_REFUSED;
    BYTE* slotBuffer = m_txSlots[slot].buffer.get();
    std::memcpy(slotBuffer, data, length);
    _tagCANSendItemStruct item{};
    item.signalId = messageNumber;
    item.canId = out.msgid;
    item.dataSize = length;
    item.sendDelay = sendDelay;
    item.dataSlot = slot;
    item.requestId = m_requestCounter;
    item.status = CAN_TX_QUEUED;
    item.dataSlotType = type;
    item.hs1Mode = hs1Mode;
    item.txMailbox = txMailbox;
    item.disableDelay = disableDelay;
    item.sendTime = 0;
    item.queueTime = GetTickCount();
    item.bus = out.busIndex;
    item.data = slotBuffer;
    try {
      m_txQueue.push_back(item);
    } catch (const std::bad_alloc&) {
      FreeTransmitDataSlot(slot);
      return CAN_QUEUE_REFUSED;
    }
    if (requestId) *requestId = item.requestId;
    ++m_requestCounter;
    if (IsValidHandle(m_writer.requestEvent)) SetEvent(m_writer.requestEvent);
    return CAN_QUEUE_QUEUED;
  });
}

DWORD CANModel::GetTransmissionReport(DWORD requestId, DWORD* sendTime) {
  return m_reportLock.With([&]() -> DWORD {
    auto it = m_txReports.find(requestId);
    if (it == m_txReports.end()) return CAN_TX_NO_REPORT;
    if (sendTime) *sendTime = it->second.sendTime;
    return it->second.status;
  });
}

void CANModel::FreeTransmitDataSlot(DWORD index) {
  if (index < CAN_TX_SLOT_COUNT && m_txSlots[index].buffer) m_txSlots[index].free = 1;
}
