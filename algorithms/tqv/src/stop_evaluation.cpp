// Evaluation of one stop of an instance. Looking back over the last 82
// seconds it delimits the approach to the stop: as far back as the vehicle
// was within coasting reach of where it stopped (by a coast-down profile
// simulated for this stop), or over the straight road before it, or over a
// speed-dependent length. It sums the fuel used over that approach and
// grades it against a reference that grows with the approach's duration
// and the vehicle mass. Every scan runs over the 82 samples and stops by
// its condition, so no value read from the windows decides how far a loop
// runs or where it indexes; nothing is allocated.
#include "stop_approach.h"
#include "tqv_routines.h"
#include "vehicle_usage.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tqv::stop_approach {

namespace {

constexpr int kLast = kCoastDownEntries - 1;
constexpr float kRollingResistanceScale = 0.000025f;
constexpr float kInertiaScale = 0.001f;  // parameter 4 is in g m^2
constexpr int8_t kMostGears = 100;
constexpr float kWithinReachSpeed = 10.0f;          // km/h: slower samples always belong
constexpr float kDeceleratingSpeed = 4.0f;          // km/h
constexpr float kStraightRadius = 100.0f;           // m
constexpr float kLitresPerSample = 0.00027777778f;  // one second of l/h

// By the approach's start speed (km/h): the speed-dependent length in
// samples and the longest approach taken from the windows (m).
constexpr float kStartSpeeds[] = {0.0f, 10.0f, 80.0f, 120.0f};
constexpr float kLengths[] = {54.0f, 54.0f, 81.0f, 81.0f};
constexpr float kDistanceLimits[] = {150.0f, 150.0f, 1000.0f, 1000.0f};
constexpr uint32_t kLastStartSpeed = std::size(kStartSpeeds) - 1;

// Reference fuel of an approach: litres per step and a constant, scaled by
// the mass; the weight of a stop is its reference over the same mass scale.
constexpr float kReferencePerStep = 0.00248f;
constexpr float kReferenceBase = 0.008f;
constexpr float kWeightScale = 47.874374f;

float Gap(float d0, float dk) {
  return static_cast<float>(std::fabs(static_cast<double>(d0 - dk)));
}

float LimitedGearCount(int8_t gearCount) {
  if (gearCount >= kMostGears) return static_cast<float>(kMostGears);
  if (gearCount < 2) return 1.0f;
  return static_cast<float>(gearCount);
}

// Coast-down profile for this stop, right-aligned; then the distance in
// which the vehicle would coast to a stop from each speed sample.
void CoastDistances(Model& m, int inst) {
  const UsageSignals& u = m.signal.usage[inst];
  StopProfileRecord& profile = m.state.stopProfile[inst];
  StopEvaluationSignals& e = m.signal.stopEvaluation[inst];
  std::copy(std::begin(u.initialRatio), std::end(u.initialRatio), std::begin(profile.ratio));
  coast_down::Simulate({.ratio = profile.ratio,
                        .roadLoad = e.rollingResistance,
                        .airDrag = m.params.airDrag,
                        .mass = u.vehicleMass,
                        .startGear = e.gearCount,
                        .engineInertia = e.engineInertia,
                        .stopApproach = true,
                        .slopeSine = e.slopeSine,
                        .engineSpeedLimit = m.signal.acceptance[inst].highEngineSpeedLimit},
                       profile.run);
  coast_down::AlignProfile(profile.run.kmh, profile.aligned);
  // Rising breakpoints from the last speed before standstill to the start
  // speed, against the distance profile from the start of the coast.
  float breakpoints[kCoastDownEntries];
  for (int j = 0; j <= kLast; ++j) breakpoints[j] = profile.aligned[kLast - j];
  const float* speed = m.state.stopApproach[inst].speed;
  for (int k = 0; k < kStopWindow; ++k)
    e.coastDistance[k] = InterpolateClamped(speed[k], breakpoints, profile.run.distance, kLast);
}

// Back from the stop while the vehicle was within coasting reach of it (or
// slow).
void ApproachSearch(const StopApproachStates& s, StopEvaluationSignals& e) {
  e.approachCount = e.approachFuel = e.approachSpeed = e.approachDistance = 0.0f;
  for (int k = 0; k < kStopWindow; ++k) {
    const float x = Gap(s.distance[0], s.distance[k]);
    if (x > e.coastDistance[k] && s.speed[k] > kWithinReachSpeed) break;
    e.approachCount += 1.0f;
    e.approachFuel += s.fuelRate[k];
    e.approachSpeed = s.speed[k];
    e.approachDistance = x;
  }
  e.wholeWindow = e.approachCount >= static_cast<float>(kStopWindow) ? 1 : 0;
}

// Back from the stop while the speed rose (going back in time).
void DecelerationSearch(const StopApproachStates& s, StopEvaluationSignals& e) {
  float previous = 0.0f;
  e.decelerationCount = 0.0f;
  for (int k = 0; k < kStopWindow; ++k) {
    if (s.speed[k] < previous && s.speed[k] >= kDeceleratingSpeed) break;
    e.decelerationCount += 1.0f;
    previous = s.speed[k];
  }
  e.decelerationSpeed = previous;
}

// Back from the stop over the samples on a straight road (radius at least
// 100 m either way).
void StraightRoadSearch(const StopApproachStates& s, StopEvaluationSignals& e) {
  e.straightCount = e.straightFuel = e.straightDistance = 0.0f;
  for (int k = 0; k < kStopWindow; ++k) {
    if (!(s.radius[k] >= kStraightRadius || s.radius[k] <= -kStraightRadius)) break;
    e.straightCount += 1.0f;
    e.straightFuel += s.fuelRate[k];
    e.straightDistance = Gap(s.distance[0], s.distance[k]);
  }
}

// The fuel-rate samples 0, 1, ... up to the speed-dependent length N.
float WindowFuel(const StopApproachStates& s, float samples) {
  float sum = 0.0f;
  for (int k = 0; k < kStopWindow; ++k) {
    if (!(static_cast<float>(k) <= samples)) break;
    sum += s.fuelRate[k];
  }
  return sum;
}

// Duration and fuel of the approach: the straight road when it is the
// shorter and within the limit, else the coasting reach when within the
// limit and shorter than the windows, else the speed-dependent length.
void ChooseApproach(StopEvaluationSignals& e) {
  const float whole = static_cast<float>(kStopWindow);
  if (e.straightDistance < e.approachDistance && e.straightDistance < e.distanceLimit) {
    const bool all = e.straightCount >= whole;
    e.duration = all ? e.samples : e.straightCount;
    e.fuel = all ? e.windowFuel : e.straightFuel;
  } else if (e.approachDistance < e.distanceLimit && e.approachCount < whole) {
    e.duration = e.approachCount;
    e.fuel = e.approachFuel;
  } else {
    e.duration = e.samples;
    e.fuel = e.windowFuel;
  }
}

// Count, fuel, grade, weight and class of the stop.
void Grade(Model& m, int inst, bool condition) {
  StopApproachStates& s = m.state.stopApproach[inst];
  StopEvaluationSignals& e = m.signal.stopEvaluation[inst];
  const float mass = m.signal.usage[inst].vehicleMass;
  e.count = s.heldCount + (condition && e.duration > 0.0f ? 1.0f : 0.0f);
  e.litres = condition ? e.fuel * kLitresPerSample : 0.0f;
  if (e.count > 0.0f) {
    const float massFactor = 1.0f + (mass * 0.001f - 5.6f) * 0.071428575f;
    e.reference = massFactor * (e.duration * kReferencePerStep + kReferenceBase);
    e.score = StopScore(e.reference, e.litres);
    e.weight = (e.reference * kWeightScale / (1.0f + (mass - 5600.0f) * 0.000071428571f)) * 10.0f;
  } else {
    e.score = 0.0f;
    e.weight = 0.0f;
  }
  const float sum = s.heldFuelSum + e.litres;
  e.fuelSum = e.count > 0.0f ? sum : 0.0f;
  s.heldFuelSum = sum;
  e.stopClass = StopClass(e.score);
  s.heldCount = e.count;
}

void EvaluateStop(Model& m, int inst) {
  const StopApproachStates& s = m.state.stopApproach[inst];
  const UsageSignals& u = m.signal.usage[inst];
  StopEvaluationSignals& e = m.signal.stopEvaluation[inst];
  e.rollingResistance = u.vehicleMass * m.params.rollingResistance * kRollingResistanceScale;
  e.gearCount = LimitedGearCount(u.gearCount);
  e.engineInertia = m.params.engineInertia * kInertiaScale;
  CoastDistances(m, inst);
  ApproachSearch(s, e);
  DecelerationSearch(s, e);
  if (e.wholeWindow != 0)
    e.startSpeed = s.speed[kStopWindow - 1];
  else
    e.startSpeed = e.approachCount < e.decelerationCount ? e.approachSpeed : e.decelerationSpeed;
  e.samples = InterpolateClamped(e.startSpeed, kStartSpeeds, kLengths, kLastStartSpeed);
  e.windowFuel = WindowFuel(s, e.samples);
  StraightRoadSearch(s, e);
  e.distanceLimit =
      InterpolateClamped(e.startSpeed, kStartSpeeds, kDistanceLimits, kLastStartSpeed);
  ChooseApproach(e);
  Grade(m, inst, e.evaluationCondition != 0);
}

uint8_t& FirstPass(Model& m, int inst) {
  return inst == kMission ? m.missionFirstPass : m.tripFirstPass;
}

}  // namespace

float StopScore(float reference, float litres) {
  return ((reference - litres) / reference * 7.0f + 3.0f) * 10.0f;
}

int8_t StopClass(float score) {
  if (score < 50.0f) return -1;
  if (score > 85.0f) return 1;
  return 0;
}

// A pulse never lasts two steps unless the detector stops again on the
// step after driving off; the flag keeps that second pulse from evaluating
// the same approach again.
void Evaluate(Model& m, int inst) {
  uint8_t& firstPass = FirstPass(m, inst);
  if (m.state.stopApproach[inst].pulse != 1) {
    firstPass = 0;
    return;
  }
  if (firstPass != 1) EvaluateStop(m, inst);
  firstPass = 1;
}

}  // namespace tqv::stop_approach
