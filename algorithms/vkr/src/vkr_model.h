// The driver-attention model: one static instance stepped every 40 ms by
// VKR_Step. It conditions the latched vehicle signals, keeps a once-a-second
// bookkeeping (current gear, distance, upshifts, learning, load average),
// filters speed and steering angle in saturating fixed point, decides when
// the driver may be monitored and integrates excess steering activity into
// the attention index with its two warning timers. The exports and the
// white-box tests call it; the host serialises every call, so nothing here
// locks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hu::vkr {

inline constexpr int kInputCount = 12;
inline constexpr int kOutputCount = 6;

// Model copy of the input list plus the inputs the library sets itself.
struct ModelInputs {
  float steeringAngle = 0;   // 0: degrees
  float speed = 0;           // 1: km/h
  uint8_t flag2 = 0;         // 2, 3: both 0 to monitor
  uint8_t flag3 = 0;
  int8_t selector = 0;       // 4: gear selector
  float load = 0;            // 5
  float curvature6 = 0;      // 6, 7: their difference gives the path curvature
  float curvature7 = 0;
  uint8_t unused8 = 0;       // 8: latched, not used
  int16_t halfGear9 = 0;     // 9, 10: split the selector position into two gears
  int16_t halfGear10 = 0;
  int16_t gearboxKind = 0;   // 11: 3 or more is the split gearbox
  uint8_t valid[kInputCount] = {};
  float referenceOffset = 0;
  float steeringLimit = 0;
  uint8_t enable = 0;
};

// Active state of each chart; 0 means the chart has not been entered and
// enters its default state at its next execution.
enum ConditionChart : uint8_t { kCondNotEntered = 0, kCondOff = 1, kCondOn = 2, kCondConfirmed = 3 };
enum MonitorChart : uint8_t {
  kMonNotEntered = 0, kMonImplausible = 1, kMonWaiting = 2, kMonSteady = 3, kMonMonitoring = 4
};
enum LearningChart : uint8_t { kLearnNotEntered = 0, kLearnWaiting = 1, kLearnLearned = 2 };
enum LoadChart : uint8_t { kLoadNotEntered = 0, kLoadAveraging = 1, kLoadPaused = 2 };

// Monitoring state reported as output 4.
enum MonitoringState : uint8_t {
  kStateImplausible = 0, kStateWaiting = 1, kStateSteady = 2, kStateMonitoring = 3
};

inline constexpr uint8_t kModeStopped = 0;
inline constexpr uint8_t kModeRunning = 2;

// Everything that persists from step to step: saved by VKR_GetState,
// zeroed at load and by VKR_Reset. EncodeState/DecodeState give its fixed
// 196-byte form.
struct ModelState {
  uint8_t mode = 0;
  uint8_t conditionChart = 0;
  uint8_t monitorChart = 0;
  uint8_t learningChart = 0;
  uint8_t loadChart = 0;
  int8_t tickCounter = 0;
  int8_t prevRawGear = 0;
  int8_t currentGear = 0;
  uint8_t holdCounter = 0;
  uint8_t upshiftCount = 0;
  uint8_t learningFlag = 0;
  uint8_t conditionFlag = 0;
  uint8_t confirmedFlag = 0;
  uint8_t monitoringState = 0;
  uint8_t prevCondition = 0;
  uint8_t prevEnableActivity = 0;
  uint8_t prevEnableAttention = 0;
  uint8_t prevAbove2 = 0;
  uint8_t prevAbove1 = 0;
  float prevTickSpeed = 0;
  float distance = 0;
  float averagedLoad = 0;
  int32_t pauseCounter = 0;
  float timeInCondition = 0;
  // Speed low-pass: input (7 fraction bits) and output delay lines.
  int32_t speedX1 = 0, speedX2 = 0, speedY1 = 0, speedY2 = 0;
  // Steering filter: x(k-1) ... x(k-8), 6 fraction bits.
  int32_t steerX[8] = {};
  // Band-pass: x(k-1), x(k-2) (20 fraction bits), y(k-1) ... y(k-4) (21).
  int32_t bandX1 = 0, bandX2 = 0;
  int32_t bandY[4] = {};
  // Activity low-pass: q(k-1), q(k-2) (27 fraction bits) and outputs.
  uint32_t activityQ1 = 0, activityQ2 = 0;
  int32_t activityY1 = 0, activityY2 = 0;
  float prevBandPassed = 0;
  float prevDeviation = 0;
  float integral = 0;
  int32_t warningCount2 = 0;
  int32_t warningCount1 = 0;
};

inline constexpr size_t kStateBlockSize = 196;
void EncodeState(const ModelState& state, unsigned char* block);
// Any bit pattern gives a usable state: an unknown chart value reads as
// "not entered".
[[nodiscard]] ModelState DecodeState(const unsigned char* block);

// Values recomputed in every step (held where a part of the model does not
// run); not saved.
struct ModelSignals {
  float speed = 0;                 // S, clamped 0 ... 120
  bool speedPlausible = false;
  bool inputsPlausible = false;
  bool selectorPlausible = false;
  bool halfGearsPlausible = false;
  bool splitGearbox = false;
  bool tick = false;
  int8_t rawGear = 0;
  float curvature = 0;             // held between ticks
  int32_t speedFilterRaw = 0;      // y(k), 22 fraction bits
  float filteredSpeed = 0;
  float load = 0;                  // averaged load clamped 5000 ... 60000
  float referenceActivity = 0;
  int32_t steeringFixed = 0;       // x(k), 6 fraction bits
  int32_t steeringFilterRaw = 0;   // y, 20 fraction bits
  float filteredSteering = 0;
  int32_t clampedSteering = 0;
  bool condition = false;
  bool flag180 = false;
  int32_t bandPassRaw = 0;
  float bandPassed = 0;
  float rate = 0;
  float magnitude = 0;
  uint32_t magnitudeFixed = 0;     // q, 27 fraction bits
  int32_t activityRaw = 0;
  float steeringActivity = 0;
  float deviation = 0;
  float attentionIndex = 0;
  bool above2 = false;
  bool above1 = false;
  bool warning2 = false;           // as reported: only while monitoring
  bool warning1 = false;
  // Warning thresholds are disarmed until the first tick after load.
  float armed = 0;
};

struct Model {
  ModelInputs in;
  ModelState state;
  ModelSignals sig;
};

// The library's one model, zero at load.
Model& TheModel();

// One model step with in.enable as it stands.
void StepModel(Model& model);

// VKR_Reset: a run with the enable at 0, one with the enable at 1, then the
// state block is zeroed. Inputs and signals survive.
void ResetModel(Model& model);

}  // namespace hu::vkr
