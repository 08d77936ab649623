/*
 * Runs one step of an instance, from latched inputs to the event bytes and score list handed to
 * the host. Evaluate forms the acceptance flags first, because the blocks it then runs read them,
 * and finally folds the new scores into running extremes and stores whether the step is plausible.
 * HoldOffEvents and PublishScores take that verdict, and the latter also the step extremes, from
 * the TopSignals record, so both must follow Evaluate of the same step. While a step is
 * implausible, events are suppressed and scores fall back on the list's held values.
 */
#include "instance_top.h"

#include "tqv_blocks.h"
#include "tqv_routines.h"
#include "vehicle_usage.h"

namespace tqv::instance_top {

namespace {

constexpr float kMovingForEvents = 30.0f;  // km/h; slower, only stop events pass
constexpr int kAuxBrakeScore = 50;         // value 50, flag 51, minimum 52, maximum 53

// Both bounds belong to the range. A NaN fails the comparisons, so it is rejected without a test
// of its own.
bool InRange(float x, float lo, float hi) { return x >= lo && x <= hi; }

// Acceptance flags and limited values of the latched inputs. They depend on
// the inputs alone, so both groups are formed before the first block runs.
void ComputeAcceptance(Model& m, int inst) {
  const InputLatch& in = m.input;
  const FrameSignals& clamped = m.signal.frame;
  AcceptanceSignals& a = m.signal.acceptance[inst];
  auto valid = [&](int k) { return in.valid[k] != 0; };
  auto flag = [](bool b) -> uint8_t { return b ? 1 : 0; };

  const float time = inst == kMission ? in.missionTime : in.tripTime;
  a.timeAccepted = flag(valid(0) && time >= 0.0f);
  // An accepted time of 0 becomes 0.001, so accepted times are strictly positive. A rejected time
  // passes through unchanged; readers have to check timeAccepted.
  a.instanceTime = a.timeAccepted != 0 && time < 0.001f ? 0.001f : time;
  a.retarderATorque = valid(8) ? in.in8 : 0;
  // Each gearbox state has just two accepted values. gear_number compares the two: with lever 3,
  // states -5 and 20 (A < B) give gear 5, while 130 and 20 (A > B) give gear 6.
  a.gearboxStatusA = flag(valid(22) && (in.in22 == -5 || in.in22 == 130));
  a.gearboxStatusB = flag(valid(23) && (in.in23 == 20 || in.in23 == 130));
  a.gearInput = flag(valid(10));
  a.vehicleSpeed = flag(valid(12) && InRange(in.in12, 0.0f, 150.0f));

  // The limits here lie above the acceptance bounds used below, so limiting cannot turn a bad
  // value into an accepted one: an altitude of 7000 becomes 6000 and still fails the 5000 bound.
  a.limitedAltitude = Limit(clamped.clampedIn13, 0.0f, 6000.0f);
  a.limitedIn14 = clamped.clampedIn14 > 7 ? 7 : clamped.clampedIn14;
  a.limitedIn15 = clamped.clampedIn15 > 8 ? 8 : clamped.clampedIn15;
  a.limitedMass = Limit(in.in17, 0.0f, 63000.0f);
  // An invalid shift mode reads as 0 and is also accepted further down, so a vehicle without this
  // input is treated as being in shift mode 0.
  a.shiftMode = valid(21) ? in.in21 : 0;
  a.serviceBrakeValid = flag(valid(2));
  a.exclusionValid = flag(valid(3));
  a.engineSpeed = flag(valid(4) && InRange(in.in4, 0.0f, 3300.0f));
  a.torqueInputs = flag(valid(5) && in.in5 <= 100 && valid(7) && InRange(in.in7, 0.0f, 100.0f));
  a.pedal = flag(valid(6) && in.in6 <= 100);
  // A missing retarder A input is accepted here, with its torque taken as 0. retarderAPlausible
  // below is stricter and needs a valid input.
  a.retarderA = flag(valid(8) ? in.in8 >= -100 && in.in8 <= 0 : true);
  a.retarderB = flag(valid(9) && in.in9 >= -100 && in.in9 <= 0);
  a.fuelRate = flag(valid(11) && InRange(in.in11, 0.0f, 300.0f));
  a.altitude = flag(valid(13) && InRange(a.limitedAltitude, 0.0f, 5000.0f) && valid(14) &&
                    valid(15) && a.limitedIn15 <= 6 && valid(16) &&
                    InRange(in.in16, 0.0f, 50.0f));
  // A mass that is no number fails like any value out of range.
  a.massInput = flag(valid(17) && a.limitedMass >= 0.0f);
  a.shiftModeAccepted = flag(!valid(21) || in.in21 < 3);

  a.retarderAPlausible = flag(valid(8) && in.in8 >= -100 && in.in8 <= 0);
  a.ambientTemperature = flag(valid(1) && InRange(in.in1, -89.2f, 57.7f));
  a.wheelSpeeds = flag(valid(18) && valid(19) && InRange(in.in18, -10.0f, 10.0f) &&
                       InRange(in.in19, -10.0f, 10.0f));
  // An invalid or implausible limit is replaced by a default: 250 rpm gives 550. The gear-shift
  // advisory then flags speeds more than 50 rpm below it, here under 500.
  a.lowEngineSpeedLimit = valid(25) && in.in25 >= 300.0f ? in.in25 : 550.0f;
  a.highEngineSpeedLimit = valid(26) && in.in26 <= 3500.0f ? in.in26 : 2800.0f;
  const float mask = in.in20;
  // Only masks whose set bits fill up from the lowest one pass, so 7 is accepted and 5 is not.
  // These small whole numbers are exact in float, which makes the equality tests reliable.
  a.stageMask = flag(valid(20) && (mask == 0.0f || mask == 1.0f || mask == 3.0f ||
                                   mask == 7.0f || mask == 15.0f || mask == 31.0f ||
                                   mask == 63.0f));
}

// Route context (0.4) blended with the blended load index (0.6), while
// either is available and the instance is warm; otherwise held.
void BlendIndices(Model& m) {
  const RouteContextOutputs& route = m.signal.routeContext[kMission];
  const LoadIndexOutputs& load = m.signal.loadIndex[kMission];
  TopSignals& top = m.signal.top[kMission];
  float& held = m.state.missionTop.heldBlendedIndex;
  const bool either = route.available != 0 || load.blendedAvailable != 0;
  const bool warm = WarmedUp(m, kMission);
  if (either && warm) {
    // Dividing by the sum of the weights keeps the result a weighted mean, even if the selected
    // pair does not add up to 1.
    const WeightPair w =
        SelectWeightPair(0.4f, 0.6f, route.available != 0, load.blendedAvailable != 0);
    top.blendedIndex =
        Limit((w.a * route.index + w.b * load.blendedIndex) / (w.a + w.b), 0.0f, 100.0f);
  } else {
    top.blendedIndex = held;
  }
  // Written in both branches: a fresh blend becomes the new memory, a held one rewrites itself.
  // blendedFlag tells the two apart.
  held = top.blendedIndex;
  top.blendedFlag = either && warm ? 1 : 0;
}

// A score is present when its flag is set and it has a value.
bool Present(float value, uint8_t flag) { return flag != 0 && value != NA; }

// An absent score feeds 0 to its maximum and 100 to its minimum, which cannot move extremes
// already inside 0 to 100. Its step extremes then come from the held list, at the same offsets 3
// and 4 that PublishScores writes.
void FeedExtremeCells(Model& m, int inst, const ScoreList& list) {
  TopCellStates& cells = m.state.topCells[inst];
  TopSignals& top = m.signal.top[inst];
  const DrivingScoreOutputs& scores = m.signal.drivingScore[inst];
  for (int g = 0; g < kScoreRecords; ++g) {
    const ScoreRecord& r = scores.records[g];
    const bool present = Present(r.value, r.flag);
    const float max = vehicle_usage::RunningMaximum(cells.maximum[g], present ? r.value : 0.0f);
    const float min = vehicle_usage::RunningMinimum(cells.minimum[g], present ? r.value : 100.0f);
    top.stepMinimum[g] = present ? min : list.held[5 * g + 3];
    top.stepMaximum[g] = present ? max : list.held[5 * g + 4];
  }
  // An absent auxiliary-brake score feeds its cells what they were fed last.
  const AuxBrakeOutputs& aux = m.signal.auxBrake[inst];
  const bool present = Present(aux.score, aux.scoreValid);
  const float maxInput = present ? aux.score : list.auxBrakeMaxInput;
  const float minInput = present ? aux.score : list.auxBrakeMinInput;
  const float max = vehicle_usage::RunningMaximum(cells.maximum[kAuxBrakeCell], maxInput);
  const float min = vehicle_usage::RunningMinimum(cells.minimum[kAuxBrakeCell], minInput);
  // Stored on each step, so a run of absent steps keeps repeating the last present score.
  list.auxBrakeMaxInput = maxInput;
  list.auxBrakeMinInput = minInput;
  top.stepMinimum[kAuxBrakeCell] = present ? min : list.held[kAuxBrakeScore + 2];
  top.stepMaximum[kAuxBrakeCell] = present ? max : list.held[kAuxBrakeScore + 3];
}

bool Plausible(const Model& m, int inst) {
  const AcceptanceSignals& a = m.signal.acceptance[inst];
  return a.timeAccepted != 0 && a.engineSpeed != 0 && a.torqueInputs != 0 && a.pedal != 0 &&
         a.vehicleSpeed != 0 && a.massInput != 0 && GearValid(m.params, a);
}

// The sign travels in an unsigned byte: -1 is stored as 255, so a reader must convert it back to
// int8_t.
uint8_t Sign(int8_t v) { return static_cast<uint8_t>(v > 0 ? 1 : v < 0 ? -1 : 0); }

// Value held while not plausible; answers the selected value, rounded.
float Select(bool plausible, float live, float& held) {
  // The memory keeps the unrounded value and only the answer is rounded, so holding adds no
  // rounding error.
  if (plausible) held = live;
  return Round(held);
}

}  // namespace

// The extreme cells restart together with the blocks. No score list is passed in, so its held
// values are not reset here.
void InitBlocks(Model& m, int inst) {
  gear_number::init(m, inst);
  vehicle_usage::init(m, inst);
  aux_brake::init(m, inst);
  route_context::init(m, inst);
  load_index::init(m, inst);
  driving_score::init(m, inst);
  TopCellStates& cells = m.state.topCells[inst];
  for (int i = 0; i < kScoreCells; ++i) {
    vehicle_usage::RestartCell(cells.maximum[i]);
    vehicle_usage::RestartCell(cells.minimum[i]);
  }
}

bool Evaluate(Model& m, int inst, const ScoreList& list) {
  ComputeAcceptance(m, inst);
  gear_number::run(m, inst);
  vehicle_usage::run(m, inst);
  aux_brake::run(m, inst);
  route_context::run(m, inst);
  load_index::run(m, inst);
  if (inst == kMission) BlendIndices(m);
  // Comes after the other blocks because its measurements read this step's gear, qualified
  // distance and gear count.
  driving_score::run(m, inst);
#ifdef TQV_WHITEBOX
  if (g_blockOutputHook != nullptr) g_blockOutputHook(m, inst);
#endif
  // Not gated by plausibility: the cells keep collecting in an implausible step, and only
  // publication is withheld.
  FeedExtremeCells(m, inst, list);
  const bool plausible = Plausible(m, inst);
  m.signal.top[inst].plausible = plausible ? 1 : 0;
  return plausible;
}

// Call it once per step even when nothing happened, since the hold-off is stepped with zeros too.
// Moving also needs an accepted speed, so a fast but rejected reading lets no driving event
// through.
void HoldOffEvents(Model& m, int inst, HoldOffState& holdOff, uint8_t passed[kHoldOffChannels]) {
  const AcceptanceSignals& a = m.signal.acceptance[inst];
  const DrivingScoreOutputs& d = m.signal.drivingScore[inst];
  TopSignals& top = m.signal.top[inst];
  const bool plausible = top.plausible != 0;
  const bool moving = m.input.in12 >= kMovingForEvents && a.vehicleSpeed != 0;
  const bool pass = moving && plausible;
  top.moving = moving ? 1 : 0;
  uint8_t* e = top.events;
  e[0] = pass ? Sign(d.anticipationClass) : 0;
  // The stop event skips the speed condition, as a stop necessarily ends below 30 km/h.
  e[1] = plausible ? Sign(d.stopApproachClass) : 0;
  e[2] = pass ? d.upDownEvent : 0;
  e[3] = pass ? d.downUpEvent : 0;
  e[4] = pass ? d.highEngineSpeed : 0;
  e[5] = pass ? m.signal.auxBrake[inst].neglectEvent : 0;
  e[6] = pass ? d.lowScoreWarning : 0;
  HoldOffStep(holdOff, e, passed);
}

// Values and flags share one numbering, five places per record: record 2 has its value at 10,
// confidence at 11, flag at 12, minimum at 13 and maximum at 14.
void PublishScores(Model& m, int inst, const ScoreList& list) {
  const TopSignals& top = m.signal.top[inst];
  const DrivingScoreOutputs& scores = m.signal.drivingScore[inst];
  const bool plausible = top.plausible != 0;
  for (int g = 0; g < kScoreRecords; ++g) {
    const ScoreRecord& r = scores.records[g];
    const int b = 5 * g;
    list.value[b] = Select(plausible, r.value, list.held[b]);
    // Confidence and flag drop to 0 in an implausible step instead of being held, which marks the
    // value beside them as an old one.
    list.value[b + 1] = Round(plausible ? r.confidence : 0.0f);
    list.flag[b + 2] = plausible ? r.flag : 0;
    // For an absent score the step minimum already is the held one, so selecting it leaves the
    // memory unchanged.
    list.value[b + 3] = Select(plausible, top.stepMinimum[g], list.held[b + 3]);
    list.value[b + 4] = Select(plausible, top.stepMaximum[g], list.held[b + 4]);
  }
  const AuxBrakeOutputs& aux = m.signal.auxBrake[inst];
  list.value[kAuxBrakeScore] = Select(plausible, aux.score, list.held[kAuxBrakeScore]);
  list.flag[kAuxBrakeScore + 1] = plausible ? aux.scoreValid : 0;
  list.value[kAuxBrakeScore + 2] =
      Select(plausible, top.stepMinimum[kAuxBrakeCell], list.held[kAuxBrakeScore + 2]);
  list.value[kAuxBrakeScore + 3] =
      Select(plausible, top.stepMaximum[kAuxBrakeCell], list.held[kAuxBrakeScore + 3]);
}

}  // namespace tqv::instance_top
