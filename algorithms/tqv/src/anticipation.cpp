// Anticipation of an instance: how early the driver takes his foot off the
// accelerator before braking. A release above 30 km/h (or the braking
// exclusion switch dropping while the engine pulled) arms the block; three
// braking steps in a row then score the gap between release and braking,
// weighed by speed and mass. The mean score, the density of scored
// brakings per km and, for the real-time events, the class of each score
// (bad below 50, good above 90).
#include "first_half.h"
#include "vehicle_usage.h"

#include <algorithm>
#include <cstring>

namespace tqv::anticipation {

namespace {

constexpr uint8_t kPedalReleased = 2;  // percent; at or below it the pedal is released
constexpr float kReleaseSpeed = 30.0f;  // km/h
constexpr float kBrakingStepsToScore = 3.0f;
constexpr float kBadScore = 50.0f;
constexpr float kGoodScore = 90.0f;
constexpr float kDensityPerKm = 0.13333334f;

// Release machine; a damaged state word counts as idle.
enum : uint8_t { kIdle = 1, kReleased = 2, kCounting = 3, kScored = 4 };

// Stage masks with which a pedal release counts: none, or a full set of
// stages (1, 3, 7, ... 63 and above).
bool ReleaseMask(float mask) {
  return mask <= 0.0f || mask == 1.0f || mask == 3.0f || mask == 7.0f || mask == 15.0f ||
         mask == 31.0f || mask >= 63.0f;
}

struct Step {
  float ts;      // accumulated time, s
  uint8_t c;     // exclusion switch when valid, else 0
  bool braking;
  bool pedalRelease;
  float speed;
  float mass;
};

void ResetToIdle(AnticipationStates& s, const Step& x) {
  s.machine = kIdle;
  s.brakingCount = 0.0f;
  s.lastGap = 0.0f;
  s.lastScore = 0.0f;
  s.lastClass = 0;
  if (x.c == 1) s.armed = 0.0f;
}

// The third braking step after a release: score the gap.
void Score(AnticipationStates& s, const Step& x) {
  const float gap = (x.ts - 1.0f) - s.releaseTime;
  const double k = 1.0 + (double(x.mass) * 0.001 - 5.6) * 0.010714285714285714;
  const double score =
      10.0 * (3.0 + 0.7 * 10.0 * double(gap) / (k * (0.21 * double(x.speed) + 1.8)));
  const float stored = static_cast<float>(score);
  if (stored < kBadScore) s.lastClass = -1;
  if (stored > kGoodScore) s.lastClass = 1;
  s.lastGap = gap;
  s.lastScore = stored;
  s.scoredCount += 1.0f;
  s.scoreSum += stored;
  s.gapSum += gap;
  s.armed = 0.0f;
}

void ReleaseMachine(AnticipationStates& s, const Step& x, bool release) {
  const bool armed = s.armed == 1.0f;
  switch (s.machine) {
    case kReleased:
      if (x.braking) {
        s.brakingCount = 1.0f;
        s.machine = kCounting;
      } else {
        ResetToIdle(s, x);
      }
      break;
    case kCounting:
      if (x.braking) {
        s.brakingCount += 1.0f;
        if (s.brakingCount >= kBrakingStepsToScore) {
          Score(s, x);
          s.machine = kScored;
        }
      } else {
        ResetToIdle(s, x);
      }
      break;
    case kScored:
      ResetToIdle(s, x);
      break;
    default:  // idle
      if (release) {
        if (x.braking && armed) {
          s.releaseTime = x.ts + 1.0f;
          s.machine = kCounting;
        } else {
          s.releaseTime = x.ts;
          s.armed = 1.0f;
          s.machine = kReleased;
        }
      } else if (x.braking && armed && !x.pedalRelease) {
        s.brakingCount += 1.0f;
        s.machine = kCounting;
      } else {
        s.machine = kIdle;
        if (x.c == 1) s.armed = 0.0f;
      }
      break;
  }
}

}  // namespace

void Init(Model& m, int inst) {
  AnticipationStates& s = m.state.anticipation[inst];
  std::memset(&s, 0, sizeof s);
  s.machine = kIdle;
  s.meanScoreMemory = NA;
  AnticipationOutputs& o = m.signal.anticipation[inst];
  std::memset(&o, 0, sizeof o);
  o.meanScore = NA;
}

void Run(Model& m, int inst) {
  AnticipationStates& s = m.state.anticipation[inst];
  AnticipationOutputs& o = m.signal.anticipation[inst];
  const AcceptanceSignals& a = m.signal.acceptance[inst];
  const UsageSignals& usage = m.signal.usage[inst];
  const InputLatch& in = m.input;

  const float t = a.instanceTime;
  s.accumulatedTime += t - s.previousTime;
  const uint8_t pedal = in.in6;
  const Step x{s.accumulatedTime * 0.001f,
               a.exclusionValid != 0 ? in.in3 : uint8_t{0},
               usage.brakingFlag != 0,
               s.previousPedal > kPedalReleased && pedal <= kPedalReleased,
               in.in12,
               usage.vehicleMass};
  // Judged whenever valid: the accepted masks are all full stage sets, so
  // only a valid partial mask (2, 5 and the like) can stop a release.
  const float mask = in.valid[20] != 0 ? in.in20 : 0.0f;
  const bool pulledOutOfExclusion =
      s.previousExclusion != 0 && x.c == 0 &&
      double(s.previousNetTorque) > 0.1 * double(s.previousReferenceTorque);
  const bool release =
      (x.pedalRelease && x.c == 0 && x.speed > kReleaseSpeed && ReleaseMask(mask)) ||
      pulledOutOfExclusion;
  ReleaseMachine(s, x, release);

  const bool enabled = a.timeAccepted != 0 && a.serviceBrakeValid != 0 && a.massInput != 0 &&
                       a.pedal != 0 && a.retarderA != 0 && a.retarderB != 0 &&
                       a.vehicleSpeed != 0 && WarmedUp(m, inst) &&
                       m.state.drivingScoreFrame[inst].brakingSeen != 0 && s.scoredCount > 0.0f;
  if (enabled) {
    s.meanScoreMemory = Limit(s.scoreSum / std::max(s.scoredCount, 1.0f), 0.0f, 100.0f);
    const float perKm =
        s.scoredCount / std::max(m.state.usage[inst].travelledDistance * 0.001f, 0.001f);
    o.densityIndex = 100.0f - Limit((1.0f - (perKm + 1.0f) * kDensityPerKm) * 100.0f, 0.0f, 100.0f);
  } else {
    o.densityIndex = 0.0f;
  }
  o.meanScore = s.meanScoreMemory;
  o.available = enabled ? 1 : 0;
  o.seconds = x.ts;
  const bool exclusionValid = a.exclusionValid != 0;
  o.classEvent = enabled && exclusionValid && s.previousExclusionValid != 0 &&
                         s.previousExclusion == 0
                     ? s.lastClass
                     : int8_t{0};

  s.previousPedal = pedal;
  s.previousTime = t;
  s.previousExclusion = x.c;
  const bool torques = a.torqueInputs != 0;
  s.previousNetTorque = torques ? usage.netEngineTorque : 0.0f;
  s.previousReferenceTorque = torques ? usage.referenceTorque : 0.0f;
  s.previousExclusionValid = exclusionValid ? 1 : 0;
}

}  // namespace tqv::anticipation
