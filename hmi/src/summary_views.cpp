// The mission summary pages: header, star ratings, the list rows with
// their scroller, the more-information lines and the three tabs.
#include <hmi/summary_views.h>

#include <hmi/conversions.h>
#include <platform/format.h>

#include <cwchar>
#include <string>

namespace {

constexpr size_t kHeaderTextChars = 50;
constexpr WCHAR kNoValue[] = L"--";

// "<p> %" for a percentage of 0 to 100, else "--".
void SetPercentText(IXRTextBlock* text, LONG percent) {
  if (text == nullptr) return;
  WCHAR shown[16] = L"--";
  if (percent < 0 || percent > 100 ||
      FAILED(StringCchPrintfW(shown, 16, L"%d %s", static_cast<int>(percent), L"%"))) {
    // A failed print may have overwritten the buffer, so the dashes are put back; for a percentage
    // out of range they are already there.
    std::wcscpy(shown, kNoValue);
  }
  text->SetText(shown);
}

// The result is a temporary. Its c_str() may be used inside the call it is passed to, as the Find
// calls do, but must not be stored.
std::wstring Indexed(const WCHAR* name, int index) { return name + std::to_wstring(index); }

// Shows an element or collapses it.
void SetShown(IXRUIElement* element, bool shown) {
  if (element != nullptr) element->SetVisibility(shown ? XRVisibility_Visible : XRVisibility_Collapsed);
}

// The MORE INFO tab takes touches only while more information exists; the
// tabs' style draws every state alike, so a disabled tab is dimmed here,
// greyed against the two others rather than looking like a tab that does
// nothing.
constexpr float kDisabledTabOpacity = 0.4f;

void EnableTab(IXRRadioButton* tab, bool enabled) {
  if (tab == nullptr) return;
  tab->SetIsEnabled(enabled);
  tab->SetOpacity(enabled ? 1.0f : kDisabledTabOpacity);
}

}  // namespace

// Fills the header of the main page and of the list pages alike, skipping elements that were not
// found. Unit system 0 means km and l/100 km, 1 miles and UK mpg, 2 miles and US mpg; for any
// other value both texts are emptied. The code and date fields are blanked each time.
void SummaryHeaderTexts::Show(const SummaryHeaderRecord& header) {
  if (code) code->SetText(L"");
  if (date) date->SetText(L"");
  if (duration) duration->SetText(header.duration);
  WCHAR distanceText[kHeaderTextChars] = L"";
  WCHAR consumptionText[kHeaderTextChars] = L"";
  const DWORD units = header.unitSystem;
  if (units <= 2) {
    const WCHAR* distanceUnit = units == 0 ? L"km" : L"miles";
    HRESULT hr;
    // A distance of 0 is how FillSummaryHeader marks "not computed", so it shows as "-- km" or "--
    // miles" and not as 0.0.
    if (header.distanceKm > 0.0) {
      hr = StringCchPrintfW(distanceText, kHeaderTextChars - 1, L"%.1f %s",
                            C_MRepConvUtils::ConvertDistance(header.distanceKm, units), distanceUnit);
    } else {
      hr = StringCchPrintfW(distanceText, kHeaderTextChars - 1, L"-- %s", distanceUnit);
    }
    if (FAILED(hr)) distanceText[0] = L'\0';
    const WCHAR* consumptionUnit = units == 0 ? L"l/100 km" : units == 1 ? L"UK mpg" : L"US mpg";
    // Validity is judged on the litres per 100 km, before any conversion.
    const double litres = header.consumptionL100Km;
    // Both limits are exclusive: 30.0 shows as "30.0 l/100 km", while 4.0, 99.0 and the 0 of a
    // missing consumption show dashes with the unit.
    if (litres > 4.0 && litres < 99.0) {
      const double shown = units == 0 ? litres : C_MRepConvUtils::ConvertFuelConsumption(litres, units);
      hr = StringCchPrintfW(consumptionText, kHeaderTextChars - 1, L"%.1f %s", shown, consumptionUnit);
    } else {
      hr = StringCchPrintfW(consumptionText, kHeaderTextChars - 1, L"-- %s", consumptionUnit);
    }
    if (FAILED(hr)) consumptionText[0] = L'\0';
  }
  if (distance) distance->SetText(distanceText);
  if (consumption) consumption->SetText(consumptionText);
}

// ---- main page ----------------------------------------------------------------------

template <int Score>
HRESULT C_TQV_Summary_Main::OnInfo(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  // The score's number itself stands in the place of the pointer.
  if (Presenter() != nullptr) {
    Presenter()->HandleFunction(FX_HMI_TQV_SUMMARYMAIN_INFO_CLICKEVENT,
                                reinterpret_cast<void*>(static_cast<uintptr_t>(Score)));
  }
  return S_OK;
}

// The score is a template argument because the handler gets no index of its own: each grid needs
// its own instance of OnInfo. That is why OnLoaded writes the four calls out instead of looping.
template <int Score>
void C_TQV_Summary_Main::AttachInfo(IXRUIElement* grid) {
  if (grid == nullptr) return;
  if (XRPtr<IXRDelegate<XRMouseButtonEventArgs>> handler = BindClick(this, &C_TQV_Summary_Main::OnInfo<Score>)) {
    grid->AddMouseLeftButtonDownEventHandler(handler);
  }
}

DWORD C_TQV_Summary_Main::OnLoaded(void*) {
  if (Find(L"TQV_ButtonSummaryCentral", m_central)) AttachChecked<FX_HMI_SHOW_MOREINFO>(m_central);
  if (Find(L"TQV_ButtonSummaryLeft", m_left)) AttachChecked<FX_HMI_SHOW_PREVENTIVE>(m_left);
  if (Find(L"TQV_ButtonSummaryRight", m_right)) AttachChecked<FX_HMI_SHOW_GEARSHIFTING>(m_right);
  Find(L"TQV_CodeText", m_header.code);
  Find(L"TQV_DateText", m_header.date);
  // The element names do not match what they show: TQV_KmText takes the duration, TQV_TimeText the
  // distance and TQV_TimeText1 the consumption. The list page has the same mapping.
  Find(L"TQV_KmText", m_header.duration);
  Find(L"TQV_TimeText", m_header.distance);
  Find(L"TQV_TimeText1", m_header.consumption);
  for (int i = 0; i < kScores; ++i) {
    Find(Indexed(L"TQV_IconInfoGrid", i).c_str(), m_infoGrids[i]);
    Find(Indexed(L"TQV_ItemText", i).c_str(), m_itemTexts[i]);
    if (Find(Indexed(L"TQV_StartBar", i).c_str(), m_barElements[i])) {
      // The found element is only the outside of the bar; From gives the control behind it, or
      // null, and a null bar is skipped when the scores are shown. The page loads the bar itself,
      // which in turn loads its stars.
      m_bars[i] = C_StarBarControl::From(m_barElements[i]);
      if (m_bars[i] != nullptr) m_bars[i]->OnLoaded(nullptr);
    }
    // Only scores 1 and 2 have a text beside the bar; for 0 and 3 this pointer stays empty and the
    // percentage stands in the bar.
    if (i == 1 || i == 2) Find(Indexed(L"TQV_ItemPerc", i).c_str(), m_itemPercents[i]);
  }
  AttachInfo<0>(m_infoGrids[0]);
  AttachInfo<1>(m_infoGrids[1]);
  AttachInfo<2>(m_infoGrids[2]);
  AttachInfo<3>(m_infoGrids[3]);
  return 0;
}

// Carries the stored setting over to the tab. The enable and disable commands do not call it, so
// their effect waits for the next header or tabs command.
void C_TQV_Summary_Main::EnableMoreInfo() { EnableTab(m_central, m_moreInfo != 0); }

void C_TQV_Summary_Main::ShowScores(const SummaryScoresRecord& record) {
  for (int i = 0; i < kScores; ++i) {
    const SummaryScore& score = record.scores[i];
    // Scores 1 and 2 show their percentage beside the bar, not in it.
    const bool beside = i == 1 || i == 2;
    if (m_bars[i] != nullptr) {
      // The -1 makes the bar show no text at all, whereas a score out of range would show "--".
      // With 80 percent, bars 0 and 3 print "80 %" and the texts beside bars 1 and 2 do the same.
      m_bars[i]->SetRating(static_cast<DWORD>(score.halfStars), beside ? -1 : score.percent);
    }
    if (beside) SetPercentText(m_itemPercents[i], score.percent);
  }
}

DWORD C_TQV_Summary_Main::DoCommand(UINT code, void* parameter) {
  switch (code) {
    case kCmdSummaryHeader:
      if (parameter == nullptr) return 0;
      m_header.Show(*static_cast<const SummaryHeaderRecord*>(parameter));
      EnableMoreInfo();
      break;
    case kCmdSummaryScores:
      if (parameter != nullptr) ShowScores(*static_cast<const SummaryScoresRecord*>(parameter));
      break;
    case kCmdSummaryTabs:
      // On the main page no tab is the current one, so all three are unchecked. This also lets a
      // tab raise its Checked event again when the driver comes back and picks the same one.
      if (m_central && m_left && m_right) {
        m_central->SetIsChecked(false);
        m_left->SetIsChecked(false);
        m_right->SetIsChecked(false);
        EnableMoreInfo();
      }
      break;
    case kCmdMoreInfoEnable:
      m_moreInfo = 1;
      OutputDebugStringW(L"(C_TQV_Summary_Main) INFO - Processing FX_HMI_MOREINFO_ENABLE command...\r\n");
      break;
    case kCmdMoreInfoDisable:
      m_moreInfo = 0;
      OutputDebugStringW(L"(C_TQV_Summary_Main) INFO - Processing FX_HMI_MOREINFO_DISABLE command...\r\n");
      break;
    default:
      break;
  }
  return 0;
}

// ---- list page ----------------------------------------------------------------------

namespace {
// The list shown last, shared by both instances.
DWORD g_listKind = 0;
}  // namespace

void C_TQV_Summary_List::GetListKind(DWORD* kind) {
  if (kind != nullptr) *kind = g_listKind;
}

template <DWORD FunctionId>
HRESULT C_TQV_Summary_List::OnTab(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (Presenter() == nullptr) return S_OK;
  // The page keeps its own list's tab until the presenter switches pages.
  CheckOwnTab();
  Presenter()->HandleFunction(FunctionId, nullptr);
  return S_OK;
}

template <int Row>
HRESULT C_TQV_Summary_List::OnInfo(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (Presenter() != nullptr) {
    // Passes the item's place in the whole list, not the row on the screen: with the list scrolled
    // by 2, a touch on row 1 reports 3. As on the main page, the number itself stands in the place
    // of the pointer.
    Presenter()->HandleFunction(FX_HMI_TQV_SUMMARYLIST_INFO_CLICKEVENT,
                                reinterpret_cast<void*>(static_cast<uintptr_t>(m_first + Row)));
  }
  return S_OK;
}

// Checks a tab without running OnTab. The Checked event would otherwise reach the presenter, which
// would switch pages and send the tab commands again. The handler is therefore taken off, the tab
// checked and a new handler attached; it is kept in the caller's member, because the next call
// needs that same object to remove it.
void C_TQV_Summary_List::CheckSilently(IXRRadioButton* tab, XRPtr<IXRDelegate<XRMouseButtonEventArgs>>& handler,
                                       Handler function) {
  if (tab == nullptr) return;
  if (handler) tab->RemoveCheckedEventHandler(handler);
  tab->SetIsChecked(true);
  handler = BindClick(this, function);
  if (handler) tab->AddCheckedEventHandler(handler);
}

// Chooses by g_listKind, which both list pages share, so the kind must be stored before this runs.
// Any kind other than the preventive list checks the right tab.
void C_TQV_Summary_List::CheckOwnTab() {
  if (g_listKind == kCmdPreventiveList) {
    CheckSilently(m_left, m_leftHandler, &C_TQV_Summary_List::OnTab<FX_HMI_SHOW_PREVENTIVE>);
  } else {
    CheckSilently(m_right, m_rightHandler, &C_TQV_Summary_List::OnTab<FX_HMI_SHOW_GEARSHIFTING>);
  }
}

void C_TQV_Summary_List::EnableMoreInfo() { EnableTab(m_central, m_moreInfo != 0); }

DWORD C_TQV_Summary_List::OnLoaded(void*) {
  Find(L"TQV_summary_liv2_GS_OFF_PNG_FAKE", m_fake);
  if (Find(L"TQV_ButtonSummaryCentral", m_central)) {
    // This handler need not be kept: CheckSilently is used for the left and right tabs only, so it
    // is never removed here.
    m_central->AddCheckedEventHandler(BindClick(this, &C_TQV_Summary_List::OnTab<FX_HMI_SHOW_MOREINFO>));
  }
  if (Find(L"TQV_ButtonSummaryLeft", m_left)) {
    // Kept in a member so that CheckSilently can detach it before checking the tab from code.
    m_leftHandler = BindClick(this, &C_TQV_Summary_List::OnTab<FX_HMI_SHOW_PREVENTIVE>);
    m_left->AddCheckedEventHandler(m_leftHandler);
  }
  if (Find(L"TQV_ButtonSummaryRight", m_right)) {
    m_rightHandler = BindClick(this, &C_TQV_Summary_List::OnTab<FX_HMI_SHOW_GEARSHIFTING>);
    m_right->AddCheckedEventHandler(m_rightHandler);
  }
  Find(L"TQV_CodeText", m_header.code);
  Find(L"TQV_DateText", m_header.date);
  Find(L"TQV_KmText", m_header.duration);
  Find(L"TQV_TimeText", m_header.distance);
  Find(L"TQV_TimeText1", m_header.consumption);
  Find(L"Scroller_Btn", m_scroller);
  if (Find(L"TQV_ArrowUp", m_arrowUp)) m_arrowUp->AddClickEventHandler(BindClick(this, &C_TQV_Summary_List::OnArrowUp));
  if (Find(L"TQV_ArrowDown", m_arrowDown)) {
    m_arrowDown->AddClickEventHandler(BindClick(this, &C_TQV_Summary_List::OnArrowDown));
  }
  Find(L"TQV_CanvasCursorBtn", m_track);
  if (Find(L"TQV_CursorBtn", m_cursor)) m_cursor->AddClickEventHandler(BindClick(this, &C_TQV_Summary_List::OnCursor));
  // The row is a template argument of OnInfo, so the loop below cannot form the handler from r and
  // takes it from this table.
  const Handler infos[kRows] = {&C_TQV_Summary_List::OnInfo<0>, &C_TQV_Summary_List::OnInfo<1>,
                                &C_TQV_Summary_List::OnInfo<2>, &C_TQV_Summary_List::OnInfo<3>};
  for (int r = 0; r < kRows; ++r) {
    if (Find(Indexed(L"TQV_IconInfoGrid", r).c_str(), m_infoGrids[r])) {
      m_infoGrids[r]->AddMouseLeftButtonDownEventHandler(BindClick(this, infos[r]));
    }
    Find(Indexed(L"TQV_ItemText", r).c_str(), m_itemTexts[r]);
    if (Find(Indexed(L"TQV_StartBar", r).c_str(), m_barElements[r])) {
      m_bars[r] = C_StarBarControl::From(m_barElements[r]);
      if (m_bars[r] != nullptr) m_bars[r]->OnLoaded(nullptr);
    }
  }
  return 0;
}

// Shows the part of the list that starts at m_first. With four rows, 6 items and m_first 2, the
// rows show items 2 to 5. A row past the end is hidden with its bar, text and info sign, and its
// old content stays in place unseen.
void C_TQV_Summary_List::FillRows() {
  for (DWORD r = 0; r < kRows; ++r) {
    const DWORD i = m_first + r;
    const bool shown = i < m_count;
    if (shown) {
      if (m_bars[r] != nullptr) m_bars[r]->SetRating(static_cast<DWORD>(m_items[i].halfStars), m_items[i].percent);
      if (m_itemTexts[r]) m_itemTexts[r]->SetText(m_items[i].text);
    }
    if (m_bars[r] != nullptr) m_bars[r]->Show(shown);
    SetShown(m_itemTexts[r], shown);
    SetShown(m_infoGrids[r], shown);
  }
}

// Places the cursor in proportion to the scroll position. With 6 items, 4 rows, m_first 1, a track
// of 200 and a cursor of 40, the top is 1 / 2 * 160 = 80; at the last position it is 160, so the
// cursor ends flush with the track.
void C_TQV_Summary_List::PlaceCursor() {
  if (!m_cursor || !m_track) return;
  float cursorHeight = 0;
  float trackHeight = 0;
  m_cursor->GetActualHeight(&cursorHeight);
  m_track->GetActualHeight(&trackHeight);
  float top = 0.0f;
  // A list that fits keeps the cursor at the top. The test also keeps the divisor from being 0 and
  // the unsigned difference from wrapping.
  if (m_count > static_cast<DWORD>(kRows)) {
    top = static_cast<float>(m_first) / static_cast<float>(m_count - kRows) * (trackHeight - cursorHeight);
  }
  m_cursor->SetAttachedProperty(L"Canvas.Top", top);
}

void C_TQV_Summary_List::AfterArrow() {
  if (Presenter() != nullptr) Presenter()->HandleFunction(FX_HMI_RESTART_SUMMARY_TIMER, nullptr);
}

HRESULT C_TQV_Summary_List::OnArrowUp(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (m_first > 0) {
    --m_first;
    FillRows();
    PlaceCursor();
  }
  // Sent even when the list is already at its end: the touch itself counts as use of the page.
  AfterArrow();
  return S_OK;
}

HRESULT C_TQV_Summary_List::OnArrowDown(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  // The first test must stay in front: with 2 items and 4 rows the unsigned m_count - kRows would
  // wrap to a huge number and let the list scroll past its end.
  if (m_count > static_cast<DWORD>(kRows) && m_first < m_count - kRows) {
    ++m_first;
    FillRows();
    PlaceCursor();
  }
  AfterArrow();
  return S_OK;
}

// Takes the presenter's commands for either list page. The list kind is to come before the tabs,
// and the more-information setting before the header or tabs command that applies it. A header or
// items command without data is ignored.
DWORD C_TQV_Summary_List::DoCommand(UINT code, void* parameter) {
  switch (code) {
    case kCmdSummaryHeader:
      if (parameter == nullptr) return 0;
      m_header.Show(*static_cast<const SummaryHeaderRecord*>(parameter));
      EnableMoreInfo();
      break;
    case kCmdSummaryItems: {
      if (parameter == nullptr) return 0;
      const auto* items = static_cast<const SummaryListItem*>(parameter);
      m_count = 0;
      for (size_t i = 0; i < kSummaryListItems; ++i) {
        // The items are copied, because scrolling reads them again long after the command is over.
        m_items[i] = items[i];
        m_count += items[i].valid == 1;
      }
      // New items start at the top; an old position could lie beyond the end of a shorter list.
      m_first = 0;
      // The scroller is made transparent and not collapsed, so it keeps its place in the layout
      // when the list fits.
      if (m_scroller) m_scroller->SetOpacity(m_count > static_cast<DWORD>(kRows) ? 1.0f : 0.0f);
      FillRows();
      PlaceCursor();
      break;
    }
    case kCmdPreventiveList:
    case kCmdGearShiftingList:
      g_listKind = code;
      CheckOwnTab();
      break;
    case kCmdSummaryTabs:
      if (parameter != nullptr) {
        const DWORD kind = *static_cast<const DWORD*>(parameter);
        // Only the two list kinds are taken over; another value leaves the stored kind alone.
        // Without a parameter the command just renews the state of the MORE INFO tab.
        if (kind == kCmdPreventiveList || kind == kCmdGearShiftingList) g_listKind = kind;
        if (g_listKind == kCmdPreventiveList || g_listKind == kCmdGearShiftingList) CheckOwnTab();
      }
      EnableMoreInfo();
      break;
    case kCmdListMoreInfoEnable:
      m_moreInfo = 1;
      break;
    case kCmdListMoreInfoDisable:
      m_moreInfo = 0;
      break;
    default:
      break;
  }
  return 0;
}

// ---- more-information page ------------------------------------------------------------

DWORD C_TQV_Summary_MoreInfo::OnLoaded(void*) {
  Find(L"TQV_summary_liv2_MORE_INFO_OFF_PNG_FAKE", m_fake);
  if (Find(L"TQV_ButtonSummaryCentral", m_central)) AttachChecked<FX_HMI_SHOW_MOREINFO>(m_central);
  if (Find(L"TQV_ButtonSummaryLeft", m_left)) AttachChecked<FX_HMI_SHOW_PREVENTIVE>(m_left);
  if (Find(L"TQV_ButtonSummaryRight", m_right)) AttachChecked<FX_HMI_SHOW_GEARSHIFTING>(m_right);
  for (size_t k = 0; k < kMoreInfoRows; ++k) {
    // The elements are numbered from 1 and the arrays from 0: row 0 belongs to TQV_Label1 and
    // TQV_Text1.
    Find(Indexed(L"TQV_Label", static_cast<int>(k + 1)).c_str(), m_labels[k]);
    Find(Indexed(L"TQV_Text", static_cast<int>(k + 1)).c_str(), m_values[k]);
  }
  Find(L"Scroller_Btn", m_scroller);
  // One handler serves both arrows and the cursor; each control is connected only if both it and
  // the handler exist.
  const XRPtr<IXRDelegate<XRMouseButtonEventArgs>> nothing = BindClick(this, &C_TQV_Summary_MoreInfo::Nothing);
  if (Find(L"TQV_ArrowUp", m_arrowUp) && nothing) m_arrowUp->AddClickEventHandler(nothing);
  if (Find(L"TQV_ArrowDown", m_arrowDown) && nothing) m_arrowDown->AddClickEventHandler(nothing);
  Find(L"TQV_CanvasCursorBtn", m_track);
  if (Find(L"TQV_CursorBtn", m_cursor) && nothing) m_cursor->AddClickEventHandler(nothing);
  return 0;
}

DWORD C_TQV_Summary_MoreInfo::DoCommand(UINT code, void* parameter) {
  if (code == kCmdMoreInfoRows) {
    if (parameter == nullptr) return 0;
    m_rows = static_cast<const MoreInfoRow*>(parameter);
    for (size_t k = 0; k < kMoreInfoRows; ++k) {
      // A row that FillMoreInfo marked invalid shows "--", whatever its text holds.
      if (m_values[k]) m_values[k]->SetText(m_rows[k].valid != 0 ? m_rows[k].value : kNoValue);
    }
    // The rows belong to the sender, so the pointer is dropped as soon as the texts are set.
    m_rows = nullptr;
    // All five lines fit: the scroller shows nothing.
    for (IXRUIElement* element : {static_cast<IXRUIElement*>(m_scroller), static_cast<IXRUIElement*>(m_arrowUp),
                                  static_cast<IXRUIElement*>(m_arrowDown), static_cast<IXRUIElement*>(m_cursor)}) {
      if (element != nullptr) element->SetOpacity(0.0f);
    }
  } else if (code == kCmdSummaryTabs && m_central) {
    // Preset to true, so that if the state is not delivered the tab is left alone. The tab is
    // checked only when it is not checked yet, because the change raises the Checked event, to
    // which OnLoaded has tied FX_HMI_SHOW_MOREINFO.
    bool checked = true;
    m_central->GetIsChecked(&checked);
    if (!checked) m_central->SetIsChecked(true);
  }
  return 0;
}
