// Score formulas of the driving-score block: each measurement of the first
// half graded on 0..100 against reference lines over the mean driving
// speed, with a confidence and an availability flag, then combined into
// the braking, gear-hunting, driving and gear groups and the top score.
// Values that a score holds while its condition fails are those of the
// step before; UpdateHeldValues stores them at the end of the step.
#include "driving_score.h"
#include "tqv_routines.h"
#include "vehicle_usage.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

namespace tqv::driving_score {

namespace {

constexpr float kSmallestSpan = 0.000001f;
constexpr float kLeastUnevenness = 0.0015f;  // per km; below it the grade holds
constexpr float kSmootherGain = 0.08f;
constexpr float kLowScore = 60.0f;
// Score 1 published as y * k(y): low grades are stretched.
constexpr float kScore1Stretch[] = {3.0f, 3.0f, 2.66f, 2.33f, 2.0f, 1.5f,
                                    1.0f, 1.0f, 1.0f,  1.0f,  1.0f};
constexpr uint32_t kLastStretch = std::size(kScore1Stretch) - 1;

// Group weights.
constexpr float kBrakingShareWeight = 0.1f;
constexpr float kAnticipationWeight = 0.6f;
constexpr float kBrakingEnergyWeight = 0.2f;
constexpr float kStopApproachWeight = 0.1f;
constexpr float kUpDownWeight = 0.8f;
constexpr float kDownUpWeight = 0.2f;
constexpr float kFuelUnevennessWeight = 0.2f;
constexpr float kBrakingGroupWeight = 0.8f;
constexpr float kGearGroupWeights[] = {0.0f, 0.85f, 0.15f};  // none, scores 6 and 9

// Members of the braking group, in the order their weights are kept.
constexpr int kBrakingMembers[] = {2, 5, 3, 4};
constexpr int kBrakingMemberCount = 4;

// Gear scores with held grades, by slot.
constexpr int kDownUpSlot = 0, kUpDownSlot = 1, kHuntingSlot = 2, kGearGroupSlot = 3;

bool Available(float value) { return value != NA; }

bool Cond1(const ScoreInputs& in) { return in.T && in.E && in.Q && in.W && in.V && in.G && in.M; }
bool Cond2(const ScoreInputs& in) {
  return in.T && in.S2 && in.RA && in.RB && in.V && in.GP && in.M && in.W;
}
// The inputs of score 3 without the gear count.
bool BrakingEnergyInputs(const ScoreInputs& in) {
  return in.T && in.S2 && in.RA && in.RB && in.G && in.V && in.GP && in.M && in.W;
}
bool Cond3(const ScoreInputs& in) { return BrakingEnergyInputs(in) && in.Ng > 0; }
bool Cond6(const ScoreInputs& in) {
  return in.W && in.T && in.E && in.Q && in.G && in.V && in.M && in.wu;
}
bool CondGearHunting(const ScoreInputs& in) { return in.W && in.wu && in.T && in.G && in.V; }
// Altitude good enough for a braking score to take its selected sample.
bool FlatEnough(const ScoreInputs& in) { return in.AU && !in.SD && in.GP; }

// The held grade that matches the gearbox: with the gear input as the gear
// the one held while the shift mode is 0, else the one held while the
// engine brake is not fully on; NA when the gearbox signals do not fit.
float ByGearbox(const ScoreInputs& in, float gradeA, float gradeB) {
  if (in.mode == 1) return in.C21 ? gradeA : NA;
  return in.SA && in.SB ? gradeB : NA;
}

float ConfidenceByUsableAltitude(float confidence, float usableSteps, float steps) {
  return usableSteps != 0.0f ? usableSteps / steps * confidence : confidence;
}

// The confidence a gear score publishes: its own while the gear mode is
// warm, else the last one that was not 0.
float Latched(float raw, bool warm, float& latch) {
  if (raw != 0.0f) latch = raw;
  return warm ? raw : latch;
}

void HuntingScore(ScoreStep& st, int number, int slot, float rate, GearScoreStates& held) {
  const ScoreInputs& in = st.in;
  DrivingScoreSignals& now = st.now;
  const Graded graded = GearHuntingGrade(in.vm, GearFactor(in.Ng), rate);
  now.gradeA[slot] = in.i21 == 0 && !in.eb ? graded.score : held.gradeA;
  now.gradeB[slot] = in.eb ? held.gradeB : graded.score;
  ScoreRecord& r = now.score[number];
  const bool cond = CondGearHunting(in);
  float raw = 0.0f;
  if (cond) {
    r.value = ByGearbox(in, now.gradeA[slot], now.gradeB[slot]);
    raw = in.gc ? graded.confidence : 0.0f;
  } else {
    r.value = held.value;
  }
  r.flag = now.score[6].flag != 0 && cond && Available(r.value) ? 1 : 0;
  now.rawConfidence[slot] = raw;
  r.confidence = Latched(raw, in.wu, held.confidenceLatch);
}

void GearShiftScore(ScoreStep& st) {
  const ScoreInputs& in = st.in;
  ScoreRecord& r = st.now.score[6];
  const Graded graded = GearShiftGrade(in.vm, st.m.signal.gearShiftAdvisory[st.inst].savingPerKm);
  if (Cond6(in)) {
    r.value = in.gc ? graded.score : NA;
    r.confidence = in.gc ? graded.confidence : 0.0f;
  } else {
    r.value = st.held.gearShift;
    r.confidence = 0.0f;
  }
  const bool gearboxFits =
      (in.SA && in.SB && in.mode == 0) || (in.i21 == 0 && in.mode <= 1 && in.C21);
  r.flag = st.now.gearScoringReady != 0 && gearboxFits && Cond6(in) && Available(r.value) ? 1 : 0;
}

// Score 9: scores 8 and 7 weighed 0.8 and 0.2 (equally when neither is
// available).
void GearHuntingGroup(ScoreStep& st) {
  const ScoreInputs& in = st.in;
  DrivingScoreSignals& now = st.now;
  GearScoreStates& held = st.held.gearHunting;
  const ScoreRecord& downUp = now.score[7];
  const ScoreRecord& upDown = now.score[8];
  const WeightPair w =
      SelectWeightPair(kUpDownWeight, kDownUpWeight, upDown.flag != 0, downUp.flag != 0);
  now.gearHuntingWeights[0] = w.a;
  now.gearHuntingWeights[1] = w.b;
  const Member members[] = {{w.b, downUp.value, downUp.confidence},
                            {w.a, upDown.value, upDown.confidence}};
  const Weighted h = Combine(members, 2, w.b + w.a);
  now.gradeA[kHuntingSlot] = in.i21 == 0 && !in.eb ? h.value : held.gradeA;
  now.gradeB[kHuntingSlot] = in.eb ? held.gradeB : h.value;
  ScoreRecord& r = now.score[9];
  float raw = 0.0f;
  if (CondGearHunting(in)) {
    r.value = ByGearbox(in, now.gradeA[kHuntingSlot], now.gradeB[kHuntingSlot]);
    raw = in.gc ? h.confidence : 0.0f;
  } else {
    r.value = held.value;
  }
  r.flag = (downUp.flag != 0 || upDown.flag != 0) && Available(r.value) && in.wu ? 1 : 0;
  now.rawConfidence[kHuntingSlot] = raw;
  r.confidence = Latched(raw, in.wu, held.confidenceLatch);
}

// Score 10: score 1 (0.2) with the braking group (0.8).
void DrivingGroup(ScoreStep& st) {
  DrivingScoreSignals& now = st.now;
  const ScoreRecord& fuel = now.score[1];
  const ScoreRecord& braking = now.score[kBrakingGroup];
  const bool f1 = fuel.flag != 0, fb = braking.flag != 0;
  ScoreRecord& r = now.score[10];
  if (!st.in.W || (!f1 && !fb)) {
    r.value = st.held.driving;
    r.confidence = 0.0f;
  } else {
    const WeightPair w = SelectWeightPair(kFuelUnevennessWeight, kBrakingGroupWeight, f1, fb);
    const Member members[] = {f1 ? Member{w.a, fuel.value, fuel.confidence} : Member{},
                              fb ? Member{w.b, braking.value, braking.confidence} : Member{}};
    const Weighted d = Combine(members, 2, members[0].weight + members[1].weight);
    r.value = d.value;
    r.confidence = d.confidence;
  }
  r.flag = (f1 || fb) && Available(r.value) ? 1 : 0;
}

// Score 12: the driving and gear groups by their shares of the distance.
void TopScore(ScoreStep& st) {
  DrivingScoreSignals& now = st.now;
  const ScoreRecord& driving = now.score[10];
  const ScoreRecord& gear = now.score[11];
  const bool f10 = driving.flag != 0, f11 = gear.flag != 0;
  const UsageStates& usage = st.m.state.usage[st.inst];
  const WeightPair w = DistanceShares(f10, f11, usage.travelledDistance, usage.qualifiedDistance);
  now.topWeights[0] = w.a;
  now.topWeights[1] = w.b;
  ScoreRecord& r = now.score[12];
  if (!st.in.W || (!f10 && !f11)) {
    r.value = st.held.top;
    r.confidence = 0.0f;
  } else {
    const Member members[] = {{w.b, gear.value, gear.confidence},
                              {w.a, driving.value, driving.confidence}};
    const Weighted t = Combine(members, 2, w.b + w.a);
    r.value = t.value;
    r.confidence = t.confidence;
  }
  r.flag = (f10 || f11) && Available(r.value) ? 1 : 0;
}

}  // namespace

// ---- common routines -------------------------------------------------------------------

float LimitScore(float x) { return Limit(x, 0.0f, 100.0f); }

float Grade(float worst, float best, float x, float smallest) {
  float span = worst - best;
  if (span < smallest) span = smallest;
  return LimitScore((((worst - x) / span) * 7.0f + 3.0f) * 10.0f);
}

float Smooth(SmootherState& s, float alpha, float x, bool enable) {
  if (s.started != 1) {
    s.started = 1;
    s.steps = 0.0f;
  }
  if (enable) {
    s.steps += 1.0f;
    if (s.steps > 1.0f) {
      s.steps = 2.0f;
      s.output = (1.0f - alpha) * s.output + alpha * x;
    } else {
      s.output = x;
    }
  }
  return s.output;
}

double GatedHold(const GatedHoldState& s, bool braking, float x, float v, bool warm,
                 bool speedValid) {
  if (warm && s.previousWarmUp == 0) return double(x);
  if (!braking || v <= 5.0f || !speedValid) return s.held;
  return double(x);
}

WeightPair DistanceShares(bool drivingAvailable, bool gearAvailable, float travelled,
                          float qualified) {
  constexpr float kGearShare = 0.4f;
  if (gearAvailable && !drivingAvailable) return {0.0f, 1.0f};
  if (!drivingAvailable) return {NA, NA};
  if (travelled == 0.0f) return {0.6f, 0.4f};
  const float gear = (kGearShare / travelled) * qualified;
  return {1.0f - gear, gear};
}

Weighted Combine(const Member* members, int count, float weightSum) {
  float carried = 0.0f;
  float weighted = 0.0f;
  for (int i = 0; i < count; ++i) {
    const Member& x = members[i];
    carried += x.weight * x.confidence;
    weighted += x.weight * x.value * x.confidence;
  }
  return {carried == 0.0f ? NA : LimitScore(weighted / carried),
          weightSum == 0.0f ? 0.0f : LimitScore(carried / weightSum)};
}

// ---- grading formulas ------------------------------------------------------------------

float MassFactor1(float mass) { return 1.0f + (mass * 0.001f - 5.6f) * 0.026785716f; }
float MassFactor2(float mass) { return 1.0f + (mass * 0.001f - 5.6f) * 0.16071428f; }
float GearFactor(int8_t gearCount) {
  return 1.0f - (static_cast<float>(gearCount) - 6.0f) * 0.083333336f;
}

float FuelUnevennessGrade(float unevenness, float mass) {
  const float reference = 0.016f * MassFactor1(mass);
  return ((reference - std::min(unevenness, 0.01f)) / std::max(reference, 0.00001f) * 7.0f + 3.0f) *
         10.0f;
}

float FuelUnevennessValue(float smoothed) {
  const float value =
      smoothed * EvenlySpacedTable(smoothed, 0.0f, 10.0f, kScore1Stretch, kLastStretch);
  if (value >= 100.0f) return 100.0f;
  return value <= NA ? NA : value;
}

Reference BrakingShareReference(float vm) { return {45.0f - 0.44f * vm, 4.8f - 0.028f * vm}; }
float BrakingShareConfidence(const Reference& r) { return 2.9394474f * (r.worst - r.best); }

Reference BrakingEnergyReference(float vm, float massFactor2) {
  return {(1100.0f - 12.0f * vm) * massFactor2, (350.0f - 5.0f * vm) * massFactor2};
}
float BrakingEnergyConfidence(const Reference& r, float massFactor2) {
  return ((r.worst - r.best) * 0.0121951215f / massFactor2) * 10.0f;
}

Graded GearShiftGrade(float vm, float savingPerKm) {
  const float worst = 4.0f - 0.04f * vm;  // the best saving is 0
  const float score =
      LimitScore((((worst - savingPerKm) / std::max(worst, 0.001f)) * 7.0f + 3.0f) * 10.0f);
  return {score, vm != 0.0f ? LimitScore(worst * 33.333332f) : 0.0f};
}

Graded GearHuntingGrade(float vm, float gearFactor, float rate) {
  const float worst = (100.0f - 1.1f * vm) * gearFactor;  // the best rate is 0
  const float score =
      LimitScore((((worst - rate) / std::max(worst, 0.001f)) * 7.0f + 3.0f) * 10.0f);
  const float confidence =
      vm != 0.0f ? LimitScore((worst / std::max(gearFactor * 72.5f, 0.001f)) * 100.0f) : 0.0f;
  return {score, confidence};
}

// ---- score steps -----------------------------------------------------------------------

// Until the unevenness first reaches what is graded there is no grade:
// limited, the missing grade would read 0, the worst, and the most even
// driving would be smoothed towards it, published with it and warned about.
void FuelUnevennessInstant(ScoreStep& st) {
  const float unevenness = st.m.signal.torqueSteadiness[st.inst].fuelUnevenness;
  st.now.grade =
      unevenness >= kLeastUnevenness ? FuelUnevennessGrade(unevenness, st.in.mass) : st.held.grade;
  const float graded = Available(st.now.grade) ? LimitScore(st.now.grade) : NA;
  st.now.instant = Cond1(st.in) ? graded : st.held.instant;
}

void FuelUnevennessFlag(ScoreStep& st) {
  const bool cond1 = Cond1(st.in);
  const bool steady = st.now.steadyGear != 0;
  const bool available = Available(st.now.instant);
  ScoreRecord& r = st.now.score[1];
  r.flag = cond1 && steady && available ? 1 : 0;
  st.now.smoothed = Smooth(st.held.smoother, kSmootherGain, st.now.instant, r.flag != 0);
  st.m.signal.drivingScore[st.inst].lowScoreWarning =
      available && st.now.instant <= kLowScore && cond1 && st.in.x != 0 && steady ? 1 : 0;
}

void FuelUnevennessScore(ScoreStep& st) {
  ScoreRecord& r = st.now.score[1];
  r.value = FuelUnevennessValue(st.now.smoothed);
  r.confidence =
      Cond1(st.in) ? LimitScore(st.m.signal.torqueSteadiness[st.inst].steadyShare) : 0.0f;
}

void BrakingShareScore(ScoreStep& st) {
  const ScoreInputs& in = st.in;
  BrakingScoreStates& held = st.held.brakingShare;
  DrivingScoreSignals& now = st.now;
  const Reference ref = BrakingShareReference(in.vm);
  const float grade =
      Grade(ref.worst, ref.best, st.m.signal.brakingShare[st.inst].share, kSmallestSpan);
  now.brakingShareHold = GatedHold(held.hold, in.B, grade, in.v, in.W, in.V);
  const bool cond2 = Cond2(in);
  now.brakingShareSample = cond2 ? now.brakingShareHold : held.sample;
  ScoreRecord& r = now.score[2];
  r.value = FlatEnough(in) ? static_cast<float>(now.brakingShareSample) : held.value;
  r.flag = cond2 && Available(r.value) ? 1 : 0;
  held.steps += 1.0f;
  const float confidence = ConfidenceByUsableAltitude(
      BrakingShareConfidence(ref), st.m.signal.usage[st.inst].usableAltitudeSteps, held.steps);
  r.confidence = cond2 ? LimitScore(confidence) : 0.0f;
  now.brakingWeights[0] = Available(r.value) ? kBrakingShareWeight : 0.0f;
}

void BrakingEnergyValue(ScoreStep& st) {
  const ScoreInputs& in = st.in;
  BrakingScoreStates& held = st.held.brakingEnergy;
  DrivingScoreSignals& now = st.now;
  const Reference ref = BrakingEnergyReference(in.vm, MassFactor2(in.mass));
  const float grade =
      Grade(ref.worst, ref.best, st.m.signal.brakingEnergy[st.inst].perKm, kSmallestSpan);
  now.brakingEnergyHold = GatedHold(held.hold, in.B, grade, in.v, in.W, in.V);
  now.brakingEnergySample = Cond3(in) ? now.brakingEnergyHold : held.sample;
  ScoreRecord& r = now.score[3];
  r.value = FlatEnough(in) ? static_cast<float>(now.brakingEnergySample) : held.value;

  // Score 5 as the anticipation block published it.
  const AnticipationOutputs& anticipation = st.m.signal.anticipation[st.inst];
  now.score[5] = {anticipation.meanScore, anticipation.densityIndex, anticipation.available, {}};
  now.brakingWeights[1] = Available(now.score[5].value) ? kAnticipationWeight : 0.0f;
  now.brakingWeights[2] = Available(r.value) ? kBrakingEnergyWeight : 0.0f;
}

void TakeStopApproach(ScoreStep& st) {
  st.now.score[4] = st.m.signal.stopApproach[st.inst].score;
  st.now.brakingWeights[3] = Available(st.now.score[4].value) ? kStopApproachWeight : 0.0f;
}

void BrakingGroup(ScoreStep& st) {
  const ScoreInputs& in = st.in;
  DrivingScoreSignals& now = st.now;
  ScoreRecord& energy = now.score[3];
  energy.flag = BrakingEnergyInputs(in) && Available(energy.value) ? 1 : 0;
  BrakingScoreStates& held = st.held.brakingEnergy;
  held.steps += 1.0f;
  const float f2 = MassFactor2(in.mass);
  const float confidence =
      ConfidenceByUsableAltitude(BrakingEnergyConfidence(BrakingEnergyReference(in.vm, f2), f2),
                                 st.m.signal.usage[st.inst].usableAltitudeSteps, held.steps);
  energy.confidence = Cond3(in) ? LimitScore(confidence) : 0.0f;

  bool flags[kBrakingMemberCount];
  bool any = false;
  for (int i = 0; i < kBrakingMemberCount; ++i) {
    flags[i] = now.score[kBrakingMembers[i]].flag != 0;
    any = any || flags[i];
  }
  NormaliseWeights(now.brakingWeights, flags, kBrakingMemberCount, now.brakingNormalised);
  ScoreRecord& group = now.score[kBrakingGroup];
  if (!in.W || !any) {
    group.value = st.held.brakingGroup;
    group.confidence = 0.0f;
  } else {
    // A member that is not available counts 0 in every sum.
    Member members[kBrakingMemberCount] = {};
    float weightSum = 0.0f;
    for (int i = 0; i < kBrakingMemberCount; ++i) {
      if (!flags[i]) continue;
      const ScoreRecord& s = now.score[kBrakingMembers[i]];
      members[i] = {now.brakingNormalised[i], s.value, s.confidence};
      weightSum += now.brakingNormalised[i];
    }
    const Weighted g = Combine(members, kBrakingMemberCount, weightSum);
    group.value = g.value;
    group.confidence = g.confidence;
  }
  group.flag = any && Available(group.value) ? 1 : 0;
}

// Score 11: score 6 (0.85) with score 9 (0.15).
void GearGroup(ScoreStep& st) {
  const ScoreInputs& in = st.in;
  DrivingScoreSignals& now = st.now;
  const ScoreRecord& shift = now.score[6];
  const ScoreRecord& hunting = now.score[9];
  const bool f6 = shift.flag != 0, f9 = hunting.flag != 0;
  const bool flags[] = {false, f6, f9};
  float* u = now.gearGroupWeights;
  NormaliseWeights(kGearGroupWeights, flags, 3, u);
  const Member members[] = {{u[2], hunting.value, hunting.confidence},
                            {u[1], shift.value, shift.confidence}};
  const Weighted q = Combine(members, 2, u[0] + u[1] + u[2]);
  now.gearGroupA = in.i21 == 0 ? q.value : st.held.gearGroupA;
  ScoreRecord& r = now.score[11];
  float raw = 0.0f;
  if (!in.W || (!f6 && !f9)) {
    r.value = st.held.gearGroup;
  } else {
    r.value = ByGearbox(in, now.gearGroupA, q.value);
    raw = in.gc ? q.confidence : 0.0f;
  }
  r.flag = (f6 || f9) && Available(r.value) ? 1 : 0;
  now.rawConfidence[kGearGroupSlot] = raw;
  r.confidence = Latched(raw, in.wu, st.held.gearGroupLatch);
}

void GearScores(ScoreStep& st) {
  const GearHuntingOutputs& hunting = st.m.signal.gearHunting[st.inst];
  GearShiftScore(st);
  HuntingScore(st, 7, kDownUpSlot, hunting.downUpRate, st.held.downUp);
  HuntingScore(st, 8, kUpDownSlot, hunting.upDownRate, st.held.upDown);
  GearHuntingGroup(st);
  DrivingGroup(st);
  GearGroup(st);
  TopScore(st);
}

void UpdateHeldValues(ScoreStep& st) {
  DrivingScoreStates& held = st.held;
  const DrivingScoreSignals& now = st.now;
  const uint8_t warm = st.in.W ? 1 : 0;
  held.grade = now.grade;
  held.instant = now.instant;
  held.brakingShare.hold.held = now.brakingShareHold;
  held.brakingShare.hold.previousWarmUp = warm;
  held.brakingShare.sample = now.brakingShareSample;
  held.brakingShare.value = now.score[2].value;
  held.brakingEnergy.hold.held = now.brakingEnergyHold;
  held.brakingEnergy.hold.previousWarmUp = warm;
  held.brakingEnergy.sample = now.brakingEnergySample;
  held.brakingEnergy.value = now.score[3].value;
  held.brakingGroup = now.score[kBrakingGroup].value;
  held.gearShift = now.score[6].value;
  GearScoreStates* gear[] = {&held.downUp, &held.upDown, &held.gearHunting};
  const int numbers[] = {7, 8, 9};
  for (int slot = 0; slot < 3; ++slot) {
    gear[slot]->value = now.score[numbers[slot]].value;
    gear[slot]->gradeA = now.gradeA[slot];
    gear[slot]->gradeB = now.gradeB[slot];
  }
  held.driving = now.score[10].value;
  held.gearGroup = now.score[11].value;
  held.gearGroupA = now.gearGroupA;
  held.top = now.score[12].value;
}

void InitScores(DrivingScoreStates& held, DrivingScoreSignals& now) {
  std::memset(&held, 0, sizeof held);  // latches at their start, counters 0
  held.smoother.output = NA;
  held.grade = NA;
  held.instant = NA;
  for (BrakingScoreStates* b : {&held.brakingShare, &held.brakingEnergy}) {
    b->hold.held = NA;
    b->sample = NA;
    b->value = NA;
  }
  held.brakingGroup = NA;
  held.gearShift = NA;
  for (GearScoreStates* g : {&held.downUp, &held.upDown, &held.gearHunting}) {
    g->value = NA;
    g->gradeA = NA;
    g->gradeB = NA;
  }
  held.driving = NA;
  held.gearGroup = NA;
  held.gearGroupA = NA;
  held.top = NA;
  held.engineSpeedCount = NA;

  std::memset(&now, 0, sizeof now);
  for (ScoreRecord& r : now.score) r.value = NA;
  now.brakingShareHold = now.brakingShareSample = NA;
  now.brakingEnergyHold = now.brakingEnergySample = NA;
  now.meanDrivingSpeed = now.averageSpeed = now.fuelPerKm = now.totalFuel = NA;
  now.grade = now.instant = now.smoothed = NA;
}

}  // namespace tqv::driving_score
