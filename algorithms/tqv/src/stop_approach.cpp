// Stop approach of an instance: the stop detector, the four windows the
// evaluation looks back over, the slope sine of the road, the capture of
// each evaluated stop and score 4 from the weighted sum of the stops. A
// stop is a deceleration from below 80 km/h to 5 km/h or less in gear; it
// is reported by a one-step pulse once the vehicle drives off or has stood
// for four steps, and evaluated on that pulse.
#include "stop_approach.h"

#include "driving_score.h"
#include "vehicle_usage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace tqv::stop_approach {

namespace {

constexpr float kStanding = 5.0f;            // km/h
constexpr float kDrivenOff = 25.0f;          // km/h
constexpr float kDeceleratingBelow = 80.0f;  // km/h: a faster vehicle braking is no approach
constexpr float kDriveOffCount = 2.0f;       // counted stop steps before a drive-off pulses
constexpr float kStandingCount = 3.0f;       // pulse when the count exceeds it while standing
constexpr float kNoCurveRadius = 1100.0f;    // m, radius sample without wheel speeds
constexpr float kLowestAltitude = 1.0f;      // m: a filtered altitude at or below is no fix
constexpr float kConfidencePerStop = 0.42553192f;
constexpr float kConfidenceScale = 1.75f;

// Detector and slope-sine charts; 0 is inactive (the next call starts the
// chart).
enum : uint8_t { kWaiting = 1, kMoving = 2, kStopped = 3 };
enum : uint8_t { kOff = 1, kOn = 2, kHold = 3 };

void ClearStop(StopApproachStates& s) {
  s.stopCounter = 0.0f;
  s.pulse = 0;
  s.pulseMemory = 0.0f;
}

// One pulse per stop: at a drive-off after two counted steps, or when the
// count exceeds three while standing.
void PulseRule(StopApproachStates& s, float v) {
  const bool armed = s.pulseMemory == 0.0f;
  if ((s.stopCounter >= kDriveOffCount && v > kStanding && armed) ||
      (s.stopCounter > kStandingCount && armed)) {
    s.pulse = 1;
    s.pulseMemory = 1.0f;
  } else if (s.pulseMemory == 1.0f) {
    s.pulse = 0;
  }
}

void Detector(StopApproachStates& s, float v, int8_t gear, uint8_t mode) {
  switch (s.detectorChart) {
    case kWaiting:
      if (v > kStanding) s.detectorChart = kMoving;
      break;
    case kMoving: {
      const float vp = s.previousSpeed;
      const bool stopping = vp < kDeceleratingBelow && vp > v && v <= kStanding && vp > kStanding;
      if (stopping && driving_score::InGearForStop(gear, mode)) {
        s.detectorChart = kStopped;
        s.stopCounter += 1.0f;
      } else {
        ClearStop(s);
      }
      break;
    }
    case kStopped:
      if (v > kDrivenOff) {
        PulseRule(s, v);
        s.detectorChart = kMoving;
      } else {
        s.stopCounter += 1.0f;
        PulseRule(s, v);
      }
      break;
    default:  // the start, or a word outside the chart's states
      ClearStop(s);
      s.detectorChart = kWaiting;
      break;
  }
}

// Sample 0 the newest; the oldest falls out.
void Push(float (&window)[kStopWindow], float sample) {
  std::copy_backward(std::begin(window), std::end(window) - 1, std::end(window));
  window[0] = sample;
}

// sin(atan(s)) of a gradient s in metres per metre.
float SlopeSine(float gradient) {
  const float angle = static_cast<float>(std::atan(static_cast<double>(gradient)));
  return static_cast<float>(std::sin(static_cast<double>(angle)));
}

// The slope sine while the altitude is usable; held through a gap, 0 until
// the first usable fix.
float SlopeSineHold(StopApproachStates& s, bool usable, float gradient, float altitude) {
  const bool fix = usable && altitude > kLowestAltitude;
  switch (s.slopeChart) {
    case 0:
      s.slopeChart = kOff;
      s.heldSlopeSine = 0.0f;
      break;
    case kOn:
      if (!usable)
        s.slopeChart = kHold;
      else
        s.heldSlopeSine = SlopeSine(gradient);
      break;
    case kHold:
      if (fix) {
        s.slopeChart = kOn;
        s.heldSlopeSine = SlopeSine(gradient);
      }
      break;
    default:  // off, and any word outside the chart's states
      s.slopeChart = fix ? kOn : kOff;
      s.heldSlopeSine = fix ? SlopeSine(gradient) : 0.0f;
      break;
  }
  return s.heldSlopeSine;
}

// The evaluation's results as they stand at a pulse; cleared on the first
// step.
void Capture(StopApproachStates& s, const StopEvaluationSignals& e) {
  if (s.captureStarted != 1) {
    s.captureStarted = 1;
    s.recordCount = s.recordFuel = s.recordScore = s.recordWeight = 0.0f;
    s.recordClass = 0;
    return;
  }
  if (s.pulse != 1) return;
  s.recordCount = e.count;
  s.recordFuel = e.fuelSum;
  s.recordScore = driving_score::LimitScore(e.score);
  s.recordWeight = e.weight;
  s.recordClass = e.stopClass;
}

// Score 4: the weighted mean of the evaluated stops with a confidence of
// 0.745 per unit of weight per km (at least one km), shown once the stop
// latch is set; its class event on the pulse step.
void Score(Model& m, int inst, bool condition) {
  const StopApproachStates& s = m.state.stopApproach[inst];
  const bool latch = m.signal.scores[inst].stopAfter20 != 0;
  const bool warm = WarmedUp(m, inst);
  float value = NA;
  float confidence = 0.0f;
  if (!(condition && warm) || !latch) {
    value = s.heldScore;
  } else if (s.recordCount > 0.0f) {
    value = driving_score::LimitScore(s.weightedSum / std::max(s.weightSum, 1.0f));
    const float count = std::max(s.recordCount, 0.0001f);
    const float km = std::max(s.stopDistance, 1.0f);
    confidence = driving_score::LimitScore((((count / km) * kConfidencePerStop) / count) *
                                           s.weightSum * kConfidenceScale);
  }
  const bool flag = value != NA && latch && condition && warm;
  StopApproachOutputs& o = m.signal.stopApproach[inst];
  o.score = {value, confidence, static_cast<uint8_t>(flag ? 1 : 0), {}};
  o.classEvent = s.pulse == 1 && flag ? s.recordClass : int8_t{0};
}

}  // namespace

void Init(Model& m, int inst) {
  StopApproachStates& s = m.state.stopApproach[inst];
  std::memset(&s, 0, sizeof s);
  s.heldScore = NA;
  std::memset(&m.state.stopProfile[inst], 0, sizeof(StopProfileRecord));
  std::memset(&m.signal.stopEvaluation[inst], 0, sizeof(StopEvaluationSignals));
  m.signal.stopApproach[inst] = {{NA, 0.0f, 0, {}}, 0, {}};
}

void Run(Model& m, int inst) {
  StopApproachStates& s = m.state.stopApproach[inst];
  StopEvaluationSignals& e = m.signal.stopEvaluation[inst];
  const AcceptanceSignals& a = m.signal.acceptance[inst];
  const UsageSignals& u = m.signal.usage[inst];
  const float v = m.input.in12;
  const float travelled = m.state.usage[inst].travelledDistance;

  Detector(s, v, m.signal.gearNumber[inst].currentGear, m.params.gearboxMode);
  Push(s.fuelRate, m.input.in11);
  Push(s.radius, a.wheelSpeeds != 0 ? m.signal.routeContext[inst].curveRadius : kNoCurveRadius);
  Push(s.speed, v);
  Push(s.distance, travelled);
  e.slopeSine = SlopeSineHold(s, u.altitudeUsable != 0, u.gradient, u.filteredAltitude);
  const bool condition = a.timeAccepted != 0 && a.gearInput != 0 && a.fuelRate != 0 &&
                         a.vehicleSpeed != 0 && a.altitude != 0 && a.massInput != 0;
  e.evaluationCondition = condition ? 1 : 0;

  Evaluate(m, inst);
  Capture(s, e);
  const bool counted = s.pulse == 1 && condition;
  s.weightedSum += counted ? s.recordWeight * s.recordScore : 0.0f;
  s.weightSum += counted ? s.recordWeight : 0.0f;
  if (counted) s.stopDistance = travelled * 0.001f;
  Score(m, inst, condition);

  s.previousSpeed = v;
  s.heldScore = m.signal.stopApproach[inst].score.value;
}

}  // namespace tqv::stop_approach
