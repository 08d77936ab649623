// The library's initial data: parameters, gearbox description and engine
// maps in force from load until the host sets its own. Constant-initialised
// into the model.
#pragma once

#include "tqv_model.h"

namespace tqv {

namespace initial {

inline constexpr float kTauRatio[kGears] = {
    86.06199f, 67.45496f, 50.8173f,  39.56689f, 32.00921f, 24.19268f, 18.59488f, 14.43046f,
    11.26848f, 8.730838f, 6.894275f, 5.366951f, 4.337034f, 3.33247f,  2.560588f, 1.967492f,
    1.511772f, 1.161609f, 0.892551f, 0.692324f, 0.542824f, 0.425607f, 0.333702f, 0.261643f};

inline constexpr float kTauReliability[kGears] = {0.0f,    14.0f,   395.0f,  326.0f,  375.0f,
                                                  490.0f,  671.0f,  652.0f,  1331.0f, 1417.0f,
                                                  1340.0f, 2854.0f};  // then 12 zeros

inline constexpr int kCcmPoints = 22;
inline constexpr float kCcmSpeed[kCcmPoints] = {
    2450.0f, 2400.0f, 2300.0f, 2200.0f, 2100.0f, 2000.0f, 1900.0f, 1800.0f, 1700.0f, 1675.0f, 1600.0f,
    1500.0f, 1400.0f, 1300.0f, 1200.0f, 1100.0f, 1000.0f, 900.0f,  800.0f,  700.0f,  600.0f,  550.0f};
inline constexpr float kCcmTorque[kCcmPoints] = {
    0.0f,    380.0f,  660.0f,  991.0f,  1037.0f, 1089.0f, 1147.0f, 1210.0f, 1282.0f, 1300.0f, 1300.0f,
    1300.0f, 1300.0f, 1300.0f, 1300.0f, 1300.0f, 1200.0f, 1050.0f, 920.0f,  840.0f,  760.0f,  730.0f};

// PQM map: 179 points in groups of falling torque per engine speed, nine
// points at 2400 down to 600 and eight at 550. The first points at 2400 rpm
// are the library's own; the rest is a calibration of ours (specific
// consumption = base(speed) + 25181000 / torque, fitted to those points).
// The host always sets its own map before the first step, so these values
// only serve until then.
inline constexpr int kPqmPoints = 179;
inline constexpr int kPqmGroups = 20;
inline constexpr float kPqmGroupSpeed[kPqmGroups] = {
    2400.0f, 2300.0f, 2200.0f, 2100.0f, 2000.0f, 1900.0f, 1800.0f, 1700.0f, 1600.0f, 1500.0f,
    1400.0f, 1300.0f, 1200.0f, 1100.0f, 1000.0f, 900.0f,  800.0f,  700.0f,  600.0f,  550.0f};
inline constexpr float kPqmTorque[9] = {401.0f, 320.0f, 280.0f, 240.0f, 200.0f,
                                        160.0f, 120.0f, 80.0f,  40.0f};
inline constexpr float kPqmListed[3] = {249735.0f, 265630.0f, 275185.0f};

constexpr float PqmConsumption(float speed, float torque) {
  const double s = (double(speed) - 1300.0) / 1100.0;
  const double base = 176000.0 + 10939.0 * s * s;
  return float(base + 25181000.0 / double(torque));
}

}  // namespace initial

constexpr Parameters InitialParameters() {
  Parameters p{};
  p.rollingResistance = 1958.0f;
  p.airDrag = 0.3206f;
  p.gearboxMode = 1;
  p.trackWidth = 1.94f;
  p.engineInertia = 2091.0f;
  p.gearCount = 12;
  for (int i = 0; i < kGears; ++i) {
    p.tauRatio[i] = initial::kTauRatio[i];
    p.tauReliability[i] = initial::kTauReliability[i];
  }
  for (int i = 0; i < kEngineMapPoints; ++i) {
    p.maps.pqmSpeed[i] = kUnsetMapSpeed;
    p.maps.ccmSpeed[i] = kUnsetMapSpeed;
  }
  for (int i = 0; i < initial::kCcmPoints; ++i) {
    p.maps.ccmSpeed[i] = initial::kCcmSpeed[i];
    p.maps.ccmTorque[i] = initial::kCcmTorque[i];
  }
  int k = 0;
  for (int g = 0; g < initial::kPqmGroups; ++g) {
    const int points = g == initial::kPqmGroups - 1 ? 8 : 9;
    for (int j = 0; j < points; ++j, ++k) {
      const float speed = initial::kPqmGroupSpeed[g];
      const float torque = initial::kPqmTorque[j];
      p.maps.pqmSpeed[k] = speed;
      p.maps.pqmTorque[k] = torque;
      p.maps.pqmConsumption[k] =
          (g == 0 && j < 3) ? initial::kPqmListed[j] : initial::PqmConsumption(speed, torque);
    }
  }
  return p;
}

}  // namespace tqv
