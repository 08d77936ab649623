// Power: the system-wide power state lives in the shared table; a change
// writes a transition record to every registered queue of every process.
#include "queue_records.h"

#include <platform/sim.h>
#include <platform/text.h>

#include <cstdio>

namespace hu::kernel {
namespace {

// One RequestPowerNotifications registration of this process.
class PowerNotification : public HandleObject {
 public:
  PowerNotification(SegmentPtr s, int slot) : seg(std::move(s)), slot(slot) {}
  ~PowerNotification() override { Stop(); }
  void OnClose() override { Stop(); }

  // Closing the handle and destroying the object both end up here; the exchange lets just the
  // first caller through. On a detached segment Leave has already had ReapDead drop this process's
  // registrations.
  void Stop() {
    if (stopped.exchange(true) || seg->detached) return;
    Lock lock(*seg);
    PowerRegistration& r = seg->table->power[slot];
    // FreeObject clears the registrations of a queue it frees, so by now the slot may be empty or
    // belong to another process, whose registration must stay.
    if (!r.inUse || r.process != seg->self) return;
    r.inUse = 0;
    CountQueueWriter(*seg, r.object, r.generation, -1);
  }

  SegmentPtr seg;
  int slot;
  std::atomic<bool> stopped{false};
};

// A recorded SetPowerRequirement.
class PowerRequirement : public HandleObject {
 public:
  std::string device;
};

}  // namespace

// The order of the table is the ranking, since the first match wins: flags holding both
// POWER_STATE_SUSPEND and POWER_STATE_ON give "suspend". Callers take the empty result as "no such
// state".
std::u16string PowerStateName(DWORD flags) {
  struct Named {
    DWORD flag;
    const char16_t* name;
  };
  static const Named kNames[] = {
      {POWER_STATE_RESET, u"reset"}, {POWER_STATE_SUSPEND, u"suspend"}, {POWER_STATE_OFF, u"off"},
      {POWER_STATE_CRITICAL, u"critical"}, {POWER_STATE_BOOT, u"boot"}, {POWER_STATE_IDLE, u"idle"},
      {POWER_STATE_ON, u"on"},
  };
  for (const Named& n : kNames) {
    if (flags & n.flag) return n.name;
  }
  return u"";
}

}  // namespace hu::kernel

using namespace hu::kernel;

HANDLE RequestPowerNotifications(HANDLE msgQueue, DWORD flags) {
  SegmentPtr s;
  uint32_t index, generation;
  if (!ResolveQueue(msgQueue, &s, &index, &generation)) return nullptr;
  int slot = -1;
  {
    Lock lock(*s);
    // Reaping first gives back the slots of processes that died without stopping their
    // notifications.
    ReapDead(*s);
    for (int i = 0; i < kMaxPowerRegistrations && slot < 0; ++i) {
      if (!s->table->power[i].inUse) slot = i;
    }
    if (slot < 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    // The generation is kept beside the index so that a later broadcast can tell this queue from a
    // new object in the same place.
    s->table->power[slot] = {1, s->self, index, generation, flags};
    CountQueueWriter(*s, index, generation, +1);
  }
  return hu::InsertHandle(std::make_shared<PowerNotification>(s, slot));
}

BOOL StopPowerNotifications(HANDLE notifications) {
  // The type check keeps a handle of another kind from being closed through this call.
  if (!hu::ReferenceHandleAs<PowerNotification>(notifications)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(notifications);
}

DWORD GetSystemPowerState(LPWSTR name, DWORD nameChars, PDWORD flags) {
  SegmentPtr s = Current();
  if (!s) return ERROR_NOT_ENOUGH_MEMORY;
  std::wstring current;
  DWORD currentFlags;
  {
    // Name and flags are read under one lock, so they belong to the same transition.
    Lock lock(*s);
    current = FromU16(s->table->powerName, s->table->powerNameLength);
    currentFlags = s->table->powerFlags;
  }
  if (flags) *flags = currentFlags;
  // A zero nameChars must not reach the subtraction, which would wrap. A short buffer truncates
  // and still succeeds: "suspend" with nameChars 4 gives "sus" and the terminator.
  if (name && nameChars) {
    size_t n = std::min<size_t>(current.size(), nameChars - 1);
    current.copy(name, n);
    name[n] = 0;
  }
  return ERROR_SUCCESS;
}

namespace {

// A non-empty name wins over the flags and is not compared with them. Without one,
// POWER_STATE_IDLE gives "idle", while flags that name no state fail before the table is touched.
DWORD ChangeSystemPowerState(LPCWSTR name, DWORD stateFlags) {
  std::u16string state = name && *name ? ToU16(name) : PowerStateName(stateFlags);
  if (state.empty() || state.size() >= static_cast<size_t>(kPowerNameMax)) return ERROR_INVALID_PARAMETER;
  SegmentPtr s = Current();
  if (!s) return ERROR_NOT_ENOUGH_MEMORY;
  std::vector<uint8_t> record = PowerBroadcastRecord(stateFlags, state);
  // The new state and its records go out under one lock, so queues receive transitions in the
  // order in which the table took them.
  Lock lock(*s);
  ReapDead(*s);
  Table& t = *s->table;
  t.powerFlags = stateFlags;
  t.powerNameLength = static_cast<uint32_t>(state.size());
  std::copy(state.begin(), state.end(), t.powerName);
  for (const PowerRegistration& r : t.power) {
    if (!r.inUse || !(r.flags & PBT_TRANSITION)) continue;
    // A different generation means the registered queue is gone and its index has been reused.
    if (t.objects[r.object].generation != r.generation) continue;
    // A full queue misses the transition, as a slow reader would.
    QueuePut(*s, r.object, record.data(), static_cast<DWORD>(record.size()), 0);
  }
  return ERROR_SUCCESS;
}

}  // namespace

// Journalled as "SetSystemPowerState <name|null> <flags>" with its result.
DWORD SetSystemPowerState(LPCWSTR name, DWORD stateFlags, DWORD) {
  const DWORD result = ChangeSystemPowerState(name, stateFlags);
  const std::string args =
      (name != nullptr ? hu::WideToUtf8(name) : std::string("null")) + " " + hu::JournalHex(stateFlags);
  hu::Journal("power", "SetSystemPowerState", args, std::to_string(result));
  return result;
}

// The requirement is recorded and journalled but does not alter the stored power state. A null
// device leaves the name empty.
HANDLE SetPowerRequirement(PVOID device, CEDEVICE_POWER_STATE deviceState, ULONG deviceFlags, PVOID,
                           ULONG) {
  auto requirement = std::make_shared<PowerRequirement>();
  if (device) requirement->device = hu::WideToUtf8(static_cast<const wchar_t*>(device));
  HANDLE h = hu::InsertHandle(requirement);
  const std::string args =
      requirement->device + " D" + std::to_string(static_cast<int>(deviceState)) + " " + hu::JournalHex(deviceFlags);
  hu::Journal("power", "SetPowerRequirement", args, hu::JournalHex(static_cast<DWORD>(reinterpret_cast<uintptr_t>(h))));
  return h;
}

DWORD ReleasePowerRequirement(HANDLE h) {
  auto requirement = hu::ReferenceHandleAs<PowerRequirement>(h);
  if (!requirement) return ERROR_INVALID_PARAMETER;
  // The local reference keeps the object alive past the close, so its device name can still be
  // journalled.
  CloseHandle(h);
  hu::Journal("power", "ReleasePowerRequirement", requirement->device, "0");
  return ERROR_SUCCESS;
}
