// Placeholder of the configuration facade: XMLParserPresenter, then
// SettingsPresenter. Its start runs one parser thread that asks for the
// telematic-services flag (function 88) and reports function 8.
#include "placeholders.h"

#include <tqv/main_application.h>

#include <new>

class CConfigurationModuleFacade : public CPlaceholderFacade {
 public:
  CConfigurationModuleFacade()
      : CPlaceholderFacade("CConfigurationModuleFacade", L"__CONFIGURATIONMODULEFACADEAPPLICATION_WINDOW_CLASS__",
                           L"CONFIGURATIONMODULEFACADEAPPLICATIONINIT", WndProc,
                           {"XMLParserPresenter", "SettingsPresenter"}) {}

  DWORD Command(DWORD id, void* parameter) override {
    if (id == FX_INT_STARTPRESENTER) {
      for (size_t i = 0; i < 2; ++i) {
        if (Send(At(i), TM_INT_STARTMODULE) != TM_SUCCESS) {
          DebugBreak();
          return TM_ERR_GENERIC_ERROR;
        }
      }
      return TM_SUCCESS;
    }
    if (id == FX_INT_CONFIGUREPRESENTER) {
      // Only the settings presenter is configured; its answer is not looked at.
      Send(At(1), TM_INT_CONFIGUREMODULE);
      return TM_SUCCESS;
    }
    return OfferFunction(id, parameter, false);
  }

 protected:
  LRESULT OnOtherMessage(HWND, UINT, WPARAM, LPARAM) override { return TM_SUCCESS; }

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return FacadeWindowProc(window, message, wParam, lParam, TM_SUCCESS);
  }
};

CBaseModuleFacade* NewConfigurationModuleFacade() { return new (std::nothrow) CConfigurationModuleFacade(); }
