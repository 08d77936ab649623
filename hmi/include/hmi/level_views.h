// The views of the driving-style scores and of driver attention: the first
// level (two gauges and a details button), the second level (two gauges
// and a percentage), the third level (three small gauges a page, with a
// scroll cursor and the two areas' radio buttons) and the driver-attention
// pictures. C_UiUtility creates them by class identifier; the presenter
// drives them with view commands on the UI thread.
#pragma once

#include <hmi/control_frame.h>
#include <hmi/gauge_controls.h>

// The view commands of these views.
enum LevelViewCommand : UINT {
  kCmdResetGauges = 1,
  kCmdGreyGauges = 2,
  kCmdFirstGauge = 8,
  kCmdSecondGauge = 9,
  kCmdPercentage = 10,
  kCmdGaugeList = 11,
  kCmdCheckLeftArea = 15,
  kCmdCheckRightArea = 16,
  kCmdRightAreaIcon = 17,
  kCmdLeftAreaIcon = 18,
  kCmdListScrollers = 19,
  kCmdAttention = 20,
  kCmdFirstThresholds = 21,
  kCmdSecondThresholds = 22,
  kCmdPercentThresholds = 23,
  kCmdAttentionThresholds = 25,
};

class C_TQV_Lev1 : public CTqvControl<C_TQV_Lev1> {
 public:
  static constexpr ControlRow kRow = kRowTQVLiv1;
  DWORD OnLoaded(void* argument) override;
  DWORD Show(bool visible) override;
  DWORD DoCommand(UINT code, void* parameter) override;

 private:
  XRPtr<IXRButton> m_details;
  XRPtr<IXRDependencyObject> m_firstElement;
  XRPtr<IXRDependencyObject> m_secondElement;
  C_TrumoGauge* m_first = nullptr;
  C_TrumoGauge* m_second = nullptr;
};

class C_Vkr : public CTqvControl<C_Vkr> {
 public:
  static constexpr ControlRow kRow = kRowVkr;
  DWORD OnLoaded(void* argument) override;
  DWORD DoCommand(UINT code, void* parameter) override;

 private:
  void GoToState(const WCHAR* state);
  LONG m_lowThreshold = 0;
  LONG m_highThreshold = 0;
};
