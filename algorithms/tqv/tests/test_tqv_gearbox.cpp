// White-box tests of the gear number block and the gear-ratio learner: the
// library's sources linked as a static core, driven by drive scripts, with
// the model memory read directly.
#include "tqv_whitebox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace tqv;
using tqv::drive::Inputs;

namespace {

// Indexed by gear minus one, so gear 12 is kDefaultRatio[11] = 5.366951. The values fall steadily
// with the gear, which is what lets a curve a * b^gear run through them.
constexpr double kDefaultRatio[kGears] = {
    86.06199, 67.45496, 50.8173,  39.56689, 32.00921, 24.19268, 18.59488, 14.43046,
    11.26848, 8.730838, 6.894275, 5.366951, 4.337034, 3.33247,  2.560588, 1.967492,
    1.511772, 1.161609, 0.892551, 0.692324, 0.542824, 0.425607, 0.333702, 0.261643};
// Only twelve values are given; gears 13 to 24 are zero by aggregate initialisation. The three
// highest belong to gears 12, 10 and 11, and these alone carry the default fit.
constexpr double kDefaultReliability[kGears] = {0,   14,  395,  326,  375,  490,  671,  652,
                                                1331, 1417, 1340, 2854};

// Tau parameters: gear count, ratios, reliabilities.
std::vector<double> Tau(double gearCount, const std::vector<double>& reliability,
                        const double* ratio = kDefaultRatio) {
  // Index 0 holds the gear count, 1 to 24 the ratios and 25 to 48 the reliabilities, so gear g has
  // its ratio at g and its reliability at 24 + g. `ratio` must point to kGears values.
  std::vector<double> tau{gearCount};
  tau.insert(tau.end(), ratio, ratio + kGears);
  tau.insert(tau.end(), reliability.begin(), reliability.end());
  // Pads a short reliability list with zeros: twelve entries make 1 + 24 + 12 = 37 values, filled
  // up to 49.
  tau.resize(1 + 2 * kGears, 0.0);
  return tau;
}

// Gears are numbered from 1 and must lie within 1 to kGears, since the index gear - 1 is not
// checked. Gears not listed get `others`.
std::vector<double> Reliabilities(std::initializer_list<std::pair<int, double>> gears,
                                  double others = 0.0) {
  std::vector<double> r(kGears, others);
  for (auto [gear, value] : gears) r[size_t(gear - 1)] = value;
  return r;
}

// The tolerance scales with the expected value: 1e-5 on 99.7087 allows about 0.001. An expected
// value of 0 would demand equality.
void ExpectNear(double actual, double expected, double relative, const std::string& what) {
  EXPECT_NEAR(actual, expected, std::fabs(expected) * relative) << what;
}

class TqvGearbox : public whitebox::DriveTest {
 protected:
  static int8_t Gear(int inst = kMission) { return TheModel().signal.gearNumber[inst].currentGear; }
  // Returns a reference into the live model, so its contents move on with each step; a test that
  // compares before and after has to take a copy.
  static const GearRatioStates& Learner(int inst = kMission) {
    return TheModel().state.gearRatios[inst];
  }
};

// Gearbox mode 0 with lever 3 in a gear with status A below B, at 40 km/h.
void DerivedFive(int, Inputs& in) {
  // Lever 3 stands for the pair of gears 5 and 6: A below B gives 5, A above B gives 6. Cases
  // apply their own changes after this function and so override single inputs.
  in.Set(10, 3);
  in.Set(22, -5);
  in.Set(23, 20);
  in.Set(12, 40.0);
}

}  // namespace

// ---- gear number ------------------------------------------------------------------

TEST_F(TqvGearbox, DerivedGearFromLeverAndGearboxStates) {
  // The rows run as consecutive steps of one drive without a restart, so their order matters. The
  // "freezes" rows expect the 5 left by "lever 3 again"; they move the lever to 4 so that a gear
  // derived afresh would differ from the held one.
  struct Case {
    const char* name;
    std::function<void(Inputs&)> change;
    int8_t gear;
  } cases[] = {
      {"lever 3, A -5 < B 20", [](Inputs&) {}, 5},
      {"lever 3, A 130 > B 20", [](Inputs& in) { in.Set(22, 130); }, 6},
      {"lever -1, equal states",
       [](Inputs& in) {
         in.Set(10, -1);
         in.Set(22, 130);
         in.Set(23, 130);
       },
       -1},
      {"lever 9 is no lever", [](Inputs& in) { in.Set(10, 9); in.Set(12, 20.0); }, 0},
      {"lever 3 again", [](Inputs&) {}, 5},
      {"state B not valid freezes", [](Inputs& in) { in.Set(10, 4); in.SetValid(23, 0); }, 5},
      {"speed not valid freezes", [](Inputs& in) { in.Set(10, 4); in.SetValid(12, 0); }, 5},
      {"equal states below 30 km/h",
       [](Inputs& in) {
         in.Set(22, 130);
         in.Set(23, 130);
         in.Set(12, 29.9);
       },
       0},
  };
  script.parameters[2] = 0;
  int k = 0;
  for (const Case& c : cases) {
    Run(++k, [&](int step, Inputs& in) {
      DerivedFive(step, in);
      c.change(in);
    });
    EXPECT_EQ(Gear(kMission), c.gear) << c.name;
    EXPECT_EQ(Gear(kTrip), c.gear) << c.name;  // same inputs and flags
  }
}

TEST_F(TqvGearbox, NeutralAtSpeedShowsOnlyOnTheSeventhStep) {
  script.parameters[2] = 0;
  const std::vector<float> gear = Trace(
      18,
      [](int k, Inputs& in) {
        DerivedFive(k, in);
        if (k >= 11) {
          in.Set(22, 130);
          in.Set(23, 130);
        }
      },
      [](const Model& m) { return float(m.signal.gearNumber[kMission].currentGear); });
  // The states are equal from step 11 on. Steps 11 to 16 are six steps on which gear 5 is still
  // held; step 17 is the seventh and shows 0. Below 30 km/h the same states give 0 on the first
  // step, as the last row of the test above expects.
  for (int k = 1; k <= 16; ++k) EXPECT_EQ(gear[size_t(k)], 5.0f) << k;
  EXPECT_EQ(gear[17], 0.0f);
  EXPECT_EQ(gear[18], 0.0f);
}

TEST_F(TqvGearbox, GearGivenDirectlyShowsNeutralAtOnce) {
  Run(3);
  EXPECT_EQ(Gear(), 12);
  Run(4, [](int, Inputs& in) { in.Set(10, 0); });
  EXPECT_EQ(Gear(), 0);
  // The script's own gear input is 12 again on this step, so reading 0 shows that the previous
  // gear was held and the invalid input ignored.
  Run(5, [](int, Inputs& in) { in.SetValid(10, 0); });  // not accepted: the gear stays
  EXPECT_EQ(Gear(), 0);
}

// ---- gear count ----------------------------------------------------------------------

TEST_F(TqvGearbox, GearCountIsTheHighestGearSeenLimitedToAHundred) {
  // The count only rises within the drive: gear 8 leaves 12 standing, gear 30 raises it, 120 is
  // cut to 100, and gear 5 cannot lower it again.
  struct Case {
    double gearInput;
    int8_t count;
  } cases[] = {{8, 12}, {30, 30}, {8, 30}, {120, 100}, {5, 100}};
  int k = 0;
  for (const Case& c : cases) {
    Run(++k, [&](int, Inputs& in) { in.Set(10, c.gearInput); });
    EXPECT_EQ(TheModel().signal.usage[kMission].gearCount, c.count) << c.gearInput;
    EXPECT_EQ(TheModel().signal.usage[kMission].gearCountCoastDown, c.count) << c.gearInput;
    EXPECT_EQ(script.tau(k, 0), double(c.count)) << c.gearInput;
  }
  // Without a valid gear input the count holds, whatever the gear.
  Run(++k, [](int, Inputs& in) { in.SetValid(10, 0); });
  EXPECT_EQ(TheModel().signal.usage[kMission].gearCount, 100);
}

TEST_F(TqvGearbox, GearCountBelowTwoCountsAsOne) {
  script.tauParameters = Tau(0, std::vector<double>(kDefaultReliability, kDefaultReliability + 12));
  ASSERT_NO_FATAL_FAILURE(Start());
  // Inside TQV_Initialize the gear is not valid: the count holds the tau
  // parameter, the coast-down reads it as 1.
  EXPECT_EQ(TheModel().signal.usage[kMission].gearCount, 0);
  EXPECT_EQ(TheModel().signal.usage[kMission].gearCountCoastDown, 1);
  Run(1, [](int, Inputs& in) { in.Set(10, 1); });
  EXPECT_EQ(TheModel().signal.usage[kMission].gearCount, 1);
  EXPECT_EQ(TheModel().signal.usage[kMission].gearCountCoastDown, 1);
}

// ---- geometric fit and initial ratios ----------------------------------------------

TEST_F(TqvGearbox, FitOverTheMostReliableStoredRatios) {
  const std::vector<double> defaults(kDefaultReliability, kDefaultReliability + 12);
  // Groups collect gears of equal reliability, from the highest value downwards, until at least
  // three points are found. The defaults need three groups of one, while three gears at 500 fill
  // the first group alone. Two gears in total give no fit, nor does a gear count of 1, although
  // its groups are still counted. Zero reliabilities form no group.
  struct Case {
    const char* name;
    double gearCount;
    std::vector<double> reliability;
    int groups[3];
    int n;
    double a, b;  // 0: no fit
  } cases[] = {
      {"defaults: 2854, 1417, 1340", 12, defaults, {1, 1, 1}, 3, 99.7087, 0.784035},
      {"all 100, gear 12 200", 12, Reliabilities({{12, 200}}, 100), {1, 23, 0}, 24, 110.4239,
       0.776932},
      {"gears 10 to 12 alike", 12, Reliabilities({{10, 500}, {11, 500}, {12, 500}}), {3, 0, 0}, 3,
       99.7087, 0.784035},
      {"two alike, one below", 12, Reliabilities({{10, 400}, {11, 500}, {12, 500}}), {2, 1, 0}, 3,
       99.7087, 0.784035},
      {"a third group down to the first row counts two", 12,
       Reliabilities({{24, 300}, {23, 200}}, 100), {1, 1, 2}, 4, 0, 0},
      {"only two gears", 12, Reliabilities({{11, 500}, {12, 500}}), {2, 0, 0}, 0, 0, 0},
      {"gear count 1", 1, defaults, {1, 1, 1}, 0, 0, 0},
      {"no reliabilities", 12, Reliabilities({}), {0, 0, 0}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Each row needs a fresh model and script, with the tau parameters set before Start, because
    // the groups and the fit are checked right after initialisation, without a drive step.
    SetUp();
    script = drive::DriveScript(whitebox::Linked());
    script.tauParameters = Tau(c.gearCount, c.reliability);
    ASSERT_NO_FATAL_FAILURE(Start());
    for (int inst : {kMission, kTrip}) {
      const GearRatioStates& s = Learner(inst);
      for (int g = 0; g < 3; ++g) EXPECT_EQ(s.groupCount[g], c.groups[g]) << c.name << " " << g;
      EXPECT_EQ(s.pointCount, c.n) << c.name;
      const float* initial = TheModel().signal.usage[inst].initialRatio;
      // Without a fit there is no curve to limit against, so the stored ratios must come through
      // unchanged.
      if (c.n == 0) {
        EXPECT_EQ(s.scaleA, 0.0f) << c.name;
        for (int k = 0; k < kGears; ++k)
          EXPECT_EQ(initial[k], float(kDefaultRatio[k])) << c.name << " gear " << k + 1;
        continue;
      }
      // A row with points but a = 0 skips the comparison with fixed constants; its fitted curve is
      // still checked against its own scale and base below.
      if (c.a != 0) {
        ExpectNear(s.scaleA, c.a, 1e-5, c.name);
        ExpectNear(s.baseB, c.b, 1e-5, c.name);
      }
      const float* fitted = TheModel().signal.gearRatios[inst].fitted;
      // The exponent is the gear number, not the index. With the defaults, gear 12 gives 99.7087 *
      // 0.784035^12, about 5.38, close to the stored 5.367.
      for (int k = 0; k < kGears; ++k)
        ExpectNear(fitted[k], s.scaleA * std::pow(double(s.baseB), k + 1), 1e-6, c.name);
    }
  }
}

TEST_F(TqvGearbox, StoredRatiosAreKeptWithinTenPercentOfTheFit) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const float* fitted = TheModel().signal.gearRatios[kMission].fitted;
  const float* initial = TheModel().signal.usage[kMission].initialRatio;
  // The defaults: gears 1 and 2 lie more than 10 % above the fit.
  EXPECT_EQ(initial[0], 1.1f * fitted[0]);
  EXPECT_EQ(initial[1], 1.1f * fitted[1]);
  ExpectNear(initial[0], 85.99264, 1e-5, "gear 1");
  ExpectNear(initial[1], 67.42126, 1e-5, "gear 2");
  for (int k = 2; k < kGears; ++k) EXPECT_EQ(initial[k], float(kDefaultRatio[k])) << k + 1;

  double ratio[kGears];
  std::copy(std::begin(kDefaultRatio), std::end(kDefaultRatio), ratio);
  // One ratio above the band, one inside and one below: 1.25 is cut to 1.1 times the fit, 0.95
  // stays, and 0.80 is raised to 0.9 times the fit.
  ratio[2] = 1.25 * fitted[2];
  ratio[3] = 0.95 * fitted[3];
  ratio[4] = 0.80 * fitted[4];
  // Worked out before the second Start, since `fitted` and `initial` point into model memory that
  // is then rewritten. The bounds remain valid because gears 3 to 5 are not among the three most
  // reliable, so changing their ratios leaves the fit as it was.
  const float expected[] = {1.1f * fitted[2], float(ratio[3]), 0.9f * fitted[4]};
  SetUp();
  script = drive::DriveScript(whitebox::Linked());
  script.tauParameters =
      Tau(12, std::vector<double>(kDefaultReliability, kDefaultReliability + 12), ratio);
  ASSERT_NO_FATAL_FAILURE(Start());
  for (int k = 2; k <= 4; ++k) EXPECT_EQ(initial[k], expected[k - 2]) << "gear " << k + 1;
}

// ---- learning ------------------------------------------------------------------------

TEST_F(TqvGearbox, MeasuredRatioOfEngineAndVehicleSpeed) {
  auto eighth = [](int, Inputs& in) {
    in.Set(10, 8);
    in.Set(12, 50.0);
  };
  Run(1, eighth);
  const GearRatioSignals& s = TheModel().signal.gearRatios[kMission];
  // 1200 rpm is 125.66 rad/s and 50 km/h is 13.89 m/s; their quotient is 9.0478 radians per metre.
  EXPECT_EQ(s.measuredRatio, 9.047786712646484f);
  EXPECT_EQ(s.sampleEnable, 0.0f);  // a new gear
  Run(2, eighth);
  EXPECT_EQ(s.sampleEnable, 1.0f);
  // At a standstill the ratio divides by 0.001 km/h.
  Run(3, [](int, Inputs& in) {
    in.Set(10, 8);
    in.Set(12, 0.0);
  });
  EXPECT_EQ(s.measuredRatio, (1200.0f * 0.10471976f) / (0.001f * 0.2777778f));
  // The ratio is about 452,000 here, so sampling has to be off to keep it out of the learned
  // values.
  EXPECT_EQ(s.sampleEnable, 0.0f);
}

TEST_F(TqvGearbox, CountsGrowBeyondTheReportedLimit) {
  std::vector<double> reliability(kDefaultReliability, kDefaultReliability + 12);
  reliability.resize(kGears);
  // Neighbouring floats are 16 apart at this size, so an increment below 8 rounds away and the
  // count still compares equal to 2e8.
  reliability[7] = 2e8;   // gear 8, engaged
  reliability[8] = -5.0;  // gear 9
  script.tauParameters = Tau(12, reliability);
  Run(3, [](int, Inputs& in) { in.Set(10, 8); });
  EXPECT_EQ(Learner().reliabilityCount[7], 2e8f);
  // The reported reliability is limited to 0 to 1e8 while the stored count is not: 2e8 is reported
  // as 1e8, and -5 as 0.
  EXPECT_EQ(script.tau(3, 25 + 7), 1e8);
  EXPECT_EQ(script.tau(3, 25 + 8), 0.0);
  // An implausible step reports the stored reliabilities as they are.
  Run(4, [](int, Inputs& in) {
    in.Set(10, 8);
    in.SetValid(4, 0);
  });
  EXPECT_EQ(script.tau(4, 25 + 7), 2e8);
  EXPECT_EQ(script.tau(4, 25 + 8), -5.0);
}

TEST_F(TqvGearbox, GearsOutsideTheTableAreNeverLearned) {
  Run(1);
  // A copy, not a reference, so that the later steps cannot change the values compared against.
  const GearRatioStates before = Learner();
  // Gear 25 is one past the table and gear 0 one before it; as indices they would be 24 and -1.
  // Each is held for four steps, longer than the single step for which a new gear blocks sampling.
  Run(5, [](int, Inputs& in) { in.Set(10, 25); });
  Run(9, [](int, Inputs& in) { in.Set(10, 0); });
  for (int k = 0; k < kGears; ++k) {
    EXPECT_EQ(Learner().learned[k], before.learned[k]) << k + 1;
    EXPECT_EQ(Learner().reliabilityCount[k], before.reliabilityCount[k]) << k + 1;
  }
}
