// Blocks without state that several blocks call with their own data: the
// weight-pair selector, the weight normaliser and the engine-map lookup.
#include "tqv_blocks.h"

namespace tqv {

WeightPair SelectWeightPair(float weightA, float weightB, bool aAvailable, bool bAvailable) {
  if (aAvailable && bAvailable) return {weightA, weightB};
  if (aAvailable) return {1.0f, 0.0f};
  if (bAvailable) return {0.0f, 1.0f};
  return {NA, NA};
}

void NormaliseWeights(const float* weights, const bool* available, int count, float* normalised) {
  bool any = false;
  float sum = 0.0f;
  for (int i = 0; i < count; ++i) {
    any = any || available[i];
    sum += available[i] ? weights[i] : 0.0f;
  }
  for (int i = 0; i < count; ++i)
    normalised[i] = !any ? NA : (available[i] ? weights[i] : 0.0f) / sum;
}

namespace {

// One-based index of the first breakpoint at or above v; 0 when v lies
// above them all (or is no number).
int FirstIndexAtOrAbove(float v, const float* breakpoints, int count) {
  for (int k = 0; k < count; ++k)
    if (breakpoints[k] >= v) return k + 1;
  return 0;
}

// Value of the plane through a right-angled triangle of the cell, from its
// right-angle corner: the corner value plus, along each leg, the offset from
// the corner times the leg's rise over its length.
float Plane(float corner, float dx, float riseX, float width, float dy, float riseY,
            float height) {
  return corner + dx * riseX / width + dy * riseY / height;
}

}  // namespace

float EngineMapLookup(float torque, float speed, const EngineMapGrid& grid) {
  const float* tb = grid.torqueBreakpoints;
  const float* sb = grid.speedBreakpoints;
  float x = torque;
  float y = speed;
  const int firstTorque = FirstIndexAtOrAbove(x, tb, kGridTorques);
  if (firstTorque == kGridTorques) x = tb[kGridTorques - 1] - 1.0f;
  const int firstSpeed = FirstIndexAtOrAbove(y, sb, kGridSpeeds);
  if (firstSpeed <= 1)
    y = sb[0] + 1.0f;
  else if (firstSpeed == kGridSpeeds)
    y = sb[kGridSpeeds - 1] - 1.0f;
  if (x <= 0.0f) return 0.0f;

  // The cell: an index of 1 or none selects the last cell, which then
  // extrapolates.
  int i = FirstIndexAtOrAbove(x, tb, kGridTorques);
  int j = FirstIndexAtOrAbove(y, sb, kGridSpeeds);
  if (i <= 1) i = kGridTorques;
  if (j <= 1) j = kGridSpeeds;
  const int t1 = i - 2, t2 = i - 1;  // zero-based torque indexes
  const int s1 = j - 2, s2 = j - 1;  // zero-based speed indexes
  auto at = [&](int t, int s) { return grid.flow[s + kGridSpeeds * t]; };
  const float x1 = tb[t1], x2 = tb[t2], y1 = sb[s1], y2 = sb[s2];
  const float t11 = at(t1, s1), t21 = at(t2, s1), t12 = at(t1, s2), t22 = at(t2, s2);
  const float width = x2 - x1;
  const float height = y2 - y1;
  if (!(width > 0.0f) || !(height > 0.0f)) return t11;

  const float along = width * (y - y1) / height;  // torque of a diagonal at y, from x1
  float p1, p2;
  if (x > x1 + along)  // T11, T21, T22
    p1 = Plane(t21, x - x2, t21 - t11, width, y - y1, t22 - t21, height);
  else  // T11, T12, T22
    p1 = Plane(t12, x - x1, t22 - t12, width, y - y2, t12 - t11, height);
  if (x > x2 - along)  // T21, T22, T12
    p2 = Plane(t22, x - x2, t22 - t12, width, y - y2, t22 - t21, height);
  else  // T11, T12, T21
    p2 = Plane(t11, x - x1, t21 - t11, width, y - y1, t12 - t11, height);
  return (p1 + p2) * 0.5f;
}

}  // namespace tqv
