// Input lists of the driver-attention test scenarios, shared by the black-
// and white-box tests: the steady straight road at 100 km/h and the steering
// triangle of period 20 steps.
#pragma once

#include <algo/algo_types.h>

#include <array>
#include <cstdint>

namespace vkrtest {

constexpr double kDegreesPerRadian = 57.29577951308232;

using InputList = std::array<VarX, 12>;
using OutputList = std::array<VarX, 6>;

// A valid list element of the given type and slot.
template <class T>
VarX Value(uint32_t type, T VarX::*slot, T v) {
  VarX x{};
  x.typeCode = type;
  x.valid = 1;
  x.*slot = v;
  return x;
}
inline VarX Double(double v) { return Value(TYPE_VAL_DOUBLE, &VarX::valDouble, v); }
inline VarX U8(uint8_t v) { return Value(TYPE_VAL_UINT8, &VarX::valU8, v); }
inline VarX U16(uint16_t v) { return Value(TYPE_VAL_UINT16, &VarX::valU16, v); }
inline VarX U32(uint32_t v) { return Value(TYPE_VAL_UINT32, &VarX::valU32, v); }

// Straight road at 100 km/h, load 40000, selector 4 on a plain gearbox.
inline InputList SteadyRoad() {
  return {Double(0.0),    Double(100.0), U8(0),      U8(0),   U16(4),  Double(40000.0),
          Double(0.0),    Double(0.0),   U32(0),     U16(0xFFFB), U16(20), U16(2)};
}

// Steering triangle in whole degrees: 0, 4 ... 20 ... -20 ... -4, period 20
// from step 1.
inline double TriangleDegrees(int step) {
  static constexpr int kDegrees[20] = {0, 4, 8, 12, 16, 20, 16, 12, 8, 4,
                                       0, -4, -8, -12, -16, -20, -16, -12, -8, -4};
  return kDegrees[(step - 1) % 20];
}
inline double TriangleRadians(int step) { return TriangleDegrees(step) / kDegreesPerRadian; }

}  // namespace vkrtest
