// Driving scores of an instance. Not evaluated yet: every score reads "not
// available" with confidence 0 and flag 0, no event is raised, no gear is
// suggested and the engine-speed step count reads "not available".
#include "tqv_blocks.h"

namespace tqv::driving_score {

namespace {
void Publish(DrivingScoreOutputs& o) {
  for (ScoreRecord& r : o.records) {
    r.value = NA;
    r.confidence = 0.0f;
    r.flag = 0;
  }
  o.engineSpeedStepCount = NA;
  o.suggestedGear = 0;
  o.shiftDirection = 0;
  o.anticipationClass = 0;
  o.stopApproachClass = 0;
  o.upDownEvent = 0;
  o.downUpEvent = 0;
  o.highEngineSpeed = 0;
  o.lowScoreWarning = 0;
}
}  // namespace

void init(Model& m, int inst) { Publish(m.signal.drivingScore[inst]); }
void run(Model& m, int inst) { Publish(m.signal.drivingScore[inst]); }

}  // namespace tqv::driving_score
