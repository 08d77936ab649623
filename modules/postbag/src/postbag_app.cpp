// The module class of Postbag, its exports and its entry function.
#include "postbag.h"

namespace postbag {

MMI::BaseLogic* PostbagApp::LoadForm(MMI::IMMIAppNotification* host) {
  return new (std::nothrow) PostbagLogic(host);
}

LRESULT PostbagApp::NSAddMessage(MMI::PostbagData* record) {
  // The static member, never the exported GetInstance: another library's
  // export of that name may be the one the process resolves.
  auto* app = static_cast<PostbagApp*>(getInstance());
  auto* logic = app != nullptr ? dynamic_cast<PostbagLogic*>(app->logic) : nullptr;
  if (logic == nullptr ||
      FAILED(logic->popupView()->sendAMessage(MSG_ADDMESSAGE, reinterpret_cast<WPARAM>(record), 0))) {
    delete record;  // not delivered
    return E_FAIL;
  }
  return 0;
}

}  // namespace postbag

HU_PLUGIN_EXPORTS(postbag::PostbagApp)

HU_EXPORT LRESULT AddMessage(MMI::PostbagData* data) { return postbag::PostbagApp::NSAddMessage(data); }

// Unloading (and process exit) destroys the module object.
HU_EXPORT BOOL HuDllMain(HINSTANCE, DWORD reason) {
  if (reason == DLL_PROCESS_DETACH) postbag::PostbagApp::deInstantiate();
  return TRUE;
}
