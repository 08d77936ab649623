// Braking share of an instance: the percentage of moving steps with
// braking, counted only where the altitude is usable and the road is not
// a steep descent (braking there is no fault of the driver).
#include "first_half.h"
#include "vehicle_usage.h"

#include <algorithm>

namespace tqv::braking_share {

namespace {
constexpr float kMovingSpeed = 5.0f;    // km/h
constexpr float kLowestAltitude = 1.0f;  // m
}  // namespace

void Init(Model& m, int inst) {
  BrakingShareStates& s = m.state.brakingShare[inst];
  s.brakingSteps = 0.0f;
  s.movingSteps = 0.0f;
  s.shareMemory = NA;
  m.signal.brakingShare[inst].share = NA;
}

void Run(Model& m, int inst) {
  BrakingShareStates& s = m.state.brakingShare[inst];
  const UsageSignals& u = m.signal.usage[inst];
  const AcceptanceSignals& a = m.signal.acceptance[inst];
  const bool qualified =
      u.altitudeUsable != 0 && u.filteredAltitude > kLowestAltitude && u.steepDescent == 0;
  if (qualified && m.input.in12 > kMovingSpeed) {
    s.movingSteps += 1.0f;
    if (u.brakingFlag != 0) s.brakingSteps += 1.0f;
  }
  const bool valid = WarmedUp(m, inst) && a.vehicleSpeed != 0 && a.serviceBrakeValid != 0 &&
                     a.retarderA != 0 && a.retarderB != 0 && a.timeAccepted != 0 &&
                     a.altitude != 0;
  if (valid) s.shareMemory = s.brakingSteps / std::max(s.movingSteps, 0.001f) * 100.0f;
  m.signal.brakingShare[inst].share = s.shareMemory;
}

}  // namespace tqv::braking_share
