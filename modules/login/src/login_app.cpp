// The driver login module: its module class and the library's exports.
#include "login_logic.h"

#include <modules/plugin_module.h>

namespace {

class LoginApp : public PluginModule<LoginApp> {
 public:
  MMI::BaseLogic* LoadForm(MMI::IMMIAppNotification* host) override { return new (std::nothrow) LoginLogic(host); }
};

}  // namespace

HU_PLUGIN_MODULE(LoginApp)
