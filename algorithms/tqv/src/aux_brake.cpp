// Auxiliary-brake usage of an instance. Not evaluated yet: the score reads
// "not available", its flag and the neglect event 0.
#include "tqv_blocks.h"

namespace tqv::aux_brake {

namespace {
void Publish(AuxBrakeOutputs& o) {
  o.score = NA;
  o.scoreValid = 0;
  o.neglectEvent = 0;
}
}  // namespace

void init(Model& m, int inst) { Publish(m.signal.auxBrake[inst]); }
void run(Model& m, int inst) { Publish(m.signal.auxBrake[inst]); }

}  // namespace tqv::aux_brake
