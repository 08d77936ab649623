#include <panelcore/control_registry.h>

#include <panelcore/button_list.h>
#include <panelcore/message_list.h>
#include <panelcore/topbar.h>

#include <vector>

#include "model_impl.h"

namespace MMI {

namespace {

// The library's own controls, in the order they are registered.
constexpr ControlRegistration kLibraryControls[] = {
    [](HINSTANCE module) { (void)MessageItem::RegisterUserControl(module); },
    [](HINSTANCE module) { (void)MessageList::RegisterUserControl(module); },
    [](HINSTANCE module) { (void)Topbar::RegisterUserControl(module); },
    [](HINSTANCE module) { (void)ButtonList::RegisterUserControl(module); },
};

std::vector<ControlRegistration>& Registrations() {
  static std::vector<ControlRegistration> registrations;
  return registrations;
}

}  // namespace

void AddControlRegistration(ControlRegistration registration) {
  if (registration) Registrations().push_back(registration);
}

// A failed registration is only the control's loss: the model goes on.
void RegisterLibraryControls(HINSTANCE module) {
  for (ControlRegistration registration : kLibraryControls) registration(module);
  for (ControlRegistration registration : Registrations()) registration(module);
}

}  // namespace MMI
