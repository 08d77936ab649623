// The HMI module's facade: owns C_HMI_Presenter and C_InterfacePresenter
// (made in that order by a presenter factory), turns the framework's
// start, stop and configure commands into presenter messages, offers the
// HMI functions to the HMI presenter and then to the interface presenter,
// and owns the hidden window on which module messages, the presenter's
// timers and the head unit's notices (0x5401 to 0x5418) arrive on the main
// thread. Command runs on the caller's thread; the facade holds no lock.
#pragma once

#include <tqv/framework.h>

// Makes the two presenters of the HMI.
class CHmiPresenterFactory {
 public:
  virtual ~CHmiPresenterFactory() = default;
  virtual CBasePresenter* NewHmiPresenter() = 0;
  virtual CBasePresenter* NewInterfacePresenter() = 0;
};

// The program's presenters: C_HMI_Presenter and C_InterfacePresenter.
CHmiPresenterFactory& DefaultHmiPresenterFactory();

class CHmiModuleFacade : public CModuleFacade {
 public:
  CHmiModuleFacade();
  explicit CHmiModuleFacade(CHmiPresenterFactory& factory);

  DWORD Command(DWORD id, void* parameter) override;

  CBasePresenter* HmiPresenter() const { return Presenter(0); }
  CBasePresenter* InterfacePresenter() const { return Presenter(1); }

 protected:
  // Timers go to the HMI presenter; every other message to the interface
  // presenter, then to the default procedure unless it answered 1174.
  LRESULT OnOtherMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};
