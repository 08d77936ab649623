// CMissionDriverModuleFacade: the facade of the mission management. It owns
// five presenters (creation order A: mission, driver, time, fragment,
// summary), configures and stops them in order B (driver, mission, time,
// fragment, summary), starts them in order C (time, summary, fragment,
// driver, mission), offers functions 56 to 88 in order B and serves the
// forced key-off (function 57) itself.
//
// Threads: Command on the caller's thread; module messages reach the
// presenters on the thread that called Init (the main thread).
#pragma once

#include <tqv/framework.h>

class CMissionDriverModuleFacade : public CModuleFacade {
 public:
  enum Slot : size_t { MISSION, DRIVER, TIME, FRAGMENT, SUMMARY, SLOT_COUNT };

  // The five real presenters (a missing one stays null).
  CMissionDriverModuleFacade();
  // The given presenters, in order A (tests).
  explicit CMissionDriverModuleFacade(std::vector<CBasePresenter*> presenters);

  DWORD Command(DWORD id, void* parameter) override;

 protected:
  // A module message answers the presenter's answer.
  LRESULT OnModuleMessage(CBasePresenter* presenter, UINT message, LPARAM data) override;

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  DWORD Start() const;
  DWORD ConfigureOrStop(UINT message, bool stopAtFirstFailure) const;
};
