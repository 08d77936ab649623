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
void GearCount(UsageContext& c);
void InitialRatios(UsageContext& c);
void SecondGearCountClamp(UsageContext& c);
void Learning(UsageContext& c);
}  // namespace gear_ratios

namespace engine_maps {
void Prepare(UsageContext& c);
}  // namespace engine_maps

namespace coast_down {
void Run(UsageContext& c);
}  // namespace coast_down

}  // namespace tqv
