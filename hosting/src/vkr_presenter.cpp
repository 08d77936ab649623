// The driver-attention presenter: configuration, module messages and the
// functions of the driver-attention library.
#include "vkr_presenter.h"

#include "hosting_texts.h"
#include "vkr_texts.h"

#include <platform/debug.h>
#include <platform/format.h>
#include <platform/registry.h>
#include <tqv/ids.h>

#include <new>

using namespace vkr_text;

namespace {

// Configure subscribes this table after the first success and Deinit walks the same table to
// unsubscribe, so a message added here is covered on both sides; it also needs a case in
// HandleMessage. TM_INT_CONFIGUREMODULE stays out because Init subscribes it before anything is
// configured.
constexpr UINT kModuleMessages[] = {TM_INT_ALGO_STARTMISSION, TM_INT_ALGO_ENDMISSION, TM_INT_VKR_K15ON,
                                    TM_INT_VKR_K15OFF, TM_INT_VKR_DRIVERLOGIN};

// Kinds of function 173: the slot whose address it hands out.
constexpr DWORD kKindU8Slot = 1;
// These kinds are not the SnapshotSlot selectors: 1 means the U8 slot here but the double slot
// there. Kinds without a constant here, such as 2 or 3, are refused by GetOutputReference.
constexpr DWORD kKindDoubleSlot = 4;

// The value is computed before the null test runs, so callers guard a null module in the argument
// itself.
DWORD WriteWord(void* parameter, DWORD value) {
  if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
  *static_cast<DWORD*>(parameter) = value;
  return TM_SUCCESS;
}

}  // namespace

// Deinit may already have run; the second pass finds m_subscribed false and the module pointer
// null and does nothing more. Called from a destructor, the virtual call resolves to this class's
// own Deinit.
CVKRPresenter::~CVKRPresenter() { Deinit(); }

DWORD CVKRPresenter::Init(HWND facadeWindow) {
  m_hFacadeWindow = facadeWindow;
  (void)Subscribe(TM_INT_CONFIGUREMODULE);
  // A failed allocation leaves the pointer null and Init still succeeds; Configure then answers
  // TM_ERR_VKR_NOT_CONFIGURED, and the other methods test the pointer before using it.
  m_module.reset(new (std::nothrow) VKRModule());
  if (m_module != nullptr) m_module->SetCallback(m_pfnCallback);
  return TM_SUCCESS;
}

// The callback may arrive before or after Init: kept here it is handed on when the module is
// created, and an existing module gets it at once.
void CVKRPresenter::SetCallback(FxCallback callback) {
  m_pfnCallback = callback;
  if (m_module != nullptr) m_module->SetCallback(callback);
}

void CVKRPresenter::Deinit() {
  if (m_hRegistryWindow != nullptr && m_subscribed) {
    for (UINT message : kModuleMessages) Unsubscribe(message);
  }
  m_subscribed = false;
  if (m_module != nullptr) {
    // The module's threads end and its lists go before the object itself is destroyed.
    m_module->Release();
    m_module.reset();
  }
  m_hFacadeWindow = nullptr;
}

// ---- configuration --------------------------------------------------------------------------------

// A missing key turns the switch off; a missing value keeps it.
void CVKRPresenter::ReadCsvSwitch() {
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyEx(HKEY_LOCAL_MACHINE, hosting_text::kRegistryKey, 0, KEY_READ, &key);
  if (opened != ERROR_SUCCESS) {
    OutputDebugStringW(hu::ms_wformat(kRegOpenKeyFailed, static_cast<int>(opened)).c_str());
    m_csvEnabled = false;
    return;
  }
  // The handle served only to tell a missing key from a missing value; the read below names the
  // root and path itself.
  RegCloseKey(key);
  DWORD value = 0;
  if (hu::RegReadDword(HKEY_LOCAL_MACHINE, hosting_text::kRegistryKey, kCsvEnabledValue, value) == ERROR_SUCCESS) {
    // Any value but 0 turns the switch on, so 2 counts as on. When the read fails, the result of
    // the previous configuration stands, or false at first.
    m_csvEnabled = value != 0;
  }
}

DWORD CVKRPresenter::Configure() {
  if (m_module == nullptr || m_pfnCallback == nullptr) return TM_ERR_VKR_NOT_CONFIGURED;
  VkrModuleSettings settings{};
  const DWORD answer = m_pfnCallback(FX_GETCONFIG_VKRMODULE, &settings);
  // A disabled module still delivers usable settings, so that answer goes on through the whole
  // configuration; only Start later declines to create threads.
  if (answer != TM_SUCCESS && answer != TM_ERR_VKR_DISABLED) {
    OutputDebugStringW(kConfigurationFailed);
    FreeSettings(&settings);
    return TM_ERR_VKR_NOT_CONFIGURED;
  }
  if (answer == TM_ERR_VKR_DISABLED) {
    m_disabled = 1;
    m_module->SetDisabled(true);
    (void)m_pfnCallback(FX_HMI_MAINCOMMAND_UPDATE, &m_disabled);
  }
  ReadCsvSwitch();
  // Cleared before the rebuild, so that Start and Stop refuse to work if the module's Configure
  // fails below.
  m_configured = false;
  m_timingStarted = false;  // a new configuration ends the module's threads
  m_notifierStarted = false;
  const bool configured = m_module->Configure(settings);
  // Released before the result is looked at, so both outcomes free the settings; nothing may read
  // them from here on.
  FreeSettings(&settings);
  if (!configured) {
    OutputDebugStringW(kModuleFailed);
    return TM_ERR_VKR_NOT_CONFIGURED;
  }
  m_configured = true;
  // This must precede ConfigureEvents: it also makes the snapshot, and the event table points into
  // that snapshot and is refused when its size differs from the output list.
  ConfigureScoreList();
  const DWORD result = ConfigureEvents();
  // A second configuration finds the flag set and does not subscribe the messages again.
  if (!m_subscribed) {
    for (UINT message : kModuleMessages) (void)Subscribe(message);
    m_subscribed = true;
  }
  // An error here concerns the event table alone. m_configured stays true, and Start can still run
  // the timing thread without the notifier.
  return result;
}

void CVKRPresenter::ConfigureScoreList() {
  InfoItemRef first{};
  if (m_pfnCallback(FX_GETCONFIG_CONNECTIONITEMS, &first) == TM_SUCCESS) {
    m_scoreListAvailable = m_module->ConfigureScoreList(&first);
    m_scoreCount = m_module->ScoreCount();
  }
  FreeSettings(&first);
}

DWORD CVKRPresenter::ConfigureEvents() {
  InfoParameterItem first{};
  DWORD found = 0;
  DWORD answer = TM_ERR_GENERIC_ERROR;
  if (m_pfnCallback(FX_GETCONFIG_INFOITEMS, &first) == TM_SUCCESS) answer = m_module->ConfigureEvents(&first, &found);
  FreeSettings(&first);
  m_eventsConfigured = answer == TM_SUCCESS;
  // Only events that were found but not built count as an error. Three matching items, one of them
  // of double type, give found = 3 and TM_ERR_RTEVENT_NOT_BUILT; no matching item, or a failed
  // callback, leaves found = 0 and gives TM_SUCCESS.
  return found > 0 && !m_eventsConfigured ? TM_ERR_RTEVENT_NOT_BUILT : TM_SUCCESS;
}

// ---- messages -------------------------------------------------------------------------------------------

DWORD CVKRPresenter::HandleMessage(UINT messageId, LPARAM data) {
  switch (messageId) {
    case TM_INT_CONFIGUREMODULE:
      return Configure();
    case TM_INT_STARTMODULE:
      return Start();
    case TM_INT_STOPMODULE:
      return Stop();
    case TM_INT_ALGO_STARTMISSION:
      return OnStartMission(data);
    case TM_INT_ALGO_ENDMISSION:
      if (m_module == nullptr) return TM_ERR_VKR_NOT_CONFIGURED;
      m_module->NotifyMissionEnded();
      m_module->NotifyEndOfMission();
      // In this class only FX_VKR_RESUME_RTEVENTS lifts the freeze; OnStartMission does not.
      m_module->SetFrozen(true);
      return TM_SUCCESS;
    case TM_INT_VKR_K15ON:
    case TM_INT_VKR_K15OFF:
    case TM_INT_VKR_DRIVERLOGIN:
      if (m_module == nullptr) return TM_ERR_VKR_NOT_CONFIGURED;
      if (messageId == TM_INT_VKR_K15ON) m_module->NotifyK15On();
      if (messageId == TM_INT_VKR_K15OFF) m_module->NotifyK15Off();
      if (messageId == TM_INT_VKR_DRIVERLOGIN) m_module->NotifyDriverLogin();
      return TM_SUCCESS;
    default:
      return TM_ERR_GENERIC_ERROR;
  }
}

DWORD CVKRPresenter::OnStartMission(LPARAM data) {
  if (data == 0) return TM_ERR_MISSING_ARGUMENT;
  if (m_module == nullptr) return TM_ERR_VKR_NOT_CONFIGURED;
  // The switch and the identifier are handed over before the start is announced. A changed
  // registry value therefore needs a new Configure and then a mission start to reach the module.
  m_module->SetCsvSwitch(m_csvEnabled);
  m_module->SetMissionId(*reinterpret_cast<const DWORD*>(data));
  m_module->NotifyMissionStarted();
  return TM_SUCCESS;
}

DWORD CVKRPresenter::Start() {
  // Deinit does not clear m_configured, so the module pointer is tested as well.
  if (!m_configured || m_module == nullptr) {
    OutputDebugStringW(kStartNotInitialized);
    return TM_ERR_VKR_NOT_CONFIGURED;
  }
  // Disabled counts as a successful start. Both started flags stay false, so Stop has no thread to
  // end.
  if (m_disabled != 0) {
    OutputDebugStringW(kDisabledFromEol);
    return TM_SUCCESS;
  }
  // Timing comes first because the notifier scans what the timing side publishes; without it the
  // notifier is not attempted.
  const DWORD timing = m_module->StartTiming();
  if (timing != TM_SUCCESS) {
    OutputDebugStringW(kTimingStartFailed);
    return timing;
  }
  m_timingStarted = true;
  if (!m_eventsConfigured) {
    OutputDebugStringW(kNoEvents);
    return TM_SUCCESS;
  }
  // If this fails, the timing thread keeps running although an error is answered; m_timingStarted
  // is already set, so Stop will end it.
  const DWORD notifier = m_module->StartNotifier();
  if (notifier != TM_SUCCESS) {
    OutputDebugStringW(kNotifierStartFailed);
    return notifier;
  }
  m_notifierStarted = true;
  return TM_SUCCESS;
}

DWORD CVKRPresenter::Stop() {
  if (!m_configured || m_module == nullptr) {
    OutputDebugStringW(kStopNotInitialized);
    return TM_ERR_GENERIC_ERROR;
  }
  // The flag is tested first, so StopTiming runs only after a successful start. A failed stop is
  // traced but neither skips the notifier nor changes the answer.
  if (m_timingStarted && !m_module->StopTiming()) OutputDebugStringW(kTimingStopFailed);
  if (m_notifierStarted && !m_module->StopNotifier()) OutputDebugStringW(kNotifierStopFailed);
  return TM_SUCCESS;
}

// ---- functions ----------------------------------------------------------------------------------------------

DWORD CVKRPresenter::HandleFunction(DWORD functionId, void* parameter) {
  switch (functionId) {
    case FX_VKR_GET_LISTSIZE_IN:
      return WriteWord(parameter, m_module != nullptr ? m_module->InputCount() : 0);
    case FX_VKR_GET_LISTSIZE_OUT:
      return WriteWord(parameter, m_module != nullptr ? m_module->OutputCount() : 0);
    case FX_VKR_GET_LIST_IN:
    case FX_VKR_GET_LIST_OUT: {
      if (m_module == nullptr) return TM_ERR_LIST_NO_BUFFER;
      const auto* request = static_cast<const AlgoListRequest*>(parameter);
      return functionId == FX_VKR_GET_LIST_IN ? m_module->CopyInputs(request) : m_module->CopyOutputs(request);
    }
    case FX_ALGO_GET_OUTPUT_REF:
      return GetOutputReference(static_cast<AlgoOutputRequest*>(parameter));
    case FX_ALGO_GET_OUTPUT_DOUBLE:
      return GetSnapshotValue(static_cast<AlgoOutputRequest*>(parameter), SNAPSHOT_DOUBLE);
    case FX_VKR_GET_OUTPUT_UINT:
      return GetSnapshotValue(static_cast<AlgoOutputRequest*>(parameter), SNAPSHOT_UINT32);
    case FX_VKR_RESUME_RTEVENTS:
      if (m_module != nullptr) m_module->SetFrozen(false);
      return TM_SUCCESS;
    case FX_VKR_GET_STATUS:
      return GetStatus(static_cast<AlgoListRequest*>(parameter));
    case FX_VKR_GETSCORELISTSIZE:
      if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
      if (!m_scoreListAvailable) return TM_ERR_VKR_NO_SCORELIST;
      return WriteWord(parameter, m_scoreCount);
    case FX_VKR_GETSCORELIST:
      return GetScoreList(static_cast<AlgoScoreListRequest*>(parameter));
    case FX_VKR_GET_VERSIONNUMBER:
      // The 0 only keeps the argument from touching a null module; GetNumber rejects that case, so
      // 0 is not reported as a version.
      return GetNumber(parameter, m_module != nullptr ? m_module->VersionNumber() : 0);
    case FX_VKR_GET_MISSIONID:
      if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
      if (m_module == nullptr) return TM_ERR_VKR_NOT_CONFIGURED;
      return WriteWord(parameter, m_module->CurrentMissionId());
    case FX_VKR_IS_INITIALIZED:
      return WriteWord(parameter, m_module != nullptr && m_module->IsConfigured() ? 1 : 0);
    case FX_VKR_GET_VERSION:
      // FX_VKR_GET_VERSION delivers the build number, while FX_VKR_GET_VERSIONNUMBER delivers the
      // version number.
      return GetNumber(parameter, m_module != nullptr ? m_module->BuildNumber() : 0);
    default:
      return TM_NOT_MINE;
  }
}

// An output of the driving-style library is not found here and answered
// by the driving-style presenter.
DWORD CVKRPresenter::GetOutputReference(AlgoOutputRequest* request) {
  if (request == nullptr) return TM_ERR_MISSING_ARGUMENT;
  VarX* element = m_module != nullptr ? m_module->LiveOutput(request->outputId) : nullptr;
  if (element == nullptr) return TM_NOT_MINE;
  switch (request->dataType) {
    // The address lies in the live output array, so the caller sees later steps through it and
    // must not keep it once the lists are rebuilt or released.
    case kKindU8Slot: request->address = &element->valU8; return TM_SUCCESS;
    case kKindDoubleSlot: request->address = &element->valDouble; return TM_SUCCESS;
    default: return TM_ERR_GENERIC_ERROR;
  }
}

DWORD CVKRPresenter::GetSnapshotValue(AlgoOutputRequest* request, DWORD selector) {
  // Even a null request is passed on rather than reported, as is each failure of the module below,
  // so the next presenter gets its chance to answer.
  if (request == nullptr || request->address == nullptr || m_module == nullptr) return TM_NOT_MINE;
  return m_module->GetSnapshotValue(request->outputId, selector, request->address) == TM_SUCCESS ? TM_SUCCESS
                                                                                                   : TM_NOT_MINE;
}

DWORD CVKRPresenter::GetStatus(AlgoListRequest* request) {
  if (request == nullptr || request->buffer == nullptr) return TM_ERR_MISSING_ARGUMENT;
  // The buffer is written in both outcomes: state 2 gives 2 with TM_SUCCESS, 8 also gives
  // TM_SUCCESS, and 9 is stored together with the error.
  const DWORD status = m_module != nullptr ? m_module->Status() : kVkrStatusUnknown;
  *static_cast<DWORD*>(request->buffer) = status;
  return status == kVkrStatusUnknown ? TM_ERR_VKR_STATUS_UNKNOWN : TM_SUCCESS;
}

DWORD CVKRPresenter::GetScoreList(AlgoScoreListRequest* request) {
  if (request == nullptr) return TM_ERR_MISSING_ARGUMENT;
  if (!m_scoreListAvailable) return TM_ERR_VKR_NO_SCORELIST;
  // A capacity equal to the count is enough: with 5 scores, 4 is refused and 5 passes. A null item
  // array is left to the module to refuse.
  if (request->capacity < m_scoreCount) return TM_ERR_VKR_SCORELIST_TOO_SMALL;
  if (m_module == nullptr) return TM_ERR_VKR_NOT_CONFIGURED;
  return m_module->CopyScoreList(request->capacity, request->items);
}

DWORD CVKRPresenter::GetNumber(void* parameter, DWORD number) const {
  if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
  if (m_module == nullptr) return TM_ERR_VKR_NOT_CONFIGURED;
  // All bits set is what the module answers without a library binding, so it must not reach the
  // caller as a number.
  if (number == 0xFFFFFFFFu) return TM_ERR_VERSION_UNKNOWN;
  return WriteWord(parameter, number);
}
