/*
 * Interpolates between the label centres to find where the bar ends. Above the setpoint the right
 * end moves, below it the left end, and within 0.2 of it the bar fills the container.
 */
#include "temp_bar_geometry.h"

bool ComputeTempBar(const TempBarLayout& layout, float middle, float low, float high, float t, bool grey,
                    TempBarExtent& extent) {
  const int W = layout.width;
  if (W == 0) return false;
  const int cL = layout.lowLeft + layout.lowWidth / 2;
  const int cM = layout.middleLeft + layout.middleWidth / 2;
  const int cH = layout.highLeft + layout.highWidth / 2;
  extent = {0, W, kBarInBand};
  if (t >= middle + 0.2f) {
    const bool hot = t >= high;
    extent.colour = hot ? kBarHot : kBarNear;
    if (high != middle) {
      const int e = static_cast<int>(static_cast<float>(cH - cM) / (high - middle) * (t - middle)) + cM;
      extent.width = e;
      const int pastHigh = layout.highLeft + layout.highWidth;
      // At exactly the high limit e is only the label's centre; a label from 520 to 600 gives 560,
      // widened to 601 to clear it.
      if (hot && e <= pastHigh) extent.width = pastHigh + 1;
    }
  } else if (t < middle - 0.2f) {
    extent.colour = t <= low ? kBarCold : kBarNear;
    if (low != middle) {
      int s = static_cast<int>(static_cast<float>(cM - cL) / (middle - low) * (t - low)) + cL;
      // Far below the low limit the scale runs off the container's left edge.
      if (s < 0) s = 0;
      extent.left = s;
      extent.width = W - s;
    }
  }
  if (grey) extent.colour = kBarGrey;
  return true;
}
