// Mission instance top, standing in for the full evaluation until its blocks
// exist: it keeps the instance's enable life cycle and publishes what the
// full top publishes on a step whose plausibility condition fails (held
// values, zero confidences and flags, events through the hold-off block).
#include "tqv_model.h"
#include "tqv_routines.h"

namespace tqv::mission_top {

namespace {

constexpr int kFirstIndex = 54;               // indices 54..66 with flags 55..67
constexpr int kLoadIndexFlag = 67;            // written directly, not latched
constexpr int kGlobalGearShiftFlag = 2;       // written directly, not latched
constexpr int kEndMissionDistance = 6;        // written directly, not held

// Hold-off input k is published as global output kHoldOffToGlobal[k].
constexpr int kHoldOffToGlobal[kHoldOffChannels] = {3, 6, 4, 5, 7, 8, 14};

void PublishScores(Model& m) {
  OutputLatch& out = m.out;
  MissionTopSignals& reg = m.signal.missionTop;
  const float* held = m.state.missionTop.heldMission;
  PublishHeldScores(held, out.missionValue, reg.missionFlag);
  for (int i = kFirstIndex; i < kMissionOutputs; i += 2) {
    out.missionValue[i] = Round(held[i]);
    if (i + 1 == kLoadIndexFlag)
      out.missionByte[i + 1] = 0;
    else
      reg.missionFlag[i + 1] = 0;
  }
}

void PublishGlobals(Model& m) {
  MissionTopSignals& reg = m.signal.missionTop;
  reg.globalByte[0] = 0;  // suggested gear
  reg.globalByte[1] = 0;  // shift direction
  m.out.globalByte[kGlobalGearShiftFlag] = 0;

  const uint8_t events[kHoldOffChannels] = {};
  uint8_t passed[kHoldOffChannels];
  HoldOffStep(m.state.frame.missionHoldOff, events, passed);
  for (int k = 0; k < kHoldOffChannels; ++k) reg.globalByte[kHoldOffToGlobal[k]] = passed[k];
}

void PublishEndMission(Model& m) {
  MissionTopSignals& reg = m.signal.missionTop;
  const MissionTopStates& held = m.state.missionTop;
  for (int i = 9; i <= 13; ++i) reg.globalValue[i] = held.heldGlobal[i];
  for (int i = 0; i < kEndMissionValues; ++i)
    if (i != kEndMissionDistance) reg.endMission[i] = held.heldEndMission[i];
  m.out.endMission[kEndMissionDistance] = NA;

  m.out.endMissionGearCount = held.heldGearCount;
  for (int i = 0; i < kGears; ++i) {
    m.out.endMissionRatio[i] = m.params.tauRatio[i];
    m.out.endMissionReliability[i] = m.params.tauReliability[i];
  }
}

}  // namespace

void init() {
  Model& m = TheModel();
  MissionTopStates& s = m.state.missionTop;
  for (float& v : s.heldMission) v = NA;
  for (float& v : s.heldGlobal) v = NA;
  for (float& v : s.heldEndMission) v = NA;
  s.heldBlendedIndex = NA;
  s.heldAuxBrakeMinInput = 100.0f;
  s.heldAuxBrakeMaxInput = 0.0f;
  s.heldGearCount = static_cast<int8_t>(m.params.gearCount);
  HoldOffRestart(m.state.frame.missionHoldOff);
}

void run() {
  Model& m = TheModel();
  FrameStates& f = m.state.frame;
  if (m.missionEnable == 0) {
    f.missionActive = 0;  // nothing to switch off until the blocks exist
    return;
  }
  if (f.missionActive == 0) {
    init();
    f.missionActive = 1;
  }
  PublishScores(m);
  PublishGlobals(m);
  PublishEndMission(m);
#ifdef TQV_WHITEBOX
  if (g_missionPublishHook != nullptr) g_missionPublishHook(m);
#endif
}

}  // namespace tqv::mission_top
