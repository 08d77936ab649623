// Drive scripts through the built TQV_Pelmaris_DLL, loaded by name: what
// the host sees of the vehicle-usage statistics, the mass and warm-up
// flags, the road gradient and the instance tops' holds over whole drives.
// Every test starts the library from its load-time state.
#include "drive_script.h"
#include "tqv_loaded_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using tqv::drive::DriveScript;
using tqv::drive::Inputs;

enum List { G, E, Tau, M, T };

// One expected value: list element `index` after script step `step`.
struct Expected {
  int step;
  List list;
  int index;
  double value;
};

double Read(const DriveScript& s, const Expected& e) {
  switch (e.list) {
    case G: return s.global(e.step, e.index);
    case E: return s.endMission(e.step, e.index);
    case M: return s.mission(e.step, e.index);
    case T: return s.trip(e.step, e.index);
    default: return s.tau(e.step, e.index);
  }
}

void ExpectAll(const DriveScript& s, const std::vector<Expected>& table) {
  for (const Expected& e : table) {
    const char* name = e.list == G   ? "G"
                       : e.list == E ? "E"
                       : e.list == M ? "M"
                       : e.list == T ? "T"
                                     : "tau ";
    EXPECT_EQ(Read(s, e), e.value) << "step " << e.step << ", " << name << e.index;
  }
}

// Phases of a drive: braking with retarder B, coasting, the braking
// exclusion switch, slowing down with the service brake, standing with the
// engine idling in neutral, driving off; one step with an implausible
// engine speed.
void Phases(int k, Inputs& in) {
  constexpr double kSlowingDown[] = {60, 45, 30, 15, 8, 3};
  constexpr double kDrivingOff[] = {10, 25, 40, 55, 72};
  if (k >= 201 && k <= 210) in.Set(9, -50);
  if (k >= 201 && k <= 230) in.Set(6, 0);
  if (k >= 231 && k <= 240) in.Set(3, 1);
  if (k >= 241 && k <= 246) {
    in.Set(12, kSlowingDown[k - 241]);
    in.Set(2, 1);
    in.Set(6, 0);
  }
  if (k >= 247 && k <= 276) {
    in.Set(12, 0);
    in.Set(4, 600);
    in.Set(11, 3.0);
    in.Set(6, 0);
    in.Set(10, 0);
  }
  if (k >= 277 && k <= 281) in.Set(12, kDrivingOff[k - 277]);
  if (k == 350) in.Set(4, 3400);
}

class TqvDrive : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(lib.Load()); }
  void TearDown() override { lib.Unload(); }

  void Run(DriveScript& s, int last, const tqv::drive::Change& change = nullptr) {
    if (s.lastStep() == 0) {
      ASSERT_TRUE(s.Start()) << s.error();
    }
    ASSERT_TRUE(s.RunTo(last, change)) << s.error();
  }

  Tqv lib;
};

}  // namespace

TEST_F(TqvDrive, BaseDriveWarmsUpAfterThreeMinutesAndThreeKilometres) {
  DriveScript s(lib);
  ASSERT_NO_FATAL_FAILURE(Run(s, 181));
  std::vector<Expected> table = {
      {1, G, 12, 0.0}, {1, G, 13, 0.0}, {1, E, 6, 0.0}, {1, E, 9, 0.0},
      {2, G, 12, 0.008333325386047363}, {2, E, 6, 0.01999998278915882},
      {180, G, 12, 1.4916656017303467}, {180, G, 13, 179.0}, {180, E, 6, 3.580000162124634},
      {181, G, 9, 71.6043930053711}, {181, G, 10, 0.4166663587093353}, {181, G, 11, 72.0},
      {181, G, 12, 1.499998927116394}, {181, G, 13, 180.0},
      {181, E, 4, 20000.0}, {181, E, 5, 25345.751953125}, {181, E, 6, 3.6000001430511475},
      {181, E, 7, 1.499998927116394}, {181, E, 8, 0.0}, {181, E, 20, 100.0},
      {181, E, 21, 0.0}, {181, E, 23, 0.0}, {181, E, 24, 100.0}, {181, E, 25, 0.0},
      {181, E, 26, 0.0}, {181, E, 27, 1099.9991455078125}, {181, Tau, 0, 12.0},
  };
  // Nothing is reported before the warm-up.
  for (int i : {9, 10, 11}) {
    table.push_back({1, G, i, -1000.0});
    table.push_back({180, G, i, -1000.0});
  }
  for (int i : {4, 5}) table.push_back({1, E, i, -1000.0});
  for (int i = 0; i <= 5; ++i) table.push_back({180, E, i, -1000.0});
  for (int i : {0, 1, 2, 3, 16, 17, 18, 19}) table.push_back({181, E, i, 0.0});
  ExpectAll(s, table);
}

TEST_F(TqvDrive, PhasesOfADriveAndAnImplausibleStep) {
  DriveScript s(lib);
  ASSERT_NO_FATAL_FAILURE(Run(s, 400, Phases));
  std::vector<Expected> table = {
      {230, E, 0, 20.0}, {230, E, 2, 4.366812229156494}, {240, E, 21, 4.184100151062012},
      // The stop at step 246 counts one step later.
      {246, E, 8, 0.008333333767950535}, {246, E, 9, 1.0}, {246, G, 11, 71.17550659179688},
      {246, E, 23, 0.0}, {247, E, 23, 1.0}, {247, E, 9, 2.0},
      // The mass filter is frozen since the stop.
      {276, E, 9, 31.0}, {276, E, 8, 0.033333320170640945}, {276, G, 9, 62.963897705078125},
      {276, E, 5, 21467.173828125},
      {349, G, 9, 64.39714050292969}, {349, G, 10, 0.42862945795059204},
      {349, G, 11, 70.86792755126953}, {349, G, 12, 2.6750051975250244}, {349, G, 13, 348.0},
      {350, E, 6, -1000.0},
      // The accumulators ran on through the implausible step.
      {351, G, 13, 350.0}, {351, E, 6, 6.280833721160889},
      {400, G, 9, 65.36408996582031}, {400, G, 10, 0.42694970965385437},
      {400, G, 11, 71.0243911743164}, {400, G, 12, 3.100010871887207}, {400, G, 13, 399.0},
      {400, E, 2, 2.50626540184021}, {400, E, 5, 20122.279296875},
      {400, E, 7, 3.0666792392730713}, {400, E, 27, 1127.147216796875},
  };
  // The implausible step publishes what the step before published.
  for (int i = 9; i <= 13; ++i) table.push_back({350, G, i, s.global(349, i)});
  for (int i = 0; i < 28; ++i)
    if (i != 6) table.push_back({350, E, i, s.endMission(349, i)});
  ExpectAll(s, table);
}

TEST_F(TqvDrive, RouteLeavesStopAndGoAfterThreeHundredFortySteps) {
  DriveScript s(lib);
  ASSERT_NO_FATAL_FAILURE(Run(s, 1000));
  ExpectAll(s, {{340, E, 24, 100.0}, {340, E, 25, 0.0}, {340, E, 26, 0.0},
                {1000, E, 24, 34.2657356262207}, {1000, E, 25, 65.73426818847656},
                {1000, E, 26, 0.0}});
}

TEST_F(TqvDrive, SteepDescentShareOfAThreePercentDescent) {
  DriveScript s(lib);
  ASSERT_NO_FATAL_FAILURE(Run(s, 300, [](int k, Inputs& in) { in.Set(13, 2000.0 - 0.6 * k); }));
  ExpectAll(s, {{300, E, 16, 0.0}, {300, E, 17, 0.0}, {300, E, 18, 0.0}, {300, E, 19, 40.0},
                {300, E, 20, 60.0}});
}

TEST_F(TqvDrive, MissionResetRestartsTheMissionOnly) {
  DriveScript s(lib);
  ASSERT_NO_FATAL_FAILURE(Run(s, 100));
  ASSERT_EQ(lib.Reset(1, 0), 0);
  ASSERT_NO_FATAL_FAILURE(Run(s, 300));
  std::vector<Expected> table = {{102, E, 6, 0.01999998278915882},
                                 {200, E, 6, 1.9800001382827759},
                                 {281, G, 13, 180.0}};
  // Warm again three minutes after the reset.
  for (int k = 101; k <= 280; ++k)
    for (int i : {9, 10, 11}) table.push_back({k, G, i, -1000.0});
  ExpectAll(s, table);
  for (int i : {9, 10, 11}) EXPECT_NE(s.global(281, i), -1000.0) << i;
}

TEST_F(TqvDrive, RestoredStateRepeatsTheDriveByteForByte) {
  DriveScript s(lib);
  s.pqm = tqv::drive::TestMapM1();
  ASSERT_NO_FATAL_FAILURE(Run(s, 240, Phases));
  std::vector<unsigned char> saved(204828);
  ASSERT_EQ(lib.GetState(saved.data(), int(saved.size())), 0);
  ASSERT_NO_FATAL_FAILURE(Run(s, 300, Phases));

  ASSERT_EQ(lib.RestoreState(saved.data(), int(saved.size())), 0);
  std::vector<unsigned char> again(saved.size());
  ASSERT_EQ(lib.GetState(again.data(), int(again.size())), 0);
  EXPECT_EQ(again, saved);

  // The same steps once more, on the restored state.
  std::vector<tqv::drive::StepLists> repeat;
  for (int k = 241; k <= 300; ++k) {
    Inputs in = tqv::drive::BaseInputs(k);
    Phases(k, in);
    tqv::drive::StepLists l{std::vector<VarX>(68), std::vector<VarX>(54),
                            std::vector<VarX>(15), std::vector<VarX>(28),
                            std::vector<VarX>(49)};
    ASSERT_EQ(lib.Step(33, in.data(), 68, l.mission.data(), 54, l.trip.data(), 15,
                       l.global.data()),
              0);
    ASSERT_EQ(lib.GetVarEndMission_OFF(28, l.endMission.data()), 0);
    ASSERT_EQ(lib.GetVarEndMission_Tau(49, l.tau.data()), 0);
    repeat.push_back(std::move(l));
  }
  auto same = [](const std::vector<VarX>& a, const std::vector<VarX>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(VarX)) == 0;
  };
  for (int k = 241; k <= 300; ++k) {
    const tqv::drive::StepLists& first = s.at(k);
    const tqv::drive::StepLists& second = repeat[size_t(k - 241)];
    EXPECT_TRUE(same(first.mission, second.mission)) << k;
    EXPECT_TRUE(same(first.trip, second.trip)) << k;
    EXPECT_TRUE(same(first.global, second.global)) << k;
    EXPECT_TRUE(same(first.endMission, second.endMission)) << k;
    EXPECT_TRUE(same(first.tau, second.tau)) << k;
  }
  // The replay covered published scores and indices, not just start values,
  // and the stop at step 246, evaluated at step 249.
  for (int i : {5, 6, 40, 50, 54, 56, 66}) EXPECT_NE(s.mission(300, i), -1000.0) << "M" << i;
  for (int i : {5, 40, 50}) EXPECT_NE(s.trip(300, i), -1000.0) << "T" << i;
}

TEST_F(TqvDrive, ShiftModeShareIsZeroWhenTheGearIsDerived) {
  DriveScript s(lib);
  s.parameters[2] = 0;  // gearbox mode 0: gear from lever and gearbox states
  ASSERT_NO_FATAL_FAILURE(Run(s, 200, [](int k, Inputs& in) {
    in.Set(22, 130);
    if (k % 2 == 0) in.Set(21, 1);  // a shift mode on every other step
  }));
  ExpectAll(s, {{200, E, 1, 0.0}});
}

// ---- gearbox description -------------------------------------------------------------

TEST_F(TqvDrive, TheEngagedGearsRatioIsLearnedAndCounted) {
  // Gear 8 at 50 km/h and 1200 rpm: a measured ratio of 9.0478 rad/m.
  struct Case {
    const char* name;
    std::function<void(Inputs&)> fromStep3;
    double tau8At10, tau32At10;
  } cases[] = {
      {"steadily engaged", [](Inputs&) {}, 13.535582542419434, 661.0},
      {"at exactly 5 km/h", [](Inputs& in) { in.Set(12, 5.0); }, 14.322807312011719, 653.0},
      {"pedal at 3 %", [](Inputs& in) { in.Set(6, 3); }, 14.322807312011719, 653.0},
  };
  for (const Case& c : cases) {
    lib.Unload();
    ASSERT_NO_FATAL_FAILURE(lib.Load());
    DriveScript s(lib);
    ASSERT_NO_FATAL_FAILURE(Run(s, 10, [&](int k, Inputs& in) {
      in.Set(10, 8);
      in.Set(12, 50.0);
      if (k >= 3) c.fromStep3(in);
    }));
    // Step 1 is the first in gear 8 (the step inside TQV_Initialize had none).
    ExpectAll(s, {{1, Tau, 8, 14.430459976196289}, {1, Tau, 32, 652.0},
                  {2, Tau, 8, 14.322807312011719}, {2, Tau, 32, 653.0},
                  {10, Tau, 8, c.tau8At10}, {10, Tau, 32, c.tau32At10}, {10, Tau, 0, 12.0}});
  }
}

TEST_F(TqvDrive, DerivedGearHoldsThroughSixStepsOfNeutralAtSpeed) {
  // Gearbox mode 0, lever 3 with status A below B: gear 5, whose reliability
  // (tau 29, stored 375) counts from the second step in the gear. From step
  // 11 both states read 130: neutral, shown from the seventh step on.
  DriveScript s(lib);
  s.parameters[2] = 0;
  ASSERT_NO_FATAL_FAILURE(Run(s, 20, [](int k, Inputs& in) {
    in.Set(10, 3);
    in.Set(22, k >= 11 ? 130 : -5);
    in.Set(23, k >= 11 ? 130 : 20);
    in.Set(12, 40.0);
  }));
  std::vector<Expected> table;
  for (int k = 1; k <= 20; ++k) table.push_back({k, Tau, 29, 375.0 + std::min(k, 16) - 1});
  ExpectAll(s, table);
}

TEST_F(TqvDrive, MissionResetFitsTheTauParametersSetSinceInitialisation) {
  DriveScript s(lib);
  ASSERT_TRUE(s.Start()) << s.error();
  std::vector<double> tau = {12.0,     86.06199, 67.45496, 50.8173,  39.56689, 32.00921, 24.19268,
                             18.59488, 14.43046, 11.26848, 8.730838, 6.894275, 5.366951, 4.337034,
                             3.33247,  2.560588, 1.967492, 1.511772, 1.161609, 0.892551, 0.692324,
                             0.542824, 0.425607, 0.333702, 0.261643};
  tau.resize(49, 0.0);  // no reliabilities: nothing to fit
  std::vector<VarX> list(tau.size());
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].typeCode = TYPE_VAL_DOUBLE;
    list[i].valDouble = tau[i];
  }
  ASSERT_EQ(lib.SetParameters_Tau(49, list.data()), 0);
  ASSERT_EQ(lib.Reset(1, 0), 0);
  ASSERT_TRUE(s.RunTo(1)) << s.error();
  ExpectAll(s, {{1, Tau, 1, double(86.06199f)}, {1, Tau, 2, double(67.45496f)},
                {1, Tau, 36, 0.0}});
}

// ---- auxiliary brake, route context, load, anticipation, gear hunting ----------------

namespace {

// Speed 55 km/h and 26 t: a flat, straight route at 20 degrees.
void RouteAndLoad(int, Inputs& in) {
  in.Set(12, 55.0);
  in.Set(17, 26000.0);
}

// Braking episodes of five steps at 72 km/h from step 200 every 15 steps;
// the third brakes with retarder B (retarder A invalid), the others with
// the service brake alone.
void BrakingEpisodes(int k, Inputs& in) {
  if (k < 200 || k >= 280 || (k - 200) % 15 >= 5) return;
  in.Set(2, 1);
  if (k >= 230 && k < 235) {
    in.Set(9, -50);
    in.SetValid(8, 0);
  }
}

}  // namespace

TEST_F(TqvDrive, RouteContextAndLoadIndicesFromTheWarmUpOn) {
  DriveScript s(lib);
  s.pqm = tqv::drive::TestMapM1();
  ASSERT_NO_FATAL_FAILURE(Run(s, 600, RouteAndLoad));
  std::vector<Expected> table;
  for (int i = 54; i <= 67; i += 2) {
    for (int k = 1; k <= 197; ++k) {
      table.push_back({k, M, i, -1000.0});
      table.push_back({k, M, i + 1, 0.0});
    }
    table.push_back({300, M, i + 1, 1.0});
    table.push_back({600, M, i + 1, 1.0});
  }
  table.push_back({300, M, 54, 36.0});
  table.push_back({300, M, 66, 51.0});
  const double at600[] = {35.0, 14.0, 23.0, 3.0, 0.0, 40.0, 50.0};
  for (int i = 0; i < 7; ++i) table.push_back({600, M, 54 + 2 * i, at600[i]});
  for (int i = 10; i <= 15; ++i) {
    const double expected = i <= 12 ? 20.0 : 250.0;
    table.push_back({197, E, i, -1000.0});
    for (int k : {198, 300, 600}) table.push_back({k, E, i, expected});
  }
  ExpectAll(s, table);
}

TEST_F(TqvDrive, AuxiliaryBrakeScoreAndNeglectEvent) {
  DriveScript s(lib);
  s.pqm = tqv::drive::TestMapM1();
  ASSERT_NO_FATAL_FAILURE(Run(s, 300, BrakingEpisodes));
  std::vector<Expected> table = {
      {199, M, 50, -1000.0}, {199, M, 51, 0.0}, {200, M, 50, 0.0},  {200, M, 51, 1.0},
      {235, M, 50, 17.0},    {235, M, 51, 1.0}, {279, M, 50, 8.0},  {279, M, 51, 1.0},
      {279, T, 50, 8.0},     {279, T, 51, 1.0},
  };
  // Two neglectful episodes, a clean one, three neglectful: one event, as
  // the sixth ends.
  for (int k = 1; k <= 300; ++k) table.push_back({k, G, 8, k == 280 ? 1.0 : 0.0});
  ExpectAll(s, table);

  ASSERT_EQ(lib.Reset(1, 0), 0);
  ASSERT_NO_FATAL_FAILURE(Run(s, 310, BrakingEpisodes));
  ExpectAll(s, {{310, M, 50, -1000.0}, {310, M, 51, 0.0}, {310, M, 52, -1000.0},
                {310, M, 53, -1000.0}});
  for (int i = 50; i <= 53; ++i) EXPECT_EQ(s.trip(310, i), s.trip(300, i)) << "T" << i;
}

TEST_F(TqvDrive, AnticipationScoresTheGapBetweenReleaseAndBraking) {
  DriveScript s(lib);
  s.pqm = tqv::drive::TestMapM1();
  ASSERT_NO_FATAL_FAILURE(Run(s, 710, [](int k, Inputs& in) {
    in.Set(12, 80.0);
    in.Set(17, 12000.0);
    if ((k >= 600 && k <= 607) || (k >= 700 && k <= 703)) in.Set(6, 0);
    if ((k >= 605 && k <= 607) || (k >= 701 && k <= 703)) in.Set(2, 1);
  }));
  std::vector<Expected> table = {
      {606, M, 5, -1000.0}, {606, M, 6, 0.0},  {606, M, 7, 0.0},
      {607, M, 5, 51.0},    {607, M, 7, 1.0},  {607, G, 3, 0.0},  {607, T, 5, 51.0},
      {702, G, 3, 0.0},     {703, G, 3, 65535.0}, {704, G, 3, 0.0},
      {703, M, 5, 44.0},    {710, M, 5, 44.0}, {703, T, 5, 44.0},
  };
  for (int k = 1; k <= 606; ++k) table.push_back({k, M, 5, -1000.0});
  ExpectAll(s, table);
}

TEST_F(TqvDrive, GearHuntingUpDownPairsFourStepsApart) {
  // Gearbox mode 0: lever 4 with state A below B is gear 7, above B gear 8.
  struct Case {
    const char* name;
    int gap;        // steps from each upshift to its downshift
    double mask;    // input 20
    bool event;     // G4 at the second pair's downshift
  } cases[] = {
      {"four steps", 4, 0.0, true},
      {"two steps", 2, 0.0, false},
      {"six steps", 6, 0.0, false},
      {"full engine brake", 4, 63.0, false},
  };
  for (const Case& c : cases) {
    lib.Unload();
    ASSERT_NO_FATAL_FAILURE(lib.Load());
    DriveScript s(lib);
    s.pqm = tqv::drive::TestMapM1();
    s.parameters[2] = 0;
    ASSERT_NO_FATAL_FAILURE(Run(s, 270, [&](int k, Inputs& in) {
      in.Set(10, 4);
      const bool inEight = (k >= 200 && k < 200 + c.gap) || (k >= 250 && k < 250 + c.gap);
      in.Set(22, inEight ? 130 : -5);
      in.Set(20, c.mask);
    }));
    for (int k = 1; k <= 270; ++k) {
      EXPECT_EQ(s.global(k, 4), c.event && k == 250 + c.gap ? 1.0 : 0.0) << c.name << " " << k;
      EXPECT_EQ(s.global(k, 5), 0.0) << c.name << " " << k;
    }
  }
}

// ---- driving scores ----------------------------------------------------------------------

TEST_F(TqvDrive, HighEngineSpeedIsCountedFromTheStartAndReportedOnceWarm) {
  DriveScript s(lib);
  s.pqm = tqv::drive::TestMapM1();
  ASSERT_NO_FATAL_FAILURE(Run(s, 254, [](int k, Inputs& in) {
    if ((k >= 50 && k <= 59) || (k >= 250 && k <= 254)) in.Set(4, 2600.0);
  }));
  std::vector<Expected> table = {{181, E, 22, 10.0}, {250, E, 22, 11.0}, {254, E, 22, 15.0},
                                 {250, G, 7, 1.0}};
  for (int k = 1; k <= 180; ++k) table.push_back({k, E, 22, -1000.0});
  // The hold-off block drops the events of the eight steps after one.
  for (int k = 251; k <= 254; ++k) table.push_back({k, G, 7, 0.0});
  ExpectAll(s, table);
}

TEST_F(TqvDrive, GroupScoresWaitForTheWarmUp) {
  DriveScript s(lib);
  s.pqm = tqv::drive::TestMapM1();
  ASSERT_NO_FATAL_FAILURE(Run(s, 200));
  std::vector<Expected> table;
  for (int k = 1; k <= 180; ++k)
    for (int group = 25; group <= 35; group += 5) {
      for (int i : {0, 3, 4}) table.push_back({k, M, group + i, -1000.0});
      table.push_back({k, M, group + 1, 0.0});
      table.push_back({k, M, group + 2, 0.0});
    }
  // The driving group and the top score from the warm-up on; score 1 has no
  // grade while the fuel use is even: no value, not available.
  for (int k : {181, 200}) {
    table.push_back({k, M, 27, 1.0});
    table.push_back({k, M, 37, 1.0});
    table.push_back({k, M, 45, -1000.0});
    table.push_back({k, M, 47, 0.0});
  }
  ExpectAll(s, table);
  // The trip instance ran the same drive: the same scores.
  for (int k : {100, 181, 200})
    for (int i = 0; i < 50; ++i) EXPECT_EQ(s.trip(k, i), s.mission(k, i)) << k << " T" << i;
}

// ---- stop approach -----------------------------------------------------------------------

namespace {

// The stop drive with a stop after step 250.
void OneStop(int k, Inputs& in) {
  in.Set(12, tqv::drive::kStopDriveSpeed);
  in.Set(11, tqv::drive::kStopDriveFuel);
  tqv::drive::StopAfter(250, k, in);
}

}  // namespace

TEST_F(TqvDrive, AStateSavedTheStepBeforeAStopPulseIsEvaluatedAtThePulse) {
  DriveScript s(lib);
  s.pqm = tqv::drive::TestMapM1();
  ASSERT_NO_FATAL_FAILURE(Run(s, 261, OneStop));
  std::vector<unsigned char> saved(204828);
  ASSERT_EQ(lib.GetState(saved.data(), int(saved.size())), 0);

  // A fresh library: parameters, map, TQV_Initialize, the saved state, the
  // five warm-up calls, then steps 262 to 272 (on a time base of their own).
  lib.Unload();
  ASSERT_NO_FATAL_FAILURE(lib.Load());
  DriveScript fresh(lib);
  fresh.pqm = tqv::drive::TestMapM1();
  fresh.savedState = saved;
  ASSERT_NO_FATAL_FAILURE(Run(fresh, 11, [](int k, Inputs& in) { OneStop(261 + k, in); }));
  ExpectAll(fresh, {{10, M, 40, 32.0}, {10, M, 41, 18.0}, {10, M, 42, 1.0}, {10, M, 43, 32.0},
                    {10, M, 44, 32.0}});
}
