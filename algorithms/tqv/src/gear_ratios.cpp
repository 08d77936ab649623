// Gear count and gear ratios of an instance. Until the ratio learner is
// built, the instance works with the gearbox description the host stored:
// the gear count copied at the instance's initialisation, the stored
// ratios as initial ratios, and the stored ratios and reliabilities for
// the end-of-mission tau list.
#include "vehicle_usage.h"

#include <algorithm>
#include <iterator>

namespace tqv::gear_ratios {

void GearCount(UsageContext& c) {
  c.sig.gearCountCandidate = c.s.held.gearCountCandidate;
  c.sig.gearCount = c.s.held.gearCount;
}

void InitialRatios(UsageContext& c) {
  std::copy(std::begin(c.p.tauRatio), std::end(c.p.tauRatio), std::begin(c.sig.initialRatio));
}

void SecondGearCountClamp(UsageContext& c) { c.sig.gearCountCoastDown = c.sig.gearCount; }

void Learning(UsageContext& c) {
  if (!c.mission) return;
  std::copy(std::begin(c.p.tauRatio), std::end(c.p.tauRatio), std::begin(c.sig.tauRatio));
  std::copy(std::begin(c.p.tauReliability), std::end(c.p.tauReliability),
            std::begin(c.sig.tauReliability));
}

}  // namespace tqv::gear_ratios
