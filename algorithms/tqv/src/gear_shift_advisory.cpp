// Gear-shift advisory of an instance. Each step it compares the fuel flow
// of the engine in the current gear with the flows it would have, at the
// same wheel power, one gear up and one gear down (initial gear ratios,
// engine consumption grid), and proposes the neighbouring gear when it
// saves enough fuel and the engine can deliver the power there. A proposal
// is confirmed on its fourth step and published as a shift direction
// after three more agreeing steps; the fuel the advice would save is
// accumulated per km of qualified distance for the gear-shift score.
#include "first_half.h"
#include "tqv_blocks.h"
#include "tqv_routines.h"
#include "vehicle_usage.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace tqv::gear_shift_advisory {

namespace {

constexpr float kKilowattPerRpmNm = 0.00010471976f;
constexpr float kKmCost = 0.119760476f;  // saving per km as the score reads it
constexpr float kUnavailable = -999.0f;  // below it a step value is NA

// Required saving (percent) over vehicle speed (km/h).
constexpr float kSavingSpeeds[] = {0.0f, 10.0f, 20.0f, 30.0f, 50.0f, 70.0f, 90.0f, 110.0f, 130.0f};
constexpr float kRequiredSaving[] = {10.0f, 10.0f, 10.0f, 10.0f, 8.0f, 5.0f, 2.0f, 2.0f, 2.0f};
constexpr uint32_t kLastSavingPoint = std::size(kSavingSpeeds) - 1;

constexpr float kFewestUpshiftRpm = 950.0f;
constexpr float kMovingSpeed = 5.0f;      // km/h
constexpr float kDownshiftSpeed = 30.0f;  // km/h
constexpr float kConfirmSpeed = 20.0f;    // km/h
constexpr int kLowestConfirmedGear = 6;
constexpr uint8_t kConfirmingSteps = 3;
constexpr float kLowSpeedMargin = 50.0f;  // rpm below the low engine-speed limit
constexpr double kPullingShare = 0.05;    // of the reference torque

// Direction confirmer; 0 (and any other word) is its start state.
enum : uint8_t { kNeutral = 1, kCountingUp, kCountingDown, kConfirmedUp, kConfirmedDown };

// Rule that made the proposal.
enum : uint8_t { kNoForwardGear = 0, kUpshiftEven = 1, kUpshiftSaving, kDownshiftSaving, kStay };

// Ratio (rad/m) of a gear: gear k uses ratio k, gears up to 1 ratio 1;
// gears beyond the table read its last ratio.
float RatioOf(const float* ratio, int gear) { return ratio[std::clamp(gear, 1, kGears) - 1]; }

// Fuel flow of the grid at (torque, rpm); none without a driving torque.
float Flow(const EngineMapGrid& grid, float torque, float rpm) {
  if (torque <= 0.0f) return 0.0f;
  return std::max(EngineMapLookup(std::max(torque, 0.0f), rpm, grid), 0.0f);
}

struct Proposal {
  int8_t gear;
  float saving;
  uint8_t rule;
};

Proposal Propose(const GearShiftAdvisorySignals& o, int8_t g, int8_t gearCount, float v, float n,
                 const EngineMapTables& maps) {
  if (g <= 0) return {g, 0.0f, kNoForwardGear};
  const float fc = o.flowCurrent, fu = o.flowUp, fd = o.flowDown;
  const float fUpDown = fu - fd;
  const bool allowed = o.shiftAllowed != 0;
  if (0.12f * fc < fu && fu < 1.12f * fc &&
      ((0.0f < fUpDown && fUpDown < 0.1f) || (fu > fc && fu < fd)) && v > kMovingSpeed &&
      o.torqueUp <= o.fullLoad && g <= gearCount && o.speedUp > kFewestUpshiftRpm && allowed)
    return {o.gearUp, 0.0f, kUpshiftEven};
  const float f = o.savingFactor;
  if (fu < f * fc && (fu < fd || o.powerMaxDown < 20.0f) && o.powerUp <= o.powerMaxUp &&
      o.torqueUp <= o.fullLoad && v > kMovingSpeed && o.speedUp > kFewestUpshiftRpm &&
      g <= gearCount && allowed)
    return {o.gearUp, fc - fu, kUpshiftSaving};
  if (fd < f * fc && fd < fu && o.powerDown <= o.powerMaxDown && o.torqueDown <= o.fullLoad &&
      v > kDownshiftSpeed && n >= maps.smallestSpeed && o.speedDown < maps.largestSpeed && allowed)
    return {o.gearDown, fc - fd, kDownshiftSaving};
  return {g, 0.0f, kStay};
}

void Neutral(GearShiftAdvisoryStates& s) {
  s.confirmerChart = kNeutral;
  s.confirmerCounter = 1;
  s.confirmerOutput = 0;
}

// A counting state: the held direction confirms on the step its counter
// stands at 3; the other direction starts counting that way.
void Count(GearShiftAdvisoryStates& s, bool same, bool opposite, uint8_t confirmed,
           uint8_t countingOther, int8_t output) {
  if (same) {
    if (s.confirmerCounter == kConfirmingSteps) {
      s.confirmerChart = confirmed;
      s.confirmerOutput = output;
    } else if (s.confirmerCounter < kConfirmingSteps) {
      ++s.confirmerCounter;
    }
  } else if (opposite) {
    s.confirmerChart = countingOther;
    s.confirmerCounter = 1;
  } else {
    Neutral(s);
  }
}

// Confirms a direction held with go on its fourth step.
int8_t Confirm(GearShiftAdvisoryStates& s, int direction, bool go) {
  const bool up = direction == 1 && go;
  const bool down = direction == -1 && go;
  switch (s.confirmerChart) {
    case kNeutral:
      if (up)
        s.confirmerChart = kCountingUp;
      else if (down)
        s.confirmerChart = kCountingDown;
      break;
    case kCountingUp: Count(s, up, down, kConfirmedUp, kCountingDown, 1); break;
    case kCountingDown: Count(s, down, up, kConfirmedDown, kCountingUp, -1); break;
    case kConfirmedUp:
      if (!up) Neutral(s);
      break;
    case kConfirmedDown:
      if (!down) Neutral(s);
      break;
    default: Neutral(s); break;  // first step after initialisation
  }
  return s.confirmerOutput;
}

// The confirmed direction when the three steps before confirmed it too.
int8_t Agree(GearShiftAdvisoryStates& s, int8_t confirmed) {
  const bool agreed =
      confirmed == s.agreement[0] && confirmed == s.agreement[1] && confirmed == s.agreement[2];
  s.agreementOutput = agreed ? confirmed : int8_t{0};
  s.agreement[2] = s.agreement[1];
  s.agreement[1] = s.agreement[0];
  s.agreement[0] = confirmed;
  return s.agreementOutput;
}

// Fuel the advice would have saved, per km of qualified distance.
float SavingRate(GearShiftAdvisoryStates& s, const AcceptanceSignals& a, uint8_t mode, float saving,
                 float qualifiedDistance, float& stepSaving) {
  float delta = qualifiedDistance - s.previousQualifiedDistance;
  const bool shiftModeZero = a.shiftModeAccepted != 0 && a.shiftMode == 0;
  if (mode != 1) {
    const bool statesAccepted = a.gearboxStatusA != 0 && a.gearboxStatusB != 0;
    stepSaving = statesAccepted ? saving : NA;
    if (!statesAccepted) delta = NA;
  } else if (a.shiftModeAccepted != 0 && a.shiftMode != 0) {
    stepSaving = 0.0f;
  } else if (a.shiftModeAccepted == 0) {
    stepSaving = NA;
    delta = NA;
  } else {
    stepSaving = saving;
  }
  if (stepSaving > kUnavailable) s.savingSum += stepSaving;
  if (delta > kUnavailable && (mode == 0 || (mode == 1 && shiftModeZero))) s.distanceSum += delta;
  s.previousQualifiedDistance = qualifiedDistance;
  const float sum = stepSaving > kUnavailable ? s.savingSum : NA;
  const float distance = delta > kUnavailable ? s.distanceSum : NA;
  return sum / std::max(distance * 0.001f, 0.001f) * kKmCost;
}

}  // namespace

void Init(Model& m, int inst) {
  GearShiftAdvisoryStates& s = m.state.gearShiftAdvisory[inst];
  std::memset(&s, 0, sizeof s);
  s.rateMemory = NA;
  GearShiftAdvisorySignals& o = m.signal.gearShiftAdvisory[inst];
  std::memset(&o, 0, sizeof o);
  o.savingPerKm = NA;
}

void Run(Model& m, int inst) {
  GearShiftAdvisoryStates& s = m.state.gearShiftAdvisory[inst];
  GearShiftAdvisorySignals& o = m.signal.gearShiftAdvisory[inst];
  const AcceptanceSignals& a = m.signal.acceptance[inst];
  const UsageSignals& usage = m.signal.usage[inst];
  const EngineMapTables& maps = m.signal.engineMaps[inst];
  const uint8_t mode = m.params.gearboxMode;
  const int8_t g = m.signal.gearNumber[inst].currentGear;
  const int8_t gearCount = usage.gearCount;
  const float v = m.input.in12;
  const float n = m.input.in4;
  const float torque = usage.netEngineTorque;

  // Neighbour gears and the operating points at equal wheel power.
  o.gearUp = static_cast<int8_t>(std::clamp(std::min(g + 1, int{gearCount}), 0, kGears));
  const int down = g - 1 >= 1 ? g - 1 : g;
  o.gearDown = static_cast<int8_t>(std::clamp(std::min(down, int{gearCount}), 1, kGears));
  const float rc = RatioOf(usage.initialRatio, g);
  const float ru = RatioOf(usage.initialRatio, o.gearUp);
  const float rd = RatioOf(usage.initialRatio, o.gearDown);
  o.torqueUp = torque * rc / ru;
  o.speedUp = n * ru / rc;
  o.torqueDown = torque * rc / rd;
  o.speedDown = n * rd / rc;

  o.flowCurrent = Flow(maps.grid, torque, n);
  o.flowUp = Flow(maps.grid, o.torqueUp, o.speedUp);
  o.flowDown = Flow(maps.grid, o.torqueDown, o.speedDown);
  constexpr uint32_t kLastCurvePoint = kEngineMapPoints - 1;
  o.fullLoad = InterpolateClamped(n, maps.ccmSpeed, maps.ccmTorque, kLastCurvePoint);
  o.fullLoadUp = InterpolateClamped(o.speedUp, maps.ccmSpeed, maps.ccmTorque, kLastCurvePoint);
  o.fullLoadDown = InterpolateClamped(o.speedDown, maps.ccmSpeed, maps.ccmTorque, kLastCurvePoint);
  o.powerUp = o.torqueUp * o.speedUp * kKilowattPerRpmNm;
  o.powerDown = o.torqueDown * o.speedDown * kKilowattPerRpmNm;
  o.powerMaxUp = o.speedUp * o.fullLoadUp * kKilowattPerRpmNm;
  o.powerMaxDown = o.speedDown * o.fullLoadDown * kKilowattPerRpmNm;

  const bool statesAccepted = a.gearboxStatusA != 0 && a.gearboxStatusB != 0;
  const bool shiftModeZero = a.shiftModeAccepted != 0 && a.shiftMode == 0;
  o.shiftAllowed = (mode == 1 && shiftModeZero) || (mode == 0 && statesAccepted) ? 1 : 0;
  o.savingFactor =
      1.0f - InterpolateClamped(v, kSavingSpeeds, kRequiredSaving, kLastSavingPoint) * 0.01f;
  const Proposal p = Propose(o, g, gearCount, v, n, maps);
  o.proposedGear = p.gear;
  o.saving = p.saving;
  o.rule = p.rule;

  // Confirmed on the fourth step of a held direction, published after
  // three more agreeing steps.
  const int direction = std::clamp(p.gear - g, -1, 1);
  const int8_t confirmed = Confirm(s, direction, v > kConfirmSpeed && g >= kLowestConfirmedGear);
  const bool enable = WarmedUp(m, inst) && a.timeAccepted != 0 && a.engineSpeed != 0 &&
                      a.torqueInputs != 0 && a.gearInput != 0 && a.vehicleSpeed != 0 &&
                      a.massInput != 0 && m.signal.drivingScoreFrame[inst].gearModeWarmUp != 0;
  o.enable = enable ? 1 : 0;
  const bool forced = !enable || (mode != 1 && !statesAccepted) ||
                      (mode == 1 && (a.shiftModeAccepted == 0 || a.shiftMode != 0));
  o.confirmedDirection = forced ? int8_t{0} : confirmed;
  o.confirmedGear = forced || confirmed == 0 ? int8_t{0} : p.gear;
  o.filteredDirection = Agree(s, o.confirmedDirection);

  // Engine speed too low for two steps in a row, or above the map.
  if (n < a.lowEngineSpeedLimit - kLowSpeedMargin && enable && g > 1) {
    o.lowSpeedFlag = s.lowSpeedMarker;
    s.lowSpeedMarker = 1;
  } else {
    o.lowSpeedFlag = 0;
    s.lowSpeedMarker = 0;
  }
  o.highSpeedFlag = enable && g < gearCount && n > maps.largestSpeed && g >= 2 ? 1 : 0;

  const bool pulling = double(torque) > kPullingShare * double(usage.referenceTorque);
  int8_t shift = 0;
  if (o.filteredDirection > 0 || o.highSpeedFlag != 0)
    shift = gearCount != g && pulling ? 1 : 0;
  else if (o.filteredDirection < 0)
    shift = -1;
  else if (o.lowSpeedFlag != 0)
    shift = pulling ? -1 : 0;
  o.shiftDirection = enable ? shift : int8_t{0};
  o.suggestedGear =
      static_cast<int8_t>(std::clamp(std::min(int{gearCount}, int{o.confirmedGear}), 0, kGears));

  const float rate =
      SavingRate(s, a, mode, p.saving, m.state.usage[inst].qualifiedDistance, o.stepSaving);
  if (enable) s.rateMemory = rate;
  o.savingPerKm = s.rateMemory;
}

}  // namespace tqv::gear_shift_advisory
