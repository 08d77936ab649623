// The lock of MMIUpdate's static file names (the remembered package and
// the firmware image found), which the update worker, the home screen and
// the firmware sender read and write.
#pragma once

#include <mutex>

namespace MMI {

std::mutex& UpdateStaticsLock();

}  // namespace MMI
