// The circular gauges of the driving-style pages: TrumoGuage (large, two on
// each first- and second-level page) and TrumoGuage_small (three on the
// third-level page, with a caption). Each owns a generated ring, a needle,
// a maximum marker, threshold ticks and the value as coloured text. The
// level pages load them from their own OnLoaded and drive them with the
// level-update operations below; the gauges take no commands. UI thread.
#pragma once

#include <hmi/control_frame.h>
#include <hmi/gauge_crown.h>
#include <hmi/gauge_data.h>

inline constexpr XRColor kGaugeRed = 0xFFFF0000;
inline constexpr XRColor kGaugeAmber = 0xFFFFCC00;
inline constexpr XRColor kGaugeGreen = 0xFF00FF00;
inline constexpr XRColor kGaugeGrey = 0xFF888888;

// Colour of a number against two thresholds in percent: red up to the
// first, amber up to the second, green above.
XRColor ThresholdColor(LONG value, LONG yellow, LONG green);

// A new solid-colour brush: numbers and percentages are recoloured this way.
XRPtr<IXRSolidColorBrush> NewSolidBrush(XRColor color);

template <ControlRow Row>
class C_TrumoGaugeT : public CTqvControl<C_TrumoGaugeT<Row>> {
 public:
  static constexpr ControlRow kRow = Row;
  static constexpr bool kSmall = Row == kRowTrumoGuagesmall;

  DWORD OnLoaded(void* argument) override;
  DWORD DoCommand(UINT, void*) override { return 0; }

  void SetGaugeName(const WCHAR* text);
  void SetColors(XRColor red, XRColor amber, XRColor green, XRColor grey);
  void SetThresholds(LONG yellow, LONG green);
  void SetLevel(LONG level, LONG maximum, bool valid, bool immediate, bool updateText);
  DWORD MoveToLevel(LONG level, LONG maximum, DWORD tick, bool immediate);
  void ApplyRecord(const GaugeRecord* record);
  void ShowCentrePoint(bool show);
  void SetCentreMark(bool yellow);
  void GreyValueText();
  void ShowNoValueText();
  void ResetTick() { m_lastTick = 0; }

  LONG Level() const { return m_level; }
  LONG MaxLevel() const { return m_maxLevel; }
  const C_GaugeCrown& Crown() const { return m_crown; }

 private:
  void SetMarkerAngle(LONG value);
  void SetPointerAngle(LONG value);
  void SetNumber(LONG value);
  void SetTextColor(XRColor color);
  static void RotateGroup(IXRUIElement* group, float angle);

  DWORD m_lastTick = 0;
  XRPtr<IXRGrid> m_layoutRoot;
  XRPtr<IXRGrid> m_gaugeGrid;
  XRPtr<IXRCanvas> m_canvasCrownFake;
  XRPtr<IXRGrid> m_canvasCrown;
  XRPtr<IXRPath> m_pathPercentSymbol;
  XRPtr<IXRGrid> m_gridCenterPoint;
  XRPtr<IXRPath> m_pathCenterPointGray;
  XRPtr<IXRPath> m_pathCenterPointYellow;
  XRPtr<IXRGrid> m_scaleLabels;
  XRPtr<IXRCanvas> m_canvasPercentageFake;
  XRPtr<IXRGrid> m_greenRectangles;
  XRPtr<IXRGrid> m_yellowRectangles;
  XRPtr<IXRGrid> m_redRectangles;
  XRPtr<IXRPath> m_triangle;
  XRPtr<IXRPath> m_pointer;
  XRPtr<IXRGrid> m_justToDraw;
  XRPtr<IXRTextBlock> m_textBlockPercent;
  XRPtr<IXRGrid> m_pointerGrid;
  XRPtr<IXRTextBlock> m_gaugeName;
  C_GaugeCrown m_crown;
  float m_totalSweep = 0;
  XRPtr<IXRRotateTransform> m_triangleRotate;
  XRPtr<IXRRotateTransform> m_pointerRotate;
  LONG m_level = 0;
  LONG m_step = 100;
  LONG m_maxLevel = 0;
};

using C_TrumoGauge = C_TrumoGaugeT<kRowTrumoGuage>;
using C_TrumoGaugeSmall = C_TrumoGaugeT<kRowTrumoGuagesmall>;

extern template class C_TrumoGaugeT<kRowTrumoGuage>;
extern template class C_TrumoGaugeT<kRowTrumoGuagesmall>;
