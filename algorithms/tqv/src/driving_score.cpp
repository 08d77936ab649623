// Driving-score block of an instance: the step sequence with its first
// half (the measurement blocks) and second half (the stop approach), the
// readiness latches that record that a situation a score needs has
// occurred, the high-engine-speed counter, the pass-through of the usage
// statistics to the mission top, and what the block hands to its top.
// The score formulas are in score_formulas.cpp.
#include "driving_score.h"

#include "first_half.h"
#include "stop_approach.h"
#include "vehicle_usage.h"

#include <cstring>

namespace tqv::driving_score {

namespace {

constexpr float kBrakingSeenSpeed = 30.0f;  // km/h
constexpr float kGearModeWarmUpSteps = 180.0f;
constexpr float kMovingSpeed = 5.0f;  // km/h
constexpr int8_t kHighGear = 7;
constexpr float kStopAfterSpeed = 20.0f;  // km/h
constexpr float kDriveOffStops = 2.0f;    // counted stop steps before a drive-off counts
constexpr float kStandingStops = 15.0f;
constexpr uint32_t kSteadySteps = 39;
constexpr float kFullStageMask = 63.0f;

// Published score records (list positions 5r to 5r + 4) by score number.
constexpr int kPublishedScores[kScoreRecords] = {3, 5, 2, 6, 9, 10, 11, 12, 4, 1};

// Latch charts: 0 (and any word outside a chart's states, as a damaged
// restore may leave) is the start, which only sets the start values.
enum : uint8_t { kArmed = 1, kAbove = 2, kDone = 3 };              // braking seen
enum : uint8_t { kStartWait = 1, kSeenSpeed = 2, kSeenGear = 3 };  // moving in a high gear
enum : uint8_t { kWaiting = 1, kMoving = 2, kStopped = 3 };        // stop after 20 km/h
enum : uint8_t { kIdle = 1, kCounting = 2 };                       // steady gear

// Braking-seen latch: armed until the vehicle first runs above 30 km/h,
// then set by the next rising edge of the braking flag.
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
    case kDone: break;
    default:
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
  gear_shift_advisory::Run(m, inst);
  braking_energy::Run(m, inst);
}

ScoreInputs Inputs(const Model& m, int inst) {
  const AcceptanceSignals& a = m.signal.acceptance[inst];
  const UsageSignals& u = m.signal.usage[inst];
  const uint8_t mode = m.params.gearboxMode;
  ScoreInputs in{};
  in.T = a.timeAccepted != 0;
  in.E = a.engineSpeed != 0;
  in.Q = a.torqueInputs != 0;
  in.S2 = a.serviceBrakeValid != 0;
  in.RA = a.retarderA != 0;
  in.RB = a.retarderB != 0;
  in.GP = a.altitude != 0;
  in.M = a.massInput != 0;
  in.G = a.gearInput != 0;
  in.V = a.vehicleSpeed != 0;
  in.SA = a.gearboxStatusA != 0;
  in.SB = a.gearboxStatusB != 0;
  in.C21 = a.shiftModeAccepted != 0;
  in.i21 = a.shiftMode;
  in.mode = mode;
  in.x = a.exclusionValid != 0 ? m.input.in3 : uint8_t{0};
  in.W = WarmedUp(m, inst);
  in.B = u.brakingFlag != 0;
  in.AU = u.altitudeUsable != 0;
  in.SD = u.steepDescent != 0;
  in.wu = m.signal.drivingScoreFrame[inst].gearModeWarmUp != 0;
  in.gc = mode == 1 ? in.C21 : in.SA && in.SB;
  in.eb = (a.stageMask != 0 ? m.input.in20 : 0.0f) == kFullStageMask;
  in.g = m.signal.gearNumber[inst].currentGear;
  in.Ng = u.gearCount;
  in.v = m.input.in12;
  in.n = m.input.in4;
  in.vm = m.signal.drivingScoreFrame[inst].meanDrivingSpeed;
  in.mass = u.vehicleMass;
  return in;
}

void RestartSteadyGear(DrivingScoreStates& s) {
  s.steadyChart = kIdle;
  s.steadySteps = 0;
  s.steadyOutput = 0;
  s.steadyLatched = 0;
}

// Set on the 39th step in a row with an unchanged gear above 5 km/h.
void SteadyGearLatch(ScoreStep& st) {
  DrivingScoreStates& s = st.held;
  const bool steady = st.in.g == s.previousGear && st.in.v > kMovingSpeed;
  switch (s.steadyChart) {
    case kIdle:
      if (steady) {
        ++s.steadySteps;
        s.steadyChart = kCounting;
      }
      break;
    case kCounting:
      if (steady || s.steadyLatched != 0) {
        ++s.steadySteps;
        if (s.steadySteps >= kSteadySteps && s.steadyLatched == 0) {
          s.steadyOutput = 1;
          s.steadyLatched = 1;
        }
      } else {
        RestartSteadyGear(s);
      }
      break;
    default: RestartSteadyGear(s); break;
  }
  s.previousGear = st.in.g;
  st.now.steadyGear = s.steadyOutput;
}

// Set on the first step, after a step above 5 km/h or in gear 7 or
// higher, on which the other holds (a step with both counts as the gear
// first); gear scoring then also needs valid speed and gear signals.
void MovingHighGearLatch(ScoreStep& st) {
  DrivingScoreStates& s = st.held;
  const bool moving = st.in.v > kMovingSpeed;
  const bool highGear = st.in.g >= kHighGear;
  switch (s.highGearChart) {
    case kStartWait:
      if (highGear)
        s.highGearChart = kSeenGear;
      else if (moving)
        s.highGearChart = kSeenSpeed;
      break;
    case kSeenGear:
      if (moving && s.highGearOutput == 0) {
        s.highGearOutput = 1;
        s.highGearChart = kSeenSpeed;
      }
      break;
    case kSeenSpeed:
      if (highGear && s.highGearOutput == 0) {
        s.highGearOutput = 1;
        s.highGearChart = kSeenGear;
      }
      break;
    default:
      s.highGearOutput = 0;
      s.highGearChart = kStartWait;
      break;
  }
  const ScoreInputs& in = st.in;
  const bool gearSignals = in.mode == 1 ? in.G : in.G && in.SA && in.SB;
  st.now.movingHighGear = s.highGearOutput;
  st.now.gearScoringReady = s.highGearOutput != 0 && in.V && gearSignals ? 1 : 0;
}

// Set once the vehicle, after running above 20 km/h, has stood in gear for
// 15 counted steps, or drives off after at least 2; counts add up over
// stops.
void StopAfter20Latch(ScoreStep& st) {
  DrivingScoreStates& s = st.held;
  const ScoreInputs& in = st.in;
  switch (s.stopChart) {
    case kWaiting:
      if (in.v > kStopAfterSpeed) s.stopChart = kMoving;
      break;
    case kMoving: {
      if (in.v <= kMovingSpeed && InGearForStop(in.g, in.mode)) {
        s.stopCounter += 1.0f;
        s.stopChart = kStopped;
      }
      break;
    }
    case kStopped:
      if (in.v > kMovingSpeed && s.stopOutput == 0) {
        if (s.stopCounter >= kDriveOffStops) s.stopOutput = 1;
        s.stopChart = kMoving;
      } else {
        s.stopCounter += 1.0f;
        if ((s.stopCounter >= kDriveOffStops && in.v > kMovingSpeed) ||
            s.stopCounter >= kStandingStops)
          s.stopOutput = 1;
      }
      break;
    default:
      s.stopCounter = 0.0f;
      s.stopOutput = 0;
      s.stopChart = kWaiting;
      break;
  }
  st.now.stopAfter20 = s.stopOutput;
}

// Engine speed above the high limit: the flag every step; the mission
// also counts the steps (from the start) and reports the count once warm.
void HighEngineSpeed(ScoreStep& st) {
  const ScoreInputs& in = st.in;
  const bool high = in.n > st.m.signal.acceptance[st.inst].highEngineSpeedLimit && in.E && in.T;
  DrivingScoreOutputs& o = st.m.signal.drivingScore[st.inst];
  o.highEngineSpeed = high ? 1 : 0;
  if (st.inst != kMission) return;
  if (high) st.held.engineSpeedSteps += 1.0f;
  if (in.T && in.E && in.W) st.held.engineSpeedCount = st.held.engineSpeedSteps;
  o.engineSpeedStepCount = st.held.engineSpeedCount;
}

// What the instance top publishes: the score records in list order, the
// advice and the event inputs.
void Publish(Model& m, int inst) {
  DrivingScoreOutputs& o = m.signal.drivingScore[inst];
  const DrivingScoreSignals& now = m.signal.scores[inst];
  for (int r = 0; r < kScoreRecords; ++r) o.records[r] = now.score[kPublishedScores[r]];
  const GearShiftAdvisorySignals& advice = m.signal.gearShiftAdvisory[inst];
  o.suggestedGear = advice.suggestedGear;
  o.shiftDirection = advice.shiftDirection;
  o.anticipationClass = m.signal.anticipation[inst].classEvent;
  o.stopApproachClass = m.signal.stopApproach[inst].classEvent;
  o.upDownEvent = m.signal.gearHunting[inst].upDownEvent;
  o.downUpEvent = m.signal.gearHunting[inst].downUpEvent;
}

}  // namespace

void init(Model& m, int inst) {
  DrivingScoreFrameStates& s = m.state.drivingScoreFrame[inst];
  std::memset(&s, 0, sizeof s);
  DrivingScoreFrameSignals& f = m.signal.drivingScoreFrame[inst];
  std::memset(&f, 0, sizeof f);
  f.meanDrivingSpeed = NA;
  InitScores(m.state.scores[inst], m.signal.scores[inst]);
  torque_steadiness::Init(m, inst);
  braking_share::Init(m, inst);
  anticipation::Init(m, inst);
  gear_hunting::Init(m, inst);
  gear_shift_advisory::Init(m, inst);
  braking_energy::Init(m, inst);
  stop_approach::Init(m, inst);
  DrivingScoreOutputs& o = m.signal.drivingScore[inst];
  std::memset(&o, 0, sizeof o);
  o.engineSpeedStepCount = NA;
  Publish(m, inst);
}

void run(Model& m, int inst) {
  DrivingScoreFrameStates& frame = m.state.drivingScoreFrame[inst];
  DrivingScoreFrameSignals& f = m.signal.drivingScoreFrame[inst];
  DrivingScoreSignals& now = m.signal.scores[inst];
  const UsageStates& usage = m.state.usage[inst];
  const bool mission = inst == kMission;

  f.meanDrivingSpeed = usage.meanDrivingSpeed;
  if (mission) now.meanDrivingSpeed = usage.meanDrivingSpeed;
  BrakingSeenLatch(frame, m.input.in12 > kBrakingSeenSpeed, m.signal.usage[inst].brakingFlag != 0);
  f.gearModeWarmUp = GearModeWarmUp(m, inst, frame);
  FirstHalf(m, inst);

  ScoreStep st{m, inst, m.state.scores[inst], now, Inputs(m, inst)};
  FuelUnevennessInstant(st);
  SteadyGearLatch(st);
  FuelUnevennessFlag(st);
  FuelUnevennessScore(st);
  BrakingShareScore(st);
  MovingHighGearLatch(st);
  StopAfter20Latch(st);
  BrakingEnergyValue(st);
  stop_approach::Run(m, inst);
  TakeStopApproach(st);
  BrakingGroup(st);
  GearScores(st);
  HighEngineSpeed(st);
  if (mission) {
    now.averageSpeed = usage.averageSpeed;
    now.fuelPerKm = usage.fuelPerKm;
    now.totalFuel = usage.reportedTotalFuel;
  }
  UpdateHeldValues(st);
  Publish(m, inst);
}

}  // namespace tqv::driving_score
