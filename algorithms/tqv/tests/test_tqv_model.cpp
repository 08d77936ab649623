// White-box tests of the driving-style model frame: the library's sources
// linked as a static core, with its model memory read directly.
#include <TQV_Pelmaris_DLL.h>

#include "tqv_library.h"
#include "tqv_model.h"
#include "tqv_routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace tqv;

namespace {

// The code at each position decides which field of the record is read: 1 valU8, 5 valU16, 6
// valU32, 9 valDouble. Tests that set an input must use the matching field.
const uint32_t kInputTypes[33] = {9, 9, 1, 1, 9, 6, 6, 9, 5, 5, 5, 9, 9, 9, 6, 6, 9,
                                  9, 9, 9, 9, 6, 5, 5, 6, 9, 9, 9, 9, 9, 9, 9, 9};

// All values except the time are zero, so whatever a test sees in the model stems from the fields
// it has set itself.
std::vector<VarX> Inputs(double timeMs) {
  std::vector<VarX> in(33);
  for (size_t i = 0; i < in.size(); ++i) {
    in[i].typeCode = kInputTypes[i];
    in[i].valid = 1;
  }
  in[0].valDouble = timeMs;
  return in;
}

// Plain zeroed arrays without pointers, so that a whole result can be copied and compared with
// memcmp.
struct Lists {
  VarX mission[68] = {}, trip[54] = {}, global[15] = {};
};

// Every test starts from a model as TQV_Initialize and the five warm-up
// calls leave it; the static model is shared within this process, so the
// fixture also puts back what a test may have changed.
class TqvModel : public ::testing::Test {
 protected:
  // Order matters here. Deinitialising comes first because TQV_Initialize refuses an initialised
  // library, and marker, input latch and hook are cleared before it because it already runs model
  // steps. The final check shows that warm-up calls set no time origin, so a test's first step
  // does.
  void SetUp() override {
    TQV_DeInitialize();
    LibraryState& lib = TheLibrary();
    lib.tripResetMarker = 0.0;
    TheModel().input = InputLatch{};
    g_missionPublishHook = nullptr;
    ASSERT_EQ(TQV_Initialize(), 1);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Step(Inputs(0)), 0);
    ASSERT_EQ(lib.missionOrigin, kOriginUnset);
  }
  // The hook is a global pointer, and clearing it keeps one test's hook from running in whatever
  // test comes next.
  void TearDown() override { g_missionPublishHook = nullptr; }

  // Results go to the member out, which keeps its contents between calls, so a refused call leaves
  // the previous results there.
  int Step(const std::vector<VarX>& in) {
    return TQV_Step(33, in.data(), 68, out.mission, 54, out.trip, 15, out.global);
  }
  // Copies the two memory blocks that make up a model's progress. Parameters, input latch and
  // outputs are left out, as are the library's own origins and counters.
  static std::vector<unsigned char> Blocks() {
    const Model& m = TheModel();
    std::vector<unsigned char> b(sizeof m.state + sizeof m.signal);
    std::memcpy(b.data(), &m.state, sizeof m.state);
    std::memcpy(b.data() + sizeof m.state, &m.signal, sizeof m.signal);
    return b;
  }

  Lists out;
};

}  // namespace

// Each case starts from fresh inputs, but the latch itself lives on from case to case. The lambdas
// capture nothing, which is what lets them convert to the plain function pointers of the table.
TEST_F(TqvModel, InputsAreConvertedToTheModelsWidths) {
  struct Case {
    const char* name;
    void (*set)(std::vector<VarX>&);
    bool (*check)(const InputLatch&);
  } cases[] = {
      {"input 6 low byte", [](auto& in) { in[6].valU32 = 300; },
       [](const InputLatch& l) { return l.in6 == 44; }},
      {"input 10 low byte signed", [](auto& in) { in[10].valU16 = 0x01FF; },
       [](const InputLatch& l) { return l.in10 == -1; }},
      {"input 9 signed", [](auto& in) { in[9].valU16 = 0xFFFB; },
       [](const InputLatch& l) { return l.in9 == -5; }},
      {"input 24 as float", [](auto& in) { in[24].valU32 = 4294967295u; },
       [](const InputLatch& l) { return l.in24 == 4294967296.0f; }},
      {"input 2 byte", [](auto& in) { in[2].valU8 = 0xFE; },
       [](const InputLatch& l) { return l.in2 == 0xFE; }},
      {"input 12 double to float", [](auto& in) { in[12].valDouble = 72.3; },
       [](const InputLatch& l) { return l.in12 == 72.3f; }},
      {"input 15 zeroed when input 16 is invalid",
       [](auto& in) {
         // Input 15 depends on the valid flag of input 16: with flag 0 its value is replaced by 0,
         // although input 15 is itself valid.
         in[15].valU32 = 5;
         in[16].valid = 0;
       },
       [](const InputLatch& l) { return l.in15 == 0 && l.valid[16] == 0; }},
      {"input 15 kept when flags are only 'not 1'",
       [](auto& in) {
         // A flag of 2 is not 1, but it is not 0 either, and only 0 clears input 15.
         in[15].valU32 = 5;
         in[16].valid = 2;
       },
       [](const InputLatch& l) { return l.in15 == 5 && l.valid[16] == 2; }},
      {"invalid value keeps the old one",
       [](auto& in) {
         in[4].valid = 0x100;  // low byte 0: not set, not valid
         // Must not arrive: the latch still holds the 0.0 of the earlier steps.
         in[4].valDouble = 900;
       },
       [](const InputLatch& l) { return l.in4 == 0.0f && l.valid[4] == 0; }},
  };
  double t = 1000;
  for (const auto& c : cases) {
    // The time grows by a second per case, so no backward jump interferes.
    auto in = Inputs(t += 1000);
    c.set(in);
    ASSERT_EQ(Step(in), 0) << c.name;
    EXPECT_TRUE(c.check(TheModel().input)) << c.name;
  }
}

// Without a valid time the call keeps the last times, here 6000 - 5000 = 1000, and runs the model
// with the other inputs.
TEST_F(TqvModel, InvalidTimeKeepsTheTimesAndStillStepsTheModel) {
  ASSERT_EQ(Step(Inputs(5000)), 0);
  ASSERT_EQ(Step(Inputs(6000)), 0);
  auto in = Inputs(9000);
  in[0].valid = 0;
  // Above the limit of 4000, so a clamped value of 4000 can only appear if the model has stepped.
  in[13].valDouble = 4500;
  ASSERT_EQ(Step(in), 0);
  const Model& m = TheModel();
  EXPECT_EQ(m.input.missionTime, 1000.0f);
  EXPECT_EQ(m.input.tripTime, 1000.0f);
  EXPECT_EQ(m.input.valid[0], 0);
  EXPECT_EQ(m.signal.frame.clampedIn13, 4000.0f);  // the model ran
}

// Types are checked while the inputs are being latched, one after the other. When input 12 fails,
// input 11 and the time (8000 - 5000 = 3000) are already in the latch, while later inputs and the
// model step are not reached. A refused call is therefore not without effect.
TEST_F(TqvModel, ATypeErrorLeavesEarlierInputsLatchedAndTheModelUnstepped) {
  ASSERT_EQ(Step(Inputs(5000)), 0);
  auto in = Inputs(8000);
  in[11].valDouble = 42.0;
  in[12].typeCode = 5;
  in[12].valDouble = 50.0;
  in[13].valDouble = 4500;
  ASSERT_EQ(Step(in), 11);
  const Model& m = TheModel();
  EXPECT_EQ(m.input.in11, 42.0f);
  EXPECT_EQ(m.input.in12, 0.0f);
  EXPECT_EQ(m.input.missionTime, 3000.0f);
  EXPECT_EQ(m.signal.frame.clampedIn13, 0.0f);
}

// Model times are measured from an origin that the first valid sample sets. Mission and trip have
// separate origins, so resetting one leaves the other's time running.
TEST_F(TqvModel, TimeOriginsFollowSamplesResetsAndBackwardJumps) {
  const Model& m = TheModel();
  LibraryState& lib = TheLibrary();
  // The first sample becomes the origin of both times, which is why they read 0 and not 5000.
  ASSERT_EQ(Step(Inputs(5000)), 0);
  EXPECT_EQ(m.input.missionTime, 0.0f);
  EXPECT_EQ(m.input.tripTime, 0.0f);
  ASSERT_EQ(Step(Inputs(6000)), 0);
  EXPECT_EQ(m.input.missionTime, 1000.0f);
  EXPECT_EQ(m.input.tripTime, 1000.0f);

  ASSERT_EQ(TQV_Reset(1, 0), 0);
  EXPECT_EQ(lib.missionOrigin, kOriginUnset);
  EXPECT_EQ(m.input.missionTime, 0.0f);
  // The mission gets 9000 as its new origin, while the trip still counts from 5000 and reads 4000.
  ASSERT_EQ(Step(Inputs(9000)), 0);
  EXPECT_EQ(m.input.missionTime, 0.0f);
  EXPECT_EQ(m.input.tripTime, 4000.0f);

  // Back in time: the origins move, nothing is reset.
  const uint8_t missionActive = m.state.frame.missionActive;
  // Counted stops of either instance go back to 0 only when it restarts.
  TheModel().state.usage[kMission].stopCount = 33.0f;
  TheModel().state.usage[kTrip].stopCount = 44.0f;
  // 4000 lies before both origins, 9000 and 5000, so both move to it and both times read 0. The
  // planted counts of 33 and 44 would be lost if either instance restarted.
  ASSERT_EQ(Step(Inputs(4000)), 0);
  EXPECT_EQ(m.state.usage[kMission].stopCount, 33.0f);
  EXPECT_EQ(m.state.usage[kTrip].stopCount, 44.0f);
  EXPECT_EQ(m.input.missionTime, 0.0f);
  EXPECT_EQ(m.input.tripTime, 0.0f);
  EXPECT_EQ(lib.missionOrigin, 4000.0);
  EXPECT_EQ(lib.tripOrigin, 4000.0);
  EXPECT_EQ(m.state.frame.missionActive, missionActive);
  EXPECT_EQ(m.state.frame.tripActive, 1);
}

// The limit is 700 x 3,600,000 = 2,520,000,000 ms. Reaching it exactly changes nothing. Going
// beyond it resets the trip, the same step disables the trip instance, and the next step starts it
// with a new origin.
TEST_F(TqvModel, TripResetsItselfBeyondSevenHundredHours) {
  const Model& m = TheModel();
  LibraryState& lib = TheLibrary();
  // An origin of 0 makes the trip time equal to the time passed in.
  ASSERT_EQ(Step(Inputs(0)), 0);
  ASSERT_EQ(lib.tripOrigin, 0.0);

  ASSERT_EQ(Step(Inputs(2520000000.0)), 0);
  EXPECT_EQ(m.input.tripTime, 2520000000.0f);
  EXPECT_EQ(m.state.frame.tripActive, 1);

  // Near 2.5e9 neighbouring floats are 256 apart, so an excess of 1 ms would round back to the
  // limit. With 512 the time is exact and clearly beyond it.
  ASSERT_EQ(Step(Inputs(2520000512.0)), 0);
  EXPECT_EQ(lib.tripResetMarker, 0.0);        // set by the reset, cleared by the step
  EXPECT_EQ(m.tripEnable, 0);                 // so the trip instance was disabled
  EXPECT_EQ(m.state.frame.tripActive, 0);
  EXPECT_EQ(lib.tripOrigin, kOriginUnset);
  EXPECT_EQ(m.input.tripTime, 0.0f);
  // The mission instance has no part in the trip's reset.
  EXPECT_EQ(m.state.frame.missionActive, 1);

  // This sample is the new origin, so the trip time is still 0 and starts to count with the step
  // after it.
  ASSERT_EQ(Step(Inputs(2520001512.0)), 0);
  EXPECT_EQ(m.input.tripTime, 0.0f);
  EXPECT_EQ(lib.tripOrigin, 2520001512.0);
  EXPECT_EQ(m.state.frame.tripActive, 1);
  ASSERT_EQ(Step(Inputs(2520002512.0)), 0);
  EXPECT_EQ(m.input.tripTime, 1000.0f);
}

// Input 13 is limited to 0 to 4000, input 14 to at most 7 and input 15 to at most 8. The two
// integers are cut to their low byte before the limit applies, so the order of the two operations
// matters.
TEST_F(TqvModel, InputClamps) {
  struct Case {
    double in13;
    uint32_t in14, in15;
    float clamped13;
    uint8_t clamped14, clamped15;
  } cases[] = {
      {4500, 9, 9, 4000, 7, 8}, {4000, 7, 8, 4000, 7, 8}, {-3, 0, 0, 0, 0, 0},
      {0, 255, 300, 0, 7, 8},  // 300 arrives as its low byte 44
      {123.5, 3, 5, 123.5f, 3, 5},
  };
  double t = 1000;
  for (const auto& c : cases) {
    auto in = Inputs(t += 1000);
    in[13].valDouble = c.in13;
    in[14].valU32 = c.in14;
    in[15].valU32 = c.in15;
    ASSERT_EQ(Step(in), 0);
    const FrameSignals& s = TheModel().signal.frame;
    EXPECT_EQ(s.clampedIn13, c.clamped13) << c.in13;
    EXPECT_EQ(s.clampedIn14, c.clamped14) << c.in14;
    EXPECT_EQ(s.clampedIn15, c.clamped15) << c.in15;
  }
}

// Planted numbers in the held values show when an instance is initialised, since initialising
// replaces them with NA. A trip reset does so twice: inside the reset call and again two steps
// later.
TEST_F(TqvModel, InstanceLifeCycleAcrossResets) {
  const Model& m = TheModel();
  EXPECT_EQ(m.state.frame.missionActive, 1);
  EXPECT_EQ(m.state.frame.tripActive, 1);
  // The steps inside TQV_Initialize had no stop pulse.
  EXPECT_EQ(m.missionFirstPass, 0);
  EXPECT_EQ(m.tripFirstPass, 0);

  // A trip reset restarts the instance at once; the next step disables it,
  // the one after initialises it again.
  TheModel().state.tripTop.heldTrip[0] = 55.0f;
  ASSERT_EQ(TQV_Reset(0, 1), 0);
  EXPECT_EQ(m.state.frame.tripActive, 1);
  EXPECT_EQ(m.state.tripTop.heldTrip[0], NA);
  // This second marker tells the next two steps apart: it survives the one that disables the
  // instance and is gone after the one that initialises it.
  TheModel().state.tripTop.heldTrip[0] = 66.0f;
  ASSERT_EQ(Step(Inputs(1000)), 0);
  EXPECT_EQ(m.state.frame.tripActive, 0);
  EXPECT_EQ(m.state.tripTop.heldTrip[0], 66.0f);
  ASSERT_EQ(Step(Inputs(2000)), 0);
  EXPECT_EQ(m.state.frame.tripActive, 1);
  EXPECT_EQ(m.state.tripTop.heldTrip[0], NA);

  // A mission reset never touches the trip instance.
  TheModel().state.tripTop.heldTrip[0] = 77.0f;
  // Marks both instances, so that the check can show one cleared and the other kept.
  TheModel().state.missionTop.heldMission[0] = 88.0f;
  ASSERT_EQ(TQV_Reset(1, 0), 0);
  EXPECT_EQ(m.state.missionTop.heldMission[0], NA);
  EXPECT_EQ(m.state.tripTop.heldTrip[0], 77.0f);
  EXPECT_EQ(m.state.frame.tripActive, 1);
}

TEST_F(TqvModel, ResetRunsTheTopsWithoutTheLatchCopy) {
  // Held values published directly change at once; latched flags wait for
  // the next output step.
  Model& m = TheModel();
  // Stands in for the top's own publishing and writes one flag to the signals, which reach the
  // output through the latch copy, and one straight to the output.
  g_missionPublishHook = [](Model& model) {
    model.signal.missionTop.missionFlag[2] = 1;
    model.out.missionByte[67] = 1;
  };
  // The reset runs the hook as well: the direct byte is there at once, while the flag at index 2
  // waits in the signals.
  ASSERT_EQ(TQV_Reset(1, 0), 0);
  EXPECT_EQ(m.out.missionByte[67], 1);
  EXPECT_EQ(m.out.missionByte[2], 0);
  // An output step does the copy, after which both flags also appear in the host's list.
  ASSERT_EQ(Step(Inputs(1000)), 0);
  EXPECT_EQ(m.out.missionByte[2], 1);
  EXPECT_EQ(out.mission[2].valU8, 1);
  EXPECT_EQ(out.mission[67].valU8, 1);
}

// Signed bytes widen to 16 bits with their sign, so -1 (0xFF) becomes 65535. The shift flag reads
// 1 only if it is nonzero and the direction is too: flag 7 with direction 1 gives 1, flag 1 with
// direction 0 gives 0.
TEST_F(TqvModel, GlobalListSignExtensionAndGearShiftFlagCorrection) {
  struct Case {
    int8_t suggestedGear, shiftDirection;
    uint8_t flag;
    uint16_t g0, g1;
    uint8_t g2;
  } cases[] = {
      {-1, -1, 1, 65535, 65535, 1},
      {12, 0, 1, 12, 0, 0},  // no shift direction: the flag reads 0
      {5, 1, 7, 5, 1, 1},
      {0, 1, 0, 0, 1, 0},
  };
  // Static, because the hook is a plain function pointer and its lambda can capture nothing. It
  // can still read a static local.
  static Case current;
  g_missionPublishHook = [](Model& m) {
    m.signal.missionTop.globalByte[0] = static_cast<uint8_t>(current.suggestedGear);
    m.signal.missionTop.globalByte[1] = static_cast<uint8_t>(current.shiftDirection);
    m.signal.missionTop.globalByte[3] = 0xFF;
    m.signal.missionTop.globalByte[6] = 1;
    m.out.globalByte[2] = current.flag;
  };
  double t = 1000;
  for (const auto& c : cases) {
    current = c;
    ASSERT_EQ(Step(Inputs(t += 1000)), 0);
    EXPECT_EQ(out.global[0].valU16, c.g0);
    EXPECT_EQ(out.global[1].valU16, c.g1);
    EXPECT_EQ(out.global[2].valU8, c.g2);
    // The corrected flag is written back to the model's own output, not just to the host's list.
    EXPECT_EQ(TheModel().out.globalByte[2], c.g2);
    EXPECT_EQ(out.global[3].valU16, 65535);
    EXPECT_EQ(out.global[6].valU16, 1);
  }
}

// Doubles beyond the float range reach the model as infinities of their
// sign, NaN as NaN: in step inputs, the time, parameters, tau parameters
// and engine maps alike.
TEST_F(TqvModel, ExtremeDoublesAreStoredAsInfinityOrNaN) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The fixture does not restore parameters, and the model is shared by the whole process. Without
  // this copy, put back at the end, later tests would run with infinities.
  const Parameters saved = TheModel().params;
  struct Case {
    double in;
    float stored;  // NaN: stored as NaN
  } const cases[] = {
      {1e300, std::numeric_limits<float>::infinity()}, {-1e300, -std::numeric_limits<float>::infinity()},
      {inf, std::numeric_limits<float>::infinity()},   {-inf, -std::numeric_limits<float>::infinity()},
      {nan, std::numeric_limits<float>::quiet_NaN()},
  };
  // NaN never compares equal, not even to itself, so it needs a test of its own.
  auto same = [](float got, float want) { return std::isnan(want) ? std::isnan(got) : got == want; };
  for (const Case& c : cases) {
    std::vector<VarX> params(6);
    // The library fills in types and valid flags itself, so only the values remain to be set.
    ASSERT_EQ(TQV_GetListVarX_Parameters(6, params.data()), 0);
    for (VarX& v : params) v.valDouble = c.in;
    ASSERT_EQ(TQV_SetParameters(6, params.data()), 0);
    std::vector<VarX> tau(49);
    ASSERT_EQ(TQV_GetListVarX_Tau_Parameters(49, tau.data()), 0);
    for (VarX& v : tau) v.valDouble = c.in;
    ASSERT_EQ(TQV_SetParameters_Tau(49, tau.data()), 0);
    const std::vector<double> map(3, c.in);
    // Consumption maps need two distinct speeds; the third carries the value.
    const std::vector<double> speeds{1000.0, 1500.0, c.in};
    ASSERT_EQ(TQV_PQM_Set(3, speeds.data(), 3, map.data(), 3, map.data()), 0);
    ASSERT_EQ(TQV_CCM_Set(3, map.data(), 3, map.data()), 0);
    std::vector<VarX> in = Inputs(1000.0);
    in[1].valDouble = c.in;
    in[26].valDouble = c.in;
    ASSERT_EQ(Step(in), 0);

    const Model& m = TheModel();
    const Parameters& p = m.params;
    for (float stored : {p.rollingResistance, p.airDrag, p.trackWidth, p.engineInertia, p.tauRatio[0],
                         p.tauRatio[23], p.tauReliability[0], p.tauReliability[23], p.maps.pqmSpeed[2],
                         p.maps.pqmTorque[0], p.maps.pqmConsumption[1], p.maps.ccmSpeed[0], p.maps.ccmTorque[2],
                         m.input.in1, m.input.in26})
      EXPECT_TRUE(same(stored, c.stored)) << c.in << " stored as " << stored;
    // Only three speeds were given, and the rest of the speed table is filled with 100000.
    EXPECT_EQ(p.maps.pqmSpeed[3], 100000.0f);
  }
  // A time span beyond the float range: the mission time is +infinity.
  TQV_Reset(1, 1);
  // Becomes the mission's origin after the reset. The next time is 2e300 later, far above the
  // largest float of about 3.4e38.
  std::vector<VarX> in = Inputs(-1e300);
  ASSERT_EQ(Step(in), 0);
  in[0].valDouble = 1e300;
  ASSERT_EQ(Step(in), 0);
  EXPECT_EQ(TheModel().input.missionTime, std::numeric_limits<float>::infinity());
  TheModel().params = saved;
}

// An accepted vector replaces its whole table: the remaining places get 100000 for speeds and 0
// for torque and consumption. A refused one leaves its table alone, even when another vector of
// the same call was accepted.
TEST_F(TqvModel, MapsRefillAcceptedVectorsAndKeepRefusedOnes) {
  const EngineMaps& maps = TheModel().params.maps;
  std::vector<double> v(400, 1200.0), speeds(400);
  // Repeats 25 different speeds through all 400 places. The last has index 399, and 399 % 25 = 24
  // gives the 1224 checked below.
  for (size_t i = 0; i < speeds.size(); ++i) speeds[i] = 1200.0 + double(i % 25);
  ASSERT_EQ(TQV_PQM_Set(400, speeds.data(), 3, v.data(), 2, v.data()), 0);
  EXPECT_EQ(maps.pqmSpeed[399], 1224.0f);
  EXPECT_EQ(maps.pqmTorque[2], 1200.0f);
  EXPECT_EQ(maps.pqmTorque[3], 0.0f);
  EXPECT_EQ(maps.pqmConsumption[2], 0.0f);

  std::vector<double> w(5, 900.0), fiveSpeeds = {900.0, 900.0, 950.0, 950.0, 1000.0};
  // Only the speeds are taken, although the call returns 11. The count of 401 is far beyond what w
  // holds, so a refused vector must not be read at all.
  ASSERT_EQ(TQV_PQM_Set(5, fiveSpeeds.data(), 0, w.data(), 401, w.data()), 11);
  EXPECT_EQ(maps.pqmSpeed[4], 1000.0f);
  EXPECT_EQ(maps.pqmSpeed[5], 100000.0f);
  EXPECT_EQ(maps.pqmTorque[2], 1200.0f);      // refused: as it was
  EXPECT_EQ(maps.pqmConsumption[1], 1200.0f);

  // The speeds are replaced while the torques keep the initial curve. The torque checks therefore
  // rely on earlier tests having left that curve in place.
  ASSERT_EQ(TQV_CCM_Set(2, w.data(), -1, w.data()), 11);
  EXPECT_EQ(maps.ccmSpeed[1], 900.0f);
  EXPECT_EQ(maps.ccmSpeed[2], 100000.0f);
  EXPECT_EQ(maps.ccmTorque[0], 0.0f);  // initial curve's first torque, untouched
  EXPECT_EQ(maps.ccmTorque[1], 380.0f);
}

// The last argument is the index of the final breakpoint, not the number of breakpoints: 2 for
// three entries. A value on an inner point counts as the start of the next interval, and values at
// or beyond an end give the same index twice.
TEST_F(TqvModel, BreakpointSearchAndInterpolation) {
  const float bp[] = {0, 10, 20};
  struct Search {
    float x;
    uint32_t low, high;
  } searches[] = {{10, 1, 2}, {25, 2, 2}, {-5, 0, 0}, {20, 2, 2}, {0, 0, 0}, {5, 0, 1}};
  for (const auto& c : searches) {
    const BreakpointPair p = BreakpointSearch(c.x, bp, 2);
    EXPECT_EQ(p.low, c.low) << c.x;
    EXPECT_EQ(p.high, c.high) << c.x;
  }
  const float b2[] = {0, 10}, v2[] = {0, 100};
  struct Interp {
    float x, y;
  } interps[] = {{2.5f, 25}, {-1, 0}, {11, 100}, {10, 100}};
  // For 2.5 the result is a quarter of the way from 0 to 100, so 25. Outside the breakpoints the
  // end values are returned and nothing is extrapolated.
  for (const auto& c : interps) EXPECT_EQ(InterpolateClamped(c.x, b2, v2, 1), c.y) << c.x;
  const float flat[] = {0, 5, 5, 9}, vals[] = {1, 2, 3, 4};
  EXPECT_EQ(InterpolateClamped(5.0f, flat, vals, 3), 3.0f);  // lands on a point
  const float same[] = {5, 5}, sv[] = {7, 9};
  // Here the value equals the first breakpoint, so the first entry is returned and the interval of
  // zero width is never divided by.
  EXPECT_EQ(InterpolateClamped(5.0f, same, sv, 1), 7.0f);
}

TEST_F(TqvModel, EvenlySpacedTable) {
  const float values[] = {3.0f, 3.0f, 2.66f, 2.5f, 2.0f};
  // 15 lies halfway between points 1 and 2, so 3.0 + 0.5 x (2.66 - 3.0) = 2.83. This result is
  // calculated, hence the tolerant comparison.
  EXPECT_FLOAT_EQ(EvenlySpacedTable(15.0f, 0.0f, 10.0f, values, 4), 2.83f);
  EXPECT_EQ(EvenlySpacedTable(-3.0f, 0.0f, 10.0f, values, 4), 3.0f);
  EXPECT_EQ(EvenlySpacedTable(40.0f, 0.0f, 10.0f, values, 4), 2.0f);
  // Far too large for an integer index. Converting such a float is undefined in C++, so the
  // position has to be limited before it is converted, and the last entry results.
  EXPECT_EQ(EvenlySpacedTable(1e12f, 0.0f, 10.0f, values, 4), 2.0f);
  EXPECT_EQ(EvenlySpacedTable(std::numeric_limits<float>::infinity(), 0.0f, 10.0f, values, 4),
            2.0f);
}

// Halves go away from zero, so 2.5 gives 3 and not the even 2. The value 8388607.5 is the largest
// float with a fraction, and from 8388608 on every float is whole already.
TEST_F(TqvModel, RoundHalvesAwayFromZero) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x, y;
  } cases[] = {{0.5f, 1},     {-0.5f, -1},   {0.49f, 0},  {2.5f, 3},   {-2.5f, -3},
               {-0.4f, 0},    {72.5f, 73},   {1e9f, 1e9f}, {-1000, -1000}, {inf, inf},
               {-inf, -inf},  {8388607.5f, 8388608.0f}};
  for (const auto& c : cases) EXPECT_EQ(Round(c.x), c.y) << c.x;
  EXPECT_TRUE(std::isnan(Round(std::numeric_limits<float>::quiet_NaN())));
  // 0.0 and -0.0 compare equal, so the table cannot see the sign. This line demands a positive
  // zero.
  EXPECT_FALSE(std::signbit(Round(-0.4f)));
}

// An event passes in step k, whatever comes in steps k+1 to k+8 is replaced by zeros, and step k+9
// passes again. Events during the hold-off do not extend it. The bytes go through unchanged,
// including one of 0xFF.
TEST_F(TqvModel, HoldOffPassesOneEventThenDropsEightSteps) {
  HoldOffState s{};
  const uint8_t quiet[7] = {};
  uint8_t event[7] = {};
  event[2] = 1;
  event[0] = 0xFF;  // a sign of -1
  uint8_t o[7];
  auto allZero = [&] {
    for (uint8_t b : o)
      if (b != 0) return false;
    return true;
  };

  // From a zeroed state the first call only starts the block, so the event is tried after that.
  HoldOffStep(s, quiet, o);  // start
  HoldOffStep(s, quiet, o);
  EXPECT_TRUE(allZero());
  HoldOffStep(s, event, o);  // step k
  EXPECT_EQ(std::memcmp(o, event, 7), 0);
  for (int i = 1; i <= 8; ++i) {
    HoldOffStep(s, event, o);
    EXPECT_TRUE(allZero()) << "k+" << i;
  }
  HoldOffStep(s, event, o);  // k+9
  EXPECT_EQ(std::memcmp(o, event, 7), 0);

  // A quiet step after the hold-off returns the block to idle, so the next
  // event passes at once.
  HoldOffState t{};
  HoldOffStep(t, quiet, o);
  HoldOffStep(t, event, o);
  for (int i = 1; i <= 8; ++i) HoldOffStep(t, quiet, o);
  HoldOffStep(t, quiet, o);  // k+9, quiet
  // The mode byte is masked because only some of its bits hold the phase.
  EXPECT_EQ(t.mode & kHoldOffPhaseMask, kHoldOffIdle);
  HoldOffStep(t, event, o);
  EXPECT_EQ(std::memcmp(o, event, 7), 0);

  // Restored garbage: any other phase goes idle and passes the inputs.
  for (uint8_t mode : {0x04, 0x07, 0xFF}) {
    HoldOffState g{mode, 0xFF};
    HoldOffStep(g, event, o);
    EXPECT_EQ(std::memcmp(o, event, 7), 0) << int(mode);
  }
}

// Records three steps after a save, disturbs the model, restores and repeats the same inputs. Both
// memory blocks and all lists must match byte for byte, so any state missing from the saved buffer
// would show as a difference.
TEST_F(TqvModel, RestoredStateContinuesExactlyAsTheSavedRun) {
  // Not restored: first-pass flags, origins and warm-up counter stay as the
  // running library has them.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Step(Inputs(1000.0 * i)), 0);
  TheModel().state.usage[kMission].stopCount = 12.0f;   // something non-trivial to carry
  TheModel().state.frame.missionHoldOff.counter = 3;
  std::vector<unsigned char> saved(204828);
  ASSERT_EQ(TQV_GetState(saved.data(), int(saved.size())), 0);

  std::vector<std::vector<unsigned char>> blocks;
  std::vector<Lists> lists;
  // The reference run, kept step by step so that a failure names the first step that deviates.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Step(Inputs(5000.0 + 1000 * i)), 0);
    blocks.push_back(Blocks());
    lists.push_back(out);
  }
  // Disturb the model without touching the time origins.
  for (int i = 0; i < 2; ++i) {
    // These times are later than all earlier ones, so the origins stay where the first step put
    // them. They have to, as a restore does not bring them back.
    auto in = Inputs(9000.0 + 1000 * i);
    in[13].valDouble = 4500;
    ASSERT_EQ(Step(in), 0);
  }
  // Wrong on purpose, both in saved memory. The restore has to undo them.
  TheModel().state.usage[kMission].stopCount = 99.0f;
  TheModel().state.frame.missionActive = 0;
  const int32_t warmUp = TheLibrary().warmUpCount;
  // This one lies outside the saved memory, so it has to stay 1 after the restore.
  TheModel().missionFirstPass = 1;
  ASSERT_EQ(TQV_RestoreState(saved.data(), int(saved.size())), 0);
  EXPECT_EQ(TheLibrary().warmUpCount, warmUp);
  EXPECT_EQ(TheModel().missionFirstPass, 1);
  for (int i = 0; i < 3; ++i) {
    // The time goes back from 10000 to 5000 but not to before the origins at 0, so they stay and
    // the mission times repeat exactly.
    ASSERT_EQ(Step(Inputs(5000.0 + 1000 * i)), 0);
    EXPECT_EQ(Blocks(), blocks[i]) << i;
    EXPECT_EQ(std::memcmp(&out, &lists[i], sizeof out), 0) << i;
  }
  EXPECT_EQ(TheModel().state.usage[kMission].stopCount, 12.0f);
}

TEST_F(TqvModel, RestoredFlagsAndCountersOfAnyPatternAreTolerated) {
  std::vector<unsigned char> buf(204828);
  ASSERT_EQ(TQV_GetState(buf.data(), int(buf.size())), 0);
  // Fill the frame's and the tops' ranges of both blocks with 0xFF.
  std::memset(buf.data() + 16, 0xFF, 1600);
  // The second block starts 58808 bytes after the first, which itself follows the 16 leading
  // bytes.
  std::memset(buf.data() + 16 + 58808, 0xFF, 1600);
  // Such contents are accepted, so the steps themselves must cope with any flag or counter value.
  ASSERT_EQ(TQV_RestoreState(buf.data(), int(buf.size())), 0);
  // Twelve steps are more than the eight of a hold-off, so the block gets time to settle.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(Step(Inputs(1000.0 * i)), 0);
  EXPECT_EQ(TheModel().state.frame.missionActive, 0xFF);  // active, as restored
  EXPECT_EQ(TheModel().state.frame.missionHoldOff.mode & kHoldOffPhaseMask, kHoldOffIdle);
}
