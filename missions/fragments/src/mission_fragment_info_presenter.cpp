// MissionFragmentInfoPresenter: configuration, start and stop of the
// module's parts, the mission messages and the function table.
#include "mission_fragment_info_presenter.h"

#include "fragment_texts.h"

#include <tqv/config_records.h>

#include <platform/debug.h>
#include <platform/format.h>

#include <new>

namespace {

// Turns framework messages and function calls into calls on one MissionFragmentInfoModule, which
// Init creates and Deinit destroys. Configure finds out which parts can run, Start starts their
// threads and notes in one flag per part what came up, and Stop and the mission messages act on
// those flags. The order is therefore Init, Configure, Start, Stop, Deinit. Function calls go
// straight to the module without looking at the flags, so they need only Init.
void LogCode(const wchar_t* format, DWORD code) {
  OutputDebugStringW(hu::ms_wformat(format, static_cast<int>(code)).c_str());
}

}  // namespace

// A virtual call in a destructor resolves to this class's own Deinit. After an earlier Deinit it
// finds no module and no subscription, so it does nothing more.
MissionFragmentInfoPresenter::~MissionFragmentInfoPresenter() { Deinit(); }

DWORD MissionFragmentInfoPresenter::Init(HWND facadeWindow) {
  m_hFacadeWindow = facadeWindow;
  // A failed allocation leaves the pointer null and Init still answers TM_SUCCESS; the other
  // methods check for null themselves.
  m_module.reset(new (std::nothrow) MissionFragmentInfoModule());
  // The callback may arrive before or after Init. This line passes on an early one, SetCallback a
  // late one.
  if (m_module != nullptr) m_module->SetCallback(m_pfnCallback);
  return TM_SUCCESS;
}

void MissionFragmentInfoPresenter::SetCallback(FxCallback callback) {
  m_pfnCallback = callback;
  if (m_module != nullptr) m_module->SetCallback(callback);
}

DWORD MissionFragmentInfoPresenter::Call(DWORD functionId, void* parameter) const {
  return m_pfnCallback != nullptr ? m_pfnCallback(functionId, parameter) : TM_ERR_GENERIC_ERROR;
}

// Answers the result of the settings call, so a missing logger list alone does not fail it. A
// second run with loggers present does fail, because ConfigureFragmentPart refuses to be
// configured twice.
DWORD MissionFragmentInfoPresenter::Configure() {
  if (m_module == nullptr) return TM_ERR_GENERIC_ERROR;
  // 1. The data logger's instances; without them the fragment part stays off.
  LoggerInstanceList loggers{};
  if (Call(FX_RESAMPLER_GET_CONFIG, &loggers) != TM_SUCCESS) {
    OutputDebugStringW(kMfipNoFragmentConfig);
  } else {
    // 2. The fragment part.
    if (m_module->ConfigureFragmentPart(&loggers) != TM_SUCCESS) return TM_ERR_GENERIC_ERROR;
    m_fragmentsConfigured = true;
  }
  // 3. The mission announcements drive the tracking part.
  (void)Subscribe(TM_INT_STARTMISSION);
  (void)Subscribe(TM_INT_ENDMISSION);
  m_subscribed = true;
  // 4. The tracking period: the second value of the first item.
  InfoValueItem items{};
  const DWORD answer = Call(FX_GETCONFIG_VALUEITEMS, &items);
  // A zero or negative setting becomes 0, which Start takes as no tracking; the test also keeps a
  // negative number from turning into a huge unsigned period.
  if (answer == TM_SUCCESS) m_trackingPeriod = items.info > 0 ? static_cast<DWORD>(items.info) : 0;
  // Runs after a failed call too; items was zeroed at its declaration.
  FreeSettings(&items);
  return answer;
}

// A part that is running already answers its error again, so a second
// start answers 1177.
DWORD MissionFragmentInfoPresenter::Start() {
  if (m_module == nullptr) return TM_ERR_GENERIC_ERROR;
  // An unconfigured fragment part counts as started, so a vehicle without logger instances does
  // not fail here.
  bool fragments = !m_fragmentsConfigured;
  if (m_fragmentsConfigured) {
    const DWORD answer = m_module->StartMissionFragmentModelUpdaterThreads();
    fragments = answer == TM_SUCCESS;
    if (fragments) {
      m_updatersRunning = true;
    } else {
      LogCode(kMfipStartUpdatersFailed, answer);
    }
  }
  // Tracking starts out as failed, unlike the fragments: with period 0 the method answers
  // TM_ERR_GENERIC_ERROR although the other parts may be running.
  bool tracking = false;
  if (m_trackingPeriod != 0) {
    DWORD answer = m_module->SetTrackingPeriod(m_trackingPeriod);
    if (answer == TM_SUCCESS) answer = m_module->StartTrackingSamplingThreads();
    tracking = answer == TM_SUCCESS;
    if (tracking) {
      m_trackingRunning = true;
    } else {
      LogCode(kMfipStartTrackingFailed, answer);
    }
  }
  // The parts are independent. A failure above neither prevents this start nor takes back what
  // already runs, and the flags let Stop find the parts that came up.
  const DWORD answer = m_module->StartVerdimarkBInfoUpdaterThread();
  const bool verdimark = answer == TM_SUCCESS;
  if (verdimark) {
    m_verdimarkRunning = true;
  } else {
    LogCode(kMfipStartVerdimarkFailed, answer);
  }
  return fragments && tracking && verdimark ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

// Stops what runs, in start order; answers the last stop's answer.
DWORD MissionFragmentInfoPresenter::Stop() {
  DWORD answer = TM_ERR_GENERIC_ERROR;
  if (m_module == nullptr) return answer;
  struct Part {
    // A reference to the presenter's own flag, so that the loop below clears the member and not a
    // copy.
    bool& running;
    DWORD (MissionFragmentInfoModule::*stop)();
    const wchar_t* failed;
  };
  const Part parts[] = {
      {m_updatersRunning, &MissionFragmentInfoModule::StopMissionFragmentModelUpdaterThreads, kMfipStopUpdatersFailed},
      {m_trackingRunning, &MissionFragmentInfoModule::StopTrackingSamplingThreads, kMfipStopTrackingFailed},
      {m_verdimarkRunning, &MissionFragmentInfoModule::StopVerdimarkBInfoUpdaterThread, kMfipStopVerdimarkFailed},
  };
  for (const Part& part : parts) {
    if (!part.running) continue;
    // unique_ptr has no ->* operator, hence the raw pointer.
    answer = (m_module.get()->*part.stop)();
    // A part that fails to stop keeps its flag, so the next Stop tries it again. If nothing was
    // running, the initial TM_ERR_GENERIC_ERROR is the answer.
    if (answer == TM_SUCCESS) {
      part.running = false;
    } else {
      LogCode(part.failed, answer);
    }
  }
  return answer;
}

void MissionFragmentInfoPresenter::Deinit() {
  // The subscriptions go before the module does, so that no new mission announcement is requested
  // for a module that is being destroyed.
  if (m_subscribed && m_hRegistryWindow != nullptr) {
    Unsubscribe(TM_INT_STARTMISSION);
    Unsubscribe(TM_INT_ENDMISSION);
  }
  m_subscribed = false;
  m_module.reset();  // stops what still runs
  m_fragmentsConfigured = m_updatersRunning = m_trackingRunning = m_verdimarkRunning = false;
  m_trackingPeriod = 0;
}

DWORD MissionFragmentInfoPresenter::HandleMessage(UINT messageId, LPARAM data) {
  switch (messageId) {
    case TM_INT_CONFIGUREMODULE: return Configure();
    case TM_INT_STARTMODULE: return Start();
    case TM_INT_STOPMODULE: return Stop();
    case TM_INT_STARTMISSION:
      // The announcement carries a pointer to the mission number, hence the test for zero before
      // it is read.
      if (m_module != nullptr && m_trackingRunning && data != 0) {
        (void)m_module->StartTrackingMission(*reinterpret_cast<const DWORD*>(data));
      }
      // Mission announcements get this answer whether or not tracking took them.
      return TM_ERR_GENERIC_ERROR;
    case TM_INT_ENDMISSION:
      // Returns once the mission's tracking report is complete.
      if (m_module != nullptr && m_trackingRunning) (void)m_module->EndTrackingMission();
      return TM_ERR_GENERIC_ERROR;
    default: return TM_ERR_GENERIC_ERROR;
  }
}

DWORD MissionFragmentInfoPresenter::HandleFunction(DWORD functionId, void* parameter) {
  const bool own = (functionId >= FX_MISSIONFRAGMENT_GET_FRAGMENTDETAILS && functionId <= FX_MISSIONFRAGMENT_GET_DEVICEID) ||
                   (functionId >= FX_MISSIONFRAGMENT_RESET_VERDIMARKB &&
                    functionId <= FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG);
  // Foreign numbers are turned away before the module is checked, so TM_ERR_NO_MODEL is answered
  // for this presenter's functions only.
  if (!own) return TM_NOT_MINE;
  MissionFragmentInfoModule* module = m_module.get();
  if (module == nullptr) return TM_ERR_NO_MODEL;
  auto* request = static_cast<const FragmentRequestRecord*>(parameter);
  switch (functionId) {
    case FX_MISSIONFRAGMENT_GET_FRAGMENTDETAILS: return module->GetFragmentDetails(request);
    case FX_MISSIONFRAGMENT_ENDFRAGMENT: return module->EndFragment(request);
    case FX_MISSIONFRAGMENT_STARTFRAGMENT: return module->StartFragment(request);
    case FX_MISSIONFRAGMENT_CLEARFRAGMENT: return module->ClearFragment(request);
    case FX_MISSIONFRAGMENT_GET_TRACKINGREPORT:
      return module->GetTrackingReport(static_cast<TrackingReportRecord*>(parameter));
    case FX_MISSIONFRAGMENT_GET_EOLDATA:
    case FX_MISSIONFRAGMENT_GET_EOLDATA_CHECKED: return module->GetEolData(static_cast<EolDataRecord*>(parameter));
    case FX_MISSIONFRAGMENT_GET_DEVICEID:
      return module->GetDeviceIdentifier(static_cast<FragmentInfoRecord*>(parameter));
    case FX_MISSIONFRAGMENT_RESET_VERDIMARKB: return module->ResetVerdimarkBInfo();
    case FX_MISSIONFRAGMENT_GET_VERDIMARKB_INFO: return module->GetVerdimarkBInfo(static_cast<VerdimarkBInfo*>(parameter));
    // The range check above leaves only function 88 for this branch.
    default: return module->GetTelematicServicesFlag(static_cast<DWORD*>(parameter));
  }
}
