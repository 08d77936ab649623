/*
 * Turns the latched inputs into an attention index, two warnings, a monitoring state and a gear,
 * one 40 ms step per StepModel call. Each running step filters speed and steering and judges
 * whether monitoring may run; while it may, steering activity is measured and its excess over a
 * speed- and load-dependent reference is integrated into the index. Gear, distance, load averaging
 * and path curvature are renewed only on every 25th step. ModelState carries the memory between
 * steps and ModelSignals hands results from stage to stage, so the stages depend on their call
 * order.
 */
#include "vkr_model.h"

#include "vkr_fixed.h"

#include <algo/algo_routines.h>

#include <cmath>

namespace hu::vkr {

namespace {

using namespace fx;

// Calibration.
constexpr float kSpeedThreshold = 55.0f;
constexpr float kCurvatureThreshold = 0.0125f;
constexpr float kWarningThreshold2 = 75.0f;
constexpr float kWarningThreshold1 = 50.0f;

// 25 steps of 0.04 s make one tick per second, and the rate in SteeringActivity multiplies by 25
// for the same reason; the three have to change together.
constexpr float kStepSeconds = 0.04f;
constexpr int8_t kStepsPerTick = 25;
constexpr float kKmhToMs = 0.2777778f;
constexpr float kLoadAtStart = 40000.0f;
// 3000 steps of 0.04 s are 120 seconds.
constexpr int32_t kWarningSteps = 3000;
constexpr int32_t kWarningCountMax = 80000;

constexpr float Clamp(float v, float lo, float hi) {
  // NaN passes unchanged: neither comparison holds.
  return v >= hi ? hi : (v <= lo ? lo : v);
}
constexpr int32_t ClampI(int32_t v, int32_t lo, int32_t hi) {
  return v > hi ? hi : (v < lo ? lo : v);
}

// Puts each chart in its not-entered state, so its default branch runs first. The band-pass,
// activity, integral and warning-timer fields are not set here: clearing the two prevEnable fields
// makes the next enabled step an edge, on which SteeringActivity and AttentionIndex zero them. The
// pause counter is set when its state is entered.
void Initialise(ModelState& st) {
  st.averagedLoad = kLoadAtStart;
  // The first step counts to 0, so the first tick comes at step 26 and the following ones every 25
  // steps.
  st.tickCounter = -1;
  st.conditionChart = kCondNotEntered;
  st.monitorChart = kMonNotEntered;
  st.learningChart = kLearnNotEntered;
  st.loadChart = kLoadNotEntered;
  st.monitoringState = kStateImplausible;
  st.conditionFlag = 0;
  st.confirmedFlag = 0;
  st.learningFlag = 0;
  st.holdCounter = 0;
  st.distance = 0;
  st.upshiftCount = 0;
  st.prevRawGear = 0;
  st.currentGear = 0;
  st.prevTickSpeed = 0;
  st.speedX1 = st.speedX2 = st.speedY1 = st.speedY2 = 0;
  for (int32_t& x : st.steerX) x = 0;
  st.timeInCondition = 0;
  st.prevCondition = 0;
  st.prevEnableActivity = 0;
  st.prevEnableAttention = 0;
}

void ConditionInputs(const ModelInputs& in, ModelSignals& sig) {
  sig.speed = Clamp(in.speed, 0.0f, 120.0f);
  sig.speedPlausible = in.valid[1] != 0;
  // The ranges are written as conditions to be met, so a NaN fails them and counts as implausible.
  const bool anglePlausible =
      in.valid[0] != 0 && in.steeringAngle >= -1080.0f && in.steeringAngle <= 1080.0f;
  const bool curvaturePlausible = in.valid[6] != 0 && in.curvature6 >= -10.0f &&
                                  in.curvature6 <= 10.0f && in.valid[7] != 0 &&
                                  in.curvature7 >= -10.0f && in.curvature7 <= 10.0f;
  sig.inputsPlausible = sig.speedPlausible && anglePlausible && in.valid[2] != 0 &&
                        in.valid[3] != 0 && in.valid[5] != 0 && in.load >= 0.0f &&
                        curvaturePlausible;
  sig.halfGearsPlausible = in.valid[9] != 0 && (in.halfGear9 == -5 || in.halfGear9 == 130) &&
                           in.valid[10] != 0 && (in.halfGear10 == 20 || in.halfGear10 == 130);
  sig.selectorPlausible = in.valid[4] != 0 && in.selector >= -2 && in.selector <= 24;
  // The gearbox kind admits every value: its plausibility is its valid byte.
  sig.splitGearbox = in.gearboxKind >= 3 && in.valid[11] != 0;
}

void Tick(ModelState& st, ModelSignals& sig) {
  // A restored counter outside 0 ... 24 restarts at the next step instead
  // of running through the whole 8-bit range.
  const int next = st.tickCounter + 1;
  sig.tick = next >= kStepsPerTick;
  st.tickCounter = static_cast<int8_t>(sig.tick ? 0 : next);
  // Scales the warning thresholds in AttentionIndex; once set, no later step lowers it.
  if (sig.tick) sig.armed = 1.0f;
}

// With a split gearbox, position p covers gears 2p-1 and 2p, and the order of the two half-gear
// signals picks one. For p = 3, -5 against 20 gives 5 and 130 against 20 gives 6. Equal signals,
// as with 130 on both, give 0, which CurrentGear can bridge.
int8_t RawGear(const ModelInputs& in, const ModelSignals& sig) {
  if (!sig.splitGearbox) return in.selector;
  const int p = in.selector;
  if (p >= 1 && p <= 8) {
    if (in.halfGear9 < in.halfGear10) return static_cast<int8_t>(2 * p - 1);
    if (in.halfGear9 > in.halfGear10) return static_cast<int8_t>(2 * p);
  }
  return in.selector < 0 ? int8_t{-1} : int8_t{0};
}

void CurrentGear(const ModelInputs& in, ModelState& st, ModelSignals& sig) {
  int8_t raw = RawGear(in, sig);
  // At 30 or more, a reading of 0 is replaced by the previous raw gear for up to six ticks, as the
  // counter runs from 0 to 6. The seventh such tick lets the 0 through and restarts the counter.
  if (sig.splitGearbox && sig.speed >= 30.0f && raw == 0 && st.holdCounter <= 5) {
    ++st.holdCounter;
    raw = st.prevRawGear;
  } else {
    st.holdCounter = 0;
  }
  st.prevRawGear = raw;
  sig.rawGear = raw;
  const bool valid = sig.splitGearbox
                         ? sig.selectorPlausible && sig.halfGearsPlausible && sig.speedPlausible
                         : sig.selectorPlausible;
  const int8_t previous = st.currentGear;
  // Without plausible signals the last good gear stays, and no upshift is counted.
  if (valid) st.currentGear = raw;
  // Changes from or to a negative gear do not count. The cap of 20 lies above the 10 that
  // LearningChartStep asks for.
  if (previous < st.currentGear && previous >= 0 && st.currentGear >= 0 && st.upshiftCount < 20)
    ++st.upshiftCount;
}

void LearningChartStep(ModelState& st) {
  switch (st.learningChart) {
    case kLearnWaiting:
      // Either ten upshifts or 3000 m is enough. The learned state has no way back except through
      // Initialise.
      if (st.upshiftCount >= 10 || st.distance >= 3000.0f) {
        st.learningChart = kLearnLearned;
        st.learningFlag = 1;
      }
      break;
    case kLearnLearned:
      break;
    default:  // first execution
      st.learningChart = kLearnWaiting;
      st.learningFlag = 0;
      break;
  }
}

void AverageLoad(const ModelInputs& in, ModelState& st) {
  // A slow low-pass at one update per tick: an average of 40000 and a load of 50000 give 1000 +
  // 39200 = 40200. Until learning is done the start value stands.
  if (st.learningFlag != 0) st.averagedLoad = 0.02f * in.load + 0.98f * st.averagedLoad;
}

void LoadChartStep(const ModelInputs& in, ModelState& st, const ModelSignals& sig) {
  switch (st.loadChart) {
    case kLoadAveraging:
      if (in.load >= 57000.0f || sig.speed < 5.0f) {
        st.loadChart = kLoadPaused;
        st.pauseCounter = 1;
      } else {
        AverageLoad(in, st);
      }
      break;
    case kLoadPaused:
      // The counter starts at 1 and has to pass 30, so averaging resumes at the 31st tick after
      // the pause began at the earliest. Pausing below 5 but resuming only above 20 keeps the
      // chart from toggling at low speed.
      if (st.pauseCounter > 30 && sig.speed > 20.0f) {
        st.loadChart = kLoadAveraging;
        AverageLoad(in, st);
      } else if (st.pauseCounter < INT32_MAX) {
        ++st.pauseCounter;
      }
      break;
    default:  // first execution
      st.loadChart = kLoadAveraging;
      break;
  }
}

void PerSecond(const ModelInputs& in, ModelState& st, const ModelSignals& sig) {
  // The speed of the previous tick is taken as held for one second, so 90 km/h adds 25 m. The
  // first tick after Initialise adds nothing.
  st.distance = Clamp(st.distance + st.prevTickSpeed * kKmhToMs, 0.0f, 1e10f);
  st.prevTickSpeed = sig.speed;
  LearningChartStep(st);
  LoadChartStep(in, st, sig);
}

// Second-order low-pass of the speed, unity gain at steady state.
void SpeedFilter(const ModelInputs& in, ModelState& st, ModelSignals& sig) {
  // Speed enters in units of 1/128 and the filter gain of about 2^15 brings the output to units of
  // 2^-22. A NaN that passed Clamp becomes 0 here.
  const int32_t x = FloatToFixedS(sig.speed, 7);
  const uint32_t p0 = MulSU_ZeroU(x, 347u, 6);
  const uint32_t p1 = MulSU_ZeroU(st.speedX1, 347u, 5);
  const uint32_t p2 = MulSU_ZeroU(st.speedX2, 347u, 6);
  const uint32_t p01 = AddU(p0, p1);
  // The products saturate in the unsigned range, so both are cut to the signed maximum before the
  // signed addition.
  const int32_t s = AddS(static_cast<int32_t>(p01 > kS32Max ? kS32Max : p01),
                         static_cast<int32_t>(p2 > kS32Max ? kS32Max : p2));
  const int32_t t = Shr(s, 10);
  // Subtracting the product with the negative coefficient adds it: y = t + 1.99886 y1 - 0.99886
  // y2. The poles lie so close to 1 that small changes to these constants shift the steady-state
  // gain strongly.
  const int32_t y = SubS(SubS(t, MulSS_Zero(st.speedY1, -1073131199, 29)),
                         Shr(MulSU_Zero(st.speedY2, 268130317u, 27), 1));
  st.speedX2 = st.speedX1;
  st.speedX1 = x;
  st.speedY2 = st.speedY1;
  st.speedY1 = y;
  sig.speedFilterRaw = y;
  // 0x1E000000 is 120 * 2^22, the same upper limit as the input speed. Only the float copy is
  // limited; the delay line keeps the raw value.
  sig.filteredSpeed = static_cast<float>(ClampI(y, 0, 0x1E000000)) * 2.38418579e-7f;  // 2^-22

  static constexpr float kBreakpoints[] = {20.0f, 55.0f, 80.0f, 100.0f};
  static constexpr float kActivity[] = {15.5f, 15.5f, 11.1f, 11.1f};
  sig.load = Clamp(st.averagedLoad, 5000.0f, 60000.0f);
  const float reference = algo::InterpolateClamped(sig.filteredSpeed, kBreakpoints, kActivity, 3) -
                          Clamp(in.referenceOffset, -100.0f, 5.0f);
  // The load factor is close to 1 at the start load: 5.44e-6 * 40000 + 0.783 = 1.0006. Heavier
  // loads raise the reference.
  sig.referenceActivity = reference * (5.44e-6f * sig.load + 0.783f);
}

// The result is |atan(0.14366578 * d) / v|, with d forced to 0 up to 5 km/h. At v = 20 m/s, d = 2
// gives about 0.28 / 20 = 0.014, above the 0.0125 limit; d = 0 gives 0.00001. The value stands
// until the next tick.
void PathCurvature(const ModelInputs& in, ModelSignals& sig) {
  const float v = sig.speed * kKmhToMs;
  const float d = v > 1.3888889f ? in.curvature7 - in.curvature6 : 0.0f;
  const float a = std::atan(d * 0.14366578f);
  const float r = a == 0.0f ? 100000.0f : v / a;
  sig.curvature = (std::fabs(r) == 1.0f || r == 0.0f) ? 0.0f : std::fabs(1.0f / r);
}

// Nine-tap symmetric FIR of the steering angle, accumulated in the order
// and with the roundings the filter was designed with.
void SteeringFilter(const ModelInputs& in, ModelState& st, ModelSignals& sig) {
  // The angle enters in units of 1/64. The taps mirror around x[3] and sum to about 2^14, which
  // gives an output in units of 2^-20 at roughly unity gain. Mirrored taps reach the same weight
  // through different shifts, so a constant cannot be changed without its shifts.
  const int32_t x0 = FloatToFixedS(Clamp(in.steeringAngle, -1100.0f, 1100.0f), 6);
  const int32_t* x = st.steerX;  // x[0] = x(k-1)
  constexpr int32_t kSigned84 = static_cast<int32_t>(0x84FA0B3Fu);
  const int32_t a = MulSU_Nearest(x[0], 0x04C0177Bu, 12);
  const int32_t b = ShrRound(MulSU_Nearest(x0, 0xF3BD39DFu, 18), 6);
  const int32_t s1 = AddS(a, b);
  const int32_t c = MulSS_Nearest(kSigned84, x[1], 17);
  const int32_t s2 = AddS(c, ShrRound(s1, 2));
  const int32_t d = MulSU_Nearest(x[2], 0xDE1C38DBu, 17);
  const int32_t s3 = AddS(ShrRound(d, 1), ShrRound(s2, 1));
  const int32_t e = MulSU_Nearest(x[3], 0x5EA30589u, 16);
  const int32_t s4 = AddS(ShrRound(e, 1), ShrRound(s3, 2));
  const int32_t f = MulSU_Nearest(x[4], 0xDE1C38DBu, 17);
  const int32_t s5 = AddS(s4, ShrRound(f, 3));
  const int32_t g = MulSS_Nearest(kSigned84, x[5], 17);
  const int32_t s6 = AddS(s5, ShrRound(g, 3));
  const int32_t h = MulSU_Nearest(x[6], 0x4C0177B5u, 16);
  const int32_t s7 = AddS(s6, ShrRound(h, 5));
  const int32_t i = MulSU_Nearest(x[7], 0xF3BD39DFu, 18);
  const int32_t y = AddS(s7, ShrRound(i, 11));
  // Moves from the oldest end so that no sample is overwritten before it is copied. It has to
  // follow the tap products, since x points into this same array.
  for (int k = 7; k > 0; --k) st.steerX[k] = st.steerX[k - 1];
  st.steerX[0] = x0;
  sig.steeringFixed = x0;
  sig.steeringFilterRaw = y;
  sig.filteredSteering = static_cast<float>(y) * 9.53674316e-7f;  // 2^-20
  // 0x3200000 is 50 * 2^20, so the band-pass sees at most 50 either way.
  sig.clampedSteering = ClampI(y, -0x3200000, 0x3200000);
}

void MonitoringCondition(const ModelInputs& in, ModelState& st, ModelSignals& sig) {
  const float limit = Clamp(in.steeringLimit, 0.0f, 50.0f);
  sig.condition = sig.speed > kSpeedThreshold && std::fabs(sig.filteredSteering) < limit &&
                  in.flag2 == 0 && in.flag3 == 0 && sig.curvature < kCurvatureThreshold &&
                  sig.inputsPlausible;
  const float now = sig.condition ? 1.0f : 0.0f;
  const float before = st.prevCondition != 0 ? 1.0f : 0.0f;
  // The previous step's condition adds 0.04 s, so the first true step adds nothing and 180 s takes
  // about 4500 more. A false step multiplies the old time by 0 and leaves at most 0.04.
  st.timeInCondition = Clamp(now * st.timeInCondition + kStepSeconds * before, 0.0f, 10000.0f);
  st.prevCondition = sig.condition ? 1 : 0;
  sig.flag180 = st.timeInCondition >= 180.0f;

  // The chart moves at most one state per step, and a single step without the condition drops it
  // to off, after which the full 180 s are needed again.
  switch (st.conditionChart) {
    case kCondOff:
      if (sig.condition) st.conditionChart = kCondOn;
      break;
    case kCondOn:
      if (sig.condition && sig.flag180) st.conditionChart = kCondConfirmed;
      else if (!sig.condition) st.conditionChart = kCondOff;
      break;
    case kCondConfirmed:
      if (!sig.condition) st.conditionChart = kCondOff;
      break;
    default:  // first execution
      st.conditionChart = kCondOff;
      break;
  }
  st.conditionFlag = st.conditionChart == kCondOn || st.conditionChart == kCondConfirmed;
  st.confirmedFlag = st.conditionChart == kCondConfirmed;
}

// Uses the flags MonitoringCondition set in this same step. Implausible inputs are tested first in
// every state, and monitoring is reached only through the steady state.
void MonitoringStateChart(ModelState& st, const ModelSignals& sig) {
  const bool condition = st.conditionFlag != 0;
  switch (st.monitorChart) {
    case kMonImplausible:
      if (sig.inputsPlausible) st.monitorChart = kMonWaiting;
      break;
    case kMonWaiting:
      if (!sig.inputsPlausible) st.monitorChart = kMonImplausible;
      else if (condition) st.monitorChart = kMonSteady;
      break;
    case kMonSteady:
      if (!sig.inputsPlausible) st.monitorChart = kMonImplausible;
      else if (condition && st.confirmedFlag != 0) st.monitorChart = kMonMonitoring;
      else if (!condition) st.monitorChart = kMonWaiting;
      break;
    case kMonMonitoring:
      if (!sig.inputsPlausible) st.monitorChart = kMonImplausible;
      else if (!condition) st.monitorChart = kMonWaiting;
      break;
    default:  // first execution
      st.monitorChart = sig.inputsPlausible ? kMonWaiting : kMonImplausible;
      break;
  }
  st.monitoringState = static_cast<uint8_t>(st.monitorChart - 1);
}

// Band-pass, rate, magnitude and activity low-pass of the steering angle.
void SteeringActivity(const ModelInputs& in, ModelState& st, ModelSignals& sig) {
  const bool edge = st.prevEnableActivity < in.enable;
  st.prevEnableActivity = in.enable;
  // While the condition is off the filter memory stands still and is picked up again later; only
  // the enable edge clears it. That edge also runs the filter once whatever the condition.
  if (!edge && st.conditionFlag == 0) return;
  if (edge) {
    st.bandX1 = st.bandX2 = 0;
    for (int32_t& y : st.bandY) y = 0;
    st.prevBandPassed = 0;
    st.activityQ1 = st.activityQ2 = 0;
    st.activityY1 = st.activityY2 = 0;
  }

  // The three input taps weigh 1, -2 and 1 times kB / 2^28, so a constant steering angle cancels
  // out and only movement passes.
  constexpr uint32_t kB = 1481479389u;
  const int32_t x = sig.clampedSteering;
  const int32_t p0 = MulSU_Zero(x, kB, 26);
  const int32_t p1 = MulSS_Zero(-1481479389, st.bandX1, 26);
  const int32_t q = AddS(Shr(p0, 1), p1);
  const int32_t r = AddS(Shr(q, 1), Shr(MulSU_Zero(st.bandX2, kB, 26), 2));
  const int32_t u = SubS(Shr(r, 6), MulSS_Zero(-1884422633, st.bandY[0], 28));
  const int32_t v = SubS(Shr(u, 1), Shr(MulSU_Zero(st.bandY[1], 2500445191u, 28), 1));
  const int32_t w = SubS(v, Shr(MulSS_Zero(-1491004321, st.bandY[2], 27), 2));
  const int32_t y = SubS(w, Shr(MulSU_Zero(st.bandY[3], 676532185u, 26), 4));
  st.bandX2 = st.bandX1;
  st.bandX1 = x;
  st.bandY[3] = st.bandY[2];
  st.bandY[2] = st.bandY[1];
  st.bandY[1] = st.bandY[0];
  st.bandY[0] = y;
  sig.bandPassRaw = y;

  sig.bandPassed = Clamp(static_cast<float>(y) * 4.76837158e-7f, -50.0f, 50.0f);  // 2^-21
  // The change over one 0.04 s step times 25 is a rate per second: 0.2 becomes 5.
  sig.rate = Clamp((sig.bandPassed - st.prevBandPassed) * 25.0f, -300.0f, 300.0f);
  st.prevBandPassed = sig.bandPassed;
  sig.magnitude = std::sqrt(sig.rate * sig.rate + sig.bandPassed * sig.bandPassed);
  // The factor 0.01 makes the value fit 32 bits: the largest magnitude, about 304, becomes 3.04 *
  // 2^27, some 408 million. The output scale 7.4505806e-7 is 100 * 2^-27 and undoes it.
  const uint32_t q0 = FloatToFixed(sig.magnitude * 0.01f, 27);
  sig.magnitudeFixed = q0;

  constexpr uint32_t kQ = 1455668631u;
  const uint32_t a = MulUU_Down(q0, kQ, 28);
  const uint32_t b = MulUU_Down(st.activityQ1, kQ, 28);
  const uint32_t c = MulUU_Down(st.activityQ2, kQ, 28);
  const uint32_t s = AddU(AddU(b, a >> 1) >> 1, c >> 2);
  const int32_t t = static_cast<int32_t>(s >> 22);
  const int32_t uu = AddS(t, MulSU_Zero(st.activityY1, 1073131199u, 28));
  const int32_t ya = SubS(Shr(uu, 1), Shr(MulSU_Zero(st.activityY2, 268130317u, 26), 2));
  st.activityQ2 = st.activityQ1;
  st.activityQ1 = q0;
  st.activityY2 = st.activityY1;
  st.activityY1 = ya;
  sig.activityRaw = ya;
  sig.steeringActivity = static_cast<float>(ya) * 7.4505806e-7f;
}

// One warning timer: counts consecutive steps with the index above the
// threshold; the flag holds from the 3001st.
int32_t WarningCount(bool above, bool prevAbove, int32_t prevCount) {
  // The first step above gives prevCount + 0 and the next ones add 1 each, starting from 0. A step
  // below gives -1 or 0, which the clamp turns into 0. The 64-bit sum cannot overflow even for a
  // restored count at the 32-bit limit.
  const int64_t count = (above ? int64_t{prevCount} : -1) + (prevAbove ? 1 : 0);
  return static_cast<int32_t>(count < 0 ? 0 : (count > kWarningCountMax ? kWarningCountMax : count));
}

void AttentionIndex(const ModelInputs& in, ModelState& st, ModelSignals& sig) {
  const bool edge = st.prevEnableAttention < in.enable;
  st.prevEnableAttention = in.enable;
  // Until monitoring is confirmed, the integral and both timers keep their values rather than
  // being cleared.
  if (!edge && st.confirmedFlag == 0) return;
  if (edge) {
    st.prevDeviation = 0;
    st.integral = 0;
    st.warningCount2 = st.warningCount1 = 0;
    st.prevAbove2 = st.prevAbove1 = 0;
  }
  sig.deviation = sig.steeringActivity - sig.referenceActivity;
  // Integrates the previous step's deviation, and the floor of 0 stops low activity from building
  // up credit. A steady deviation of 2.5 adds 0.1 per step, so the integral reaches 750, an index
  // of 75, after 7500 steps or 300 s.
  st.integral = Clamp(st.integral + kStepSeconds * st.prevDeviation, 0.0f, 2500.0f);
  st.prevDeviation = sig.deviation;
  sig.attentionIndex = st.integral * 0.1f;

  sig.above2 = sig.attentionIndex >= kWarningThreshold2 * sig.armed;
  sig.above1 = sig.attentionIndex >= kWarningThreshold1 * sig.armed;
  st.warningCount2 = WarningCount(sig.above2, st.prevAbove2 != 0, st.warningCount2);
  st.warningCount1 = WarningCount(sig.above1, st.prevAbove1 != 0, st.warningCount1);
  st.prevAbove2 = sig.above2 ? 1 : 0;
  st.prevAbove1 = sig.above1 ? 1 : 0;
}

void Results(ModelState& st, ModelSignals& sig) {
  // The timers stand still outside monitoring, so without this gate a full count would keep its
  // warning on.
  const bool monitoring = st.monitoringState == kStateMonitoring;
  sig.warning2 = monitoring && st.warningCount2 >= kWarningSteps;
  sig.warning1 = monitoring && st.warningCount1 >= kWarningSteps;
}

}  // namespace

Model& TheModel() {
  static Model model;
  return model;
}

void StepModel(Model& model) {
  ModelInputs& in = model.in;
  ModelState& st = model.state;
  ModelSignals& sig = model.sig;
  // Stopping only marks the mode; the state is set up afresh at the next enabled step.
  if (in.enable == 0) {
    if (st.mode == kModeRunning) st.mode = kModeStopped;
    return;
  }
  // Any mode but running (also a damaged restored one) initialises.
  if (st.mode != kModeRunning) {
    Initialise(st);
    st.mode = kModeRunning;
  }
  ConditionInputs(in, sig);
  Tick(st, sig);
  // These run before SpeedFilter, which uses the averaged load for the reference activity.
  if (sig.tick) {
    CurrentGear(in, st, sig);
    PerSecond(in, st, sig);
  }
  SpeedFilter(in, st, sig);
  if (sig.tick) PathCurvature(in, sig);
  SteeringFilter(in, st, sig);
  MonitoringCondition(in, st, sig);
  MonitoringStateChart(st, sig);
  SteeringActivity(in, st, sig);
  AttentionIndex(in, st, sig);
  Results(st, sig);
}

// The disabled step ends a running model, so the enabled one initialises it and renews the signals
// from the inputs still latched. Replacing the state last discards what that step left in it;
// inputs and signals are kept.
void ResetModel(Model& model) {
  model.in.enable = 0;
  StepModel(model);
  model.in.enable = 1;
  StepModel(model);
  model.state = ModelState{};
}

}  // namespace hu::vkr
