// Engine-map preparation of an instance, on the first step after its
// initialisation. So far only the reference torque: the largest torque of
// the full-load curve, unset entries left out. The consumption grid and
// the sorted curve come with the blocks that read them.
#include "vehicle_usage.h"

namespace tqv::engine_maps {

void Prepare(UsageContext& c) {
  if (c.sig.firstStep != 1) return;
  float reference = 0.0f;
  for (float torque : c.p.maps.ccmTorque)
    if (torque != kUnsetMapSpeed && torque > reference) reference = torque;
  c.sig.referenceTorque = reference;
}

}  // namespace tqv::engine_maps
