// The settings pages: the switch rows with their enable rules, the status
// lines, the mission-archive list with its own copy of the items, and the
// tabs that move between them.
#include <hmi/settings_views.h>

#include <hmi/conversions.h>
#include <platform/debug.h>
#include <platform/format.h>
#include <tqv/ids.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

constexpr size_t kRowTextChars = 20;  // at most 19 characters and the terminator
// Compared for equality, so any other negative score is printed as a number.
constexpr LONG kNoScore = -1000;
// The status page has just two positions, so ShowPage uses this fixed offset instead of CursorTop.
constexpr float kStatusCursorSecondPage = 196.0f;
// Raised by the RESTORE tab of the archive and status pages, which stays
// disabled there; the presenter serves no such function.
constexpr DWORD kRestoreTabFunction = 217;

constexpr WCHAR kVkrForcedNo[] =
    L"(C_TQV_Settings_Main) INFO - As the VKR Button is disabled, the related setting will be set to 'NO'.\r\n";
constexpr WCHAR kVkrSkipped[] =
    L"(C_TQV_Settings_Main) INFO - As the VKR Button is disabled, skipping the internal array update.\r\n";

// Indexed(L"TQV_ItemPos", 2) gives "TQV_ItemPos2". The result is a temporary, so its c_str() may
// be used only within the same full expression.
std::wstring Indexed(const WCHAR* name, int index) { return name + std::to_wstring(index); }

void SetShown(IXRUIElement* element, bool shown) {
  if (element != nullptr) element->SetVisibility(shown ? XRVisibility_Visible : XRVisibility_Collapsed);
}

// Null text leaves the block as it was; an empty string clears it.
void SetText(IXRTextBlock* block, const WCHAR* text) {
  if (block != nullptr && text != nullptr) block->SetText(text);
}

// The text of a block into `out`, at most size - 1 characters; empty when
// it cannot be read.
void ReadText(IXRTextBlock* block, WCHAR* out, size_t size) {
  // Emptied first, so every early return leaves a terminated string. The size must be at least 1.
  out[0] = L'\0';
  BSTR value = nullptr;
  if (block == nullptr || FAILED(block->GetText(&value)) || value == nullptr) return;
  // wcsncpy adds no terminator when the source fills the space, hence the explicit one on the next
  // line. The BSTR belongs to the caller and is freed once copied.
  wcsncpy(out, value, size - 1);
  out[size - 1] = L'\0';
  SysFreeString(value);
}

// Unchecks a radio button; unchecking raises no Checked handler.
void Uncheck(IXRRadioButton* button) {
  if (button != nullptr) button->SetIsChecked(false);
}

// "%d %s" with "%" for a score, "--" for none; empty when it cannot be written.
void ScoreText(WCHAR* text, size_t size, int32_t score) {
  // The percent sign is passed as an argument, so it needs no escaping in the format: a score of
  // 85 becomes "85 %", and -1000 becomes "--".
  if (score == kNoScore) {
    wcsncpy(text, L"--", size);
  } else if (FAILED(StringCchPrintfW(text, size, L"%d %s", static_cast<int>(score), L"%"))) {
    text[0] = L'\0';
  }
}

using ClickHandler = XRPtr<IXRDelegate<XRMouseButtonEventArgs>>;

// Binds a tab's Checked event to a member of the page and keeps the
// handler, so that it can be taken off again.
template <class Page>
void HoldChecked(IXRRadioButton* tab, ClickHandler& held, Page* page,
                 HRESULT (Page::*method)(IXRDependencyObject*, XRMouseButtonEventArgs*)) {
  // If binding fails, held is empty and the tab simply gets no handler; CheckQuietly tests for
  // this before removing one.
  held = BindClick(page, method);
  if (held) tab->AddCheckedEventHandler(held);
}

// Checks a tab without an event: its handler is off around the change.
template <class Page>
void CheckQuietly(IXRRadioButton* tab, ClickHandler& held, Page* page,
                  HRESULT (Page::*method)(IXRDependencyObject*, XRMouseButtonEventArgs*)) {
  // Removal needs the same handler object that was added, which is why it is held. HoldChecked
  // then binds a new one, so the next tap by the user raises the event again.
  if (held) tab->RemoveCheckedEventHandler(held);
  tab->SetIsChecked(true);
  HoldChecked(tab, held, page, method);
}

// Top of a scroll cursor: first / (count - shown) of the travel, in single
// precision; at the top while everything fits.
float CursorTop(LONG first, DWORD count, DWORD shown, float trackHeight, float cursorHeight) {
  // The first test also protects the unsigned subtraction and the division below. With first 3,
  // count 10, shown 4, a track of 200 and a cursor of 40, the result is 3 / 6 * 160 = 80. At first
  // = count - shown the cursor reaches the end of its travel.
  if (count <= shown || first <= 0) return 0.0f;
  return static_cast<float>(first) / static_cast<float>(count - shown) * (trackHeight - cursorHeight);
}

}  // namespace

// ---- archive row ----------------------------------------------------------------------

DWORD C_TQV_Archive_ListItem::OnLoaded(void*) {
  // The order of the names fixes the index of each element in m_selectedTexts.
  static constexpr const WCHAR* kSelectedNames[kTexts] = {
      L"TQV_DateTextSelected",     L"TQV_TimeTextSelected",          L"TQV_KmTextSelected",
      L"TQV_FuelConsTextSelected", L"TQV_AuxBrakeUsageTextSelected", L"TQV_LastMonthTextSelected",
      L"TQV_LastWeekTextSelected"};
  Find(L"TQV_Selected", m_selected);
  for (int i = 0; i < kTexts; ++i) Find(kSelectedNames[i], m_selectedTexts[i]);
  Find(L"TQV_Normal", m_normal);
  Find(L"TQV_DateText", m_date);
  Find(L"TQV_TimeText", m_time);
  Find(L"TQV_KmText", m_km);
  Find(L"TQV_FuelConsText", m_fuel);
  Find(L"TQV_AuxBrakeUsageText", m_auxBrake);
  Find(L"TQV_LastMonthText", m_lastMonth);
  Find(L"TQV_LastWeekText", m_lastWeek);
  return 0;
}

DWORD C_TQV_Archive_ListItem::SetRow(DWORD kind, const WCHAR* date, const WCHAR* time, const WCHAR* distance,
                                     const WCHAR* fuel, const WCHAR* auxBrake) {
  // Texts are written before the kind is checked, so an unknown kind returns 1 with new texts but
  // the previous visibility.
  SetText(m_date, date);
  SetText(m_time, time);
  SetText(m_km, distance);
  SetText(m_fuel, fuel);
  SetText(m_auxBrake, auxBrake);
  // What each kind shows: the date and time, or one of the period words.
  struct Shown {
    bool dated, lastMonth, lastWeek;
  };
  // Indexed by kind, with columns in the order of Shown: 0 is a dated row, 1 is last week and 2 is
  // last month. The week column comes last although its kind comes before the month's.
  static constexpr Shown kShown[] = {{true, false, false}, {false, false, true}, {false, true, false}};
  // Only the low byte selects the row: 0x102 is treated as kind 2.
  const DWORD k = kind & 0xFF;
  if (k >= std::size(kShown)) return 1;
  SetShown(m_date, kShown[k].dated);
  SetShown(m_time, kShown[k].dated);
  SetShown(m_lastMonth, kShown[k].lastMonth);
  SetShown(m_lastWeek, kShown[k].lastWeek);
  return 0;
}

// ---- archive page ---------------------------------------------------------------------

C_TQV_Settings_Archive::C_TQV_Settings_Archive() : m_items(new MissionArchiveItem[kArchiveItemBufferCount]()) {}

DWORD C_TQV_Settings_Archive::OnLoaded(void*) {
  // A row that is not found, or has no C_TQV_Archive_ListItem behind it, is skipped here; FillRows
  // and ShowList test for null before they use one.
  for (int r = 0; r < kRows; ++r) {
    if (Find(Indexed(L"TQV_ItemPos", r).c_str(), m_rowElements[r])) {
      m_rows[r] = C_TQV_Archive_ListItem::From(m_rowElements[r]);
      if (m_rows[r] != nullptr) m_rows[r]->OnLoaded(nullptr);
    }
  }
  Find(L"TQVArchive_TableGrid", m_table);
  Find(L"Scroller_Btn", m_scroller);
  if (Find(L"TQV_ArrowUp", m_arrowUp)) {
    m_arrowUp->AddClickEventHandler(BindClick(this, &C_TQV_Settings_Archive::OnArrowUp));
  }
  if (Find(L"TQV_ArrowDown", m_arrowDown)) {
    m_arrowDown->AddClickEventHandler(BindClick(this, &C_TQV_Settings_Archive::OnArrowDown));
  }
  Find(L"TQV_CanvasCursorBtn", m_track);
  if (Find(L"TQV_CursorBtn", m_cursor)) {
    m_cursor->AddClickEventHandler(BindClick(this, &C_TQV_Settings_Archive::Nothing));
  }
  if (Find(L"TQV_ButtonSettingsCentral", m_central)) AttachChecked<FX_HMI_SHOW_SETTINGS_STATUS>(m_central);
  if (Find(L"TQV_ButtonSettingsLeft", m_left)) {
    AttachClick<kRestoreTabFunction>(m_left);
    m_left->SetIsEnabled(false);
  }
  // This is the page's own tab. Its handler is held so that DoCommand can check the tab without
  // raising the event.
  if (Find(L"TQV_ButtonSettingsRight", m_right)) {
    HoldChecked(m_right, m_rightHandler, this, &C_TQV_Settings_Archive::Nothing);
  }
  return 0;
}

void C_TQV_Settings_Archive::FillRow(C_TQV_Archive_ListItem* row, const MissionArchiveItem& item) const {
  WCHAR date[kRowTextChars] = L"";
  WCHAR time[kRowTextChars] = L"";
  WCHAR distance[kRowTextChars] = L"";
  WCHAR fuel[kRowTextChars] = L"";
  WCHAR auxBrake[kRowTextChars] = L"";
  // Date and time both come from the item's end time. A formatter result of 0 means failure and
  // leaves that column empty, while the rest of the row is still shown.
  if (C_MRepConvUtils::FormatDate(date, kRowTextChars, &item.endTime, m_dateFormat) == 0) date[0] = L'\0';
  if (C_MRepConvUtils::FormatTime(time, kRowTextChars, &item.endTime, m_timeFormat) == 0) time[0] = L'\0';
  // Unit system 0 is labelled km, 1 and 2 are labelled mi, and anything higher leaves the distance
  // empty. A converted value of 12.34 under system 0 reads "km 12.3".
  if (m_unitSystem <= 2) {
    const WCHAR* format = m_unitSystem == 0 ? L"km %.1f" : L"mi %.1f";
    if (FAILED(StringCchPrintfW(distance, kRowTextChars, format,
                                C_MRepConvUtils::ConvertDistance(item.distance, m_unitSystem)))) {
      distance[0] = L'\0';
    }
  }
  ScoreText(fuel, kRowTextChars, item.fuelScore);
  ScoreText(auxBrake, kRowTextChars, item.auxBrakeScore);
  row->SetRow(item.kind, date, time, distance, fuel, auxBrake);
}

void C_TQV_Settings_Archive::FillRows() {
  for (int r = 0; r < kRows; ++r) {
    if (m_rows[r] == nullptr) continue;
    const LONG i = m_first + r;
    // The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
    if (i < 0 || static_cast<DWORD>(i) >= m_count) {
      // Kind 0 with empty texts blanks the row and also hides a last-week or last-month word left
      // over from the item shown there before.
      m_rows[r]->SetRow(0, L"", L"", L"", L"", L"");
    } else {
      FillRow(m_rows[r], m_items[static_cast<size_t>(i)]);
    }
  }
  PlaceCursor();
}

void C_TQV_Settings_Archive::PlaceCursor() {
  if (!m_cursor || !m_track) return;
  // The heights are read at each placement, so the cursor follows the layout as it stands now.
  m_cursor->GetActualHeight(&m_cursorHeight);
  m_track->GetActualHeight(&m_trackHeight);
  m_cursor->SetAttachedProperty(L"Canvas.Top", CursorTop(m_first, m_count, kRows, m_trackHeight, m_cursorHeight));
}

void C_TQV_Settings_Archive::ShowList(const ArchivePageRecord& record) {
  // An empty list hides the table and resets count and position, so the arrows have nothing to
  // scroll. The scroller is made transparent rather than collapsed, and so keeps its place in the
  // layout.
  if (record.itemCount == 0 || record.items == nullptr) {
    SetShown(m_table, false);
    if (m_scroller) m_scroller->SetOpacity(0.0f);
    m_count = 0;
    m_first = 0;
    for (C_TQV_Archive_ListItem* row : m_rows) {
      if (row != nullptr) row->SetRow(0, L"", L"", L"", L"", L"");
    }
    return;
  }
  // The page pages over its own copy, never over more than it has room for.
  m_count = std::min<DWORD>(record.itemCount, kArchiveItemBufferCount);
  // Once copied, the sender's record is no longer needed. The count was limited just above, so the
  // copy stays within m_items; the record must really hold that many items.
  std::memcpy(m_items.get(), record.items, m_count * sizeof(MissionArchiveItem));
  m_unitSystem = record.unitSystem;
  m_dateFormat = record.dateFormat;
  m_timeFormat = record.timeFormat;
  // Back to the top before filling, since the old position could lie beyond the end of a shorter
  // list.
  m_first = 0;
  SetShown(m_table, true);
  if (m_scroller) m_scroller->SetOpacity(m_count > static_cast<DWORD>(kRows) ? 1.0f : 0.0f);
  FillRows();
}

HRESULT C_TQV_Settings_Archive::OnArrowUp(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (m_first >= 1) {
    --m_first;
    FillRows();
  }
  return S_OK;
}

HRESULT C_TQV_Settings_Archive::OnArrowDown(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  // The count test comes first because count - kRows is unsigned and would wrap for a short list.
  // With two items more than there are rows, m_first stops at 2 and the last row shows the last
  // item.
  if (m_count > static_cast<DWORD>(kRows) && m_first < static_cast<LONG>(m_count - kRows)) {
    ++m_first;
    FillRows();
  }
  return S_OK;
}

DWORD C_TQV_Settings_Archive::DoCommand(UINT code, void* parameter) {
  if (code == kCmdArchiveList) {
    if (parameter != nullptr) ShowList(*static_cast<const ArchivePageRecord*>(parameter));
  } else if (code == kCmdSettingsTabs && m_right) {
    // The tab is checked to match the page on show, with its handler taken off meanwhile.
    CheckQuietly(m_right, m_rightHandler, this, &C_TQV_Settings_Archive::Nothing);
  }
  return 0;
}

// ---- main page ------------------------------------------------------------------------

void C_TQV_Settings_Main::FindRow(int number, RowElements& row) {
  // Row 1 has its own pair of handlers; any other number gets those of row 2. The handlers know
  // only the row, and work out the switch from m_first when they run.
  const Handler yes = number == 1 ? &C_TQV_Settings_Main::OnRow1Yes : &C_TQV_Settings_Main::OnRow2Yes;
  const Handler no = number == 1 ? &C_TQV_Settings_Main::OnRow1No : &C_TQV_Settings_Main::OnRow2No;
  Find(Indexed(L"TQV_TextRow", number).c_str(), row.label);
  Find((L"TQV_Grid2ButtonsRow" + std::to_wstring(number)).c_str(), row.twoButtons);
  if (Find(Indexed(L"TQV_BtnYesRow", number).c_str(), row.yes)) row.yes->AddCheckedEventHandler(BindClick(this, yes));
  if (Find(Indexed(L"TQV_BtnNoRow", number).c_str(), row.no)) row.no->AddCheckedEventHandler(BindClick(this, no));
  Find((L"TQV_Grid3ButtonsRow" + std::to_wstring(number)).c_str(), row.threeButtons);
}

DWORD C_TQV_Settings_Main::OnLoaded(void*) {
  static constexpr const WCHAR* kLabelNames[kSwitches] = {L"TQV_GSI", L"TQV_GSIOnScreen", L"TQV_DSPopUpOnCluster",
                                                          L"TQV_DSPopUpOnScreen", L"TQV_DrivingAttentionSupport"};
  // Cleared first, so a label that is not found is handed out as an empty string by
  // kCmdSettingsLabels.
  std::memset(m_labels, 0, sizeof(m_labels));
  if (Find(L"TQV_ButtonSettingsCentral", m_central)) AttachChecked<FX_HMI_SHOW_SETTINGS_STATUS>(m_central);
  if (Find(L"TQV_ButtonSettingsLeft", m_left)) AttachClick<FX_HMI_SETTINGS_LEFT>(m_left);
  if (Find(L"TQV_ButtonSettingsRight", m_right)) {
    m_right->AddCheckedEventHandler(BindClick(this, &C_TQV_Settings_Main::OnArchive));
  }
  Find(L"Scroller_Btn", m_scroller);
  if (Find(L"TQV_ArrowUp", m_arrowUp)) {
    m_arrowUp->AddClickEventHandler(BindClick(this, &C_TQV_Settings_Main::OnArrowUp));
  }
  if (Find(L"TQV_ArrowDown", m_arrowDown)) {
    m_arrowDown->AddClickEventHandler(BindClick(this, &C_TQV_Settings_Main::OnArrowDown));
  }
  Find(L"TQV_CanvasCursorBtn", m_track);
  if (Find(L"TQV_CursorBtn", m_cursor)) m_cursor->AddClickEventHandler(BindClick(this, &C_TQV_Settings_Main::Nothing));
  FindRow(1, m_row1);
  FindRow(2, m_row2);
  for (int i = 0; i < kSwitches; ++i) {
    if (Find(kLabelNames[i], m_labelElements[i])) ReadText(m_labelElements[i], m_labels[i], std::size(m_labels[i]));
  }
  return 0;
}

// Returns a pointer into the sender's list, so a write through it changes that list. It is null
// without a list or outside its range, and lasts only until the list is resized.
_SETTINGSMAINSTRUCT* C_TQV_Settings_Main::ListRow(LONG index) const {
  if (m_list == nullptr || index < 0 || static_cast<size_t>(index) >= m_list->size()) return nullptr;
  return &(*m_list)[static_cast<size_t>(index)];
}

// The rule of the switch a row shows.
bool C_TQV_Settings_Main::SwitchEnabled(LONG index) const {
  // Words 0 to 3 hold the conditions that lock switches, and the value of switch i is in word 4 +
  // i. Switch 1 also needs switch 0 to be on: with words 0 and 4 both zero, row 0 can be used and
  // row 1 cannot.
  const DWORD* w = m_switches.words;
  switch (index) {
    case 0: return w[0] == 0;
    case 1: return w[0] == 0 && w[4] != 0;
    case 2: case 3: return w[1] == 0;
    case 4: return w[2] == 0 && w[3] == 0;
    default: return false;
  }
}

void C_TQV_Settings_Main::EnableRow(RowElements& row, bool enabled) {
  if (row.yes) row.yes->SetIsEnabled(enabled);
  if (row.no) row.no->SetIsEnabled(enabled);
}

void C_TQV_Settings_Main::FillRow(RowElements& row, const _SETTINGSMAINSTRUCT* shown) {
  // Past the end of the list the row loses its label and buttons, as happens to the second row
  // when the list has one entry.
  if (shown == nullptr) {
    if (row.label) row.label->SetText(L"");
    SetShown(row.twoButtons, false);
    SetShown(row.threeButtons, false);
    return;
  }
  WCHAR label[32];
  wcsncpy(label, shown->label, 31);
  label[31] = L'\0';
  if (row.label) row.label->SetText(label);
  SetShown(row.twoButtons, true);
  SetShown(row.threeButtons, false);
  // Checking one option unchecks the other through the group.
  if (shown->selectedOption == 0 && row.yes) row.yes->SetIsChecked(true);
  // Checking a button here can raise its Checked handler just as a tap does, so the option
  // handlers must give the right result while a row is being filled. Other option values check
  // neither button.
  if (shown->selectedOption == 1 && row.no) row.no->SetIsChecked(true);
}

void C_TQV_Settings_Main::Refresh() {
  // The switch words are fetched before anything is drawn, because the forced NO, the enable rules
  // and the handlers raised by filling all depend on them.
  if (Presenter() != nullptr) Presenter()->HandleFunction(FX_HMI_GET_SETTINGS_SWITCHES, &m_switches);
  const LONG p = m_first;
  FillRow(m_row1, ListRow(p));
  const _SETTINGSMAINSTRUCT* second = ListRow(p + 1);
  // Index 4 reaches the second row when m_first is 3. OnRow2No tests the same condition, so that
  // showing this NO does not alter the stored choice.
  if (second != nullptr && p + 1 == 4 && m_switches.words[3] != 0) {
    // Driver attention is off in the configuration: shown as NO, kept in the list.
    _SETTINGSMAINSTRUCT forced = *second;
    forced.selectedOption = 1;
    OutputDebugStringW(kVkrForcedNo);
    FillRow(m_row2, &forced);
  } else {
    FillRow(m_row2, second);
  }
  // Enabling comes after both rows are filled, as the handlers raised by filling can change a
  // row's enabled state; the rules in SwitchEnabled have the last word.
  EnableRow(m_row1, SwitchEnabled(p));
  EnableRow(m_row2, SwitchEnabled(p + 1));
  PlaceCursor();
}

void C_TQV_Settings_Main::PlaceCursor() {
  if (!m_cursor || !m_track) return;
  // Zero stands for not measured yet, so each height is read until it is non-zero and then kept.
  if (m_cursorHeight == 0) m_cursor->GetActualHeight(&m_cursorHeight);
  if (m_trackHeight == 0) m_track->GetActualHeight(&m_trackHeight);
  // Two rows are visible: with five entries, m_first 1 puts the cursor a third of the way down and
  // 3 puts it at the bottom.
  m_cursor->SetAttachedProperty(L"Canvas.Top", CursorTop(m_first, m_rowCount, 2, m_trackHeight, m_cursorHeight));
}

HRESULT C_TQV_Settings_Main::OnArrowUp(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (m_first >= 1) {
    --m_first;
    Refresh();
  }
  return S_OK;
}

HRESULT C_TQV_Settings_Main::OnArrowDown(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  // The count is made signed before 2 is taken off, so a list of one entry gives -1 and does not
  // scroll. With five entries m_first stops at 3, which shows entries 3 and 4.
  if (m_first >= 0 && m_first < static_cast<LONG>(m_rowCount) - 2) {
    ++m_first;
    Refresh();
  }
  return S_OK;
}

HRESULT C_TQV_Settings_Main::OnArchive(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (Presenter() != nullptr) Presenter()->HandleFunction(FX_HMI_SHOW_SETTINGS_ARCHIVE, &m_viewId);
  return S_OK;
}

// The start of every option handler: nothing without a presenter or a
// shown list; the switches are read once in the page's life.
bool C_TQV_Settings_Main::SwitchHandlerStart() {
  // This check is what lets the first-row handlers use ListRow(m_first), and WriteSwitches use the
  // presenter, without testing for null again.
  if (Presenter() == nullptr || ListRow(m_first) == nullptr) return false;
  if (!m_switchesRead) {
    Presenter()->HandleFunction(FX_HMI_GET_SETTINGS_SWITCHES, &m_switches);
    m_switchesRead = true;
  }
  return true;
}

// Sends the whole block of words, not just the changed one, so m_switches must have been read
// before; SwitchHandlerStart sees to that.
void C_TQV_Settings_Main::WriteSwitches() { Presenter()->HandleFunction(FX_HMI_SET_SETTINGS_SWITCHES, &m_switches); }

HRESULT C_TQV_Settings_Main::OnRow1Yes(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (!SwitchHandlerStart()) return S_OK;
  const LONG p = m_first;
  DWORD* w = m_switches.words;
  ListRow(p)->selectedOption = 0;
  switch (p) {
    case 0:
      // Switch 0 governs switch 1, which is in the second row at this position, so turning it on
      // makes that row usable straight away.
      w[4] = 1;
      EnableRow(m_row2, true);
      break;
    case 1:
      // Yes for switch 1 only takes effect while switch 0 is on. With word 4 at zero, word 5 is
      // written as 0 and the row's buttons are disabled, although the list entry still records
      // option 0.
      EnableRow(m_row1, w[4] != 0);
      w[5] = w[4] != 0 ? 1 : 0;
      break;
    case 2: case 3:
      // The value word follows from the position: switch 2 sets word 6 and switch 3 sets word 7.
      w[4 + p] = 1;
      break;
    default:
      break;
  }
  WriteSwitches();
  return S_OK;
}

HRESULT C_TQV_Settings_Main::OnRow1No(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (!SwitchHandlerStart()) return S_OK;
  const LONG p = m_first;
  ListRow(p)->selectedOption = 1;
  // Turning switch 0 off locks switch 1 in the row below but leaves its value in word 5 alone.
  if (p == 0) EnableRow(m_row2, false);
  if (p >= 0 && p < kSwitches) m_switches.words[4 + p] = 0;
  WriteSwitches();
  return S_OK;
}

// The second row's choice: option 0 (yes) sets the switch, 1 (no) clears it.
void C_TQV_Settings_Main::ChooseInRow2(DWORD option) {
  // The second row shows the entry after m_first: at m_first 2, yes sets entry 3 to option 0 and
  // word 7 to 1. The check against kSwitches keeps a longer list from writing past the switch
  // words.
  const LONG shown = m_first + 1;
  _SETTINGSMAINSTRUCT* row = ListRow(shown);
  if (row == nullptr || shown >= kSwitches) return;
  row->selectedOption = option;
  m_switches.words[4 + shown] = option == 0 ? 1 : 0;
  WriteSwitches();
}

HRESULT C_TQV_Settings_Main::OnRow2Yes(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (SwitchHandlerStart()) ChooseInRow2(0);
  return S_OK;
}

HRESULT C_TQV_Settings_Main::OnRow2No(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (!SwitchHandlerStart()) return S_OK;
  // This is the NO that Refresh forces onto the screen for entry 4. Returning here keeps both the
  // list entry and word 8 as they were, so the user's own choice is not overwritten.
  if (m_switches.words[3] != 0 && m_first == 3) {
    OutputDebugStringW(kVkrSkipped);
    return S_OK;
  }
  ChooseInRow2(1);
  return S_OK;
}

DWORD C_TQV_Settings_Main::DoCommand(UINT code, void* parameter) {
  switch (code) {
    case kCmdSettingsRows:
      if (parameter == nullptr) return 0;
      // The list is kept by pointer and the option handlers write into it, so it must outlive the
      // page's use of it.
      m_list = static_cast<SettingsRowList*>(parameter);
      if (m_scroller) m_scroller->SetOpacity(m_list->size() > 2 ? 1.0f : 0.0f);
      m_first = 0;
      m_rowCount = static_cast<DWORD>(m_list->size());
      // Refresh needs the list, position and row count set just above, as it both fills the rows
      // and places the cursor.
      Refresh();
      break;
    case kCmdSettingsUncheck:
      // A radio button raises Checked only when it goes from unchecked to checked, so a tab left
      // checked would not respond to the next tap.
      Uncheck(m_right);
      Uncheck(m_central);
      break;
    case kCmdSettingsLabels:
      if (parameter == nullptr) return 0;
      // The size copied is that of this page's array, so the labels array in the record must be at
      // least as large.
      std::memcpy(static_cast<SettingsLabelRecord*>(parameter)->labels, m_labels, sizeof(m_labels));
      break;
    case kCmdSettingsTabs:
      Uncheck(m_central);
      Uncheck(m_right);
      break;
    default:
      break;
  }
  return 0;
}

// ---- status page ----------------------------------------------------------------------

DWORD C_TQV_Settings_Status::OnLoaded(void*) {
  // Names alternate between a label and its output, so outputs have the odd indices. ShowStatus
  // addresses them by number, so a change of order here must be repeated there.
  static constexpr const WCHAR* kPage1[10] = {
      L"TQV_LabelVerdimarkStatus", L"TQV_OutputVerdimarkStatus", L"TQV_LabelSWVersionStatus",
      L"TQV_OutputSWVersionStatus", L"TQV_LabelVKRStatus",        L"TQV_OutputVKRStatus",
      L"TQV_LabelRemoteDataTx",    L"TQV_OutputRemoteDataTx",    L"TQV_LabelVerdimarkATx",
      L"TQV_OutputVerdimarkATx"};
  static constexpr const WCHAR* kPage2[8] = {
      L"TQV_LabelVerdimarkBTx",           L"TQV_OutputVerdimarkBTx", L"TQV_LabelEventTx",
      L"TQV_OutputEventTx",               L"TQV_LabelVerdimarkAArchiveDwnld",
      L"TQV_OutputVerdimarkAArchiveDwnld", L"TQV_LabelPendingTx",     L"TQV_OutputPendingTx"};
  if (Find(L"TQV_ButtonSettingsCentral2", m_central)) {
    HoldChecked(m_central, m_centralHandler, this, &C_TQV_Settings_Status::Nothing);
  }
  if (Find(L"TQV_ButtonSettingsLeft2", m_left)) {
    AttachClick<kRestoreTabFunction>(m_left);
    m_left->SetIsEnabled(false);
  }
  if (Find(L"TQV_ButtonSettingsRight2", m_right)) {
    m_right->AddCheckedEventHandler(BindClick(this, &C_TQV_Settings_Status::OnArchive));
  }
  // This grid is only the source of the on, off and error words: it stays hidden, and its texts
  // are read into the page's buffers below.
  if (Find(L"TQV_GridTextItemStat", m_words)) SetShown(m_words, false);
  WCHAR* words[3] = {m_on, m_off, m_error};
  const WCHAR* wordNames[3] = {L"TQV_LabelOnStat", L"TQV_LabelOffStat", L"TQV_LabelErrorStat"};
  for (int i = 0; i < 3; ++i) {
    if (Find(wordNames[i], m_wordElements[i])) ReadText(m_wordElements[i], words[i], 32);
  }
  if (Find(L"TQV_GridTextP1", m_page1)) SetShown(m_page1, true);
  for (int i = 0; i < 10; ++i) Find(kPage1[i], m_lines1[i]);
  if (Find(L"TQV_GridTextP2", m_page2)) SetShown(m_page2, false);
  for (int i = 0; i < 8; ++i) Find(kPage2[i], m_lines2[i]);
  if (Find(L"TQV_ArrowUp", m_arrowUp)) {
    m_arrowUp->AddClickEventHandler(BindClick(this, &C_TQV_Settings_Status::OnArrowUp));
  }
  if (Find(L"TQV_ArrowDown", m_arrowDown)) {
    m_arrowDown->AddClickEventHandler(BindClick(this, &C_TQV_Settings_Status::OnArrowDown));
  }
  Find(L"TQV_CanvasCursorBtn", m_track);
  if (Find(L"TQV_CursorBtn", m_cursor)) {
    m_cursor->AddClickEventHandler(BindClick(this, &C_TQV_Settings_Status::Nothing));
  }
  return 0;
}

void C_TQV_Settings_Status::ShowStatus(const SettingsStatusRecord& record) {
  // Status 1, 2 and 3 select the words read in OnLoaded; any other value gives a blank line.
  auto word = [this](DWORD status) -> const WCHAR* {
    switch (status) {
      case 1: return m_on;
      case 2: return m_off;
      case 3: return m_error;
      default: return L"";
    }
  };
  // Maps status[i] to its output block, the first four on page one and the other three on page
  // two. With status[4] equal to 2, m_lines2[1] shows the off word. The outputs m_lines1[3] and
  // m_lines2[7] are absent because they take free text.
  IXRTextBlock* const statusLines[kStatusLines] = {m_lines1[1], m_lines1[5], m_lines1[7], m_lines1[9],
                                                   m_lines2[1], m_lines2[3], m_lines2[5]};
  WCHAR text[64];
  // At most 63 characters are copied and the last place is set to zero, so an over-long version is
  // cut rather than left unterminated.
  wcsncpy(text, record.version, 63);
  text[63] = L'\0';
  SetText(m_lines1[3], text);
  wcsncpy(text, record.pendingText, 31);
  text[31] = L'\0';
  SetText(m_lines2[7], text);
  for (int i = 0; i < kStatusLines; ++i) SetText(statusLines[i], word(record.status[i]));
}

// Records the page and shows exactly one of the two grids for page 0 or 1. The arrow handlers test
// m_page, so page changes should go through here to keep grids, cursor and state in step.
void C_TQV_Settings_Status::ShowPage(DWORD page) {
  m_page = page;
  SetShown(m_page1, page == 0);
  SetShown(m_page2, page == 1);
  if (m_cursor) m_cursor->SetAttachedProperty(L"Canvas.Top", page == 0 ? 0.0f : kStatusCursorSecondPage);
}

HRESULT C_TQV_Settings_Status::OnArrowUp(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (m_page == 1) ShowPage(0);
  return S_OK;
}

HRESULT C_TQV_Settings_Status::OnArrowDown(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  // Acts only on the first page, so pressing the arrow again on the second changes nothing.
  if (m_page == 0) ShowPage(1);
  return S_OK;
}

HRESULT C_TQV_Settings_Status::OnArchive(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (Presenter() != nullptr) Presenter()->HandleFunction(FX_HMI_SHOW_SETTINGS_ARCHIVE, &m_viewId);
  return S_OK;
}

DWORD C_TQV_Settings_Status::DoCommand(UINT code, void* parameter) {
  if (code == kCmdSettingsStatus) {
    if (parameter != nullptr) ShowStatus(*static_cast<const SettingsStatusRecord*>(parameter));
  } else if (code == kCmdSettingsTabs && m_central) {
    // Checks this page's own tab quietly, as the archive page does with its right-hand one.
    CheckQuietly(m_central, m_centralHandler, this, &C_TQV_Settings_Status::Nothing);
  }
  return 0;
}
