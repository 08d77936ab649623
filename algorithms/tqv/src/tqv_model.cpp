/*
 * Owns the single model and fixes the order in which its parts run. A step clamps three latched
 * inputs into the frame signals, then runs the mission top and the trip top on the shared model.
 * Some outputs go straight from the tops into the output latch, while the others wait in the tops'
 * registers until LatchCopy moves them. A caller that runs a top without the output step therefore
 * leaves those latched elements at their previous values.
 */
#include "tqv_model.h"

#include "first_half.h"
#include "tqv_blocks.h"
#include "tqv_initial_data.h"

namespace tqv {

namespace {

constexpr Model InitialModel() {
  Model m{};
  m.params = InitialParameters();
  return m;
}

// Constant initialisation puts the parameters in place before any dynamic initialiser runs, so
// start-up order cannot expose an unset model.
constinit Model g_model = InitialModel();

// Elements the latch copy takes from the instance tops' registers; every
// other element is written by the tops straight into the output latch.
constexpr int kMissionLatchedFlags[] = {2,  7,  12, 17, 22, 27, 32, 37, 42,
                                        47, 51, 55, 57, 59, 61, 63, 65};
constexpr int kTripLatchedFlags[] = {2, 7, 12, 17, 22, 27, 32, 37, 42, 47, 51};
// Index 2 is left out because it bypasses the registers; copying it here would overwrite what the
// tops wrote.
constexpr int kGlobalLatchedBytes[] = {0, 1, 3, 4, 5, 6, 7, 8, 14};
constexpr int kGlobalLatchedValues[] = {9, 10, 11, 12, 13};
constexpr int kEndMissionNotLatched = 6;

constexpr float kAltitudeCeiling = 4000.0f;
constexpr uint8_t kIn14Ceiling = 7;
constexpr uint8_t kIn15Ceiling = 8;

}  // namespace

#ifdef TQV_WHITEBOX
PublishHook g_missionPublishHook = nullptr;
BlockOutputHook g_blockOutputHook = nullptr;
#endif

Model& TheModel() { return g_model; }

// Each instance: the load index memories and the run integrators first,
// then the instance initialisation.
void ModelInitialize() {
  load_index::init(g_model, kMission);
  torque_steadiness::ClearIntegrators(g_model, kMission);
  mission_top::init();
  load_index::init(g_model, kTrip);
  torque_steadiness::ClearIntegrators(g_model, kTrip);
  trip_top::init();
  g_model.missionFirstPass = 1;
  g_model.tripFirstPass = 1;
}

void ApplyInputClamps() {
  const InputLatch& in = g_model.input;
  FrameSignals& s = g_model.signal.frame;
  // The latch keeps the raw input and only the frame signal is limited: 4200 becomes 4000 and -50
  // becomes 0. A NaN fails both comparisons and is handed on unchanged.
  if (in.in13 >= kAltitudeCeiling)
    s.clampedIn13 = kAltitudeCeiling;
  else if (in.in13 <= 0.0f)
    s.clampedIn13 = 0.0f;
  else
    s.clampedIn13 = in.in13;
  s.clampedIn14 = in.in14 > kIn14Ceiling ? kIn14Ceiling : in.in14;
  s.clampedIn15 = in.in15 > kIn15Ceiling ? kIn15Ceiling : in.in15;
}

void ModelStep() {
  ApplyInputClamps();
  mission_top::run();
  trip_top::run();
}

void LatchCopy() {
  OutputLatch& out = g_model.out;
  const MissionTopSignals& m = g_model.signal.missionTop;
  const TripTopSignals& t = g_model.signal.tripTop;
  for (int i : kMissionLatchedFlags) out.missionByte[i] = m.missionFlag[i];
  for (int i : kTripLatchedFlags) out.tripByte[i] = t.tripFlag[i];
  for (int i : kGlobalLatchedBytes) out.globalByte[i] = m.globalByte[i];
  for (int i : kGlobalLatchedValues) out.globalValue[i] = m.globalValue[i];
  for (int i = 0; i < kEndMissionValues; ++i)
    if (i != kEndMissionNotLatched) out.endMission[i] = m.endMission[i];
}

void OutputStep() {
  ModelStep();
  LatchCopy();
}

}  // namespace tqv
