// Placeholder of the printout facade: one presenter, PrintoutPresenter,
// which keeps the debug output window.
#include "placeholder_printout_facade.h"

#include <placeholders.h>
#include <tqv/main_application.h>

#include <new>

namespace {

// Gives the shell a printout module whose single scripted presenter takes the commands, by way of
// CommandSolePresenter, and the module messages. It also implements IPrintoutOutputWindow, so a
// caller holding only that interface can set the debug window.
class CPlaceholderPrintoutFacade : public CPlaceholderFacade, public IPrintoutOutputWindow {
 public:
  CPlaceholderPrintoutFacade()
      : CPlaceholderFacade("CPrintoutModuleFacade", L"__PRINTOUTFACADEAPPLICATION_WINDOW_CLASS__",
                           L"PRINTOUTFACADEAPPLICATIONINIT", WndProc, {"PrintoutPresenter"}) {}

  DWORD Command(DWORD id, void* parameter) override { return CommandSolePresenter(id, parameter); }

  void SetOutputWindow(HWND outputWindow) override {
    // Slot 0 is null when a test marked PrintoutPresenter as missing. The handle is then dropped,
    // not kept for later.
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

// Answers null instead of throwing when there is no memory for the facade object.
CBaseModuleFacade* NewPlaceholderPrintoutFacade() { return new (std::nothrow) CPlaceholderPrintoutFacade(); }

}  // namespace hu::placeholder
