// Gear hunting of an instance: an upshift followed within five seconds by
// a downshift (up-down), or the reverse (down-up), at 30 km/h or more. The
// first qualifying pair of a run only counts as an occurrence; every later
// one is counted, raises its event and locks the detectors out for five
// steps. Counts are taken per qualified distance into two rates.
#include "first_half.h"
#include "vehicle_usage.h"

#include <algorithm>
#include <cstring>

namespace tqv::gear_hunting {

namespace {

constexpr float kHuntingSpeed = 30.0f;   // km/h
constexpr float kLongestGap = 5.0f;      // s
constexpr float kShortestGapDerived = 3.0f;  // s, unless the gear input is the gear
constexpr float kLockOutSteps = 5.0f;
constexpr float kFullStageMask = 63.0f;

// One direction of the detector: a first shift one way, then a shift the
// other way within the gap.
struct Detector {
  float& pending;
  float& firstShiftTime;
  float& count;
  uint8_t& event;
};

void Detect(GearHuntingStates& s, const Detector& d, bool first, bool second, float ts,
            float shortestGap) {
  if (first) {
    d.pending += 1.0f;
    d.firstShiftTime = ts;
  } else if (second && d.pending != 0.0f && s.lockOut < 0.0f) {
    d.pending = 0.0f;
    const float gap = ts - d.firstShiftTime;
    if (shortestGap < gap && gap <= kLongestGap) {
      s.occurrences += 1.0f;
      if (s.occurrences > 1.0f) {
        d.count += 1.0f;
        d.event = 1;
        s.lockOut = kLockOutSteps;
      }
    }
  }
}

void HuntingDetector(Model& m, int inst, GearHuntingStates& s, float ts) {
  s.upDownEvent = 0;
  s.downUpEvent = 0;
  if (s.detectorActive != 1) {
    s.detectorActive = 1;
    s.pendingUpshifts = s.upshiftTime = s.pendingDownshifts = s.downshiftTime = 0.0f;
    s.lockOut = s.occurrences = s.upDownCount = s.downUpCount = 0.0f;
    return;
  }
  const AcceptanceSignals& a = m.signal.acceptance[inst];
  const uint8_t mode = m.params.gearboxMode;
  const int8_t gear = m.signal.gearNumber[inst].currentGear;
  // In mode 0 the step right after a shift may still show the gearbox
  // settling; it takes no part in a pair.
  const bool blocked = (a.shiftMode != 0 && a.shiftModeAccepted != 0 && mode == 1) ||
                       m.input.in12 < kHuntingSpeed ||
                       (mode == 0 && s.previousGear != s.gearBefore && s.gearBefore != 0);
  if (!blocked) {
    const float shortestGap = mode != 1 ? kShortestGapDerived : 0.0f;
    const bool up = gear > s.previousGear && gear != 0;
    const bool down = gear < s.previousGear && gear != 0;
    Detect(s, {s.pendingUpshifts, s.upshiftTime, s.upDownCount, s.upDownEvent}, up, down, ts,
           shortestGap);
    Detect(s, {s.pendingDownshifts, s.downshiftTime, s.downUpCount, s.downUpEvent}, down, up,
           ts, shortestGap);
  }
  s.lockOut -= 1.0f;
}

}  // namespace

void Init(Model& m, int inst) {
  GearHuntingStates& s = m.state.gearHunting[inst];
  std::memset(&s, 0, sizeof s);
  s.upDownRateMemory = NA;
  s.downUpRateMemory = NA;
  GearHuntingOutputs& o = m.signal.gearHunting[inst];
  std::memset(&o, 0, sizeof o);
  o.upDownRate = NA;
  o.downUpRate = NA;
}

void Run(Model& m, int inst) {
  GearHuntingStates& s = m.state.gearHunting[inst];
  GearHuntingOutputs& o = m.signal.gearHunting[inst];
  const AcceptanceSignals& a = m.signal.acceptance[inst];
  const uint8_t mode = m.params.gearboxMode;
  const float t = a.instanceTime;
  s.accumulatedTime += t - s.previousTime;
  HuntingDetector(m, inst, s, s.accumulatedTime * 0.001f);

  // Counted only with the engine brake not fully on and the gearbox
  // signals consistent.
  const float mask = a.stageMask != 0 ? m.input.in20 : 0.0f;
  const bool gearboxConsistent =
      mode != 1 ? a.gearboxStatusA != 0 && a.gearboxStatusB != 0
                : a.shiftModeAccepted != 0 && a.shiftMode == 0;
  const bool counted = mask != kFullStageMask && gearboxConsistent;
  const float qualified = m.state.usage[inst].qualifiedDistance;
  if (counted) {
    s.countedUpDown += s.upDownCount - s.previousUpDownCount;
    s.countedUpDownDistance += qualified - s.previousUpDownDistance;
    s.countedDownUp += s.downUpCount - s.previousDownUpCount;
    s.countedDownUpDistance += qualified - s.previousDownUpDistance;
  }

  const bool enabled = a.timeAccepted != 0 && a.gearInput != 0 && a.vehicleSpeed != 0 &&
                       WarmedUp(m, inst) && m.signal.drivingScoreFrame[inst].gearModeWarmUp != 0;
  if (enabled) {
    s.upDownRateMemory =
        s.countedUpDown / std::max(s.countedUpDownDistance * 0.001f, 0.001f) * 100.0f;
    s.downUpRateMemory =
        s.countedDownUp / std::max(s.countedDownUpDistance * 0.001f, 0.001f) * 100.0f;
  }
  o.upDownRate = s.upDownRateMemory;
  o.downUpRate = s.downUpRateMemory;
  o.upDownEvent = enabled && counted ? s.upDownEvent : uint8_t{0};
  o.downUpEvent = enabled && counted ? s.downUpEvent : uint8_t{0};

  s.previousTime = t;
  s.gearBefore = s.previousGear;
  s.previousGear = m.signal.gearNumber[inst].currentGear;
  s.previousUpDownCount = s.upDownCount;
  s.previousDownUpCount = s.downUpCount;
  s.previousUpDownDistance = qualified;
  s.previousDownUpDistance = qualified;
}

}  // namespace tqv::gear_hunting
