// White-box tests of the gear-shift advisory, the braking energy and the
// driving scores: the library's sources linked as a static core, driven by
// drive scripts on the test map M1 (gearbox mode 1 unless a case says
// otherwise), with the blocks' records read directly; the grading formulas
// and group weights called on their own.
#include "driving_score.h"
#include "first_half.h"
#include "tqv_blocks.h"
#include "tqv_whitebox.h"
#include "vehicle_usage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace tqv;
using tqv::drive::Inputs;
namespace ds = tqv::driving_score;

namespace {

class TqvScores : public whitebox::MapM1DriveTest {
 protected:
  static const GearShiftAdvisorySignals& Advice() {
    return TheModel().signal.gearShiftAdvisory[kMission];
  }
  static const BrakingEnergyStates& Energy() { return TheModel().state.brakingEnergy[kMission]; }
  static const DrivingScoreStates& Held() { return TheModel().state.scores[kMission]; }
  static const DrivingScoreSignals& Now() { return TheModel().signal.scores[kMission]; }
};

// Gearbox mode 0 at 80 km/h and 1668 rpm: lever 6 with gearbox states
// 130/20 is gear 12, lever 5 from step 300 gear 10.
void AdvisoryDrive(int k, Inputs& in) {
  in.Set(12, 80.0);
  in.Set(4, 1668.0);
  in.Set(10, k >= 300 ? 5 : 6);
  in.Set(22, 130);
  in.Set(23, 20);
}

// 90 km/h; braking from 90 to 45 km/h at steps 300 to 309, 40 km/h from
// step 310, braking again at steps 400 to 404.
void BrakingDrive(int k, Inputs& in) {
  in.Set(12, 90.0);
  if (k >= 300 && k <= 309) in.Set(12, 90.0 - 5.0 * (k - 300));
  if (k >= 310) in.Set(12, 40.0);
  if ((k >= 300 && k <= 309) || (k >= 400 && k <= 404)) {
    in.Set(2, 1);
    in.Set(6, 0);
  }
}

}  // namespace

// ---- gear-shift advisory --------------------------------------------------------------

TEST_F(TqvScores, AnUpshiftIsSuggestedOnTheFourthStepAndShownOnTheSeventh) {
  script.parameters[2] = 0;
  Run(300, AdvisoryDrive);
  // Gear 10: one gear up saves more than the 3.5 % asked for at 80 km/h.
  const GearShiftAdvisorySignals& o = Advice();
  EXPECT_EQ(o.rule, 2);  // upshift with saving
  EXPECT_EQ(o.proposedGear, 11);
  EXPECT_EQ(o.savingFactor, 0.9649999737739563f);
  whitebox::ExpectNearRelative(o.flowCurrent, 0.0053210678, "Fc");
  whitebox::ExpectNearRelative(o.flowUp, 0.0050872816, "Fu");
  whitebox::ExpectNearRelative(o.flowDown, 0.0057370197, "Fd");
  whitebox::ExpectNearRelative(o.torqueUp, 576.20721, "Tu");
  whitebox::ExpectNearRelative(o.speedUp, 1317.1304, "nu");
  EXPECT_EQ(o.fullLoad, 1300.0f);
  Run(310, AdvisoryDrive);
  for (int k = 1; k <= 310; ++k) {
    SCOPED_TRACE("step " + std::to_string(k));
    EXPECT_EQ(script.global(k, 0), k >= 303 ? 11.0 : 0.0);
    EXPECT_EQ(script.global(k, 1), k >= 306 ? 1.0 : 0.0);
    EXPECT_EQ(script.global(k, 2), k >= 306 ? 1.0 : 0.0);
  }
}

TEST_F(TqvScores, NoShiftIsProposedInTheTopGear) {
  script.parameters[2] = 0;
  Run(299, AdvisoryDrive);
  EXPECT_EQ(Advice().proposedGear, 12);
  EXPECT_EQ(Advice().enable, 1);
  EXPECT_EQ(TheModel().state.gearShiftAdvisory[kMission].confirmerOutput, 0);
}

TEST_F(TqvScores, EngineSpeedsOutsideTheMapGiveADirectionWithoutProposal) {
  struct Case {
    const char* name;
    double rpm;                     // input 4 from step 200
    int gearLever;                  // input 10
    double torque;                  // input 5, percent
    std::vector<double> direction;  // G1 at steps 200, 201, 202
  } cases[] = {
      // Above the largest map speed in gear 3 of 12, pulling: up at once.
      {"high, pulling", 2300.0, 2, 40, {1, 1, 1}},
      {"high, not pulling", 2300.0, 2, 5, {0, 0, 0}},
      // Below the low limit (550 - 50 rpm) from the second step on.
      {"low, pulling", 480.0, 6, 40, {0, 65535, 65535}},
      {"low, not pulling", 480.0, 6, 5, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Restart();
    script.parameters[2] = 0;
    Run(202, [&](int k, Inputs& in) {
      in.Set(10, c.gearLever);
      in.Set(22, 130);
      in.Set(23, 20);
      in.Set(5, c.torque);
      if (k >= 200) {
        in.Set(4, c.rpm);
        in.Set(12, 20.0);  // too slow for the confirmer
      }
    });
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(script.global(200 + i, 1), c.direction[size_t(i)]) << c.name << " " << i;
      EXPECT_EQ(script.global(200 + i, 0), 0.0) << c.name << " " << i;  // no gear suggested
    }
  }
}

TEST_F(TqvScores, GearsOutsideTheRatioTableReadItsNearestRatio) {
  // Gearbox mode 1 passes any gear input (and the gear count follows it):
  // gear 30 and its neighbours read ratio 24, reverse and neutral ratio 1.
  struct Case {
    int gear, gearUp, ratioUp, ratioOfGear;
  } cases[] = {{30, 24, 24, 24}, {-1, 0, 1, 1}, {1, 2, 2, 1}};
  for (const Case& c : cases) {
    Restart();
    Run(5, [&](int, Inputs& in) { in.Set(10, c.gear); });
    const float* ratio = TheModel().signal.usage[kMission].initialRatio;
    EXPECT_EQ(Advice().gearUp, c.gearUp) << c.gear;
    EXPECT_EQ(Advice().speedUp, 1200.0f * ratio[c.ratioUp - 1] / ratio[c.ratioOfGear - 1])
        << c.gear;
  }
}

TEST_F(TqvScores, FuelSavingPerKmOfQualifiedDistance) {
  script.parameters[2] = 0;
  Run(320, AdvisoryDrive);
  const GearShiftAdvisoryStates& s = TheModel().state.gearShiftAdvisory[kMission];
  // The gear-10 steps saved Fc - Fu each.
  EXPECT_EQ(s.previousQualifiedDistance, TheModel().state.usage[kMission].qualifiedDistance);
  whitebox::ExpectNearRelative(s.savingSum, 21 * (0.0053210678 - 0.0050872816), "saving sum");
  whitebox::ExpectNearRelative(Advice().savingPerKm,
                               s.savingSum / (s.distanceSum * 0.001) * 0.119760476, "per km");
}

// ---- braking energy --------------------------------------------------------------------

TEST_F(TqvScores, EnergyOfABrakingFromNinetyToFortyOnALevelRoad) {
  float sum = 0.0f;
  sum += braking_energy::Energy(250.0f, 90.0f, 20000.0f);
  sum -= braking_energy::Energy(250.0f, 40.0f, 20000.0f);
  EXPECT_EQ(sum, 5015.43212890625f);
}

TEST_F(TqvScores, BrakingEnergyScoreTakesEachEpisodeAtTheNextBraking) {
  Run(181, BrakingDrive);
  // Warm: no energy yet grades 41.67 at a mean driving speed of 90.
  EXPECT_EQ(script.mission(181, 0), 42.0);
  EXPECT_EQ(script.mission(181, 1), 15.0);
  EXPECT_EQ(script.mission(181, 2), 1.0);
  Run(300, BrakingDrive);
  const float onsetMass = TheModel().signal.usage[kMission].vehicleMass;
  Run(310, BrakingDrive);
  whitebox::ExpectNearRelative(Energy().episodeMass, 20263.465, "mass at the onset");
  EXPECT_EQ(Energy().episodeMass, onsetMass);
  whitebox::ExpectNearRelative(Energy().lastEpisodeEnergy, 5081.5005, "energy sum");
  whitebox::ExpectNearRelative(TheModel().signal.brakingEnergy[kMission].perKm, 664.36737, "rate");
  Run(399, BrakingDrive);
  EXPECT_EQ(script.mission(309, 0), 46.0);
  for (int k = 310; k <= 399; ++k) EXPECT_EQ(script.mission(k, 0), 46.0) << k;
  // While braking again the score follows the grade of episode 1's rate.
  const std::vector<float> grade = Trace(404, BrakingDrive, [](const Model& m) {
    const UsageSignals& u = m.signal.usage[kMission];
    const ds::Reference ref = ds::BrakingEnergyReference(
        m.signal.drivingScoreFrame[kMission].meanDrivingSpeed, ds::MassFactor2(u.vehicleMass));
    return ds::Grade(ref.worst, ref.best, m.signal.brakingEnergy[kMission].perKm, 0.000001f);
  });
  for (int k = 400; k <= 404; ++k) {
    EXPECT_EQ(script.mission(k, 0), std::round(grade[size_t(k)])) << k;
    EXPECT_LT(script.mission(k, 0), 46.0) << k;
  }
}

TEST_F(TqvScores, BrakingEpisodesThatAreAbandoned) {
  struct Case {
    const char* name;
    drive::Change change;
  } cases[] = {
      {"two steps",
       [](int k, Inputs& in) {
         if (k >= 200 && k <= 201) in.Set(2, 1);
       }},
      {"on a steep descent",
       [](int k, Inputs& in) {
         if (k >= 200 && k <= 210) in.Set(2, 1);
         in.Set(13, 2000.0 - 0.6 * k);
       }},
      {"starting at 31.9 km/h",
       [](int k, Inputs& in) {
         if (k >= 200) in.Set(12, 31.9);
         if (k >= 200 && k <= 210) in.Set(2, 1);
       }},
      {"speed no number",
       [](int k, Inputs& in) {
         if (k >= 200 && k <= 210) {
           in.Set(2, 1);
           in.Set(12, std::numeric_limits<double>::quiet_NaN());
         }
       }},
  };
  for (const Case& c : cases) {
    Restart();
    Run(230, c.change);
    EXPECT_EQ(Energy().energySum, 0.0f) << c.name;
    EXPECT_EQ(Energy().energyOutput, 0.0f) << c.name;
    EXPECT_EQ(TheModel().signal.brakingEnergy[kMission].perKm, 0.0f) << c.name;
  }
}

// ---- steady driving ----------------------------------------------------------------------

namespace {

// The grid of map M1 with a consumption that rises with the square of the
// torque (190 + 0.006·T² per kWh): swinging torque burns plainly more than
// its mean would, so the unevenness reaches what is graded.
drive::PqmMap SteepMap() {
  drive::PqmMap map = drive::TestMapM1();
  for (size_t i = 0; i < map.torque.size(); ++i)
    map.consumption[i] = 190.0 + 0.006 * map.torque[i] * map.torque[i];
  return map;
}

// With the braking exclusion switch on (the low-score warning asks for it)
// and no friction torque, the torque held at half the reference torque,
// or swinging between none and all of it every step from `from` to before
// `to`.
drive::Change SwingingTorque(int from, int to, double mass) {
  return [=](int k, Inputs& in) {
    in.Set(3, 1);
    in.Set(7, 0);
    in.Set(17, mass);
    in.Set(5, k >= from && k < to ? (k % 2 == 0 ? 0 : 100) : 50);
  };
}

}  // namespace

class TqvSteadyDriving : public TqvScores {
 protected:
  void SetUp() override {
    TqvScores::SetUp();
    script.pqm = SteepMap();
  }
  void Restart() {
    TqvScores::Restart();
    script.pqm = SteepMap();
  }
};

// The most even driving never reaches the least unevenness graded: it has
// no grade, so the score reads no value, is not available, takes no part in
// the driving group and raises no low-score warning (it read 0, the worst,
// and warned). A grade once given is published from its first step on as
// itself, not blended into a grade of before.
TEST_F(TqvSteadyDriving, DrivingIsGradedOnlyOnceItsUnevennessReachesWhatIsGraded) {
  constexpr int kLast = 400;
  struct Case {
    const char* name;
    int swingFrom, swingTo;
    double mass;       // input 17, kg
    int firstGraded;   // first step with score 1 available; 0: none
    bool warned;       // the low-score warning published at some step
  } cases[] = {
      {"constant torque", 0, 0, 20000.0, 0, false},
      // Graded before the warm-up; available with it.
      {"swinging throughout, 20 t", 1, kLast + 1, 20000.0, 181, false},
      // Grades below 60 once the mass estimate has come down.
      {"swinging throughout, 3 t", 1, kLast + 1, 3000.0, 181, true},
      {"swinging from step 250", 250, kLast + 1, 20000.0, 307, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    const std::vector<float> instant =
        Trace(kLast, SwingingTorque(c.swingFrom, c.swingTo, c.mass),
              [](const Model& m) { return m.signal.scores[kMission].instant; });
    bool warned = false;
    int wrong = 0;  // the first step whose score 1 reads otherwise
    for (int k = 1; k <= kLast; ++k) {
      const double flag = c.firstGraded != 0 && k >= c.firstGraded ? 1.0 : 0.0;
      const bool right = script.mission(k, 47) == flag && script.trip(k, 47) == flag &&
                         (flag == 1.0 || (script.mission(k, 45) == NA && script.trip(k, 45) == NA));
      if (!right && wrong == 0) wrong = k;
      warned = warned || script.global(k, 14) != 0.0;
    }
    EXPECT_EQ(wrong, 0) << "value " << script.mission(wrong, 45) << " flag "
                        << script.mission(wrong, 47) << " (trip " << script.trip(wrong, 45) << ", "
                        << script.trip(wrong, 47) << ")";
    EXPECT_EQ(warned, c.warned);
    if (c.firstGraded == 0) {
      // The driving group is the braking group alone.
      EXPECT_EQ(Now().score[10].value, Now().score[kBrakingGroup].value);
      continue;
    }
    // The smoother's first sample passes unchanged, and a grade from 60 up
    // is published as it is.
    const float first = instant[size_t(c.firstGraded)];
    ASSERT_GE(first, 60.0f);
    EXPECT_EQ(script.mission(c.firstGraded, 45), std::round(first));
  }
}

// Below the least unevenness graded the grade of before holds, as it always
// did: the score stays available with the last grade.
TEST_F(TqvSteadyDriving, AGradeGivenHoldsWhileTheUnevennessIsBelowWhatIsGraded) {
  constexpr int kLast = 450;
  const drive::Change swingFirst = SwingingTorque(1, 60, 20000.0);
  const std::vector<float> unevenness =
      Trace(kLast, swingFirst,
            [](const Model& m) { return m.signal.torqueSteadiness[kMission].fuelUnevenness; });
  int lastGraded = 0;
  for (int k = 1; k <= kLast; ++k) {
    if (unevenness[size_t(k)] >= 0.0015f) lastGraded = k;
  }
  ASSERT_GT(lastGraded, 181);
  ASSERT_LT(lastGraded, kLast - 100) << "the unevenness does not fall below what is graded";
  Restart();
  Run(lastGraded, swingFirst);
  const float grade = Now().grade;
  const double published = script.mission(lastGraded, 45);
  ASSERT_NE(published, NA);
  for (int k = lastGraded + 1; k <= kLast; ++k) {
    Run(k, swingFirst);
    ASSERT_EQ(Now().grade, grade) << k;
    ASSERT_EQ(script.mission(k, 47), 1.0) << k;
    ASSERT_NE(script.mission(k, 45), NA) << k;
  }
}

// ---- grading formulas ------------------------------------------------------------------

TEST(TqvScoreFormulas, GradeIsThirtyAtTheWorstAndHundredAtTheBest) {
  struct Case {
    float x, expected;
  } cases[] = {{45.0f, 30.0f}, {4.8f, 100.0f}, {24.9f, 65.0f}, {0.0f, 100.0f}, {80.0f, 0.0f}};
  for (const Case& c : cases) EXPECT_EQ(ds::Grade(45.0f, 4.8f, c.x, 0.000001f), c.expected) << c.x;
}

TEST(TqvScoreFormulas, BrakingScoresAtSixtyKilometresAnHour) {
  const ds::Reference share = ds::BrakingShareReference(60.0f);
  whitebox::ExpectNearRelative(share.worst, 18.6, "w2");
  whitebox::ExpectNearRelative(share.best, 3.12, "b2");
  EXPECT_EQ(ds::Grade(share.worst, share.best, 10.0f, 0.000001f), 68.8888931274414f);
  EXPECT_EQ(ds::BrakingShareConfidence(share), 45.502647399902344f);

  const float f2 = ds::MassFactor2(20000.0f);
  EXPECT_EQ(f2, 3.3142855167388916f);
  const ds::Reference energy = ds::BrakingEnergyReference(60.0f, f2);
  EXPECT_EQ(ds::Grade(energy.worst, energy.best, 300.0f, 0.000001f), 91.40542602539062f);
  EXPECT_EQ(ds::BrakingEnergyConfidence(energy, f2), 40.24390411376953f);
}

TEST(TqvScoreFormulas, GearScores) {
  const ds::Graded shift = ds::GearShiftGrade(80.0f, 0.2f);
  EXPECT_EQ(shift.score, 82.5f);
  EXPECT_EQ(shift.confidence, 26.666671752929688f);
  EXPECT_EQ(ds::GearShiftGrade(0.0f, 0.2f).confidence, 0.0f);

  EXPECT_EQ(ds::GearFactor(12), 0.5f);
  const ds::Graded hunting = ds::GearHuntingGrade(60.0f, ds::GearFactor(12), 5.0f);
  EXPECT_EQ(hunting.score, 79.4117660522461f);
  EXPECT_EQ(hunting.confidence, 46.89655303955078f);
  // From 18 gears on the reference line is gone.
  EXPECT_EQ(ds::GearFactor(18), 0.0f);
  EXPECT_EQ(ds::GearHuntingGrade(60.0f, 0.0f, 0.5f).score, 0.0f);
  EXPECT_EQ(ds::GearHuntingGrade(60.0f, 0.0f, 0.0f).score, 30.0f);
  EXPECT_EQ(ds::GearHuntingGrade(60.0f, 0.0f, 0.0f).confidence, 0.0f);
}

TEST(TqvScoreFormulas, FuelUnevennessGradeAndValue) {
  EXPECT_EQ(ds::FuelUnevennessGrade(0.005f, 20000.0f), 84.21392822265625f);
  EXPECT_EQ(ds::FuelUnevennessGrade(0.02f, 20000.0f), 68.42784118652344f);
  EXPECT_EQ(ds::FuelUnevennessGrade(0.01f, 20000.0f), 68.42784118652344f);
  struct Case {
    float smoothed, value;
  } cases[] = {
      {20.0f, 53.20000076293945f}, {50.0f, 75.0f}, {60.0f, 60.0f}, {100.0f, 100.0f}, {NA, NA}};
  for (const Case& c : cases) EXPECT_EQ(ds::FuelUnevennessValue(c.smoothed), c.value) << c.smoothed;
}

TEST(TqvScoreFormulas, SmootherPassesTheFirstSampleAndBlendsTheNext) {
  SmootherState s{0.0f, NA, 0, {}};
  EXPECT_EQ(ds::Smooth(s, 0.08f, 70.0f, false), NA);
  EXPECT_EQ(ds::Smooth(s, 0.08f, 40.0f, true), 40.0f);
  EXPECT_EQ(ds::Smooth(s, 0.08f, 90.0f, true), 44.0f);
  EXPECT_EQ(ds::Smooth(s, 0.08f, 10.0f, false), 44.0f);
}

TEST(TqvScoreFormulas, EventGatedHoldTakesSamplesWhileBrakingAtSpeed) {
  const GatedHoldState held{55.5, 1, {}};
  struct Case {
    const char* name;
    bool braking;
    float v;
    bool warm, wasWarm, speedValid;
    double expected;
  } cases[] = {
      {"braking at speed", true, 40.0f, true, true, true, 70.25},
      {"not braking", false, 40.0f, true, true, true, 55.5},
      {"at 5 km/h", true, 5.0f, true, true, true, 55.5},
      {"speed not valid", true, 40.0f, true, true, false, 55.5},
      {"warm-up flag rising", false, 0.0f, true, false, false, 70.25},
      {"not warm, braking", true, 40.0f, false, false, true, 70.25},
  };
  for (const Case& c : cases) {
    GatedHoldState s = held;
    s.previousWarmUp = c.wasWarm ? 1 : 0;
    EXPECT_EQ(ds::GatedHold(s, c.braking, 70.25f, c.v, c.warm, c.speedValid), c.expected) << c.name;
  }
}

TEST(TqvScoreFormulas, GroupWeights) {
  const float weights[] = {0.1f, 0.6f, 0.2f, 0.1f};
  const bool flags[] = {true, true, true, false};
  float u[4];
  NormaliseWeights(weights, flags, 4, u);
  whitebox::ExpectNearRelative(u[0], 0.11111111, "u2");
  whitebox::ExpectNearRelative(u[1], 0.66666669, "u5");
  whitebox::ExpectNearRelative(u[2], 0.22222222, "u3");
  EXPECT_EQ(u[3], 0.0f);
  const ds::Member members[] = {{u[0], 70.0f, 40.0f}, {u[1], 50.0f, 60.0f}, {u[2], 80.0f, 20.0f}};
  const ds::Weighted group = ds::Combine(members, 3, u[0] + u[1] + u[2]);
  whitebox::ExpectNearRelative(group.value, 54.545464, "braking group");
  whitebox::ExpectNearRelative(group.confidence, 48.888885, "its confidence");
  const ds::Member none[] = {{0.5f, 70.0f, 0.0f}, {0.5f, 50.0f, 0.0f}};
  EXPECT_EQ(ds::Combine(none, 2, 1.0f).value, NA);
  EXPECT_EQ(ds::Combine(none, 2, 0.0f).confidence, 0.0f);

  struct Case {
    bool driving, gear;
    float travelled, qualified, a, b;
  } shares[] = {{true, true, 0.0f, 0.0f, 0.6f, 0.4f},
                {true, true, 10000.0f, 5000.0f, 0.8f, 0.2f},
                {false, true, 10000.0f, 5000.0f, 0.0f, 1.0f},
                {false, false, 10000.0f, 5000.0f, NA, NA}};
  for (const Case& c : shares) {
    const WeightPair w = ds::DistanceShares(c.driving, c.gear, c.travelled, c.qualified);
    EXPECT_NEAR(w.a, c.a, 1e-6) << c.driving << c.gear << c.travelled;
    EXPECT_NEAR(w.b, c.b, 1e-6) << c.driving << c.gear << c.travelled;
  }
}

// ---- readiness latches -------------------------------------------------------------------

namespace {

struct LatchCase {
  const char* name;
  uint8_t mode;
  drive::Change change;
  int firstSet;  // first step with the latch set; 0: not within the drive
};

}  // namespace

class TqvLatches : public TqvScores {
 protected:
  // Runs each case to `last` and checks the first step the latch reads 1.
  void Check(const std::vector<LatchCase>& cases, int last, float (*read)(const Model&)) {
    for (const LatchCase& c : cases) {
      Restart();
      script.parameters[2] = c.mode;
      const std::vector<float> latch = Trace(last, c.change, read);
      for (int k = 1; k <= last; ++k) {
        const bool set = c.firstSet != 0 && k >= c.firstSet;
        ASSERT_EQ(latch[size_t(k)], set ? 1.0f : 0.0f) << c.name << ", step " << k;
      }
    }
  }
};

TEST_F(TqvLatches, MovingInAHighGearNeedsBothConditionsOneAfterTheOther) {
  const std::vector<LatchCase> cases = {
      {"both from the first step", 1, nullptr, 2},
      {"speed first", 1,
       [](int k, Inputs& in) {
         if (k < 10) in.Set(10, 5);
       },
       10},
      {"gear first, standing", 1,
       [](int k, Inputs& in) {
         if (k < 10) in.Set(12, 0.0);
       },
       10},
      {"at 5 km/h", 1, [](int, Inputs& in) { in.Set(12, 5.0); }, 0},
  };
  Check(cases, 20, [](const Model& m) { return float(m.state.scores[kMission].highGearOutput); });
}

TEST_F(TqvLatches, StopAfterTwentyCountsStandingStepsInGear) {
  auto stops = [](std::vector<std::pair<int, int>> standing, int gear = 12, double cruise = 72.0) {
    return [=](int k, Inputs& in) {
      in.Set(12, cruise);
      for (auto [from, to] : standing)
        if (k >= from && k <= to) {
          in.Set(12, 0.0);
          in.Set(10, gear);
        }
    };
  };
  const std::vector<LatchCase> cases = {
      {"fifteen standing steps", 1, stops({{10, 60}}), 24},
      {"neutral in gearbox mode 1", 1, stops({{10, 60}}, 0), 0},
      {"neutral in gearbox mode 0", 0, stops({{10, 60}}, 0), 24},
      {"drive-off after two", 1, stops({{10, 11}}), 12},
      {"drive-off after one, then a second stop", 1, stops({{10, 10}, {15, 15}}), 16},
      {"never above 20 km/h", 1, stops({{10, 60}}, 12, 20.0), 0},
  };
  Check(cases, 61, [](const Model& m) { return float(m.state.scores[kMission].stopOutput); });
}

TEST_F(TqvLatches, SteadyGearOnTheThirtyNinthUnchangedStep) {
  // The gear is 12 from step 1, so steps 2 to 39 are 38 steady steps.
  const std::vector<LatchCase> cases = {
      {"steady", 1, nullptr, 40},
      {"a change after 38 steady steps", 1,
       [](int k, Inputs& in) {
         if (k >= 40) in.Set(10, 11);
       },
       79},
      {"changes once set", 1,
       [](int k, Inputs& in) {
         if (k >= 50 && k % 2 == 0) in.Set(10, 11);
       },
       40},
  };
  Check(cases, 90, [](const Model& m) { return float(m.state.scores[kMission].steadyOutput); });
}

// ---- held grades and the gearbox ----------------------------------------------------------

namespace {

// What a step of the base drive sees, with every condition of the gear
// scores met; gearbox mode 1 with the shift mode 0.
ds::ScoreInputs WarmGearInputs() {
  ds::ScoreInputs in{};
  in.T = in.E = in.Q = in.S2 = in.RA = in.RB = in.GP = in.M = in.G = in.V = true;
  in.SA = in.SB = in.C21 = true;
  in.mode = 1;
  in.W = in.wu = in.gc = true;
  in.g = 12;
  in.Ng = 12;
  in.v = in.vm = 72.0f;
  in.mass = 20000.0f;
  return in;
}

}  // namespace

TEST_F(TqvScores, ShiftModeOutOfRangeInGearboxModeOneLeavesNoGearScore) {
  Run(200);
  Model& m = TheModel();
  for (int score : {6, 7, 8, 9, 11}) ASSERT_NE(Now().score[score].value, NA) << score;
  ds::ScoreInputs in = WarmGearInputs();
  in.C21 = false;  // a shift mode of 3 or more
  in.i21 = 3;
  in.gc = false;
  ds::ScoreStep st{m, kMission, m.state.scores[kMission], m.signal.scores[kMission], in};
  const float heldGearGroup = Held().gearGroup;
  ds::GearScores(st);
  for (int score : {6, 7, 8, 9}) {
    EXPECT_EQ(Now().score[score].value, NA) << score;
    EXPECT_EQ(Now().score[score].flag, 0) << score;
  }
  // Without scores 6 and 9 the gear group keeps its value, unavailable.
  EXPECT_EQ(Now().score[11].value, heldGearGroup);
  EXPECT_EQ(Now().score[11].flag, 0);
  // With score 6 forced available the group itself is NA.
  m.signal.scores[kMission].score[6] = {80.0f, 30.0f, 1, {}};
  ds::GearGroup(st);
  EXPECT_EQ(Now().score[11].value, NA);
  EXPECT_EQ(Now().score[11].flag, 0);
}

TEST_F(TqvScores, HeldGradesFreezeUnderTheFullEngineBrakeAndAShiftMode) {
  struct Case {
    const char* name;
    uint8_t mode;
    bool eb;
    uint8_t shiftMode;
    bool gradeAFrozen, gradeBFrozen;
    int gearGroupAFrozen;  // -1: not judged (its grade does not move)
  } cases[] = {
      {"engine brake fully on", 0, true, 0, true, true, -1},
      {"shift mode 1", 1, false, 1, true, false, 1},
      {"neither", 1, false, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    Restart();
    Run(200);
    Model& m = TheModel();
    ds::ScoreStep st{m, kMission, m.state.scores[kMission], m.signal.scores[kMission],
                     WarmGearInputs()};
    GearHuntingOutputs& rates = m.signal.gearHunting[kMission];
    rates.downUpRate = rates.upDownRate = 5.0f;
    ds::GearScores(st);
    ds::UpdateHeldValues(st);
    const DrivingScoreSignals before = Now();
    st.in.mode = c.mode;
    st.in.eb = c.eb;
    st.in.i21 = c.shiftMode;
    rates.downUpRate = rates.upDownRate = 20.0f;
    ds::GearScores(st);
    for (int slot = 0; slot < 3; ++slot) {
      SCOPED_TRACE(std::string(c.name) + ", slot " + std::to_string(slot));
      EXPECT_EQ(Now().gradeA[slot] == before.gradeA[slot], c.gradeAFrozen);
      EXPECT_EQ(Now().gradeB[slot] == before.gradeB[slot], c.gradeBFrozen);
    }
    if (c.gearGroupAFrozen >= 0) {
      EXPECT_EQ(Now().gearGroupA == before.gearGroupA, c.gearGroupAFrozen == 1) << c.name;
    }
  }
}

// ---- instances -------------------------------------------------------------------------------

TEST_F(TqvScores, OnlyTheMissionCountsHighEngineSpeedAndPassesTheStatisticsOn) {
  Run(250, [](int k, Inputs& in) {
    if (k == 250) in.Set(4, 2600.0);
  });
  const Model& m = TheModel();
  for (int inst : {kMission, kTrip})
    EXPECT_EQ(m.signal.drivingScore[inst].highEngineSpeed, 1) << inst;
  EXPECT_EQ(m.signal.drivingScore[kMission].engineSpeedStepCount, 1.0f);
  EXPECT_EQ(m.signal.drivingScore[kTrip].engineSpeedStepCount, NA);
  const UsageStates& usage = m.state.usage[kMission];
  const DrivingScoreSignals& passed = m.signal.scores[kMission];
  EXPECT_EQ(passed.meanDrivingSpeed, usage.meanDrivingSpeed);
  EXPECT_EQ(passed.averageSpeed, usage.averageSpeed);
  EXPECT_EQ(passed.fuelPerKm, usage.fuelPerKm);
  EXPECT_EQ(passed.totalFuel, usage.reportedTotalFuel);
  EXPECT_EQ(m.signal.scores[kTrip].meanDrivingSpeed, NA);
  EXPECT_EQ(m.signal.scores[kTrip].totalFuel, NA);
}

// ---- damaged saved states ------------------------------------------------------------------

TEST_F(TqvScores, ChartWordsOutsideTheirStatesRestartTheirCharts) {
  Run(100);
  Model& m = TheModel();
  GearShiftAdvisoryStates& advisory = m.state.gearShiftAdvisory[kMission];
  advisory.confirmerChart = 0xAB;
  advisory.confirmerCounter = 0xFF;
  advisory.confirmerOutput = 100;
  DrivingScoreStates& latches = m.state.scores[kMission];
  latches.highGearChart = latches.stopChart = latches.steadyChart = 0xAB;
  latches.highGearOutput = latches.stopOutput = latches.steadyOutput = 7;
  latches.steadySteps = 0xFFFFFFFFu;
  latches.stopCounter = std::numeric_limits<float>::quiet_NaN();
  m.state.brakingEnergy[kMission].machine = 0xAB;
  Run(101);
  EXPECT_EQ(advisory.confirmerChart, 1);
  EXPECT_EQ(advisory.confirmerCounter, 1);
  EXPECT_EQ(advisory.confirmerOutput, 0);
  EXPECT_EQ(latches.highGearOutput, 0);
  EXPECT_EQ(latches.stopOutput, 0);
  EXPECT_EQ(latches.stopCounter, 0.0f);
  EXPECT_EQ(latches.steadyOutput, 0);
  EXPECT_EQ(latches.steadySteps, 0u);
  EXPECT_EQ(m.state.brakingEnergy[kMission].machine, 1);
  Run(140);
  EXPECT_EQ(latches.highGearOutput, 1);
  EXPECT_EQ(latches.steadyOutput, 1);
}
