// CAlgorithmModuleFacade: the facade of the algorithm module. It owns the
// driver-attention presenter (first) and the driving-style presenter
// (second), sends each module command to both and succeeds when either
// does, and offers a function to the second when the first answers 1173 or
// 1223.
#include "tqv_presenter.h"
#include "vkr_presenter.h"

#include <placeholders.h>
#include <tqv/main_application.h>

#include <new>

namespace {

// A presenter a test names as missing is held as absent, as when its
// allocation failed.
template <class Presenter>
CBasePresenter* NewPresenter(const char* name) {
  if (hu::placeholder::IsMissingPresenter(name)) return nullptr;
  return new (std::nothrow) Presenter();
}

}  // namespace

class CAlgorithmModuleFacade : public CModuleFacade {
 public:
  CAlgorithmModuleFacade()
      : CModuleFacade(L"__ALGORITHMFACADEAPPLICATION_WINDOW_CLASS__", L"ALGORITHMFACADEAPPLICATIONINIT", WndProc,
                      {NewPresenter<CVKRPresenter>("CVKRPresenter"), NewPresenter<CTQVPresenter>("CTQVPresenter")}) {}

  // Both presenters always get the command (one failing does not keep the
  // other from being configured, started or stopped).
  DWORD Command(DWORD id, void* parameter) override { return CommandEveryPresenter(id, parameter); }

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return FacadeWindowProc(window, message, wParam, lParam, TM_SUCCESS);
  }
};

CBaseModuleFacade* NewAlgorithmModuleFacade() { return new (std::nothrow) CAlgorithmModuleFacade(); }
