// Trip instance top, standing in for the full evaluation until its blocks
// exist: the enable life cycle, and the trip list as the full top publishes
// it on a step whose plausibility condition fails.
#include "tqv_model.h"
#include "tqv_routines.h"

namespace tqv::trip_top {

namespace {

void PublishScores(Model& m) {
  PublishHeldScores(m.state.tripTop.heldTrip, m.out.tripValue, m.signal.tripTop.tripFlag);
}

}  // namespace

void init() {
  Model& m = TheModel();
  TripTopStates& s = m.state.tripTop;
  for (float& v : s.heldTrip) v = NA;
  s.heldAuxBrakeMinInput = 100.0f;
  s.heldAuxBrakeMaxInput = 0.0f;
  HoldOffRestart(m.state.frame.tripHoldOff);
}

void run() {
  Model& m = TheModel();
  FrameStates& f = m.state.frame;
  if (m.tripEnable == 0) {
    f.tripActive = 0;
    return;
  }
  if (f.tripActive == 0) {
    init();
    f.tripActive = 1;
  }
  PublishScores(m);
}

}  // namespace tqv::trip_top
