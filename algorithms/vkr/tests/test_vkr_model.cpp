// White-box tests of the driver-attention model: the static core's view of
// the latched inputs, the fixed-point filters' raw integers, the per-second
// bookkeeping and the state block. Every step goes through VKR_Step.
#include <VKR_Pelmaris_DLL.h>

#include "vkr_fixed.h"
#include "vkr_model.h"
#include "vkr_scenario.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using hu::vkr::Model;
using hu::vkr::TheModel;
using namespace vkrtest;

// Drives the driver-attention model step by step and compares its internal values with exact
// expected ones. The model is one process-wide object, so SetUp overwrites it before each test,
// while googletest builds a fresh fixture with step at 0 and empty outputs. A test edits an input
// list, passes it to Step, then reads the latched inputs, signals and state through model() and
// the results in out. Step numbers matter: the once-per-second work falls on step 26 and on each
// 25th step after it (51, 76 and so on), so the loop bounds are chosen around those ticks.
class VkrModel : public ::testing::Test {
 protected:
  // Every test starts from the model as the library has it at load.
  void SetUp() override { TheModel() = Model{}; }

  // A fatal assertion returns from this helper only, before the increment, so step counts just the
  // calls that returned 0.
  void Step(InputList& in) {
    ASSERT_EQ(VKR_Step(12, in.data(), 6, out.data()), 0);
    ++step;
  }
  const Model& model() const { return TheModel(); }

  OutputList out{};
  int step = 0;  // steps done; the next is step + 1
};

// Integer inputs wider than the model's field keep their low part: 0x0103 gives selector 3 and
// 0x12345678 gives 0x78. Input 9 is read as signed, so 0xFFFB becomes -5. The angle arrives in
// radians and is kept in degrees as a float.
TEST_F(VkrModel, InputsAreConvertedAsTheModelKeepsThem) {
  InputList in = SteadyRoad();
  in[0] = Double(1.0);
  in[4] = U16(0x0103);
  in[9] = U16(0xFFFB);
  in[8] = U32(0x12345678);
  Step(in);
  EXPECT_EQ(model().in.steeringAngle, 57.295780181884766f);
  EXPECT_EQ(model().in.selector, 3);
  EXPECT_EQ(model().in.halfGear9, -5);
  EXPECT_EQ(model().in.unused8, 0x78);

  // Speed: clamped to 0 ... 120 on its way into the model.
  const struct { double kmh; float model; } speeds[] = {{150.0, 120.0f}, {120.0, 120.0f},
                                                         {-5.0, 0.0f}, {54.5, 54.5f}};
  for (const auto& c : speeds) {
    in[1] = Double(c.kmh);
    Step(in);
    EXPECT_EQ(model().sig.speed, c.model) << c.kmh;
  }
}

TEST_F(VkrModel, ValueIsTakenOnlyWhenTheValidFlagIsExactlyOne) {
  InputList in = SteadyRoad();
  Step(in);
  // The whole 32-bit flag is compared with 1, but only its low byte is stored: 0x101 is stored as
  // 1 and the value is still refused. The accepted case has to come last, because it replaces the
  // latched 100 that the refused cases are checked against.
  const struct { uint32_t flag; uint8_t validByte; float speed; } cases[] = {
      {0, 0, 100.0f}, {2, 2, 100.0f}, {0x101, 1, 100.0f}, {1, 1, 80.0f}};
  for (const auto& c : cases) {
    in[1] = Double(80.0);
    in[1].valid = c.flag;
    Step(in);
    EXPECT_EQ(model().in.valid[1], c.validByte) << c.flag;
    EXPECT_EQ(model().in.speed, c.speed) << c.flag;
  }
}

// Inputs are latched in index order until the first wrong type. Here input 4 is bad, so input 1
// already holds 70, input 5 still holds 40000, and neither the filters nor the outputs move.
TEST_F(VkrModel, WrongTypeKeepsEarlierInputsLatchedAndDoesNotStep) {
  InputList in = SteadyRoad();
  Step(in);
  const auto before = model().state.speedY1;
  in[1] = Double(70.0);
  in[5] = Double(45000.0);
  in[4].typeCode = TYPE_VAL_DOUBLE;
  OutputList untouched;
  // The 0xAA fill makes any write to the outputs show up, even a write of zero.
  std::memset(untouched.data(), 0xAA, sizeof(untouched));
  OutputList outputs = untouched;
  EXPECT_EQ(VKR_Step(12, in.data(), 6, outputs.data()), 11);
  EXPECT_EQ(model().in.speed, 70.0f);     // input 1 came before the bad one
  EXPECT_EQ(model().in.load, 40000.0f);   // input 5 after it
  EXPECT_EQ(model().state.speedY1, before);
  EXPECT_EQ(std::memcmp(outputs.data(), untouched.data(), sizeof(outputs)), 0);
}

TEST_F(VkrModel, NanFromTheBusGivesDefinedFilterInputs) {
  InputList in = SteadyRoad();
  in[0] = Double(std::numeric_limits<double>::quiet_NaN());
  in[1] = Double(std::numeric_limits<double>::quiet_NaN());
  // Thirty steps go past the tick at step 26, so the per-second work also runs on the NaN inputs.
  for (int k = 0; k < 30; ++k) Step(in);
  EXPECT_EQ(model().sig.steeringFixed, 0);
  EXPECT_EQ(model().state.speedX1, 0);
  EXPECT_FALSE(model().sig.inputsPlausible);
  EXPECT_EQ(out[4].valU32, 0u);
  in[1] = Double(1e300);  // beyond float: infinity, clamped to 120
  Step(in);
  EXPECT_EQ(model().sig.speed, 120.0f);
}

TEST_F(VkrModel, FixedPointRowsRoundAndSaturateAsDesigned) {
  using namespace hu::vkr::fx;
  // Toward zero versus halves up versus down, on negative products.
  EXPECT_EQ(MulSS_Zero(-3, 1, 1), -1);
  EXPECT_EQ(MulSS_Nearest(-3, 1, 1), -1);  // -1.5 -> -1 (halves up)
  EXPECT_EQ(MulSS_Nearest(-5, 1, 1), -2);  // -2.5 -> -2
  EXPECT_EQ(MulSU_Nearest(3, 1u, 1), 2);   // 1.5 -> 2
  EXPECT_EQ(MulSU_Zero(-5, 1u, 1), -2);
  // ShrRound takes halves up, so -2.5 becomes -2, while Shr rounds down and gives -3.
  EXPECT_EQ(ShrRound(-5, 1), -2);
  EXPECT_EQ(Shr(-5, 1), -3);
  // Saturation instead of wrapping.
  EXPECT_EQ(MulSU_ZeroU(-7, 347u, 6), 0u);
  EXPECT_EQ(MulSU_ZeroU(INT32_MAX, 0xFFFFFFFFu, 5), 0xFFFFFFFFu);
  // The product is just under 2^64, and shifting by 28 leaves about 2^36, which no longer fits in
  // 32 bits.
  EXPECT_EQ(MulUU_Down(0xFFFFFFFFu, 0xFFFFFFFFu, 28), 0xFFFFFFFFu);
  EXPECT_EQ(MulSS_Zero(INT32_MIN, INT32_MIN, 26), INT32_MAX);
  EXPECT_EQ(MulSU_Nearest(INT32_MIN, 0xFFFFFFFFu, 12), INT32_MIN);
  EXPECT_EQ(AddS(INT32_MAX, 1), INT32_MAX);
  EXPECT_EQ(SubS(INT32_MIN, 1), INT32_MIN);
  EXPECT_EQ(AddU(0xFFFFFFFFu, 1u), 0xFFFFFFFFu);
  // Float to fixed: floor, modulo 2^32; NaN and infinities give 0.
  EXPECT_EQ(FloatToFixedS(-0.01f, 6), -1);
  EXPECT_EQ(FloatToFixed(3.0f, 27), 3u << 27);
  EXPECT_EQ(FloatToFixed(40.0f, 27), 1u << 30);  // 5 * 2^30 modulo 2^32
  EXPECT_EQ(FloatToFixed(std::numeric_limits<float>::quiet_NaN(), 7), 0u);
  EXPECT_EQ(FloatToFixed(std::numeric_limits<float>::infinity(), 7), 0u);
}

// The raw value carries 22 fraction bits: 419284643 / 2^22 is about 99.965. The filter comes to
// rest there, short of the 100 put in, so the last 101 steps must all show the same integer.
TEST_F(VkrModel, SpeedLowPassFollowsItsFixedPointRealisation) {
  InputList in = SteadyRoad();
  const std::vector<std::pair<int, int32_t>> expected = {
      {1, 67}, {2, 336}, {3, 876}, {25, 80627}, {100, 1292136}, {1000, 91276004}};
  size_t next = 0;
  while (step < 1000) {
    Step(in);
    // The expected points are in ascending step order, so one index is enough; the check after the
    // loop proves that none was passed over.
    if (next < expected.size() && expected[next].first == step) {
      EXPECT_EQ(model().sig.speedFilterRaw, expected[next].second) << "step " << step;
      ++next;
    }
    // The reference activity is constant up to 55 and again from 80; the stretch between them is
    // not checked here.
    if (model().sig.filteredSpeed <= 55.0f) {
      ASSERT_EQ(model().sig.referenceActivity, 15.509299278259277f) << "step " << step;
    }
  }
  EXPECT_EQ(next, expected.size());
  while (step < 40100) {
    Step(in);
    if (model().sig.filteredSpeed >= 80.0f) {
      ASSERT_EQ(model().sig.referenceActivity, 11.106659889221191f) << "step " << step;
    }
    if (step >= 40000) {
      ASSERT_EQ(model().sig.speedFilterRaw, 419284643) << "step " << step;
      ASSERT_EQ(model().sig.filteredSpeed, 99.96524810791016f);
    }
  }
}

TEST_F(VkrModel, SpeedLowPassSettlesBelowTheClampedTopSpeed) {
  InputList in = SteadyRoad();
  in[1] = Double(150.0);
  while (step < 40000) Step(in);
  EXPECT_EQ(model().sig.speedFilterRaw, 502832967);
  EXPECT_NEAR(model().sig.filteredSpeed, 119.88472f, 1e-4f);
}

// The raw value has 20 fraction bits, so 10569997 is about 10.08 degrees for an input of 10. The
// response first swings below zero and then overshoots, and from step 9 on it stays at one
// integer.
TEST_F(VkrModel, SteeringFilterFollowsItsFixedPointRealisation) {
  InputList in = SteadyRoad();
  in[0] = Double(10.0 / kDegreesPerRadian);
  const int32_t expected[] = {4875, 394024, -865734, 1408675, 9161322, 11435731, 10175973,
                              10565122};
  for (int32_t raw : expected) {
    Step(in);
    EXPECT_EQ(model().sig.steeringFilterRaw, raw) << "step " << step;
  }
  while (step < 9000) {
    Step(in);
    ASSERT_EQ(model().sig.steeringFilterRaw, 10569997) << "step " << step;
    ASSERT_EQ(model().sig.filteredSteering, 10.080334663391113f);
    // The band-pass decays under a constant angle; the activity follows.
    if (step >= 500) {
      ASSERT_LT(std::fabs(model().sig.bandPassed), 0.001f) << "step " << step;
    }
    if (step >= 8000) {
      ASSERT_LT(model().sig.steeringActivity, 0.01f) << "step " << step;
    }
  }
  EXPECT_NE(model().sig.bandPassRaw, 0);  // a tiny residual stays
}

// At 100 km/h a tick adds 100 / 3.6, about 27.78, and 108 such additions reach 3000; the small
// excess in the expected distance is float rounding. Once learning is set, each tick moves the
// average 2 % of the way to the load: 40000 + 0.02 * 10000 = 40200, then 40200 + 0.02 * 9800 =
// 40396.
TEST_F(VkrModel, DistanceSetsLearningAndStartsTheLoadAverage) {
  InputList in = SteadyRoad();
  in[5] = Double(50000.0);
  while (step < 2725) {
    Step(in);
    ASSERT_EQ(model().state.learningFlag, 0) << "step " << step;
    ASSERT_EQ(model().state.averagedLoad, 40000.0f) << "step " << step;
  }
  Step(in);  // 2726: the 109th tick
  EXPECT_EQ(model().state.learningFlag, 1);
  EXPECT_EQ(model().state.distance, 3000.003662109375f);
  EXPECT_EQ(model().state.averagedLoad, 40200.0f);
  while (step < 2751) Step(in);
  EXPECT_EQ(model().state.averagedLoad, 40396.0f);
}

TEST_F(VkrModel, TenUpshiftsSetLearning) {
  InputList in = SteadyRoad();
  // At 40 km/h the eleven ticks of this test cover only about 120, far below 3000, so distance
  // cannot be what sets the learning flag.
  in[1] = Double(40.0);
  // The selector is 0 at the first tick and one higher at every later one.
  auto selectorFor = [](int s) { return s <= 26 ? 0 : (s - 1) / 25 - 1; };
  while (step < 275) {
    in[4] = U16(static_cast<uint16_t>(selectorFor(step + 1)));
    Step(in);
    ASSERT_EQ(model().state.learningFlag, 0) << "step " << step;
  }
  // Step 276 is the eleventh tick and brings selector 10, the tenth rise after the 0 seen at step
  // 26.
  in[4] = U16(static_cast<uint16_t>(selectorFor(276)));
  Step(in);
  EXPECT_EQ(model().state.upshiftCount, 10);
  EXPECT_EQ(model().state.learningFlag, 1);
  EXPECT_LT(model().state.distance, 3000.0f);
}

// With the split gearbox, selector position 3 covers two gears, and the higher one is 6. A neutral
// reading keeps that gear for six ticks, and the seventh lets it fall to 0.
TEST_F(VkrModel, NeutralHoldKeepsTheGearForSixTicks) {
  InputList in = SteadyRoad();
  in[11] = U16(4);   // split gearbox
  in[4] = U16(3);
  in[9] = U16(130);  // above input 10: the higher gear of position 3
  while (step < 26) Step(in);
  EXPECT_EQ(model().state.currentGear, 6);
  in[10] = U16(130);  // equal half-gear values: neutral
  for (int tick = 1; tick <= 6; ++tick) {
    // The loop above stopped right on a tick, so every block of 25 steps ends on the next one.
    for (int k = 0; k < 25; ++k) Step(in);
    EXPECT_EQ(model().state.currentGear, 6) << "tick " << tick;
  }
  for (int k = 0; k < 25; ++k) Step(in);
  EXPECT_EQ(model().state.currentGear, 0);
}

TEST_F(VkrModel, LoadAbove57000PausesAveragingForMoreThan30Seconds) {
  InputList in = SteadyRoad();
  in[5] = Double(50000.0);
  while (step < 2726) Step(in);  // learned
  ASSERT_EQ(model().state.averagedLoad, 40200.0f);
  // The tick at the end of these 25 steps sees 58000 and pauses the averaging, so this load never
  // enters the average.
  in[5] = Double(58000.0);
  for (int k = 0; k < 25; ++k) Step(in);
  EXPECT_EQ(model().state.loadChart, hu::vkr::kLoadPaused);
  EXPECT_EQ(model().state.averagedLoad, 40200.0f);
  in[5] = Double(50000.0);
  for (int tick = 0; tick < 30; ++tick) {
    for (int k = 0; k < 25; ++k) Step(in);
    ASSERT_EQ(model().state.averagedLoad, 40200.0f) << "tick " << tick;
  }
  // The 31st tick below the limit ends the pause and averages at once: 40200 + 0.02 * 9800 =
  // 40396.
  for (int k = 0; k < 25; ++k) Step(in);  // pause counter now exceeds 30
  EXPECT_EQ(model().state.loadChart, hu::vkr::kLoadAveraging);
  EXPECT_EQ(model().state.averagedLoad, 40396.0f);
}

TEST_F(VkrModel, WarningTimersHoldOutsideMonitoringButAreNotReported) {
  InputList in = SteadyRoad();
  while (step < 9200) {
    // The triangle is indexed by the step about to run, hence step + 1; this keeps its period of
    // 20 unbroken across both loops.
    in[0] = Double(TriangleRadians(step + 1));
    Step(in);
  }
  ASSERT_EQ(out[1].valU8, 1);
  const int32_t count = model().state.warningCount1;
  ASSERT_GE(count, 3000);
  // A single step with input 2 at 1 is enough to leave monitoring: output 4 still reads 2 for the
  // 50 steps after the input is back at 0. The count keeps its value meanwhile, but the warning
  // outputs read 0.
  in[2] = U8(1);
  Step(in);
  in[2] = U8(0);
  for (int k = 0; k < 50; ++k) {
    in[0] = Double(TriangleRadians(step + 1));
    Step(in);
    ASSERT_EQ(out[4].valU32, 2u);
    EXPECT_EQ(model().state.warningCount1, count);  // the chain does not run
    EXPECT_EQ(out[1].valU8, 0);
    EXPECT_EQ(out[3].valU32, 0u);
  }
}

// A reset clears the state block, while the latched inputs and the armed factor outlive it. Thirty
// steps are run first so that the tick at step 26 has happened.
TEST_F(VkrModel, ArmedFactorSurvivesResetAndStateBlockDoesNot) {
  InputList in = SteadyRoad();
  while (step < 30) Step(in);
  EXPECT_EQ(model().sig.armed, 1.0f);
  const float filtered = model().sig.filteredSpeed;
  EXPECT_EQ(VKR_Reset(0), 0);
  EXPECT_EQ(model().sig.armed, 1.0f);
  EXPECT_NE(model().sig.filteredSpeed, filtered);  // the reset's own step ran
  EXPECT_EQ(model().in.speed, 100.0f);
  unsigned char zero[hu::vkr::kStateBlockSize] = {};
  unsigned char block[hu::vkr::kStateBlockSize];
  // The comparison is made on the encoded bytes, not on the struct's own memory layout.
  hu::vkr::EncodeState(model().state, block);
  EXPECT_EQ(std::memcmp(block, zero, sizeof(block)), 0);
}

// Every byte pattern must be accepted by the restore, and chart values the model does not know
// must already read 0 before the next step.
TEST_F(VkrModel, AnyRestoredBitPatternStepsDefinedAndUnknownChartsReenter) {
  InputList in = SteadyRoad();
  Step(in);
  unsigned char frame[216];
  ASSERT_EQ(VKR_GetState(frame, sizeof(frame)), 0);
  for (int pattern : {0xFF, 0x7F, 0x80, 0xA5}) {
    // Only the 196 bytes after the 16-byte header are overwritten; the header and the last four
    // bytes stay as VKR_GetState wrote them. As floats, 0xFF bytes give NaN and 0x7F bytes a huge
    // finite number; as signed integers, 0x80 bytes give a large negative one.
    std::memset(frame + 16, pattern, 196);
    ASSERT_EQ(VKR_RestoreState(frame, sizeof(frame)), 0);
    EXPECT_EQ(model().state.conditionChart, 0) << pattern;
    EXPECT_EQ(model().state.monitorChart, 0) << pattern;
    for (int k = 0; k < 60; ++k) Step(in);  // sanitizers watch every operation
    EXPECT_LE(out[4].valU32, 3u);
  }
}

}  // namespace
