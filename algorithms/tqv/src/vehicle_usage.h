// Parts of the vehicle-usage block that the block's step runs in its fixed
// order (vehicle_usage.cpp): usage statistics, road gradient, warm-up and
// mass, gear count and ratios, engine-map preparation, coast-down. Each
// part works on one instance's records through a UsageContext. Also the
// running extreme cells the instance tops use. Called from the model step
// on the host's calling thread.
#pragma once

#include "tqv_model.h"

#include <cstdint>

namespace tqv {

// Chart words of the block; 0 is "inactive" for every chart, and a word
// outside a chart's states (a damaged restore) counts as inactive too.
inline constexpr uint8_t kChartInactive = 0;

// What every part of one instance's step reads.
struct UsageContext {
  Model& m;
  int inst;
  bool mission;
  const InputLatch& in;
  const Parameters& p;
  const AcceptanceSignals& a;
  UsageStates& s;
  UsageSignals& sig;
  int8_t gear;  // current gear of the instance
  float t;      // instance time, ms
};

// Gear input usable for the instance: the gear input alone when the gear
// input is the gear (gearbox mode 1), with both gearbox states otherwise.
[[nodiscard]] bool GearValid(const Parameters& p, const AcceptanceSignals& a);

// The warm-up flag W the blocks of an instance read.
[[nodiscard]] inline bool WarmedUp(const Model& m, int inst) {
  return m.state.usage[inst].warmUpOutput != 0;
}

// x limited to lo..hi: at or above hi gives hi, at or below lo gives lo.
[[nodiscard]] inline float Limit(float x, float lo, float hi) {
  if (x >= hi) return hi;
  if (x <= lo) return lo;
  return x;
}

namespace vehicle_usage {
// Running extremes: the first call after a restart answers 0 (maximum) or
// 100 (minimum) whatever the input; afterwards the larger (smaller) of
// output and input.
void RestartCell(ExtremeCell& cell);
float RunningMaximum(ExtremeCell& cell, float input);
float RunningMinimum(ExtremeCell& cell, float input);

// The held values the trip instance stores after its top has published.
void StoreDeferredHeldValues(Model& m, int inst);
}  // namespace vehicle_usage

namespace usage_statistics {
void Distance(UsageContext& c);
void EngineTorques(UsageContext& c);
void ExclusionShare(UsageContext& c);   // mission
void StopCounter(UsageContext& c);
void BrakingFlag(UsageContext& c);
void DriverInputCounters(UsageContext& c);  // mission
void Accumulators(UsageContext& c);
void ReportedShares(UsageContext& c);       // mission
void RouteClassification(UsageContext& c);
}  // namespace usage_statistics

namespace road_gradient {
void Filter(UsageContext& c);
void Shares(UsageContext& c);  // mission
void CountUsableSteps(UsageContext& c);
}  // namespace road_gradient

namespace vehicle_mass {
void WarmUp(UsageContext& c);
void Mass(UsageContext& c);
void FirstPlausible(UsageContext& c);
}  // namespace vehicle_mass

namespace gear_ratios {
// Fit cleared, learned ratios inactive, counts from the stored reliabilities.
void Init(Model& m, int inst);
void GearCount(UsageContext& c);
// The one-shot geometric fit on the first step, then every step the fitted
// values and the initial ratios (stored ratios within 10 % of the fit).
void InitialRatios(UsageContext& c);
void SecondGearCountClamp(UsageContext& c);
// Sample enable, reliability counts, measured and learned ratios; in the
// mission instance also the values for the end-of-mission tau list.
void Learning(UsageContext& c);
}  // namespace gear_ratios

namespace engine_maps {
// Grid, breakpoints, sorted full-load curve, speed range and reference
// torque from the stored maps, on the instance's first step only.
void Prepare(UsageContext& c);
// A consumption-map speed vector the preparation can turn into a grid: at
// least two distinct speeds, at most 50 points of one speed, and, when no
// entry is unset, at least 25 distinct speeds.
[[nodiscard]] bool PqmSpeedsUsable(const float (&speeds)[kEngineMapPoints]);
}  // namespace engine_maps

namespace coast_down {
// What one coast-down run starts from. The stop-approach profile runs the
// same simulation with its variant switches set.
struct CoastDownInputs {
  const float* ratio;     // the 24 initial gear ratios, rad/m
  float roadLoad;         // constant road load F0, N
  float airDrag;          // N per (km/h)^2
  float mass;             // kg
  float startGear;
  float engineInertia;    // kg m^2
  // Stop-approach variant: slope term for rising roads, downshift also at
  // the engine-speed limit, distance carried over stopped entries, speed
  // profile limited to 110 km/h and 0 once stopped.
  bool stopApproach = false;
  float slopeSine = 0.0f;
  float engineSpeedLimit = 0.0f;  // rpm
};
// All 400 seconds of a roll-out from 110.16 km/h with the engine dragging.
void Simulate(const CoastDownInputs& in, CoastDownArrays& run);
// The stop-approach speed profile right-aligned: as it is while the vehicle
// still rolls at its end, otherwise its last speed before standstill moved
// to the end, the speeds before it in order, the start speed repeated in
// front.
void AlignProfile(const float* profile, float* aligned);

void Init(Model& m, int inst);
// The simulation chart (first step, then every 302 steps) and the table.
void Run(UsageContext& c);
}  // namespace coast_down

}  // namespace tqv
