// Placeholder of the data-logger facade: ResamplerPresenter, TxRxPresenter,
// HistoryPresenter, and the stealth mode entered when the resampler has no
// data-logging configuration.
#include "placeholders.h"

#include <tqv/main_application.h>

#include <new>

namespace {
// Configure writes this line once the resampler has answered TM_ERR_DATALOG_EMPTYCONFIG; from then
// on Start and Stop leave both the resampler and the history presenter alone.
constexpr LPCWSTR kStealthMode =
    L"(DataLogger) WARNING - Stealth Mode has been configured for both the HistoryPresenter module and the "
    L"Resampler Module.\r\n";
constexpr LPCWSTR kResamplerStartFailed = L"(DataLogger) ERROR - Resampler Module failed to start...\r\n";
constexpr LPCWSTR kHistoryStartFailed = L"(DataLogger) ERROR - History Module failed to start...\r\n";
constexpr LPCWSTR kTxRxStartFailed = L"(DataLogger) ERROR - TxRx Module failed to start...\r\n";
}  // namespace

class CDataLoggerModuleFacade : public CPlaceholderFacade {
 public:
  // The order of the names is the order At() indexes them by, so a change here must be matched in
  // Resampler(), TxRx() and History().
  CDataLoggerModuleFacade()
      : CPlaceholderFacade("CDataLoggerModuleFacade", L"__DATALOGGERFACADEAPPLICATION_WINDOW_CLASS__",
                           L"DATALOGGERFACADEAPPLICATIONINIT", WndProc,
                           {"ResamplerPresenter", "TxRxPresenter", "HistoryPresenter"}) {}

  DWORD Command(DWORD id, void* parameter) override {
    switch (id) {
      case FX_INT_CONFIGUREPRESENTER: return Configure();
      case FX_INT_STARTPRESENTER: return Start();
      case FX_INT_STOPPRESENTER: return Stop();
      default: return OfferFunction(id, parameter, false);
    }
  }

  bool StealthMode() const { return m_stealthMode; }

 private:
  CBasePresenter* Resampler() const { return At(0); }
  CBasePresenter* TxRx() const { return At(1); }
  CBasePresenter* History() const { return At(2); }

  // Only the transmission presenter's answer decides the result. The history presenter is
  // configured after a resampler success and its answer is not looked at; a resampler failure
  // other than the empty configuration leaves stealth mode off.
  DWORD Configure() {
    const DWORD resampler = Send(Resampler(), TM_INT_CONFIGUREMODULE);
    if (resampler == TM_SUCCESS) {
      Send(History(), TM_INT_CONFIGUREMODULE);
    } else if (resampler == TM_ERR_DATALOG_EMPTYCONFIG) {
      // Nothing in this class sets the flag back, so one empty configuration holds for the life of
      // the facade.
      m_stealthMode = true;
      OutputDebugStringW(kStealthMode);
    }
    return Send(TxRx(), TM_INT_CONFIGUREMODULE) == TM_SUCCESS ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
  }

  DWORD Start() {
    bool logging = true;
    if (!m_stealthMode) {
      // The history presenter starts only after the resampler has, so at most one of the two
      // failure lines is written.
      if (Send(Resampler(), TM_INT_STARTMODULE) != TM_SUCCESS) {
        OutputDebugStringW(kResamplerStartFailed);
        logging = false;
      } else if (Send(History(), TM_INT_STARTMODULE) != TM_SUCCESS) {
        OutputDebugStringW(kHistoryStartFailed);
        logging = false;
      }
    }
    // Transmission is started even when logging failed. With a failed resampler and a started
    // TxRxPresenter the answer is still TM_ERR_GENERIC_ERROR, though transmission runs.
    const bool transmission = Send(TxRx(), TM_INT_STARTMODULE) == TM_SUCCESS;
    if (!transmission) OutputDebugStringW(kTxRxStartFailed);
    return logging && transmission ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
  }

  DWORD Stop() {
    bool logging = true;
    if (!m_stealthMode) {
      // Both answers are stored before they are combined: a single && over the two calls would
      // skip stopping the history presenter when the resampler fails.
      const bool resampler = Send(Resampler(), TM_INT_STOPMODULE) == TM_SUCCESS;
      const bool history = Send(History(), TM_INT_STOPMODULE) == TM_SUCCESS;
      logging = resampler && history;
    }
    const bool transmission = Send(TxRx(), TM_INT_STOPMODULE) == TM_SUCCESS;
    return logging && transmission ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
  }

  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return FacadeWindowProc(window, message, wParam, lParam, TM_SUCCESS);
  }

  bool m_stealthMode = false;
};

CBaseModuleFacade* NewDataLoggerModuleFacade() { return new (std::nothrow) CDataLoggerModuleFacade(); }
