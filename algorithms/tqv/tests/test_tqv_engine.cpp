// White-box tests of the engine-map preparation, the engine-map lookup, the
// consumption-map check of TQV_PQM_Set and the coast-down simulation: the
// library's sources linked as a static core, driven by drive scripts, with
// the model memory read directly.
#include "tqv_blocks.h"
#include "tqv_whitebox.h"
#include "vehicle_usage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace tqv;
using tqv::drive::Inputs;
using tqv::drive::PqmMap;

namespace {

void ExpectNear(double actual, double expected, double relative, const std::string& what) {
  EXPECT_NEAR(actual, expected, std::fabs(expected) * relative) << what;
}

int SetMap(const PqmMap& map) {
  return TQV_PQM_Set(int(map.speed.size()), map.speed.data(), int(map.torque.size()),
                     map.torque.data(), int(map.consumption.size()), map.consumption.data());
}

std::string LastText() {
  AlgoErrorRecord r{};
  TQV_GetLastError(&r);
  return r.text;
}

class TqvEngine : public whitebox::DriveTest {
 protected:
  static const EngineMapTables& Tables(int inst = kMission) {
    return TheModel().signal.engineMaps[inst];
  }
  static CoastDownRecord& CoastDown(int inst = kMission) {
    return TheModel().signal.coastDown[inst];
  }
};

}  // namespace

// ---- engine-map preparation ----------------------------------------------------------

TEST_F(TqvEngine, TestMapM1BecomesAGridOfTwentyFiveSpeedsAndFiftyTorques) {
  script.pqm = drive::TestMapM1();
  ASSERT_NO_FATAL_FAILURE(Start());
  for (int inst : {kMission, kTrip}) {
    const EngineMapTables& t = Tables(inst);
    const EngineMapGrid& g = t.grid;
    for (int l = 0; l < kGridSpeeds; ++l) {
      const float expected = l < 8 ? 800.0f + 200.0f * l : 2200.0f + 100.0f * (l - 7);
      EXPECT_EQ(g.speedBreakpoints[l], expected) << l;
    }
    EXPECT_EQ(t.largestSpeed, 2200.0f);
    EXPECT_EQ(t.smallestSpeed, 800.0f);
    EXPECT_EQ(TheModel().signal.usage[inst].referenceTorque, 1300.0f);  // library's full-load curve
    EXPECT_EQ(g.torqueBreakpoints[0], 0.0f);
    EXPECT_EQ(g.torqueBreakpoints[1], 32.65306091308594f);
    EXPECT_EQ(g.torqueBreakpoints[2], 65.30612182617188f);
    EXPECT_EQ(g.torqueBreakpoints[48], 1567.346923828125f);
    EXPECT_EQ(g.torqueBreakpoints[49], 1600.0f);

    const float flows800[] = {0.0006655522738583386f, 0.002103703562170267f,
                              0.004021239001303911f, 0.005938774440437555f,
                              0.007856309413909912f};
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(t.pointSpeed[k], 800.0f);
      EXPECT_EQ(t.pointFlow[k], flows800[k]) << k;
    }
    // Position 6, the first synthetic entry of the 800 rpm level.
    EXPECT_EQ(t.levelSpeed[5], 800.0f);
    EXPECT_EQ(t.levelTorque[5], 1606.0f);
    EXPECT_EQ(t.levelFlow[5], 0.007885072380304337f);

    auto at = [&](int l, int j) { return g.flow[l + kGridSpeeds * j]; };
    ExpectNear(at(0, 0), 0.00018616850138641894, 1e-5, "row 0, torque 0");
    ExpectNear(at(0, 1), 0.00034270196920260787, 1e-5, "row 0, torque 1");
    ExpectNear(at(0, 49), 0.007856309413909912, 1e-5, "row 0, torque 49");
    ExpectNear(at(1, 49), 0.010006556287407875, 1e-5, "row 1, torque 49");

    // From the largest map speed (row 7) up, each row is the row below
    // scaled by neighbouring torques of row 6's level: the five map
    // torques, then each synthetic torque adds its position number.
    float x[kGridTorques] = {100, 400, 800, 1200, 1600};
    for (int q = 5; q < kGridTorques; ++q) x[q] = x[q - 1] + float(6 * kGridTorques + q + 1);
    for (int l = 7; l < kGridSpeeds; ++l)
      for (int j = 0; j < kGridTorques; ++j)
        EXPECT_EQ(at(l, j), at(l - 1, j) * x[l] / x[l - 1]) << "row " << l << ", torque " << j;
  }
}

TEST_F(TqvEngine, SyntheticLevelEntriesContinueTheLineOfTheLastTwo) {
  // M1 with a single point at 900 rpm: the line of its level starts at
  // (0.1249, 0.1249).
  PqmMap map = drive::TestMapM1();
  map.speed.insert(map.speed.begin() + 5, 900.0);
  map.torque.insert(map.torque.begin() + 5, 400.0);
  map.consumption.insert(map.consumption.begin() + 5, 250.0);
  script.pqm = map;
  ASSERT_NO_FATAL_FAILURE(Start());
  const EngineMapTables& t = Tables();
  ASSERT_EQ(t.levelSpeed[50], 900.0f);
  ASSERT_EQ(t.levelTorque[50], 400.0f);
  const double start = 1249.0f * 0.0001f;
  const double flow = t.levelFlow[50];
  double torque = 400.0;
  for (int e = 51; e < 54; ++e) {
    torque += e + 1;  // the position number
    EXPECT_EQ(t.levelSpeed[e], 900.0f) << e;
    EXPECT_EQ(t.levelTorque[e], float(torque)) << e;
    ExpectNear(t.levelFlow[e], start + (torque - start) * (flow - start) / (400.0 - start), 1e-5,
               "entry " + std::to_string(e));
  }
  // The first level above the map's speeds (2300 rpm, level 9) has no point:
  // it goes on from the last entry of the level below.
  ASSERT_EQ(t.grid.speedBreakpoints[9], 2300.0f);
  EXPECT_EQ(t.levelSpeed[450], 2200.0f);
  EXPECT_EQ(t.levelTorque[450], t.levelTorque[449] + 451.0f);
  EXPECT_EQ(t.levelFlow[450], t.levelFlow[449]);
}

TEST_F(TqvEngine, ConsecutiveDuplicatePointsMoveOneNewtonMetreApart) {
  struct Case {
    const char* name;
    PqmMap map;
    float torques[2];  // of the two 1000 rpm points after sorting
  } cases[] = {
      {"in a row", {{1000, 1000, 1200}, {500, 500, 500}, {200, 210, 200}}, {500, 501}},
      {"apart", {{1000, 1200, 1000}, {500, 500, 500}, {200, 200, 210}}, {500, 500}},
      {"in a row, same consumption", {{1000, 1000, 1200}, {500, 500, 500}, {200, 200, 200}},
       {500, 500}},
  };
  for (const Case& c : cases) {
    SetUp();
    script = drive::DriveScript(whitebox::Linked());
    script.pqm = c.map;
    ASSERT_NO_FATAL_FAILURE(Start());
    const EngineMapTables& t = Tables();
    EXPECT_EQ(t.pointSpeed[0], 1000.0f) << c.name;
    EXPECT_EQ(t.pointSpeed[1], 1000.0f) << c.name;
    EXPECT_EQ(t.pointTorque[0], c.torques[0]) << c.name;
    EXPECT_EQ(t.pointTorque[1], c.torques[1]) << c.name;
  }
}

TEST_F(TqvEngine, NewMapsCountFromTheNextInitialisationOfEachInstance) {
  Run(2);
  EXPECT_EQ(Tables(kMission).grid.speedBreakpoints[0], 550.0f);  // the library's own map
  ASSERT_EQ(SetMap(drive::TestMapM1()), 0);
  Run(4);
  EXPECT_EQ(Tables(kMission).grid.speedBreakpoints[0], 550.0f);
  ASSERT_EQ(TQV_Reset(1, 0), 0);
  EXPECT_EQ(Tables(kMission).grid.speedBreakpoints[0], 800.0f);
  EXPECT_EQ(Tables(kTrip).grid.speedBreakpoints[0], 550.0f);
  Run(6);
  EXPECT_EQ(Tables(kTrip).grid.speedBreakpoints[0], 550.0f);
  ASSERT_EQ(TQV_Reset(0, 1), 0);
  EXPECT_EQ(Tables(kTrip).grid.speedBreakpoints[0], 800.0f);
}

// ---- consumption-map check --------------------------------------------------------------

TEST_F(TqvEngine, ConsumptionMapsTheGridCannotHoldAreRefused) {
  auto spread = [](int speeds, int perSpeed) {
    PqmMap map;
    for (int s = 0; s < speeds; ++s)
      for (int p = 0; p < perSpeed; ++p) {
        map.speed.push_back(1000.0 + 50.0 * s);
        map.torque.push_back(100.0 + 10.0 * p);
        map.consumption.push_back(200.0);
      }
    return map;
  };
  PqmMap fiftyOne = spread(4, 10);
  for (int p = 0; p < 51 - 10; ++p) {
    fiftyOne.speed.push_back(1000.0);
    fiftyOne.torque.push_back(600.0 + p);
    fiftyOne.consumption.push_back(200.0);
  }
  PqmMap oneUnset = spread(8, 50);  // breakpoints continue above the map
  oneUnset.speed.pop_back();
  oneUnset.torque.pop_back();
  oneUnset.consumption.pop_back();
  struct Case {
    const char* name;
    PqmMap map;
    int result;
  } cases[] = {
      {"M1", drive::TestMapM1(), 0},
      {"one speed", spread(1, 40), 11},
      {"51 points at one speed", fiftyOne, 11},
      {"400 points over 8 speeds", spread(8, 50), 11},
      {"400 points over 25 speeds", spread(25, 16), 0},
      {"399 points over 8 speeds", oneUnset, 0},
  };
  const EngineMaps& maps = TheModel().params.maps;
  for (const Case& c : cases) {
    ASSERT_EQ(SetMap(drive::TestMapM1()), 0);
    float before[kEngineMapPoints];
    std::memcpy(before, maps.pqmSpeed, sizeof before);
    EXPECT_EQ(SetMap(c.map), c.result) << c.name;
    const int n = int(c.map.speed.size());
    const std::string accepted = c.result == 0 ? "1;1;1" : "0;1;1";
    EXPECT_EQ(LastText(), "PQM: SET (RPM;Coppia;Consump)(" + accepted +
                              ") ** (size RPM;Coppia;Consump)(" + std::to_string(n) + ";" +
                              std::to_string(n) + ";" + std::to_string(n) + ")")
        << c.name;
    if (c.result != 0)
      EXPECT_EQ(std::memcmp(before, maps.pqmSpeed, sizeof before), 0) << c.name;
    else
      EXPECT_EQ(maps.pqmSpeed[n - 1], float(c.map.speed.back())) << c.name;
    EXPECT_EQ(maps.pqmTorque[0], float(c.map.torque[0])) << c.name;  // stored all the same
  }
  EXPECT_TRUE(engine_maps::PqmSpeedsUsable(InitialParameters().maps.pqmSpeed));
}

// ---- engine-map lookup ----------------------------------------------------------------

namespace {

// Torques 0, 10, 20, ..., speeds 1000, 1100, ...; zeros but four values.
EngineMapGrid HandGrid() {
  EngineMapGrid g{};
  for (int j = 0; j < kGridTorques; ++j) g.torqueBreakpoints[j] = 10.0f * j;
  for (int l = 0; l < kGridSpeeds; ++l) g.speedBreakpoints[l] = 1000.0f + 100.0f * l;
  auto set = [&](int torqueIndex, int speedIndex, float v) {
    g.flow[speedIndex + kGridSpeeds * torqueIndex] = v;
  };
  set(1, 1, 1.0f);  // T(10, 1100)
  set(2, 1, 2.0f);  // T(20, 1100)
  set(1, 2, 3.0f);  // T(10, 1200)
  set(2, 2, 5.0f);  // T(20, 1200)
  return g;
}

}  // namespace

TEST_F(TqvEngine, LookupMeansTheTwoDiagonalSplitsOfItsCell) {
  const EngineMapGrid g = HandGrid();
  struct Case {
    float torque, speed, value;
  } cases[] = {
      {15, 1150, 2.75f},  // (T11 + T22) / 4 + (T12 + T21) / 4
      {10, 1100, 1.0f},   {20, 1100, 2.0f}, {10, 1200, 3.0f}, {20, 1200, 5.0f},
      {0, 1150, 0.0f},    {-5, 1150, 0.0f}, {0, 700, 0.0f},   {-5, 5000, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EngineMapLookup(c.torque, c.speed, g), c.value) << c.torque << " at " << c.speed;
  // The first speed breakpoint reads 1 rpm above it: between the rows.
  EXPECT_NE(EngineMapLookup(10, 1000, g), g.flow[0 + kGridSpeeds * 1]);
  EXPECT_EQ(EngineMapLookup(10, 1000, g), EngineMapLookup(10, 1001, g));
  EXPECT_EQ(EngineMapLookup(10, 900, g), EngineMapLookup(10, 1001, g));

  // A cell without width (the top torque cell here, which extrapolates
  // beyond the last torque) gives its lower corner.
  EngineMapGrid flat = g;
  flat.torqueBreakpoints[48] = flat.torqueBreakpoints[49];
  flat.flow[1 + kGridSpeeds * 48] = 7.0f;
  EXPECT_EQ(EngineMapLookup(500, 1150, flat), 7.0f);
}

TEST_F(TqvEngine, LookupOnTheGridOfMapM1) {
  script.pqm = drive::TestMapM1();
  ASSERT_NO_FATAL_FAILURE(Start());
  const EngineMapGrid& g = Tables().grid;
  struct Case {
    float torque, speed;
    double value;
  } cases[] = {
      {g.torqueBreakpoints[10], 1200, 0.002718439558520913},
      {1000, 900, 0.005660685244947672},
      {100, 700, 0.0006665363325737417},  // read at 801 rpm
      {1500, 2500, 0.03202538937330246},
  };
  for (const Case& c : cases)
    ExpectNear(EngineMapLookup(c.torque, c.speed, g), c.value, 1e-5,
               std::to_string(c.torque) + " at " + std::to_string(c.speed));
  ExpectNear(g.flow[2 + kGridSpeeds * 10], 0.002718439558520913, 1e-5, "grid value");
}

// ---- coast-down ------------------------------------------------------------------------

TEST_F(TqvEngine, CoastDownFromAMissionResetOnValidInputs) {
  // The reset's step reads 30000 kg (the filter has not moved), so the road
  // load is 1958 x 30000 x 2.5e-5 = 1468.5 N; gear 12, engine inertia 2.091.
  Run(3);
  ASSERT_EQ(TQV_Reset(1, 0), 0);
  ASSERT_EQ(TheModel().signal.usage[kMission].vehicleMass, 30000.0f);
  ASSERT_EQ(TheModel().signal.usage[kMission].rollingResistance, 1468.5f);
  const CoastDownArrays& r = CoastDown().run;
  EXPECT_EQ(r.kmh[0], 110.15999603271484f);
  EXPECT_EQ(r.kmh[1], 110.15999603271484f);
  EXPECT_EQ(r.deceleration[0], -0.1818157434463501f);
  EXPECT_EQ(r.force[0], 5705.419921875f);
  EXPECT_EQ(r.speed[1], 30.418184280395508f);
  ExpectNear(r.distance[1], 30.509092330932617, 1e-6, "s[1]");
  EXPECT_EQ(r.gear[0], 12.0f);

  // It stops inside the 400 seconds: the table holds the moving entries
  // right-aligned, the start speed repeated in front.
  int moving = 0;
  for (int i = 0; i < kCoastDownEntries - 1; ++i) moving += r.kmh[i] != 0.0f;
  ASSERT_EQ(r.kmh[kCoastDownEntries - 1], 0.0f);
  ASSERT_LT(moving, kCoastDownEntries - 1);
  const CoastDownTable& t = CoastDown().table;
  EXPECT_EQ(t.dropped, float(kCoastDownEntries - 1 - moving));
  const int front = kCoastDownEntries - moving;
  for (int pos = 0; pos < kCoastDownEntries; ++pos) {
    const int i = pos < front ? 0 : pos - front;
    EXPECT_EQ(t.kmh[pos], r.kmh[i]) << pos;
    EXPECT_EQ(t.force[pos], r.force[i]) << pos;
    EXPECT_EQ(t.distance[pos], r.distance[i]) << pos;
    EXPECT_EQ(t.seconds[pos], r.seconds[i]) << pos;
  }
  EXPECT_EQ(t.kmh[0], 110.15999603271484f);
}

TEST_F(TqvEngine, CoastDownAboveTheLastGearFallsOneGearASecond) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const float* ratio = TheModel().signal.usage[kMission].initialRatio;
  CoastDownArrays run{};
  coast_down::Simulate({.ratio = ratio,
                        .roadLoad = 1468.5f,
                        .airDrag = 0.3206f,
                        .mass = 30000.0f,
                        .startGear = 30.0f,
                        .engineInertia = 2.091f},
                       run);
  for (int i = 0; i <= 5; ++i) {
    EXPECT_EQ(run.ratio[i], 0.0f) << i;
    EXPECT_EQ(run.efficiency[i], 0.0f) << i;
  }
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(run.gear[i], 31.0f - i) << i;
  EXPECT_EQ(run.ratio[6], ratio[23]);
  EXPECT_EQ(run.efficiency[6], 0.984f);
  EXPECT_EQ(run.friction[0], 63.6543f);  // no engine speed, no drag beyond the constant
  EXPECT_EQ(run.force[0], run.roadLoad[0]);
}

TEST_F(TqvEngine, StopApproachVariantOfTheRun) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const float* ratio = TheModel().signal.usage[kMission].initialRatio;
  const coast_down::CoastDownInputs flat{.ratio = ratio,
                                         .roadLoad = 1468.5f,
                                         .airDrag = 0.3206f,
                                         .mass = 30000.0f,
                                         .startGear = 12.0f,
                                         .engineInertia = 2.091f};
  CoastDownArrays plain{}, level{}, falling{}, rising{}, limited{};
  coast_down::Simulate(flat, plain);
  coast_down::CoastDownInputs variant = flat;
  variant.stopApproach = true;
  variant.engineSpeedLimit = 2800.0f;
  coast_down::Simulate(variant, level);
  variant.slopeSine = -0.02f;
  coast_down::Simulate(variant, falling);
  variant.slopeSine = 0.02f;
  coast_down::Simulate(variant, rising);
  variant.slopeSine = 0.0f;
  variant.engineSpeedLimit = 1500.0f;  // gear 12 turns 1568 rpm at the start
  coast_down::Simulate(variant, limited);

  // The speed profile is capped at 110 km/h after its start value.
  EXPECT_EQ(level.kmh[0], 110.15999603271484f);
  EXPECT_EQ(level.kmh[1], 110.0f);
  EXPECT_EQ(level.deceleration[0], plain.deceleration[0]);
  EXPECT_EQ(falling.deceleration[0], plain.deceleration[0]);  // no slope term downhill
  EXPECT_NEAR(rising.deceleration[0], plain.deceleration[0] - 0.02 * 9.81, 1e-6);
  EXPECT_EQ(level.gear[1], 12.0f);
  EXPECT_EQ(level.ratio[1], ratio[11]);
  EXPECT_EQ(limited.ratio[1], ratio[10]);  // down to gear 11 at once

  // Once stopped, the speed profile reads 0 and the distance stays; the
  // simulation of the coast-down table sets the distance to 0 instead.
  int stop = 1;
  while (stop < kCoastDownEntries && level.speed[stop - 1] > 0.0f) ++stop;
  ASSERT_LT(stop, kCoastDownEntries - 1);
  for (int i = stop; i < kCoastDownEntries; ++i) {
    EXPECT_EQ(level.kmh[i], 0.0f) << i;
    EXPECT_EQ(level.distance[i], level.distance[stop - 1]) << i;
    EXPECT_EQ(level.force[i], 0.0f) << i;
    EXPECT_EQ(plain.distance[i], 0.0f) << i;
  }
  EXPECT_GT(level.distance[stop - 1], 1000.0f);
}

TEST_F(TqvEngine, CoastDownTableCopiesARunThatDoesNotStop) {
  Run(2);
  CoastDownRecord& d = CoastDown();
  coast_down::Simulate({.ratio = d.ratio,
                        .roadLoad = 100.0f,
                        .airDrag = 0.01f,
                        .mass = 2e6f,
                        .startGear = 12.0f,
                        .engineInertia = 2.091f},
                       d.run);
  ASSERT_NE(d.run.kmh[kCoastDownEntries - 1], 0.0f);
  Run(3);  // the simulation waits; the table is built from the run
  for (int i = 0; i < kCoastDownEntries; ++i) {
    EXPECT_EQ(d.table.kmh[i], d.run.kmh[i]) << i;
    EXPECT_EQ(d.table.force[i], d.run.force[i]) << i;
    EXPECT_EQ(d.table.distance[i], d.run.distance[i]) << i;
    EXPECT_EQ(d.table.seconds[i], d.run.seconds[i]) << i;
  }
}

TEST_F(TqvEngine, CoastDownRunsEveryThreeHundredTwoStepsAndTheTableEveryStep) {
  ASSERT_NO_FATAL_FAILURE(Start());
  CoastDownRecord& d = CoastDown();
  EXPECT_EQ(d.stepIndex, 400.0f);  // the run inside TQV_Initialize
  std::vector<int> runs;
  for (int k = 1; k <= 610; ++k) {
    d.run.kmh[0] = -1.0f;  // a run writes the start speed again
    d.table.kmh[7] = -2.0f;
    Run(k);
    if (d.run.kmh[0] != -1.0f) runs.push_back(k);
    ASSERT_NE(d.table.kmh[7], -2.0f) << k;
  }
  EXPECT_EQ(runs, (std::vector<int>{302, 604}));
}

// ---- damaged saved state -----------------------------------------------------------------

TEST_F(TqvEngine, DamagedChartWordsStartTheirChartsAgain) {
  Run(3, [](int, Inputs& in) { in.Set(10, 8); });
  Model& m = TheModel();
  GearRatioStates& learner = m.state.gearRatios[kMission];
  learner.learnedChart = 0xC3;
  learner.fitDone = 0xFF;
  learner.pointCount = 0xFF;
  learner.learned[7] = -1.0f;
  CoastDownRecord& d = CoastDown();
  d.chart = 0xFF;
  d.tableChart = 0x7F;
  d.stepIndex = 1e30f;
  d.tableScanned = -1e30f;
  Run(4, [](int, Inputs& in) { in.Set(10, 8); });
  EXPECT_EQ(learner.fitDone, 1);
  EXPECT_EQ(learner.pointCount, 3);  // fitted again
  EXPECT_EQ(learner.learned[7], m.signal.usage[kMission].initialRatio[7]);
  EXPECT_EQ(d.stepIndex, 400.0f);  // simulated again
  EXPECT_EQ(d.table.kmh[0], 110.15999603271484f);

  // A point count beyond the 24 gears counts as no fit.
  learner.pointCount = 25;
  Run(5, [](int, Inputs& in) { in.Set(10, 8); });
  EXPECT_EQ(m.signal.usage[kMission].initialRatio[0], 86.06199f);
  EXPECT_EQ(m.signal.gearRatios[kMission].fitted[0], 0.0f);
}
