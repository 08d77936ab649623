// 32-bit fixed-point arithmetic of the driver-attention filters: products
// formed at 64 bits and scaled back by a right shift with the rounding each
// filter tap was designed for, then saturated instead of wrapped. One
// function per kind of product; every path is free of undefined behaviour
// whatever the operands (restored delay lines may hold any bit pattern).
// Pure functions, used by the model on the caller's thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace hu::vkr::fx {

inline constexpr int64_t kS32Min = std::numeric_limits<int32_t>::min();
inline constexpr int64_t kS32Max = std::numeric_limits<int32_t>::max();
inline constexpr int64_t kU32Max = std::numeric_limits<uint32_t>::max();

[[nodiscard]] constexpr int32_t SatS32(int64_t v) {
  return static_cast<int32_t>(v < kS32Min ? kS32Min : (v > kS32Max ? kS32Max : v));
}
[[nodiscard]] constexpr uint32_t SatU32(int64_t v) {
  return static_cast<uint32_t>(v < 0 ? 0 : (v > kU32Max ? kU32Max : v));
}

// Scaling of a 64-bit product. The magnitude of any product of two 32-bit
// operands stays below 2^63, so negating it is defined.
[[nodiscard]] constexpr int64_t ShiftTowardZero(int64_t p, int n) {
  return p >= 0 ? (p >> n) : -((-p) >> n);
}
// Rounded to nearest, halves up: the highest dropped bit is added.
[[nodiscard]] constexpr int64_t ShiftNearest(int64_t p, int n) {
  return (p >> n) + ((p >> (n - 1)) & 1);
}

// Signed x unsigned, toward zero, saturated to 0 ... 2^32-1 (shifts 5, 6).
[[nodiscard]] constexpr uint32_t MulSU_ZeroU(int32_t a, uint32_t b, int n) {
  return SatU32(ShiftTowardZero(int64_t{a} * int64_t{b}, n));
}
// Signed x unsigned, to nearest (halves up), signed result (12, 16, 17, 18).
[[nodiscard]] constexpr int32_t MulSU_Nearest(int32_t a, uint32_t b, int n) {
  return SatS32(ShiftNearest(int64_t{a} * int64_t{b}, n));
}
// Signed x signed, to nearest (halves up), signed result (17).
[[nodiscard]] constexpr int32_t MulSS_Nearest(int32_t a, int32_t b, int n) {
  return SatS32(ShiftNearest(int64_t{a} * int64_t{b}, n));
}
// Signed x unsigned, toward zero, signed result (26, 27, 28).
[[nodiscard]] constexpr int32_t MulSU_Zero(int32_t a, uint32_t b, int n) {
  return SatS32(ShiftTowardZero(int64_t{a} * int64_t{b}, n));
}
// Signed x signed, toward zero, signed result (26, 27, 28, 29).
[[nodiscard]] constexpr int32_t MulSS_Zero(int32_t a, int32_t b, int n) {
  return SatS32(ShiftTowardZero(int64_t{a} * int64_t{b}, n));
}
// Unsigned x unsigned, down, saturated at 2^32-1 (28).
[[nodiscard]] constexpr uint32_t MulUU_Down(uint32_t a, uint32_t b, int n) {
  const uint64_t p = (uint64_t{a} * uint64_t{b}) >> n;
  return p > uint64_t(kU32Max) ? static_cast<uint32_t>(kU32Max) : static_cast<uint32_t>(p);
}

[[nodiscard]] constexpr int32_t AddS(int32_t a, int32_t b) { return SatS32(int64_t{a} + b); }
[[nodiscard]] constexpr int32_t SubS(int32_t a, int32_t b) { return SatS32(int64_t{a} - b); }
[[nodiscard]] constexpr uint32_t AddU(uint32_t a, uint32_t b) { return SatU32(int64_t{a} + b); }

// x >> n (arithmetic, rounding down) and round(x >> n) (halves up).
[[nodiscard]] constexpr int32_t Shr(int32_t x, int n) { return x >> n; }
[[nodiscard]] constexpr int32_t ShrRound(int32_t x, int n) {
  return static_cast<int32_t>((x >> n) + ((x >> (n - 1)) & 1));
}

// floor(x * 2^n) taken modulo 2^32 as a two's-complement word. A NaN (or an
// infinity) has no such value and gives 0; converting it would be undefined.
[[nodiscard]] inline uint32_t FloatToFixed(float x, int n) {
  const double scaled = std::floor(static_cast<double>(x) * std::ldexp(1.0, n));
  if (!std::isfinite(scaled)) return 0;
  double wrapped = std::fmod(scaled, 4294967296.0);  // exact, |wrapped| < 2^32
  if (wrapped < 0) wrapped += 4294967296.0;
  return static_cast<uint32_t>(wrapped);
}
[[nodiscard]] inline int32_t FloatToFixedS(float x, int n) {
  return static_cast<int32_t>(FloatToFixed(x, n));  // modular since C++20
}

}  // namespace hu::vkr::fx
