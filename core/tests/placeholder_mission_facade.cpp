// Placeholder of the mission and driver facade with its five presenters
// and their three orders: creation (mission, driver, time, fragment,
// summary), configure/stop/functions (driver, mission, time, fragment,
// summary) and start (time, summary, fragment, driver, mission).
#include "placeholder_mission_facade.h"

#include <placeholders.h>

#include <new>

namespace {

// Replays how the mission and driver facade passes commands to its five presenters. The enum
// values are the presenters' slots, so they must keep the order of the names given to the
// constructor. Starting walks a table that also holds the log lines, and it reaches each presenter
// whatever the earlier ones answered. Configuring and stopping use a second order and end at the
// first failure, while functions use that same order until a presenter takes them.
enum Role : size_t { MISSION_ID, DRIVER_ID, SYSTEM_TIME, FRAGMENT, SUMMARY };

struct StartStep {
  Role presenter;
  bool counted;  // the fragment presenter's start does not fail the module
  LPCWSTR nullLine;
  LPCWSTR failedLine;
};

// The row order is the start order, and each row carries its own two log lines, so a row can be
// moved without touching Start().
constexpr StartStep kStartOrder[] = {
    {SYSTEM_TIME, true, L"(CMissionDriverFacade) ERROR - systemTimePresenter is NULL.",
     L"(CMissionDriverFacade) ERROR - systemTimePresenter failed processing TM_INT_STARTMODULE."},
    {SUMMARY, true, L"(CMissionDriverFacade) ERROR - missionSummaryEventPresenter is NULL.",
     L"(CMissionDriverFacade) ERROR - missionSummaryEventPresenter failed processing TM_INT_STARTMODULE."},
    {FRAGMENT, false, L"(CMissionDriverFacade) ERROR - missionFragmentInfoPresenter is NULL.",
     L"(CMissionDriverFacade) ERROR - missionFragmentInfoPresenter failed processing TM_INT_STARTMODULE."},
    {DRIVER_ID, true, L"(CMissionDriverFacade) ERROR - driverIDPresenter is NULL.",
     L"(CMissionDriverFacade) ERROR - driverIDPresenter failed processing TM_INT_STARTMODULE."},
    {MISSION_ID, true, L"(CMissionDriverFacade) ERROR - missionIDPresenter is NULL.",
     L"(CMissionDriverFacade) ERROR - missionIDPresenter failed processing TM_INT_STARTMODULE."},
};

constexpr Role kOrderB[] = {DRIVER_ID, MISSION_ID, SYSTEM_TIME, FRAGMENT, SUMMARY};


class CPlaceholderMissionDriverFacade : public CPlaceholderFacade {
 public:
  CPlaceholderMissionDriverFacade()
      : CPlaceholderFacade("CMissionDriverModuleFacade", L"__MISSIONDRIVERFACADEAPPLICATION_WINDOW_CLASS__",
                           L"MISSIONDRIVERFACADEAPPLICATIONINIT", WndProc,
                           {"MissionIDPresenter", "DriverIDPresenter", "SystemTimePresenter",
                            "MissionFragmentInfoPresenter", "MissionSummaryEventPresenter"}) {}

  DWORD Command(DWORD id, void* parameter) override {
    if (id == FX_INT_STARTPRESENTER) return Start();
    if (id == FX_INT_STOPPRESENTER || id == FX_INT_CONFIGUREPRESENTER) {
      for (Role presenter : kOrderB) {
        // If the system time presenter fails here, the driver and mission presenters have had the
        // message, but the fragment and summary presenters do not get it.
        if (Send(At(presenter), PresenterMessageOf(id)) != TM_SUCCESS) return TM_ERR_GENERIC_ERROR;
      }
      return TM_SUCCESS;
    }
    if (id == FX_MISSIONID_FORCE_KEYOFF) {
      // The presenter's answer is ignored, and the caller gets TM_NOT_MINE in either case.
      Send(At(MISSION_ID), TM_INT_FORCE_KEYOFF);
      return TM_NOT_MINE;
    }
    // Remains the answer when the slots are empty or no presenter takes the function.
    DWORD answer = TM_NOT_MINE;
    for (Role presenter : kOrderB) {
      if (At(presenter) == nullptr) continue;
      answer = At(presenter)->HandleFunction(id, parameter);
      // An error ends the search just as a success does; only TM_NOT_MINE passes the function on.
      if (answer != TM_NOT_MINE) break;
    }
    return answer;
  }

 private:
  DWORD Start() {
    bool succeeded = true;
    for (const StartStep& step : kStartOrder) {
      CBasePresenter* presenter = At(step.presenter);
      bool failed = false;
      if (presenter == nullptr) {
        OutputDebugStringW(step.nullLine);
        failed = true;
      } else if (presenter->HandleMessage(TM_INT_STARTMODULE, 0) != TM_SUCCESS) {
        OutputDebugStringW(step.failedLine);
        failed = true;
      }
      // A missing presenter counts like a failed one. If just the fragment presenter fails, its
      // line is logged and the result is still TM_SUCCESS; if the system time presenter fails, the
      // other four are started and the result is an error.
      if (failed && step.counted) succeeded = false;
    }
    return succeeded ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
  }

  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return FacadeWindowProc(window, message, wParam, lParam, TM_SUCCESS);
  }
};

}  // namespace

namespace hu::placeholder {

CBaseModuleFacade* NewPlaceholderMissionDriverFacade() {
  return new (std::nothrow) CPlaceholderMissionDriverFacade();
}

}  // namespace hu::placeholder
