// Coast-down simulation of an instance: how the vehicle would roll out from
// 110.16 km/h in its top gear with the throttle released, second by second:
// road load, engine friction through the driveline, the inertia of engine
// and wheels, and a downshift whenever the engine falls to 650 rpm. Run on
// the instance's first step and every 302 steps after, so it follows the
// mass estimate and the gear count; its result is turned into the
// coast-down table every step.
#include "vehicle_usage.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace tqv::coast_down {

namespace {

constexpr int kLast = kCoastDownEntries - 1;
constexpr float kStartSpeed = 30.6f;       // m/s, 110.16 km/h
constexpr float kMsToKmh = 3.6f;
constexpr float kAirDragScale = 12.96f;    // (m/s to km/h)^2: the drag coefficient is per (km/h)^2
constexpr float kDriveline = 0.96f;
constexpr float kGearEfficiency = 0.984f;
constexpr float kWheelInertia = 330.0f;    // kg m^2
constexpr float kWheelRadius = 0.5f;       // m
constexpr float kRadPerSecondToRpm = 9.55f;
constexpr float kDownshiftSpeed = 650.0f;  // rpm
constexpr float kProfileCeiling = 110.0f;  // km/h, stop-approach speed profile
constexpr double kGravity = 9.81;
constexpr float kRepeatAfter = 300.0f;     // waiting steps before the next run

enum : uint8_t { kSimulating = 1, kWaiting = 2 };  // simulation chart
enum : uint8_t { kBuilding = 1, kIdle = 2 };       // table chart

struct Gear {
  float ratio;
  float efficiency;
};

// Ratio and efficiency of gear g, which must be one of 1.0 ... 24.0 exactly;
// any other value has neither.
Gear LookUp(const float* ratio, float g) {
  for (int k = 1; k <= kGears; ++k)
    if (g == static_cast<float>(k)) return {ratio[k - 1], kGearEfficiency};
  return {0.0f, 0.0f};
}

// Engine friction torque at speed v in a gear of ratio k, in double.
float FrictionTorque(float k, float v) {
  const float omega = k * v;  // rad/s
  const double w = omega;
  const double rpm = w * 9.55;
  return static_cast<float>(8.206124e-5 * rpm * w - 0.1003 * w + 63.6543);
}

float RoadLoad(const CoastDownInputs& in, float v) {
  return in.airDrag * v * v * kAirDragScale + in.roadLoad;
}

float Deceleration(const CoastDownInputs& in, float force, float ratio) {
  const float mass =
      ratio * ratio * in.engineInertia + kWheelInertia / (kWheelRadius * kWheelRadius) + in.mass;
  if (in.stopApproach && in.slopeSine > 0.0f)
    return static_cast<float>(
        -(static_cast<double>(force) / static_cast<double>(mass) + in.slopeSine * kGravity));
  return -force / mass;
}

float RetardingForce(const Gear& g, float friction, float roadLoad) {
  return g.efficiency * g.ratio * friction * kDriveline + roadLoad;
}

void Start(const CoastDownInputs& in, CoastDownArrays& r) {
  const float v = kStartSpeed;
  r.speed[0] = v;
  r.distance[0] = 0.0f;
  r.kmh[0] = v * kMsToKmh;
  r.roadLoad[0] = RoadLoad(in, v);
  r.gear[0] = in.startGear;
  r.currentGear = in.startGear;
  const Gear g = LookUp(in.ratio, r.currentGear);
  r.ratio[0] = g.ratio;
  r.efficiency[0] = g.efficiency;
  std::fill(std::begin(r.friction), std::end(r.friction), FrictionTorque(g.ratio, v));
  r.force[0] = RetardingForce(g, r.friction[0], r.roadLoad[0]);
  r.seconds[0] = 0.0f;
  r.deceleration[0] = Deceleration(in, r.force[0], g.ratio);
}

void Second(const CoastDownInputs& in, CoastDownArrays& r, int i) {
  r.gear[i] = r.currentGear;
  const float v = r.speed[i - 1];
  if (v <= 0.0f) {  // stopped
    r.speed[i] = 0.0f;
    r.force[i] = 0.0f;
    if (in.stopApproach) {
      r.kmh[i] = 0.0f;
      r.distance[i] = r.distance[i - 1];
    } else {
      r.distance[i] = 0.0f;
    }
    return;
  }
  r.distance[i] = static_cast<float>(static_cast<double>(r.distance[i - 1] + v) +
                                     0.5 * static_cast<double>(r.deceleration[i - 1]));
  const float kmh = v * kMsToKmh;
  r.kmh[i] = in.stopApproach && kmh > kProfileCeiling ? kProfileCeiling : kmh;
  r.roadLoad[i] = RoadLoad(in, v);
  r.friction[i] = FrictionTorque(r.ratio[i - 1], v);
  const float rpm = r.ratio[i - 1] * v * kRadPerSecondToRpm;
  if (rpm <= kDownshiftSpeed || (in.stopApproach && rpm >= in.engineSpeedLimit)) {
    r.currentGear -= 1.0f;
    if (r.currentGear < 1.0f) r.currentGear = 1.0f;
  }
  const Gear g = LookUp(in.ratio, r.currentGear);
  r.ratio[i] = g.ratio;
  r.efficiency[i] = g.efficiency;
  r.force[i] = RetardingForce(g, r.friction[i], r.roadLoad[i]);
  r.seconds[i] = r.seconds[i - 1] + 1.0f;
  r.deceleration[i] = Deceleration(in, r.force[i], g.ratio);
  r.speed[i] = v + r.deceleration[i];
}

// Right-alignment of a run that stopped within its 400 seconds: entries
// 398 down to 0 whose speed is not 0 are handed to keep(from, to) with
// to = 399, 398, ... in turn, so they end right-aligned in their order.
// Answers how many were kept.
template <class Keep>
int KeepMovingEntries(const float* kmh, Keep keep) {
  int kept = 0;
  for (int i = kLast - 1; i >= 0; --i) {
    if (kmh[i] == 0.0f) continue;
    keep(i, kLast - kept);
    ++kept;
  }
  return kept;
}

// The positions in front of the kept entries take the first kept one.
void RepeatFirstKept(float* values, int kept) {
  if (kept == 0) return;
  const int front = kCoastDownEntries - kept;
  std::fill(values, values + front, values[front]);
}

void Copy(const CoastDownArrays& r, int from, CoastDownTable& t, int to) {
  t.force[to] = r.force[from];
  t.kmh[to] = r.kmh[from];
  t.distance[to] = r.distance[from];
  t.seconds[to] = r.seconds[from];
}

// The run as it is while the vehicle still rolls at the end; otherwise the
// entries with a speed, right-aligned in their order, the first of them
// repeated in front.
void BuildTable(CoastDownRecord& d) {
  const CoastDownArrays& r = d.run;
  CoastDownTable& t = d.table;
  d.tableScanned = static_cast<float>(kLast);
  if (r.kmh[kLast] != 0.0f) {
    for (int i = 0; i < kCoastDownEntries; ++i) Copy(r, i, t, i);
    t.dropped = 0.0f;
    return;
  }
  const int kept = KeepMovingEntries(r.kmh, [&](int from, int to) { Copy(r, from, t, to); });
  t.dropped = static_cast<float>(kLast - kept);
  for (float* values : {t.force, t.kmh, t.distance, t.seconds}) RepeatFirstKept(values, kept);
}

void Simulation(UsageContext& c, CoastDownRecord& d, float startGear) {
  const CoastDownInputs in{.ratio = d.ratio,
                           .roadLoad = c.sig.rollingResistance,
                           .airDrag = c.p.airDrag,
                           .mass = c.sig.vehicleMass,
                           .startGear = startGear,
                           .engineInertia = c.p.engineInertia * 0.001f};
  Simulate(in, d.run);
  d.stepIndex = static_cast<float>(kCoastDownEntries);
}

}  // namespace

void Simulate(const CoastDownInputs& in, CoastDownArrays& run) {
  Start(in, run);
  for (int i = 1; i <= kLast; ++i) Second(in, run, i);
}

void AlignProfile(const float* profile, float* aligned) {
  if (profile[kLast] > 0.0f) {
    std::copy(profile, profile + kCoastDownEntries, aligned);
    return;
  }
  const int kept =
      KeepMovingEntries(profile, [&](int from, int to) { aligned[to] = profile[from]; });
  RepeatFirstKept(aligned, kept);
}

void Init(Model& m, int inst) {
  std::memset(&m.signal.coastDown[inst], 0, sizeof(CoastDownRecord));
}

void Run(UsageContext& c) {
  CoastDownRecord& d = c.m.signal.coastDown[c.inst];
  std::copy(std::begin(c.sig.initialRatio), std::end(c.sig.initialRatio), std::begin(d.ratio));
  const float startGear = c.sig.gearCountCoastDown;

  switch (d.chart) {
    case kSimulating:
      if (d.stepIndex >= static_cast<float>(kLast)) {
        d.chart = kWaiting;
        d.waitCounter = 1.0f;
      } else {
        Simulation(c, d, startGear);
      }
      break;
    case kWaiting:
      if (d.waitCounter > kRepeatAfter && startGear > 0.0f) {
        d.chart = kSimulating;
        d.stepIndex = 0.0f;
        Simulation(c, d, startGear);
      } else {
        d.waitCounter += 1.0f;
      }
      break;
    default:
      d.chart = kSimulating;
      Simulation(c, d, startGear);
      break;
  }

  switch (d.tableChart) {
    case kBuilding:
      if (d.tableScanned < 0.0f || startGear < 1.0f) {
        d.tableChart = kIdle;
        d.tableWait = 1.0f;
      } else {
        BuildTable(d);
      }
      break;
    case kIdle:
      if (d.tableWait > kRepeatAfter && startGear >= 1.0f) {
        d.tableChart = kBuilding;
        BuildTable(d);
      } else {
        d.tableWait += 1.0f;
      }
      break;
    default:
      d.tableChart = kBuilding;
      BuildTable(d);
      break;
  }
}

}  // namespace tqv::coast_down
