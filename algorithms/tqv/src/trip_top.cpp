// Trip instance top, standing in for the full evaluation until its blocks
// exist: the enable life cycle, and the trip list as the full top publishes
// it on a step whose plausibility condition fails.
#include "tqv_model.h"
#include "tqv_routines.h"

namespace tqv::trip_top {

namespace {

constexpr int kScoreGroups = 10;
constexpr int kAuxBrakeScore = 50;  // value 50, flag 51, min 52, max 53

void PublishScores(Model& m) {
  OutputLatch& out = m.out;
  TripTopSignals& reg = m.signal.tripTop;
  const float* held = m.state.tripTop.heldTrip;
  for (int g = 0; g < kScoreGroups; ++g) {
    const int b = 5 * g;
    out.tripValue[b] = Round(held[b]);
    out.tripValue[b + 1] = Round(0.0f);
    reg.tripFlag[b + 2] = 0;
    out.tripValue[b + 3] = Round(held[b + 3]);
    out.tripValue[b + 4] = Round(held[b + 4]);
  }
  out.tripValue[kAuxBrakeScore] = Round(held[kAuxBrakeScore]);
  reg.tripFlag[kAuxBrakeScore + 1] = 0;
  out.tripValue[kAuxBrakeScore + 2] = Round(held[kAuxBrakeScore + 2]);
  out.tripValue[kAuxBrakeScore + 3] = Round(held[kAuxBrakeScore + 3]);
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
