// Small routines every block of the driving-style model uses: breakpoint
// search, clamped interpolation, evenly spaced table, rounding to whole
// numbers and the event hold-off block. Pure functions over 32-bit floats
// (the hold-off block over its state record); no allocation.
#pragma once

#include "tqv_layout.h"

#include <algo/algo_routines.h>

#include <cstdint>

namespace tqv {

// Breakpoint search and clamped interpolation are shared with the other
// algorithm library.
using hu::algo::BreakpointPair;
using hu::algo::BreakpointSearch;
using hu::algo::InterpolateClamped;

// Table of values[0..last] at x0, x0 + spacing, ...; the last value beyond.
[[nodiscard]] float EvenlySpacedTable(float x, float x0, float spacing, const float* values,
                                      uint32_t last);

// Whole number, halves away from zero; |x| >= 2^23, infinities and NaN as is.
[[nodiscard]] float Round(float x);

// Passes a real-time event, then drops every event of the next eight steps.
inline constexpr uint8_t kHoldOffStarted = 0x04;
inline constexpr uint8_t kHoldOffPhaseMask = 0x03;
inline constexpr uint8_t kHoldOffIdle = 1;
inline constexpr uint8_t kHoldOffHolding = 2;
inline constexpr uint8_t kHoldOffSteps = 8;

void HoldOffRestart(HoldOffState& state);
void HoldOffStep(HoldOffState& state, const uint8_t in[kHoldOffChannels],
                 uint8_t out[kHoldOffChannels]);

}  // namespace tqv
