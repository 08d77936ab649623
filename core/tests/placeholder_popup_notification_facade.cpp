// Placeholder of the popup-notification facade: one presenter,
// PopupNotificationPresenter.
#include "placeholders.h"

#include <tqv/main_application.h>

#include <new>

// Gives the shell a popup-notification module with a window of its own and one scripted presenter
// in slot 0. Commands reach that presenter through Command, and window messages enter at WndProc,
// which leaves them to FacadeWindowProc. Slot 0 is null when a test marked the presenter as
// missing, so Command and SetOutputWindow allow for that.
class CPlaceholderPopupNotificationFacade : public CPlaceholderFacade {
 public:
  CPlaceholderPopupNotificationFacade()
      : CPlaceholderFacade("CPopupNotificationModuleFacade", L"__POPUPNOTIFICATIONFACADEAPPLICATION_WINDOW_CLASS__",
                           L"POPUPNOTIFICATIONFACADEAPPLICATIONINIT", WndProc, {"PopupNotificationPresenter"}) {}

  // Commands answer the presenter's own answer.
  DWORD Command(DWORD id, void* parameter) override {
    // An id with a presenter message goes out as that message and the parameter is dropped. Zero
    // means there is no such message, and the id is then tried as a function number.
    if (const UINT message = PresenterMessageOf(id)) return Send(At(0), message);
    return At(0) != nullptr ? At(0)->HandleFunction(id, parameter) : TM_NOT_MINE;
  }

  virtual void SetOutputWindow(HWND outputWindow) {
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

CBaseModuleFacade* hu::placeholder::NewPlaceholderPopupNotificationFacade() {
  return new (std::nothrow) CPlaceholderPopupNotificationFacade();
}
