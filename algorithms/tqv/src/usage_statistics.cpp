// Vehicle-usage statistics: travelled and qualified distance, engine
// torques, braking flag, stop counter, route classification, the counted
// driver-input shares, the in-gear rolling count and the time, fuel and
// speed accumulators with their reported results. Every reported result
// holds its last value (initially NA) while its condition fails.
#include "vehicle_usage.h"

#include <algorithm>
#include <cmath>

namespace tqv {

namespace {

// Turns one step's inputs into running sums and counters in the instance's UsageStates, then
// derives the reported results from them. Acceptance flags decide whether a value is used fresh or
// replaced by the last one held, and many results also wait for the warm-up flag. Distance has to
// run before the parts that read travelledDistance, and BrakingFlag before DriverInputCounters.
// Values compared with the previous step come from the held record, which is refreshed after the
// parts have run.
constexpr float kPerHour = 0.00027777778f;  // 1 / 3600
constexpr float kMovingSpeed = 5.0f;        // km/h; at or below it the vehicle stands
constexpr float kIdleEngineSpeed = 100.0f;  // rpm; above it the engine runs

// Step duration of an accumulator: while its condition holds, the time
// since the previous step if that step counted too, else 0; while the
// condition fails, the step taken last. So durations keep growing while
// the time input is invalid.
float AdvanceStep(StepDurationState& d, float t, bool condition, bool countsNext) {
  // With accepted times 0, 100, 200, rejected 300 and 400, then accepted 500 and 600, the steps
  // after the first are 100, 100, 100, 100, 0, 100. The 0 at 500 avoids counting the gap twice,
  // since the held steps already stood in for it.
  float step;
  if (condition)
    step = d.previousFlag == 1 ? t - d.previousTime : 0.0f;
  else
    step = d.heldStep;
  d.heldStep = step;
  d.previousTime = t;
  d.previousFlag = countsNext ? 1 : 0;
  return step;
}

// Litres used in a step of dt ms at a fuel rate of q l/h.
float StepFuel(float dt, float q) { return ((dt * 0.001f) * q) * kPerHour; }

// Percentage of steps over an accumulated duration in ms, limited to 0..100.
float CountShare(float steps, float duration) {
  // Steps are set against seconds, so the result is a share of time when steps come about one
  // second apart: 30 steps in 60000 ms give 50. The floor of 0.001 s prevents a division by zero
  // before any time has accumulated.
  const float seconds = std::max(duration * 0.001f, 0.001f);
  return Limit((steps / seconds) * 100.0f, 0.0f, 100.0f);
}

// An in9 of exactly -1 does not count as braking; the value must lie below it.
bool RetarderBBraking(const UsageContext& c) {
  return c.a.retarderB != 0 && c.in.in9 < -1;
}
bool RetarderABraking(const UsageContext& c) {
  return c.a.retarderATorque < 0 && c.a.retarderA != 0;
}

// Stop counter chart.
enum : uint8_t { kStopIdle = 1, kStopping = 2, kStopCounted = 3 };
// Both limits guard the detection of a stop: the number of steps that must have passed since the
// chart started, and the speed the previous step must have been below.
constexpr float kStopGuardSteps = 12.0f;
constexpr float kStopFromBelow = 80.0f;

// Route classifier chart and its classes.
enum : uint8_t { kRouteMixed = 1, kRouteHighSpeed = 2, kRouteStopAndGo = 3 };
enum : uint8_t { kClassStopAndGo = 0, kClassMixed = 1, kClassHighSpeed = 2 };
constexpr int kRouteClasses = 3;
// With a change of 0.0025 per step, a density of 0 needs about 60 standing steps to reach the
// limit, and the initial 1.0 needs about 340 moving steps to fall below it.
constexpr float kDensityLimit = 0.15f;
constexpr float kDensityStep = 0.0025f;

}  // namespace

namespace usage_statistics {

// Adds this step's distance in metres to two sums. The qualified sum needs gearbox mode 0, or a
// step meeting the gear and shift-mode conditions once enough such steps have been seen.
void Distance(UsageContext& c) {
  UsageStates& s = c.s;
  const bool timeOk = c.a.timeAccepted != 0;
  // After a step with rejected time, and on the first step, the previous time is taken as now, so
  // the increment is 0 instead of a jump across the gap.
  const float previous = s.distancePreviousValid == 1 ? s.distancePreviousTime : c.t;
  // Milliseconds times km/h divided by 3600 gives metres: 1000 ms at 72 km/h is 20 m. The max
  // keeps a clock running backwards from shortening the distance.
  const float inc = (std::max(c.t - previous, 0.0f) * c.in.in12) * kPerHour;

  const bool derivedGear = c.p.gearboxMode == 0;
  const bool qualifies = c.a.shiftModeAccepted != 0 && c.a.shiftMode == 0 &&
                         c.p.gearboxMode == 1 && c.gear >= 1 && c.a.gearInput != 0;
  // The count is not cleared when the conditions lapse, so the 180 steps need not be consecutive.
  if (qualifies || derivedGear) s.qualifyingSteps += 1.0f;
  if (timeOk && c.a.vehicleSpeed != 0) {
    s.travelledDistance += inc;
    if ((qualifies && s.qualifyingSteps >= 180.0f) || derivedGear) s.qualifiedDistance += inc;
  }
  s.distancePreviousTime = c.t;
  s.distancePreviousValid = timeOk ? 1 : 0;
}

// Scales the percentages by the reference torque: with in5 at 40, in7 at 10 and a reference of
// 2000, the engine torque is 800 and the net torque 600. While the torque inputs are rejected both
// repeat the held values, which start as NA.
void EngineTorques(UsageContext& c) {
  if (c.a.torqueInputs == 0) {
    c.sig.engineTorque = c.s.held.engineTorque;
    c.sig.netEngineTorque = c.s.held.netEngineTorque;
    return;
  }
  const float reference = c.sig.referenceTorque;
  const float percent = static_cast<float>(c.in.in5);
  c.sig.engineTorque = (percent * reference) * 0.01f;
  c.sig.netEngineTorque = ((percent - c.in.in7) * reference) * 0.01f;
}

void ExclusionShare(UsageContext& c) {
  UsageStates& s = c.s;
  const bool timeOk = c.a.timeAccepted != 0;
  if (c.a.exclusionValid != 0 && c.in.in3 != 0) s.exclusionSteps += 1.0f;
  // The duration advances even if the exclusion input is rejected, so such steps enlarge the
  // denominator without adding to the count.
  s.exclusionDuration += AdvanceStep(s.exclusionStep, c.t, timeOk, timeOk);
  if (c.a.exclusionValid != 0 && timeOk && WarmedUp(c.m, c.inst))
    s.reportedExclusionShare = CountShare(s.exclusionSteps, s.exclusionDuration);
}

// Detects a fall to 5 km/h or less by comparing this speed with the held one. For speeds 7 then 4,
// the step at 4 enters kStopping, the next step raises the count and the one after returns to
// idle, so a stop shows up one step late.
void StopCounter(UsageContext& c) {
  UsageStates& s = c.s;
  const float v = c.in.in12;
  const float previous = s.held.stopCounterSpeed;
  switch (s.stopChart) {
    case kStopIdle:
      // The guard counter restarts only in the default branch, not after a stop, so it holds back
      // detection just at the beginning.
      if (s.stopStepCounter >= kStopGuardSteps && previous > kMovingSpeed &&
          previous < kStopFromBelow && v < previous && v <= kMovingSpeed) {
        s.stopChart = kStopping;
        s.stopPending = 1;
      } else {
        s.stopStepCounter += 1.0f;
      }
      break;
    case kStopping:
      if (s.stopPending > 0) {
        s.stopChart = kStopCounted;
        s.stopCount += 1.0f;
        s.stopStepCounter += 1.0f;
        s.stopPending = 0;
      } else {
        s.stopPending = 1;
      }
      break;
    case kStopCounted:
      s.stopChart = kStopIdle;
      s.stopStepCounter += 1.0f;
      break;
    default:  // first step: start counting, judge nothing yet
      s.stopChart = kStopIdle;
      s.stopStepCounter = 1.0f;
      s.stopPending = 0;
      break;
  }
  if (WarmedUp(c.m, c.inst) && c.a.vehicleSpeed != 0) s.reportedStopCount = s.stopCount;
}

void BrakingFlag(UsageContext& c) {
  const bool serviceBrake = c.in.in2 != 0 && c.a.serviceBrakeValid != 0;
  // The conditional operator binds looser than ||, so the whole chain of three braking sources
  // decides between 1 and 0.
  c.sig.brakingFlag = serviceBrake || RetarderBBraking(c) || RetarderABraking(c) ? 1 : 0;
}

void DriverInputCounters(UsageContext& c) {
  UsageStates& s = c.s;
  if (RetarderBBraking(c)) s.retarderBSteps += 1.0f;
  if (RetarderABraking(c)) s.retarderASteps += 1.0f;
  if (c.in.valid[21] != 0 && c.in.in21 != 0 && c.in.in21 < 3) s.shiftModeSteps += 1.0f;
  // Counts steps rolling in gear with the engine turning and no braking. It reads brakingFlag of
  // the current step, so calling this before BrakingFlag would use the previous step's value.
  if (c.in.in4 > 0.0f && c.in.in12 > 0.0f && c.in.in6 < 2 && c.in.in3 == 0 &&
      c.sig.brakingFlag == 0 && c.gear >= 1)
    s.rollingSteps += 1.0f;
}

// Updates counters and divisors first, then fuel and speed sums, and derives the reported results
// last, so these include the current step.
void Accumulators(UsageContext& c) {
  UsageStates& s = c.s;
  const AcceptanceSignals& a = c.a;
  const bool timeOk = a.timeAccepted != 0;
  const bool speedOk = a.vehicleSpeed != 0;
  const bool engineOk = a.engineSpeed != 0;
  const bool fuelOk = a.fuelRate != 0;
  const bool warm = WarmedUp(c.m, c.inst);
  const float v = c.in.in12;
  const float n = c.in.in4;
  const float q = c.in.in11;
  const bool moving = v > kMovingSpeed && speedOk;
  const bool idling = v <= kMovingSpeed && speedOk && engineOk && n > kIdleEngineSpeed;

  if (moving) s.movingSteps += 1.0f;
  s.allSteps += 1.0f;
  if (speedOk && engineOk && n > kIdleEngineSpeed) s.engineOnSteps += 1.0f;
  if (c.mission && idling) s.idleSteps += 1.0f;
  // The floors keep the later divisions away from zero, and each divisor stays as it was while its
  // acceptance condition fails.
  if (speedOk) s.movingDivisor = std::max(s.movingSteps, 0.001f);
  if (timeOk && speedOk) s.allStepDivisor = std::max(s.allSteps, 0.001f);

  const float dt = AdvanceStep(s.fuelStep, c.t, timeOk, timeOk);
  if (c.mission) {
    s.elapsedDuration += dt;
    c.sig.elapsedSeconds = std::floor(s.elapsedDuration * 0.001f);
  }
  // 1000 ms at 36 l/h gives 0.01 l. While fuel rate or time is rejected, the last step's litres
  // are added again, so the total keeps growing through a gap.
  if (fuelOk && timeOk) s.heldStepFuel = StepFuel(dt, q);
  s.totalFuel += s.heldStepFuel;
  if (moving) s.movingFuel += s.heldStepFuel;

  // Idle fuel counts a step only after a step with the engine running.
  const bool engineTimed = timeOk && engineOk;
  const float idleDt =
      AdvanceStep(s.idleFuelStep, c.t, engineTimed, engineTimed && n > kIdleEngineSpeed);
  if (fuelOk && timeOk) s.heldIdleStepFuel = StepFuel(idleDt, q);
  if (idling) s.idleFuel += s.heldIdleStepFuel;

  if (speedOk) s.lastValidSpeed = v;
  if (v > kMovingSpeed) s.movingSpeedSum += s.lastValidSpeed;
  // A rejected step enters the average with the last accepted speed, matching allSteps, which
  // counts it too: 50, rejected, 70 sums to 170 over three steps.
  if (timeOk && speedOk) s.lastLocatedSpeed = v;
  s.speedSum += s.lastLocatedSpeed;

  if (fuelOk && timeOk) s.reportedTotalFuel = s.totalFuel;
  if (speedOk && s.movingSteps > 1.0f && warm)
    s.meanDrivingSpeed = Limit(s.movingSpeedSum / s.movingDivisor, 0.0f, 200.0f);
  if (c.mission && speedOk && engineOk) s.reportedIdleSteps = s.idleSteps;
  if (warm && fuelOk && timeOk && speedOk) {
    s.reportedMovingFuel = Limit(s.movingFuel, 0.0f, 1e7f);
    s.reportedIdleFuel = Limit(s.idleFuel, 0.0f, 1e7f);
    // Engine-on steps not matched by moving steps count as idle: 80 moving of 100 engine-on steps
    // give 20 percent. The limit covers more moving than engine-on steps.
    s.idleShare =
        Limit(1.0f - s.movingDivisor / std::max(s.engineOnSteps, 0.001f), 0.0f, 1.0f) * 100.0f;
    // Metres become kilometres before dividing: 3 l over 10000 m is 0.3 l per km. The floor covers
    // a vehicle that has not moved.
    s.fuelPerKm =
        Limit(s.totalFuel / std::max(s.travelledDistance * 0.001f, 1e-5f), 0.0f, 1e7f);
    // Must follow fuelPerKm, from which it is computed: 0.3 gives 792.
    s.co2PerKm = Limit(s.fuelPerKm * 2640.0f, 0.0f, 100000.0f);
  }
  if (timeOk && speedOk && warm)
    s.averageSpeed = Limit(s.speedSum / s.allStepDivisor, 0.0f, 200.0f);
}

// Divides the counts from DriverInputCounters by one common duration, so that function must run
// earlier in the step.
void ReportedShares(UsageContext& c) {
  UsageStates& s = c.s;
  const AcceptanceSignals& a = c.a;
  const bool timeOk = a.timeAccepted != 0;
  const bool warm = WarmedUp(c.m, c.inst);
  s.shareDuration += AdvanceStep(s.shareStep, c.t, timeOk, timeOk);
  if (warm && timeOk && a.retarderB != 0)
    s.reportedRetarderBShare = CountShare(s.retarderBSteps, s.shareDuration);
  if (warm && timeOk && a.retarderA != 0)
    s.reportedRetarderAShare = CountShare(s.retarderASteps, s.shareDuration);
  // In any gearbox mode other than 1 the share becomes 0 once the conditions hold, rather than
  // staying NA.
  if (warm && timeOk && a.shiftModeAccepted != 0)
    s.reportedShiftModeShare =
        c.p.gearboxMode == 1 ? CountShare(s.shiftModeSteps, s.shareDuration) : 0.0f;
  // The count combines many inputs, so it is reported only while all of those listed are accepted.
  if (warm && timeOk && a.engineSpeed != 0 && a.serviceBrakeValid != 0 && a.pedal != 0 &&
      a.retarderA != 0 && a.retarderB != 0 && a.vehicleSpeed != 0 && a.exclusionValid != 0 &&
      GearValid(c.p, a))
    s.reportedRollingSteps = s.rollingSteps;
}

void RouteClassification(UsageContext& c) {
  UsageStates& s = c.s;
  const float v = c.in.in12;
  // The filter starts from 0 and moves slowly: at a constant 80 km/h it takes roughly 840 steps to
  // reach the 65 km/h limit.
  const float smoothed = 0.002f * v + 0.998f * s.held.smoothedSpeed;
  // The density stored below may overshoot by one step, such as 1.0025 or -0.0025; limiting it on
  // reading keeps the excess from building up.
  const float density = Limit(s.held.stopDensity, 0.0f, 1.0f);
  c.sig.smoothedSpeed = smoothed;

  // A step with a transition keeps the class of the step before.
  switch (s.routeChart) {
    case kRouteMixed:
      if (smoothed >= 65.0f)
        s.routeChart = kRouteHighSpeed;
      else if (density >= kDensityLimit)
        s.routeChart = kRouteStopAndGo;
      else
        s.routeClass = kClassMixed;
      break;
    case kRouteHighSpeed:
      // High speed is entered at 65 but left only below 55, so a smoothed speed wavering around 60
      // does not switch the class back and forth.
      if (smoothed >= 55.0f)
        s.routeClass = kClassHighSpeed;
      else if (density < kDensityLimit)
        s.routeChart = kRouteMixed;
      else
        s.routeChart = kRouteStopAndGo;
      break;
    case kRouteStopAndGo:
      if (smoothed >= 65.0f)
        s.routeChart = kRouteHighSpeed;
      else if (density < kDensityLimit)
        s.routeChart = kRouteMixed;
      else
        s.routeClass = kClassStopAndGo;
      break;
    // The first step leaves routeClass at its initial 0, which is kClassStopAndGo, and is counted
    // there.
    default:
      s.routeChart = kRouteStopAndGo;
      break;
  }
  c.sig.stopDensity = v <= kMovingSpeed ? density + kDensityStep : density - kDensityStep;
  // The check protects the array index against a class outside 0 to 2.
  if (s.routeClass < kRouteClasses) s.classSteps[s.routeClass] += 1.0f;

  if (c.mission && WarmedUp(c.m, c.inst) && c.a.vehicleSpeed != 0) {
    // The step counted just above keeps this sum at 1 or more while routeClass is in range, so the
    // shares have a nonzero divisor.
    const float all = s.classSteps[0] + s.classSteps[1] + s.classSteps[2];
    for (int k = 0; k < kRouteClasses; ++k)
      s.reportedClassShares[k] = Limit(s.classSteps[k] / all * 100.0f, 0.0f, 100.0f);
  }
}

}  // namespace usage_statistics

}  // namespace tqv
