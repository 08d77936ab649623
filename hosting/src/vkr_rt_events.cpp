// The driver-attention real-time events notifier.
#include "vkr_rt_events.h"

#include "module_lock.h"
#include "rt_event_handover.h"
#include "varx_slots.h"
#include "vkr_texts.h"

#include <platform/debug.h>
#include <platform/format.h>
#include <tqv/sort_functions.h>

#include <cstring>
#include <new>

using namespace vkr_text;

namespace {

constexpr int kNotifierPriority = 249;
constexpr DWORD kStopWaitMs = 3000;
constexpr DWORD kSortDescending = 2;

const VarX* FindElement(const std::vector<VarX>& list, LONG id) {
  for (const VarX& element : list) {
    if (element.signalId == static_cast<uint32_t>(id)) return &element;
  }
  return nullptr;
}

// An event flag: the 8-bit slot for type 1, the 16-bit slot for type 5.
uint32_t FlagWord(const VarX& element) {
  return element.typeCode == TYPE_VAL_UINT8 ? WordAt8BitSlot(element) : WordAt16BitSlot(element);
}

}  // namespace

VKRRealTimeEvents::~VKRRealTimeEvents() {
  (void)Stop(true);
  Release();
}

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
  if (m_running) return TM_SUCCESS;  // a second start makes no second thread
  m_signaledEvent = CreateEvent(nullptr, FALSE, FALSE, kNotifierEventName);
  bool created = m_signaledEvent != nullptr;
  for (HANDLE& event : m_events) {
    if (created) created = (event = CreateEvent(nullptr, FALSE, FALSE, nullptr)) != nullptr;
  }
  if (!created) {
    CloseHandles();
    return TM_ERR_EVENT_CREATION;
  }
  m_pfnCallback = callback;
  m_stopped = false;
  m_thread = CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, nullptr);
  if (m_thread == nullptr) {
    CloseHandles();
    return TM_ERR_THREAD_CREATION;
  }
  m_running = true;
  CeSetThreadPriority(m_thread, kNotifierPriority);
  ResumeThread(m_thread);
  return TM_SUCCESS;
}

bool VKRRealTimeEvents::Stop(bool moduleConfigured) {
  if (!moduleConfigured) return false;
  if (!m_running) return true;
  SetEvent(m_events[EVT_STOP]);
  bool stopped = false;
  switch (WaitForSingleObject(m_thread, kStopWaitMs)) {
    case WAIT_OBJECT_0:
      OutputDebugStringW(kNotifierClosed);
      m_stopped = false;
      m_running = false;
      stopped = true;
      break;
    case WAIT_TIMEOUT:
      OutputDebugStringW(kNotifierTimedOut);
      break;
    default:
      OutputDebugStringW(kNotifierCloseFailed);
      break;
  }
  CloseHandles();
  return stopped;
}

void VKRRealTimeEvents::CloseHandles() {
  for (HANDLE* handle : {&m_signaledEvent, &m_events[0], &m_events[1], &m_events[2], &m_events[3], &m_thread}) {
    if (*handle != nullptr) CloseHandle(*handle);
    *handle = nullptr;
  }
}

void VKRRealTimeEvents::Signal(NotifierEvent event) {
  if (m_running) SetEvent(m_events[event]);
}

// ---- the notifier thread ------------------------------------------------------------------------

DWORD WINAPI VKRRealTimeEvents::ThreadProc(LPVOID parameter) {
  return static_cast<VKRRealTimeEvents*>(parameter)->Run();
}

DWORD VKRRealTimeEvents::Run() {
  if (!m_active) return TM_ERR_RTEVENT_NO_ITEM;
  bool missionActive = false;
  for (;;) {
    switch (WaitForMultipleObjects(EVT_COUNT, m_events, FALSE, INFINITE)) {
      case WAIT_OBJECT_0 + EVT_STOP:
        m_stopped = true;
        return 0;
      case WAIT_OBJECT_0 + EVT_MISSION_STARTED:
        missionActive = true;
        break;
      case WAIT_OBJECT_0 + EVT_MISSION_ENDED:
        missionActive = false;
        break;
      case WAIT_OBJECT_0 + EVT_OUTPUTS_UPDATED: {
        _tagRealTimeEventInfo event{};
        if (missionActive && Scan(&event)) HandOverRealTimeEvent(m_pfnCallback, &event, kNotifyFailed);
        break;
      }
      default:
        return 0;
    }
  }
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
      if (FlagWord(entry.previous) == 0) {
        if (FlagWord(current) == static_cast<uint32_t>(item.value)) {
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
  event->kind = 1;
  return true;
}
