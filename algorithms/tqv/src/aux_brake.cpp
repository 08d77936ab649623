// Auxiliary-brake usage of an instance: how often braking from speed was
// done with the service brake alone rather than with the retarders and the
// engine brake. A usage score over the whole run of the instance and, in
// the mission instance, a neglect event after three neglectful braking
// episodes in a row.
#include "tqv_blocks.h"
#include "vehicle_usage.h"

#include <algorithm>
#include <cstring>

namespace tqv::aux_brake {

namespace {

constexpr float kMovingSpeed = 5.0f;       // km/h; the charts start once above it
constexpr float kEpisodeStartSpeed = 40.0f;
constexpr float kEpisodeHoldSpeed = 30.0f;
constexpr float kBand1Below = 50.0f;       // band 2 lies strictly between these
constexpr float kBand3Above = 60.0f;
constexpr float kNeglectRatio[kSpeedBands] = {0.3f, 0.25f, 0.2f};
constexpr int8_t kNeglectfulEpisodes = 3;
constexpr float kLeastBrakingSteps = 0.00001f;

// Episode machine; the high-speed braking latch shares its first two states.
enum : uint8_t { kWaitingForMovement = 1, kIdle = 2, kInEpisode = 3 };
constexpr uint8_t kSeen = 3;
// Band accumulators.
enum : uint8_t { kBandWaiting = 1, kBandRunning = 2 };

struct Step {
  float v;            // vehicle speed, km/h
  bool braking;       // the instance's braking flag
  bool exclusion;     // braking exclusion switch set
  bool serviceBrake;  // service-brake switch set
};

void EpisodeMachine(AuxBrakeStates& s, const Step& x) {
  switch (s.episodeChart) {
    case kWaitingForMovement:
      if (x.v > kMovingSpeed) s.episodeChart = kIdle;
      break;
    case kIdle:
      if (x.braking && x.v > kEpisodeStartSpeed && !x.exclusion) {
        s.episodeChart = kInEpisode;
        s.episodeActive = 1;
      } else {
        s.episodeEnded = 0;
      }
      break;
    case kInEpisode:
      if (!(x.braking && x.v >= kEpisodeHoldSpeed)) {
        s.episodeChart = kIdle;
        s.episodeActive = 0;
        s.episodeEnded = 1;
      }
      break;
    default:  // first step, or a state word a restore damaged
      s.episodeChart = kWaitingForMovement;
      s.episodeActive = 0;
      break;
  }
}

bool InBand(int band, float v) {
  switch (band) {
    case 0: return v < kBand1Below;
    case 1: return v > kBand1Below && v < kBand3Above;
    default: return v > kBand3Above;
  }
}

void CountBandStep(AuxBrakeStates& s, int band, bool hit) {
  s.bandTotal[band] += 1.0f;
  if (hit) s.bandHits[band] += 1.0f;
  s.bandRatio[band] = s.bandHits[band] / s.bandTotal[band];
}

// Share of the episode's steps braked with the service brake alone in each
// speed band; the ratio keeps its last value between episodes.
void BandRatios(AuxBrakeStates& s, const Step& x, bool serviceBrakeAlone) {
  const bool enabled = s.episodeActive != 0;
  for (int band = 0; band < kSpeedBands; ++band) {
    const bool hit = serviceBrakeAlone && InBand(band, x.v);
    uint8_t& chart = s.bandChart[band];
    switch (chart) {
      case kBandWaiting:
        if (enabled) {
          chart = kBandRunning;
          CountBandStep(s, band, hit);
        }
        break;
      case kBandRunning:
        if (enabled) {
          CountBandStep(s, band, hit);
        } else {
          chart = kBandWaiting;
          s.bandTotal[band] = 0.0f;
          s.bandHits[band] = 0.0f;
        }
        break;
      default:
        chart = kBandWaiting;
        s.bandTotal[band] = 0.0f;
        s.bandHits[band] = 0.0f;
        break;
    }
  }
}

// Judged while the ended flag is set; answers the event of this step.
bool NeglectDecision(AuxBrakeStates& s) {
  if (s.episodeEnded == 0) return false;
  bool neglectful = false;
  for (int band = 0; band < kSpeedBands; ++band)
    neglectful = neglectful || s.bandRatio[band] > kNeglectRatio[band];
  if (!neglectful) {
    s.neglectCounter = 0;
    return false;
  }
  s.neglectCounter = static_cast<int8_t>(s.neglectCounter + 1);
  if (s.neglectCounter < kNeglectfulEpisodes) return false;
  s.neglectCounter = 0;
  return true;
}

// Usage counters of the episodes; answers the raw score.
float RawScore(const Model& m, int inst, AuxBrakeStates& s, const Step& x) {
  const InputLatch& in = m.input;
  const AcceptanceSignals& a = m.signal.acceptance[inst];
  const bool engineBrake = in.valid[20] != 0 && in.in20 > 0.0f;
  const bool retarderB = (in.in9 >= 0 && engineBrake) || in.in9 < -1;
  const bool retarderA = (a.retarderATorque >= 0 && engineBrake) || a.retarderATorque < 0;
  if (s.episodeActive != 0) {
    if (x.serviceBrake && !retarderB && !retarderA) s.serviceBrakeOnlySteps += 1.0f;
    if (x.serviceBrake && retarderB && !retarderA) s.retarderBOnlySteps += 1.0f;
    if (x.serviceBrake || retarderB || retarderA) s.brakingSteps += 1.0f;
  }
  const float meanSpeed = m.state.usage[inst].meanDrivingSpeed;
  const float f = std::min(1.0f, 0.8f + 0.005f * meanSpeed);
  const float n = std::max(s.brakingSteps, kLeastBrakingSteps);
  return (1.0f - (s.serviceBrakeOnlySteps + 0.5f * s.retarderBOnlySteps) / (f * n)) * 100.0f;
}

void HighSpeedLatch(AuxBrakeStates& s, const Step& x) {
  switch (s.latchChart) {
    case kWaitingForMovement:
      if (x.v > kMovingSpeed) s.latchChart = kIdle;
      break;
    case kIdle:
      if (x.braking && x.v > kEpisodeStartSpeed) {
        s.latchChart = kSeen;
        s.latchSeen = 1;
      }
      break;
    case kSeen:
      break;
    default:
      s.latchChart = kWaitingForMovement;
      s.latchSeen = 0;
      break;
  }
}

}  // namespace

void init(Model& m, int inst) {
  AuxBrakeStates& s = m.state.auxBrake[inst];
  std::memset(&s, 0, sizeof s);
  s.scoreMemory = NA;
  AuxBrakeOutputs& o = m.signal.auxBrake[inst];
  o.score = NA;
  o.scoreValid = 0;
  o.neglectEvent = 0;
}

void run(Model& m, int inst) {
  AuxBrakeStates& s = m.state.auxBrake[inst];
  const InputLatch& in = m.input;
  const AcceptanceSignals& a = m.signal.acceptance[inst];
  const Step x{in.in12, m.signal.usage[inst].brakingFlag != 0, in.in3 != 0, in.in2 != 0};

  EpisodeMachine(s, x);
  const int16_t selectedRetarder = a.retarderAPlausible != 0 ? in.in8 : in.in9;
  BandRatios(s, x, x.serviceBrake && selectedRetarder >= 0);
  const bool neglect = NeglectDecision(s);
  const float raw = RawScore(m, inst, s, x);
  HighSpeedLatch(s, x);

  const bool warm = WarmedUp(m, inst);
  const bool inputsOk = a.timeAccepted != 0 && a.serviceBrakeValid != 0 && a.retarderA != 0 &&
                        a.retarderB != 0 && a.vehicleSpeed != 0;
  const bool update = inputsOk && !x.exclusion && a.exclusionValid != 0 && s.latchSeen != 0;
  AuxBrakeOutputs& o = m.signal.auxBrake[inst];
  if (update)
    o.score = warm ? Limit(raw, 0.0f, 100.0f) : NA;
  else
    o.score = s.scoreMemory;
  o.scoreValid = s.latchSeen != 0 && warm && inputsOk && o.score != NA ? 1 : 0;
  // The trip instance has no neglect event.
  o.neglectEvent = inst == kMission && warm && neglect && update ? 1 : 0;
  s.scoreMemory = o.score;
}

}  // namespace tqv::aux_brake
