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

// The percentage of the second and third level: a number and its percent
// symbol, coloured against two thresholds in percent.
class C_PercentageDisplay {
 public:
  void Bind(IXRTextBlock* text, IXRPath* symbol) {
    m_text = text;
    m_symbol = symbol;
  }
  void SetThresholds(const ThresholdPair& thresholds) { m_thresholds = thresholds; }
  const ThresholdPair& Thresholds() const { return m_thresholds; }
  void Show(LONG value);
  void Grey();
  void NoValue();

 private:
  void Paint(XRColor color);
  XRPtr<IXRTextBlock> m_text;
  XRPtr<IXRPath> m_symbol;
  ThresholdPair m_thresholds{0, 0};
};

class C_TQV_Lev2 : public CTqvControl<C_TQV_Lev2> {
 public:
  static constexpr ControlRow kRow = kRowTQVLiv2;
  DWORD OnLoaded(void* argument) override;
  DWORD DoCommand(UINT code, void* parameter) override;

 private:
  XRPtr<IXRGrid> m_root;
  XRPtr<IXRTextBlock> m_outputText;
  XRPtr<IXRPath> m_percentSymbol;
  XRPtr<IXRButton> m_left;
  XRPtr<IXRButton> m_right;
  XRPtr<IXRDependencyObject> m_firstElement;
  XRPtr<IXRDependencyObject> m_secondElement;
  C_TrumoGauge* m_first = nullptr;
  C_TrumoGauge* m_second = nullptr;
  C_PercentageDisplay m_percentage;
};

class C_TQV_Lev3 : public CTqvControl<C_TQV_Lev3> {
 public:
  static constexpr ControlRow kRow = kRowTQVLiv3;
  static constexpr int kSlots = 3;
  DWORD OnLoaded(void* argument) override;
  DWORD DoCommand(UINT code, void* parameter) override;

  DWORD PageIndex() const { return m_pageIndex; }
  DWORD PageCount() const { return m_pageCount; }

 private:
  void LayOutPage(const GaugeRecord* list);
  void PageUp();
  void PageDown();
  void MoveCursor(float fraction);
  void AfterPaging();
  HRESULT OnLeftChecked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnRightChecked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnArrowUp(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnArrowDown(IXRDependencyObject*, XRMouseButtonEventArgs*);
  template <class Element>
  void Attach(Element* element, HRESULT (Element::*add)(IXRDelegate<XRMouseButtonEventArgs>*),
              HRESULT (C_TQV_Lev3::*handler)(IXRDependencyObject*, XRMouseButtonEventArgs*));

  XRPtr<IXRTextBlock> m_textPercent;
  XRPtr<IXRPath> m_symbolPercent;
  XRPtr<IXRRadioButton> m_gearShifting;
  XRPtr<IXRGrid> m_gearShiftingIcon;
  XRPtr<IXRRadioButton> m_preventiveDriving;
  XRPtr<IXRGrid> m_prevDrivingIcon;
  XRPtr<IXRGrid> m_scroller;
  XRPtr<IXRButton> m_arrowUp;
  XRPtr<IXRButton> m_arrowDown;
  XRPtr<IXRButton> m_cursor;
  XRPtr<IXRCanvas> m_track;
  XRPtr<IXRDependencyObject> m_gaugeElements[kSlots];
  C_TrumoGaugeSmall* m_gauges[kSlots] = {};
  DWORD m_pageIndex = 0;
  DWORD m_pageCount = 0;
  C_PercentageDisplay m_percentage;
  float m_trackHeight = 0;
  float m_cursorHeight = 0;
  float m_cursorTop = 0;
  DWORD m_one = 1;  // the parameter of the radio buttons' functions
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
