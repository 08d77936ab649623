// Route context of an instance: how demanding the route was, whoever drove
// it. Partial indices for the hilliness (altitude range, spread and net
// gain), the speed profile (mean driving speed and idle share), the curves
// (distance in sharp and moderate curves) and the climate (mean ambient
// temperature), blended over the available ones into the route context
// index; the temperature and altitude statistics for the end of the
// mission; and the curve radius, which the stop approach reads. Every
// exported value holds its last value while its condition fails.
#include "tqv_blocks.h"
#include "vehicle_usage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace tqv::route_context {

namespace {

constexpr float kLowestAltitude = 1.0f;    // m; a run starts only above it
constexpr float kMinimumStart = 9000.0f;   // start of the minimum-altitude tracker
constexpr float kHighestStart = -95.0f;    // start of the maximum-temperature tracker
constexpr float kLowestStart = 95.0f;      // start of the minimum-temperature tracker
constexpr float kMostUnusableShare = 0.3f;
constexpr float kStraight = 100000.0f;     // m, the radius of a straight road
constexpr float kCurveFromSpeed = 25.0f;   // km/h; at or below it the road counts as straight
constexpr float kToMetresPerSecond = 0.2777778f;
constexpr float kSharpCurvature = 0.02f;   // 1/m, radius below 50 m
constexpr float kCurveCurvature = 0.004f;  // 1/m, radius below 250 m

enum Partial { kSpeedProfile, kClimate, kCurve, kHilliness, kPartials };
constexpr float kWeightsWithHills[kPartials] = {0.35f, 0.1f, 0.1f, 0.45f};
constexpr float kWeightsWithoutHills[kPartials] = {0.636f, 0.182f, 0.182f, 0.0f};

// The value while `available`, else the memory; the memory takes it.
float Held(bool available, float value, float& memory) {
  if (available) memory = value;
  return memory;
}

struct Context {
  RouteContextStates& s;
  RouteContextOutputs& o;
  const AcceptanceSignals& a;
  const InputLatch& in;
  float altitude;   // filtered altitude, m
  float travelled;  // m
  bool usable;      // altitude usable
  bool warm;
  bool baseOk;      // time and speed valid
};

// Climb and descent sums, the statistics and extremes over usable runs,
// their outputs, the hilliness value and the hilliness index.
void Hilliness(Context& c) {
  RouteContextStates& s = c.s;
  const float alt = c.altitude;
  s.stepCount += 1.0f;
  if (!c.usable) s.unusableSteps += 1.0f;
  const float d = alt - s.previousAltitude;
  if (d >= 0.0f)
    s.climbSum += d;
  else
    s.descentSum += d;

  // A run starts on a usable step above 1 m and lasts while usable.
  const bool wasRunning = s.altitudeRun == 1;
  const bool running = c.usable && (wasRunning || alt > kLowestAltitude);
  s.altitudeRun = running ? 1 : 0;
  if (running) {
    s.altitudeSquares += alt * alt;
    s.altitudeCount += 1.0f;
    s.altitudeSum += alt;
  }
  const float mean =
      c.warm && c.usable ? s.altitudeSum / std::max(s.altitudeCount, 0.001f) : NA;
  const float variance =
      running ? (s.altitudeSquares - s.altitudeSum * s.altitudeSum / s.altitudeCount) /
                    s.altitudeCount
              : NA;
  float spread = NA;
  if (c.warm && variance != NA)
    spread = variance < 0.0f ? -std::sqrt(std::fabs(variance)) : std::sqrt(variance);
  const float gain = ((s.climbSum + s.descentSum) / std::max(c.travelled, 0.001f)) * 0.05f;

  // The first step of a run only starts it.
  if (running && wasRunning) {
    if (alt <= s.minimumAltitude) s.minimumAltitude = alt;
    if (alt >= s.maximumAltitude) s.maximumAltitude = alt;
  }
  const bool extremes = c.usable && c.warm;
  const float minimum = extremes && s.minimumAltitude < kMinimumStart ? s.minimumAltitude : NA;
  const float maximum = extremes ? s.maximumAltitude : NA;

  if (c.baseOk && c.a.altitude != 0) {
    s.spreadOutput = spread;
    s.meanAltitudeOutput = mean;
    s.maximumAltitudeOutput = maximum;
    s.minimumAltitudeOutput = minimum;
  }
  if (running)
    s.hilliness = ((s.maximumAltitudeOutput - s.minimumAltitudeOutput) * 0.0025f +
                   0.007f * s.spreadOutput) *
                  0.5f;
  if (c.usable && alt > kLowestAltitude) s.rawIndexStarted = 1;
  const float raw =
      s.rawIndexStarted == 1 ? ((gain * 0.9f + 0.45f) * s.hilliness + 0.03f) * 100.0f : NA;

  const bool available = c.baseOk && c.a.altitude != 0 && c.warm;
  const bool tooFewUsable = s.unusableSteps > kMostUnusableShare * s.stepCount;
  const float index = tooFewUsable || raw == NA ? NA : Limit(raw, 0.0f, 100.0f);
  c.o.hillinessIndex = Held(available, index, s.hillinessMemory);
  c.o.hillinessAvailable = available ? 1 : 0;
  s.previousAltitude = alt;
}

void SpeedProfile(Context& c, const UsageStates& usage) {
  const bool available = c.baseOk && c.warm;
  const float s = usage.meanDrivingSpeed;
  const float q = usage.idleShare / 100.0f;
  const float d = std::max(0.0017f * (s - 55.0f) * (s - 55.0f) + 4.7388f + 9.625f * q * q,
                           0.0001f);
  const float index = Limit(150.0f - 100.0f * 6.0f / d, 0.0f, 100.0f);
  c.o.speedProfileIndex = Held(available, index, c.s.speedProfileMemory);
  c.o.speedProfileAvailable = available ? 1 : 0;
}

void Climate(Context& c) {
  RouteContextStates& s = c.s;
  const bool accepted = c.a.ambientTemperature != 0;
  const float t = c.in.in1;
  if (accepted) {
    s.temperatureSum += t;
    s.temperatureCount += 1.0f;
  }
  const float mean = s.temperatureSum / std::max(s.temperatureCount, 0.001f);
  // The trackers follow from the instance's second step on.
  if (accepted && s.stepCount >= 2.0f) {
    if (t > s.maximumTemperature) s.maximumTemperature = t;
    if (t < s.minimumTemperature) s.minimumTemperature = t;
  }
  const bool available = c.a.vehicleSpeed != 0 && accepted && c.warm;
  const float index = Limit(0.5f * (20.0f - mean) + 40.0f, 0.0f, 100.0f);
  c.o.climateIndex = Held(available, index, s.climateMemory);
  c.o.climateAvailable = available ? 1 : 0;
  Held(available, mean, s.meanTemperatureOutput);
  Held(available, s.minimumTemperature, s.minimumTemperatureOutput);
  Held(available, s.maximumTemperature, s.maximumTemperatureOutput);
}

// Radius of the curve from the wheel-speed difference across the track.
float CurveRadius(const Context& c, float trackWidth) {
  const AcceptanceSignals& a = c.a;
  if (a.timeAccepted == 0 || a.vehicleSpeed == 0 || a.wheelSpeeds == 0) return NA;
  const float v = c.in.in12;
  if (v <= kCurveFromSpeed) return kStraight;
  const float u = v * kToMetresPerSecond;
  const float yawRate = ((c.in.in19 - c.in.in18) / trackWidth) * kToMetresPerSecond;
  const float angle = static_cast<float>(std::atan(static_cast<double>(yawRate)));
  return angle == 0.0f ? kStraight : u / angle;
}

void Curves(Context& c, float trackWidth) {
  RouteContextStates& s = c.s;
  const float radius = CurveRadius(c, trackWidth);
  c.o.curveRadius = radius;
  const float curvature =
      std::fabs(radius) == 1.0f || radius == 0.0f ? 0.0f : std::fabs(1.0f / radius);
  const float time = c.a.instanceTime;
  const float step = std::max((time - s.previousTime) * c.in.in12 / 3600.0f, 0.001f);
  s.previousTime = time;
  if (curvature > kSharpCurvature) s.sharpCurveDistance += step;
  if (curvature > kCurveCurvature) s.curveDistance += step;
  const float sharp = s.sharpCurveDistance;
  const float moderate = s.curveDistance - sharp;

  const bool available = c.baseOk && c.a.wheelSpeeds != 0 && c.warm;
  const float index = Limit(
      ((2.0f * sharp + moderate) * 100.0f / (std::max(c.travelled, 0.001f) + sharp)) * 2.2222223f,
      0.0f, 100.0f);
  c.o.curveIndex = Held(available, index, s.curveMemory);
  c.o.curveAvailable = available ? 1 : 0;
}

// The available partial indices weighed into one; without a hilliness
// index its weight goes to the others.
void Blend(Context& c) {
  RouteContextOutputs& o = c.o;
  const float partial[kPartials] = {o.speedProfileIndex, o.climateIndex, o.curveIndex,
                                    o.hillinessIndex};
  const bool available[kPartials] = {o.speedProfileAvailable != 0, o.climateAvailable != 0,
                                     o.curveAvailable != 0, o.hillinessAvailable != 0};
  float weight[kPartials];
  NormaliseWeights(o.hillinessIndex != NA ? kWeightsWithHills : kWeightsWithoutHills, available,
                   kPartials, weight);
  float weighted = 0.0f;
  float sum = 0.0f;
  bool any = false;
  for (int i = 0; i < kPartials; ++i) {
    weighted += weight[i] * partial[i];
    sum += weight[i];
    any = any || available[i];
  }
  const bool blended = any && c.warm;
  o.index = Held(blended, Limit(weighted / sum, 0.0f, 100.0f), c.s.indexMemory);
  o.available = blended ? 1 : 0;
}

}  // namespace

void init(Model& m, int inst) {
  RouteContextStates& s = m.state.routeContext[inst];
  std::memset(&s, 0, sizeof s);
  s.minimumAltitude = kMinimumStart;
  s.maximumTemperature = kHighestStart;
  s.minimumTemperature = kLowestStart;
  for (float* memory :
       {&s.spreadOutput, &s.meanAltitudeOutput, &s.minimumAltitudeOutput,
        &s.maximumAltitudeOutput, &s.indexMemory, &s.speedProfileMemory, &s.hillinessMemory,
        &s.curveMemory, &s.climateMemory, &s.meanTemperatureOutput, &s.minimumTemperatureOutput,
        &s.maximumTemperatureOutput})
    *memory = NA;

  RouteContextOutputs& o = m.signal.routeContext[inst];
  o.index = o.speedProfileIndex = o.hillinessIndex = o.curveIndex = o.climateIndex = NA;
  for (float& v : o.endMission) v = NA;
  o.curveRadius = NA;
  o.available = o.speedProfileAvailable = o.hillinessAvailable = 0;
  o.curveAvailable = o.climateAvailable = 0;
}

void run(Model& m, int inst) {
  const AcceptanceSignals& a = m.signal.acceptance[inst];
  const UsageSignals& usage = m.signal.usage[inst];
  const UsageStates& usageStates = m.state.usage[inst];
  RouteContextStates& s = m.state.routeContext[inst];
  RouteContextOutputs& o = m.signal.routeContext[inst];
  Context c{s,
            o,
            a,
            m.input,
            usage.filteredAltitude,
            usageStates.travelledDistance,
            usage.altitudeUsable != 0,
            WarmedUp(m, inst),
            a.timeAccepted != 0 && a.vehicleSpeed != 0};

  Hilliness(c);
  SpeedProfile(c, usageStates);
  Climate(c);
  Curves(c, m.params.trackWidth);
  Blend(c);

  const float statistics[6] = {s.meanTemperatureOutput, s.minimumTemperatureOutput,
                               s.maximumTemperatureOutput, s.meanAltitudeOutput,
                               s.minimumAltitudeOutput, s.maximumAltitudeOutput};
  std::copy(std::begin(statistics), std::end(statistics), std::begin(o.endMission));
}

}  // namespace tqv::route_context
