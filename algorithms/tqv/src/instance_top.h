// What the mission and trip instance tops share: the acceptance flags, the
// block sequence, the running extremes of the scores, the plausibility
// condition, the real-time event inputs and the score list. The tops
// (mission_top.cpp, trip_top.cpp) add what differs: their time base, the
// list they publish and what only the mission publishes. Run from the model
// step and the reset export on the host's calling thread.
#pragma once

#include "tqv_model.h"

#include <cstdint>

namespace tqv::instance_top {

// Where a top keeps and publishes its score list.
struct ScoreList {
  float* held;    // held registers by list index (values, minima, maxima)
  float* value;   // the output latch's values
  uint8_t* flag;  // the flag registers the latch copy reads
  float& auxBrakeMinInput;  // what the auxiliary-brake cells were fed last
  float& auxBrakeMaxInput;
};

// Start values of the instance's blocks and extreme cells.
void InitBlocks(Model& m, int inst);

// Steps of a run up to the plausibility condition: acceptance flags, the
// blocks in their order, the running extremes; answers the condition.
bool Evaluate(Model& m, int inst, const ScoreList& list);

// The seven real-time event inputs of the step through the instance's
// hold-off block; answers what passed.
void HoldOffEvents(Model& m, int inst, HoldOffState& holdOff, uint8_t passed[kHoldOffChannels]);

// Score records 0 to 9 and the auxiliary-brake score (list positions 0 to
// 53): rounded values, held while the step is not plausible.
void PublishScores(Model& m, int inst, const ScoreList& list);

}  // namespace tqv::instance_top
