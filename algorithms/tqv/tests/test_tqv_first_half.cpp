// White-box tests of the driving-score block's first half and its frame:
// torque steadiness, braking share, anticipation, gear hunting, the
// braking-seen latch and the gear-mode warm-up flag. The library's sources
// linked as a static core, driven by drive scripts on the test map M1.
#include "first_half.h"
#include "tqv_blocks.h"
#include "tqv_whitebox.h"
#include "vehicle_usage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tqv;
using tqv::drive::Inputs;

namespace {

class TqvFirstHalf : public whitebox::MapM1DriveTest {
 protected:
  static TorqueSteadinessStates& Steadiness() {
    return TheModel().state.torqueSteadiness[kMission];
  }
  static const TorqueSteadinessOutputs& SteadinessOut() {
    return TheModel().signal.torqueSteadiness[kMission];
  }
  static const AnticipationStates& Anticipation() {
    return TheModel().state.anticipation[kMission];
  }
  static const GearHuntingStates& Hunting() { return TheModel().state.gearHunting[kMission]; }
};

float SteadyFlag(const Model& m) { return m.state.torqueSteadiness[kMission].steadyFlag; }

}  // namespace

// ---- torque steadiness ---------------------------------------------------------------

TEST_F(TqvFirstHalf, SteadyFlagOnTheFortiethStepOfTheFirstStretchAndTheThirtyEighthLater) {
  // The gear changes from 0 to 12 at step 1, so the first stretch starts at
  // step 2; a change to gear 11 at step 100 starts another at step 101.
  auto change = [](int k, Inputs& in) {
    if (k >= 100) in.Set(10, 11);
  };
  const std::vector<float> flag = Trace(140, change, SteadyFlag);
  for (int k = 1; k <= 140; ++k) {
    const bool steady = (k >= 41 && k < 100) || k >= 138;
    EXPECT_EQ(flag[size_t(k)], steady ? 1.0f : 0.0f) << k;
  }
}

TEST_F(TqvFirstHalf, ConstantDrivingIsPerfectlyEven) {
  const std::vector<float> unevenness = Trace(
      100, nullptr,
      [](const Model& m) { return m.signal.torqueSteadiness[kMission].fuelUnevenness; });
  for (int k = 41; k <= 100; ++k) EXPECT_NEAR(unevenness[size_t(k)], 0.0f, 1e-6f) << k;
  // 60 steady steps at 72 km/h of 99 steps driven.
  whitebox::ExpectNearRelative(SteadinessOut().steadyShare, 60.606026, "steady share");
  EXPECT_GT(Steadiness().runFuel.value, 0.0f);
  EXPECT_GT(Steadiness().sampleFuelSum, 0.0f);
}

TEST_F(TqvFirstHalf, UnevenTorqueCostsFuelAndFinishedRunsAreCarried) {
  // Torque alternating between 20 % and 60 % in a steady gear; a gear change
  // at step 150 finishes the run, whose corrected fuel is then carried.
  auto change = [](int k, Inputs& in) {
    in.Set(5, k % 2 == 0 ? 20 : 60);
    if (k >= 150) in.Set(10, 11);
  };
  Run(149, change);
  const float corrected = SteadinessOut().correctedRunFuel;
  EXPECT_NE(SteadinessOut().fuelUnevenness, 0.0f);
  Run(150, change);
  EXPECT_EQ(SteadinessOut().endOfRun, 1);
  EXPECT_EQ(SteadinessOut().correctedRunFuel, corrected);  // held outside runs
  EXPECT_EQ(Steadiness().finishedRunsFuel, corrected);
  Run(151, change);
  EXPECT_EQ(SteadinessOut().endOfRun, 0);
  EXPECT_EQ(SteadinessOut().finishedRunsTerm, 0.0f);  // the term of before the run ended
  Run(188, change);                                    // steady again
  EXPECT_EQ(SteadinessOut().finishedRunsTerm, corrected);
  EXPECT_LT(Steadiness().runFuel.value, corrected);  // the new run started from 0
}

TEST_F(TqvFirstHalf, DisablingSwitchesTheRunIntegratorsOff) {
  Run(60);
  Model& m = TheModel();
  const float fuel = Steadiness().runFuel.value;
  ASSERT_EQ(Steadiness().runFuel.running, 1);
  m.missionEnable = 0;
  mission_top::run();
  EXPECT_EQ(m.state.frame.missionActive, 0);
  for (const RunIntegrator* r : {&Steadiness().runFuel, &Steadiness().runMeanEnergy,
                                 &Steadiness().runSampleEnergy})
    EXPECT_EQ(r->running, 0);
  EXPECT_EQ(Steadiness().runFuel.value, fuel);
  // The model initialisation clears them.
  TQV_DeInitialize();
  ASSERT_EQ(TQV_Initialize(), 1);
  EXPECT_EQ(Steadiness().runFuel.value, 0.0f);
}

// ---- braking share -------------------------------------------------------------------

TEST_F(TqvFirstHalf, BrakingShareOfMovingStepsOffSteepDescents) {
  // Thirty braking steps in 300, as in the episodes of the auxiliary-brake
  // drive.
  auto episodes = [](int k, Inputs& in) {
    if (k >= 200 && k < 280 && (k - 200) % 15 < 5) {
      in.Set(2, 1);
      if (k >= 230 && k < 235) {
        in.Set(9, -50);
        in.SetValid(8, 0);
      }
    }
  };
  Run(180, episodes);
  EXPECT_EQ(TheModel().signal.brakingShare[kMission].share, NA);  // not warm
  Run(300, episodes);
  EXPECT_EQ(TheModel().signal.brakingShare[kMission].share, 10.0f);
  // Braking on a steep descent is not counted.
  Restart();
  Run(300, [](int k, Inputs& in) {
    in.Set(13, 2000.0 - 0.6 * k);
    if (k > 250) in.Set(2, 1);
  });
  EXPECT_EQ(TheModel().state.brakingShare[kMission].brakingSteps, 0.0f);
}

// ---- anticipation --------------------------------------------------------------------

namespace {

// 80 km/h and 12 t; the pedal released on `released`, braking on `braking`.
drive::Change Releases(std::vector<std::pair<int, int>> released,
                       std::vector<std::pair<int, int>> braking,
                       std::function<void(int, Inputs&)> more = nullptr) {
  return [=](int k, Inputs& in) {
    in.Set(12, 80.0);
    in.Set(17, 12000.0);
    for (auto [from, to] : released)
      if (k >= from && k <= to) in.Set(6, 0);
    for (auto [from, to] : braking)
      if (k >= from && k <= to) in.Set(2, 1);
    if (more) more(k, in);
  };
}

}  // namespace

TEST_F(TqvFirstHalf, AnticipationScoresOfAnEarlyAndALateBraking) {
  const drive::Change drive = Releases({{600, 607}, {700, 703}}, {{605, 607}, {701, 703}});
  Run(607, drive);
  EXPECT_EQ(Anticipation().lastGap, 6.0f);
  whitebox::ExpectNearRelative(Anticipation().lastScore, 51.1313362, "first score");
  EXPECT_EQ(TheModel().signal.anticipation[kMission].classEvent, 0);
  Run(703, drive);
  EXPECT_EQ(Anticipation().lastGap, 2.0f);
  whitebox::ExpectNearRelative(Anticipation().lastScore, 37.043858, "second score");
  EXPECT_EQ(TheModel().signal.anticipation[kMission].classEvent, -1);
  Run(704, drive);
  EXPECT_EQ(TheModel().signal.anticipation[kMission].classEvent, 0);  // reset after scoring
  EXPECT_EQ(Anticipation().scoredCount, 2.0f);
}

TEST_F(TqvFirstHalf, ReleasesThatDoNotCount) {
  struct Case {
    const char* name;
    drive::Change more;
  } cases[] = {
      {"below 30 km/h",
       [](int k, Inputs& in) {
         if (k >= 590) in.Set(12, 25.0);
       }},
      {"engine brake on two stages", [](int, Inputs& in) { in.Set(20, 2.0); }},
  };
  for (const Case& c : cases) {
    Restart();
    Run(610, Releases({{600, 610}}, {{605, 607}}, c.more));
    EXPECT_EQ(Anticipation().scoredCount, 0.0f) << c.name;
    EXPECT_EQ(Anticipation().armed, 0.0f) << c.name;
  }
}

TEST_F(TqvFirstHalf, ExclusionSwitchDroppingWhileTheEnginePullsIsARelease) {
  // The pedal release at step 600 comes with the switch set and does not
  // count; the switch dropping at step 601 with the engine pulling does.
  Run(607, Releases({{600, 607}}, {{605, 607}}, [](int k, Inputs& in) {
        if (k == 600) in.Set(3, 1);
      }));
  EXPECT_EQ(Anticipation().releaseTime, 600.0f);
  EXPECT_EQ(Anticipation().lastGap, 5.0f);
  // Without pulling torque the drop is no release.
  Restart();
  Run(607, Releases({{600, 607}}, {{605, 607}}, [](int k, Inputs& in) {
        if (k == 600) {
          in.Set(3, 1);
          in.Set(7, 40.0);  // friction as large as the torque
        }
      }));
  EXPECT_EQ(Anticipation().scoredCount, 0.0f);
}

TEST_F(TqvFirstHalf, InterruptedBrakingKeepsTheRelease) {
  // Released at step 600 (599 s); two braking steps, a pause, then three:
  // the third of them comes 8 s after the release.
  Run(608, Releases({{600, 608}}, {{602, 603}, {606, 608}}));
  EXPECT_EQ(Anticipation().scoredCount, 1.0f);
  EXPECT_EQ(Anticipation().lastGap, 7.0f);
  EXPECT_EQ(Anticipation().releaseTime, 599.0f);
}

TEST_F(TqvFirstHalf, NoScoreBeforeTheFirstBrakingFromSpeed) {
  // Braking already on when 30 km/h is first exceeded does not set the
  // braking-seen latch; the next rising edge does.
  const drive::Change drive = [](int k, Inputs& in) {
    if (k <= 10) in.Set(12, 20.0);
    if (k <= 15) in.Set(2, 1);
    if (k == 20) in.Set(2, 1);
  };
  Run(19, drive);
  EXPECT_EQ(TheModel().state.drivingScoreFrame[kMission].brakingSeen, 0);
  Run(20, drive);
  EXPECT_EQ(TheModel().state.drivingScoreFrame[kMission].brakingSeen, 1);
}

// ---- gear hunting ----------------------------------------------------------------------

TEST_F(TqvFirstHalf, FullEngineBrakeCountsNeitherHuntingNorDistance) {
  script.parameters[2] = 0;
  Run(270, [](int k, Inputs& in) {
    in.Set(10, 4);
    in.Set(22, (k >= 200 && k < 204) || (k >= 250 && k < 254) ? 130 : -5);
    in.Set(20, 63.0);
  });
  const GearHuntingStates& s = Hunting();
  EXPECT_EQ(s.upDownCount, 1.0f);  // detected, but not counted
  EXPECT_EQ(s.countedUpDown, 0.0f);
  EXPECT_EQ(s.countedUpDownDistance, 0.0f);
  EXPECT_EQ(s.countedDownUpDistance, 0.0f);
  EXPECT_EQ(TheModel().signal.gearHunting[kMission].upDownRate, 0.0f);
}

TEST_F(TqvFirstHalf, GearHuntingRatePerHundredKilometres) {
  // Gearbox mode 1, where any gap above 0 counts: down-up pairs from gear
  // 12 at 200 (only an occurrence) and 220, an up-down pair at 240 and a
  // down-up pair at 260, each two seconds apart.
  Run(300, [](int k, Inputs& in) {
    if ((k >= 200 && k < 202) || (k >= 220 && k < 222) || (k >= 260 && k < 262))
      in.Set(10, 11);
    if (k >= 240 && k < 242) in.Set(10, 13);
  });
  const GearHuntingStates& s = Hunting();
  EXPECT_EQ(s.occurrences, 4.0f);
  EXPECT_EQ(s.downUpCount, 2.0f);
  EXPECT_EQ(s.upDownCount, 1.0f);
  const float km = TheModel().state.usage[kMission].qualifiedDistance * 0.001f;
  const GearHuntingOutputs& o = TheModel().signal.gearHunting[kMission];
  whitebox::ExpectNearRelative(o.downUpRate, 2.0 / km * 100.0, "down-up");
  whitebox::ExpectNearRelative(o.upDownRate, 1.0 / km * 100.0, "up-down");
}

TEST_F(TqvFirstHalf, AnEventLocksTheDetectorsOutForFiveSteps) {
  // Gearbox mode 1: one-step dips from gear 12 to 11 are down-up pairs.
  auto dips = [](std::vector<int> at) {
    return [at](int k, Inputs& in) {
      for (int d : at)
        if (k == d) in.Set(10, 11);
    };
  };
  Run(225, dips({200, 210, 213, 220}));
  // 200: an occurrence; 210: the event; 213 is within the lock-out, 220
  // counts again.
  EXPECT_EQ(Hunting().occurrences, 3.0f);
  EXPECT_EQ(Hunting().downUpCount, 2.0f);
}

// ---- gear-mode warm-up flag -------------------------------------------------------------

TEST_F(TqvFirstHalf, GearModeWarmUpByGearboxMode) {
  struct Case {
    uint8_t mode;
    int firstStep;  // 0: never within 300 steps
  } cases[] = {{0, 1}, {1, 180}, {2, 0}};
  for (const Case& c : cases) {
    Restart();
    script.parameters[2] = c.mode;
    const std::vector<float> flag = Trace(300, nullptr, [](const Model& m) {
      return float(m.signal.drivingScoreFrame[kMission].gearModeWarmUp);
    });
    for (int k = 1; k <= 300; ++k) {
      const bool warm = c.firstStep != 0 && k >= c.firstStep;
      EXPECT_EQ(flag[size_t(k)], warm ? 1.0f : 0.0f) << int(c.mode) << " step " << k;
    }
  }
}
