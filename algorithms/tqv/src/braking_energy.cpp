// Braking energy of an instance: for every braking episode that starts at
// 32 km/h or more and ends on usable, non-steep road, the kinetic plus
// potential energy the vehicle lost between its start and its end; the
// sum is divided by the distance driven on usable, non-steep road. An
// episode that is too short or ends on a steep descent is abandoned and
// leaves the sum as the last completed episode left it.
#include "first_half.h"
#include "vehicle_usage.h"

#include <algo/algo_common.h>

#include <cstring>

namespace tqv::braking_energy {

namespace {

constexpr int32_t kLowestStartSpeed = 32;  // km/h, whole
constexpr float kLowestAltitude = 1.0f;    // m
constexpr float kShortestEpisode = 2.0f;   // steps; an episode must be longer
constexpr float kKmPerMsKmh = 0.0000002777778f;
constexpr float kLeastDistance = 1.0f;  // km

// Episode machine; 0 (and any other word) is its start state.
enum : uint8_t { kIdle = 1, kBraking = 2, kEnded = 3 };

void Abandon(BrakingEnergyStates& s) {
  s.energySum = s.lastEpisodeEnergy;
  s.stepCounter = 0.0f;
  s.machine = kIdle;
}

void EpisodeMachine(BrakingEnergyStates& s, const UsageSignals& u, float v) {
  const bool braking = u.brakingFlag != 0;
  const bool usable = u.altitudeUsable != 0;
  const bool steep = u.steepDescent != 0;
  switch (s.machine) {
    case kIdle:
      // The speed counts in whole km/h; no number counts as 0.
      if (braking && hu::algo::SaturatingCast<int32_t>(v) >= kLowestStartSpeed && usable &&
          u.filteredAltitude > kLowestAltitude) {
        s.energySum += Energy(u.filteredAltitude, v, u.vehicleMass);
        s.episodeMass = u.vehicleMass;
        s.stepCounter = 1.0f;
        s.machine = kBraking;
      }
      break;
    case kBraking:
      if (!braking && s.stepCounter > kShortestEpisode && !steep && usable) {
        s.energySum -= Energy(u.filteredAltitude, v, s.episodeMass);
        s.energyOutput = s.energySum;
        s.lastEpisodeEnergy = s.energySum;
        s.machine = kEnded;
      } else if (!braking && s.stepCounter <= kShortestEpisode) {
        Abandon(s);
      } else if (braking && !steep && usable) {
        s.stepCounter += 1.0f;
      } else {
        Abandon(s);
      }
      break;
    case kEnded: Abandon(s); break;
    default:  // first step after initialisation
      s.stepCounter = 0.0f;
      s.energySum = 0.0f;
      s.machine = kIdle;
      break;
  }
}

}  // namespace

double Energy(float altitude, float kmh, float mass) {
  const double ms = double(kmh) * 0.2777777777777778;
  return (9.8 * double(altitude) + 0.5 * ms * ms) * double(mass) * 0.001;
}

void Init(Model& m, int inst) {
  BrakingEnergyStates& s = m.state.brakingEnergy[inst];
  std::memset(&s, 0, sizeof s);
  s.rateMemory = NA;
  BrakingEnergyOutputs& o = m.signal.brakingEnergy[inst];
  std::memset(&o, 0, sizeof o);
  o.perKm = NA;
}

void Run(Model& m, int inst) {
  BrakingEnergyStates& s = m.state.brakingEnergy[inst];
  BrakingEnergyOutputs& o = m.signal.brakingEnergy[inst];
  const AcceptanceSignals& a = m.signal.acceptance[inst];
  const UsageSignals& u = m.signal.usage[inst];
  const float v = m.input.in12;
  EpisodeMachine(s, u, v);

  const float t = a.instanceTime;
  if (u.altitudeUsable != 0 && u.steepDescent == 0)
    s.distanceSum += (t - s.previousTime) * v * kKmPerMsKmh;
  s.previousTime = t;

  const bool enable = WarmedUp(m, inst) && a.timeAccepted != 0 && a.serviceBrakeValid != 0 &&
                      a.retarderA != 0 && a.retarderB != 0 && a.gearInput != 0 &&
                      a.vehicleSpeed != 0 && a.altitude != 0 && a.massInput != 0;
  o.enable = enable ? 1 : 0;
  if (enable)
    s.rateMemory =
        s.energyOutput / (s.distanceSum >= kLeastDistance ? s.distanceSum : kLeastDistance);
  o.perKm = u.gearCount < 1 ? NA : s.rateMemory;
}

}  // namespace tqv::braking_energy
