// White-box tests of the instance tops and the vehicle-usage block: the
// library's sources linked as a static core and driven by the same drive
// scripts as the built library, with the model memory read directly and
// the outputs of blocks not built yet handed over through the test seam.
#include "tqv_blocks.h"
#include "tqv_whitebox.h"
#include "vehicle_usage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace tqv;
using tqv::drive::DriveScript;
using tqv::drive::Inputs;
using tqv::whitebox::Linked;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Rebuilds the full parameter list from the base set with only entry 2 replaced, because the mode
// is handed over together with the other parameters. A failing ASSERT_EQ leaves just this helper;
// the calling test runs on.
void SetMode(uint8_t mode) {
  std::vector<double> p = drive::BaseParameters();
  p[2] = mode;
  std::vector<VarX> list(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    list[i].typeCode = TYPE_VAL_DOUBLE;
    list[i].valDouble = p[i];
  }
  ASSERT_EQ(TQV_SetParameters(int(list.size()), list.data()), 0);
}

// Every test starts from the model as loading leaves it; the static core is
// shared within the process, so the fixture puts back what a test changed.
class TqvUsage : public whitebox::DriveTest {
 protected:
  // Both accessors return references into the live model memory. A reference that a test keeps
  // shows the values of later steps too, so comparing two moments takes a copy of the struct.
  static const UsageStates& Usage(int inst = kMission) { return TheModel().state.usage[inst]; }
  static const UsageSignals& UsageOut(int inst = kMission) {
    return TheModel().signal.usage[inst];
  }
};

}  // namespace

// ---- vehicle-usage block -------------------------------------------------------

TEST_F(TqvUsage, UsableAltitudeStepsStopCountingOnTheSteepDescent) {
  // At the script's 72 km/h a step covers 20 m, so 0.6 m a step is a 3 % descent. The flag waits
  // for the warm-up at step 181, and from that step on the count stays at 180.
  auto descent = [](int k, Inputs& in) { in.Set(13, 2000.0 - 0.6 * k); };
  Run(180, descent);
  EXPECT_EQ(UsageOut().usableAltitudeSteps, 180.0f);
  EXPECT_EQ(UsageOut().steepDescent, 0);  // not warm yet
  Run(181, descent);
  EXPECT_EQ(UsageOut().steepDescent, 1);
  Run(300, descent);
  EXPECT_EQ(UsageOut().usableAltitudeSteps, 180.0f);
  EXPECT_EQ(UsageOut().steepDescent, 1);
}

// Distance trails the step number by one: the trip has 100 steps of 20 m at step 101, hence 2000
// m, and 199 at step 200, hence 3980 m. The reset after step 100 leaves the trip's warm-up at step
// 181 untouched, while the mission has only about 100 s and 2000 m by step 200 and is still cold.
TEST_F(TqvUsage, TripRunsOnThroughAMissionReset) {
  Run(100);
  ASSERT_EQ(TQV_Reset(1, 0), 0);
  EXPECT_EQ(Usage(kMission).travelledDistance, 0.0f);
  Run(101);
  EXPECT_EQ(Usage(kTrip).travelledDistance, 2000.0f);
  const std::vector<float> warm = Trace(200, nullptr, [](const Model& m) {
    return float(m.state.usage[kTrip].warmUpOutput);
  });
  EXPECT_EQ(warm[180], 0.0f);
  EXPECT_EQ(warm[181], 1.0f);
  EXPECT_EQ(Usage(kTrip).travelledDistance, 3980.0f);
  EXPECT_EQ(Usage(kMission).warmUpOutput, 0);
}

// What counts is the speed of the step directly before the drop. The 85 km/h case runs at the
// script's lower speed until step 28 and still gives no stop. Staying at 3 km/h up to step 40 adds
// no further stop, so a standstill is counted once.
TEST_F(TqvUsage, StopsAreCountedFromBelowEightyAfterTheFirstTwelveSteps) {
  struct Case {
    const char* name;
    int dropStep;      // first step at 3 km/h
    double before;     // speed of the step before the drop
    float stops;
  } cases[] = {
      {"from 60 km/h at step 12", 12, 60.0, 1.0f},
      {"from 60 km/h at step 11", 11, 60.0, 0.0f},
      {"from 85 km/h in one step", 30, 85.0, 0.0f},
      {"from 79 km/h", 30, 79.0, 1.0f},
  };
  for (const Case& c : cases) {
    // SetUp restarts the model and the new script restarts the step numbers. Both are needed:
    // Run(n) continues up to step n, so an old script already at step 40 would have no steps left
    // to drive.
    SetUp();
    script = DriveScript(Linked());
    Run(40, [&](int k, Inputs& in) {
      if (k == c.dropStep - 1) in.Set(12, c.before);
      if (k >= c.dropStep) in.Set(12, 3.0);
    });
    EXPECT_EQ(Usage().stopCount, c.stops) << c.name;
  }
}

// Each half lets one condition lag behind the other. At 40 km/h a step covers 11.1 m, so the time
// is reached at step 181 but the distance only about step 271. At 72 km/h the distance is there
// first and the time decides.
TEST_F(TqvUsage, WarmUpNeedsBothThreeMinutesAndThreeKilometres) {
  // At 40 km/h three minutes cover 2000 m: not warm until 3000 m.
  const std::vector<float> warm = Trace(300, [](int, Inputs& in) { in.Set(12, 40.0); },
                                        [](const Model& m) {
                                          return float(m.state.usage[kMission].warmUpOutput);
                                        });
  EXPECT_EQ(warm[181], 0.0f);
  EXPECT_EQ(warm[300], 1.0f);
  // At 72 km/h 3000 m are covered long before; at 179 s it is not warm.
  SetUp();
  script = DriveScript(Linked());
  Run(180);
  // Step 180 stands at 179 s and 3580 m, so only the time is short; step 181 brings it to 180 s.
  EXPECT_GT(Usage().travelledDistance, 3000.0f);
  EXPECT_EQ(Usage().warmUpOutput, 0);
  Run(181);
  EXPECT_EQ(Usage().warmUpOutput, 1);
}

TEST_F(TqvUsage, TenUpshiftsMakeTheMassReadyAndTheCountStopsAtTwenty) {
  // Gears 1 to 10, a downshift, then up and down between 9 and 10.
  auto gears = [](int k, Inputs& in) {
    // Steps 1 to 10 use the gear of the same number, step 11 drops to 9, and from step 12 on each
    // even step shifts up again. Ten more upshifts are reached at step 30; without the limit the
    // count would be 35 at step 60. As nine are counted in gear 9, the entry into gear 1 counts as
    // well.
    const int gear = k <= 10 ? k : (k % 2 == 0 ? 10 : 9);
    in.Set(10, gear);
  };
  const std::vector<float> count = Trace(60, gears, [](const Model& m) {
    return float(m.state.usage[kMission].upshiftCount);
  });
  // The same gears are driven a second time from a fresh start, because a trace records one value
  // per step. The lambda is called on the spot so that ready can be const.
  const std::vector<float> ready = [&] {
    SetUp();
    script = DriveScript(Linked());
    return Trace(11, gears, [](const Model& m) {
      return float(m.state.usage[kMission].massReadyFlag);
    });
  }();
  EXPECT_EQ(count[9], 9.0f);
  EXPECT_EQ(count[10], 10.0f);
  EXPECT_EQ(count[11], 10.0f);  // the downshift
  EXPECT_EQ(count[60], 20.0f);
  EXPECT_EQ(ready[9], 0.0f);
  EXPECT_EQ(ready[10], 1.0f);
}

// The single 57 t reading at step 160 holds the filtered mass for steps 160 to 190, 31 steps in
// all. In the second case the vehicle is slow from step 185 to 195, across the normal end of the
// hold, so the mass stays frozen until the speed is back at step 196.
TEST_F(TqvUsage, HeavyReadingFreezesTheMassFilterForMoreThanThirtySteps) {
  struct Case {
    const char* name;
    int slowFrom, slowTo;  // steps at 20 km/h
    int resumes;           // first step the filtered mass moves again
  } cases[] = {{"at speed", 0, 0, 191}, {"slow at the end", 185, 195, 196}};
  for (const Case& c : cases) {
    SetUp();
    script = DriveScript(Linked());
    const std::vector<float> mass = Trace(
        200,
        [&](int k, Inputs& in) {
          if (k == 160) in.Set(17, 57000.0);
          if (k >= c.slowFrom && k <= c.slowTo) in.Set(12, 20.0);
        },
        [](const Model& m) { return m.signal.usage[kMission].filteredMass; });
    EXPECT_NE(mass[159], mass[158]) << c.name;  // ready since 3000 m, and moving
    for (int k = 160; k < c.resumes; ++k) EXPECT_EQ(mass[k], mass[159]) << c.name << " " << k;
    EXPECT_NE(mass[c.resumes], mass[159]) << c.name;
  }
}

// The limit is exclusive: 49999 kg is taken as the first plausible reading, exactly 50000 kg is
// not. The reading is constant over the drive, so no other value can become the candidate.
TEST_F(TqvUsage, FirstPlausibleReadingIgnoresFiftyTonnes) {
  for (double mass : {50000.0, 49999.0}) {
    SetUp();
    script = DriveScript(Linked());
    Run(200, [&](int, Inputs& in) { in.Set(17, mass); });
    // Without a candidate the reading keeps its start value 0.
    EXPECT_EQ(script.endMission(200, 4), mass < 50000.0 ? mass : 0.0) << mass;
  }
}

TEST_F(TqvUsage, AltitudeNotUsableMovesOnlyTheFilterStepCounter) {
  struct Case {
    const char* name;
    int input;
    double value;
  } cases[] = {{"4 satellites", 14, 4}, {"no fix", 15, 0}, {"dilution 10", 16, 10.0}};
  for (const Case& c : cases) {
    SetUp();
    script = DriveScript(Linked());
    auto change = [&](int k, Inputs& in) {
      in.Set(13, 250.0 + 3.0 * k);
      if (k > 10) in.Set(c.input, c.value);
    };
    Run(10, change);
    // This has to be a copy, since Usage() refers to live memory and would otherwise show the
    // state after step 20. The altitude keeps rising by 3 m a step, so a filter that still moved
    // would differ from the copy.
    const GradientStates before = Usage().gradient;
    Run(20, change);
    const GradientStates& after = Usage().gradient;
    EXPECT_EQ(UsageOut().altitudeUsable, 0) << c.name;
    EXPECT_EQ(after.stepCounter, before.stepCounter + 10.0f) << c.name;
    EXPECT_EQ(after.filteredAltitude, before.filteredAltitude) << c.name;
    EXPECT_EQ(after.referenceDistance, before.referenceDistance) << c.name;
    EXPECT_EQ(after.gradient, before.gradient) << c.name;
  }
}

// The drive is advanced one step at a time to read the filter's input and output of the same step.
// Since initialization used up the first filter call, step 119 is call 120, the last that passes
// the altitude through, and step 120 is the first smoothed one. The comparison takes the limited
// altitude, which is what the filter receives.
TEST_F(TqvUsage, FilterFollowsTheAltitudeForItsFirstHundredTwentySteps) {
  auto hills = [](int k, Inputs& in) { in.Set(13, 250.0 + 40.0 * std::sin(k * 0.1)); };
  std::vector<float> input(131), filtered(131);
  for (int k = 1; k <= 130; ++k) {
    Run(k, hills);
    input[size_t(k)] = TheModel().signal.acceptance[kMission].limitedAltitude;
    filtered[size_t(k)] = Usage().gradient.filteredAltitude;
  }
  // The step inside TQV_Initialize was the filter's first.
  for (int k = 1; k <= 119; ++k) EXPECT_EQ(filtered[size_t(k)], input[size_t(k)]) << k;
  EXPECT_NE(filtered[120], input[120]);
}

// The two slow speeds lie on either side of the 4 m limit: 14 km/h gives 3.89 m a step, 15 km/h
// gives 4.17 m. Both drives are identical up to step 50, so the gradient kept from the first one
// is also the starting point of the second.
TEST_F(TqvUsage, StepsOfFourMetresOrLessKeepTheGradient) {
  auto slope = [](double slowSpeed) {
    return [slowSpeed](int k, Inputs& in) {
      in.Set(13, 250.0 + 0.2 * k);  // a 1 % climb at 72 km/h
      if (k > 50) in.Set(12, slowSpeed);
    };
  };
  Run(50, slope(14.0));
  const float climbing = Usage().gradient.gradient;
  EXPECT_NE(climbing, 0.0f);
  Run(60, slope(14.0));  // 3.9 m a step: the 0.2 m rise would be a 5 % slope
  EXPECT_EQ(Usage().gradient.gradient, climbing);

  SetUp();
  script = DriveScript(Linked());
  Run(60, slope(15.0));  // 4.2 m a step
  EXPECT_NE(Usage().gradient.gradient, climbing);
}

// ---- instance tops ---------------------------------------------------------------

namespace {

// Block outputs a test hands over to the mission top.
struct Injected {
  ScoreRecord records[kScoreRecords];
  AuxBrakeOutputs aux;
  int8_t suggestedGear, shiftDirection, anticipationClass, stopApproachClass;
  uint8_t eventFlags;  // up-down, down-up, high engine speed, low score, neglect
  bool auxGiven = true;
};
// Shared with the hook, which gets only the model and the instance. Tests may change it between
// runs; the next step hands over the new content.
Injected g_injected;

// Overwrites the block outputs of the instance it is called for. It does not tell instances apart,
// so the trip list shows the same scores as the mission list.
void Inject(Model& m, int inst) {
  DrivingScoreOutputs& d = m.signal.drivingScore[inst];
  std::memcpy(d.records, g_injected.records, sizeof d.records);
  d.suggestedGear = g_injected.suggestedGear;
  d.shiftDirection = g_injected.shiftDirection;
  d.anticipationClass = g_injected.anticipationClass;
  d.stopApproachClass = g_injected.stopApproachClass;
  d.upDownEvent = d.downUpEvent = d.highEngineSpeed = d.lowScoreWarning = g_injected.eventFlags;
  m.signal.auxBrake[inst] = g_injected.aux;
  // Has to follow the copy of the whole struct in the line before, which would otherwise overwrite
  // the event flag.
  m.signal.auxBrake[inst].neglectEvent = g_injected.eventFlags;
}

// Starts from a cleared struct, so a test makes its own changes after this call. A record's value,
// confidence and flag appear at outputs 5g, 5g + 1 and 5g + 2 of record g, here as value, 40 and
// 1.
void InjectEverything(float value) {
  g_injected = Injected{};
  for (ScoreRecord& r : g_injected.records) r = {value, 40.0f, 1, {}};
  g_injected.aux = {value, 1, 0, {}};
  g_injected.suggestedGear = 11;
  g_injected.shiftDirection = 1;
  g_injected.anticipationClass = 1;
  g_injected.stopApproachClass = 1;
  g_injected.eventFlags = 1;
}

}  // namespace

// Pairs of cases sit on both sides of a limit: 3300 and 150.0 are still plausible, 3300.5 and
// 150.1 are not. The gearbox states matter in mode 0 but not in mode 1, where they may even be
// invalid.
TEST_F(TqvUsage, PlausibilityConditionAndWhatAnImplausibleStepPublishes) {
  struct Case {
    const char* name;
    uint8_t mode;
    std::function<void(Inputs&)> change;
    bool plausible;
  } cases[] = {
      {"engine 3300", 1, [](Inputs& in) { in.Set(4, 3300.0); }, true},
      {"engine 3300.5", 1, [](Inputs& in) { in.Set(4, 3300.5); }, false},
      {"input 5 = 101", 1, [](Inputs& in) { in.Set(5, 101); }, false},
      {"input 7 = -0.1", 1, [](Inputs& in) { in.Set(7, -0.1); }, false},
      {"pedal 101", 1, [](Inputs& in) { in.Set(6, 101); }, false},
      {"speed 150.0", 1, [](Inputs& in) { in.Set(12, 150.0); }, true},
      {"speed 150.1", 1, [](Inputs& in) { in.Set(12, 150.1); }, false},
      {"mass invalid", 1, [](Inputs& in) { in.SetValid(17, 0); }, false},
      {"gear input invalid", 1, [](Inputs& in) { in.SetValid(10, 0); }, false},
      {"time invalid", 1, [](Inputs& in) { in.SetValid(0, 0); }, false},
      {"mode 1, gearbox states invalid", 1,
       [](Inputs& in) {
         in.SetValid(22, 0);
         in.SetValid(23, 0);
       },
       true},
      {"mode 0, state A 0", 0, [](Inputs& in) { in.Set(22, 0); }, false},
      {"mode 0, state A 130", 0, [](Inputs& in) { in.Set(22, 130); }, true},
  };
  // The hook goes on handing over valid scores and set events during the implausible steps. The
  // zeros expected below therefore come from the instance top and not from empty block outputs.
  InjectEverything(55.0f);
  g_blockOutputHook = Inject;
  Run(10);
  const Model& m = TheModel();
  int k = 10;
  for (const Case& c : cases) {
    SetMode(c.mode);
    // Runs exactly one step with the change, in the case's mode. The mode is put back before the
    // checks so that it does not carry over into the next case.
    Run(++k, [&](int, Inputs& in) { c.change(in); });
    SetMode(1);
    EXPECT_EQ(m.signal.top[kMission].plausible, c.plausible ? 1 : 0) << c.name;
    if (c.plausible) continue;
    for (int g = 0; g < kScoreRecords; ++g) {
      EXPECT_EQ(script.mission(k, 5 * g), 55.0) << c.name;  // held
      EXPECT_EQ(script.mission(k, 5 * g + 1), 0.0) << c.name;
      EXPECT_EQ(script.mission(k, 5 * g + 2), 0.0) << c.name;
    }
    EXPECT_EQ(script.mission(k, 50), 55.0) << c.name;
    EXPECT_EQ(script.mission(k, 51), 0.0) << c.name;
    for (int i = 0; i <= 2; ++i) EXPECT_EQ(script.global(k, i), 0.0) << c.name << " G" << i;
    for (uint8_t e : m.signal.top[kMission].events) EXPECT_EQ(e, 0) << c.name;
  }
}

TEST_F(TqvUsage, OnlyTheStopEventPassesBelowThirtyKilometresAnHour) {
  Run(20);
  InjectEverything(50.0f);
  g_blockOutputHook = Inject;
  auto speed = [](double v) { return [v](int, Inputs& in) { in.Set(12, v); }; };
  Run(21, speed(29.9));
  const int events[] = {3, 4, 5, 7, 8, 14};
  EXPECT_EQ(script.global(21, 6), 1.0);
  for (int g : events) EXPECT_EQ(script.global(21, g), 0.0) << "G" << g;
  // After the eight steps the passed event holds the others off, all pass.
  Run(30, speed(30.0));
  // The stop event passed at step 21 holds the others off during steps 22 to 29, so step 30 is the
  // first that can show them. A speed of exactly 30 km/h is already enough.
  EXPECT_EQ(script.global(30, 6), 1.0);
  for (int g : events) EXPECT_EQ(script.global(30, g), 1.0) << "G" << g;
  EXPECT_EQ(script.global(30, 0), 11.0);
  EXPECT_EQ(script.global(30, 1), 1.0);
  EXPECT_EQ(script.global(30, 2), 1.0);
}

TEST_F(TqvUsage, ScoresAreRoundedHalfAwayFromZero) {
  Run(5);
  InjectEverything(50.0f);
  // The halves tell the rounding rules apart: half to even would turn 72.5 into 72, and half up
  // would turn -72.5 into -72. The absent record's NA has to come through as -1000.
  g_injected.records[0] = {72.5f, 49.5f, 1, {}};
  g_injected.records[1] = {-72.5f, 0.4f, 1, {}};
  g_injected.records[2] = {NA, 0.0f, 0, {}};
  g_blockOutputHook = Inject;
  Run(6);
  EXPECT_EQ(script.mission(6, 0), 73.0);
  EXPECT_EQ(script.mission(6, 1), 50.0);
  EXPECT_EQ(script.mission(6, 5), -73.0);
  EXPECT_EQ(script.mission(6, 6), 0.0);
  EXPECT_EQ(script.mission(6, 10), -1000.0);
  // The trip list alike, from the trip instance's own records.
  EXPECT_EQ(script.trip(6, 0), 73.0);
  EXPECT_EQ(script.trip(6, 1), 50.0);
  EXPECT_EQ(script.trip(6, 2), 1.0);
  EXPECT_EQ(script.trip(6, 5), -73.0);
  EXPECT_EQ(script.trip(6, 10), -1000.0);
  EXPECT_EQ(script.trip(6, 50), 50.0);
}

// Outputs 3 and 52 are minima, 4 and 53 maxima. The 40 fed at the reset's step is dropped by the
// records' cells, which is why step 6 shows 60 for both extremes.
TEST_F(TqvUsage, ExtremesStartAtZeroAndHundredAndHoldWhileAScoreIsAbsent) {
  Run(5);
  InjectEverything(40.0f);
  g_blockOutputHook = Inject;
  // The reset's step is the cells' first call: 0 and 100 whatever comes in.
  ASSERT_EQ(TQV_Reset(1, 0), 0);
  const OutputLatch& out = TheModel().out;
  EXPECT_EQ(out.missionValue[3], 100.0f);
  EXPECT_EQ(out.missionValue[4], 0.0f);
  EXPECT_EQ(out.missionValue[52], 100.0f);
  EXPECT_EQ(out.missionValue[53], 0.0f);

  // Present scores move the cells; the absent auxiliary-brake score feeds
  // its cells what they were fed last (40), not 0 and 100.
  InjectEverything(60.0f);
  g_injected.aux.scoreValid = 0;
  Run(6);
  EXPECT_EQ(script.mission(6, 3), 60.0);
  EXPECT_EQ(script.mission(6, 4), 60.0);
  EXPECT_EQ(script.mission(6, 52), 100.0);
  EXPECT_EQ(script.mission(6, 53), 0.0);

  // Absent scores keep their published extremes.
  for (ScoreRecord& r : g_injected.records) r.flag = 0;
  // The cells took in the 40 while the score was absent, and the first present value of 70 makes
  // that visible: minimum 40, maximum 70.
  g_injected.aux = {70.0f, 1, 0, {}};
  Run(7);
  EXPECT_EQ(script.mission(7, 3), 60.0);
  EXPECT_EQ(script.mission(7, 4), 60.0);
  EXPECT_EQ(script.mission(7, 52), 40.0);
  EXPECT_EQ(script.mission(7, 53), 70.0);

  // A present score moves the record extremes again: 50 lowers the minimum from 60, the maximum
  // stays.
  InjectEverything(50.0f);
  Run(8);
  EXPECT_EQ(script.mission(8, 3), 50.0);
  EXPECT_EQ(script.mission(8, 4), 60.0);
}

// The first input is not merely hidden but lost: after 50 and then 30 the maximum is 30. From the
// second call on the cells compare as usual, so 20 leaves the maximum and 40 the minimum at 30.
TEST_F(TqvUsage, RunningCellsAnswerZeroAndHundredOnTheirFirstCall) {
  ExtremeCell max{}, min{};
  vehicle_usage::RestartCell(max);
  vehicle_usage::RestartCell(min);
  EXPECT_EQ(vehicle_usage::RunningMaximum(max, 50.0f), 0.0f);
  EXPECT_EQ(vehicle_usage::RunningMinimum(min, 50.0f), 100.0f);
  EXPECT_EQ(vehicle_usage::RunningMaximum(max, 30.0f), 30.0f);
  EXPECT_EQ(vehicle_usage::RunningMinimum(min, 30.0f), 30.0f);
  EXPECT_EQ(vehicle_usage::RunningMaximum(max, 20.0f), 30.0f);
  EXPECT_EQ(vehicle_usage::RunningMinimum(min, 40.0f), 30.0f);
}

// A single available part takes the full weight of 1, so the weights still sum to 1. With neither
// available both weights are NA instead of 0.
TEST_F(TqvUsage, WeightPairSelectorByAvailability) {
  struct Case {
    bool a, b;
    float wa, wb;
  } cases[] = {{true, true, 0.4f, 0.6f}, {true, false, 1.0f, 0.0f},
               {false, true, 0.0f, 1.0f}, {false, false, NA, NA}};
  for (const Case& c : cases) {
    const WeightPair w = SelectWeightPair(0.4f, 0.6f, c.a, c.b);
    EXPECT_EQ(w.a, c.wa) << c.a << c.b;
    EXPECT_EQ(w.b, c.wb) << c.a << c.b;
  }
}

// The member pointer names the acceptance flag that each input has to clear. Each bad value lasts
// one step, and the reference to the signals shows the step just run.
TEST_F(TqvUsage, NumbersThatAreNoNumbersFailTheirAcceptance) {
  struct Case {
    int input;
    double value;
    uint8_t AcceptanceSignals::*flag;
  } cases[] = {
      {0, kNaN, &AcceptanceSignals::timeAccepted},
      {4, kNaN, &AcceptanceSignals::engineSpeed},
      {4, kInf, &AcceptanceSignals::engineSpeed},
      {7, kNaN, &AcceptanceSignals::torqueInputs},
      {11, kNaN, &AcceptanceSignals::fuelRate},
      {12, kNaN, &AcceptanceSignals::vehicleSpeed},
      {12, -kInf, &AcceptanceSignals::vehicleSpeed},
      {13, kNaN, &AcceptanceSignals::altitude},
      {16, kInf, &AcceptanceSignals::altitude},
      {17, kNaN, &AcceptanceSignals::massInput},
      {1, kNaN, &AcceptanceSignals::ambientTemperature},
      {18, kNaN, &AcceptanceSignals::wheelSpeeds},
      {20, kNaN, &AcceptanceSignals::stageMask},
  };
  Run(3);
  const AcceptanceSignals& a = TheModel().signal.acceptance[kMission];
  int k = 3;
  for (const Case& c : cases) {
    Run(++k, [&](int, Inputs& in) { in.Set(c.input, c.value); });
    EXPECT_EQ(a.*c.flag, 0) << "input " << c.input << " = " << c.value;
    // The listed inputs may be rejected without making the step implausible. Time, engine speed,
    // torque, vehicle speed and mass may not.
    EXPECT_EQ(TheModel().signal.top[kMission].plausible, 0 + (c.input == 1 || c.input == 11 ||
                                                              c.input == 13 || c.input == 16 ||
                                                              c.input == 18 || c.input == 20))
        << "input " << c.input;
  }
  Run(++k, [](int, Inputs& in) {
    in.Set(25, kNaN);
    in.Set(26, kInf);
  });
  // Limits that are not finite are replaced by fixed values, 550 rpm below and 2800 rpm above.
  EXPECT_EQ(a.lowEngineSpeedLimit, 550.0f);
  EXPECT_EQ(a.highEngineSpeedLimit, 2800.0f);
}

// Each pattern damages a fresh copy of the state saved at step 200. The random bytes come from a
// fixed seed, so a failure can be repeated.
TEST_F(TqvUsage, DamagedSavedStatesRestartTheChartsAndNeverFault) {
  Run(200);
  std::vector<unsigned char> saved(204828);
  ASSERT_EQ(TQV_GetState(saved.data(), int(saved.size())), 0);
  std::mt19937 random(19);
  for (int pattern = 0; pattern < 3; ++pattern) {
    std::vector<unsigned char> damaged = saved;
    // The first 16 and the last 4 bytes stay as saved, and the restore is expected to accept the
    // rest whatever it holds. As floats, 0xFF bytes read as NaN and 0x7F bytes as about 3.4e38, so
    // both kinds of extreme pass through the calculations.
    for (size_t i = 16; i + 4 < damaged.size(); ++i)
      damaged[i] = pattern == 0 ? 0xFF : pattern == 1 ? 0x7F : uint8_t(random());
    ASSERT_EQ(TQV_RestoreState(damaged.data(), int(damaged.size())), 0);
    Run(script.lastStep() + 1);
    if (pattern == 0) {
      // Every chart word reads 0xFF: the charts start again.
      EXPECT_EQ(UsageOut().firstStep, 1);
      EXPECT_EQ(Usage().stopStepCounter, 1.0f);
    }
    // No values are checked here; thirty more steps only have to run through on what the damaged
    // state left behind.
    Run(script.lastStep() + 30);
  }
}
