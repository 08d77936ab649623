// CMissionDriverModuleFacade and its three presenter orders.
#include "mission_driver_facade.h"

#include <tqv/main_application.h>

#include <new>

#include "driver_id_presenter.h"
#include "../fragments/src/mission_fragment_info_presenter.h"
#include "mission_id.h"
#include "../summary/src/mission_summary_presenter.h"
#include "mission_texts.h"
#include "mission_time.h"

using namespace mission_text;

namespace {

using Slot = CMissionDriverModuleFacade::Slot;

// Used for configuring, stopping and offering functions. With the driver first, its daemon is told
// to stop before the mission presenter ends the running mission.
constexpr Slot kOrderB[] = {Slot::DRIVER, Slot::MISSION, Slot::TIME, Slot::FRAGMENT, Slot::SUMMARY};

// One presenter's start, with the log lines for a missing presenter and for a failed start.
struct StartStep {
  Slot slot;
  bool counted;  // a fragment presenter without tracking does not fail the module
  LPCWSTR nullLine;
  LPCWSTR failedLine;
};

// The mission comes last because its start may announce a mission at once, if the ignition is
// already on; time and summary have had their start by then.
constexpr StartStep kOrderC[] = {
    {Slot::TIME, true, kTimeNull, kTimeStartFailed},
    {Slot::SUMMARY, true, kSummaryNull, kSummaryStartFailed},
    {Slot::FRAGMENT, false, kFragmentNull, kFragmentStartFailed},
    {Slot::DRIVER, true, kDriverNull, kDriverStartFailed},
    {Slot::MISSION, true, kMissionNull, kMissionStartFailed},
};

}  // namespace

// The list must follow the order of enum Slot, whose values are the indexes. A failed allocation
// leaves null in its slot instead of moving the others up.
CMissionDriverModuleFacade::CMissionDriverModuleFacade()
    : CMissionDriverModuleFacade({new (std::nothrow) MissionIDPresenter(), new (std::nothrow) DriverIDPresenter(),
                                  new (std::nothrow) SystemTimePresenter(),
                                  new (std::nothrow) MissionFragmentInfoPresenter(),
                                  new (std::nothrow) MissionSummaryEventPresenter()}) {}

CMissionDriverModuleFacade::CMissionDriverModuleFacade(std::vector<CBasePresenter*> presenters)
    : CModuleFacade(kFacadeClass, kFacadeWindow, WndProc, std::move(presenters)) {}

DWORD CMissionDriverModuleFacade::Command(DWORD id, void* parameter) {
  switch (id) {
    case FX_INT_STARTPRESENTER: return Start();
    // Every presenter is stopped, also after one failed.
    case FX_INT_STOPPRESENTER: return ConfigureOrStop(TM_INT_STOPMODULE, false);
    case FX_INT_CONFIGUREPRESENTER: return ConfigureOrStop(TM_INT_CONFIGUREMODULE, true);
    // The presenter's answer is dropped: the caller gets TM_NOT_MINE whether or not a mission was
    // ended.
    case FX_MISSIONID_FORCE_KEYOFF:
      if (CBasePresenter* mission = Presenter(Slot::MISSION)) (void)mission->HandleMessage(TM_INT_FORCE_KEYOFF, 0);
      return TM_NOT_MINE;
    default: break;
  }
  DWORD answer = TM_NOT_MINE;
  for (Slot slot : kOrderB) {
    CBasePresenter* presenter = Presenter(slot);
    if (presenter == nullptr) continue;
    answer = presenter->HandleFunction(id, parameter);
    // An error is an answer too and ends the search: TM_ERR_DUMMY_DRIVER from function 56 reaches
    // the caller unchanged.
    if (answer != TM_NOT_MINE) break;
  }
  return answer;
}

// Tries each step even after a failure. A failed fragment start is logged but leaves the answer at
// TM_SUCCESS.
DWORD CMissionDriverModuleFacade::Start() const {
  bool succeeded = true;
  for (const StartStep& step : kOrderC) {
    CBasePresenter* presenter = Presenter(step.slot);
    LPCWSTR failure = nullptr;
    if (presenter == nullptr) {
      failure = step.nullLine;
    } else if (presenter->HandleMessage(TM_INT_STARTMODULE, 0) != TM_SUCCESS) {
      failure = step.failedLine;
    }
    if (failure == nullptr) continue;
    OutputDebugStringW(failure);
    if (step.counted) succeeded = false;
  }
  return succeeded ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

// A missing presenter counts as a failure here, whereas Command() skips it. If the mission
// presenter fails to configure, time, fragment and summary are not configured; when stopping, they
// still get their message.
DWORD CMissionDriverModuleFacade::ConfigureOrStop(UINT message, bool stopAtFirstFailure) const {
  bool succeeded = true;
  for (Slot slot : kOrderB) {
    CBasePresenter* presenter = Presenter(slot);
    if (presenter == nullptr || presenter->HandleMessage(message, 0) != TM_SUCCESS) {
      succeeded = false;
      if (stopAtFirstFailure) break;
    }
  }
  return succeeded ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

LRESULT CMissionDriverModuleFacade::OnModuleMessage(CBasePresenter* presenter, UINT message, LPARAM data) {
  return presenter->HandleMessage(message, data);
}

LRESULT CALLBACK CMissionDriverModuleFacade::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return FacadeWindowProc(window, message, wParam, lParam, TM_ERR_GENERIC_ERROR);
}

// Null when memory is short; the caller must check.
CBaseModuleFacade* NewMissionDriverModuleFacade() { return new (std::nothrow) CMissionDriverModuleFacade(); }
