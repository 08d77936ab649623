/*
 * Provides the numeric helpers and the event hold-off used by the model's blocks. The table lookup
 * and the rounding depend only on their arguments, while the hold-off carries a mode and a counter
 * from step to step in the caller's record. HoldOffRestart clears that record, and the next
 * HoldOffStep then starts it afresh.
 */
#include "tqv_routines.h"

#include <algo/algo_common.h>

#include <cmath>
#include <cstring>

namespace tqv {

float EvenlySpacedTable(float x, float x0, float spacing, const float* values, uint32_t last) {
  if (x <= x0) return values[0];
  const float d = x - x0;
  const float r = 1.0f / spacing;
  const float f = r * d;
  // Range-check before converting: a float beyond the unsigned range has no
  // defined conversion on the host.
  if (f >= 4294967296.0f) return values[last];
  // With x0 0, spacing 10 and x 25, f is 2.5 and i is 2, so the result lies halfway between
  // values[2] and values[3].
  const uint32_t i = hu::algo::SaturatingCast<uint32_t>(f);
  // Keeps values[i + 1] inside the table, which holds last + 1 entries.
  if (i >= last) return values[last];
  return (d - static_cast<float>(i) * spacing) * r * (values[i + 1] - values[i]) + values[i];
}

float Round(float x) {
  // The negated comparison also catches NaN; from 2^23 on a float has no fraction left to round.
  if (!(std::fabs(x) < 8388608.0f)) return x;
  if (x >= 0.5f) return std::floor(x + 0.5f);
  if (x > -0.5f) return 0.0f;
  return std::ceil(x - 0.5f);
}

void HoldOffRestart(HoldOffState& state) {
  state.mode = 0;
  state.counter = 0;
}

void HoldOffStep(HoldOffState& state, const uint8_t in[kHoldOffChannels],
                 uint8_t out[kHoldOffChannels]) {
  bool quiet = true;
  for (int k = 0; k < kHoldOffChannels; ++k) quiet = quiet && in[k] == 0;
  auto pass = [&] { std::memcpy(out, in, kHoldOffChannels); };

  // An event on the first step after a restart passes without starting a hold.
  if ((state.mode & kHoldOffStarted) == 0) {
    state.mode = kHoldOffStarted | kHoldOffIdle;
    state.counter = 0;
    pass();
    return;
  }
  switch (state.mode & kHoldOffPhaseMask) {
    case kHoldOffIdle:
      pass();
      if (!quiet) {
        state.mode = kHoldOffStarted | kHoldOffHolding;
        // The counter is now 1, so the steps that find it at 1 to 8 are zeroed and the ninth
        // passes again.
        ++state.counter;
      }
      return;
    case kHoldOffHolding:
      if (state.counter <= kHoldOffSteps) {
        std::memset(out, 0, kHoldOffChannels);
        ++state.counter;
        return;
      }
      state.counter = 0;
      pass();
      // An event on this releasing step gets through and starts another hold of eight steps.
      if (quiet)
        state.mode = kHoldOffStarted | kHoldOffIdle;
      else
        ++state.counter;
      return;
    default:
      state.mode = kHoldOffStarted | kHoldOffIdle;
      state.counter = 0;
      pass();
      return;
  }
}

}  // namespace tqv
