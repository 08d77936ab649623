// Stop-approach block of an instance, the second half of its driving-score
// block: it watches the speed for stops, has the approach to each stop
// graded against a coast-down reference simulated afresh with the mass,
// gear ratios and road slope of that moment, and keeps the weighted mean of
// the graded stops as score 4 with a one-step class event. Called by
// driving_score::run between the braking-energy score and the braking
// group, on the host's calling thread.
#pragma once

#include "tqv_model.h"

namespace tqv::stop_approach {

void Init(Model& m, int inst);
void Run(Model& m, int inst);

// The evaluation of the stop the detector has just reported, on the
// instance's windows, slope sine and evaluation condition: runs on a pulse
// step unless the step before was one too (the instance's first-pass flag).
void Evaluate(Model& m, int inst);

// Grade of an approach that used `litres` against its reference `r`: 30 at
// the reference, 100 for no fuel, not limited; and its class: -1 below 50,
// +1 above 85, else 0.
[[nodiscard]] float StopScore(float reference, float litres);
[[nodiscard]] int8_t StopClass(float score);

}  // namespace tqv::stop_approach
