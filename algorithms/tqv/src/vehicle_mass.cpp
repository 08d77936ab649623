// Warm-up flag, mass-ready flag and the vehicle-mass estimate with the
// rolling-resistance force, and the first plausible mass reading.
#include "vehicle_usage.h"

namespace tqv {

namespace {

// Runs small state charts that advance at most one transition per step and whose unknown states,
// including the initial 0, restart them. WarmUp and Mass both read travelledDistance, so the
// distance must be updated first. Mass sets massReadyFlag and the filtered estimate, which
// FirstPlausible then needs together with the warm-up flag. Inputs that are not accepted leave the
// previous outputs standing.
constexpr float kWarmUpSeconds = 180.0f;
constexpr float kWarmUpDistance = 3000.0f;  // m; also makes the mass ready
constexpr int8_t kReadyUpshifts = 10;
constexpr int8_t kMostUpshifts = 20;
constexpr float kMassGain = 0.02f;
constexpr float kFreezingMass = 57000.0f;   // kg; a reading from here on freezes the filter
constexpr float kTrackingSpeed = 5.0f;      // km/h; below it the filter freezes
constexpr float kFreezeSteps = 30.0f;
constexpr float kResumeSpeed = 20.0f;
constexpr float kPlausibleMassBelow = 50000.0f;

enum : uint8_t { kWaiting = 1, kDone = 2 };          // warm-up
enum : uint8_t { kCollecting = 1, kReady = 2 };      // mass ready
enum : uint8_t { kTracking = 1, kFrozen = 2 };       // mass filter
enum : uint8_t { kLatchWaiting = 1, kLatched = 2 };  // first plausible reading

}  // namespace

namespace vehicle_mass {

// Needs both limits together: 200 s with only 2900 m keeps waiting. Once done, the chart does not
// go back until the record is initialised again.
void WarmUp(UsageContext& c) {
  UsageStates& s = c.s;
  // The differences add up to the instance time itself, because the previous time starts at 0.
  s.runningTime += c.t - s.warmUpPreviousTime;
  s.warmUpPreviousTime = c.t;
  switch (s.warmUpChart) {
    case kWaiting:
      if (s.runningTime * 0.001f >= kWarmUpSeconds && s.travelledDistance >= kWarmUpDistance) {
        s.warmUpChart = kDone;
        s.warmUpFlag = 1;
      }
      break;
    case kDone:
      break;
    default:
      s.warmUpChart = kWaiting;
      s.warmUpFlag = 0;
      break;
  }
  // Other blocks read warmUpOutput, which takes over the flag only on a step with accepted time
  // and speed, so it can lag behind the chart.
  if (c.a.timeAccepted != 0 && c.a.vehicleSpeed != 0) s.warmUpOutput = s.warmUpFlag;
}

void Mass(UsageContext& c) {
  UsageStates& s = c.s;
  UsageSignals& sig = c.sig;
  const AcceptanceSignals& a = c.a;
  const bool speedAndMass = a.vehicleSpeed != 0 && a.massInput != 0;
  const float v = c.in.in12;

  const int8_t previousGear = s.held.previousGear;
  // A skip such as 3 to 5 counts as one upshift, and 0 to 1 counts as well. The cap keeps the
  // int8_t from overflowing while staying above the 10 needed for readiness.
  if (c.gear > previousGear && c.gear >= 0 && previousGear >= 0 && s.upshiftCount < kMostUpshifts)
    s.upshiftCount = static_cast<int8_t>(s.upshiftCount + 1);
  switch (s.massReadyChart) {
    case kCollecting:
      // Either condition is enough, so a vehicle that rarely shifts still becomes ready by
      // distance.
      if (s.upshiftCount >= kReadyUpshifts || s.travelledDistance >= kWarmUpDistance) {
        s.massReadyChart = kReady;
        s.readyCandidate = 1;
      }
      break;
    case kReady:
      break;
    default:
      s.massReadyChart = kCollecting;
      s.readyCandidate = 0;
      break;
  }
  if (GearValid(c.p, a) && a.timeAccepted != 0 && speedAndMass)
    s.massReadyFlag = s.readyCandidate;

  sig.massSample = speedAndMass ? a.limitedMass : s.held.massSample;
  const float previous = s.held.massFilterOutput;
  // Moves 2 percent towards the sample: from 30000 with a sample of 40000 it gives 30200. Until
  // the mass is ready it returns the old output unchanged.
  auto filter = [&] {
    if (s.massReadyFlag == 0) return previous;
    return (1.0f - kMassGain) * previous + kMassGain * sig.massSample;
  };
  switch (s.massFilterChart) {
    case kTracking:
      if (sig.massSample < kFreezingMass && v >= kTrackingSpeed) {
        sig.filteredMass = filter();
      } else {
        s.massFilterChart = kFrozen;
        s.freezeCounter = 1.0f;
        sig.filteredMass = previous;
      }
      break;
    case kFrozen:
      // The counter is 1 on entry and grows by one per frozen step, so the earliest return to
      // tracking is the 31st step after the freeze. Resuming above 20 but freezing below 5 avoids
      // toggling at low speed.
      if (s.freezeCounter > kFreezeSteps && v > kResumeSpeed) {
        s.massFilterChart = kTracking;
        sig.filteredMass = filter();
      } else {
        s.freezeCounter += 1.0f;
        sig.filteredMass = previous;
      }
      break;
    default:
      s.massFilterChart = kTracking;
      sig.filteredMass = filter();
      break;
  }

  // The filter state goes on separately in filteredMass; only the published estimate falls back to
  // the held value when speed or mass is rejected.
  sig.vehicleMass = speedAndMass ? sig.filteredMass : s.held.massEstimate;
  sig.rollingResistance = c.p.rollingResistance * sig.vehicleMass * 2.5e-5f;
}

// The candidate follows accepted readings, but the latch stores only the one present when it
// closes: 18000 followed by 22000 leaves 18000 as the first plausible reading.
void FirstPlausible(UsageContext& c) {
  UsageStates& s = c.s;
  UsageSignals& sig = c.sig;
  const AcceptanceSignals& a = c.a;
  const bool warm = WarmedUp(c.m, c.inst);
  const bool speedAndMass = a.vehicleSpeed != 0 && a.massInput != 0;
  sig.firstPlausibleCandidate =
      a.limitedMass < kPlausibleMassBelow && speedAndMass && s.massReadyFlag != 0 && warm
          ? a.limitedMass
          : s.held.firstPlausibleCandidate;

  // Keeps the first candidate after each period without one.
  switch (s.firstPlausibleChart) {
    case kLatchWaiting:
      if (sig.firstPlausibleCandidate != NA) {
        s.firstPlausibleChart = kLatched;
        s.firstPlausibleReading = sig.firstPlausibleCandidate;
      }
      break;
    case kLatched:
      if (sig.firstPlausibleCandidate == NA) s.firstPlausibleChart = kLatchWaiting;
      break;
    default:
      s.firstPlausibleChart = kLatchWaiting;
      break;
  }
  if (c.mission && speedAndMass && warm) {
    s.reportedFirstPlausible = s.firstPlausibleReading;
    s.reportedMassEstimate = sig.vehicleMass;
  }
}

}  // namespace vehicle_mass

}  // namespace tqv
