// Measurement blocks of the driving-score block's first half, run in this
// order once per step of an instance by driving_score::run: torque
// steadiness, braking share, anticipation, gear hunting, gear-shift
// advisory and braking energy. Each works on one instance's
// records; Init gives them their start values at the instance
// initialisation. Called from the model step and the reset export on the
// host's calling thread.
#pragma once

#include "tqv_model.h"

namespace tqv {

// Fuel unevenness per km over stretches in an unchanged gear, and the
// share of the distance driven in steady gear.
namespace torque_steadiness {
void Init(Model& m, int inst);
void Run(Model& m, int inst);
// The three run integrators back to 0 (model initialisation).
void ClearIntegrators(Model& m, int inst);
// The run integrators stop integrating (the instance is disabled); the
// next steady step restarts them.
void SwitchOff(Model& m, int inst);
}  // namespace torque_steadiness

// Percentage of moving steps with braking, off steep descents.
namespace braking_share {
void Init(Model& m, int inst);
void Run(Model& m, int inst);
}  // namespace braking_share

// How early the accelerator is released before braking: mean score,
// density of scored brakings and the class event.
namespace anticipation {
void Init(Model& m, int inst);
void Run(Model& m, int inst);
}  // namespace anticipation

// Up-down and down-up shift pairs: rates per 100 km and the two events.
namespace gear_hunting {
void Init(Model& m, int inst);
void Run(Model& m, int inst);
}  // namespace gear_hunting

// Suggested gear and shift direction from the fuel flows one gear up and
// down at equal wheel power, and the fuel that following the advice would
// save per km.
namespace gear_shift_advisory {
void Init(Model& m, int inst);
void Run(Model& m, int inst);
}  // namespace gear_shift_advisory

// Kinetic and potential energy destroyed by braking, per km of usable road.
namespace braking_energy {
// Potential plus kinetic energy (kJ) of the vehicle at an altitude (m) and
// a speed (km/h), in double precision.
[[nodiscard]] double Energy(float altitude, float kmh, float mass);
void Init(Model& m, int inst);
void Run(Model& m, int inst);
}  // namespace braking_energy

}  // namespace tqv
