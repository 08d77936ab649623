// Mission instance top: the enable life cycle, the shared evaluation, and
// everything the library publishes about the mission: the mission list,
// the global list with the real-time events, the end-of-mission values and
// the end-of-mission tau values. What the latch copy takes goes into the
// registers of MissionTopSignals, the rest straight into the output latch.
#include "first_half.h"
#include "instance_top.h"
#include "tqv_routines.h"
#include "vehicle_usage.h"

namespace tqv::mission_top {

namespace {

constexpr int kBlendedIndex = 54;        // then route context 56 ... load index 66
constexpr int kLoadIndexFlag = 67;       // written directly, not latched
constexpr int kGlobalGearShiftFlag = 2;  // written directly, not latched
constexpr int kEndMissionDistance = 6;   // written directly, not held
constexpr int kFirstGlobalValue = 9;     // globals 9 to 13: usage statistics

// Hold-off input k is published as global output kHoldOffToGlobal[k].
constexpr int kHoldOffToGlobal[kHoldOffChannels] = {3, 6, 4, 5, 7, 8, 14};

instance_top::ScoreList List(Model& m) {
  MissionTopStates& s = m.state.missionTop;
  return {s.heldMission, m.out.missionValue, m.signal.missionTop.missionFlag,
          s.heldAuxBrakeMinInput, s.heldAuxBrakeMaxInput};
}

// Outputs 54 to 67: the blended index and the route and load indices.
void PublishIndices(Model& m, bool plausible) {
  const RouteContextOutputs& route = m.signal.routeContext[kMission];
  const LoadIndexOutputs& load = m.signal.loadIndex[kMission];
  const TopSignals& top = m.signal.top[kMission];
  struct Index {
    float value;
    uint8_t flag;
  } const indices[] = {
      {top.blendedIndex, top.blendedFlag},
      {route.index, route.available},
      {route.speedProfileIndex, route.speedProfileAvailable},
      {route.hillinessIndex, route.hillinessAvailable},
      {route.curveIndex, route.curveAvailable},
      {route.climateIndex, route.climateAvailable},
      {load.index, load.available},
  };
  float* held = m.state.missionTop.heldMission;
  int i = kBlendedIndex;
  for (const Index& x : indices) {
    if (plausible) held[i] = x.value;
    m.out.missionValue[i] = Round(held[i]);
    const uint8_t flag = plausible ? x.flag : 0;
    if (i + 1 == kLoadIndexFlag)
      m.out.missionByte[i + 1] = flag;
    else
      m.signal.missionTop.missionFlag[i + 1] = flag;
    i += 2;
  }
}

void PublishGlobals(Model& m, bool plausible) {
  MissionTopSignals& reg = m.signal.missionTop;
  const DrivingScoreOutputs& d = m.signal.drivingScore[kMission];
  reg.globalByte[0] = plausible ? static_cast<uint8_t>(d.suggestedGear) : 0;
  reg.globalByte[1] = plausible ? static_cast<uint8_t>(d.shiftDirection) : 0;
  m.out.globalByte[kGlobalGearShiftFlag] =
      plausible ? d.records[kGearShiftScoreRecord].flag : 0;

  uint8_t passed[kHoldOffChannels];
  instance_top::HoldOffEvents(m, kMission, m.state.frame.missionHoldOff, passed);
  for (int k = 0; k < kHoldOffChannels; ++k) reg.globalByte[kHoldOffToGlobal[k]] = passed[k];
}

// End-of-mission registers: live while plausible, else held; not rounded.
void PublishEndMission(Model& m, bool plausible) {
  MissionTopStates& held = m.state.missionTop;
  MissionTopSignals& reg = m.signal.missionTop;
  const UsageStates& u = m.state.usage[kMission];
  const UsageSignals& us = m.signal.usage[kMission];
  const RouteContextOutputs& route = m.signal.routeContext[kMission];

  // Globals 9 to 12 as the driving-score block passed them on.
  const DrivingScoreSignals& passed = m.signal.scores[kMission];
  const float global[] = {passed.averageSpeed, passed.fuelPerKm, passed.meanDrivingSpeed,
                          Limit(passed.totalFuel, 0.0f, 1e7f), us.elapsedSeconds};
  int g = kFirstGlobalValue;
  for (float value : global) {
    if (plausible) held.heldGlobal[g] = value;
    reg.globalValue[g] = held.heldGlobal[g];
    ++g;
  }

  const float* shares = u.gradient.shareOutputs;
  const float live[kEndMissionValues] = {
      u.reportedRollingSteps, u.reportedShiftModeShare, u.reportedRetarderBShare,
      u.reportedRetarderAShare, u.reportedFirstPlausible, u.reportedMassEstimate, NA,
      u.reportedMovingFuel, u.reportedIdleFuel, u.reportedIdleSteps,
      route.endMission[0], route.endMission[1], route.endMission[2],
      route.endMission[3], route.endMission[4], route.endMission[5],
      shares[0], shares[1], shares[2], shares[3], shares[4],
      u.reportedExclusionShare, m.signal.drivingScore[kMission].engineSpeedStepCount,
      u.reportedStopCount, u.reportedClassShares[0], u.reportedClassShares[1],
      u.reportedClassShares[2], u.co2PerKm};
  for (int i = 0; i < kEndMissionValues; ++i) {
    if (i == kEndMissionDistance) continue;
    if (plausible) held.heldEndMission[i] = live[i];
    reg.endMission[i] = held.heldEndMission[i];
  }
  m.out.endMission[kEndMissionDistance] = plausible ? u.travelledDistance * 0.001f : NA;
}

// The gearbox description for the host: learned while plausible, else the
// initial ratios with the stored reliabilities.
void PublishTau(Model& m, bool plausible) {
  const UsageSignals& us = m.signal.usage[kMission];
  int8_t& heldCount = m.state.missionTop.heldGearCount;
  if (plausible) heldCount = us.gearCount;
  m.out.endMissionGearCount = heldCount;
  for (int i = 0; i < kGears; ++i) {
    m.out.endMissionRatio[i] = plausible ? us.tauRatio[i] : us.initialRatio[i];
    m.out.endMissionReliability[i] =
        plausible ? us.tauReliability[i] : m.params.tauReliability[i];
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
  instance_top::InitBlocks(m, kMission);
}

void run() {
  Model& m = TheModel();
  FrameStates& f = m.state.frame;
  if (m.missionEnable == 0) {
    if (f.missionActive != 0) torque_steadiness::SwitchOff(m, kMission);
    f.missionActive = 0;
    return;
  }
  if (f.missionActive == 0) {
    init();
    f.missionActive = 1;
  }
  const instance_top::ScoreList list = List(m);
  const bool plausible = instance_top::Evaluate(m, kMission, list);
  PublishGlobals(m, plausible);
  instance_top::PublishScores(m, kMission, list);
  PublishIndices(m, plausible);
  PublishEndMission(m, plausible);
  PublishTau(m, plausible);
#ifdef TQV_WHITEBOX
  if (g_missionPublishHook != nullptr) g_missionPublishHook(m);
#endif
}

}  // namespace tqv::mission_top
