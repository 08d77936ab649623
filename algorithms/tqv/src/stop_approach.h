// Stop-approach block of an instance, the second half of its driving-score
// block: score 4 and the stop class event. Called by driving_score::run
// between the braking-energy score and the braking group, on the host's
// calling thread.
#pragma once

#include "tqv_model.h"

namespace tqv::stop_approach {
void Init(Model& m, int inst);
void Run(Model& m, int inst);
}  // namespace tqv::stop_approach
