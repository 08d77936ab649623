// Engine-map preparation of an instance, on the first step after its
// initialisation: the scattered points of the consumption map become a grid
// of fuel flow over 25 engine speeds and 50 torques, the full-load curve is
// sorted by speed, and the speed range of the map and the reference torque
// (the largest full-load torque) are kept. Later steps leave the tables as
// they are, so maps set later count from the next initialisation.
#include "vehicle_usage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace tqv::engine_maps {

namespace {

constexpr float kRpmToRadPerSecond = 0.10471976f;
constexpr float kPerThousand = 0.001f;
constexpr float kPerHour = 0.00027777778f;
constexpr float kSmallestSpeedStart = 1500.0f;  // rpm; the smallest speed is at most this
constexpr float kSpeedStepBeyondMap = 100.0f;   // rpm between breakpoints above the map
constexpr float kZeroSpeedLevelStep = 200.0f;
constexpr float kTorqueSpacing = 0.020408163f;  // 1 / 49
// A level with one real point extrapolates as if 1249 points (i / 10000,
// i / 10000) stood before it: along the line from (0.1249, 0.1249).
constexpr float kLoneLineSpacing = 0.0001f;
constexpr int kMostPointsPerSpeed = kGridTorques;
constexpr int kFewestDistinctSpeeds = 2;

// y on the line through (x1, y1) and (x2, y2).
float LineThrough(float x1, float y1, float x2, float y2, float x) {
  return y1 + (x - x1) * (y2 - y1) / (x2 - x1);
}

// Piecewise-linear through count >= 2 points, extrapolated linearly from the
// two end points beyond either end. Points given with falling abscissae are
// read in reverse.
float Interpolate(float x, const float* xs, const float* ys, int count) {
  const bool reversed = xs[1] < xs[0];
  auto at = [&](int i) { return reversed ? count - 1 - i : i; };
  auto line = [&](int a, int b) {
    return LineThrough(xs[at(a)], ys[at(a)], xs[at(b)], ys[at(b)], x);
  };
  const int last = count - 1;
  if (x < xs[at(0)]) return line(0, 1);
  if (x > xs[at(last)]) return line(last - 1, last);
  int low = 0, high = last;
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    if (x < xs[at(middle)])
      high = middle;
    else
      low = middle;
  }
  return line(low, high);
}

// Stable sort of the N entries ascending by (first key, second key),
// carrying a third array along: merges runs of doubling width, pairs first.
template <int N>
void SortByKeys(float (&key1)[N], float (&key2)[N], float* carried) {
  uint16_t order[N], merged[N];
  for (int i = 0; i < N; ++i) order[i] = static_cast<uint16_t>(i);
  auto less = [&](uint16_t a, uint16_t b) {
    return key1[a] < key1[b] || (key1[a] == key1[b] && key2[a] < key2[b]);
  };
  for (int width = 1; width < N; width *= 2) {
    for (int lo = 0; lo < N; lo += 2 * width) {
      const int mid = std::min(lo + width, N);
      const int hi = std::min(lo + 2 * width, N);
      int a = lo, b = mid, out = lo;
      while (a < mid && b < hi) merged[out++] = less(order[b], order[a]) ? order[b++] : order[a++];
      while (a < mid) merged[out++] = order[a++];
      while (b < hi) merged[out++] = order[b++];
    }
    std::memcpy(order, merged, sizeof order);
  }
  float copy[N];
  auto permute = [&](float* values) {
    std::memcpy(copy, values, sizeof copy);
    for (int i = 0; i < N; ++i) values[i] = copy[order[i]];
  };
  permute(key1);
  permute(key2);
  if (carried != nullptr) permute(carried);
}

// Points of the consumption map with their fuel flow, and the
// speed range of the map.
void TakePoints(const EngineMaps& maps, EngineMapTables& t) {
  float largest = 0.0f;
  float smallest = kSmallestSpeedStart;
  for (int k = 0; k < kEngineMapPoints; ++k) {
    const float speed = maps.pqmSpeed[k];
    const float torque = maps.pqmTorque[k];
    t.pointSpeed[k] = speed;
    t.pointTorque[k] = torque;
    // consumption x power in kW, per second, per thousand
    const float kwPerNm = speed * kRpmToRadPerSecond * kPerThousand;
    t.pointFlow[k] = maps.pqmConsumption[k] * torque * kwPerNm * kPerHour * kPerThousand;
    if (speed == kUnsetMapSpeed) continue;
    if (speed > largest) largest = speed;
    if (speed < smallest) smallest = speed;
  }
  t.largestSpeed = largest;
  t.smallestSpeed = smallest;
}

// Two points in a row at one speed and torque but with different flows
// would make the grid ambiguous: the second moves 1 N m up.
void SeparateDuplicates(EngineMapTables& t) {
  for (int k = 0; k + 1 < kEngineMapPoints; ++k)
    if (t.pointSpeed[k] == t.pointSpeed[k + 1] && t.pointTorque[k] == t.pointTorque[k + 1] &&
        t.pointFlow[k] != t.pointFlow[k + 1])
      t.pointTorque[k + 1] += 1.0f;
}

// The distinct speeds of the sorted points, then 100 rpm steps above the
// largest once the unset entries begin.
void SpeedBreakpoints(EngineMapTables& t) {
  float* b = t.grid.speedBreakpoints;
  std::fill(b, b + kGridSpeeds, 0.0f);
  const float* speed = t.pointSpeed;
  b[0] = speed[0];
  int count = 1;
  for (int k = 0; k + 1 < kEngineMapPoints && count < kGridSpeeds; ++k) {
    if (speed[k + 1] == kUnsetMapSpeed)
      b[count] = *std::max_element(b, b + count) + kSpeedStepBeyondMap;
    else if (speed[k + 1] != speed[k])
      b[count] = speed[k + 1];
    else
      continue;
    ++count;
  }
}

// 25 levels of 50 entries, one level per speed breakpoint: the level's map
// points, then synthetic entries with rising torques whose flows continue
// the line through the last two entries (with one real point, the line
// from (0.1249, 0.1249) through it; without any, the flow stays).
void LevelTable(EngineMapTables& t) {
  int cursor = 0;
  auto cursorSpeed = [&] {
    return cursor < kEngineMapPoints ? t.pointSpeed[cursor] : kUnsetMapSpeed;
  };
  for (int level = 0; level < kGridSpeeds; ++level) {
    const float breakpoint = t.grid.speedBreakpoints[level];
    float step = cursorSpeed() == 0.0f ? kZeroSpeedLevelStep : 0.0f;
    int real = 0;
    for (int q = 0; q < kGridTorques; ++q) {
      const int e = level * kGridTorques + q;  // position e + 1
      if (cursorSpeed() == breakpoint) {
        t.levelSpeed[e] = t.pointSpeed[cursor];
        t.levelTorque[e] = t.pointTorque[cursor];
        t.levelFlow[e] = t.pointFlow[cursor];
        ++cursor;
        ++real;
        continue;
      }
      const float prevSpeed = e > 0 ? t.levelSpeed[e - 1] : 0.0f;
      const float prevTorque = e > 0 ? t.levelTorque[e - 1] : 0.0f;
      const float prevFlow = e > 0 ? t.levelFlow[e - 1] : 0.0f;
      if (cursorSpeed() == kUnsetMapSpeed) {
        t.levelSpeed[e] = prevSpeed + step;
        step = 0.0f;
      } else {
        t.levelSpeed[e] = prevSpeed;
      }
      const float torque = prevTorque + static_cast<float>(e + 1);
      t.levelTorque[e] = torque;
      if (real == 0) {
        t.levelFlow[e] = prevFlow;
      } else if (real == 1) {
        const float start = static_cast<float>(kLevelEntries - 1) * kLoneLineSpacing;
        t.levelFlow[e] = LineThrough(start, start, prevTorque, prevFlow, torque);
      } else {
        t.levelFlow[e] =
            LineThrough(t.levelTorque[e - 2], t.levelFlow[e - 2], prevTorque, prevFlow, torque);
      }
    }
  }
}

// 50 torques from 0 to the largest torque of the map, evenly spaced.
void TorqueBreakpoints(EngineMapTables& t) {
  const float largest = *std::max_element(std::begin(t.pointTorque), std::end(t.pointTorque));
  float* b = t.grid.torqueBreakpoints;
  const float spacing = largest * kTorqueSpacing;
  b[0] = 0.0f;
  for (int i = 1; i < kGridTorques - 1; ++i) b[i] = static_cast<float>(i) * spacing;
  b[kGridTorques - 1] = largest;
}

// Row of each speed below the largest map speed interpolated over its level
// entries at the torque breakpoints; the rows from the largest map speed up
// scaled from the row below by the ratio of neighbouring abscissae of the
// last interpolated row.
void FuelFlowGrid(EngineMapTables& t) {
  EngineMapGrid& g = t.grid;
  std::fill(std::begin(g.flow), std::end(g.flow), 0.0f);
  float* x = t.scratch;
  float* y = t.scratch + kGridTorques;
  bool interpolated = false;
  for (int level = 0; level < kGridSpeeds; ++level) {
    const float breakpoint = g.speedBreakpoints[level];
    if (breakpoint < t.largestSpeed) {
      std::fill(x, x + 2 * kGridTorques, 0.0f);
      int count = 0;
      for (int e = 0; e < kLevelEntries && count < kGridTorques; ++e)
        if (t.levelSpeed[e] == breakpoint) {
          x[count] = t.levelTorque[e];
          y[count] = t.levelFlow[e];
          ++count;
        }
      interpolated = count >= 2;
      if (!interpolated) continue;  // an empty row stays 0
      for (int j = 0; j < kGridTorques; ++j)
        g.flow[level + kGridSpeeds * j] = Interpolate(g.torqueBreakpoints[j], x, y, count);
    } else if (level > 0 && interpolated) {
      for (int j = 0; j < kGridTorques; ++j)
        g.flow[level + kGridSpeeds * j] =
            g.flow[level - 1 + kGridSpeeds * j] * x[level] / x[level - 1];
    }
  }
}

// The full-load curve by speed, and its largest torque.
float SortFullLoadCurve(const EngineMaps& maps, EngineMapTables& t) {
  std::copy(std::begin(maps.ccmSpeed), std::end(maps.ccmSpeed), std::begin(t.ccmSpeed));
  std::copy(std::begin(maps.ccmTorque), std::end(maps.ccmTorque), std::begin(t.ccmTorque));
  SortByKeys(t.ccmSpeed, t.ccmTorque, nullptr);
  float reference = 0.0f;
  for (float torque : t.ccmTorque)
    if (torque != kUnsetMapSpeed && torque > reference) reference = torque;
  return reference;
}

}  // namespace

void Prepare(UsageContext& c) {
  if (c.sig.firstStep != 1) return;
  EngineMapTables& t = c.m.signal.engineMaps[c.inst];
  TakePoints(c.p.maps, t);
  SeparateDuplicates(t);
  SortByKeys(t.pointSpeed, t.pointTorque, t.pointFlow);
  SpeedBreakpoints(t);
  LevelTable(t);
  TorqueBreakpoints(t);
  FuelFlowGrid(t);
  c.sig.referenceTorque = SortFullLoadCurve(c.p.maps, t);
}

bool PqmSpeedsUsable(const float (&speeds)[kEngineMapPoints]) {
  int distinct = 0;
  bool allSet = true;
  for (int i = 0; i < kEngineMapPoints; ++i) {
    if (speeds[i] == kUnsetMapSpeed) {
      allSet = false;
      continue;
    }
    int same = 0;
    bool seenBefore = false;
    for (int j = 0; j < kEngineMapPoints; ++j)
      if (speeds[j] == speeds[i]) {
        ++same;
        seenBefore = seenBefore || j < i;
      }
    if (same > kMostPointsPerSpeed) return false;
    if (!seenBefore) ++distinct;
  }
  if (distinct < kFewestDistinctSpeeds) return false;
  // With every entry set, breakpoints beyond the distinct speeds would stay 0.
  return !(allSet && distinct < kGridSpeeds);
}

}  // namespace tqv::engine_maps
