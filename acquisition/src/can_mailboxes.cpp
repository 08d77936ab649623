// The CAN set-up: CANConfigurationUtility, CANModel::ConfigureBuses and
// CANModel::CreateMessageBuffers.
#include "can_configuration_utility.h"

#include <acquisition/can_model.h>

#include "can_texts.h"

#include <platform/win32.h>

#include <algorithm>
#include <new>

namespace {

// A dircan read fills up to 8 bytes whatever the message length says, so a
// low-speed buffer never holds fewer.
constexpr DWORD kLowSpeedBufferMinimum = DIRCAN_MAX_FRAME_DATA;

// A field the bus table keeps in 16 bits, and a message length the drivers
// can carry: entries outside these ranges are skipped like an entry of an
// unknown bus, so no value is cut short and no buffer is sized from a
// wrapped length.
bool EntryFits(const CanSettingNode& node) {
  // Both ends of each range fit: a startbit of 65535 passes, while 65536 would wrap to 0 in a WORD
  // and is refused. A negative msgLength is refused before its cast to DWORD could turn it into a
  // huge size.
  return node.msgLength >= 0 && node.msgLength <= CAN_MAX_MESSAGE_LENGTH && node.startbit >= 0 &&
         node.startbit <= 0xFFFF && node.length >= 0 && node.length <= 0xFFFF;
}

// The list record of a bus-table entry under its mailbox; its descriptor
// stays cleared when the entry has no field (a whole message).
template <class Record, class Entry>
Record MakeRecord(const Entry& e, DWORD mailbox) {
  Record r;
  // On failure the descriptor is assigned afresh, so the record does not depend on what the failed
  // build left in it.
  if (!BuildBitFieldDescriptor(e.startBit, e.length, &r.descriptor)) r.descriptor = BitFieldDescriptor{};
  r.offset = e.offset;
  r.factor = e.factor;
  r.messageLength = e.msgLength;
  r.signalNumber = e.id;
  r.timeKind = e.timeKind;
  r.mailbox = mailbox;
  r.kind = e.kind;
  r.startBit = e.startBit;
  r.length = e.length;
  return r;
}

}  // namespace

// ---- bus tables ------------------------------------------------------------------------

void CANConfigurationUtility::BusTable::Append(DWORD msgid, const BusTableEntry& entry) {
  // The index holds positions rather than pointers, because the vector may move its elements as it
  // grows. Appending the numbers 0x100, 0x200, 0x100 gives messages[0] two entries and messages[1]
  // one.
  auto it = index.find(msgid);
  if (it == index.end()) {
    index.emplace(msgid, messages.size());
    messages.emplace_back(msgid, std::vector<BusTableEntry>{entry});
    return;
  }
  messages[it->second].second.push_back(entry);
}

// Returns null for an unknown number. The pointer goes stale when Append adds a new message and
// the vector reallocates, or when Clear runs.
std::vector<CANConfigurationUtility::BusTableEntry>* CANConfigurationUtility::BusTable::Find(DWORD msgid) {
  auto it = index.find(msgid);
  return it == index.end() ? nullptr : &messages[it->second].second;
}

// Both containers must be emptied together: an index left behind would send Append to positions
// that no longer exist.
void CANConfigurationUtility::BusTable::Clear() {
  messages.clear();
  index.clear();
}

// ---- the utility -----------------------------------------------------------------------

CANConfigurationUtility::CANConfigurationUtility(const CanDriverBinding& drivers) : m_drivers(drivers) {
  // With nothrow, a container that cannot be allocated shows up as a null pointer, so one check
  // below covers all of them.
  for (auto& table : m_tables) table.reset(new (std::nothrow) BusTable);
  m_lowSpeedList.reset(new (std::nothrow) CCANLowSpeedHashList);
  m_highSpeed1List.reset(new (std::nothrow) CCANHighSpeedHashList);
  m_highSpeed2List.reset(new (std::nothrow) CCANHighSpeedHashList);
  const bool containers = m_tables[0] && m_tables[1] && m_tables[2] && m_lowSpeedList && m_highSpeed1List &&
                          m_highSpeed2List;
  // All or nothing: when one container is missing, the others go too, no channel is opened and
  // m_ready stays false. Configure then refuses to run, which is why the later code uses the
  // tables and lists without null checks.
  if (!containers) {
    for (auto& table : m_tables) table.reset();
    m_lowSpeedList.reset();
    m_highSpeed1List.reset();
    m_highSpeed2List.reset();
    return;
  }
  m_lowSpeedOpen = m_drivers.OpenDircanForSetup(&m_lowSpeedChannel);
  m_j1939Open = m_drivers.OpenJ1939ForSetup(&m_j1939Channel);
  // One driver is enough at this point, because a setting may use only that driver's buses. Each
  // registration checks its own channel flag later, so with only the j1939 channel open a setting
  // without low-speed entries can still succeed.
  m_ready = m_lowSpeedOpen || m_j1939Open;
}

CANConfigurationUtility::~CANConfigurationUtility() { CleanUp(); }

void CANConfigurationUtility::CleanUp() {
  // The mailboxes stay registered with the drivers: only the set-up's
  // channels close.
  if (m_lowSpeedOpen) m_drivers.dircanClose(m_lowSpeedChannel.w0, m_lowSpeedChannel.w1);
  if (m_j1939Open) m_drivers.j1939Close(m_j1939Channel);
  // Cleared so that a repeated call cannot close a channel twice.
  m_lowSpeedOpen = m_j1939Open = false;
  m_lowSpeedList.reset();
  m_highSpeed1List.reset();
  m_highSpeed2List.reset();
  for (auto& table : m_tables) table.reset();
  m_ready = false;
}

// The low-speed bus has a list type of its own, so its index yields null here, as does an unknown
// one. The list belongs to the utility and must be copied by whoever needs it longer.
const CCANHighSpeedHashList* CANConfigurationUtility::HighSpeedList(DWORD busIndex) const {
  return busIndex == CAN_BUS_HS1 ? m_highSpeed1List.get() : busIndex == CAN_BUS_HS2 ? m_highSpeed2List.get() : nullptr;
}

bool CANConfigurationUtility::AddSignalEntries(const CanSettingNode* first) {
  bool added = false;
  for (const CanSettingNode* n = first; n; n = n->next) {
    const DWORD bus = ConvertCanBus(static_cast<DWORD>(n->busType), CanBusNumbering::BusType, CanBusNumbering::BusIndex);
    // CAN_BUS_NONE must be ruled out before m_tables is indexed with the bus. A skipped entry does
    // not fail the setting; it just does not count as added.
    if (bus == CAN_BUS_NONE || !EntryFits(*n)) continue;
    BusTableEntry e;
    e.offset = n->offset;
    e.factor = n->factor;
    e.msgLength = static_cast<DWORD>(n->msgLength);
    e.id = static_cast<DWORD>(n->id);
    e.timeKind = static_cast<DWORD>(n->timeKind);
    e.busIndex = bus;
    e.kind = CAN_ENTRY_SIGNAL;
    e.highSpeed = bus != CAN_BUS_LS ? 1 : 0;
    e.startBit = static_cast<WORD>(n->startbit);
    e.length = static_cast<WORD>(n->length);
    // The flag is derived from the identifier itself, so the entries of one message agree on it
    // and the first can stand for the others at registration.
    e.extended = CanIdentifierIsExtended(n->msgid) ? 1 : 0;
    m_tables[bus]->Append(n->msgid, e);
    added = true;
  }
  return added;
}

// IN messages join the signals in the bus tables, while OUT messages go to the transmit map and
// get no mailbox here. The result speaks of IN messages only, so a setting with nothing but OUT
// messages makes Configure fail.
bool CANConfigurationUtility::AddMessageEntries(const CanSettingNode* first) {
  bool addedIn = false;
  DWORD highSpeedOut = 0, lowSpeedOut = 0;
  for (const CanSettingNode* n = first; n; n = n->next) {
    const DWORD bus = ConvertCanBus(static_cast<DWORD>(n->busType), CanBusNumbering::BusType, CanBusNumbering::BusIndex);
    if (bus == CAN_BUS_NONE || !EntryFits(*n)) continue;
    if (n->direction == kDirectionIn) {
      // Offset, factor, start bit and length keep their zero defaults: the entry stands for the
      // whole message, not for a field in it.
      BusTableEntry e;
      e.msgLength = static_cast<DWORD>(n->msgLength);
      e.id = static_cast<DWORD>(n->id);
      e.busIndex = bus;
      e.kind = CAN_ENTRY_MESSAGE;
      e.highSpeed = bus != CAN_BUS_LS ? 1 : 0;
      e.extended = CanIdentifierIsExtended(n->msgid) ? 1 : 0;
      m_tables[bus]->Append(n->msgid, e);
      addedIn = true;
    } else if (n->direction == kDirectionOut) {
      // The first OUT message of a number stays; a later one is dropped.
      const bool inserted =
          m_transmit.emplace(static_cast<DWORD>(n->id), TransmitCopy{n->msgid, bus, static_cast<DWORD>(n->msgLength)})
              .second;
      // Counting only real insertions keeps the counters in step with the map. If id 7 comes first
      // on a high-speed bus and again on the low-speed bus, highSpeedOut becomes 1 and lowSpeedOut
      // stays 0.
      if (inserted) ++(bus == CAN_BUS_LS ? lowSpeedOut : highSpeedOut);
    }
  }
  if (!m_transmit.empty()) {
    // The two high-speed buses share one counter. Two OUT messages on high-speed 1 and one on
    // high-speed 2 give highSpeedOut 3 and lowSpeedOut 0, hence CAN_WRITER_HS.
    m_writerBusSet = highSpeedOut && lowSpeedOut ? CAN_WRITER_BOTH
                     : highSpeedOut              ? CAN_WRITER_HS
                     : lowSpeedOut               ? CAN_WRITER_LS
                                                 : CAN_WRITER_NONE;
  }
  return addedIn;
}

bool CANConfigurationUtility::Configure(const CanManagerSettings* settings) {
  if (!m_ready || !settings) return false;
  // The tables are filled completely before the first mailbox is added, since the signals of one
  // message may be scattered over the setting while the driver gets a single add per message.
  const bool signalsAdded = AddSignalEntries(settings->signals);
  const bool messagesAdded = AddMessageEntries(settings->messages);
  if (!signalsAdded && !messagesAdded) return false;
  bool registered = false;
  if (!m_tables[CAN_BUS_LS]->Empty()) {
    // Entries for the low-speed bus without an open dircan channel fail the whole setting, and the
    // high-speed buses are then not tried.
    if (!m_lowSpeedOpen || !RegisterLowSpeedBus()) return false;
    registered = true;
  }
  for (DWORD bus : {CAN_BUS_HS1, CAN_BUS_HS2}) {
    // A bus without entries is no failure; it is passed over and its BusDone stays 0.
    if (m_tables[bus]->Empty()) continue;
    if (!RegisterHighSpeedBus(bus)) return false;
    registered = true;
  }
  return registered;
}

// Works in two passes, mailboxes first and list records second, so a refused add leaves the list
// untouched and only mailboxes to take back. The add call receives the message's first entry,
// whose length and extended flag stand for the whole message.
template <class List, class Add, class Remove>
bool CANConfigurationUtility::RegisterBus(DWORD busIndex, List& list, Add add, Remove remove) {
  BusTable& table = *m_tables[busIndex];
  std::vector<std::pair<DWORD, DWORD>> added;  // msgid -> mailbox
  bool every = true;
  for (const auto& [msgid, entries] : table.messages) {
    DWORD mailbox = 0;
    // The first refusal ends the pass. With three messages and the second refused, added holds one
    // mailbox, and the rollback below removes just that one.
    if (!add(msgid, entries.front(), &mailbox)) {
      every = false;
      break;
    }
    added.emplace_back(msgid, mailbox);
  }
  bool done = false;
  if (every) {
    for (const auto& [msgid, mailbox] : added) {
      // Find cannot return null here: the numbers in added were taken from this same table, which
      // has not gained or lost a message since.
      for (BusTableEntry& e : *table.Find(msgid)) {
        e.mailbox = mailbox;
        auto record = MakeRecord<typename List::SignalList::value_type>(e, mailbox);
        // A compile-time test, because only the high-speed record is given these two fields; the
        // low-speed instantiation leaves the assignments out.
        if constexpr (std::is_same_v<List, CCANHighSpeedHashList>) {
          record.busIndex = busIndex;
          record.extended = e.extended;
        }
        list.AddSignal(mailbox, record);
        list.AddSignalMapping(e.id, e.kind, mailbox, busIndex);
      }
    }
    // This compares messages, not signals. Should two identifiers come back with the same mailbox,
    // their records share one list message, the count is 1 against 2 added, and the bus is treated
    // as incomplete.
    done = list.GetMessageCount() == added.size();
  }
  if (!done) {
    for (const auto& pair : added) {
      if (!remove(pair.second)) break;
    }
  }
  // The table is spent in either case; after success its content lives on as records in the list.
  table.Clear();
  m_busDone[busIndex] = done ? 1 : 0;
  return done;
}

bool CANConfigurationUtility::RegisterLowSpeedBus() {
  const DircanChannel ch = m_lowSpeedChannel;
  return RegisterBus(
      CAN_BUS_LS, *m_lowSpeedList,
      [&](DWORD msgid, const BusTableEntry& first, DWORD* mailbox) {
        // A failed add on the low-speed bus stops the bus without a log line.
        return m_drivers.dircanAdd(ch.w0, ch.w1, msgid, first.extended, 0, mailbox) == CAN_OK;
      },
      [&](DWORD mailbox) {
        m_drivers.dircanRemove(ch.w0, ch.w1, mailbox);
        return true;  // a failed remove goes on with the next
      });
}

bool CANConfigurationUtility::RegisterHighSpeedBus(DWORD busIndex) {
  // Both high-speed buses share this one j1939 channel; the bus index passed with each add tells
  // them apart.
  if (!m_j1939Open) return false;
  CCANHighSpeedHashList& list = busIndex == CAN_BUS_HS1 ? *m_highSpeed1List : *m_highSpeed2List;
  const DWORD handle = m_j1939Channel;
  return RegisterBus(
      busIndex, list,
      [&](DWORD msgid, const BusTableEntry& first, DWORD* mailbox) {
        const DWORD r = m_drivers.j1939Add(handle, busIndex, msgid, first.extended, static_cast<WORD>(first.msgLength),
                                           mailbox);
        // Closing the set-up leaves mailboxes registered with the driver, so a later configuration
        // can meet one that is already present. That counts as added; treating it as an error
        // would fail the bus.
        if (r == CAN_OK || r == CAN_ERR_ALREADY_PRESENT) return true;
        OutputDebugStringW(hu::ms_wformat(can_texts::kAddMailboxFailed, static_cast<int>(r)).c_str());
        return false;
      },
      [&](DWORD mailbox) {
        return m_drivers.j1939Remove(handle, mailbox) == CAN_OK;  // a failed remove stops the removal
      });
}

// ---- the model's side ------------------------------------------------------------------

bool CANModel::ConfigureBuses(const CanManagerSettings* settings) {
  if (!settings) {
    SetLastError(TM_ERR_CAN_NO_CONFIGURATION);
    return false;
  }
  // The utility lives for this call only. Its destructor closes the set-up channels on success as
  // well as on failure, so everything the model keeps has to be copied out before returning.
  std::unique_ptr<CANConfigurationUtility> utility(new (std::nothrow) CANConfigurationUtility(m_drivers));
  if (!utility) {
    SetLastError(TM_ERR_CAN_UTILITY_CREATION);
    return false;
  }
  if (!utility->Configure(settings)) {
    SetLastError(TM_ERR_CAN_CONFIGURATION_FAILED);
    return false;  // the utility's clean-up closes its channels
  }
  // Placed after the utility's success, so a setting that fails above leaves the earlier lists,
  // buffers and locks in place.
  ReleaseBusData();  // a second configuration replaces the first
  for (DWORD bus = 0; bus < CAN_BUS_COUNT; ++bus) m_busConfigured[bus] = utility->BusDone(bus);
  // If the copy cannot be allocated, the list stays null and CreateMessageBuffers treats the bus
  // as one without messages.
  if (m_busConfigured[CAN_BUS_LS]) m_lowSpeedList.reset(new (std::nothrow) CCANLowSpeedHashList(*utility->LowSpeedList()));
  if (m_busConfigured[CAN_BUS_HS1])
    m_highSpeed1List.reset(new (std::nothrow) CCANHighSpeedHashList(*utility->HighSpeedList(CAN_BUS_HS1)));
  if (m_busConfigured[CAN_BUS_HS2])
    m_highSpeed2List.reset(new (std::nothrow) CCANHighSpeedHashList(*utility->HighSpeedList(CAN_BUS_HS2)));
  // Only the numbers are copied here; the transmit buffers are allocated in CreateMessageBuffers.
  for (const auto& [number, tx] : utility->TransmitMap()) {
    TransmitMessageEntry& entry = m_transmitMap[number];
    entry.msgid = tx.msgid;
    entry.busIndex = tx.busIndex;
    entry.msgLength = tx.msgLength;
  }
  m_writerBusSet = utility->WriterBusSet();
  return true;
}

namespace {

// Makes one receive entry with a zeroed buffer for each mailbox in the list that has records. On a
// failed allocation it returns false and leaves the map partly filled, for the caller to clear.
template <class List>
bool FillBusMap(const List& list, DWORD minimumBuffer, BusMessageMap& map) {
  bool ok = true;
  list.GetMessageMap().ForEach([&](DWORD mailbox, const typename List::SignalList& records) {
    // The visitor returns nothing and so cannot end the walk; after a failure the remaining visits
    // just return at once.
    if (!ok || records.empty()) return;
    BusMessageEntry entry;
    entry.messageLength = records.front().messageLength;
    // The larger of the two sizes wins: a 3-byte message gets 8 bytes on the low-speed bus, whose
    // minimum is 8, and 3 bytes on a high-speed bus, whose minimum is 0. The message length itself
    // stays 3.
    entry.buffer.reset(new (std::nothrow) BYTE[std::max(entry.messageLength, minimumBuffer)]());
    if (!entry.buffer) {
      ok = false;
      return;
    }
    map.emplace(mailbox, std::move(entry));
  });
  return ok;
}

}  // namespace

bool CANModel::CreateMessageBuffers() {
  bool ok = true;
  for (DWORD bus = 0; bus < CAN_BUS_COUNT && ok; ++bus) {
    // Relies on ConfigureBuses having set the flags and lists, so it must run after it.
    if (!m_busConfigured[bus]) continue;
    if (bus == CAN_BUS_LS) {
      ok = !m_lowSpeedList || FillBusMap(*m_lowSpeedList, kLowSpeedBufferMinimum, m_busMaps[bus]);
    } else {
      const CCANHighSpeedHashList* list = bus == CAN_BUS_HS1 ? m_highSpeed1List.get() : m_highSpeed2List.get();
      ok = !list || FillBusMap(*list, 0, m_busMaps[bus]);
    }
    // A bus lock is created only where there is a map to guard. Create does nothing when the lock
    // already exists.
    if (ok && !m_busMaps[bus].empty()) m_busLocks[bus].Create();
  }
  // The transmit service and the popup threads take these locks whether or
  // not there is anything to send, so they always exist.
  m_requestLock.Create();
  m_reportLock.Create();
  for (auto& [number, entry] : m_transmitMap) {
    entry.buffer.reset(new (std::nothrow) BYTE[entry.msgLength]());
    // Without a buffer the entry stays, marked: the transmit service
    // refuses it instead of sending from nothing.
    entry.unusable = !entry.buffer;
  }
  // A failed receive buffer undoes the maps, locks and transmit entries of all buses. The lists
  // and the configured flags remain until ReleaseBusData runs.
  if (!ok) {
    for (DWORD bus = 0; bus < CAN_BUS_COUNT; ++bus) {
      m_busMaps[bus].clear();
      m_busLocks[bus].Delete();
    }
    m_transmitMap.clear();
    m_requestLock.Delete();
    m_reportLock.Delete();
    return false;
  }
  // At least one bus must have something to receive; transmit entries alone do not make this
  // succeed.
  return !(m_busMaps[CAN_BUS_LS].empty() && m_busMaps[CAN_BUS_HS1].empty() && m_busMaps[CAN_BUS_HS2].empty());
}
