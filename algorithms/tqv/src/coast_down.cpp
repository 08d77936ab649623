// Coast-down simulation of an instance: how the vehicle would roll out
// from 110 km/h in top gear. Not simulated yet; nothing in the model reads
// its table so far.
#include "vehicle_usage.h"

namespace tqv::coast_down {

void Run(UsageContext& /*c*/) {}

}  // namespace tqv::coast_down
