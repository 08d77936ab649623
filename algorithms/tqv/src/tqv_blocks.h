// Entry points of the evaluation blocks that the two instance tops call, in
// the order a top runs them. Every block works on the records of one
// instance (kMission or kTrip) in the model's saved blocks: init() gives
// them their start values when the instance is initialised, run() is one
// step. Called on the host's calling thread from the model step and the
// reset export; no block keeps state outside the model.
#pragma once

#include "tqv_model.h"

namespace tqv {

// Current gear of the instance.
namespace gear_number {
void init(Model& m, int inst);
void run(Model& m, int inst);
}  // namespace gear_number

// Physical context and usage statistics; see vehicle_usage.h for its parts.
namespace vehicle_usage {
void init(Model& m, int inst);
void run(Model& m, int inst);
}  // namespace vehicle_usage

// Auxiliary-brake usage score and its neglect event.
namespace aux_brake {
void init(Model& m, int inst);
void run(Model& m, int inst);
}  // namespace aux_brake

// Route context index, its partial indices, curve radius and the
// temperature and altitude statistics.
namespace route_context {
void init(Model& m, int inst);
void run(Model& m, int inst);
}  // namespace route_context

// Load index and the blended load index.
namespace load_index {
void init(Model& m, int inst);
void run(Model& m, int inst);
}  // namespace load_index

// Driving scores, the gear-shift advice and the real-time event inputs.
namespace driving_score {
void init(Model& m, int inst);
void run(Model& m, int inst);
}  // namespace driving_score

// Weight pair for blending two partial indices by which of them is
// available: both as given, only one 1.0/0.0, neither NA/NA.
struct WeightPair {
  float a;
  float b;
};
[[nodiscard]] WeightPair SelectWeightPair(float weightA, float weightB, bool aAvailable,
                                          bool bAvailable);

// Weights normalised over the members that are available: a weight whose
// flag is clear counts 0, the others are divided by the sum of the counted
// ones; with no flag set every normalised weight is NA.
void NormaliseWeights(const float* weights, const bool* available, int count, float* normalised);

// Fuel flow of the engine consumption grid at (torque, engine speed): the
// point is clipped into the grid (speeds at or below the first breakpoint
// read 1 rpm above it), torques at or below 0 give 0, and the cell's value
// is the mean of the planes of its two diagonal splits. A cell without
// width (only after a damaged restore) gives its lower corner value.
[[nodiscard]] float EngineMapLookup(float torque, float speed, const EngineMapGrid& grid);

}  // namespace tqv
