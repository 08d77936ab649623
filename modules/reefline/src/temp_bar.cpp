/*
 * Shows a temperature against its limits by sizing and colouring one rectangle above three labels.
 * The element names and limits have to be set before update, which measures the label panels by
 * name and hands their geometry, with the stored limits and grey flag, to ComputeTempBar. Neither
 * setValues nor setGrey touches the rectangle itself, so a change reaches it only with the next
 * update.
 */
#include "temp_bar.h"

#include "temp_bar_geometry.h"

#include <panelcore/model.h>

namespace {

constexpr ULONG kWhite = 0xFFFFFFFF;
constexpr ULONG kGrey = 0xFF808080;

}  // namespace

TempBar::TempBar(XRPtr<IXRFrameworkElement> root) : BaseUI(L"TempBar"), root(std::move(root)) {}

void TempBar::setNames(std::wstring middleLabel, std::wstring lowLabel, std::wstring highLabel,
                       std::wstring container, std::wstring bar) {
  middleName = std::move(middleLabel);
  lowName = std::move(lowLabel);
  highName = std::move(highLabel);
  containerName = std::move(container);
  barName = std::move(bar);
}

void TempBar::setLabel(const std::wstring& label, bool visible, float value) {
  setVisibility(label, visible);
  if (visible) setTextBlockText(label, model->TempToString(value));
}

// High comes before low here, while ComputeTempBar takes low before high. Both are temperatures,
// not distances from the middle: with middle -18 and low unknown, low becomes -18, and
// ComputeTempBar then skips the division by middle - low.
void TempBar::setValues(float newMiddle, float newHigh, float newLow) {
  middle = newMiddle;
  const float unknown = MMI::Model::GetUnknownTemp();
  const bool lowShown = newLow != unknown && newLow != newMiddle;
  const bool highShown = newHigh != unknown && newHigh != newMiddle;
  low = lowShown ? newLow : newMiddle;
  high = highShown ? newHigh : newMiddle;
  setLabel(lowName, lowShown, low);
  setLabel(highName, highShown, high);
  setTextBlockText(middleName, model->TempToString(middle));
}

void TempBar::setGrey(bool isGrey) {
  grey = isGrey;
  for (const std::wstring* label : {&lowName, &middleName, &highName}) {
    setTextBlockTextColor(*label, grey ? kGrey : kWhite);
  }
}

bool TempBar::labelPanel(const std::wstring& label, int containerLeft, int& left, int& width) {
  int x = 0, y = 0;
  const std::wstring panel = L"pnl" + label;
  if (FAILED(getBarPosition(panel, &x, &y)) || FAILED(getBarSize(panel, &width))) return false;
  left = x - containerLeft;
  return true;
}

void TempBar::update(float t) {
  // Positions come relative to the page; the bar is placed inside its
  // container, so every left edge is taken relative to the container's.
  TempBarLayout layout;
  int containerLeft = 0, containerTop = 0;
  if (FAILED(getBarSize(containerName, &layout.width)) ||
      FAILED(getBarPosition(containerName, &containerLeft, &containerTop))) {
    return;
  }
  // The panels are measured afresh on each update, so the bar follows a changed layout. If one
  // cannot be measured, the rectangle keeps its last place and colour.
  if (!labelPanel(lowName, containerLeft, layout.lowLeft, layout.lowWidth) ||
      !labelPanel(middleName, containerLeft, layout.middleLeft, layout.middleWidth) ||
      !labelPanel(highName, containerLeft, layout.highLeft, layout.highWidth)) {
    return;
  }
  TempBarExtent extent;
  if (!ComputeTempBar(layout, middle, low, high, t, grey, extent)) return;
  setBarPosition(barName, extent.left, 0);
  setBarSize(barName, extent.width);
  setBarColor(barName, extent.colour);
}
