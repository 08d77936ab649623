// Driving-score block of an instance: its readiness latch for braking, the
// gear-mode warm-up flag and its first half, the measurement blocks, in
// their fixed order. Of the scores only the anticipation score, which its
// block computes itself, is published yet; the others read "not available"
// with confidence 0 and flag 0, no gear is suggested, and only the
// anticipation and gear-hunting events are raised.
#include "first_half.h"
#include "tqv_blocks.h"
#include "vehicle_usage.h"

#include <cstring>

namespace tqv::driving_score {

namespace {

constexpr float kBrakingSeenSpeed = 30.0f;   // km/h
constexpr float kGearModeWarmUpSteps = 180.0f;
constexpr int kAnticipationRecord = 1;       // list positions 5 to 9

// Braking-seen latch: armed until the vehicle first runs above 30 km/h,
// then set by the next rising edge of the braking flag.
enum : uint8_t { kArmed = 1, kAbove = 2, kDone = 3 };

void BrakingSeenLatch(DrivingScoreFrameStates& s, bool above, bool braking) {
  switch (s.brakingSeenChart) {
    case kArmed:
      if (above) s.brakingSeenChart = kAbove;
      break;
    case kAbove:
      if (braking && s.previousBraking == 0) {
        s.brakingSeen = 1;
        s.brakingSeenChart = kDone;
      }
      break;
    case kDone:
      break;
    default:  // first call: start values only
      s.brakingSeenChart = kArmed;
      s.brakingSeen = 0;
      break;
  }
  s.previousBraking = braking ? 1 : 0;
}

// The gear-scoring blocks wait for 180 steps driven in a gear with no
// shift mode when the gear input is the gear; a derived gear needs none.
uint8_t GearModeWarmUp(const Model& m, int inst, DrivingScoreFrameStates& s) {
  const AcceptanceSignals& a = m.signal.acceptance[inst];
  const uint8_t mode = m.params.gearboxMode;
  const bool q1 = a.shiftModeAccepted != 0 && a.shiftMode == 0 && mode == 1 &&
                  m.signal.gearNumber[inst].currentGear > 0 && a.gearInput != 0;
  const bool q0 = mode == 0;
  if (q1 || q0) s.gearModeSteps += 1.0f;
  return (q1 && s.gearModeSteps >= kGearModeWarmUpSteps) || q0 ? 1 : 0;
}

void FirstHalf(Model& m, int inst) {
  torque_steadiness::Run(m, inst);
  braking_share::Run(m, inst);
  anticipation::Run(m, inst);
  gear_hunting::Run(m, inst);
}

void Publish(Model& m, int inst) {
  DrivingScoreOutputs& o = m.signal.drivingScore[inst];
  for (ScoreRecord& r : o.records) {
    r.value = NA;
    r.confidence = 0.0f;
    r.flag = 0;
  }
  const AnticipationOutputs& anticipation = m.signal.anticipation[inst];
  o.records[kAnticipationRecord] = {anticipation.meanScore, anticipation.densityIndex,
                                    anticipation.available, {}};
  o.engineSpeedStepCount = NA;
  o.suggestedGear = 0;
  o.shiftDirection = 0;
  o.anticipationClass = anticipation.classEvent;
  o.stopApproachClass = 0;
  o.upDownEvent = m.signal.gearHunting[inst].upDownEvent;
  o.downUpEvent = m.signal.gearHunting[inst].downUpEvent;
  o.highEngineSpeed = 0;
  o.lowScoreWarning = 0;
}

}  // namespace

void init(Model& m, int inst) {
  DrivingScoreFrameStates& s = m.state.drivingScoreFrame[inst];
  std::memset(&s, 0, sizeof s);
  DrivingScoreFrameSignals& f = m.signal.drivingScoreFrame[inst];
  std::memset(&f, 0, sizeof f);
  f.meanDrivingSpeed = NA;
  torque_steadiness::Init(m, inst);
  braking_share::Init(m, inst);
  anticipation::Init(m, inst);
  gear_hunting::Init(m, inst);
  std::memset(&m.signal.drivingScore[inst], 0, sizeof m.signal.drivingScore[inst]);
  Publish(m, inst);
}

void run(Model& m, int inst) {
  DrivingScoreFrameStates& s = m.state.drivingScoreFrame[inst];
  DrivingScoreFrameSignals& f = m.signal.drivingScoreFrame[inst];
  f.meanDrivingSpeed = m.state.usage[inst].meanDrivingSpeed;
  BrakingSeenLatch(s, m.input.in12 > kBrakingSeenSpeed, m.signal.usage[inst].brakingFlag != 0);
  f.gearModeWarmUp = GearModeWarmUp(m, inst, s);
  FirstHalf(m, inst);
  Publish(m, inst);
}

}  // namespace tqv::driving_score
