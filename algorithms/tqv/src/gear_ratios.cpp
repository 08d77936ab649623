// Gear count and gear ratios of an instance. On its first step the learner
// fits a geometric progression A * B^gear through the stored ratios with the
// largest reliabilities and keeps every stored ratio within 10 % of it: the
// initial ratios the other blocks use all run long. From then on the ratio
// of the engaged gear is refined by an exponential filter whenever the
// drivetrain is steadily engaged, and each such sample counts towards the
// gear's reliability. The mission instance hands the learned description
// back to the host through the end-of-mission tau list.
#include "vehicle_usage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

namespace tqv::gear_ratios {

namespace {

constexpr int kFewestGears = 2;     // a gear count below it counts as 1
constexpr int kMostGears = 100;
constexpr int kFewestFitPoints = 3;
constexpr float kAboveFit = 1.1f;  // initial ratios within 10 % of the fit
constexpr float kBelowFit = 0.9f;
constexpr float kLearningSpeed = 5.0f;  // km/h; at or below it nothing is learned
constexpr uint8_t kLearningPedal = 4;   // percent
constexpr float kLearningGain = 0.02f;
constexpr float kRpmToRadPerSecond = 0.10471976f;
constexpr float kKmhToMetresPerSecond = 0.2777778f;
constexpr float kSlowestSpeed = 0.001f;  // km/h; the measured ratio divides by it at least
constexpr float kMostReliability = 1e8f;

enum : uint8_t { kStarting = 1, kLearning = 2 };  // learned-ratio chart

bool IsGear(int8_t gear) { return gear >= 1 && gear <= kGears; }

// Rows of the fit's work area ascending by key, by exchange: row i is
// swapped with every later row of a smaller key. Equal keys may change
// their order; the fit does not depend on the order within a group.
void SortRows(GearRatioStates& s) {
  for (int i = 0; i < kGears - 1; ++i)
    for (int j = i + 1; j < kGears; ++j)
      if (s.sortKey[i] > s.sortKey[j]) {
        std::swap(s.sortKey[i], s.sortKey[j]);
        std::swap(s.sortRatio[i], s.sortRatio[j]);
        std::swap(s.sortGear[i], s.sortGear[j]);
      }
}

// Up to three runs of equal keys from the top of the sorted rows: the points
// the fit trusts most. Answers their number of rows.
int CollectGroups(GearRatioStates& s) {
  int counts[kFitGroups] = {};
  int top = kGears;  // 1-based row where the next group begins
  for (int g = 0; g < kFitGroups; ++g) {
    if (top < 2) break;
    const float key = s.sortKey[top - 1];
    if (key == 0.0f) break;
    if (g >= 1 && counts[0] >= 3) break;
    if (g >= 2 && counts[1] >= 2) break;
    int run = 1;
    while (top - run >= 1 && s.sortKey[top - run - 1] == key) ++run;
    // A third group that reaches the first row counts as two rows.
    if (g == 2 && top - run == 0) run = 2;
    counts[g] = run;
    top -= run;
  }
  for (int g = 0; g < kFitGroups; ++g) s.groupCount[g] = static_cast<uint8_t>(counts[g]);
  return counts[0] + counts[1] + counts[2];
}

// Least squares over ln(ratio) against the gear number, through the n rows
// with the largest keys: sums in float, logarithm and exponent in double.
void FitLine(GearRatioStates& s, int n) {
  float sx = 0.0f, sy = 0.0f, sxy = 0.0f, sxx = 0.0f;
  for (int r = kGears - n; r < kGears; ++r) {
    const float x = s.sortGear[r];
    const float y = static_cast<float>(std::log(static_cast<double>(s.sortRatio[r])));
    sx += x;
    sy += y;
    sxy += x * y;
    sxx += x * x;
  }
  const float count = static_cast<float>(n);
  const float b = (count * sxy - sy * sx) / (count * sxx - sx * sx);
  s.baseB = static_cast<float>(std::exp(static_cast<double>(b)));
  s.scaleA = static_cast<float>(std::exp(static_cast<double>((sy - sx * b) / count)));
}

void GeometricFit(GearRatioStates& s, const Parameters& p, int8_t gearCount) {
  if (s.fitDone == 1) return;
  for (int k = 0; k < kGears; ++k) {
    s.sortKey[k] = p.tauReliability[k];
    s.sortRatio[k] = p.tauRatio[k];
    s.sortGear[k] = static_cast<float>(k + 1);
  }
  SortRows(s);
  const int n = CollectGroups(s);
  if (n < kFewestFitPoints || gearCount < kFewestGears) {
    s.scaleA = 0.0f;
    s.baseB = 0.0f;
    s.pointCount = 0;
  } else {
    FitLine(s, n);
    s.pointCount = static_cast<uint8_t>(n);
  }
  s.fitDone = 1;
}

}  // namespace

void Init(Model& m, int inst) {
  GearRatioStates& s = m.state.gearRatios[inst];
  std::memset(&s, 0, sizeof s);
  std::copy(std::begin(m.params.tauReliability), std::end(m.params.tauReliability),
            std::begin(s.reliabilityCount));
}

void GearCount(UsageContext& c) {
  int candidate = std::max<int>(c.s.held.gearCountCandidate, c.gear);
  if (candidate < kFewestGears)
    candidate = 1;
  else if (candidate >= kMostGears)
    candidate = kMostGears;
  c.sig.gearCountCandidate = static_cast<int8_t>(candidate);
  c.sig.gearCount = GearValid(c.p, c.a) ? c.sig.gearCountCandidate : c.s.held.gearCount;
}

void InitialRatios(UsageContext& c) {
  GearRatioStates& s = c.m.state.gearRatios[c.inst];
  GearRatioSignals& out = c.m.signal.gearRatios[c.inst];
  GeometricFit(s, c.p, c.sig.gearCount);
  // A point count beyond the table (a damaged restore) counts as no fit.
  const bool fitted = s.pointCount > 0 && s.pointCount <= kGears;
  for (int k = 0; k < kGears; ++k) {
    const double power = std::pow(static_cast<double>(s.baseB), k + 1);
    out.fitted[k] = fitted ? s.scaleA * static_cast<float>(power) : 0.0f;
    const float stored = c.p.tauRatio[k];
    const float high = kAboveFit * out.fitted[k];
    const float low = kBelowFit * out.fitted[k];
    float initial = stored;
    if (fitted && stored > high)
      initial = high;
    else if (fitted && stored < low)
      initial = low;
    c.sig.initialRatio[k] = initial;
  }
}

void SecondGearCountClamp(UsageContext& c) {
  const int8_t count = c.sig.gearCount;
  c.sig.gearCountCoastDown = count < kFewestGears ? 1 : count >= kMostGears ? kMostGears : count;
}

void Learning(UsageContext& c) {
  GearRatioStates& s = c.m.state.gearRatios[c.inst];
  GearRatioSignals& out = c.m.signal.gearRatios[c.inst];
  const float v = c.in.in12;
  const int8_t gear = c.gear;
  const bool engaged = gear == c.s.held.previousGear && gear > 0;
  out.sampleEnable = v > kLearningSpeed && c.in.in6 >= kLearningPedal && engaged ? 1.0f : 0.0f;
  const bool sample = out.sampleEnable > 0.0f && IsGear(gear);
  if (sample) s.reliabilityCount[gear - 1] += 1.0f;

  const float speed = v >= kSlowestSpeed ? v : kSlowestSpeed;
  out.measuredRatio = (c.in.in4 * kRpmToRadPerSecond) / (speed * kKmhToMetresPerSecond);

  switch (s.learnedChart) {
    case kStarting:
    case kLearning:
      s.learnedChart = kLearning;
      if (sample)
        s.learned[gear - 1] =
            (1.0f - kLearningGain) * s.learned[gear - 1] + kLearningGain * out.measuredRatio;
      break;
    default:  // first step: learning starts from the initial ratios
      std::copy(std::begin(c.sig.initialRatio), std::end(c.sig.initialRatio),
                std::begin(s.learned));
      s.learnedChart = kStarting;
      break;
  }

  if (!c.mission) return;
  const AcceptanceSignals& a = c.a;
  const bool trusted = a.vehicleSpeed != 0 && a.engineSpeed != 0 && a.pedal != 0 &&
                       a.torqueInputs != 0 && GearValid(c.p, a);
  for (int k = 0; k < kGears; ++k) {
    c.sig.tauRatio[k] = trusted ? s.learned[k] : c.sig.initialRatio[k];
    c.sig.tauReliability[k] = trusted ? Limit(s.reliabilityCount[k], 0.0f, kMostReliability)
                                      : c.p.tauReliability[k];
  }
}

}  // namespace tqv::gear_ratios
