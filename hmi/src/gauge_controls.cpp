// The large and the small gauge: loading (the ring built on "CanvasCrown")
// and the level-update operations the level pages call.
#include <hmi/gauge_controls.h>

#include <hmi/hmi_presenter.h>

#include <cmath>
#include <cwchar>
#include <string>

namespace {

// Degrees covered by the full 0 to 100 scale, so one percent is 2.4 degrees.
constexpr float kGaugeSweep = 240.0f;
constexpr WCHAR kNoValueText[] = L"--";

// Integer part of a fraction of the ring in percent, the product in single.
LONG Percent(float fraction) { return static_cast<LONG>(fraction * 100.0f); }

}  // namespace

// Returns null when the application object can't be had or the brush can't be created.
XRPtr<IXRSolidColorBrush> NewSolidBrush(XRColor color) {
  XRPtr<IXRApplication> app;
  XRPtr<IXRSolidColorBrush> brush;
  if (SUCCEEDED(GetXRApplicationInstance(&app))) app->CreateObject(&brush);
  if (brush) brush->SetColor(color);
  return brush;
}

// Both limits belong to the lower colour. With yellow 40 and green 70, 40 is red, 41 and 70 are
// amber, and 71 is green.
XRColor ThresholdColor(LONG value, LONG yellow, LONG green) {
  if (value <= yellow) return kGaugeRed;
  return value <= green ? kGaugeAmber : kGaugeGreen;
}

template <ControlRow Row>
DWORD C_TrumoGaugeT<Row>::OnLoaded(void*) {
  this->Find(L"LayoutRoot", m_layoutRoot);
  this->Find(L"GaugeGrid", m_gaugeGrid);
  if constexpr (!kSmall) this->Find(L"CanvasCrownFake", m_canvasCrownFake);
  if (this->Find(L"CanvasCrown", m_canvasCrown)) {
    m_canvasCrown->SetVisibility(XRVisibility_Visible);
    float width = 0;
    m_canvasCrown->GetWidth(&width);
    // Init creates the wedge paths that the later calls work on, so it comes first; DrawAll
    // computes the outlines from radii, sweep and centre, so it comes last. A canvas 200 wide
    // gives half 100.5, centre 100, outer radius 96 and inner radius 84.
    m_crown.Init(m_canvasCrown);
    const float half = (width + 1.0f) / 2.0f;
    const float centre = std::trunc(half);
    const float outer = std::trunc(half - 4.0f);
    m_crown.SetRadii(outer, outer - 12.0f);
    m_totalSweep = kGaugeSweep;
    m_crown.SetTotalSweep(m_totalSweep);
    m_crown.SetCentre(centre, centre);
    m_crown.DrawAll();
  }
  this->Find(L"PathPercentSimbol", m_pathPercentSymbol);
  this->Find(L"GridCenterPoint", m_gridCenterPoint);
  this->Find(L"PathCenterPointGray", m_pathCenterPointGray);
  this->Find(L"PathCenterPointYellow", m_pathCenterPointYellow);
  if constexpr (!kSmall) {
    this->Find(L"TextBlock12222222222", m_scaleLabels);
    this->Find(L"CanvasPercentageFake", m_canvasPercentageFake);
  }
  this->Find(L"GreenRectangles", m_greenRectangles);
  this->Find(L"YellowRectangles", m_yellowRectangles);
  this->Find(L"RedRectangles", m_redRectangles);
  this->Find(L"Triangle", m_triangle);
  if constexpr (!kSmall) this->Find(L"Pointer", m_pointer);
  this->Find(L"JustToDraw", m_justToDraw);
  this->Find(L"TextBlockPercent", m_textBlockPercent);
  ShowNoValueText();
  this->Find(L"PointerGrid", m_pointerGrid);
  if constexpr (kSmall) this->Find(L"TQV_GaugeName", m_gaugeName);
  // Stays hidden until ApplyRecord gets a record with a nonzero centreMark.
  if (m_gridCenterPoint) m_gridCenterPoint->SetVisibility(XRVisibility_Collapsed);
  return 0;
}

template <ControlRow Row>
void C_TrumoGaugeT<Row>::SetGaugeName(const WCHAR* text) {
  if (m_gaugeName && text != nullptr) m_gaugeName->SetText(text);
}

template <ControlRow Row>
void C_TrumoGaugeT<Row>::SetColors(XRColor red, XRColor amber, XRColor green, XRColor grey) {
  // These assignments repaint nothing; the ring takes the new colours at its next SetValue.
  m_crown.m_lowColor = red;
  m_crown.m_middleColor = amber;
  m_crown.m_highColor = green;
  m_crown.m_emptyColor = grey;
}

template <ControlRow Row>
void C_TrumoGaugeT<Row>::RotateGroup(IXRUIElement* group, float angle) {
  if (group == nullptr) return;
  XRPtr<IXRTransform> transform;
  XRPtr<IXRTransformGroup> transforms;
  XRPtr<IXRTransformCollection> children;
  if (FAILED(group->GetRenderTransform(&transform)) || !transform) return;
  // The markup must give the group a TransformGroup; with a single bare transform the query fails
  // and the group isn't turned.
  if (FAILED(transform->QueryInterface(IXRTransformGroup::Iid(), reinterpret_cast<void**>(&transforms)))) return;
  if (FAILED(transforms->GetChildren(&children)) || !children) return;
  int count = 0;
  children->GetCount(&count);
  for (int i = 0; i < count; ++i) {
    XRPtr<IXRRotateTransform> rotate;
    if (SUCCEEDED(children->GetItem(i, &rotate)) && rotate) {
      // Only the first rotation found is changed, so other transforms in the group, such as an
      // offset, keep their values.
      rotate->SetAngle(angle);
      return;
    }
  }
}

template <ControlRow Row>
void C_TrumoGaugeT<Row>::SetThresholds(LONG yellow, LONG green) {
  // The ring stores fractions while the marks need degrees: yellow 40 becomes 0.4 and an angle of
  // 40 * 240 / 100 = 96. The wedge colours follow at the next SetValue.
  m_crown.m_lowThreshold = static_cast<float>(yellow) / 100.0f;
  m_crown.m_highThreshold = static_cast<float>(green) / 100.0f;
  RotateGroup(m_yellowRectangles, static_cast<float>(yellow) * m_totalSweep / 100.0f);
  RotateGroup(m_greenRectangles, static_cast<float>(green) * m_totalSweep / 100.0f);
}

template <ControlRow Row>
void C_TrumoGaugeT<Row>::SetMarkerAngle(LONG value) {
  // Looked up on first use and then kept; a failed lookup is tried again on the next call.
  if (!m_triangleRotate) {
    if (auto* base = this->PeekCustomUserControlBase()) base->FindName(L"TriangleRotateTransform", &m_triangleRotate);
  }
  if (m_triangleRotate) {
    // Half the sweep is subtracted because the marker's zero angle is the middle of the scale: 0
    // gives -120 degrees, 50 gives 0 and 100 gives 120.
    m_triangleRotate->SetAngle(static_cast<float>(value) / 100.0f * m_totalSweep - m_totalSweep / 2.0f);
  }
}

template <ControlRow Row>
void C_TrumoGaugeT<Row>::SetPointerAngle(LONG value) {
  if (!m_pointerRotate) {
    if (auto* base = this->PeekCustomUserControlBase()) base->FindName(L"PointerRotateTransform", &m_pointerRotate);
  }
  // The two pointers need different zero positions: at value 50, or 120 degrees, the small one is
  // set to 84 and the large one to -95.
  const float offset = kSmall ? 36.0f : 215.0f;
  if (m_pointerRotate) m_pointerRotate->SetAngle(static_cast<float>(value) / 100.0f * m_totalSweep - offset);
}

template <ControlRow Row>
void C_TrumoGaugeT<Row>::SetTextColor(XRColor color) {
  if (m_textBlockPercent) m_textBlockPercent->SetForeground(NewSolidBrush(color));
}

template <ControlRow Row>
void C_TrumoGaugeT<Row>::SetNumber(LONG value) {
  if (!m_textBlockPercent) return;
  m_textBlockPercent->SetText(std::to_wstring(value).c_str());
  // The thresholds are read back from the ring, so the number and the wedges are coloured by the
  // same limits; SetThresholds must have run for the colour to mean anything.
  SetTextColor(ThresholdColor(value, Percent(m_crown.m_lowThreshold), Percent(m_crown.m_highThreshold)));
}

template <ControlRow Row>
void C_TrumoGaugeT<Row>::GreyValueText() {
  SetTextColor(kGaugeGrey);
}

template <ControlRow Row>
void C_TrumoGaugeT<Row>::ShowNoValueText() {
  if (m_textBlockPercent) m_textBlockPercent->SetText(kNoValueText);
  GreyValueText();
}

template <ControlRow Row>
void C_TrumoGaugeT<Row>::ShowCentrePoint(bool show) {
  if (m_gridCenterPoint) m_gridCenterPoint->SetVisibility(show ? XRVisibility_Visible : XRVisibility_Collapsed);
}

template <ControlRow Row>
void C_TrumoGaugeT<Row>::SetCentreMark(bool yellow) {
  if (m_pathCenterPointYellow) {
    m_pathCenterPointYellow->SetVisibility(yellow ? XRVisibility_Visible : XRVisibility_Collapsed);
  }
  if (m_pathCenterPointGray) {
    m_pathCenterPointGray->SetVisibility(yellow ? XRVisibility_Collapsed : XRVisibility_Visible);
  }
}

template <ControlRow Row>
void C_TrumoGaugeT<Row>::SetLevel(LONG level, LONG maximum, bool valid, bool immediate, bool updateText) {
  // An out-of-range level leaves the whole gauge as it was, marker and text included.
  if (level < 0 || level > 100) return;
  // Moves by at most one step per call and lands exactly on the target when it is within reach.
  // With a step of 2, going from 10 to 50 first gives 12, while 49 goes straight to 50.
  if (immediate || std::labs(level - m_level) <= m_step) {
    m_level = level;
  } else {
    m_level += level > m_level ? m_step : -m_step;
  }
  m_crown.SetValue(static_cast<float>(m_level) / 100.0f);
  SetMarkerAngle(maximum);
  if (updateText) {
    if (valid) {
      // The text shows the target at once, while the ring and pointer are still approaching it
      // with m_level; MoveToLevel instead shows the moving value.
      SetNumber(level);
    } else {
      ShowNoValueText();
    }
  }
  SetPointerAngle(m_level);
}

template <ControlRow Row>
DWORD C_TrumoGaugeT<Row>::MoveToLevel(LONG level, LONG maximum, DWORD tick, bool immediate) {
  if (maximum == kGaugeNoValue && m_maxLevel > 0) m_maxLevel = 0;
  LONG allowed = m_step;
  // The allowance grows with the ticks since the last call, so the speed doesn't depend on how
  // often the page refreshes: step 2 after 3 ticks allows 6. The first call, or a repeat within
  // one tick, gets a single step. labs further down keeps the movement toward the target even if
  // the tick difference comes out negative.
  if (m_lastTick != 0 && m_lastTick != tick) allowed = m_step * static_cast<LONG>(tick - m_lastTick);
  // Stored before the range check, so a rejected level uses up the elapsed ticks too and the next
  // valid one doesn't jump.
  m_lastTick = tick;
  if (level < 0 || level > 100) return 0;
  if (immediate || std::labs(level - m_level) <= std::labs(allowed)) {
    m_level = level;
  } else {
    m_level += level > m_level ? std::labs(allowed) : -std::labs(allowed);
  }
  m_crown.SetValue(static_cast<float>(m_level) / 100.0f);
  if (maximum == kGaugeNoValue) {
    // Since a positive m_maxLevel was reset to 0 at the top, the marker follows the displayed
    // level when no maximum is supplied, rather than holding an earlier peak.
    if (m_level > m_maxLevel) m_maxLevel = m_level;
  } else {
    m_maxLevel = maximum;
  }
  SetMarkerAngle(m_maxLevel);
  SetNumber(m_level);
  SetPointerAngle(m_level);
  return 1;
}

template <ControlRow Row>
void C_TrumoGaugeT<Row>::ApplyRecord(const GaugeRecord* record) {
  if (record == nullptr) return;
  if constexpr (kSmall) {
    // wcsncpy adds no terminator when the title fills all kGaugeTitleChars; the extra zeroed
    // element supplies it.
    WCHAR title[kGaugeTitleChars + 1] = {};
    wcsncpy(title, record->title, kGaugeTitleChars);
    SetGaugeName(title);
  }
  const DWORD tick = HmiRefreshCounter();
  const bool hasLevel = record->level >= 0;
  if (record->valid != 0 && hasLevel) {
    MoveToLevel(record->level, record->maximum, tick, false);
    ShowCentrePoint(record->centreMark != 0);
    // A centreMark of 1 shows the yellow point, any other nonzero value the grey one, and 0 hides
    // the grid that holds both.
    if (record->centreMark != 0) SetCentreMark(record->centreMark == 1);
    return;
  }
  if (hasLevel) {
    MoveToLevel(record->level, record->maximum, tick, false);
  } else {
    // Without a level the large gauge drops to 0 at once, while the small one steps down through
    // its usual movement.
    MoveToLevel(0, 0, tick, !kSmall);
  }
  ShowCentrePoint(record->centreMark != 0);
  if (record->centreMark != 0) SetCentreMark(false);
  // Has to follow MoveToLevel, whose SetNumber writes the number in its threshold colour. A level
  // that isn't valid thus stays readable but grey, and a missing one is replaced by the
  // placeholder.
  if (hasLevel) {
    GreyValueText();
  } else {
    ShowNoValueText();
  }
}

// The member templates are defined in this source file, so both variants must be instantiated here
// or their users won't link.
template class C_TrumoGaugeT<kRowTrumoGuage>;
template class C_TrumoGaugeT<kRowTrumoGuagesmall>;
