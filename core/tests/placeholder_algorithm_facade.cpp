// Placeholder of the algorithm facade: CVKRPresenter, then CTQVPresenter.
#include "placeholder_algorithm_facade.h"

#include <placeholders.h>

#include <new>

namespace {

class CPlaceholderAlgorithmFacade : public CPlaceholderFacade {
 public:
  CPlaceholderAlgorithmFacade()
      : CPlaceholderFacade("CAlgorithmModuleFacade", L"__ALGORITHMFACADEAPPLICATION_WINDOW_CLASS__",
                           L"ALGORITHMFACADEAPPLICATIONINIT", WndProc, {"CVKRPresenter", "CTQVPresenter"}) {}

  // Commands succeed when either presenter succeeds; functions go to the
  // second presenter when the first answers 1173 or 1223.
  DWORD Command(DWORD id, void* parameter) override { return CommandEveryPresenter(id, parameter); }

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return FacadeWindowProc(window, message, wParam, lParam, TM_SUCCESS);
  }
};

}  // namespace

namespace hu::placeholder {

CBaseModuleFacade* NewPlaceholderAlgorithmFacade() { return new (std::nothrow) CPlaceholderAlgorithmFacade(); }

}  // namespace hu::placeholder
