// Gear number of an instance: taken from the gear input, or derived from a
// lever position and the two gearbox states (gearbox mode 0). A derived
// neutral at speed is held off for six steps, so the gear-less moment of a
// shift does not read as neutral. While the inputs are not accepted the gear
// of the previous step stays.
#include "tqv_blocks.h"

#include <cstring>

namespace tqv::gear_number {

namespace {

constexpr int8_t kReverse = -1;
constexpr int kHighestLever = 8;
constexpr float kNeutralDelaySpeed = 30.0f;  // km/h; slower, a neutral shows at once
constexpr float kNeutralDelaySteps = 5.0f;   // held while the counter is not above it

// Gear code of this step's inputs. With the gearbox mode 0 the lever p and
// the states A and B give 2p - 1 (A < B) or 2p (A > B); equal states or a
// lever outside 1..8 give reverse for a negative lever, else neutral.
int8_t RawCode(uint8_t mode, int8_t gearInput, int16_t stateA, int16_t stateB) {
  if (mode != 0) return gearInput;
  const int lever = gearInput;
  if (lever >= 1 && lever <= kHighestLever) {
    if (stateA < stateB) return static_cast<int8_t>(2 * lever - 1);
    if (stateA > stateB) return static_cast<int8_t>(2 * lever);
  }
  return lever < 0 ? kReverse : 0;
}

bool Accepted(uint8_t mode, const AcceptanceSignals& a) {
  if (mode == 1) return a.gearInput != 0;
  return a.gearInput != 0 && a.gearboxStatusA != 0 && a.gearboxStatusB != 0 &&
         a.vehicleSpeed != 0;
}

}  // namespace

void init(Model& m, int inst) {
  std::memset(&m.state.gearNumber[inst], 0, sizeof(GearNumberStates));
}

void run(Model& m, int inst) {
  GearNumberStates& s = m.state.gearNumber[inst];
  const AcceptanceSignals& a = m.signal.acceptance[inst];
  const InputLatch& in = m.input;
  const uint8_t mode = m.params.gearboxMode;

  const int8_t raw = RawCode(mode, in.in10, in.in22, in.in23);
  if (mode != 0 || in.in12 < kNeutralDelaySpeed || raw != 0 ||
      s.holdCounter > kNeutralDelaySteps) {
    s.filteredCode = raw;
    s.holdCounter = 0.0f;
  } else {
    s.holdCounter += 1.0f;
  }

  const int8_t gear = Accepted(mode, a) ? s.filteredCode : s.lastGear;
  s.lastGear = gear;
  m.signal.gearNumber[inst].currentGear = gear;
}

}  // namespace tqv::gear_number
