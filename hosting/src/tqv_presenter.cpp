// The driving-style presenter: configuration, module messages and the
// functions of the driving-style library.
#include "tqv_presenter.h"

#include "hosting_texts.h"

#include <platform/format.h>
#include <platform/registry.h>
#include <tqv/ids.h>

#include <new>

using namespace hosting_text;

// Deinit may already have run by now; a second call finds the module pointer empty and the reset
// does nothing.
CTQVPresenter::~CTQVPresenter() { Deinit(); }

DWORD CTQVPresenter::Init(HWND facadeWindow) {
  m_hFacadeWindow = facadeWindow;
  (void)Subscribe(TM_INT_CONFIGUREMODULE);
  // A failed allocation leaves the pointer null and Init still succeeds, so each later use of the
  // module has to test it first.
  m_model.reset(new (std::nothrow) TQVModel());
  if (m_model != nullptr) m_model->SetCallback(m_pfnCallback);
  return TM_SUCCESS;
}

void CTQVPresenter::SetCallback(FxCallback callback) {
  m_pfnCallback = callback;
  // The callback can arrive before or after Init: it is kept here for Init to pass on, and
  // forwarded at once when the module already exists.
  if (m_model != nullptr) m_model->SetCallback(callback);
}

void CTQVPresenter::Deinit() {
  if (m_hRegistryWindow != nullptr) {
    Unsubscribe(TM_INT_ALGO_STARTMISSION);
    Unsubscribe(TM_INT_ALGO_ENDMISSION);
  }
  m_model.reset();
}

// ---- configuration --------------------------------------------------------------------------------

// The switches are off when the key or a value is missing.
void CTQVPresenter::ReadRegistrySwitches(DWORD* parameterDump, DWORD* endMissionDump) {
  // Cleared before the key is opened, so a repeated configuration does not keep a switch whose
  // value has since been removed.
  m_csvEnabled = false;
  *parameterDump = 0;
  *endMissionDump = 0;
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kRegistryKey, 0, KEY_READ, &key);
  if (opened != ERROR_SUCCESS) {
    OutputDebugStringW(hu::ms_wformat(kRegOpenKeyFailed, static_cast<int>(opened)).c_str());
    return;
  }
  // Gives 0 unless the value is a REG_DWORD of exactly four bytes. The type test matters beside
  // the size test: the text "1" stored as REG_SZ also takes four bytes with its terminator, and
  // would otherwise be read as a number.
  auto read = [key](LPCWSTR name) -> DWORD {
    DWORD value = 0;
    DWORD type = REG_NONE;
    DWORD size = sizeof value;
    const LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    return rc == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value ? value : 0;
  };
  m_csvEnabled = read(kCsvEnabledValue) != 0;
  // Each value switches the dump whose name it does not bear.
  *parameterDump = read(kEndMissionOffValue);
  *endMissionDump = read(kSetParametersValue);
  RegCloseKey(key);
}

DWORD CTQVPresenter::Configure() {
  if (m_model == nullptr || m_pfnCallback == nullptr) return TM_ERR_GENERIC_ERROR;
  TqvModuleSettings settings{};
  if (m_pfnCallback(FX_GETCONFIG_TQVMODULE, &settings) != TM_SUCCESS) {
    // The record started zeroed, so it can be released on this path too, whatever part of it the
    // callback filled.
    FreeSettings(&settings);
    return TM_ERR_GENERIC_ERROR;
  }
  DWORD parameterDump = 0;
  DWORD endMissionDump = 0;
  ReadRegistrySwitches(&parameterDump, &endMissionDump);
  // Cleared before the lists are rebuilt: if the configuration fails below, the score functions
  // answer TM_ERR_TQV_NO_SCORELIST instead of offering the previous count.
  m_scoreListAvailable = false;  // the module's score list goes with its lists
  m_scoreCount = 0;
  // The settings are released straight after this call, so the module must have copied whatever it
  // needs from them by the time it returns.
  const bool configured = m_model->Configure(parameterDump != 0, endMissionDump != 0, settings);
  FreeSettings(&settings);
  if (!configured) return TM_ERR_GENERIC_ERROR;

  InfoItemRef connectionItems{};
  if (m_pfnCallback(FX_GETCONFIG_CONNECTIONITEMS, &connectionItems) == TM_SUCCESS) {
    m_scoreListAvailable = m_model->ConfigureScoreList(&connectionItems);
    m_scoreCount = m_model->ScoreCount();
  }
  FreeSettings(&connectionItems);

  // Stays true when the information items cannot be fetched: a configuration without events still
  // samples its missions.
  bool followMissions = true;
  ConfigureEvents(&followMissions);
  // The flag keeps a repeated configuration from subscribing a second time.
  if (followMissions && !m_subscribedToMissions) {
    (void)Subscribe(TM_INT_ALGO_STARTMISSION);
    (void)Subscribe(TM_INT_ALGO_ENDMISSION);
    m_subscribedToMissions = true;
  }
  return TM_SUCCESS;
}

// Events found but no table built: no sampler ever runs for this
// configuration, so the mission messages are not followed.
void CTQVPresenter::ConfigureEvents(bool* subscribe) {
  m_eventsConfigured = false;
  InfoParameterItem items{};
  if (m_pfnCallback(FX_GETCONFIG_INFOITEMS, &items) == TM_SUCCESS) {
    DWORD eventCount = 0;
    // The count separates two kinds of failure. With no events the table is refused but missions
    // are still followed; with 3 events and one of an unusable type it is refused and they are
    // not.
    m_eventsConfigured = m_model->ConfigureEvents(&items, &eventCount) == TM_SUCCESS;
    *subscribe = m_eventsConfigured || eventCount == 0;
  }
  FreeSettings(&items);
}

// ---- messages ------------------------------------------------------------------------------------------

DWORD CTQVPresenter::HandleMessage(UINT messageId, LPARAM data) {
  switch (messageId) {
    case TM_INT_CONFIGUREMODULE:
      return Configure();
    case TM_INT_STARTMODULE:
      if (m_model == nullptr || !m_model->IsConfigured()) return TM_ERR_GENERIC_ERROR;
      // Without an event table there is nothing to notify, and the module start counts as a
      // success.
      return m_eventsConfigured ? m_model->StartNotifier() : TM_SUCCESS;
    case TM_INT_STOPMODULE:
      return m_model != nullptr ? m_model->Stop() : TM_ERR_GENERIC_ERROR;
    case TM_INT_ALGO_STARTMISSION:
      return StartMission(data);
    case TM_INT_ALGO_ENDMISSION:
      return EndMission();
    default:
      return TM_ERR_GENERIC_ERROR;
  }
}

// data: the address of the mission identifier.
DWORD CTQVPresenter::StartMission(LPARAM data) {
  const auto* missionId = reinterpret_cast<const DWORD*>(data);
  if (missionId == nullptr || m_model == nullptr) return TM_ERR_GENERIC_ERROR;
  m_model->SetCsvSwitch(m_csvEnabled);
  // The switch and the identifier are set before the sampler starts, so its first step already
  // belongs to this mission. The start is signalled before the sampler too, because the notifier
  // ignores output updates until it has seen a mission start.
  m_model->SetMissionId(*missionId);
  m_model->SignalMissionStart();
  // The module's separate codes for a missing stop event, a missing thread or an unconfigured
  // module all become one generic error here.
  return m_model->StartSampler() == TM_SUCCESS ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

// The snapshots keep the mission's final values until function 176.
DWORD CTQVPresenter::EndMission() {
  if (m_model != nullptr) {
    // The order matters. The notifier is told first, so that it ignores outputs published from
    // then on; the sampler is then given time to finish its end-of-run work; freezing comes last,
    // because publishing leaves frozen snapshots alone and the final values would not reach them.
    m_model->SignalMissionEnd();
    (void)m_model->StopSampler();
    m_model->Freeze();
  }
  return TM_ERR_GENERIC_ERROR;
}

// ---- functions -----------------------------------------------------------------------------------------

namespace {

// True when the function copies a list. The list is written only then, so the caller may pass an
// uninitialized variable but must not read it after false.
bool ListOfCopyFunction(DWORD functionId, TqvList* list) {
  switch (functionId) {
    case FX_TQV_GET_LIST_IN: *list = TqvList::Inputs; return true;
    case FX_TQV_GET_LIST_OUT_MISSION: *list = TqvList::MissionOutputs; return true;
    case FX_TQV_GET_LIST_OUT_TRIP: *list = TqvList::TripOutputs; return true;
    case FX_TQV_GET_LIST_OUT_GLOBAL: *list = TqvList::GlobalOutputs; return true;
    case FX_TQV_GET_LIST_OUT_ENDMISSION: *list = TqvList::EndMissionValues; return true;
    case FX_TQV_GET_LIST_PARAMETERS: *list = TqvList::Parameters; return true;
    default: return false;
  }
}

bool ListOfSizeFunction(DWORD functionId, TqvList* list) {
  switch (functionId) {
    case FX_TQV_GET_LISTSIZE_IN: *list = TqvList::Inputs; return true;
    case FX_TQV_GET_LISTSIZE_OUT_MISSION: *list = TqvList::MissionOutputs; return true;
    case FX_TQV_GET_LISTSIZE_OUT_TRIP: *list = TqvList::TripOutputs; return true;
    case FX_TQV_GET_LISTSIZE_OUT_GLOBAL: *list = TqvList::GlobalOutputs; return true;
    case FX_TQV_GET_LISTSIZE_OUT_ENDMISSION: *list = TqvList::EndMissionValues; return true;
    case FX_TQV_GET_LISTSIZE_PARAMETERS: *list = TqvList::Parameters; return true;
    // The tau list can be asked for its size only; ListOfCopyFunction has no counterpart for it.
    case FX_TQV_GET_LISTSIZE_ENDMISSION_TAU: *list = TqvList::EndMissionTau; return true;
    default: return false;
  }
}

// The null test shared by the functions that answer with a single DWORD.
DWORD WriteWord(void* parameter, DWORD value) {
  if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
  *static_cast<DWORD*>(parameter) = value;
  return TM_SUCCESS;
}

}  // namespace

DWORD CTQVPresenter::HandleFunction(DWORD functionId, void* parameter) {
  TqvList list;
  if (ListOfSizeFunction(functionId, &list)) return WriteListSize(list, parameter);
  if (ListOfCopyFunction(functionId, &list)) {
    if (m_model == nullptr) return TM_ERR_TQV_NOT_CONFIGURED;
    return m_model->CopyList(list, static_cast<const AlgoListRequest*>(parameter));
  }
  switch (functionId) {
    case FX_ALGO_GET_OUTPUT_REF: {
      auto* request = static_cast<AlgoOutputRequest*>(parameter);
      if (request == nullptr) return TM_ERR_MISSING_ARGUMENT;
      // Without a module the two output functions answer TM_NOT_MINE, just as for an unknown
      // function, whereas the list functions answer TM_ERR_TQV_NOT_CONFIGURED.
      return m_model != nullptr ? m_model->GetOutputReference(request) : TM_NOT_MINE;
    }
    case FX_ALGO_GET_OUTPUT_DOUBLE: {
      const auto* request = static_cast<const AlgoOutputRequest*>(parameter);
      // The double is delivered through the caller's address, so that must be present here; the
      // reference function above does not ask for it.
      if (request == nullptr || request->address == nullptr) return TM_ERR_MISSING_ARGUMENT;
      return m_model != nullptr ? m_model->GetOutputDouble(request) : TM_NOT_MINE;
    }
    case FX_TQV_RESUME_RTEVENTS:
      if (m_model != nullptr) m_model->Unfreeze();
      return TM_SUCCESS;
    case FX_TQV_GET_MISSIONID:
      if (m_model == nullptr) return TM_ERR_TQV_NOT_CONFIGURED;
      // The identifier is fetched only when there is somewhere to put it; for a null parameter
      // WriteWord ignores the 0 and returns the missing-argument error.
      return WriteWord(parameter, parameter != nullptr ? m_model->CurrentMissionId() : 0);
    case FX_TQV_RESET_TRIP:
      // The two resets answer success whatever the module returns, unlike the extra step below,
      // which reports its result.
      if (m_model != nullptr) (void)m_model->ResetTrip();
      return TM_SUCCESS;
    case FX_TQV_RESET_MISSION:
      if (m_model != nullptr) (void)m_model->ResetMission();
      return TM_SUCCESS;
    case FX_TQV_EXTRA_STEP:
      return m_model != nullptr && m_model->ExtraStep() ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
    case FX_TQV_GET_STEPCALLED: {
      const auto* request = static_cast<const AlgoListRequest*>(parameter);
      // The answer goes into the request's buffer, not into the parameter itself, and is 1
      // regardless of the module's state.
      return WriteWord(request != nullptr ? request->buffer : nullptr, 1);
    }
    case FX_TQV_GETSCORELISTSIZE:
      if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
      if (!m_scoreListAvailable) return TM_ERR_TQV_NO_SCORELIST;
      return WriteWord(parameter, m_scoreCount);
    case FX_TQV_GETSCORELIST:
      return GetScoreList(static_cast<AlgoScoreListRequest*>(parameter));
    case FX_TQV_GET_VERSIONNUMBER:
      return GetNumber(parameter, false);
    case FX_TQV_IS_INITIALIZED:
      return WriteWord(parameter, m_model != nullptr && m_model->IsConfigured() ? 1 : 0);
    case FX_TQV_GET_VERSION:
      return GetNumber(parameter, true);
    default:
      return TM_NOT_MINE;
  }
}

DWORD CTQVPresenter::WriteListSize(TqvList list, void* parameter) const {
  // Tested ahead of WriteWord so that the library is not asked for a size that nobody receives.
  // The size query is static and needs no module object.
  if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
  return WriteWord(parameter, TQVModel::ListSize(list));
}

DWORD CTQVPresenter::GetScoreList(AlgoScoreListRequest* request) const {
  if (request == nullptr || request->items == nullptr) return TM_ERR_MISSING_ARGUMENT;
  if (!m_scoreListAvailable) return TM_ERR_TQV_NO_SCORELIST;
  // CopyScoreList is given no capacity and relies on this test. With 5 scores a capacity of 4 is
  // refused before anything is written, while 5 or more passes.
  if (request->capacity < m_scoreCount) return TM_ERR_SCORELIST_TOO_SMALL;
  if (m_model == nullptr) return TM_ERR_TQV_NOT_CONFIGURED;
  return m_model->CopyScoreList(request->items);
}

// The library's build (or version) number as read at setup.
DWORD CTQVPresenter::GetNumber(void* parameter, bool build) const {
  if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
  if (m_model == nullptr) return TM_ERR_TQV_NOT_CONFIGURED;
  // Without a binding both getters return -1, which the cast would hand to the caller as
  // 4294967295; this test turns that case into an error.
  if (!m_model->HasBinding()) return TM_ERR_TQV_NO_BINDING;
  return WriteWord(parameter, static_cast<DWORD>(build ? m_model->BuildNumber() : m_model->VersionNumber()));
}
