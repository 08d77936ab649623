// The trailer-monitoring module: its module class and the library's exports.
#include "reefline_logic.h"

#include <modules/plugin_module.h>

namespace {

class ReeflineApp : public PluginModule<ReeflineApp> {
 public:
  MMI::BaseLogic* LoadForm(MMI::IMMIAppNotification* host) override {
    return new (std::nothrow) ReeflineLogic(host);
  }
};

}  // namespace

HU_PLUGIN_MODULE(ReeflineApp)
