// Table look-ups both algorithm models use: the breakpoint search and the
// clamped one-dimensional interpolation over rising breakpoints. Pure
// functions over 32-bit floats, called from the models' steps.
#pragma once

#include <cstdint>

namespace hu::algo {

struct BreakpointPair {
  uint32_t low;
  uint32_t high;
};

// breakpoints[0..last], rising. Bisects to the pair around x; at or beyond
// either end both indexes name that end.
[[nodiscard]] BreakpointPair BreakpointSearch(float x, const float* breakpoints, uint32_t last);

// Linear interpolation inside the breakpoints, the end values outside.
[[nodiscard]] float InterpolateClamped(float x, const float* breakpoints, const float* values,
                                       uint32_t last);

}  // namespace hu::algo
