// Placeholder presenters with behaviour beyond the script: the mission-
// fragment presenter answers the telematic-services flag, the head-unit
// interface presenter announces the initialisation and forwards exit and
// show requests.
#include "placeholders.h"

#include <new>

namespace {

constexpr LPCWSTR kInitializationCompleted =
    L"(TQV Initialization) - INFO - This is TQV v.5.9.3.9, initialization completed\r\n";

class CPlaceholderFragmentPresenter : public CScriptedPresenter {
 public:
  CPlaceholderFragmentPresenter() : CScriptedPresenter("MissionFragmentInfoPresenter") {}

  DWORD HandleFunction(DWORD functionId, void* parameter) override {
    if (functionId != FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG || HasFunctionScript(functionId)) {
      return ScriptedFunction(functionId, parameter, TM_NOT_MINE);
    }
    ScriptedFunction(functionId, parameter, TM_SUCCESS);
    if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
    *static_cast<DWORD*>(parameter) = 1;
    return TM_SUCCESS;
  }
};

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

}  // namespace

CScriptedPresenter* NewPlaceholderPresenter(const std::string& name) {
  if (hu::placeholder::IsMissingPresenter(name)) return nullptr;
  if (name == "MissionFragmentInfoPresenter") return new (std::nothrow) CPlaceholderFragmentPresenter();
  if (name == "C_InterfacePresenter") return new (std::nothrow) CPlaceholderInterfacePresenter();
  return new (std::nothrow) CScriptedPresenter(name);
}
