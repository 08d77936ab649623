// Vehicle-usage block: the step order of its parts, the first-step flag,
// the instance initialisation, the held-value store and the running
// extreme cells of the instance tops.
#include "tqv_blocks.h"
#include "vehicle_usage.h"

#include <cstring>
#include <initializer_list>

namespace tqv {

namespace {

// First-step flag chart.
enum : uint8_t { kFirst = 1, kRunning = 2 };

// Raises firstStep for exactly the first run after init, where the chart word is 0, and lowers it
// on the second. It must come before the parts that do one-time work on the first step.
void FirstStepFlag(UsageContext& c) {
  switch (c.s.firstStepChart) {
    case kFirst:
      c.s.firstStepChart = kRunning;
      c.sig.firstStep = 0;
      break;
    case kRunning:
      break;
    default:
      c.s.firstStepChart = kFirst;
      c.sig.firstStep = 1;
      break;
  }
}

// The values of this step that the next step reads as held values.
void StoreHeldValues(Model& m, int inst) {
  // Copies this step's signals only after the parts have used the old ones; storing earlier would
  // make comparisons such as the upshift test in Mass see the same step twice.
  UsageHeldValues& h = m.state.usage[inst].held;
  const UsageSignals& sig = m.signal.usage[inst];
  h.gearCountCandidate = sig.gearCountCandidate;
  h.gearCount = sig.gearCount;
  h.engineTorque = sig.engineTorque;
  h.netEngineTorque = sig.netEngineTorque;
  h.massFilterOutput = sig.filteredMass;
  h.massSample = sig.massSample;
  h.massEstimate = sig.vehicleMass;
  h.previousGear = m.signal.gearNumber[inst].currentGear;
  h.firstPlausibleCandidate = sig.firstPlausibleCandidate;
  h.stopCounterSpeed = m.input.in12;
  h.usableAltitudeSteps = sig.usableAltitudeSteps;
  h.smoothedSpeed = sig.smoothedSpeed;
  h.stopDensity = sig.stopDensity;
}

}  // namespace

bool GearValid(const Parameters& p, const AcceptanceSignals& a) {
  if (p.gearboxMode == 1) return a.gearInput != 0;
  return a.gearInput != 0 && a.gearboxStatusA != 0 && a.gearboxStatusB != 0;
}

namespace vehicle_usage {

// Clears the whole record first and then sets the fields whose start value is not 0, so the memset
// must stay ahead of the assignments. It also relies on UsageStates being plain data that may be
// overwritten bytewise.
void init(Model& m, int inst) {
  UsageStates& s = m.state.usage[inst];
  std::memset(&s, 0, sizeof s);  // charts inactive, sums and counters 0
  const int8_t gearCount = static_cast<int8_t>(m.params.gearCount);
  s.held.gearCountCandidate = gearCount;
  s.held.gearCount = gearCount;
  s.held.engineTorque = NA;
  s.held.netEngineTorque = NA;
  // The mass filter starts here and keeps this output until massReadyFlag is set.
  s.held.massFilterOutput = 30000.0f;
  s.held.massSample = 30000.0f;
  s.held.massEstimate = NA;
  s.held.firstPlausibleCandidate = NA;
  // Starting at full density makes the route classifier begin in stop-and-go.
  s.held.stopDensity = 1.0f;
  // Divisors start at 1 so that a division before their first update is still defined.
  s.movingDivisor = 1.0f;
  s.allStepDivisor = 1.0f;

  GradientStates& g = s.gradient;
  g.heldSteepAscentSum = NA;
  g.heldSteepDescentSum = NA;
  g.heldSlightAscentSum = NA;
  g.heldSlightDescentSum = NA;
  for (float& v : g.shareOutputs) v = NA;

  for (float* reported :
       {&s.reportedFirstPlausible, &s.reportedMassEstimate, &s.reportedStopCount,
        &s.reportedClassShares[0], &s.reportedClassShares[1], &s.reportedClassShares[2],
        &s.reportedExclusionShare, &s.reportedRetarderBShare, &s.reportedRetarderAShare,
        &s.reportedShiftModeShare, &s.reportedRollingSteps, &s.reportedTotalFuel,
        &s.meanDrivingSpeed, &s.reportedIdleSteps, &s.reportedMovingFuel, &s.reportedIdleFuel,
        &s.idleShare, &s.fuelPerKm, &s.averageSpeed, &s.co2PerKm})
    *reported = NA;

  // This value lives in the signal record, which the memset above does not touch.
  m.signal.usage[inst].filteredMass = 0.0f;
  gear_ratios::Init(m, inst);
  coast_down::Init(m, inst);
}

// Builds one context of references for the step; gear and time are copied into it, so all parts
// see the same values. The order matters because later parts read signals and states written by
// earlier ones.
void run(Model& m, int inst) {
  const bool mission = inst == kMission;
  UsageContext c{m,
                 inst,
                 mission,
                 m.input,
                 m.params,
                 m.signal.acceptance[inst],
                 m.state.usage[inst],
                 m.signal.usage[inst],
                 m.signal.gearNumber[inst].currentGear,
                 m.signal.acceptance[inst].instanceTime};

  FirstStepFlag(c);
  // Comes before WarmUp and Mass, whose distance conditions then include this step.
  usage_statistics::Distance(c);
  vehicle_mass::WarmUp(c);
  road_gradient::Filter(c);
  gear_ratios::GearCount(c);
  gear_ratios::InitialRatios(c);
  engine_maps::Prepare(c);
  usage_statistics::EngineTorques(c);
  if (mission) usage_statistics::ExclusionShare(c);
  vehicle_mass::Mass(c);
  gear_ratios::SecondGearCountClamp(c);
  coast_down::Run(c);
  gear_ratios::Learning(c);
  vehicle_mass::FirstPlausible(c);
  usage_statistics::StopCounter(c);
  if (mission) {
    // The counters on the next line read this flag, so the mission instance sets it here.
    usage_statistics::BrakingFlag(c);
    usage_statistics::DriverInputCounters(c);
  }
  usage_statistics::Accumulators(c);
  if (mission) {
    road_gradient::Shares(c);
    usage_statistics::ReportedShares(c);
  }
  // The trip instance runs no driver-input counters, so setting the flag after the accumulators is
  // early enough.
  if (!mission) usage_statistics::BrakingFlag(c);
  road_gradient::CountUsableSteps(c);
  usage_statistics::RouteClassification(c);
  // The trip instance does not store here: its top calls StoreDeferredHeldValues after publishing,
  // so the held values still belong to the previous step until then.
  if (mission) StoreHeldValues(m, inst);
}

void StoreDeferredHeldValues(Model& m, int inst) { StoreHeldValues(m, inst); }

void RestartCell(ExtremeCell& cell) {
  cell.output = 0.0f;
  cell.started = 0;
}

// After a restart, inputs 40, 30, 50 return 0, 30, 50: the first input is dropped, not merely
// delayed.
float RunningMaximum(ExtremeCell& cell, float input) {
  if (cell.started != 1) {
    cell.started = 1;
    cell.output = 0.0f;
  } else if (input > cell.output) {
    cell.output = input;
  }
  return cell.output;
}

// Mirrors the maximum: inputs 40, 60, 50 after a restart return 100, 60, 50. A started word other
// than 1 also begins afresh.
float RunningMinimum(ExtremeCell& cell, float input) {
  if (cell.started != 1) {
    cell.started = 1;
    cell.output = 100.0f;
  } else if (input < cell.output) {
    cell.output = input;
  }
  return cell.output;
}

}  // namespace vehicle_usage

}  // namespace tqv
