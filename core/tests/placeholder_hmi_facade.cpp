// Placeholder of the HMI facade: C_HMI_Presenter, then C_InterfacePresenter;
// both are required. Timer messages go to the HMI presenter, the head
// unit's messages to the interface presenter.
#include "placeholders.h"

#include <tqv/main_application.h>

#include <new>

// Named apart from the real facade class, which the program also carries.
class CPlaceholderHmiFacade : public CPlaceholderFacade {
 public:
  CPlaceholderHmiFacade()
      : CPlaceholderFacade("CHmiModuleFacade", L"__HMIEAPPLICATION_WINDOW_CLASS__", L"HMIAPPLICATIONINIT", WndProc,
                           {"C_HMI_Presenter", "C_InterfacePresenter"}) {}

  DWORD Command(DWORD id, void* parameter) override {
    CBasePresenter* hmi = At(0);
    CBasePresenter* iface = At(1);
    if (const UINT message = PresenterMessageOf(id)) {
      if (hmi == nullptr || iface == nullptr) return TM_ERR_GENERIC_ERROR;
      if (hmi->HandleMessage(message, 0) != TM_SUCCESS) return TM_ERR_GENERIC_ERROR;
      return iface->HandleMessage(message, 0);
    }
    if (hmi == nullptr || iface == nullptr) return TM_NOT_MINE;
    const DWORD answer = hmi->HandleFunction(id, parameter);
    return answer == TM_NOT_MINE ? iface->HandleFunction(id, parameter) : answer;
  }

 protected:
  LRESULT OnOtherMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_TIMER) {
      if (At(0) != nullptr) At(0)->HandleMessage(WM_TIMER, static_cast<LPARAM>(wParam));
      return TM_SUCCESS;
    }
    if (At(1) != nullptr && At(1)->HandleMessage(message, static_cast<LPARAM>(wParam)) == TM_SUCCESS) {
      return TM_SUCCESS;
    }
    return DefWindowProc(window, message, wParam, lParam);
  }

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return FacadeWindowProc(window, message, wParam, lParam, TM_SUCCESS);
  }
};

CBaseModuleFacade* hu::placeholder::NewPlaceholderHmiFacade() { return new (std::nothrow) CPlaceholderHmiFacade(); }
