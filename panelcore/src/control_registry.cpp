#include <panelcore/control_registry.h>

#include <vector>

#include "model_impl.h"

namespace MMI {

namespace {

std::vector<ControlRegistration>& Registrations() {
  // The library's own controls (MessageItem, MessageList, Topbar,
  // ButtonList, in that order) join this list as they are built.
  static std::vector<ControlRegistration> registrations;
  return registrations;
}

}  // namespace

void AddControlRegistration(ControlRegistration registration) {
  if (registration) Registrations().push_back(registration);
}

void RegisterLibraryControls(HINSTANCE module) {
  for (ControlRegistration registration : Registrations()) registration(module);
}

}  // namespace MMI
