// The configuration facade: its presenters, commands and window procedure.
#include "configuration_facade.h"

#include "settings_presenter.h"
#include "xml_parser_presenter.h"

#include <tqv/ids.h>
#include <tqv/main_application.h>

#include <new>

namespace {

// These indexes must match the order of the presenter list that the second constructor hands to
// CModuleFacade.
constexpr size_t kParserPresenter = 0;
constexpr size_t kSettingsPresenter = 1;

}  // namespace

// A failed allocation does not throw here; it passes a null presenter on, which Command checks for
// before each use.
CConfigurationModuleFacade::CConfigurationModuleFacade()
    : CConfigurationModuleFacade(new (std::nothrow) XMLParserPresenter(), new (std::nothrow) SettingsPresenter()) {}

CConfigurationModuleFacade::CConfigurationModuleFacade(CBasePresenter* parserPresenter,
                                                       CBasePresenter* settingsPresenter)
    : CModuleFacade(L"__CONFIGURATIONMODULEFACADEAPPLICATION_WINDOW_CLASS__",
                    L"CONFIGURATIONMODULEFACADEAPPLICATIONINIT", WndProc, {parserPresenter, settingsPresenter}) {}

DWORD CConfigurationModuleFacade::Command(DWORD id, void* parameter) {
  if (id == FX_INT_STARTPRESENTER) {
    // The parser presenter starts first, and the first failure ends the loop: when it is missing
    // or refuses, the settings presenter never receives its start message. A parser presenter that
    // has already started is not stopped again when the settings presenter fails.
    for (size_t index : {kParserPresenter, kSettingsPresenter}) {
      CBasePresenter* presenter = Presenter(index);
      if (presenter == nullptr || presenter->HandleMessage(TM_INT_STARTMODULE, 0) != TM_SUCCESS) {
        DebugBreak();
        return TM_ERR_GENERIC_ERROR;
      }
    }
    return TM_SUCCESS;
  }
  // A missing settings presenter is simply skipped here, whereas the start command above treats it
  // as an error.
  if (id == FX_INT_CONFIGUREPRESENTER) {
    // Only the settings presenter is configured, and its answer is not
    // looked at: the configuration module never fails a configuration.
    if (CBasePresenter* settings = Presenter(kSettingsPresenter)) (void)settings->HandleMessage(TM_INT_CONFIGUREMODULE, 0);
    return TM_SUCCESS;
  }
  return OfferFunction(id, parameter, false);
}

LRESULT CConfigurationModuleFacade::OnOtherMessage(HWND, UINT, WPARAM, LPARAM) { return TM_SUCCESS; }

LRESULT CALLBACK CConfigurationModuleFacade::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return FacadeWindowProc(window, message, wParam, lParam, TM_SUCCESS);
}

CBaseModuleFacade* NewConfigurationModuleFacade() { return new (std::nothrow) CConfigurationModuleFacade(); }
