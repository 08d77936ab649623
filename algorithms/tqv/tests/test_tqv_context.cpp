// White-box tests of the auxiliary-brake usage, route context and load
// index blocks: the library's sources linked as a static core, driven by
// drive scripts on the test map M1, with the blocks' records read directly.
#include "tqv_blocks.h"
#include "tqv_whitebox.h"
#include "vehicle_usage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace tqv;
using tqv::drive::Inputs;

namespace {

class TqvContext : public whitebox::MapM1DriveTest {
 protected:
  static AuxBrakeStates& Aux(int inst = kMission) { return TheModel().state.auxBrake[inst]; }
  static const AuxBrakeOutputs& AuxOut(int inst = kMission) {
    return TheModel().signal.auxBrake[inst];
  }
  static RouteContextStates& Route(int inst = kMission) {
    return TheModel().state.routeContext[inst];
  }
  static const RouteContextOutputs& RouteOut(int inst = kMission) {
    return TheModel().signal.routeContext[inst];
  }
};

// Braking with the service brake at 72 km/h on the given steps.
drive::Change ServiceBrake(int from, int to, const drive::Change& more = nullptr) {
  return [=](int k, Inputs& in) {
    if (k >= from && k <= to) in.Set(2, 1);
    if (more) more(k, in);
  };
}

}  // namespace

// ---- auxiliary-brake usage ---------------------------------------------------------

TEST_F(TqvContext, BrakingUnderTheExclusionSwitchStartsNoEpisode) {
  Run(204, ServiceBrake(200, 204, [](int k, Inputs& in) {
        if (k >= 200) in.Set(3, 1);
      }));
  EXPECT_EQ(Aux().latchSeen, 1);
  EXPECT_EQ(Aux().episodeActive, 0);
  EXPECT_EQ(AuxOut().score, NA);  // no update while the switch is set
  EXPECT_EQ(AuxOut().scoreValid, 0);
  Run(205);
  EXPECT_EQ(Aux().brakingSteps, 0.0f);
  EXPECT_EQ(AuxOut().score, 100.0f);
  EXPECT_EQ(AuxOut().scoreValid, 1);
}

TEST_F(TqvContext, RetarderBWithThePedalCountsHalfAndSlowDrivingLowersTheScore) {
  Run(210, ServiceBrake(200, 204, [](int k, Inputs& in) {
        if (k >= 200 && k <= 204) in.Set(9, -50);
      }));
  EXPECT_EQ(Aux().retarderBOnlySteps, 5.0f);
  EXPECT_EQ(Aux().brakingSteps, 5.0f);
  EXPECT_EQ(AuxOut().score, 50.0f);
  // The same usage at a mean driving speed of 20 km/h: f = 0.9.
  Model& m = TheModel();
  m.state.usage[kMission].meanDrivingSpeed = 20.0f;
  aux_brake::run(m, kMission);
  whitebox::ExpectNearRelative(AuxOut().score, (1.0 - 2.5 / (0.9 * 5.0)) * 100.0, "at 20 km/h");
}

TEST_F(TqvContext, SpeedBandEdgesCountInEveryTotalButHitNoBand) {
  for (double edge : {50.0, 60.0}) {
    Restart();
    Run(201, ServiceBrake(200, 201, [&](int k, Inputs& in) {
          if (k == 201) in.Set(12, edge);
        }));
    const AuxBrakeStates& s = Aux();
    for (int band = 0; band < kSpeedBands; ++band)
      EXPECT_EQ(s.bandTotal[band], 2.0f) << edge << " band " << band;
    EXPECT_EQ(s.bandHits[0], 0.0f) << edge;
    EXPECT_EQ(s.bandHits[1], 0.0f) << edge;
    EXPECT_EQ(s.bandHits[2], 1.0f) << edge;  // the step at 72 km/h
    EXPECT_EQ(s.bandRatio[2], 0.5f) << edge;
  }
}

TEST_F(TqvContext, AnEpisodeRightAfterAnotherKeepsTheEndedFlag) {
  auto brakes = [](int k, Inputs& in) {
    if ((k >= 200 && k <= 202) || (k >= 204 && k <= 206)) in.Set(2, 1);
  };
  const std::vector<float> ended = Trace(
      208, brakes, [](const Model& m) { return float(m.state.auxBrake[kMission].episodeEnded); });
  const std::vector<float> active = [&] {
    Restart();
    return Trace(208, brakes,
                 [](const Model& m) { return float(m.state.auxBrake[kMission].episodeActive); });
  }();
  const float expectEnded[] = {0, 0, 0, 1, 1, 1, 1, 1, 0};  // steps 200 to 208
  const float expectActive[] = {1, 1, 1, 0, 1, 1, 1, 0, 0};
  for (int k = 200; k <= 208; ++k) {
    EXPECT_EQ(ended[size_t(k)], expectEnded[k - 200]) << k;
    EXPECT_EQ(active[size_t(k)], expectActive[k - 200]) << k;
  }
}

TEST_F(TqvContext, TheTripHasNoNeglectEvent) {
  // Three neglectful episodes: the mission raises the event, the trip not.
  auto episodes = [](int k, Inputs& in) {
    if (k >= 200 && (k - 200) % 10 < 3) in.Set(2, 1);
  };
  std::vector<float> mission(231), trip(231);
  for (int k = 1; k <= 230; ++k) {
    Run(k, episodes);
    mission[size_t(k)] = AuxOut(kMission).neglectEvent;
    trip[size_t(k)] = AuxOut(kTrip).neglectEvent;
  }
  for (int k = 1; k <= 230; ++k) {
    EXPECT_EQ(mission[size_t(k)], k == 223 ? 1.0f : 0.0f) << k;
    EXPECT_EQ(trip[size_t(k)], 0.0f) << k;
  }
  EXPECT_EQ(Aux(kTrip).neglectCounter, 0);  // it counted to three as well
}

// ---- route context -----------------------------------------------------------------

TEST_F(TqvContext, PartialIndicesOfAFlatStraightRouteAt55) {
  Run(600, [](int, Inputs& in) {
    in.Set(12, 55.0);
    in.Set(17, 26000.0);
  });
  const RouteContextOutputs& o = RouteOut();
  EXPECT_EQ(o.speedProfileIndex, 23.385665893554688f);
  whitebox::ExpectNearRelative(o.hillinessIndex, 3.0, "hilliness");
  EXPECT_EQ(o.curveIndex, 0.0f);
  EXPECT_EQ(o.climateIndex, 40.0f);
  whitebox::ExpectNearRelative(o.index, 13.534983, "route context");
  whitebox::ExpectNearRelative(TheModel().signal.loadIndex[kMission].index, 50.003132, "load");
  EXPECT_EQ(o.curveRadius, 100000.0f);
}

TEST_F(TqvContext, CurveDistancesByRadius) {
  // At 72 km/h (20 m a step) a wheel-speed difference d km/h across the
  // 1.94 m track turns at u / atan(d / 1.94 / 3.6).
  struct Case {
    const char* name;
    double radius;  // 0: wheel speeds invalid
    float sharp, curve;
  } cases[] = {{"40 m", 40.0, 20.0f, 20.0f}, {"200 m", 200.0, 0.0f, 20.0f},
               {"not available", 0.0, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    Restart();
    Run(100);
    const float sharp = Route().sharpCurveDistance;
    const float curve = Route().curveDistance;
    Run(101, [&](int, Inputs& in) {
      if (c.radius == 0.0) {
        in.SetValid(19, 0);
        return;
      }
      const double u = 72.0 * 0.2777778;
      in.Set(19, std::tan(u / c.radius) * 1.94 / 0.2777778);
    });
    if (c.radius != 0.0)
      whitebox::ExpectNearRelative(RouteOut().curveRadius, c.radius, c.name);
    else
      EXPECT_EQ(RouteOut().curveRadius, NA) << c.name;
    EXPECT_NEAR(Route().sharpCurveDistance - sharp, c.sharp, 1e-3) << c.name;
    EXPECT_NEAR(Route().curveDistance - curve, c.curve, 1e-3) << c.name;
  }
}

TEST_F(TqvContext, SeldomUsableAltitudeLeavesTheHillinessOut) {
  // Four satellites on 250 of 300 steps: the altitude is accepted but not
  // usable.
  Run(300, [](int k, Inputs& in) {
    if (k <= 250) in.Set(14, 4);
  });
  const RouteContextOutputs& o = RouteOut();
  EXPECT_EQ(o.hillinessAvailable, 1);
  EXPECT_EQ(o.hillinessIndex, NA);
  const double expected = (0.636 * o.speedProfileIndex + 0.182 * o.climateIndex +
                           0.182 * o.curveIndex) /
                          (0.636 + 0.182 + 0.182);
  whitebox::ExpectNearRelative(o.index, expected, "route context without hills");
}

TEST_F(TqvContext, ClimateIndexOfTheMeanTemperature) {
  struct Case {
    double celsius;
    float index;
  } cases[] = {{20.0, 40.0f}, {-60.0, 80.0f}, {50.0, 25.0f}};
  for (const Case& c : cases) {
    Restart();
    Run(200, [&](int, Inputs& in) { in.Set(1, c.celsius); });
    EXPECT_EQ(RouteOut().climateIndex, c.index) << c.celsius;
    EXPECT_EQ(RouteOut().endMission[0], float(c.celsius)) << c.celsius;
  }
}

TEST_F(TqvContext, TemperatureTrackersSkipTheInstancesFirstStep) {
  // A mission reset runs the instance's first step on the latched inputs:
  // its -30 degrees count in the mean but not in the extremes.
  Run(200, [](int k, Inputs& in) {
    if (k == 200) in.Set(1, -30.0);
  });
  ASSERT_EQ(TQV_Reset(1, 0), 0);
  EXPECT_EQ(Route().temperatureSum, -30.0f);
  EXPECT_EQ(Route().minimumTemperature, 95.0f);
  Run(210);
  EXPECT_EQ(Route().minimumTemperature, 20.0f);
  EXPECT_EQ(Route().maximumTemperature, 20.0f);
}

TEST_F(TqvContext, AltitudeExtremesFromTheSecondStepOfEachRun) {
  // A climb from 251 m to 300 m, the altitude not usable for a step, then
  // a run starting at 100 m and going on at 200 m. Within its first 120
  // steps the filter follows the input.
  auto profile = [](int k, Inputs& in) {
    if (k <= 50) in.Set(13, 250.0 + k);
    if (k == 51) in.Set(14, 4);
    if (k == 52) in.Set(13, 100.0);
    if (k > 52) in.Set(13, 200.0);
  };
  Run(50, profile);
  EXPECT_EQ(Route().minimumAltitude, 252.0f);  // step 1 only started the run
  EXPECT_EQ(Route().maximumAltitude, 300.0f);
  Run(52, profile);
  EXPECT_EQ(Route().minimumAltitude, 252.0f);  // nor does step 52 count
  Run(53, profile);
  EXPECT_EQ(Route().minimumAltitude, 200.0f);
  EXPECT_EQ(Route().maximumAltitude, 300.0f);
}

// ---- load index ----------------------------------------------------------------------

TEST_F(TqvContext, LoadIndexOfTheMassEstimate) {
  Run(200);
  Model& m = TheModel();
  struct Case {
    float mass;
    float index;
  } cases[] = {{7000.0f, 0.0f},    {5000.0f, 0.0f},      {26000.0f, 50.0f},
               {45000.0f, 100.0f}, {44999.0f, 99.99736f}, {60000.0f, 100.0f}};
  for (const Case& c : cases) {
    m.signal.usage[kMission].vehicleMass = c.mass;
    load_index::run(m, kMission);
    const LoadIndexOutputs& o = m.signal.loadIndex[kMission];
    if (c.mass == 44999.0f)
      whitebox::ExpectNearRelative(o.index, c.index, "44999 kg");
    else
      EXPECT_EQ(o.index, c.index) << c.mass;
    EXPECT_EQ(o.blendedIndex, o.index) << c.mass;
    EXPECT_EQ(o.available, 1) << c.mass;
  }
  // An invalid mass input keeps the last index and clears the flag.
  Run(201, [](int, Inputs& in) { in.SetValid(17, 0); });
  const LoadIndexOutputs& o = m.signal.loadIndex[kMission];
  EXPECT_EQ(o.index, 100.0f);
  EXPECT_EQ(o.available, 0);
  EXPECT_EQ(o.blendedAvailable, 0);
}

TEST_F(TqvContext, ModelInitialisationStartsTheLoadIndexAtNotAvailable) {
  Run(200);
  ASSERT_NE(TheModel().state.loadIndex[kMission].indexMemory, NA);
  TQV_DeInitialize();
  ASSERT_EQ(TQV_Initialize(), 1);
  for (int inst : {kMission, kTrip}) {
    EXPECT_EQ(TheModel().state.loadIndex[inst].indexMemory, NA) << inst;
    EXPECT_EQ(TheModel().state.loadIndex[inst].blendedMemory, NA) << inst;
  }
}

// ---- damaged saved states ------------------------------------------------------------

TEST_F(TqvContext, DamagedStateWordsCountAsTheirStartStates) {
  Run(210, ServiceBrake(200, 204));
  AuxBrakeStates& s = Aux();
  ASSERT_EQ(s.latchSeen, 1);
  s.episodeChart = 0xEE;
  s.latchChart = 0xEE;
  s.bandChart[2] = 0xEE;
  Route().altitudeRun = 0xEE;
  Run(211);
  EXPECT_EQ(s.episodeChart, 1);  // waiting for movement
  EXPECT_EQ(s.episodeActive, 0);
  EXPECT_EQ(s.latchSeen, 0);     // seen again only at the next braking from speed
  EXPECT_EQ(s.bandChart[2], 1);
  EXPECT_EQ(s.bandTotal[2], 0.0f);
  EXPECT_EQ(Route().altitudeRun, 1);  // a new run from this step
}
