// CAlgorithmModuleFacade: the facade of the algorithm module. It owns the
// driver-attention presenter (first) and the driving-style presenter
// (second), sends each module command to both and succeeds when either
// does, and offers a function to the second when the first answers 1173 or
// 1223.
#pragma once

#include <tqv/framework.h>

#include <vector>

class CAlgorithmModuleFacade : public CModuleFacade {
 public:
  // The two real presenters (a missing one stays null).
  CAlgorithmModuleFacade();
  // The given presenters, driver attention first (tests).
  explicit CAlgorithmModuleFacade(std::vector<CBasePresenter*> presenters);

  // Both presenters always get the command (one failing does not keep the
  // other from being configured, started or stopped).
  DWORD Command(DWORD id, void* parameter) override { return CommandEveryPresenter(id, parameter); }

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};
