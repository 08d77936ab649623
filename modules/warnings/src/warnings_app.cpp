// The module class of Warnings and its exports.
#include "warnings.h"

namespace warnings {

MMI::BaseLogic* WarningsApp::LoadForm(MMI::IMMIAppNotification* host) {
  return new (std::nothrow) WarningsLogic(host);
}

void WarningsApp::NSAddWarning(MMI::ModuleID module, std::wstring text) {
  // The static member, never the exported GetInstance (see Postbag).
  auto* app = static_cast<WarningsApp*>(getInstance());
  auto* logic = app != nullptr ? dynamic_cast<WarningsLogic*>(app->logic) : nullptr;
  if (logic == nullptr) return;  // dropped
  const std::wstring copy = text;
  logic->warningsView()->sendAMessage(MSG_ADDWARNING, static_cast<WPARAM>(module),
                                      reinterpret_cast<LPARAM>(copy.c_str()));
}

}  // namespace warnings

HU_PLUGIN_MODULE(warnings::WarningsApp)

HU_EXPORT void AddWarning(MMI::ModuleID module, std::wstring text) {
  warnings::WarningsApp::NSAddWarning(module, std::move(text));
}
