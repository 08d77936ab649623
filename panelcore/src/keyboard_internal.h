// What the keyboard's two source files share, and its test seam. Internal
// to Panelcore.
#pragma once

#include <panelcore/panelcore_api.h>

#include <xaml/xr.h>

namespace MMI {

namespace keyboard {
constexpr XRColor kKeyColour = 0x4F000000;      // a key at rest
constexpr XRColor kPressedColour = 0xFFFFFFFF;  // a key while pressed
}  // namespace keyboard

namespace testing {
// Called at the start of every keyboard build (null: nothing), so a test
// can make the build fail the way a fault inside it would.
PANELCORE_API void SetKeyboardBuildHook(void (*hook)());
}  // namespace testing

}  // namespace MMI
