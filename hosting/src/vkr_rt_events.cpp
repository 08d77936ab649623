// The driver-attention real-time events: the table and its scan.
#include "vkr_rt_events.h"

#include "module_lock.h"
#include "vkr_texts.h"

#include <platform/debug.h>
#include <platform/format.h>
#include <tqv/sort_functions.h>

#include <cstring>
#include <new>

using namespace vkr_text;

namespace {

constexpr DWORD kStopWaitMs = 3000;
constexpr DWORD kSortDescending = 2;

const VarX* FindElement(const std::vector<VarX>& list, LONG id) {
  for (const VarX& element : list) {
    if (element.signalId == static_cast<uint32_t>(id)) return &element;
  }
  return nullptr;
}

}  // namespace

VKRRealTimeEvents::VKRRealTimeEvents(CRITICAL_SECTION* moduleLock)
    : m_moduleLock(moduleLock), m_notifier(kNotifierEventName, kNotifyFailed) {}

void VKRRealTimeEvents::Release() {
  m_entries.clear();
  m_items.clear();
  m_active = false;
}

DWORD VKRRealTimeEvents::Configure(const InfoParameterItem* first, const std::vector<VarX>& outputs,
                                    const std::vector<VarX>& snapshot, DWORD* found) {
  Release();
  DWORD count = 0;
  for (const InfoParameterItem* item = first; item != nullptr; item = item->next) {
    count += FindElement(outputs, item->dllValueId) != nullptr ? 1 : 0;
  }
  if (found != nullptr) *found = count;
  if (count == 0) return TM_ERR_RTEVENT_NO_ITEM;
  // The entries would point into a snapshot that does not exist.
  if (snapshot.size() != outputs.size()) return TM_ERR_RTEVENT_NO_SNAPSHOT;
  try {
    m_items.reserve(count);
    m_entries.reserve(count);
  } catch (const std::bad_alloc&) {
    Release();
    return TM_ERR_OUT_OF_MEMORY;
  }
  for (const InfoParameterItem* item = first; item != nullptr; item = item->next) {
    const VarX* element = FindElement(snapshot, item->dllValueId);
    if (element == nullptr) continue;
    if (element->typeCode == TYPE_VAL_UINT32 || element->typeCode == TYPE_VAL_DOUBLE) {
      Release();
      return TM_ERR_RTEVENT_BAD_TYPE;
    }
    m_items.push_back(*item);
    m_items.back().next = nullptr;
    m_entries.push_back(VkrEventEntry{{nullptr}, VarX{}, element, 0, 0});
  }
  // The item pointers are taken once the copies no longer move.
  std::vector<EventTableEntry> order(count);
  for (DWORD i = 0; i < count; ++i) order[i].item = &m_items[i];
  SortEventArray(order.data(), count, kSortDescending);
  std::vector<VkrEventEntry> sorted;
  sorted.reserve(count);
  for (const EventTableEntry& entry : order) {
    sorted.push_back(m_entries[static_cast<size_t>(entry.item - m_items.data())]);
    sorted.back().base = entry;
  }
  m_entries = std::move(sorted);
  m_active = true;
  return TM_SUCCESS;
}

// ---- start and stop -----------------------------------------------------------------------------

DWORD VKRRealTimeEvents::Start(bool moduleConfigured, FxCallback callback) {
  if (!moduleConfigured) return TM_ERR_VKR_NOT_CONFIGURED;
  if (!m_active) return TM_ERR_RTEVENT_NO_TABLE;
  return m_notifier.Start(callback, [this](_tagRealTimeEventInfo* event) { return Scan(event); });
}

// A wait that failed counts as one that timed out: the thread is left to
// end by itself either way.
bool VKRRealTimeEvents::Stop(bool moduleConfigured) {
  if (!moduleConfigured) return false;
  if (!m_notifier.IsRunning()) return true;
  const bool stopped = m_notifier.Stop(kStopWaitMs);
  OutputDebugStringW(stopped ? kNotifierClosed : kNotifierTimedOut);
  return stopped;
}

// At most one event a scan: the first entry in table order (highest event
// identifier first) that rose to its trigger value or whose repetition
// time has passed; later entries only refresh their copies.
bool VKRRealTimeEvents::Scan(_tagRealTimeEventInfo* event) {
  ModuleLock lock(*m_moduleLock);
  const VkrEventEntry* selected = nullptr;
  for (VkrEventEntry& entry : m_entries) {
    const VarX& current = *entry.element;
    const InfoParameterItem& item = *entry.base.item;
    const bool flagType = current.typeCode == TYPE_VAL_UINT8 || current.typeCode == TYPE_VAL_UINT16;
    if (flagType && selected == nullptr) {
      if (EventSlotWord(entry.previous, current.typeCode) == 0) {
        if (EventSlotWord(current, current.typeCode) == item.value) {
          selected = &entry;
          entry.ptc = GetTickCount();
        }
      } else if (item.repetitionTime != 0) {
        entry.ctc = GetTickCount();
        if (entry.ctc < entry.ptc) {
          entry.ptc = entry.ctc;  // the tick wrapped
        } else if ((entry.ctc - entry.ptc) / 1000 >= static_cast<DWORD>(item.repetitionTime)) {
          OutputDebugStringW(hu::ms_wformat(kRepetition, static_cast<int>(item.id), static_cast<int>(entry.ctc),
                                            static_cast<int>(entry.ptc))
                                 .c_str());
          selected = &entry;
          entry.ptc = GetTickCount();
        }
      }
    }
    entry.previous = current;
  }
  if (selected == nullptr) return false;
  *event = _tagRealTimeEventInfo{};
  event->eventId = static_cast<DWORD>(selected->base.item->id);
  event->popupId = static_cast<DWORD>(selected->base.item->popupId);
  event->kind = kRtEventPopup;
  return true;
}
