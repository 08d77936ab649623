// Placeholders of the facades whose real modules the shell's tests leave
// out: the algorithm facade (CVKRPresenter, then CTQVPresenter) and the
// printout facade (PrintoutPresenter, which keeps the debug output window).
#include "placeholder_algorithm_facade.h"
#include "placeholder_printout_facade.h"

#include <placeholders.h>
#include <tqv/main_application.h>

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

class CPlaceholderPrintoutFacade : public CPlaceholderFacade, public IPrintoutOutputWindow {
 public:
  CPlaceholderPrintoutFacade()
      : CPlaceholderFacade("CPrintoutModuleFacade", L"__PRINTOUTFACADEAPPLICATION_WINDOW_CLASS__",
                           L"PRINTOUTFACADEAPPLICATIONINIT", WndProc, {"PrintoutPresenter"}) {}

  DWORD Command(DWORD id, void* parameter) override { return CommandSolePresenter(id, parameter); }

  void SetOutputWindow(HWND outputWindow) override {
    if (At(0) != nullptr) At(0)->SetOutputWindow(outputWindow);
  }

 protected:
  LRESULT OnModuleMessage(CBasePresenter* presenter, UINT message, LPARAM data) override {
    return presenter->HandleMessage(message, data);
  }

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return FacadeWindowProc(window, message, wParam, lParam, TM_ERR_GENERIC_ERROR);
  }
};

}  // namespace

namespace hu::placeholder {

CBaseModuleFacade* NewPlaceholderAlgorithmFacade() { return new (std::nothrow) CPlaceholderAlgorithmFacade(); }

CBaseModuleFacade* NewPlaceholderPrintoutFacade() { return new (std::nothrow) CPlaceholderPrintoutFacade(); }

}  // namespace hu::placeholder
