// The module class of Settings and its exports.
#include "settings.h"

namespace settings {

MMI::BaseLogic* SettingsApp::LoadForm(MMI::IMMIAppNotification* host) {
  return new (std::nothrow) SettingsLogic(host);
}

}  // namespace settings

HU_PLUGIN_MODULE(settings::SettingsApp)
