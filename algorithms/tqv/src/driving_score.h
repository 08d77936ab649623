// Inside the driving-score block of an instance: what one step reads (the
// block's notation), its common routines, the grading formulas of the
// scores and the score steps that driving_score::run calls in their fixed
// order. The sequence, readiness latches and routines are in
// driving_score.cpp, the scores and groups in score_formulas.cpp. Called
// from the model step and the reset export on the host's calling thread.
#pragma once

#include "tqv_blocks.h"

#include <cstdint>

namespace tqv::driving_score {

// The acceptance flags and signals of the step, by the block's letters.
struct ScoreInputs {
  bool T, E, Q, S2, RA, RB, GP, M, G, V, SA, SB, C21;
  uint8_t i21;   // shift mode when valid, else 0
  uint8_t mode;  // gearbox mode
  uint8_t x;     // braking exclusion switch when valid, else 0
  bool W;        // warm-up flag
  bool B;        // braking flag
  bool AU, SD;   // altitude usable, steep descent
  bool wu;       // gear-mode warm-up flag
  bool gc;       // gearbox signals consistent with the gearbox mode
  bool eb;       // engine brake fully on (stage mask 63)
  int8_t g;      // current gear
  int8_t Ng;     // gear count
  float v;       // vehicle speed, km/h
  float n;       // engine speed, rpm
  float vm;      // mean driving speed, km/h
  float mass;    // vehicle mass estimate, kg
};

// One step of the block: the held values of the step before (updated at
// its end) and what the step computes.
struct ScoreStep {
  Model& m;
  int inst;
  DrivingScoreStates& held;
  DrivingScoreSignals& now;
  ScoreInputs in;
};

// ---- common routines -------------------------------------------------------------------

// x limited to 0..100.
[[nodiscard]] float LimitScore(float x);

// Standing in gear counts as a stop: any forward gear when the gear input
// is the gear (gearbox mode 1), neutral too when the gear is derived (0).
[[nodiscard]] inline bool InGearForStop(int8_t gear, uint8_t mode) {
  return (gear > 0 && mode == 1) || (gear >= 0 && mode == 0);
}

// 30 at the worst reference, 100 at the best, linear in between and
// beyond, limited to 0..100; a reference span below `smallest` counts as
// `smallest`.
[[nodiscard]] float Grade(float worst, float best, float x, float smallest);

// Exponential smoother: the first enabled sample passes, later ones are
// blended in with gain alpha; disabled steps hold the output.
float Smooth(SmootherState& s, float alpha, float x, bool enable);

// The sample a score holds for the step: taken when the warm-up flag has
// just risen, else only while braking at speed with a valid speed.
[[nodiscard]] double GatedHold(const GatedHoldState& s, bool braking, float x, float v, bool warm,
                               bool speedValid);

// Weights of the driving group (a) and the gear group (b) of the top
// score: by the share of qualified distance, 0.6/0.4 before any distance.
[[nodiscard]] WeightPair DistanceShares(bool drivingAvailable, bool gearAvailable, float travelled,
                                        float qualified);

// Members of a weighted group; a member that is not available takes part
// with weight 0.
struct Member {
  float weight;
  float value;
  float confidence;
};
struct Weighted {
  float value;
  float confidence;
};
// Confidence-weighted mean of the members (NA when no member carries
// confidence) and the mean confidence over `weightSum` (0 when it is 0).
[[nodiscard]] Weighted Combine(const Member* members, int count, float weightSum);

// ---- grading formulas ------------------------------------------------------------------

struct Reference {
  float worst;
  float best;
};
struct Graded {
  float score;
  float confidence;
};

[[nodiscard]] float MassFactor1(float mass);
[[nodiscard]] float MassFactor2(float mass);
[[nodiscard]] float GearFactor(int8_t gearCount);

// Score 1: the raw grade u of a fuel unevenness per km (not limited), and
// the published value of a smoothed grade.
[[nodiscard]] float FuelUnevennessGrade(float unevenness, float mass);
[[nodiscard]] float FuelUnevennessValue(float smoothed);

// Scores 2 and 3: reference lines over the mean driving speed, and the
// confidence before it is weighed by the usable-altitude share.
[[nodiscard]] Reference BrakingShareReference(float vm);
[[nodiscard]] float BrakingShareConfidence(const Reference& r);
[[nodiscard]] Reference BrakingEnergyReference(float vm, float massFactor2);
[[nodiscard]] float BrakingEnergyConfidence(const Reference& r, float massFactor2);

// Score 6 from the fuel saving per km; scores 7 and 8 from a hunting rate.
[[nodiscard]] Graded GearShiftGrade(float vm, float savingPerKm);
[[nodiscard]] Graded GearHuntingGrade(float vm, float gearFactor, float rate);

// ---- score steps, in the order the block runs them ---------------------------------

void FuelUnevennessInstant(ScoreStep& st);  // raw grade and instantaneous score 1
void FuelUnevennessFlag(ScoreStep& st);     // flag 1, smoother, low-score warning
void FuelUnevennessScore(ScoreStep& st);    // value and confidence 1
void BrakingShareScore(ScoreStep& st);      // score 2
void BrakingEnergyValue(ScoreStep& st);     // value 3, raw weights of scores 5 and 3
void TakeStopApproach(ScoreStep& st);       // score 4 and its raw weight
void BrakingGroup(ScoreStep& st);           // flag and confidence 3, braking group
void GearScores(ScoreStep& st);             // scores 6 to 12, in their order
void GearGroup(ScoreStep& st);              // score 11 (run by GearScores)
void UpdateHeldValues(ScoreStep& st);

// Start values of the held values and of the step's record.
void InitScores(DrivingScoreStates& held, DrivingScoreSignals& now);

}  // namespace tqv::driving_score
