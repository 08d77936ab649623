// Blocks without state that several blocks call with their own data.
#include "tqv_blocks.h"

namespace tqv {

WeightPair SelectWeightPair(float weightA, float weightB, bool aAvailable, bool bAvailable) {
  if (aAvailable && bAvailable) return {weightA, weightB};
  if (aAvailable) return {1.0f, 0.0f};
  if (bAvailable) return {0.0f, 1.0f};
  return {NA, NA};
}

}  // namespace tqv
