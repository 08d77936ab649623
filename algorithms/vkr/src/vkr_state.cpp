// Fixed little-endian form of the model's state block. The offsets never
// move: saved states must stay readable by every build of version 1.
#include "vkr_model.h"

#include <algo/algo_common.h>

#include <bit>
#include <cstring>

namespace hu::vkr {

namespace {

// Converts the model's persistent state to and from a fixed 196-byte little-endian block, one
// field at a time, so the bytes do not depend on how the compiler lays out the struct. EncodeState
// and DecodeState share one offset table and must stay mirror images: a field written by one and
// not read by the other would come back as its default. Floats travel as raw bit patterns and
// signed values as two's complement. The four chart bytes alone pass a range check on the way back
// in.
enum StateOffset : size_t {
  kOffMode = 0,
  kOffConditionChart = 1,
  kOffMonitorChart = 2,
  kOffLearningChart = 3,
  kOffLoadChart = 4,
  kOffTickCounter = 5,
  kOffPrevRawGear = 6,
  kOffCurrentGear = 7,
  kOffHoldCounter = 8,
  kOffUpshiftCount = 9,
  kOffLearningFlag = 10,
  kOffConditionFlag = 11,
  kOffConfirmedFlag = 12,
  kOffMonitoringState = 13,
  kOffPrevCondition = 14,
  kOffPrevEnableActivity = 15,
  kOffPrevEnableAttention = 16,
  kOffPrevAbove2 = 17,
  kOffPrevAbove1 = 18,
  // 19 reserved
  kOffPrevTickSpeed = 20,
  kOffDistance = 24,
  kOffAveragedLoad = 28,
  kOffPauseCounter = 32,
  kOffTimeInCondition = 36,
  kOffSpeedX1 = 40,
  kOffSpeedX2 = 44,
  kOffSpeedY1 = 48,
  kOffSpeedY2 = 52,
  // The eight words hold steerX[0] ... steerX[7], so the last one sits at 56 + 4 * 7 = 84 and the
  // next field starts at 88.
  kOffSteerX = 56,        // 8 words
  kOffBandX1 = 88,
  kOffBandX2 = 92,
  kOffBandY = 96,         // 4 words
  kOffActivityQ1 = 112,
  kOffActivityQ2 = 116,
  kOffActivityY1 = 120,
  kOffActivityY2 = 124,
  kOffPrevBandPassed = 128,
  kOffPrevDeviation = 132,
  kOffIntegral = 136,
  kOffWarningCount2 = 140,
  kOffWarningCount1 = 144,
  // 144 + 4 for the last counter gives 148, which leaves 48 bytes of room. A field added there
  // reads as zero from a block saved without it, because the encoder clears the whole block first.
  kOffEnd = 148,          // 148 ... 195 reserved, zero
};
// The arrays are the places where an offset is easy to get wrong: 56 + 32 = 88 here and 96 + 16 =
// 112 below. A longer delay line would otherwise overwrite its neighbour.
static_assert(kOffSteerX + 8 * 4 == kOffBandX1);
static_assert(kOffBandY + 4 * 4 == kOffActivityQ1);
static_assert(kOffEnd <= kStateBlockSize);
// The size is repeated as a literal so that changing the constant in the header stops the build
// here, since blocks already saved have this length.
static_assert(kStateBlockSize == 196);

using algo::GetLe32;
using algo::PutLe32;

void PutU8(unsigned char* b, size_t off, uint8_t v) { b[off] = v; }
// The cast keeps the bit pattern, so gear -1 is stored as 0xFF and GetS8 turns 0xFF back into -1.
void PutS8(unsigned char* b, size_t off, int8_t v) { b[off] = static_cast<uint8_t>(v); }
void PutU32(unsigned char* b, size_t off, uint32_t v) { PutLe32(b + off, v); }
void PutS32(unsigned char* b, size_t off, int32_t v) { PutLe32(b + off, static_cast<uint32_t>(v)); }
// Copying the bits rather than converting the value makes the round trip exact, which a resumed
// filter or integral needs to continue with identical results.
void PutF32(unsigned char* b, size_t off, float v) { PutLe32(b + off, std::bit_cast<uint32_t>(v)); }

int8_t GetS8(const unsigned char* b, size_t off) { return static_cast<int8_t>(b[off]); }
uint32_t GetU32(const unsigned char* b, size_t off) { return GetLe32(b + off); }
int32_t GetS32(const unsigned char* b, size_t off) { return static_cast<int32_t>(GetLe32(b + off)); }
float GetF32(const unsigned char* b, size_t off) { return std::bit_cast<float>(GetLe32(b + off)); }

// A chart value the model does not know means "not entered".
uint8_t GetChart(const unsigned char* b, size_t off, uint8_t last) {
  // The bound is inclusive. With last = 2 for the load chart, a stored 2 stays 2 and a stored 3
  // becomes 0, so the chart enters its default state at its next execution.
  return b[off] <= last ? b[off] : 0;
}

}  // namespace

void EncodeState(const ModelState& s, unsigned char* b) {
  // Clears reserved byte 19 and the tail from 148 on, which no line below writes. Equal states
  // therefore give equal bytes, and blocks can be compared with memcmp. The caller must supply all
  // 196 bytes.
  std::memset(b, 0, kStateBlockSize);
  PutU8(b, kOffMode, s.mode);
  PutU8(b, kOffConditionChart, s.conditionChart);
  PutU8(b, kOffMonitorChart, s.monitorChart);
  PutU8(b, kOffLearningChart, s.learningChart);
  PutU8(b, kOffLoadChart, s.loadChart);
  PutS8(b, kOffTickCounter, s.tickCounter);
  PutS8(b, kOffPrevRawGear, s.prevRawGear);
  PutS8(b, kOffCurrentGear, s.currentGear);
  PutU8(b, kOffHoldCounter, s.holdCounter);
  PutU8(b, kOffUpshiftCount, s.upshiftCount);
  PutU8(b, kOffLearningFlag, s.learningFlag);
  PutU8(b, kOffConditionFlag, s.conditionFlag);
  PutU8(b, kOffConfirmedFlag, s.confirmedFlag);
  PutU8(b, kOffMonitoringState, s.monitoringState);
  PutU8(b, kOffPrevCondition, s.prevCondition);
  PutU8(b, kOffPrevEnableActivity, s.prevEnableActivity);
  PutU8(b, kOffPrevEnableAttention, s.prevEnableAttention);
  PutU8(b, kOffPrevAbove2, s.prevAbove2);
  PutU8(b, kOffPrevAbove1, s.prevAbove1);
  PutF32(b, kOffPrevTickSpeed, s.prevTickSpeed);
  PutF32(b, kOffDistance, s.distance);
  PutF32(b, kOffAveragedLoad, s.averagedLoad);
  PutS32(b, kOffPauseCounter, s.pauseCounter);
  PutF32(b, kOffTimeInCondition, s.timeInCondition);
  PutS32(b, kOffSpeedX1, s.speedX1);
  PutS32(b, kOffSpeedX2, s.speedX2);
  PutS32(b, kOffSpeedY1, s.speedY1);
  PutS32(b, kOffSpeedY2, s.speedY2);
  // Each word is written at its own offset, oldest sample last, in the same order in which
  // DecodeState reads them.
  for (size_t k = 0; k < 8; ++k) PutS32(b, kOffSteerX + 4 * k, s.steerX[k]);
  PutS32(b, kOffBandX1, s.bandX1);
  PutS32(b, kOffBandX2, s.bandX2);
  for (size_t k = 0; k < 4; ++k) PutS32(b, kOffBandY + 4 * k, s.bandY[k]);
  PutU32(b, kOffActivityQ1, s.activityQ1);
  PutU32(b, kOffActivityQ2, s.activityQ2);
  PutS32(b, kOffActivityY1, s.activityY1);
  PutS32(b, kOffActivityY2, s.activityY2);
  PutF32(b, kOffPrevBandPassed, s.prevBandPassed);
  PutF32(b, kOffPrevDeviation, s.prevDeviation);
  PutF32(b, kOffIntegral, s.integral);
  PutS32(b, kOffWarningCount2, s.warningCount2);
  PutS32(b, kOffWarningCount1, s.warningCount1);
}

// Builds a separate state and returns it by value, so decoding alone changes no running model.
ModelState DecodeState(const unsigned char* b) {
  ModelState s;
  s.mode = b[kOffMode];
  // The last argument is the highest enumerator of that chart. If a chart gains a state, this
  // bound has to follow, or the new state is decoded as not entered.
  s.conditionChart = GetChart(b, kOffConditionChart, kCondConfirmed);
  s.monitorChart = GetChart(b, kOffMonitorChart, kMonMonitoring);
  s.learningChart = GetChart(b, kOffLearningChart, kLearnLearned);
  s.loadChart = GetChart(b, kOffLoadChart, kLoadPaused);
  s.tickCounter = GetS8(b, kOffTickCounter);
  s.prevRawGear = GetS8(b, kOffPrevRawGear);
  s.currentGear = GetS8(b, kOffCurrentGear);
  s.holdCounter = b[kOffHoldCounter];
  s.upshiftCount = b[kOffUpshiftCount];
  s.learningFlag = b[kOffLearningFlag];
  s.conditionFlag = b[kOffConditionFlag];
  s.confirmedFlag = b[kOffConfirmedFlag];
  s.monitoringState = b[kOffMonitoringState];
  s.prevCondition = b[kOffPrevCondition];
  s.prevEnableActivity = b[kOffPrevEnableActivity];
  s.prevEnableAttention = b[kOffPrevEnableAttention];
  s.prevAbove2 = b[kOffPrevAbove2];
  s.prevAbove1 = b[kOffPrevAbove1];
  s.prevTickSpeed = GetF32(b, kOffPrevTickSpeed);
  s.distance = GetF32(b, kOffDistance);
  s.averagedLoad = GetF32(b, kOffAveragedLoad);
  s.pauseCounter = GetS32(b, kOffPauseCounter);
  s.timeInCondition = GetF32(b, kOffTimeInCondition);
  s.speedX1 = GetS32(b, kOffSpeedX1);
  s.speedX2 = GetS32(b, kOffSpeedX2);
  s.speedY1 = GetS32(b, kOffSpeedY1);
  s.speedY2 = GetS32(b, kOffSpeedY2);
  for (size_t k = 0; k < 8; ++k) s.steerX[k] = GetS32(b, kOffSteerX + 4 * k);
  s.bandX1 = GetS32(b, kOffBandX1);
  s.bandX2 = GetS32(b, kOffBandX2);
  for (size_t k = 0; k < 4; ++k) s.bandY[k] = GetS32(b, kOffBandY + 4 * k);
  s.activityQ1 = GetU32(b, kOffActivityQ1);
  s.activityQ2 = GetU32(b, kOffActivityQ2);
  s.activityY1 = GetS32(b, kOffActivityY1);
  s.activityY2 = GetS32(b, kOffActivityY2);
  s.prevBandPassed = GetF32(b, kOffPrevBandPassed);
  s.prevDeviation = GetF32(b, kOffPrevDeviation);
  s.integral = GetF32(b, kOffIntegral);
  s.warningCount2 = GetS32(b, kOffWarningCount2);
  s.warningCount1 = GetS32(b, kOffWarningCount1);
  return s;
}

}  // namespace hu::vkr
