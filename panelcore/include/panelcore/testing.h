// Test support of the MMI core library, used by tests only: the shared
// model is one per process, so tests that share a process start each from
// a model as a fresh process makes it.
#pragma once

#include <panelcore/panelcore_api.h>

namespace MMI::testing {

// The next Model::getInstance creates and completes a new model, reading
// the settings and the system information of that moment. The model before
// stays allocated: a thread that runs to the end may still hold it.
PANELCORE_API void ReplaceModel();

}  // namespace MMI::testing
