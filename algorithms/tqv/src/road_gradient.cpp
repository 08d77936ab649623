// Road-gradient classification: a speed-dependent exponential filter over
// the altitude input, the gradient over the distance of the step, steps
// counted by gradient class, the wrapper's outputs and, in the mission
// instance, the class shares of the moving time.
#include "tqv_routines.h"
#include "vehicle_usage.h"

#include <algorithm>
#include <iterator>

namespace tqv {

namespace {

// Filter gain over vehicle speed, 0 to 140 km/h in steps of 10.
constexpr uint32_t kGainLast = 14;
constexpr float kGain[kGainLast + 1] = {0.009f, 0.009f, 0.009f, 0.011f, 0.013f,
                                        0.016f, 0.018f, 0.02f,  0.02f,  0.02f,
                                        0.02f,  0.02f,  0.02f,  0.02f,  0.02f};
constexpr float kGainWithoutSpeed = 0.02f;
constexpr float kStartUpSteps = 120.0f;  // the filter follows the input at first
constexpr float kShortestStep = 4.0f;    // m; a shorter step keeps the gradient

// Neither value is 0, so a chart still at 0 takes the default branch of Filter, which clears the
// counters before its first filter step.
enum : uint8_t { kEnabled = 1, kDisabled = 2 };

// Classes in percent; the inner bounds of the slight classes are compared
// in double precision.
void Classify(GradientStates& g, float percent, bool warm) {
  // Cleared before the warm-up check, so a cold step cannot carry an earlier steep-descent flag
  // forward.
  g.steepDescentFlag = 0;
  if (!warm) return;
  // Widening matters at the edge: 0.7f is slightly below the double 0.7, so a gradient of exactly
  // 0.7f or -0.7f percent counts in no class. Exactly -1 and 1.5 still count as slight.
  const double wide = percent;
  if (percent >= -1.0f && wide <= -0.7) {
    g.slightDescentSteps += 1.0f;
  } else if (percent < -1.0f) {
    g.steepDescentSteps += 1.0f;
    g.steepDescentFlag = 1;
  } else if (wide >= 0.7 && percent <= 1.5f) {
    g.slightAscentSteps += 1.0f;
  } else if (percent > 1.5f) {
    g.steepAscentSteps += 1.0f;
  }
}

void FilterStep(UsageContext& c, bool usable) {
  GradientStates& g = c.s.gradient;
  g.stepCounter += 1.0f;
  const float previous = g.previousFilteredAltitude;
  const float distance = c.s.travelledDistance;
  if (!usable) {
    g.filteredAltitude = previous;
    g.gradient = g.lastGradient;
    g.referenceDistance = distance;
    return;
  }
  // For the first 120 steps the output equals the input. After that, with a gain of 0.02, a
  // previous 100 m and an input of 110 m give 100.2 m.
  const float k = g.stepCounter <= kStartUpSteps ? 1.0f : c.sig.altitudeGain;
  g.filteredAltitude = (1.0f - k) * previous + k * c.a.limitedAltitude;
  const float step = distance - g.referenceDistance;
  // The reference moves on short steps too, so distance and altitude difference always span the
  // same step. A rise of 0.2 m over 20 m gives 0.01, classified as 1 percent.
  g.referenceDistance = distance;
  if (step <= kShortestStep) {
    g.gradient = g.lastGradient;
  } else {
    g.gradient = (g.filteredAltitude - previous) / step;
    g.lastGradient = g.gradient;
  }
  // A short step is classified as well, with the gradient kept from the last long enough one.
  Classify(g, g.gradient * 100.0f, WarmedUp(c.m, c.inst));
}

// Leaves the filtered altitude and the held sums alone; only the counters, the reference and the
// last gradient start again.
void RestartFilter(GradientStates& g) {
  g.stepCounter = 0.0f;
  g.referenceDistance = 0.0f;
  g.lastGradient = 0.0f;
  g.slightDescentSteps = 0.0f;
  g.steepDescentSteps = 0.0f;
  g.steepAscentSteps = 0.0f;
  g.slightAscentSteps = 0.0f;
  g.steepDescentFlag = 0;
}

// The ratio is limited before scaling: 30 steps of 120 give 25, and a sum above the divisor gives
// 100. The divisor must not be zero.
float MovingShare(float sum, float divisor) { return Limit(sum / divisor, 0.0f, 1.0f) * 100.0f; }

}  // namespace

namespace road_gradient {

void Filter(UsageContext& c) {
  const AcceptanceSignals& a = c.a;
  GradientStates& g = c.s.gradient;
  UsageSignals& sig = c.sig;
  const bool usable =
      a.altitude != 0 && a.limitedIn14 > 4 && a.limitedIn15 != 0 && c.in.in16 < 10.0f;
  sig.altitudeUsable = usable ? 1 : 0;
  sig.altitudeGain = a.vehicleSpeed != 0
                         ? EvenlySpacedTable(c.in.in12, 0.0f, 10.0f, kGain, kGainLast)
                         : kGainWithoutSpeed;

  switch (g.chart) {
    case kEnabled:
      if (usable) {
        FilterStep(c, usable);
      } else {
        // Unusable steps still use up the start-up period, while the reference distance stays, so
        // the first step after a gap spans the whole gap.
        g.stepCounter += 1.0f;
        g.chart = kDisabled;
      }
      break;
    case kDisabled:
      if (usable) {
        g.chart = kEnabled;
        FilterStep(c, usable);
      } else {
        g.stepCounter += 1.0f;
      }
      break;
    default:
      RestartFilter(g);
      g.chart = kEnabled;
      FilterStep(c, usable);
      break;
  }

  const bool warm = WarmedUp(c.m, c.inst);
  const bool located = a.timeAccepted != 0 && a.vehicleSpeed != 0 && a.altitude != 0;
  sig.located = located ? 1 : 0;
  sig.filteredAltitude = located ? g.filteredAltitude : g.heldFilteredAltitude;
  g.heldFilteredAltitude = sig.filteredAltitude;
  sig.gradient = located && warm ? g.gradient : 0.0f;
  sig.steepDescent = located ? g.steepDescentFlag : 0;
  // Must follow the chart, since FilterStep needs the value of the step before.
  g.previousFilteredAltitude = g.filteredAltitude;
  if (usable && warm && located) {
    g.heldSteepAscentSum = g.steepAscentSteps;
    g.heldSteepDescentSum = g.steepDescentSteps;
    g.heldSlightAscentSum = g.slightAscentSteps;
    g.heldSlightDescentSum = g.slightDescentSteps;
  }
}

void Shares(UsageContext& c) {
  GradientStates& g = c.s.gradient;
  if (c.sig.altitudeUsable != 0) {
    const float moving = std::max(c.s.movingSteps, 0.001f);
    const float slightAscent = MovingShare(g.heldSlightAscentSum, moving);
    const float steepAscent = MovingShare(g.heldSteepAscentSum, moving);
    const float slightDescent = MovingShare(g.heldSlightDescentSum, moving);
    const float steepDescent = MovingShare(g.heldSteepDescentSum, c.s.movingDivisor);
    g.shares[0] = slightAscent;
    g.shares[1] = steepAscent;
    g.shares[2] = slightDescent;
    g.shares[3] = steepDescent;
    // The remainder covers steps in no class: shares of 10, 5, 12 and 3 leave 70.
    g.shares[4] = 100.0f - (steepDescent + steepAscent + slightAscent + slightDescent);
  }
  // The outputs keep their last copy while the instance is cold or not located, even if the shares
  // above were just recalculated.
  if (WarmedUp(c.m, c.inst) && c.sig.located != 0)
    std::copy(std::begin(g.shares), std::end(g.shares), std::begin(g.shareOutputs));
}

// Relies on the flags Filter sets. The sum goes to the signal only; the held count it starts from
// is not changed here.
void CountUsableSteps(UsageContext& c) {
  const bool counts = c.sig.located != 0 && c.sig.altitudeUsable != 0 && c.sig.steepDescent == 0;
  c.sig.usableAltitudeSteps = c.s.held.usableAltitudeSteps + (counts ? 1.0f : 0.0f);
}

}  // namespace road_gradient

}  // namespace tqv
