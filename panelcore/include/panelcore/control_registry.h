// The XAML controls of the MMI core are registered with the XAML runtime
// when the shared model is created, under Panelcore's own module handle:
// the library's controls in their fixed order first, then any added here
// before the model exists. Called on the start-up thread.
#pragma once

#include <panelcore/panelcore_api.h>

#include <platform/win32.h>

namespace MMI {

using ControlRegistration = void (*)(HINSTANCE module);

PANELCORE_API void AddControlRegistration(ControlRegistration registration);

}  // namespace MMI
