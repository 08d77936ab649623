// White-box tests of the stop approach: the stop detector, the evaluation
// of each stop against its coast-down profile, score 4 with its class event
// and the first-pass flag. The library's sources linked as a static core,
// driven by drive scripts on the test map M1 (gearbox mode 1, gear 12,
// 20 t) at 50 km/h and 25 l/h with stops of the stop drive.
#include "stop_approach.h"
#include "tqv_whitebox.h"
#include "vehicle_usage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace tqv;
using tqv::drive::Inputs;

namespace {

constexpr float kStartKmh = 110.15999603271484f;

// The stop drive with stops after steps 250 and 400; with `coasting` the 80
// steps before each stop also run at 2 l/h with the pedal released.
drive::Change StopDrive(bool coasting = false) {
  return [coasting](int k, Inputs& in) {
    in.Set(12, drive::kStopDriveSpeed);
    in.Set(11, drive::kStopDriveFuel);
    for (int start : {250, 400}) {
      if (coasting && k > start - 80 && k <= start) {
        in.Set(11, 2.0);
        in.Set(6, 0);
      }
      drive::StopAfter(start, k, in);
    }
  };
}

// The stop drive with one more change.
drive::Change StopDriveAnd(std::function<void(int, Inputs&)> more) {
  return [more](int k, Inputs& in) {
    StopDrive()(k, in);
    more(k, in);
  };
}

class TqvStops : public whitebox::MapM1DriveTest {
 protected:
  static StopApproachStates& State(int inst = kMission) {
    return TheModel().state.stopApproach[inst];
  }
  static StopEvaluationSignals& Evaluation(int inst = kMission) {
    return TheModel().signal.stopEvaluation[inst];
  }
  static StopProfileRecord& Profile() { return TheModel().state.stopProfile[kMission]; }

  // Mission outputs 40 to 44 of a step.
  std::vector<double> Score4(int step, bool trip = false) const {
    std::vector<double> v;
    for (int i = 40; i <= 44; ++i)
      v.push_back(trip ? script.trip(step, i) : script.mission(step, i));
    return v;
  }
};

}  // namespace

// ---- stops of a drive ------------------------------------------------------------------

TEST_F(TqvStops, EachStopIsGradedAndShownOnceTheStopLatchIsSet) {
  const double kNone[] = {-1000.0, 0.0, 0.0, -1000.0, -1000.0};
  struct Case {
    const char* name;
    bool coasting;
    float score;  // of the first stop, at its pulse
    int8_t stopClass;
    std::vector<double> afterFirst;  // outputs 40 to 44 at the drive-off, step 271
    std::vector<double> atSecond;    // at the second stop's pulse, step 412
    double event;                    // global output 6 there
  } cases[] = {
      {"driven up to the braking",
       false,
       31.724785f,
       -1,
       {32, 18, 1, 32, 32},
       {27, 24, 1, 27, 32},
       65535},
      {"coasting for 80 steps before",
       true,
       93.557190f,
       1,
       {94, 18, 1, 94, 94},
       {93, 24, 1, 93, 94},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    const drive::Change drive = StopDrive(c.coasting);
    const std::vector<float> chart = Trace(
        262, drive, [](const Model& m) { return m.state.stopApproach[kMission].detectorChart; });
    EXPECT_EQ(chart[258], 2.0f);  // moving
    EXPECT_EQ(chart[259], 3.0f);  // stopped at 5 km/h, after 10
    const StopEvaluationSignals& e = Evaluation();
    EXPECT_EQ(State().pulse, 1);
    EXPECT_EQ(State().stopCounter, 4.0f);
    EXPECT_EQ(e.count, 1.0f);
    whitebox::ExpectNearRelative(e.score, c.score, "stop score");
    whitebox::ExpectNearRelative(e.weight, 86.261429, "stop weight");
    EXPECT_EQ(e.stopClass, c.stopClass);
    const float firstMass = TheModel().signal.usage[kMission].vehicleMass;

    const std::vector<float> pulse =
        Trace(412, drive, [](const Model& m) { return m.state.stopApproach[kMission].pulse; });
    for (int k = 263; k <= 412; ++k) EXPECT_EQ(pulse[size_t(k)], k == 412 ? 1.0f : 0.0f) << k;
    // Stop weights do not depend on the mass.
    EXPECT_NE(TheModel().signal.usage[kMission].vehicleMass, firstMass);
    whitebox::ExpectNearRelative(e.weight, 86.261429, "second stop weight");
    // The trip instance grades the same stops; its class event stays inside.
    EXPECT_EQ(TheModel().signal.stopApproach[kTrip].classEvent, c.stopClass);
    Run(415, drive);
    // The stop latch is set at the drive-off: nothing is shown before it.
    for (int k = 1; k <= 270; ++k)
      EXPECT_EQ(Score4(k), std::vector<double>(std::begin(kNone), std::end(kNone))) << k;
    EXPECT_EQ(Score4(271), c.afterFirst);
    EXPECT_EQ(Score4(412), c.atSecond);
    for (int k = 1; k <= 415; ++k) EXPECT_EQ(script.global(k, 6), k == 412 ? c.event : 0.0) << k;
    EXPECT_EQ(Score4(271, true), c.afterFirst);
    EXPECT_EQ(Score4(412, true), c.atSecond);
  }
}

TEST_F(TqvStops, DetectorReportsEachStopOnceByAOneStepPulse) {
  // Speeds from step 101 on (50 km/h before), the last one held.
  struct Case {
    const char* name;
    std::vector<double> speeds;
    int neutralFrom;  // gear 0 from this step (0: gear 12 throughout)
    std::vector<int> pulses;
  } cases[] = {
      {"braking from 85 km/h", {85, 3, 0}, 0, {}},
      {"standing in neutral", {10, 3, 0}, 100, {}},
      {"driving off at the second stopped step", {10, 4, 8, 12}, 0, {103}},
      {"standing for four steps", {10, 4, 0, 0, 0, 0, 0}, 0, {105}},
      {"driving off above 25 km/h at once", {10, 4, 30, 40}, 0, {}},
      {"rolling on without moving first", {10, 4, 0, 0, 0, 15, 3, 0}, 0, {105}},
      {"two stops", {10, 4, 0, 0, 0, 30, 40, 10, 4, 0, 0, 0, 0}, 0, {105, 112}},
  };
  for (const Case& c : cases) {
    Restart();
    const std::vector<float> pulse = Trace(
        120,
        [&](int k, Inputs& in) {
          if (k > 100) in.Set(12, c.speeds[std::min(size_t(k - 101), c.speeds.size() - 1)]);
          if (c.neutralFrom != 0 && k >= c.neutralFrom) in.Set(10, 0);
        },
        [](const Model& m) { return m.state.stopApproach[kMission].pulse; });
    std::vector<int> pulses;
    for (int k = 1; k <= 120; ++k)
      if (pulse[size_t(k)] != 0.0f) pulses.push_back(k);
    EXPECT_EQ(pulses, c.pulses) << c.name;
  }
}

// ---- evaluation --------------------------------------------------------------------------

TEST_F(TqvStops, CoastDownProfileWithTheFittedRatios) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Model& m = TheModel();
  // The profile a stop is evaluated with, for a slope sine and a limit.
  auto evaluate = [&](float slopeSine, float limit) {
    m.signal.usage[kMission].vehicleMass = 20000.0f;
    m.signal.acceptance[kMission].highEngineSpeedLimit = limit;
    Evaluation().slopeSine = slopeSine;
    State().pulse = 1;
    m.missionFirstPass = 0;
    stop_approach::Evaluate(m, kMission);
    return Profile();
  };
  auto firstStop = [](const StopProfileRecord& p) {
    int i = 1;
    while (i < kCoastDownEntries && p.run.kmh[i] != 0.0f) ++i;
    return i;
  };

  const StopProfileRecord level = evaluate(0.0f, 2500.0f);
  EXPECT_EQ(Evaluation().rollingResistance, 979.0f);
  EXPECT_EQ(Evaluation().gearCount, 12.0f);
  EXPECT_EQ(Evaluation().engineInertia, 2.091f);
  const float* P = level.run.kmh;
  const float* L = level.run.distance;
  const float* A = level.aligned;
  EXPECT_EQ(P[0], kStartKmh);
  EXPECT_EQ(P[1], 110.0f);
  whitebox::ExpectNearRelative(P[2], 109.28174591064453, "P[2]");
  whitebox::ExpectNearRelative(L[1], 30.47801971435547, "L[1]");
  whitebox::ExpectNearRelative(L[2], 60.71208190917969, "L[2]");
  int downshift = 0;
  while (level.run.gear[downshift] == 12.0f) ++downshift;
  EXPECT_EQ(downshift, 126);
  EXPECT_EQ(level.run.gear[126], 11.0f);
  ASSERT_EQ(firstStop(level), 256);
  whitebox::ExpectNearRelative(A[399], 0.2683250606060028, "A[399]");
  EXPECT_EQ(A[399], P[255]);
  whitebox::ExpectNearRelative(A[398], 0.8565371036529541, "A[398]");
  EXPECT_EQ(A[399 - 254], 110.0f);
  for (int i = 0; i <= 399 - 255; ++i) ASSERT_EQ(A[i], kStartKmh) << i;
  for (int i = 256; i < kCoastDownEntries; ++i) ASSERT_EQ(L[i], L[255]) << i;

  // Rising roads stop the vehicle sooner; falling ones are taken as level.
  EXPECT_LT(firstStop(evaluate(0.02f, 2500.0f)), 200);
  const StopProfileRecord falling = evaluate(-0.02f, 2500.0f);
  EXPECT_EQ(std::memcmp(falling.run.kmh, P, sizeof level.run.kmh), 0);
  EXPECT_EQ(std::memcmp(falling.run.distance, L, sizeof level.run.distance), 0);
  EXPECT_EQ(std::memcmp(falling.aligned, A, sizeof level.aligned), 0);
  // Gear 12 turns 1568 rpm at the start: a limit below it shifts at once.
  const StopProfileRecord limited = evaluate(0.0f, 1500.0f);
  EXPECT_EQ(limited.run.ratio[1], TheModel().signal.usage[kMission].initialRatio[10]);
  EXPECT_EQ(firstStop(limited), 46);
}

TEST_F(TqvStops, ScoreAndClassOfAStop) {
  EXPECT_EQ(stop_approach::StopScore(0.3655f, 0.0f), 100.0f);
  EXPECT_EQ(stop_approach::StopScore(0.3655f, 0.3655f), 30.0f);
  EXPECT_LT(stop_approach::StopScore(0.3655f, 2.0f), 0.0f);  // limited only at capture
  const struct {
    float score;
    int8_t stopClass;
  } classes[] = {{49.99f, -1}, {50.0f, 0}, {85.0f, 0}, {85.01f, 1}, {-20.0f, -1}};
  for (const auto& c : classes)
    EXPECT_EQ(stop_approach::StopClass(c.score), c.stopClass) << c.score;
}

TEST_F(TqvStops, ARunStillRollingAtItsEndIsAlignedAsItIs) {
  float profile[kCoastDownEntries], aligned[kCoastDownEntries];
  for (int i = 0; i < kCoastDownEntries; ++i) profile[i] = 110.0f - 0.25f * float(i);
  coast_down::AlignProfile(profile, aligned);
  EXPECT_EQ(std::memcmp(aligned, profile, sizeof profile), 0);
}

TEST_F(TqvStops, ApproachTakenOverTheStraightRoadBeforeTheStop) {
  struct Case {
    const char* name;
    drive::Change drive;
    float straightCount;
    float radius;  // of every radius sample at the pulse (0: not checked)
    float duration;
  } cases[] = {
      // Without wheel speeds every radius sample reads 1100 m: the whole
      // window is straight road and the speed-dependent length is taken.
      {"no wheel speeds", StopDriveAnd([](int, Inputs& in) { in.SetValid(18, 0); }), 82.0f, 1100.0f,
       69.428574f},
      // A curve of about 50 m up to step 248: 14 samples of straight road.
      {"a curve before the stop", StopDriveAnd([](int k, Inputs& in) {
         if (k >= 245 && k <= 248) in.Set(19, 2.0);
       }),
       14.0f, 0.0f, 14.0f},
  };
  for (const Case& c : cases) {
    Restart();
    Run(262, c.drive);
    const StopEvaluationSignals& e = Evaluation();
    EXPECT_EQ(e.straightCount, c.straightCount) << c.name;
    if (c.radius != 0.0f) {
      for (float r : State().radius) ASSERT_EQ(r, c.radius) << c.name;
    }
    whitebox::ExpectNearRelative(e.duration, c.duration, c.name);
    EXPECT_EQ(e.count, 1.0f) << c.name;
  }
}

TEST_F(TqvStops, AStopWithoutTheEvaluationConditionIsNotCounted) {
  // The fuel rate is not valid at the second stop's pulse.
  Run(411, StopDrive());
  const float weights = State().weightSum;
  const float sum = State().weightedSum;
  Run(412, StopDriveAnd([](int k, Inputs& in) {
        if (k == 412) in.SetValid(11, 0);
      }));
  const StopEvaluationSignals& e = Evaluation();
  EXPECT_EQ(e.evaluationCondition, 0);
  EXPECT_EQ(e.count, 1.0f);
  EXPECT_EQ(e.litres, 0.0f);
  EXPECT_EQ(e.score, 100.0f);
  whitebox::ExpectNearRelative(e.weight, 86.261429, "weight");
  EXPECT_EQ(State().weightSum, weights);
  EXPECT_EQ(State().weightedSum, sum);
  EXPECT_EQ(script.mission(412, 42), 0.0);
  EXPECT_EQ(script.global(412, 6), 0.0);
}

TEST_F(TqvStops, ScoreDividesByAtLeastOneAndConfidenceCountsAtLeastOneKilometre) {
  struct Case {
    const char* name;
    float weightedSum, weightSum, stopDistance;  // set after step 271
    double value, confidence;                    // M40, M41 at step 272
  } cases[] = {
      {"weights below 1", 40.0f, 0.5f, 3.6f, 40.0, 0.0},
      {"a stop within the first kilometre", 86.261429f * 31.724785f, 86.261429f, 0.25f, 32.0, 64.0},
  };
  for (const Case& c : cases) {
    Restart();
    Run(271, StopDrive());
    State().weightedSum = c.weightedSum;
    State().weightSum = c.weightSum;
    State().stopDistance = c.stopDistance;
    Run(272, StopDrive());
    EXPECT_EQ(script.mission(272, 40), c.value) << c.name;
    EXPECT_EQ(script.mission(272, 41), c.confidence) << c.name;
  }
}

TEST_F(TqvStops, FirstPassFlagSkipsASecondPulseStep) {
  whitebox::ResetToLoadState();
  ModelInitialize();
  EXPECT_EQ(TheModel().missionFirstPass, 1);
  EXPECT_EQ(TheModel().tripFirstPass, 1);
  ASSERT_NO_FATAL_FAILURE(Start());  // TQV_Initialize and its steps without a pulse
  EXPECT_EQ(TheModel().missionFirstPass, 0);
  EXPECT_EQ(TheModel().tripFirstPass, 0);

  Run(262, StopDrive());
  ASSERT_EQ(Evaluation().count, 1.0f);
  // A pulse on the step after a pulse is not evaluated again.
  Model& m = TheModel();
  State().pulse = 1;
  stop_approach::Evaluate(m, kMission);
  EXPECT_EQ(Evaluation().count, 1.0f);
  EXPECT_EQ(m.missionFirstPass, 1);
  State().pulse = 0;
  stop_approach::Evaluate(m, kMission);
  EXPECT_EQ(m.missionFirstPass, 0);
}

TEST_F(TqvStops, SlopeSineFollowsTheGradientAndHoldsThroughALostFix) {
  // A 2 % climb at 50 km/h (warm from step 217); no altitude at steps 231
  // to 235.
  const drive::Change climb = [](int k, Inputs& in) {
    in.Set(12, 50.0);
    in.Set(13, 250.0 + 0.02 * (50.0 / 3.6) * k);
    if (k >= 231 && k <= 235) in.SetValid(13, 0);
  };
  auto sine = [](float gradient) {
    return static_cast<float>(std::sin(
        static_cast<double>(static_cast<float>(std::atan(static_cast<double>(gradient))))));
  };
  Run(230, climb);
  const float gradient = TheModel().signal.usage[kMission].gradient;
  ASSERT_GT(gradient, 0.015f);
  const float atClimb = Evaluation().slopeSine;
  EXPECT_EQ(atClimb, sine(gradient));
  Run(235, climb);
  EXPECT_EQ(TheModel().signal.usage[kMission].gradient, 0.0f);
  EXPECT_EQ(Evaluation().slopeSine, atClimb);
  Run(236, climb);
  EXPECT_EQ(Evaluation().slopeSine, sine(TheModel().signal.usage[kMission].gradient));
}

// ---- damaged saved states ------------------------------------------------------------------

TEST_F(TqvStops, DamagedDetectorWindowsAndCountsAreTolerated) {
  Run(261, StopDrive());
  StopApproachStates& s = State();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float* window : {s.speed, s.distance, s.fuelRate, s.radius})
    std::fill(window, window + kStopWindow, nan);
  s.heldCount = nan;
  s.slopeChart = 0xAB;    // counts as off: the usable altitude turns it on
  Run(262, StopDrive());  // the pulse: every scan runs over NaN samples
  const StopEvaluationSignals& e = Evaluation();
  EXPECT_EQ(s.pulse, 1);
  EXPECT_EQ(s.slopeChart, 2);
  EXPECT_TRUE(std::isnan(e.samples));
  EXPECT_EQ(e.windowFuel, 0.0f);
  EXPECT_TRUE(std::isnan(e.count));

  s.detectorChart = 0xAB;
  s.stopCounter = nan;
  s.pulseMemory = nan;
  s.pulse = 7;
  Run(263, StopDrive());
  EXPECT_EQ(s.detectorChart, 1);  // waiting
  EXPECT_EQ(s.stopCounter, 0.0f);
  EXPECT_EQ(s.pulseMemory, 0.0f);
  EXPECT_EQ(s.pulse, 0);
  Run(415, StopDrive());
  EXPECT_EQ(script.mission(412, 42), 0.0);  // the counts stay NaN: never shown
}
