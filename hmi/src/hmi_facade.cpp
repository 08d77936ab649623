/*
 * Connects the HMI module to the rest of the program by creating its two presenters and passing
 * commands and window messages on to them. Commands that map to a presenter message go to both,
 * the HMI presenter first; other commands go to the HMI presenter and reach the interface
 * presenter only if the first declines. Window messages other than timers are offered to the
 * interface presenter before the default handling.
 */
#include <hmi/hmi_facade.h>

#include <hmi/hmi_presenter.h>
#include <hmi/interface_presenter.h>

#include <tqv/main_application.h>

#include <new>

#include "hmi_texts.h"

namespace {

class CProgramPresenters : public CHmiPresenterFactory {
 public:
  // The leading :: selects the free function; without it the method would call itself.
  CBasePresenter* NewHmiPresenter() override { return ::NewHmiPresenter(); }
  CBasePresenter* NewInterfacePresenter() override { return ::NewInterfacePresenter(); }
};

// The HMI presenter first, then the interface presenter.
std::vector<CBasePresenter*> MakePresenters(CHmiPresenterFactory& factory) {
  CBasePresenter* hmi = factory.NewHmiPresenter();
  CBasePresenter* iface = factory.NewInterfacePresenter();
  return {hmi, iface};
}

}  // namespace

// Returns null when there is no memory for the facade, so callers must check the result.
CBaseModuleFacade* NewHmiModuleFacade() { return new (std::nothrow) CHmiModuleFacade(); }

CHmiPresenterFactory& DefaultHmiPresenterFactory() {
  // Created on first use and kept until the program ends, so the returned reference stays valid.
  static CProgramPresenters factory;
  return factory;
}

CHmiModuleFacade::CHmiModuleFacade() : CHmiModuleFacade(DefaultHmiPresenterFactory()) {}

CHmiModuleFacade::CHmiModuleFacade(CHmiPresenterFactory& factory)
    : CModuleFacade(hmi_text::kFacadeWindowClass, hmi_text::kFacadeWindowName, WndProc, MakePresenters(factory)) {}

DWORD CHmiModuleFacade::Command(DWORD id, void* parameter) {
  CBasePresenter* hmi = HmiPresenter();
  CBasePresenter* iface = InterfacePresenter();
  // A nonzero message means the command concerns both presenters, so both must exist before either
  // is told.
  if (const UINT message = PresenterMessageOf(id)) {
    if (hmi == nullptr || iface == nullptr) return TM_ERR_GENERIC_ERROR;
    // The interface presenter follows only an HMI presenter that succeeded.
    if (hmi->HandleMessage(message, 0) != TM_SUCCESS) return TM_ERR_GENERIC_ERROR;
    return iface->HandleMessage(message, 0);
  }
  if (hmi == nullptr) return TM_NOT_MINE;
  const DWORD answer = hmi->HandleFunction(id, parameter);
  // Any answer but TM_NOT_MINE is final, errors included.
  if (answer != TM_NOT_MINE) return answer;
  return iface != nullptr ? iface->HandleFunction(id, parameter) : TM_NOT_MINE;
}

LRESULT CHmiModuleFacade::OnOtherMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) {
    // The timer id arrives in wParam and is handed on as the presenter's single parameter.
    if (CBasePresenter* hmi = HmiPresenter()) hmi->HandleMessage(WM_TIMER, static_cast<LPARAM>(wParam));
    return TM_SUCCESS;
  }
  CBasePresenter* iface = InterfacePresenter();
  if (iface != nullptr && iface->HandleMessage(message, static_cast<LPARAM>(wParam)) == TM_SUCCESS) return TM_SUCCESS;
  return DefWindowProc(window, message, wParam, lParam);
}

LRESULT CALLBACK CHmiModuleFacade::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Before the facade is in the window, messages are simply accepted; a
  // module message for a presenter it does not own is dropped with 0.
  return FacadeWindowProc(window, message, wParam, lParam, TM_SUCCESS, 0);
}
