// Real-time driving events of the algorithm hosts. An event output of a
// library that rises from 0 to its configured trigger value becomes a
// _tagRealTimeEventInfo record, which the mission summary freezes its
// context for (function 81) and queues (function 84).
//
// RtEventNotifier is the notifier thread with its five events; it is meant
// for every algorithm host: the host hands it a scan that builds a record
// under the host's module lock. The hand-over to the mission summary runs
// on the notifier thread after that lock was released, since the summary's
// own locks are taken there while the summary's threads may hold them and
// ask the host for its scores under the module lock.
//
// TqvEventTable is the driving-style host's event table with the gear-shift
// suggestion (Velcomb) block; it is built on the configuring thread and
// scanned on the notifier thread under the module lock.
#pragma once

#include <algo/algo_types.h>
#include <platform/win32.h>
#include <tqv/config_records.h>
#include <tqv/framework.h>
#include <tqv/shared_types.h>

#include <atomic>
#include <functional>
#include <vector>

// Identifiers of the information items with a fixed role.
inline constexpr LONG kSuggestedGearItem = 601;
inline constexpr LONG kShiftDirectionItem = 602;
inline constexpr LONG kGearShiftEventItem = 603;

// Kinds of a real-time event record.
inline constexpr DWORD kRtEventPopup = 1;
inline constexpr DWORD kRtEventSuggestion = 2;
inline constexpr DWORD kShiftUp = 1;
inline constexpr DWORD kShiftDown = 2;

// Freezes the mission summary for the record (function 81, the token in
// words 2 and 3 when it answered 1174) and pushes it (function 84); a push
// that fails logs `pushFailed`. Called with no lock held.
void HandOverRtEvent(FxCallback callback, _tagRealTimeEventInfo* record, LPCWSTR pushFailed);

class RtEventNotifier {
 public:
  // Builds a record under the host's lock; true when one is to be handed over.
  using Scan = std::function<bool(_tagRealTimeEventInfo* record)>;

  // `signalledName`: the named auto-reset event created with the others.
  // `pushFailed`: the warning of a failed push.
  RtEventNotifier(LPCWSTR signalledName, LPCWSTR pushFailed);
  ~RtEventNotifier();  // waits (bounded) for a thread a stop left running
  RtEventNotifier(const RtEventNotifier&) = delete;
  RtEventNotifier& operator=(const RtEventNotifier&) = delete;

  // Creates the events (1182, those made closed again) and the thread
  // (suspended, priority 249; 1289); 1174, also when it runs already.
  [[nodiscard]] DWORD Start(FxCallback callback, Scan scan);
  // Signals stop and waits up to `timeoutMs` for the thread; false on a
  // time-out or a failed wait. The events and the thread handle are closed
  // in every case. True at once when not running.
  bool Stop(DWORD timeoutMs);
  bool IsRunning() const { return m_running.load(); }
  // Waits up to `timeoutMs` until no notifier thread runs, also one a
  // timed-out stop left behind; false when one still runs.
  bool WaitForEnd(DWORD timeoutMs) const;

  // Each does nothing while the notifier does not run.
  void SignalOutputsUpdated() { Signal(kOutputsUpdated); }
  void SignalMissionStart() { Signal(kMissionStarted); }
  void SignalMissionEnd() { Signal(kMissionEnded); }

 private:
  // The order in which the thread waits on them.
  enum Slot { kStop, kOutputsUpdated, kMissionStarted, kMissionEnded, kSlots };

  static DWORD WINAPI ThreadMain(LPVOID parameter);
  void Run();
  void Signal(Slot slot);
  void CloseAll();

  LPCWSTR m_signalledName;
  LPCWSTR m_pushFailed;
  FxCallback m_pfnCallback = nullptr;
  Scan m_scan;
  std::atomic<HANDLE> m_events[kSlots] = {};
  HANDLE m_signalled = nullptr;  // "…_RTEVENT_SIGNALED__": created, never set or waited on
  HANDLE m_thread = nullptr;
  DWORD m_threadId = 0;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_stopped{false};
  HANDLE m_ended = nullptr;  // manual reset: set while no notifier thread runs
};

// One entry of the driving-style event table.
struct TqvEventEntry {
  VarX previous;              // the element as the previous scan saw it (zero at configuration)
  const VarX* element;        // the output's element in its snapshot
  InfoParameterItem* item;    // private copy of the information item
};

// The output lists the table may search, in search order, with their snapshots.
struct EventOutputList {
  const std::vector<VarX>* live;
  std::vector<VarX>* snapshot;  // empty: not made
};

class TqvEventTable {
 public:
  TqvEventTable() = default;
  ~TqvEventTable() { Release(); }
  TqvEventTable(const TqvEventTable&) = delete;
  TqvEventTable& operator=(const TqvEventTable&) = delete;

  // Builds the suggestion block and the table from the information items:
  // 1174, 1290 no event, 1292 a gear or direction output without snapshot,
  // 1288 an event output without snapshot, 1291 an event output of 32-bit
  // or double type (nothing kept but the suggestion block). `eventCount`
  // receives the number of events found.
  [[nodiscard]] DWORD Configure(const InfoParameterItem* items, const std::vector<EventOutputList>& lists,
                                DWORD* eventCount);
  bool IsActive() const { return !m_entries.empty(); }
  const std::vector<TqvEventEntry>& Entries() const { return m_entries; }
  bool SuggestionConfigured() const { return m_gear != nullptr && m_direction != nullptr; }

  // The scan of one publication (the caller holds the module lock): every
  // entry's previous copy is refreshed; the first rising entry in table
  // order becomes the record. True when a record is to be handed over.
  bool Scan(_tagRealTimeEventInfo* record);

 private:
  void Release();
  bool BuildRecord(const TqvEventEntry& entry, bool suggestion, _tagRealTimeEventInfo* record) const;

  std::vector<TqvEventEntry> m_entries;
  const VarX* m_gear = nullptr;       // the suggested gear's snapshot element
  const VarX* m_direction = nullptr;  // the shift direction's snapshot element
};

// The word the trigger test compares for an output of `typeCode`: the
// 32-bit word at the 8-bit slot; at the 16-bit slot the slot's value
// sign-extended, as the library writes only the slot's own two bytes (the
// bytes after it keep whatever a no-value mark left there).
int32_t EventSlotWord(const VarX& element, uint32_t typeCode);
