// The level views of the driving-style scores and the driver-attention view.
#include <hmi/level_views.h>

#include <tqv/ids.h>

#include <algorithm>
#include <string>

namespace {

// Loads a gauge of a level page and gives it the views' colours and level 0.
template <class Gauge>
void LoadGauge(Gauge* gauge) {
  // The element or its gauge may be absent from the page. Accepting null here lets the OnLoaded
  // methods pass on whatever the lookup gave them.
  if (gauge == nullptr) return;
  gauge->OnLoaded(nullptr);
  gauge->SetColors(kGaugeRed, kGaugeAmber, kGaugeGreen, kGaugeGrey);
  gauge->SetLevel(0, 0, true, true, false);
}

// A gauge back to no value (the presenter's clear).
template <class Gauge>
void ResetGauge(Gauge* gauge) {
  // The null test matters for C_TQV_Lev3, which passes its gauges here unchecked.
  if (gauge == nullptr) return;
  gauge->SetCentreMark(false);
  gauge->ResetTick();
  gauge->SetLevel(0, 0, false, true, true);
}

// The commands both large-gauge levels share: a record or thresholds for
// their first or second gauge. Answers whether the code was one of them.
bool GaugePairCommand(C_TrumoGauge* first, C_TrumoGauge* second, UINT code, void* parameter) {
  // Both casts are made before the code is known. Only the one that fits the code may be used, as
  // the other views the same memory as the wrong type.
  const auto* record = static_cast<const GaugeRecord*>(parameter);
  const auto* thresholds = static_cast<const ThresholdPair*>(parameter);
  // Codes outside the four also select the second gauge, but the default branch returns before it
  // is used.
  C_TrumoGauge* gauge = code == kCmdFirstGauge || code == kCmdFirstThresholds ? first : second;
  switch (code) {
    case kCmdFirstGauge:
    case kCmdSecondGauge:
      if (gauge != nullptr) gauge->ApplyRecord(record);
      // The command counts as handled even if the gauge is missing, so the caller does not go on
      // to try it as one of its own.
      return true;
    case kCmdFirstThresholds:
    case kCmdSecondThresholds:
      if (gauge != nullptr && thresholds != nullptr) gauge->SetThresholds(thresholds->yellow, thresholds->green);
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- the percentage --------------------------------------------------------------

void C_PercentageDisplay::Paint(XRColor color) {
  // One brush serves both elements, so symbol and number cannot differ in colour. Both pointers
  // must be set, which the callers check first.
  XRPtr<IXRSolidColorBrush> brush = NewSolidBrush(color);
  m_symbol->SetFill(brush);
  m_text->SetForeground(brush);
}

// Shows kGaugeNoValue as dashes. Any other negative value is printed as a number but stays grey,
// and only values from 0 up are coloured by the thresholds.
void C_PercentageDisplay::Show(LONG value) {
  if (!m_text || !m_symbol) return;
  if (value == kGaugeNoValue) {
    NoValue();
    return;
  }
  m_text->SetText(std::to_wstring(value).c_str());
  XRColor color = kGaugeGrey;
  if (value >= 0) color = ThresholdColor(value, m_thresholds.yellow, m_thresholds.green);
  Paint(color);
}

// Changes only the colour and leaves the last number readable, while NoValue also replaces the
// text.
void C_PercentageDisplay::Grey() {
  if (m_text && m_symbol) Paint(kGaugeGrey);
}

void C_PercentageDisplay::NoValue() {
  if (!m_text || !m_symbol) return;
  m_text->SetText(L"--");
  Paint(kGaugeGrey);
}

// ---- first level --------------------------------------------------------------

DWORD C_TQV_Lev1::OnLoaded(void*) {
  if (Find(L"TQV_Btn_fuelEconomyDetails", m_details)) AttachClick<FX_HMI_SHOW_LEVEL2>(m_details);
  // The member stays null when the element is not found, and the later code tests for that.
  if (Find(L"TQV_GaugePreventingDriving", m_firstElement)) m_first = C_TrumoGauge::From(m_firstElement);
  LoadGauge(m_first);
  if (Find(L"TQV_GaugeGearShifting", m_secondElement)) m_second = C_TrumoGauge::From(m_secondElement);
  LoadGauge(m_second);
  return 0;
}

DWORD C_TQV_Lev1::Show(bool visible) {
  CTqvControl::Show(visible);
  // The visibility is passed on only if both gauges exist. With one missing, the other is left as
  // it was.
  if (m_first != nullptr && m_second != nullptr) {
    m_first->Show(visible);
    m_second->Show(visible);
  }
  return 0;
}

DWORD C_TQV_Lev1::DoCommand(UINT code, void* parameter) {
  // Pair commands are tried before the test for both gauges, so a record still reaches one gauge
  // when the other is absent. Reset and grey need both.
  if (GaugePairCommand(m_first, m_second, code, parameter)) return 0;
  if (m_first == nullptr || m_second == nullptr) return 0;
  if (code == kCmdResetGauges) {
    // At this level the centre mark is cleared on the first gauge only, while C_TQV_Lev2 clears it
    // on both.
    m_first->SetCentreMark(false);
    m_first->ResetTick();
    m_first->SetLevel(0, 0, false, true, true);
    m_second->ResetTick();
    m_second->SetLevel(0, 0, false, true, true);
  } else if (code == kCmdGreyGauges) {
    m_first->GreyValueText();
    m_second->GreyValueText();
    m_first->SetCentreMark(false);
  }
  return 0;
}

// ---- second level --------------------------------------------------------------

DWORD C_TQV_Lev2::OnLoaded(void*) {
  Find(L"TQV_Liv1", m_root);
  Find(L"TQV_OutputText", m_outputText);
  Find(L"PathPercCentIndic", m_percentSymbol);
  // Bind has to follow the two lookups, since it passes on what they found. With either one
  // missing, the percentage calls do nothing.
  m_percentage.Bind(m_outputText, m_percentSymbol);
  if (Find(L"TQV_preventiveDriving", m_left)) AttachClick<FX_HMI_SHOW_LEVEL3_LEFT>(m_left);
  if (Find(L"TQV_gearShifting", m_right)) AttachClick<FX_HMI_SHOW_LEVEL3_RIGHT>(m_right);
  if (Find(L"TQV_GaugePreventingDriving1", m_firstElement)) m_first = C_TrumoGauge::From(m_firstElement);
  LoadGauge(m_first);
  if (Find(L"TQV_GaugeGearShifting1", m_secondElement)) m_second = C_TrumoGauge::From(m_secondElement);
  LoadGauge(m_second);
  return 0;
}

DWORD C_TQV_Lev2::DoCommand(UINT code, void* parameter) {
  if (GaugePairCommand(m_first, m_second, code, parameter)) return 0;
  const bool both = m_first != nullptr && m_second != nullptr;
  const auto* record = static_cast<const GaugeRecord*>(parameter);
  switch (code) {
    case kCmdResetGauges:
      // A missing gauge also leaves the percentage unchanged, because the whole command is
      // dropped.
      if (!both) break;
      ResetGauge(m_first);
      ResetGauge(m_second);
      m_percentage.NoValue();
      break;
    case kCmdGreyGauges:
      if (!both) break;
      for (C_TrumoGauge* gauge : {m_first, m_second}) {
        gauge->GreyValueText();
        gauge->SetCentreMark(false);
      }
      m_percentage.Grey();
      break;
    case kCmdPercentage:
      // Without both thresholds the percentage has no colours yet.
      if (record == nullptr || m_percentage.Thresholds().yellow == 0 || m_percentage.Thresholds().green == 0) break;
      m_percentage.Show(record->level);
      // Comes after Show because that sets both text and colour. An invalid level of 72 therefore
      // still reads 72, but in grey.
      if (record->valid == 0) m_percentage.Grey();
      break;
    case kCmdPercentThresholds:
      if (parameter != nullptr) m_percentage.SetThresholds(*static_cast<const ThresholdPair*>(parameter));
      break;
    default:
      break;
  }
  return 0;
}

// ---- third level --------------------------------------------------------------

template <class Element>
void C_TQV_Lev3::Attach(Element* element, HRESULT (Element::*add)(IXRDelegate<XRMouseButtonEventArgs>*),
                        HRESULT (C_TQV_Lev3::*handler)(IXRDependencyObject*, XRMouseButtonEventArgs*)) {
  // The event method belongs to a base interface, so callers name that base as the template
  // argument and the element pointer converts to it. Nothing is registered if no callback could be
  // made.
  if (element == nullptr) return;
  if (XRPtr<IXRDelegate<XRMouseButtonEventArgs>> callback = BindClick(this, handler)) (element->*add)(callback);
}

DWORD C_TQV_Lev3::OnLoaded(void*) {
  Find(L"TQV_Text_percent", m_textPercent);
  Find(L"SimbolPerc", m_symbolPercent);
  m_percentage.Bind(m_textPercent, m_symbolPercent);
  if (Find(L"TQV_gearShifting", m_gearShifting)) {
    Attach<IXRToggleButton>(m_gearShifting, &IXRToggleButton::AddCheckedEventHandler, &C_TQV_Lev3::OnRightChecked);
  }
  Find(L"GearShiftingIcon", m_gearShiftingIcon);
  if (Find(L"TQV_preventiveDriving", m_preventiveDriving)) {
    Attach<IXRToggleButton>(m_preventiveDriving, &IXRToggleButton::AddCheckedEventHandler,
                            &C_TQV_Lev3::OnLeftChecked);
  }
  Find(L"PrevDrivingIcon", m_prevDrivingIcon);
  Find(L"Scroller_Btn", m_scroller);
  if (Find(L"TQV_ArrowUp", m_arrowUp)) {
    Attach<IXRButtonBase>(m_arrowUp, &IXRButtonBase::AddClickEventHandler, &C_TQV_Lev3::OnArrowUp);
  }
  if (Find(L"TQV_ArrowDown", m_arrowDown)) {
    Attach<IXRButtonBase>(m_arrowDown, &IXRButtonBase::AddClickEventHandler, &C_TQV_Lev3::OnArrowDown);
  }
  Find(L"TQV_CursorBtn", m_cursor);
  Find(L"TQV_CanvasScrollBar", m_track);
  const WCHAR* names[kSlots] = {L"TQV_Gauge01", L"TQV_Gauge02", L"TQV_Gauge03"};
  for (int i = 0; i < kSlots; ++i) {
    // A slot without an element keeps its null gauge. The layout and grey code skip such slots, so
    // the remaining ones still work.
    if (Find(names[i], m_gaugeElements[i])) m_gauges[i] = C_TrumoGaugeSmall::From(m_gaugeElements[i]);
    LoadGauge(m_gauges[i]);
  }
  // The cursor's height is measured once here and reused by MoveCursor, so a later change in size
  // would not be noticed.
  if (!m_cursor || FAILED(m_cursor->GetActualHeight(&m_cursorHeight))) DebugBreak();
  if (m_track) m_track->GetActualHeight(&m_trackHeight);
  m_pageIndex = 0;
  return 0;
}

HRESULT C_TQV_Lev3::OnLeftChecked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  // Passes the address of a member, which stays valid after this handler returns, as long as the
  // view exists.
  if (Presenter() != nullptr) Presenter()->HandleFunction(FX_HMI_SHOW_LEVEL3_LEFT, &m_one);
  return S_OK;
}

HRESULT C_TQV_Lev3::OnRightChecked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (Presenter() != nullptr) Presenter()->HandleFunction(FX_HMI_SHOW_LEVEL3_RIGHT, &m_one);
  return S_OK;
}

HRESULT C_TQV_Lev3::OnArrowUp(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  PageUp();
  return S_OK;
}

HRESULT C_TQV_Lev3::OnArrowDown(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  PageDown();
  return S_OK;
}

// Paging changes only the index and the cursor. The gauges follow when the next kCmdGaugeList is
// laid out with the new index.
void C_TQV_Lev3::PageUp() {
  if (m_pageIndex == 0) return;
  --m_pageIndex;
  AfterPaging();
}

void C_TQV_Lev3::PageDown() {
  // Adding 1 to the index avoids subtracting from a count that may be 0. With three pages, index 2
  // gives 3 >= 3 and stays where it is.
  if (m_pageCount == 0 || m_pageIndex + 1 >= m_pageCount) return;
  ++m_pageIndex;
  AfterPaging();
}

void C_TQV_Lev3::AfterPaging() {
  // One page or none has no distance to travel, and the division below would be by zero for a
  // single page.
  if (m_pageCount <= 1) {
    m_pageIndex = 0;
    MoveCursor(0);
    return;
  }
  // The first page gives 0 and the last gives 1: with three pages, index 1 puts the cursor at 0.5.
  MoveCursor(static_cast<float>(m_pageIndex) / static_cast<float>(m_pageCount - 1));
}

void C_TQV_Lev3::MoveCursor(float fraction) {
  // Leaves a small margin above 1 for rounding. If the list has shrunk and the index lies beyond
  // the last page, the fraction is too large and the cursor stays put.
  if (fraction < 0 || fraction > 1.02f) return;
  // The cursor's own height is taken off so that its lower edge ends with the track: a track of
  // 200 and a cursor of 40 give a top of 80 at 0.5.
  m_cursorTop = fraction * (m_trackHeight - m_cursorHeight);
  if (m_cursor) m_cursor->SetAttachedProperty(L"Canvas.Top", m_cursorTop);
}

// Records in use: the leading records whose first word is set, at most nine.
static DWORD RecordsInUse(const GaugeRecord* list) {
  // Counting stops at the first free record, so records after a gap are not reached. The list must
  // hold kGaugeListRecords entries or contain a free one earlier.
  DWORD n = 0;
  while (n < kGaugeListRecords && list[n].inUse != 0) ++n;
  return n;
}

void C_TQV_Lev3::LayOutPage(const GaugeRecord* list) {
  const DWORD n = RecordsInUse(list);
  // Rounds up to whole pages of three: 7 records give 9 / 3 = 3 pages, 3 give 1 and 0 give 0.
  m_pageCount = (n + 2) / 3;
  if (n == 0) {
    for (C_TrumoGaugeSmall* gauge : m_gauges) {
      if (gauge != nullptr) gauge->Show(false);
    }
    return;
  }
  const DWORD first = m_pageIndex * 3;
  // If the list shrank below the current page, the gauges keep their contents and the index is not
  // corrected. For example, index 2 with 4 records is beyond the 2 pages left.
  if (m_pageIndex >= m_pageCount || first >= n) return;
  // The last page may be partly filled: with 7 records on page index 2, first is 6 and only one
  // slot is used.
  const DWORD onPage = std::min<DWORD>(n - first, kSlots);
  for (DWORD slot = 0; slot < kSlots; ++slot) {
    C_TrumoGaugeSmall* gauge = m_gauges[slot];
    if (gauge == nullptr) continue;
    // Bound before the slot is known to be used. With at most nine records in use, first is at
    // most 6, so the index stays within a full list of nine.
    const GaugeRecord& record = list[first + slot];
    if (slot >= onPage || record.inUse == 0) {
      gauge->Show(false);
      continue;
    }
    gauge->Show(true);
    gauge->SetThresholds(record.thresholds.yellow, record.thresholds.green);
    gauge->ApplyRecord(&record);
  }
}

DWORD C_TQV_Lev3::DoCommand(UINT code, void* parameter) {
  const auto* record = static_cast<const GaugeRecord*>(parameter);
  switch (code) {
    case kCmdResetGauges:
      for (C_TrumoGaugeSmall* gauge : m_gauges) ResetGauge(gauge);
      m_percentage.NoValue();
      break;
    case kCmdGreyGauges:
      for (C_TrumoGaugeSmall* gauge : m_gauges) {
        if (gauge != nullptr) gauge->GreyValueText();
      }
      m_percentage.Grey();
      break;
    case kCmdPercentage:
      if (record == nullptr) break;
      // C_TQV_Lev2 waits for both thresholds before showing a percentage; here only a missing
      // record prevents it.
      m_percentage.Show(record->level);
      if (record->valid == 0) m_percentage.Grey();
      break;
    case kCmdGaugeList:
      if (record != nullptr) LayOutPage(record);
      break;
    case kCmdCheckLeftArea:
      if (m_gearShifting && m_preventiveDriving) {
        // The other button is cleared first, so the two are not checked at the same time in
        // between. Both must exist, or neither is touched.
        m_gearShifting->SetIsChecked(false);
        m_preventiveDriving->SetIsChecked(true);
      }
      break;
    case kCmdCheckRightArea:
      if (m_gearShifting && m_preventiveDriving) {
        m_preventiveDriving->SetIsChecked(false);
        m_gearShifting->SetIsChecked(true);
      }
      break;
    case kCmdRightAreaIcon:
    case kCmdLeftAreaIcon:
      if (m_prevDrivingIcon && m_gearShiftingIcon) {
        // One flag drives both icons, so exactly one of them is visible afterwards.
        const bool right = code == kCmdRightAreaIcon;
        m_prevDrivingIcon->SetVisibility(right ? XRVisibility_Collapsed : XRVisibility_Visible);
        m_gearShiftingIcon->SetVisibility(right ? XRVisibility_Visible : XRVisibility_Collapsed);
      }
      break;
    case kCmdListScrollers:
      if (record != nullptr) {
        // Three records fit on one page, so the paging elements appear from the fourth on. Opacity
        // is used instead of visibility, which keeps their place in the layout.
        const float opacity = RecordsInUse(record) > 3 ? 1.0f : 0.0f;
        // The members have different pointer types, and the casts give the braced list the single
        // element type it needs.
        for (IXRUIElement* element : {static_cast<IXRUIElement*>(m_arrowDown), static_cast<IXRUIElement*>(m_arrowUp),
                                      static_cast<IXRUIElement*>(m_scroller), static_cast<IXRUIElement*>(m_cursor)}) {
          if (element != nullptr) element->SetOpacity(opacity);
        }
      }
      break;
    case kCmdPercentThresholds:
      if (parameter != nullptr) m_percentage.SetThresholds(*static_cast<const ThresholdPair*>(parameter));
      break;
    default:
      break;
  }
  return 0;
}

// ---- driver attention -------------------------------------------------------------

namespace {

// These limits apply until kCmdAttentionThresholds supplies others.
constexpr LONG kAttentionLow = 50;
constexpr LONG kAttentionHigh = 80;

// The visual state of a computed attention state; null for one without.
const WCHAR* AttentionState(DWORD state) {
  // States 1, 2 and 3 have no entry. A valid state 3 is turned into 5, 6 or 7 before this is
  // called, while an invalid one leaves the picture unchanged.
  switch (state) {
    case 0: return L"NotActive";
    case 4: return L"Calculating";
    case 5: return L"Stop";
    case 6: return L"Caution";
    case 7: return L"Normal";
    default: return nullptr;
  }
}

}  // namespace

void C_Vkr::GoToState(const WCHAR* state) {
  XRPtr<IXRCustomUserControlBase> base(PeekCustomUserControlBase());
  // The last argument turns transitions off, so the picture switches at once. Without a base
  // control the call does nothing.
  if (base) VisualStateManager::GoToState(base, state, false);
}

DWORD C_Vkr::OnLoaded(void*) {
  GoToState(L"NotActive");
  m_lowThreshold = kAttentionLow;
  m_highThreshold = kAttentionHigh;
  return 0;
}

DWORD C_Vkr::DoCommand(UINT code, void* parameter) {
  // Both commands read a record, so null is rejected once for the two of them.
  if (parameter == nullptr) return 0;
  if (code == kCmdAttentionThresholds) {
    const auto* thresholds = static_cast<const ThresholdPair*>(parameter);
    // The pair's yellow field is used as the lower limit and green as the upper one. Nothing here
    // checks their order.
    m_lowThreshold = thresholds->yellow;
    m_highThreshold = thresholds->green;
  } else if (code == kCmdAttention) {
    // Works on a copy, because the steps below change fields and the caller's record must stay as
    // it is.
    VkrIndicatorRecord record = *static_cast<const VkrIndicatorRecord*>(parameter);
    // With K15 at 0 the state becomes 0, which shows NotActive whatever the record said. Clearing
    // valid also keeps the level from being judged below.
    if (record.k15 == 0) {
      record.valid = 0;
      record.state = 0;
    }
    if (record.valid == 1 && record.state == 3) {
      // Each limit belongs to the milder state. With 50 and 80, a level of 50 gives 7 (Normal), 51
      // and 80 give 6 (Caution) and 81 gives 5 (Stop).
      record.state = record.level <= m_lowThreshold ? 7 : record.level <= m_highThreshold ? 6 : 5;
    }
    // A state without a picture of its own keeps the current one.
    if (const WCHAR* state = AttentionState(record.state)) GoToState(state);
  }
  return 0;
}
