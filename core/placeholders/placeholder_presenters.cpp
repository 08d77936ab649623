// Placeholder presenters with behaviour beyond the script: the mission-
// fragment presenter answers the telematic-services flag, the head-unit
// interface presenter announces the initialisation and forwards exit and
// show requests, the transmission presenter answers the platform's trip
// functions.
#include "placeholders.h"

#include <new>

namespace {

constexpr LPCWSTR kInitializationCompleted =
    L"(TQV Initialization) - INFO - This is TQV v.5.9.3.9, initialization completed\r\n";

class CPlaceholderInterfacePresenter : public CScriptedPresenter {
 public:
  CPlaceholderInterfacePresenter() : CScriptedPresenter("C_InterfacePresenter") {}

  DWORD HandleFunction(DWORD functionId, void* parameter) override {
    const bool own = functionId == FX_HMI_INIT_COMPLETED || functionId == FX_HMI_EXIT_APPLICATION ||
                     functionId == FX_INT_SHOW_MAINWINDOW;
    if (!own || HasFunctionScript(functionId)) return ScriptedFunction(functionId, parameter, TM_NOT_MINE);
    ScriptedFunction(functionId, parameter, TM_SUCCESS);
    if (functionId == FX_HMI_INIT_COMPLETED) {
      OutputDebugStringW(kInitializationCompleted);
    } else if (m_pfnCallback != nullptr) {
      m_pfnCallback(functionId == FX_HMI_EXIT_APPLICATION ? FX_INT_REQUEST_SHUTDOWN : FX_INT_SHOW_MAINWINDOW,
                    nullptr);
    }
    return TM_SUCCESS;
  }
};

// Answers the data logger's functions for its TxRxPresenter while the
// transmission module is not built: the trigger mode of the platform
// (function 127) is accepted, the trip status (function 126) is refused as
// from a transmission module that is not running. The journal holds the
// first word of function 127's record, not its address.
class CPlaceholderTxRxPresenter : public CScriptedPresenter {
 public:
  CPlaceholderTxRxPresenter() : CScriptedPresenter("TxRxPresenter") {}

  DWORD HandleFunction(DWORD functionId, void* parameter) override {
    const bool own = functionId == FX_TXRX_SET_VRQTRIGGER || functionId == FX_TXRX_GET_TRIPSTATUS;
    if (!own || HasFunctionScript(functionId)) return ScriptedFunction(functionId, parameter, TM_NOT_MINE);
    if (parameter == nullptr) {
      hu::placeholder::AddJournal(Name(), hu::placeholder::Call::Function, functionId, 0);
      return TM_ERR_MISSING_ARGUMENT;
    }
    if (functionId == FX_TXRX_GET_TRIPSTATUS) {
      hu::placeholder::AddJournal(Name(), hu::placeholder::Call::Function, functionId,
                                  reinterpret_cast<LPARAM>(parameter));
      return TM_ERR_TXRX_NOT_RUNNING;
    }
    hu::placeholder::AddJournal(Name(), hu::placeholder::Call::Function, functionId,
                                static_cast<LPARAM>(*static_cast<const DWORD*>(parameter)));
    return TM_SUCCESS;
  }
};

}  // namespace

CPlaceholderFragmentPresenter::CPlaceholderFragmentPresenter() : CScriptedPresenter("MissionFragmentInfoPresenter") {}

DWORD CPlaceholderFragmentPresenter::HandleFunction(DWORD functionId, void* parameter) {
  if (functionId != FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG || HasFunctionScript(functionId)) {
    return ScriptedFunction(functionId, parameter, TM_NOT_MINE);
  }
  ScriptedFunction(functionId, parameter, TM_SUCCESS);
  if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
  *static_cast<DWORD*>(parameter) = 1;
  return TM_SUCCESS;
}

CScriptedPresenter* NewPlaceholderPresenter(const std::string& name) {
  if (hu::placeholder::IsMissingPresenter(name)) return nullptr;
  if (name == "MissionFragmentInfoPresenter") return new (std::nothrow) CPlaceholderFragmentPresenter();
  if (name == "C_InterfacePresenter") return new (std::nothrow) CPlaceholderInterfacePresenter();
  if (name == "TxRxPresenter") return new (std::nothrow) CPlaceholderTxRxPresenter();
  return new (std::nothrow) CScriptedPresenter(name);
}
