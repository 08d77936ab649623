// The real-time events notifier and the driving-style event table.
#include "tqv_rtevents.h"

#include "hosting_texts.h"

#include <platform/format.h>
#include <tqv/ids.h>
#include <tqv/sort_functions.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <new>

using namespace hosting_text;

namespace {

// Windows CE thread priorities run from 0, the most urgent, to 255; a normal thread has 251, so
// the notifier runs slightly ahead of ordinary threads.
constexpr int kNotifierPriority = 249;
// A stop that timed out leaves the thread to end by itself; its owner
// waits this long for it before going away.
constexpr DWORD kLateThreadWaitMs = 12000;

// Copies four bytes from a byte offset, whichever member of the element was last written; memcpy
// avoids alignment and aliasing trouble.
int32_t WordAt(const VarX& element, size_t offset) {
  int32_t word = 0;
  std::memcpy(&word, reinterpret_cast<const unsigned char*>(&element) + offset, sizeof word);
  return word;
}

}  // namespace

// A 16-bit slot is sign-extended: 0xFFFF becomes -1, which BuildRecord needs to recognise a
// downshift. For other types the whole 32-bit word starting at valU8 is taken, not the single
// byte.
int32_t EventSlotWord(const VarX& element, uint32_t typeCode) {
  if (typeCode == TYPE_VAL_UINT16) return static_cast<int16_t>(element.valU16);
  return WordAt(element, offsetof(VarX, valU8));
}

// The word carries the event identifier in and the token out. When no token is given the record is
// still pushed, with its token fields as the caller left them.
void HandOverRtEvent(FxCallback callback, _tagRealTimeEventInfo* record, LPCWSTR pushFailed) {
  DWORD word = record->eventId;
  if (callback(FX_MISSIONSUMMARY_FREEZE_EVT_INFO, &word) == TM_SUCCESS) {
    record->tokenValid = 1;
    record->token = word;
  }
  if (callback(FX_MISSIONSUMMARY_PUSH_RTEVENT, record) != TM_SUCCESS) OutputDebugStringW(pushFailed);
}

// ---- the notifier ---------------------------------------------------------------------------

RtEventNotifier::RtEventNotifier(LPCWSTR signalledName, LPCWSTR pushFailed)
    : m_signalledName(signalledName), m_pushFailed(pushFailed), m_ended(CreateEvent(nullptr, TRUE, TRUE, nullptr)) {}

// The thread uses this object until it ends, so the destructor signals the stop without waiting
// and then waits on m_ended, which is closed last.
RtEventNotifier::~RtEventNotifier() {
  (void)Stop(0);
  (void)WaitForEnd(kLateThreadWaitMs);
  if (m_ended != nullptr) CloseHandle(m_ended);
}

// m_ended is a manual-reset event created signalled, so this returns at once before the first
// start, and one wait does not use up the signal for the next.
bool RtEventNotifier::WaitForEnd(DWORD timeoutMs) const {
  return m_ended != nullptr && WaitForSingleObject(m_ended, timeoutMs) == WAIT_OBJECT_0;
}

DWORD RtEventNotifier::Start(FxCallback callback, Scan scan) {
  if (m_running) return TM_SUCCESS;  // started already: one notifier
  // A thread a timed-out stop left behind ends at its next wait; two never run.
  if (!WaitForEnd(kLateThreadWaitMs)) return TM_ERR_THREAD_CREATION;
  m_signalled = CreateEvent(nullptr, FALSE, FALSE, m_signalledName);
  bool created = m_signalled != nullptr;
  for (auto& event : m_events) {
    // These are auto-reset events: several signals before the thread wakes merge into one. After a
    // first failure the remaining slots become null, so CloseAll can go through them all.
    event = created ? CreateEvent(nullptr, FALSE, FALSE, nullptr) : nullptr;
    created = created && event.load() != nullptr;
  }
  if (!created) {
    CloseAll();
    return TM_ERR_EVENT_CREATION;
  }
  m_pfnCallback = callback;
  m_scan = std::move(scan);
  m_stopped = false;
  // Reset before the thread can run, since setting it is the thread's last act. If creation fails
  // it is set again, or the next Start would wait the full 12000 ms for a thread that does not
  // exist.
  ResetEvent(m_ended);
  // Created suspended so that m_running and the priority are in place before its first
  // instruction.
  m_thread = CreateThread(nullptr, 0, ThreadMain, this, CREATE_SUSPENDED, &m_threadId);
  if (m_thread == nullptr) {
    SetEvent(m_ended);
    CloseAll();
    return TM_ERR_THREAD_CREATION;
  }
  m_running = true;
  CeSetThreadPriority(m_thread, kNotifierPriority);
  ResumeThread(m_thread);
  return TM_SUCCESS;
}

bool RtEventNotifier::Stop(DWORD timeoutMs) {
  if (!m_running) return true;
  SetEvent(m_events[kStop].load());
  // On a time-out the thread may still be running although its handle is closed below; m_ended,
  // which CloseAll leaves open, then tells when it has gone.
  const bool ended = WaitForSingleObject(m_thread, timeoutMs) == WAIT_OBJECT_0;
  if (ended) {
    m_running = false;
    m_stopped = false;
    m_threadId = 0;
  }
  CloseAll();
  return ended;
}

void RtEventNotifier::CloseAll() {
  for (auto& event : m_events) {
    // The slot is emptied before its handle is closed, so a later Signal loads null and does
    // nothing.
    HANDLE handle = event.exchange(nullptr);
    if (handle != nullptr) CloseHandle(handle);
  }
  if (m_signalled != nullptr) CloseHandle(m_signalled);
  m_signalled = nullptr;
  if (m_thread != nullptr) CloseHandle(m_thread);
  m_thread = nullptr;
  m_running = false;
}

void RtEventNotifier::Signal(Slot slot) {
  HANDLE event = m_events[slot].load();
  if (m_running && event != nullptr) SetEvent(event);
}

DWORD RtEventNotifier::ThreadMain(LPVOID parameter) {
  auto* notifier = static_cast<RtEventNotifier*>(parameter);
  if (notifier == nullptr) return TM_ERR_NO_THREAD_PARAMETER;
  notifier->Run();
  // Must stay the last use of the notifier: once this is set, a waiting destructor may finish and
  // the object be gone.
  SetEvent(notifier->m_ended);
  return 0;
}

void RtEventNotifier::Run() {
  bool missionActive = false;
  for (;;) {
    HANDLE events[kSlots];
    // The handles are loaded anew each round, so a thread outliving a timed-out stop sees the
    // emptied slots and leaves through the failed wait. When several events are set, the lowest
    // slot is served first and the others stay set for the next round.
    for (int i = 0; i < kSlots; ++i) events[i] = m_events[i].load();
    switch (WaitForMultipleObjects(kSlots, events, FALSE, INFINITE)) {
      case WAIT_OBJECT_0 + kStop:
        m_stopped = true;
        return;
      case WAIT_OBJECT_0 + kMissionStarted:
        missionActive = true;
        break;
      case WAIT_OBJECT_0 + kMissionEnded:
        missionActive = false;
        break;
      case WAIT_OBJECT_0 + kOutputsUpdated: {
        // Updates outside a mission are consumed without a scan, so the table's previous values
        // stay as they were.
        if (!missionActive) break;
        _tagRealTimeEventInfo record{};
        if (m_scan(&record)) HandOverRtEvent(m_pfnCallback, &record, m_pushFailed);
        break;
      }
      default:
        return;  // a failed wait: the handles were closed by a stop that timed out
    }
  }
}

// ---- the driving-style event table ----------------------------------------------------------------

namespace {

struct Match {
  const VarX* live;
  std::vector<VarX>* snapshot;
  size_t index;
};

// The first list holding the identifier wins. The match points into the live list and its
// snapshot, so it holds only while those vectors are not resized.
bool FindOutput(const std::vector<EventOutputList>& lists, LONG id, Match* match) {
  for (const EventOutputList& list : lists) {
    for (size_t i = 0; i < list.live->size(); ++i) {
      if ((*list.live)[i].signalId == static_cast<uint32_t>(id)) {
        *match = {&(*list.live)[i], list.snapshot, i};
        return true;
      }
    }
  }
  return false;
}

// Null when the list has no snapshot, or one too short for the index, as when it is still empty.
const VarX* SnapshotElement(const Match& match) {
  return match.snapshot != nullptr && match.index < match.snapshot->size() ? &(*match.snapshot)[match.index]
                                                                             : nullptr;
}

}  // namespace

void TqvEventTable::Release() {
  // The table owns the item copies made in Configure; clearing the vector alone would leak them.
  for (TqvEventEntry& entry : m_entries) delete entry.item;
  m_entries.clear();
}

DWORD TqvEventTable::Configure(const InfoParameterItem* items, const std::vector<EventOutputList>& lists,
                               DWORD* eventCount) {
  Release();
  // Both point into snapshots, so they are dropped first and a failed configuration leaves none
  // from the previous one.
  m_gear = m_direction = nullptr;
  std::vector<std::pair<const InfoParameterItem*, Match>> events;
  bool suggestionWithoutSnapshot = false;
  for (const InfoParameterItem* item = items; item != nullptr; item = item->next) {
    Match match{};
    if (!FindOutput(lists, item->dllValueId, &match)) continue;
    // The two suggestion items only supply values for a record and are not events: these two plus
    // one other item give an event count of 1.
    if (item->id == kSuggestedGearItem || item->id == kShiftDirectionItem) {
      const VarX* element = SnapshotElement(match);
      suggestionWithoutSnapshot = suggestionWithoutSnapshot || element == nullptr;
      (item->id == kSuggestedGearItem ? m_gear : m_direction) = element;
    } else {
      events.emplace_back(item, match);
    }
  }
  // Written before any error return, because CTQVPresenter::ConfigureEvents reads the count after
  // a failure as well.
  if (eventCount != nullptr) *eventCount = static_cast<DWORD>(events.size());
  if (suggestionWithoutSnapshot) return TM_ERR_RTEVENT_NO_SUGGESTION_SNAPSHOT;
  if (events.empty()) return TM_ERR_RTEVENT_NO_TABLE;

  std::vector<EventTableEntry> order;
  std::map<const InfoParameterItem*, const VarX*> elements;
  for (const auto& [item, match] : events) {
    // Scan compares 8-bit and 16-bit values only, so these types are refused. Until the end, the
    // copies made so far belong to the local list and must be deleted on each early return.
    if (match.live->typeCode == TYPE_VAL_UINT32 || match.live->typeCode == TYPE_VAL_DOUBLE) {
      for (EventTableEntry& made : order) delete made.item;
      return TM_ERR_RTEVENT_BAD_TYPE;
    }
    const VarX* element = SnapshotElement(match);
    if (element == nullptr) {
      for (EventTableEntry& made : order) delete made.item;
      return TM_ERR_RTEVENT_NO_SNAPSHOT;
    }
    // A copy, because the presenter releases the configuration's items after this call; its link
    // is cut as the neighbours go with them.
    auto* copy = new InfoParameterItem(*item);
    copy->next = nullptr;
    order.push_back({copy});
    // Sorting reorders the entries, so each snapshot element is looked up by its copy's address
    // afterwards.
    elements[copy] = element;
  }
  SortEventArray(order.data(), static_cast<DWORD>(order.size()), 2);
  // The previous value starts zeroed, so an output already at its event value at the first scan
  // counts as risen.
  for (const EventTableEntry& sorted : order) m_entries.push_back({VarX{}, elements[sorted.item], sorted.item});
  return TM_SUCCESS;
}

bool TqvEventTable::Scan(_tagRealTimeEventInfo* record) {
  const TqvEventEntry* selected = nullptr;
  bool suggestion = false;
  for (TqvEventEntry& entry : m_entries) {
    const VarX& current = *entry.element;
    const uint32_t type = current.typeCode;
    // Only a step from 0 straight to the item's value counts. For the value 2, 0 to 2 is an event,
    // while 1 to 2 and a steady 2 are not.
    const bool risen = (type == TYPE_VAL_UINT8 || type == TYPE_VAL_UINT16) &&
                       EventSlotWord(entry.previous, type) == 0 && EventSlotWord(current, type) == entry.item->value;
    if (selected == nullptr && risen) {
      selected = &entry;
      if (current.typeCode == TYPE_VAL_UINT8 && entry.item->id == kGearShiftEventItem) {
        OutputDebugStringW(kVelcombAvailable);
        suggestion = SuggestionConfigured();
        OutputDebugStringW(suggestion ? kVelcombConfigured : kVelcombNotConfigured);
      }
    }
    // Updated for unselected entries as well: when two events rise in one scan, the first in
    // sorted order is reported and the other is not raised again until it has returned to 0.
    entry.previous = current;
  }
  return selected != nullptr && BuildRecord(*selected, suggestion, record);
}

bool TqvEventTable::BuildRecord(const TqvEventEntry& entry, bool suggestion, _tagRealTimeEventInfo* record) const {
  *record = _tagRealTimeEventInfo{};
  record->eventId = static_cast<DWORD>(entry.item->id);
  record->popupId = static_cast<DWORD>(entry.item->popupId);
  record->kind = kRtEventPopup;
  if (!suggestion) return true;
  record->kind = kRtEventSuggestion;
  // m_gear and m_direction are dereferenced without a test, so suggestion may be true only when
  // both are configured.
  const int32_t gear = EventSlotWord(*m_gear, TYPE_VAL_UINT16);
  record->suggestedGear = static_cast<DWORD>(gear);
  const int32_t direction = EventSlotWord(*m_direction, TYPE_VAL_UINT16);
  // The sign alone decides: 1 is an upshift and 0xFFFF, read as -1, a downshift. For 0 the result
  // is false, so Scan reports no event although the record is partly filled.
  if (direction > 0) {
    OutputDebugStringW(hu::ms_wformat(kSuggestionUpshift, gear).c_str());
    record->shiftDirection = kShiftUp;
  } else if (direction < 0) {
    OutputDebugStringW(hu::ms_wformat(kSuggestionDownshift, gear).c_str());
    record->shiftDirection = kShiftDown;
  } else {
    OutputDebugStringW(hu::ms_wformat(kNoValidSuggestion, direction).c_str());
    return false;
  }
  return true;
}
