// Trip instance top: the twin of the mission top on the trip time. It
// publishes the trip list only (score records and the auxiliary-brake
// score); its events pass its own hold-off block and go no further. The
// vehicle-usage block's held values are stored after publishing.
#include "first_half.h"
#include "instance_top.h"
#include "tqv_routines.h"
#include "vehicle_usage.h"

namespace tqv::trip_top {

namespace {

instance_top::ScoreList List(Model& m) {
  TripTopStates& s = m.state.tripTop;
  return {s.heldTrip, m.out.tripValue, m.signal.tripTop.tripFlag, s.heldAuxBrakeMinInput,
          s.heldAuxBrakeMaxInput};
}

}  // namespace

void init() {
  Model& m = TheModel();
  TripTopStates& s = m.state.tripTop;
  for (float& v : s.heldTrip) v = NA;
  s.heldAuxBrakeMinInput = 100.0f;
  s.heldAuxBrakeMaxInput = 0.0f;
  HoldOffRestart(m.state.frame.tripHoldOff);
  instance_top::InitBlocks(m, kTrip);
}

void run() {
  Model& m = TheModel();
  FrameStates& f = m.state.frame;
  if (m.tripEnable == 0) {
    if (f.tripActive != 0) torque_steadiness::SwitchOff(m, kTrip);
    f.tripActive = 0;
    return;
  }
  if (f.tripActive == 0) {
    init();
    f.tripActive = 1;
  }
  const instance_top::ScoreList list = List(m);
  instance_top::Evaluate(m, kTrip, list);
  uint8_t unpublished[kHoldOffChannels];
  instance_top::HoldOffEvents(m, kTrip, m.state.frame.tripHoldOff, unpublished);
  instance_top::PublishScores(m, kTrip, list);
  vehicle_usage::StoreDeferredHeldValues(m, kTrip);
}

}  // namespace tqv::trip_top
