// Fixed sizes and type layouts of the driving-style library's lists.
#pragma once

#include "tqv_layout.h"

#include <algo/algo_types.h>

#include <cstdint>

namespace tqv {

inline constexpr int kSizeIn = 33;
inline constexpr int kSizeOutMission = kMissionOutputs;
inline constexpr int kSizeOutTrip = kTripOutputs;
inline constexpr int kSizeOutGlobal = kGlobalOutputs;
inline constexpr int kSizeOutEndMissionOff = kEndMissionValues;
inline constexpr int kSizeOutEndMissionTau = 1 + 2 * kGears;
inline constexpr int kSizeParameters = 6;
inline constexpr int kSizeTauParameters = 1 + 2 * kGears;

inline constexpr int kVersionNumber = 2;
inline constexpr int kBuildNumber = 175;

// Codes the step compares for inputs 0 to 26 before it reads a value; LatchValue must read the
// field that fits the code.
inline constexpr uint32_t kInputType[kSizeIn] = {
    9, 9, 1, 1, 9, 6, 6, 9, 5, 5, 5, 9, 9, 9, 6, 6, 9,   // 0..16
    9, 9, 9, 9, 6, 5, 5, 6, 9, 9, 9, 9, 9, 9, 9, 9};     // 17..32

// Mission and trip outputs share their codes for indices 0 to 53.
constexpr uint32_t MissionOutputType(int i) {
  // Below 50 each group of five has its byte at offset 2 (2, 7, 12 up to 47); above 53 the odd
  // indices are bytes. kMissionLatchedFlags follows the same pattern.
  if (i < 50) return i % 5 == 2 ? TYPE_VAL_UINT8 : TYPE_VAL_DOUBLE;
  if (i < 54) return i == 51 ? TYPE_VAL_UINT8 : TYPE_VAL_DOUBLE;
  return i % 2 == 0 ? TYPE_VAL_DOUBLE : TYPE_VAL_UINT8;
}

// The entries with code 5 (0, 1, 3, 6) are those kSignedGlobals sign-extends.
inline constexpr uint32_t kGlobalType[kSizeOutGlobal] = {5, 5, 1, 5, 1, 1, 5, 1, 1, 9, 9, 9, 9, 9, 1};

}  // namespace tqv
