// Gear number of an instance. Until the decoder for derived gears is built
// the gear input is taken as the gear whenever it is accepted; otherwise
// the gear of the previous step stays.
#include "tqv_blocks.h"

#include <cstring>

namespace tqv::gear_number {

void init(Model& m, int inst) {
  std::memset(&m.state.gearNumber[inst], 0, sizeof(GearNumberStates));
}

void run(Model& m, int inst) {
  GearNumberStates& s = m.state.gearNumber[inst];
  const int8_t gear = m.signal.acceptance[inst].gearInput != 0 ? m.input.in10 : s.lastGear;
  s.lastGear = gear;
  m.signal.gearNumber[inst].currentGear = gear;
}

}  // namespace tqv::gear_number
