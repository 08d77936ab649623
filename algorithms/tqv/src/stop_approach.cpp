// Stop approach of an instance. Stops are not evaluated yet: score 4
// reads "not available" with confidence 0 and flag 0, and no stop class
// event is raised, so the braking group weighs scores 2, 3 and 5 only.
#include "stop_approach.h"

namespace tqv::stop_approach {

namespace {

void NotAvailable(StopApproachOutputs& o) {
  o.score = {NA, 0.0f, 0, {}};
  o.classEvent = 0;
}

}  // namespace

void Init(Model& m, int inst) { NotAvailable(m.signal.stopApproach[inst]); }

void Run(Model& m, int inst) { NotAvailable(m.signal.stopApproach[inst]); }

}  // namespace tqv::stop_approach
