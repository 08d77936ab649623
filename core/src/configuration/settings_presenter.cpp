// The settings presenter: configuration, display switches, index and the
// settings functions.
#include "settings_presenter.h"

#include "configuration_texts.h"
#include <tqv/section_lock.h>

#include <tqv/ids.h>

#include <new>

using namespace configuration_texts;

namespace {

// A starting size for the hash table, not a limit on the number of items.
constexpr size_t kIndexBuckets = 32;

// GROUP_COUNT sizes the counter arrays in ComputeBlock. GROUP_NONE has the same value and lies
// just past their end, so it must be sorted out before a group is used as an index.
enum Group { GROUP_GEAR_SHIFT, GROUP_EVENTS, GROUP_ATTENTION, GROUP_COUNT, GROUP_NONE = GROUP_COUNT };

constexpr LONG kGearShiftInfo = 999;  // applied with the gear-shift items, never counted
constexpr LONG kGearShiftDown = 905;
constexpr LONG kGearShiftUp = 910;

Group GroupOf(LONG id) {
  if (id == kGearShiftUp || id == kGearShiftDown) return GROUP_GEAR_SHIFT;
  // Accepts 920, 925 and so on up to 960, nine identifiers in all, which is the count ComputeBlock
  // tests for; 922 belongs to no group.
  if (id >= 920 && id <= 960 && id % 5 == 0) return GROUP_EVENTS;
  if (id == 990 || id == 995) return GROUP_ATTENTION;
  return GROUP_NONE;
}

// A display value is on at 1 and above, and at -2 (fixed on).
bool IsOn(LONG value) { return value >= 1 || value == -2; }
// Function 28 also counts -3 as a transmission that is on.
bool TransmitsOn(LONG value) { return value >= 1 || value == -2 || value == -3; }

// Enters a copy of the item under its identifier; false (after a debug
// break) when memory is out.
bool IndexItem(std::unordered_map<LONG, UserSettingItem>& index, const UserSettingItem& item) {
  try {
    UserSettingItem copy = item;
    // The copy must not keep a pointer into a list whose nodes may be freed while the index lives
    // on.
    copy.next = nullptr;
    // When an identifier occurs twice, the later item in the list wins.
    index.insert_or_assign(item.id, copy);
    return true;
  } catch (const std::bad_alloc&) {
    DebugBreak();
    return false;
  }
}

}  // namespace

SettingsPresenter::SettingsPresenter() : m_index(kIndexBuckets) { InitializeCriticalSection(&m_lock); }

SettingsPresenter::~SettingsPresenter() {
  Deinit();
  DeleteCriticalSection(&m_lock);
}

DWORD SettingsPresenter::Init(HWND facadeWindow) {
  m_hFacadeWindow = facadeWindow;
  return TM_SUCCESS;
}

void SettingsPresenter::SetCallback(FxCallback callback) { m_pfnCallback = callback; }

// Takes no lock: the facades may be deleted while the parser thread waits
// inside function 8, and nothing here may wait for it.
void SettingsPresenter::Deinit() {
  // Leaves m_list null, so the destructor can run Deinit again after an explicit call without
  // freeing a node twice.
  FreeList();
  m_hFacadeWindow = nullptr;
  m_index.clear();
}

void SettingsPresenter::FreeList() {
  while (m_list != nullptr) {
    // The successor has to be read before its node is deleted.
    UserSettingItem* next = m_list->next;
    delete m_list;
    m_list = next;
  }
}

// Before SetCallback has been called, every request to another module answers
// TM_ERR_GENERIC_ERROR.
DWORD SettingsPresenter::Call(DWORD functionId, void* parameter) const {
  return m_pfnCallback != nullptr ? m_pfnCallback(functionId, parameter) : TM_ERR_GENERIC_ERROR;
}

DWORD SettingsPresenter::HandleMessage(UINT messageId, LPARAM) {
  switch (messageId) {
    case TM_INT_CONFIGUREMODULE:
      (void)Configure();
      return TM_SUCCESS;
    case TM_INT_STARTMODULE: return TM_SUCCESS;
    case TM_INT_STOPMODULE: {
      // The switches are written into the items first, so that the list handed over for writing
      // carries the current state. With an empty list nothing is handed over and the error is
      // returned.
      const DWORD applied = ApplyDisplayFlags();
      return applied == TM_SUCCESS ? Call(FX_PARSER_WRITEUSERSETTINGS, m_list) : applied;
    }
    default: return TM_ERR_GENERIC_ERROR;
  }
}

// ---- configuration ---------------------------------------------------------------------------------------

// Copies the returned list into the presenter's own list and the index.
DWORD SettingsPresenter::TakeList(const UserSettingItem* first) {
  SectionLock lock(&m_lock);
  FreeList();
  m_index.clear();
  // Points at the pointer to fill next, first m_list and then the last copy's next, so the copies
  // keep the source order without a special case for the first one.
  UserSettingItem** link = &m_list;
  for (const UserSettingItem* item = first; item != nullptr; item = item->next) {
    auto* copy = new (std::nothrow) UserSettingItem(*item);
    // Copies linked in earlier rounds stay in m_list after a failure; only the current copy, not
    // yet linked, is deleted here.
    if (copy == nullptr || !IndexItem(m_index, *item)) {
      if (copy == nullptr) DebugBreak();
      delete copy;
      return TM_ERR_GENERIC_ERROR;
    }
    // The copied next still points at the source's following node, which Configure frees
    // afterwards.
    copy->next = nullptr;
    *link = copy;
    link = &copy->next;
  }
  return TM_SUCCESS;
}

// The calls to the parser presenter run without the lock, which guards only
// this presenter's own list, index and block.
DWORD SettingsPresenter::Configure() {
  // The head lives on the stack and is filled by the call; only the nodes behind it are freed
  // later. When the call fails, the list from before is kept and the block is computed from that.
  UserSettingItem first{};
  const bool listed = Call(FX_GETCONFIG_USERSETTINGS, &first) == TM_SUCCESS;
  const DWORD taken = listed ? TakeList(&first) : TM_SUCCESS;
  FreeListAfter(&first);  // the parser module's nodes are ours to free
  if (taken != TM_SUCCESS) return taken;

  // Only the answer code matters here: the settings are requested to learn whether the module is
  // disabled, then released unread.
  VkrModuleSettings scratch{};
  const bool vkrDisabled = Call(FX_GETCONFIG_VKRMODULE, &scratch) == TM_ERR_VKR_DISABLED;
  FreeSettings(&scratch);

  SectionLock lock(&m_lock);
  if (vkrDisabled) m_block.VkrDisabled = 1;
  return ComputeBlock(&m_block, true);
}

// At configuration an item counts as locked when its lock is above 0,
// later when it is not 0.
DWORD SettingsPresenter::ComputeBlock(SettingsBlock* output, bool configuring) {
  if (m_list == nullptr) return TM_ERR_NO_DATA;
  int cluster[GROUP_COUNT] = {};
  int screen[GROUP_COUNT] = {};
  bool locked[GROUP_COUNT] = {};
  for (const UserSettingItem* item = m_list; item != nullptr; item = item->next) {
    // Stands before the group test, so items outside the three groups count as well. The flag is
    // only ever set here, never cleared.
    if (item->tx > 0) m_anyTransmission = 1;
    const Group group = GroupOf(item->id);
    if (group == GROUP_NONE) continue;
    // A negative lock such as -1 is therefore not locked at configuration but locked in later
    // computations.
    if (configuring ? item->lock > 0 : item->lock != 0) locked[group] = true;
    cluster[group] += IsOn(item->icdisp) ? 1 : 0;
    // The driver-attention group counts the cluster only.
    if (group != GROUP_ATTENTION) screen[group] += IsOn(item->pelmdisp) ? 1 : 0;
  }
  // The lock words are only ever set.
  if (locked[GROUP_GEAR_SHIFT]) m_block.GearShiftLocked = 1;
  if (locked[GROUP_EVENTS]) m_block.EventPopupsLocked = 1;
  if (locked[GROUP_ATTENTION]) m_block.AttentionLocked = 1;
  // A group is on only when the exact number of its items is on. With 910 on and 905 off the count
  // is 1 and the gear-shift switch becomes 0.
  m_block.GsiOnCluster = cluster[GROUP_GEAR_SHIFT] == 2 ? 1 : 0;
  // The screen switch depends on the cluster switch just computed, so the line above has to come
  // first. Both items on for the screen but only one for the cluster gives 0 for both switches.
  m_block.GsiOnScreen = screen[GROUP_GEAR_SHIFT] == 2 && m_block.GsiOnCluster != 0 ? 1 : 0;
  // All nine event items must be on; eight of nine give 0. Here the cluster and the screen are
  // judged independently.
  m_block.DsPopupOnCluster = cluster[GROUP_EVENTS] == 9 ? 1 : 0;
  m_block.DsPopupOnScreen = screen[GROUP_EVENTS] == 9 ? 1 : 0;
  m_block.AttentionSupport = cluster[GROUP_ATTENTION] == 2 ? 1 : 0;
  // RestoreDefaults passes the presenter's own block, which is already up to date at this point.
  if (output != &m_block) {
    output->GearShiftLocked = m_block.GearShiftLocked;
    output->EventPopupsLocked = m_block.EventPopupsLocked;
    output->AttentionLocked = m_block.AttentionLocked;
    output->VkrDisabled = m_block.VkrDisabled;
    output->GsiOnCluster = m_block.GsiOnCluster;
    output->GsiOnScreen = m_block.GsiOnScreen;
    output->DsPopupOnCluster = m_block.DsPopupOnCluster;
    output->DsPopupOnScreen = m_block.DsPopupOnScreen;
    output->AttentionSupport = m_block.AttentionSupport;
  }
  return TM_SUCCESS;
}

// Even for a caller's block the computation goes through m_block, so asking for the display flags
// also replaces the presenter's own switches with what the list says.
DWORD SettingsPresenter::SetHMIArraySettings(SettingsBlock* output) { return ComputeBlock(output, false); }

// The reverse of ComputeBlock: there the items determine the switches, here the switches overwrite
// the display values of the items. Lock, beep and transmission values stay as they are.
DWORD SettingsPresenter::ApplyDisplayFlags() {
  if (m_list == nullptr) return TM_ERR_EMPTY_SETTINGS_LIST;
  for (UserSettingItem* item = m_list; item != nullptr; item = item->next) {
    // GroupOf does not know 999, which keeps it out of the counts; a third gear-shift item would
    // break the comparison with 2.
    const Group group = item->id == kGearShiftInfo ? GROUP_GEAR_SHIFT : GroupOf(item->id);
    switch (group) {
      case GROUP_GEAR_SHIFT:
        item->icdisp = static_cast<LONG>(m_block.GsiOnCluster);
        // The screen never shows gear-shift items without the cluster: cluster 0 and screen 1 in
        // the block give a screen value of 0.
        item->pelmdisp = m_block.GsiOnCluster != 0 && m_block.GsiOnScreen != 0 ? 1 : 0;
        break;
      case GROUP_EVENTS:
        item->icdisp = static_cast<LONG>(m_block.DsPopupOnCluster);
        item->pelmdisp = static_cast<LONG>(m_block.DsPopupOnScreen);
        break;
      case GROUP_ATTENTION:
        item->icdisp = item->pelmdisp = static_cast<LONG>(m_block.AttentionSupport);
        break;
      default:
        break;
    }
  }
  return TM_SUCCESS;
}

// The index holds copies, so changes to the list items reach GetPopupSettings only after this has
// run.
DWORD SettingsPresenter::RebuildSettingsIndex() {
  SectionLock lock(&m_lock);
  m_index.clear();
  for (const UserSettingItem* item = m_list; item != nullptr; item = item->next) {
    if (!IndexItem(m_index, *item)) return TM_ERR_GENERIC_ERROR;
  }
  return TM_SUCCESS;
}

// ---- functions ----------------------------------------------------------------------------------------------

DWORD SettingsPresenter::HandleFunction(DWORD functionId, void* parameter) {
  switch (functionId) {
    case FX_SETTINGS_GET_POPUPSETTINGS: return GetPopupSettings(static_cast<DWORD*>(parameter));
    case FX_SETTINGS_RESTORE_DEFAULTS: return RestoreDefaults();
    case FX_SETTINGS_APPLY_DISPLAYFLAGS: return ApplyAndRebuild();
    case FX_SETTINGS_GET_SETTINGSBLOCK:
      if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
      *static_cast<SettingsBlock*>(parameter) = m_block;
      return TM_SUCCESS;
    // Either display is enough: popups on the cluster alone answer 1.
    case FX_SETTINGS_GET_DSPOPUPS_ENABLED:
      if (parameter == nullptr) return TM_ERR_GENERIC_ERROR;
      *static_cast<DWORD*>(parameter) = m_block.DsPopupOnCluster != 0 || m_block.DsPopupOnScreen != 0 ? 1 : 0;
      return TM_SUCCESS;
    case FX_SETTINGS_SET_DISPLAYFLAGS: return SetDisplayFlags(static_cast<const SettingsBlock*>(parameter));
    case FX_SETTINGS_SAVE: return Save();
    case FX_SETTINGS_GET_TXENABLED:
      if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
      *static_cast<DWORD*>(parameter) = m_anyTransmission == 1 ? 1 : 0;
      return TM_SUCCESS;
    case FX_SETTINGS_GET_DISPLAYFLAGS:
      if (parameter == nullptr || SetHMIArraySettings(static_cast<SettingsBlock*>(parameter)) != TM_SUCCESS) {
        return TM_ERR_EMPTY_SETTINGS_LIST;
      }
      return TM_SUCCESS;
    default:
      // No presenter of the module serves this identifier.
      DebugBreak();
      return TM_NOT_MINE;
  }
}

DWORD SettingsPresenter::GetPopupSettings(DWORD* record) {
  if (record == nullptr) return TM_NOT_MINE;
  LONG id = static_cast<LONG>(record[kPopupWordId]);
  // With selector 2 the gear-shift word replaces the identifier: 1 looks up 910, 2 looks up 905,
  // and any other value looks up 0.
  if (record[kPopupWordSelector] == 2) {
    const DWORD which = record[kPopupWordGearShift];
    id = which == 2 ? kGearShiftDown : which == 1 ? kGearShiftUp : 0;
  }
  SectionLock lock(&m_lock);
  const auto found = m_index.find(id);
  if (found == m_index.end()) return TM_ERR_GENERIC_ERROR;
  const UserSettingItem& item = found->second;
  OutputDebugStringW(hu::ms_wformat(kPopupFound, item.id, item.beep).c_str());
  record[kPopupWordIcDisplay] = IsOn(item.icdisp) ? 1 : 0;
  // A beep of 0 is a valid tone and counts as on. For -1 this word is 0, while the tone word below
  // holds 0xFFFFFFFF.
  record[kPopupWordBeepOn] = item.beep >= 0 ? 1 : 0;
  record[kPopupWordTone] = static_cast<DWORD>(item.beep);
  record[kPopupWordScreenDisplay] = IsOn(item.pelmdisp) ? 1 : 0;
  // Reports on or off, while the next word keeps the raw value: a tx of -3 gives 1 here and
  // 0xFFFFFFFD there.
  record[kPopupWordTransmit] = TransmitsOn(item.tx) ? 1 : 0;
  record[kPopupWordTx] = static_cast<DWORD>(item.tx);
  return TM_SUCCESS;
}

// Each step writes its line when it fails; the steps before keep their effect.
DWORD SettingsPresenter::RestoreDefaults() {
  DWORD answer = Call(FX_PARSER_RESTOREDEFAULT_SETTINGS, m_list);
  if (answer != TM_SUCCESS) {
    OutputDebugStringW(kRestoreFailed);
    return answer;
  }
  // The switches must be taken from the restored items before ApplyAndRebuild runs; otherwise it
  // would write the old switches back over the restored display values.
  answer = SetHMIArraySettings(&m_block);
  if (answer != TM_SUCCESS) {
    OutputDebugStringW(kArraySettingsFailed);
    return answer;
  }
  return ApplyAndRebuild();
}

DWORD SettingsPresenter::ApplyAndRebuild() {
  DWORD answer = ApplyDisplayFlags();
  if (answer != TM_SUCCESS) {
    OutputDebugStringW(kApplyFailed);
    return answer;
  }
  // Comes after the items have been changed, because the index copies whatever they hold at this
  // moment.
  answer = RebuildSettingsIndex();
  if (answer != TM_SUCCESS) OutputDebugStringW(kRebuildFailed);
  return answer;
}

// Takes over the five display switches only; the lock words and VkrDisabled in the caller's block
// are ignored. The index is not rebuilt here, so popup lookups keep their earlier values until
// function FX_SETTINGS_APPLY_DISPLAYFLAGS runs.
DWORD SettingsPresenter::SetDisplayFlags(const SettingsBlock* block) {
  if (block == nullptr) return TM_ERR_EMPTY_SETTINGS_LIST;
  m_block.GsiOnCluster = block->GsiOnCluster;
  m_block.GsiOnScreen = block->GsiOnScreen;
  m_block.DsPopupOnCluster = block->DsPopupOnCluster;
  m_block.DsPopupOnScreen = block->DsPopupOnScreen;
  m_block.AttentionSupport = block->AttentionSupport;
  (void)ApplyDisplayFlags();
  return TM_SUCCESS;
}

// Does the same as the stop message: apply the switches, then hand the list to the parser for
// writing, whose answer becomes the result.
DWORD SettingsPresenter::Save() {
  const DWORD applied = ApplyDisplayFlags();
  if (applied != TM_SUCCESS) return applied;
  return Call(FX_PARSER_WRITEUSERSETTINGS, m_list);
}
