// The MMI's one sound player. Modules and the shared model hand it the
// path of a .wav file from any thread. This build records the paths asked
// for; playing them under the head unit's audio arbitration comes with the
// head-unit binding.
#pragma once

#include <panelcore/panelcore_api.h>

#include <string>
#include <vector>

namespace MMI {

class PANELCORE_API AudioPlayer {
 public:
  static void PlaySoundW(const wchar_t* path);
  // The paths asked for so far, oldest first (for tests).
  static std::vector<std::wstring> RequestedSounds();
};

}  // namespace MMI
