// Placeholder of the algorithm facade: CVKRPresenter, then CTQVPresenter.
#include "placeholders.h"

#include <tqv/main_application.h>

#include <new>

class CAlgorithmModuleFacade : public CPlaceholderFacade {
 public:
  CAlgorithmModuleFacade()
      : CPlaceholderFacade("CAlgorithmModuleFacade", L"__ALGORITHMFACADEAPPLICATION_WINDOW_CLASS__",
                           L"ALGORITHMFACADEAPPLICATIONINIT", WndProc, {"CVKRPresenter", "CTQVPresenter"}) {}

  // Commands succeed when either presenter succeeds; functions go to the
  // second presenter when the first answers 1173 or 1223.
  DWORD Command(DWORD id, void* parameter) override {
    if (const UINT message = PresenterMessageOf(id)) {
      bool anySucceeded = false;
      for (size_t i = 0; i < 2; ++i) {
        if (At(i) != nullptr && At(i)->HandleMessage(message, 0) == TM_SUCCESS) anySucceeded = true;
      }
      return anySucceeded ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
    }
    return OfferFunction(id, parameter, true);
  }

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return FacadeWindowProc(window, message, wParam, lParam, TM_SUCCESS);
  }
};

CBaseModuleFacade* NewAlgorithmModuleFacade() { return new (std::nothrow) CAlgorithmModuleFacade(); }
