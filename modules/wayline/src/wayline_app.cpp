// The module class of Wayline and its exports.
#include "wayline.h"

namespace wayline {

MMI::BaseLogic* WaylineApp::LoadForm(MMI::IMMIAppNotification* host) {
  return new (std::nothrow) WaylineLogic(host);
}

}  // namespace wayline

HU_PLUGIN_MODULE(wayline::WaylineApp)
