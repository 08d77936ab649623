// The temperature bar of the trailer overview: a rectangle inside a
// container with three labels below it (the low limit, the setpoint, the
// high limit). The rectangle's extent and colour follow the return
// temperature against the limits, measured on the labels as laid out.
// On the module's UI thread.
#pragma once

#include <panelcore/base_ui.h>

#include <string>

class TempBar : public MMI::BaseUI {
 public:
  explicit TempBar(XRPtr<IXRFrameworkElement> root);

  IXRFrameworkElement* GetRoot() override { return root; }

  void setNames(std::wstring middle, std::wstring low, std::wstring high, std::wstring container, std::wstring bar);
  // A side whose limit is unknown or equals the middle has no label and
  // takes the middle as its limit.
  void setValues(float middle, float high, float low);
  void setGrey(bool grey);
  void update(float t);

 private:
  // The label panel's left edge relative to the container and its width.
  bool labelPanel(const std::wstring& label, int containerLeft, int& left, int& width);
  void setLabel(const std::wstring& label, bool visible, float value);

  XRPtr<IXRFrameworkElement> root;
  std::wstring middleName, lowName, highName, containerName, barName;
  float middle = 0, low = 0, high = 0;
  bool grey = false;
};
