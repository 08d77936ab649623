// Placeholders of the facades whose real modules the shell's tests leave
// out: the algorithm facade (CVKRPresenter, then CTQVPresenter), the
// printout facade (PrintoutPresenter, which keeps the debug output window)
// and the data-logger facade (ResamplerPresenter, TxRxPresenter,
// HistoryPresenter, with the stealth mode entered when the resampler has no
// data-logging configuration).
#include "placeholder_algorithm_facade.h"
#include "placeholder_printout_facade.h"
#include "placeholder_data_logger_facade.h"

#include <placeholders.h>
#include <tqv/main_application.h>

#include <new>

namespace {

// Stands in for three module facades by giving a common base class the facade name, window class,
// event name and presenter names of each. The algorithm and printout facades pass commands to
// shared helpers of the base. The data-logger facade has its own configure, start and stop
// sequences, joined by a stealth flag: configuring may set it, and starting and stopping then
// leave out the resampler and the history. Factory functions at the end are the way in from other
// files, as the classes are local to this one.
constexpr LPCWSTR kStealthMode =
    L"(DataLogger) WARNING - Stealth Mode has been configured for both the HistoryPresenter module and the "
    L"Resampler Module.\r\n";
constexpr LPCWSTR kResamplerStartFailed = L"(DataLogger) ERROR - Resampler Module failed to start...\r\n";
constexpr LPCWSTR kHistoryStartFailed = L"(DataLogger) ERROR - History Module failed to start...\r\n";
constexpr LPCWSTR kTxRxStartFailed = L"(DataLogger) ERROR - TxRx Module failed to start...\r\n";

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
    // Without a presenter the window handle is dropped and not kept for later.
    if (At(0) != nullptr) At(0)->SetOutputWindow(outputWindow);
  }

 protected:
  LRESULT OnModuleMessage(CBasePresenter* presenter, UINT message, LPARAM data) override {
    return presenter->HandleMessage(message, data);
  }

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Passes TM_ERR_GENERIC_ERROR where the other two facades here pass TM_SUCCESS, so the three
    // window procedures are not interchangeable.
    return FacadeWindowProc(window, message, wParam, lParam, TM_ERR_GENERIC_ERROR);
  }
};

class CPlaceholderDataLoggerFacade : public CPlaceholderFacade {
 public:
  CPlaceholderDataLoggerFacade()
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
  // These indices follow the order of the names given to the constructor, where TxRx stands before
  // History; reordering that list would send messages to the wrong presenter.
  CBasePresenter* Resampler() const { return At(0); }
  CBasePresenter* TxRx() const { return At(1); }
  CBasePresenter* History() const { return At(2); }

  // The resampler goes first because its answer decides about the history, which is configured
  // only after a success. Any other failure than an empty configuration leaves the history
  // unconfigured and stealth mode off. The result comes from TxRx alone: if the resampler fails
  // and TxRx succeeds, the answer is TM_SUCCESS.
  DWORD Configure() {
    const DWORD resampler = Send(Resampler(), TM_INT_CONFIGUREMODULE);
    if (resampler == TM_SUCCESS) {
      Send(History(), TM_INT_CONFIGUREMODULE);
    } else if (resampler == TM_ERR_DATALOG_EMPTYCONFIG) {
      // Nothing in the class clears the flag again, so a later successful configuration does not
      // end stealth mode.
      m_stealthMode = true;
      OutputDebugStringW(kStealthMode);
    }
    return Send(TxRx(), TM_INT_CONFIGUREMODULE) == TM_SUCCESS ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
  }

  DWORD Start() {
    // Stays true in stealth mode, where the transmission alone then decides the result.
    bool logging = true;
    if (!m_stealthMode) {
      if (Send(Resampler(), TM_INT_STARTMODULE) != TM_SUCCESS) {
        OutputDebugStringW(kResamplerStartFailed);
        logging = false;
      } else if (Send(History(), TM_INT_STARTMODULE) != TM_SUCCESS) {
        OutputDebugStringW(kHistoryStartFailed);
        logging = false;
      }
    }
    // Transmission starts even when logging failed, though the command then still reports an
    // error.
    const bool transmission = Send(TxRx(), TM_INT_STARTMODULE) == TM_SUCCESS;
    if (!transmission) OutputDebugStringW(kTxRxStartFailed);
    return logging && transmission ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
  }

  DWORD Stop() {
    bool logging = true;
    if (!m_stealthMode) {
      // Both answers are stored before they are combined; putting the calls into one && expression
      // would skip stopping the history whenever the resampler failed.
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

}  // namespace

namespace hu::placeholder {

// With nothrow, a failed allocation of the object gives the caller a null pointer instead of an
// exception.
CBaseModuleFacade* NewPlaceholderAlgorithmFacade() { return new (std::nothrow) CPlaceholderAlgorithmFacade(); }

CBaseModuleFacade* NewPlaceholderPrintoutFacade() { return new (std::nothrow) CPlaceholderPrintoutFacade(); }

CBaseModuleFacade* NewPlaceholderDataLoggerFacade() { return new (std::nothrow) CPlaceholderDataLoggerFacade(); }

}  // namespace hu::placeholder
