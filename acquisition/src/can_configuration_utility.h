// CANConfigurationUtility: the short-lived object that turns the CAN manager
// setting into driver mailboxes and message lists during one
// CANModel::Configure. It opens its own set-up channels, registers each
// bus's messages (rolling a bus back when one of its adds fails), builds the
// transmit map and the writer bus set, and closes its channels again when
// it is released. Used on the presenter's thread only.
#pragma once

#include <acquisition/can_driver_binding.h>
#include <acquisition/can_hash_list.h>

#include <tqv/config_records.h>

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class CANConfigurationUtility {
 public:
  // An OUT message as the set-up found it.
  struct TransmitCopy {
    DWORD msgid = 0;
    DWORD busIndex = 0;
    DWORD msgLength = 0;
  };

  // Creates the containers and opens the set-up channels.
  explicit CANConfigurationUtility(const CanDriverBinding& drivers);
  // The clean-up: closes the channels, deletes lists and tables.
  ~CANConfigurationUtility();
  CANConfigurationUtility(const CANConfigurationUtility&) = delete;
  CANConfigurationUtility& operator=(const CANConfigurationUtility&) = delete;

  bool IsReady() const { return m_ready; }
  // True when no bus failed and at least one bus was registered.
  bool Configure(const CanManagerSettings* settings);

  DWORD BusDone(DWORD busIndex) const { return m_busDone[busIndex]; }
  const CCANLowSpeedHashList* LowSpeedList() const { return m_lowSpeedList.get(); }
  const CCANHighSpeedHashList* HighSpeedList(DWORD busIndex) const;
  const std::map<DWORD, TransmitCopy>& TransmitMap() const { return m_transmit; }
  DWORD WriterBusSet() const { return m_writerBusSet; }

 private:
  // One signal or IN message of a bus table.
  struct BusTableEntry {
    double offset = 0;
    double factor = 0;
    DWORD msgLength = 0;
    DWORD id = 0;
    DWORD timeKind = 0;
    DWORD busIndex = 0;
    DWORD reserved = 0;
    DWORD mailbox = 0;
    DWORD kind = 0;
    DWORD receive = 1;
    DWORD highSpeed = 0;
    WORD startBit = 0;
    WORD length = 0;
    BYTE extended = 0;
  };
  // msgid -> the message's entries; messages in the order of their first
  // entry in the setting, so "the n-th message" is well defined.
  struct BusTable {
    std::vector<std::pair<DWORD, std::vector<BusTableEntry>>> messages;
    std::unordered_map<DWORD, size_t> index;
    void Append(DWORD msgid, const BusTableEntry& entry);
    std::vector<BusTableEntry>* Find(DWORD msgid);
    bool Empty() const { return messages.empty(); }
    void Clear();
  };

  bool AddSignalEntries(const CanSettingNode* first);
  bool AddMessageEntries(const CanSettingNode* first);
  bool RegisterLowSpeedBus();
  bool RegisterHighSpeedBus(DWORD busIndex);
  // Adds one mailbox per message, then fills the list; false (and the
  // added mailboxes removed) when the bus is not complete.
  template <class List, class Add, class Remove>
  bool RegisterBus(DWORD busIndex, List& list, Add add, Remove remove);
  void CleanUp();

  const CanDriverBinding& m_drivers;
  bool m_ready = false;
  std::unique_ptr<BusTable> m_tables[3];  // by bus index
  DircanChannel m_lowSpeedChannel{0, 0};
  bool m_lowSpeedOpen = false;
  DWORD m_j1939Channel = 0;
  bool m_j1939Open = false;
  DWORD m_busDone[3] = {};
  std::unique_ptr<CCANLowSpeedHashList> m_lowSpeedList;
  std::unique_ptr<CCANHighSpeedHashList> m_highSpeed1List;
  std::unique_ptr<CCANHighSpeedHashList> m_highSpeed2List;
  std::map<DWORD, TransmitCopy> m_transmit;
  DWORD m_writerBusSet = 0;
};
