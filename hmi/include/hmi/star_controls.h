// The star ratings of the mission summary pages: StarControl, one star
// shown empty, half or full through the visual states of its document,
// and StarBarControl, five stars with a percentage on their right, which
// turns a rating in half stars (0 to 10) and a percentage into that
// display. The summary pages call SetRating on the bar directly. UI thread.
#pragma once

#include <hmi/control_frame.h>

enum StarState : DWORD {
  kStarEmpty = 0,
  kStarHalf = 1,
  kStarFull = 2,
};

class C_StarControl : public CTqvControl<C_StarControl> {
 public:
  static constexpr ControlRow kRow = kRowStarControl;
  DWORD OnLoaded(void* argument) override;
  DWORD DoCommand(UINT, void*) override { return 0; }
  // 0 empty, 1 half, 2 full; any other value shows the star empty and is a
  // fault of the caller (a debug break).
  DWORD SetStarState(DWORD state);

 private:
  XRPtr<IXRGrid> m_empty;
  XRPtr<IXRGrid> m_half;
  XRPtr<IXRGrid> m_full;
};

class C_StarBarControl : public CTqvControl<C_StarBarControl> {
 public:
  static constexpr ControlRow kRow = kRowStarBarControl;
  static constexpr int kStars = 5;
  DWORD OnLoaded(void* argument) override;
  DWORD DoCommand(UINT, void*) override { return 0; }
  // Star k-1 (k = 1..5) is full when 2k <= halfStars, half when 2k-1 is
  // halfStars, else empty; 0 or more than 10 leaves all five empty. The
  // text is "<percent> %" for 0 to 100, empty for -1, "--" otherwise.
  DWORD SetRating(DWORD halfStars, LONG percent);

 private:
  XRPtr<IXRDependencyObject> m_starElements[kStars];
  C_StarControl* m_stars[kStars] = {};
  XRPtr<IXRTextBlock> m_textPercent;
};
