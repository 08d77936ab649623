// Route context of an instance. Not evaluated yet: every index, the
// temperature and altitude statistics and the curve radius read "not
// available", every flag 0.
#include "tqv_blocks.h"

namespace tqv::route_context {

namespace {
void Publish(RouteContextOutputs& o) {
  o.index = NA;
  o.speedProfileIndex = NA;
  o.hillinessIndex = NA;
  o.curveIndex = NA;
  o.climateIndex = NA;
  for (float& v : o.endMission) v = NA;
  o.curveRadius = NA;
  o.available = 0;
  o.speedProfileAvailable = 0;
  o.hillinessAvailable = 0;
  o.curveAvailable = 0;
  o.climateAvailable = 0;
}
}  // namespace

void init(Model& m, int inst) { Publish(m.signal.routeContext[inst]); }
void run(Model& m, int inst) { Publish(m.signal.routeContext[inst]); }

}  // namespace tqv::route_context
