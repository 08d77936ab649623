// The configuration module's facade: owns the parser presenter and the
// settings presenter (in that order), starts both on command 3, configures
// only the settings presenter on command 5, and offers every function call
// to the parser presenter first, passing it on only when that answers 1173.
// Commands run on the shell's threads; module messages on the main thread.
#pragma once

#include <tqv/framework.h>

class CConfigurationModuleFacade : public CModuleFacade {
 public:
  CConfigurationModuleFacade();
  DWORD Command(DWORD id, void* parameter) override;

 protected:
  // The facade's rules over presenters made elsewhere (either may be null,
  // as when its allocation failed).
  CConfigurationModuleFacade(CBasePresenter* parserPresenter, CBasePresenter* settingsPresenter);
  // Every message that is no module message answers 1174.
  LRESULT OnOtherMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};
