// VKRRealTimeEvents: the real-time events of the driver-attention module.
// While a mission runs, the shared notifier thread (RtEventNotifier) scans
// the module's output snapshot after each publication, turns a flag that
// rises to its trigger value into a real-time event for the mission summary
// (functions 81 and 84), and raises it again each time the item's
// repetition time has passed while the flag stays up.
//
// Threads: Configure, Start, Stop and the mission notices run on the
// presenter's thread; the outputs-updated notice on the timing thread; the
// scan on the notifier thread under the module lock, which also guards the
// snapshot the table points into. Functions 81 and 84 run after the lock
// is released.
#pragma once

#include "tqv_rtevents.h"

#include <algo/algo_types.h>
#include <platform/win32.h>
#include <tqv/config_records.h>
#include <tqv/framework.h>
#include <tqv/shared_types.h>

#include <vector>

// One event of the table.
struct VkrEventEntry {
  EventTableEntry base;  // the private copy of the information item
  VarX previous;         // the output as the previous scan saw it
  const VarX* element;   // the output's element in the snapshot
  DWORD ptc;             // tick of the last raise, 0 for never
  DWORD ctc;             // tick of the latest repetition test
};

class VKRRealTimeEvents {
 public:
  explicit VKRRealTimeEvents(CRITICAL_SECTION* moduleLock);
  VKRRealTimeEvents(const VKRRealTimeEvents&) = delete;
  VKRRealTimeEvents& operator=(const VKRRealTimeEvents&) = delete;

  // Builds the table for the items that name an output, each entry
  // pointing at that output's element in the snapshot: 1174 and the number
  // of events; 1293 no item names an output, 1288 no snapshot (nothing is
  // built), 1291 an event output of 32-bit or double type, 1279 no memory.
  DWORD Configure(const InfoParameterItem* first, const std::vector<VarX>& outputs, const std::vector<VarX>& snapshot,
                  DWORD* found);
  // 1174; 1274 module not configured, 1290 no table, 1182, 1289.
  DWORD Start(bool moduleConfigured, FxCallback callback);
  bool Stop(bool moduleConfigured);
  void Release();

  bool IsRunning() const { return m_notifier.IsRunning(); }
  void SignalOutputsUpdated() { m_notifier.SignalOutputsUpdated(); }
  void SignalMissionStarted() { m_notifier.SignalMissionStart(); }
  void SignalMissionEnded() { m_notifier.SignalMissionEnd(); }

 private:
  // One scan under the module lock: the selected entry's event, if any.
  bool Scan(_tagRealTimeEventInfo* event);

  CRITICAL_SECTION* m_moduleLock;
  std::vector<InfoParameterItem> m_items;
  std::vector<VkrEventEntry> m_entries;
  bool m_active = false;
  RtEventNotifier m_notifier;
};
