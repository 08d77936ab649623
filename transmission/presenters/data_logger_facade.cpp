// CDataLoggerModuleFacade: configures, starts and stops its presenters with
// the data logger's own rule (the TxRx side decides the configure answer,
// the stealth mode keeps the logging side idle) and offers every function
// to the resampler, TxRx and history presenters in turn.
#include "data_logger_presenters.h"

#include <tqv/main_application.h>

#include <platform/debug.h>

#include <new>

namespace {

constexpr wchar_t kClass[] = L"__DATALOGGERFACADEAPPLICATION_WINDOW_CLASS__";
constexpr wchar_t kWindow[] = L"DATALOGGERFACADEAPPLICATIONINIT";

constexpr wchar_t kHistoryEmpty[] =
    L"(DataLogger) ERROR - HistoryPresenter module returned TM_ERR_DATALOG_EMPTYCONFIG, but the Resampler Module "
    L"started without problems\r\n";
constexpr wchar_t kHistoryConfigFailed[] =
    L"(DataLogger) ERROR - An error occurred while starting the HistoryPresenter module.\r\n";
constexpr wchar_t kStealthMode[] =
    L"(DataLogger) WARNING - Stealth Mode has been configured for both the HistoryPresenter module and the "
    L"Resampler Module.\r\n";
constexpr wchar_t kResamplerConfigFailed[] =
    L"(DataLogger) ERROR - An error occurred while starting the Resampler module.\r\n";
constexpr wchar_t kTxRxConfigFailed[] = L"(DataLogger) ERROR - An error occurred while starting the TxRx module.\r\n";
constexpr wchar_t kResamplerStartFailed[] = L"(DataLogger) ERROR - Resampler Module failed to start...\r\n";
constexpr wchar_t kHistoryStartFailed[] = L"(DataLogger) ERROR - History Module failed to start...\r\n";
constexpr wchar_t kTxRxStartFailed[] = L"(DataLogger) ERROR - TxRx Module failed to start...\r\n";
constexpr wchar_t kResamplerStopFailed[] = L"(DataLogger) ERROR - Resampler Module failed to shut-down...\r\n";
constexpr wchar_t kHistoryStopFailed[] = L"(DataLogger) ERROR - History Module failed to shut-down...\r\n";
constexpr wchar_t kTxRxStopFailed[] = L"(DataLogger) ERROR - TxRx Module failed to shut-down...\r\n";

template <class Presenter>
CBasePresenter* NewPresenter() {
  return new (std::nothrow) Presenter();
}

DWORD Send(CBasePresenter* presenter, UINT message) {
  return presenter != nullptr ? presenter->HandleMessage(message, 0) : TM_ERR_GENERIC_ERROR;
}

}  // namespace

CDataLoggerModuleFacade::CDataLoggerModuleFacade()
    : CModuleFacade(kClass, kWindow, WndProc,
                    {NewPresenter<ResamplerPresenter>(), NewPresenter<TxRxPresenter>(),
                     NewPresenter<HistoryPresenter>()}) {}

DWORD CDataLoggerModuleFacade::Command(DWORD id, void* parameter) {
  switch (id) {
    case FX_INT_CONFIGUREPRESENTER: return ConfigurePresenters();
    case FX_INT_STARTPRESENTER: return StartPresenters();
    case FX_INT_STOPPRESENTER: return StopPresenters();
    default: return OfferFunction(id, parameter, false);
  }
}

DWORD CDataLoggerModuleFacade::ConfigurePresenters() {
  DWORD result = TM_ERR_GENERIC_ERROR;
  if (CBasePresenter* resampler = Presenter(RESAMPLER)) {
    const DWORD answer = resampler->HandleMessage(TM_INT_CONFIGUREMODULE, 0);
    if (answer == TM_SUCCESS) {
      const DWORD history = Send(Presenter(HISTORY), TM_INT_CONFIGUREMODULE);
      if (history == TM_SUCCESS) {
        result = TM_SUCCESS;
      } else if (history == TM_ERR_DATALOG_EMPTYCONFIG) {
        OutputDebugStringW(kHistoryEmpty);
      } else {
        OutputDebugStringW(kHistoryConfigFailed);
      }
    } else if (answer == TM_ERR_DATALOG_EMPTYCONFIG) {
      m_stealthMode = true;
      if (auto* history = static_cast<HistoryPresenter*>(Presenter(HISTORY))) history->SetStealth();
      OutputDebugStringW(kStealthMode);
    } else {
      OutputDebugStringW(kResamplerConfigFailed);
    }
  }
  if (CBasePresenter* txrx = Presenter(TXRX)) {
    result = txrx->HandleMessage(TM_INT_CONFIGUREMODULE, 0) == TM_SUCCESS ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
    if (result != TM_SUCCESS) OutputDebugStringW(kTxRxConfigFailed);
  }
  return result;
}

DWORD CDataLoggerModuleFacade::StartPresenters() {
  bool logging = true;
  if (!m_stealthMode) {
    if (Send(Presenter(RESAMPLER), TM_INT_STARTMODULE) != TM_SUCCESS) {
      OutputDebugStringW(kResamplerStartFailed);
      logging = false;
    } else if (Send(Presenter(HISTORY), TM_INT_STARTMODULE) != TM_SUCCESS) {
      OutputDebugStringW(kHistoryStartFailed);
      logging = false;
    }
  }
  const bool transmission = Send(Presenter(TXRX), TM_INT_STARTMODULE) == TM_SUCCESS;
  if (!transmission) OutputDebugStringW(kTxRxStartFailed);
  return logging && transmission ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

DWORD CDataLoggerModuleFacade::StopPresenters() {
  bool logging = true;
  if (!m_stealthMode) {
    const bool resampler = Send(Presenter(RESAMPLER), TM_INT_STOPMODULE) == TM_SUCCESS;
    if (!resampler) OutputDebugStringW(kResamplerStopFailed);
    const bool history = Send(Presenter(HISTORY), TM_INT_STOPMODULE) == TM_SUCCESS;
    if (!history) OutputDebugStringW(kHistoryStopFailed);
    logging = resampler && history;
  }
  const bool transmission = Send(Presenter(TXRX), TM_INT_STOPMODULE) == TM_SUCCESS;
  if (!transmission) OutputDebugStringW(kTxRxStopFailed);
  return logging && transmission ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

LRESULT CALLBACK CDataLoggerModuleFacade::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return FacadeWindowProc(window, message, wParam, lParam, TM_SUCCESS);
}

CBaseModuleFacade* NewDataLoggerModuleFacade() { return new (std::nothrow) CDataLoggerModuleFacade(); }
