/*
 * Finds the breakpoint interval around a value and interpolates between the two table values at
 * its ends.
 */
#include <algo/algo_routines.h>

namespace hu::algo {

BreakpointPair BreakpointSearch(float x, const float* breakpoints, uint32_t last) {
  BreakpointPair p{0, last};
  if (x <= breakpoints[0]) {
    p.high = 0;
    return p;
  }
  if (x >= breakpoints[last]) {
    p.low = last;
    return p;
  }
  if (last <= 1) return p;
  // Keeps breakpoints[low] <= x < breakpoints[high]. With last 4 and x between breakpoints 2 and
  // 3, the pair goes 0,4 then 2,4 then 2,3.
  while (p.high - p.low > 1) {
    const uint32_t middle = (p.low + p.high) / 2;
    if (x < breakpoints[middle])
      p.high = middle;
    else
      p.low = middle;
  }
  return p;
}

float InterpolateClamped(float x, const float* breakpoints, const float* values, uint32_t last) {
  const BreakpointPair p = BreakpointSearch(x, breakpoints, last);
  const float b0 = breakpoints[p.low];
  const float b1 = breakpoints[p.high];
  // At either end both indexes are equal, so this avoids 0/0 and yields the end value.
  const float t = b1 > b0 ? (x - b0) / (b1 - b0) : 0.0f;
  return (values[p.high] - values[p.low]) * t + values[p.low];
}

}  // namespace hu::algo
