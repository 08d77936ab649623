// CPrintoutModuleFacade: the facade of the printout module, with its one
// presenter, PrintoutPresenter. Commands 3, 4 and 5 become the presenter's
// module messages; every other identifier is its function. Its sixth
// operation hands the debug output window to the presenter.
#include "printout_presenter.h"

#include <tqv/main_application.h>

#include <new>

class CPrintoutModuleFacade : public CModuleFacade, public IPrintoutOutputWindow {
 public:
  CPrintoutModuleFacade()
      : CModuleFacade(L"__PRINTOUTFACADEAPPLICATION_WINDOW_CLASS__", L"PRINTOUTFACADEAPPLICATIONINIT", WndProc,
                      {new (std::nothrow) PrintoutPresenter()}) {}

  DWORD Command(DWORD id, void* parameter) override { return CommandSolePresenter(id, parameter); }

  void SetOutputWindow(HWND outputWindow) override {
    if (Presenter(0) != nullptr) Presenter(0)->SetOutputWindow(outputWindow);
  }

 protected:
  // The presenter's answer is the window's.
  LRESULT OnModuleMessage(CBasePresenter* presenter, UINT message, LPARAM data) override {
    return presenter->HandleMessage(message, data);
  }

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return FacadeWindowProc(window, message, wParam, lParam, TM_ERR_GENERIC_ERROR);
  }
};

CBaseModuleFacade* NewPrintoutModuleFacade() { return new (std::nothrow) CPrintoutModuleFacade(); }

void SetPrintoutOutputWindow(CBaseModuleFacade* printoutFacade, HWND outputWindow) {
  if (auto* facade = dynamic_cast<IPrintoutOutputWindow*>(printoutFacade)) facade->SetOutputWindow(outputWindow);
}
