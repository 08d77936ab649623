// Where the temperature bar's rectangle goes inside its container, from the
// laid-out label panels (left edges relative to the container), the limits
// and the temperature. Halves are rounded down, scaled ends truncated.
#pragma once

#include <cstdint>

struct TempBarLayout {
  int width = 0;  // the container's
  int lowLeft = 0, lowWidth = 0;
  int middleLeft = 0, middleWidth = 0;
  int highLeft = 0, highWidth = 0;
};

struct TempBarExtent {
  int left = 0;
  int width = 0;
  uint32_t colour = 0;
};

constexpr uint32_t kBarInBand = 0xFF00FF00;
constexpr uint32_t kBarNear = 0xFF008000;
constexpr uint32_t kBarHot = 0xFFFF0000;
constexpr uint32_t kBarCold = 0xFFADD8E6;
constexpr uint32_t kBarGrey = 0xFF808080;

// False (the bar left as it is) for a container of width 0. A side whose
// limit equals the middle fills the whole container in that side's colour.
bool ComputeTempBar(const TempBarLayout& layout, float middle, float low, float high, float t, bool grey,
                    TempBarExtent& extent);
