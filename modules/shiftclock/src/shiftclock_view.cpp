// The working-hours page; see shiftclock_view.h.
#include "shiftclock_view.h"

#include <modules/module_text.h>
#include <modules/named_elements.h>

#include <panelcore/application_status.h>
#include <panelcore/postbag_data.h>
#include <panelcore/language_resources.h>
#include <platform/format.h>

namespace shiftclock {

namespace {

constexpr XRColor kCellColour = 0x4F207F4F;
constexpr XRColor kHighlightColour = 0x8FFFFFFF;
constexpr XRColor kWhite = 0xFFFFFFFF;
constexpr XRColor kNegativeRed = 0xFFFF0000;
// Eight rows in four columns let showSubactivities place 32 entries at most; it drops the rest of
// a longer list.
constexpr int kColumnRows = 8;
constexpr int kColumns = 4;

struct PagePanel {
  int page;
  const wchar_t* panel;
};
// showPage walks this table, shows the panel whose page matches and hides the others, so a page
// number without an entry would leave every panel hidden.
constexpr PagePanel kPages[] = {{1, L"pnlHours"},       {2, L"pnlECHours1"},    {3, L"pnlWTDHours"},
                                {4, L"pnlWarnings"},    {5, L"pnlNotLoggedIn"}, {-1, L"pnlSubactivities"}};

// The figures in tag order with their help keys ("txtHelp" + key).
struct ValueText {
  const wchar_t* element;
  const wchar_t* helpKey;
};
// The position in this table is the figure's tag: setValue(3, ...) writes txtDayDrive, and a click
// on an element tagged 3 shows the help loaded under txtHelpDRIVE1. The order must therefore match
// both the tags in the page's layout and the numbers the logic passes.
constexpr ValueText kValues[kValueCount] = {
    {L"txtDayDuty", L"DUTY1"},          {L"txtWeekDuty", L"DUTY2"},          {L"txtMonthDuty", L"DUTY3"},
    {L"txtDayDrive", L"DRIVE1"},        {L"txtWeekDrive", L"DRIVE2"},        {L"txtBiwkDrive", L"DRIVE3"},
    {L"txtDailyRestPart", L"DAYREST1"}, {L"txtDailyRestTot", L"DAYREST2"},   {L"txtDriveRestPart", L"DRIVEREST1"},
    {L"txtDriveRestTot", L"DRIVEREST2"}, {L"txtTripTime", L"TRIP1"},         {L"txtWeekWork", L"WEEKWORK1"},
    {L"txtAvgWork", L"WEEKWORK2"},      {L"txtLongWorkPart", L"LONGWORK1"},  {L"txtLongWorkTot", L"LONGWORK2"},
    {L"txtLongRestPart", L"LONGREST1"}, {L"txtLongRestTot", L"LONGREST2"},   {L"txtShortWorkPart", L"SHORTWORK1"},
    {L"txtShortWorkTot", L"SHORTWORK2"}, {L"txtShortRestPart", L"SHORTREST1"}, {L"txtShortRestTot", L"SHORTREST2"},
    {L"txtDriveTotal", L"DRIVEWARN1"},  {L"txtDriveRemain", L"DRIVEWARN2"},  {L"txtWorkTotal", L"WORKWARN1"},
    {L"txtWorkRemain", L"WORKWARN2"},   {L"txtWeekTotal", L"WEEKWARN1"},     {L"txtWeekRemain", L"WEEKWARN2"},
    {L"txtAvgTotal", L"AVGWARN1"},      {L"txtAvgRemain", L"AVGWARN2"},
};

// The element names of one duration bar, and whether it runs reversed; the two rest bars do, the
// driving and working bars do not.
struct BarNames {
  const wchar_t *hours, *limit, *panel, *green, *red;
  bool reversed;
};
// Indexed by Bar, so the rows must keep the order of that enum: init binds row k to bars_[k], and
// the setters pick the bar by the same number.
constexpr BarNames kBars[BAR_COUNT] = {
    {L"txtDurationDrivingHours", L"txtDurationDrivingLimit", L"pnlDurationDrivingBar", L"rectDrivingGreen",
     L"rectDrivingRed", false},
    {L"txtDurationRestingHours", L"txtDurationRestingLimit", L"pnlDurationRestingBar", L"rectRestingGreen",
     L"rectRestingRed", true},
    {L"txtDurationWorkingHours", L"txtDurationWorkingLimit", L"pnlDurationWorkingBar", L"rectWorkingGreen",
     L"rectWorkingRed", false},
    {L"txtDurationBreakingHours", L"txtDurationBreakingLimit", L"pnlDurationBreakingBar", L"rectBreakingGreen",
     L"rectBreakingRed", true},
};

// Images per activity (drive, rest, available, work).
constexpr const wchar_t* kItemImages[] = {L"\\itemDrive.png", L"\\itemRest.png", L"\\itemAvail.png",
                                          L"\\itemWork.png"};
// Same activity order as kItemImages, because setActivity uses one index for both tables.
constexpr const wchar_t* kIconImages[] = {L"\\iconDrive.png", L"\\iconRest.png", L"\\iconAvail.png",
                                          L"\\iconWork.png"};

// Guards every index into the two image tables, which have entries for 0 to 3 only.
bool IsActivity(int activity) { return activity >= 0 && activity <= 3; }

// A tag read as a decimal number; -1 for an empty or non-numeric tag.
int TagNumber(const std::wstring& tag) {
  // The digit test turns "-1" or "a3" into -1, and the limit of six characters keeps std::stoi
  // from throwing on overflow: "999999" is read, "1234567" gives -1.
  if (tag.empty() || tag.find_first_not_of(L"0123456789") != std::wstring::npos || tag.size() > 6) return -1;
  return std::stoi(tag);
}

std::wstring TagOf(IXRDependencyObject* sender) {
  IXRFrameworkElement* element = nullptr;
  // QueryInterface hands out a counted reference. It stays in a raw pointer because GetElementTag
  // gives it up below; a smart pointer here would release it a second time.
  if (sender == nullptr || FAILED(sender->QueryInterface(IID_IXRFrameworkElement, reinterpret_cast<void**>(&element))) ||
      element == nullptr) {
    return {};
  }
  return GetElementTag(element);  // releases the reference it was given
}

// The element's parent panel: the cell or row that holds a text.
XRPtr<IXRPanel> ParentPanel(IXRDependencyObject* sender) {
  XRPtr<IXRPanel> panel;
  XRPtr<IXRFrameworkElement> element;
  if (sender == nullptr || FAILED(sender->QueryInterface(IID_IXRFrameworkElement, reinterpret_cast<void**>(&element))) ||
      !element) {
    return panel;
  }
  XRPtr<IXRDependencyObject> parent;
  // The result stays empty when the element has no parent or the parent is not a panel, so callers
  // can receive an empty pointer.
  if (SUCCEEDED(element->GetParent(&parent)) && parent) {
    parent->QueryInterface(IID_IXRPanel, reinterpret_cast<void**>(&panel));
  }
  return panel;
}

}  // namespace

ShiftclockView::ShiftclockView(MMI::IBaseNotification* logic, IShiftclockNotification* actions)
    : BaseView(MMI::SHIFTCLOCKID, 101, L"Shiftclock", logic), actions_(actions) {}

LONG ShiftclockView::init() {
  // Must run on the thread that runs the page, since onUiThread compares later callers with the
  // thread recorded here.
  uiThread_ = GetCurrentThreadId();
  // This also brings up the first page: currentPage_ is still -2, which is neither the hours page
  // nor the not-logged-in page, so setPagingEnabled goes through showPage(PAGE_HOURS) and uses up
  // firstShow_.
  setPagingEnabled(false);
  for (int k = 0; k < BAR_COUNT; ++k) {
    bars_[k].bind(xrApplication, host, kBars[k].hours, kBars[k].limit, kBars[k].panel, kBars[k].green, kBars[k].red);
    bars_[k].reversed = kBars[k].reversed;
  }
  SetNamedTextBlockText(L"lblHelp", L"", host);
  return 0;
}

// Before init has run uiThread_ is 0, and the answer is false on every thread.
bool ShiftclockView::onUiThread() const { return uiThread_ != 0 && GetCurrentThreadId() == uiThread_; }

void ShiftclockView::setImage(const wchar_t* element, const wchar_t* file) {
  SetNamedImage(imageFolder, element, file, host, xrApplication);
}

LONG ShiftclockView::loadBitmaps() {
  // Starting images: first driver, paging arrows, rest. setDriverButton, setSelectionMode and
  // setActivity replace them as the state changes.
  setImage(L"pbSwitchDriver", L"\\btnDriver.png");
  setImage(L"pbNextPage", L"\\btnNext.png");
  setImage(L"pbPrevPage", L"\\btnPrev.png");
  setImage(L"pbIcon", L"\\iconRest.png");
  setImage(L"pbActivity", L"\\itemRest.png");
  setImage(L"pbDurationDriving", L"\\appDrive.png");
  setImage(L"pbDurationResting", L"\\iconRestD.png");
  setImage(L"pbDurationWorking", L"\\appWork.png");
  setImage(L"pbDurationBreaking", L"\\iconRestW.png");
  return 0;
}

void ShiftclockView::bind(const wchar_t* element, Handler handler) {
  auto held = BindClick(this, handler);
  // Attach before storing: the move in the next step empties the local pointer. The copy in
  // handlers_ keeps the delegate referenced as long as the view exists.
  AddOnClickHandler(element, held);
  handlers_.push_back(std::move(held));
}

LONG ShiftclockView::attachDelegates() {
  bind(L"pbPrevPage", &ShiftclockView::onPrevPage);
  bind(L"pbNextPage", &ShiftclockView::onNextPage);
  bind(L"pbSwitchDriver", &ShiftclockView::onSwitchDriver);
  bind(L"pbActivity", &ShiftclockView::onActivity);
  bind(L"txtSubActivity", &ShiftclockView::onSubactivityText);
  // All figures share one handler, which tells them apart by the tag of the clicked element.
  for (const ValueText& value : kValues) bind(value.element, &ShiftclockView::onValueClicked);
  // The selection rows do not exist yet, so their delegate is only created here and buildRow
  // attaches it to each row. This has to happen before the first showSubactivities.
  rowHandler_ = BindClick(this, &ShiftclockView::onSubactivityClicked);
  return 0;
}

LONG ShiftclockView::translateView(const MMI::LanguageResourceLoader& resources) {
  for (int k = 0; k < kValueCount; ++k) {
    helpTexts_[k] = resources.getText(std::wstring(L"txtHelp") + kValues[k].helpKey, L"");
  }
  std::vector<std::wstring> titles;
  // One resource text holds all page titles, separated by semicolons, the first for page 1. It is
  // narrowed because SplitToWide reads bytes.
  const std::string screens = WideToNarrow(resources.getText(L"lblScreens", L""));
  SplitToWide(';', reinterpret_cast<const uint8_t*>(screens.data()), static_cast<int>(screens.size()), titles);
  // An empty resource must give an empty list, whatever the split made of it; showPageTitle then
  // falls back to the page number.
  pageTitles_ = screens.empty() ? std::vector<std::wstring>{} : titles;
  selectionTitle_ = resources.getText(L"lblSubactivities", L"");
  // After the titles of the new language, so that the shown title is one.
  showPageTitle(currentPage_);
  return 0;
}

int ShiftclockView::handleMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == kMsgDriverChanged) {
    // The cast holds only because the actions object is the ShiftclockLogic itself; another
    // implementation of IShiftclockNotification could not be passed to this view. The return value
    // 1 marks a message as handled, 0 leaves it unhandled.
    static_cast<ShiftclockLogic*>(actions_)->onDriverInfoChanged(static_cast<int>(wParam), static_cast<int>(lParam));
    *result = 0;
    return 1;
  }
  if (message != MMI::MSG_POPUPRESULT) return 0;
  if (wParam == kExtendDrivePopupButton) {
    actions_->confirmExtendedDrive();
    return 1;
  }
  if (wParam == kActivityPopupButton) {
    actions_->activateFromPopup();
    return 1;
  }
  return 0;
}

// ---- pages ----

void ShiftclockView::showPage(int page) {
  // Asking for the page already shown changes nothing, so its help text stays. The starting value
  // -2 matches no page and lets the first call through.
  if (page == currentPage_) return;
  // The first call shows the hours page whatever page was asked for.
  if (firstShow_) {
    firstShow_ = false;
    page = PAGE_HOURS;
  }
  currentPage_ = page;
  SetNamedTextBlockText(L"lblHelp", L"", host);
  // In the selection the two paging buttons serve as OK and Cancel, so they must be visible there
  // even when paging is off.
  const bool paging = pagingEnabled_ || page == PAGE_SELECTION;
  SetNamedVisibility(L"pbNextPage", paging, host);
  SetNamedVisibility(L"pbPrevPage", paging, host);
  for (const PagePanel& entry : kPages) SetNamedVisibility(entry.panel, entry.page == page, host);
  MMI::ApplicationStatus::showBottomButtons(page != PAGE_SELECTION, host);
  showPageTitle(page);
}

void ShiftclockView::showPageTitle(int page) {
  std::wstring title;
  // Titles count from 0 and pages from 1. With two titles, page 2 takes the second one and page 3
  // shows "3". The not-logged-in page gets an empty title.
  if (page >= 1 && static_cast<size_t>(page) <= pageTitles_.size()) {
    title = pageTitles_[static_cast<size_t>(page) - 1];
  } else if (page == PAGE_SELECTION) {
    title = selectionTitle_;
  } else if (page != PAGE_NOT_LOGGED_IN) {
    title = hu::ms_wformat(L"%d", page);
  }
  SetNamedTextBlockText(L"lblApp", title, host);
  SetNamedTextBlockText(L"lblAppShadow", title, host);
}

void ShiftclockView::setPagingEnabled(bool enabled) {
  // With paging off the driver could not leave pages 2 to 4, so the view returns to the hours page
  // first. showPage still sees the old pagingEnabled_ and may show the buttons; the two visibility
  // calls below settle them afterwards and so must stay last.
  if (!enabled && currentPage_ != PAGE_HOURS && currentPage_ != PAGE_NOT_LOGGED_IN) showPage(PAGE_HOURS);
  pagingEnabled_ = enabled;
  SetNamedVisibility(L"pbNextPage", enabled, host);
  SetNamedVisibility(L"pbPrevPage", enabled, host);
}

void ShiftclockView::setDriverButton(int driverIndex) {
  // Any index other than 0 or 1 keeps the image shown.
  if (driverIndex == 0) setImage(L"pbSwitchDriver", L"\\btnDriver.png");
  if (driverIndex == 1) setImage(L"pbSwitchDriver", L"\\btnCodriver.png");
}

void ShiftclockView::setActivity(int activity) {
  if (!IsActivity(activity)) return;  // no image for it: keep the shown ones
  setImage(L"pbActivity", kItemImages[activity]);
  setImage(L"pbIcon", kIconImages[activity]);
}

void ShiftclockView::setDriverTexts(const std::wstring& name, const std::wstring& notLoggedInText) {
  SetNamedTextBlockText(L"txtDriver", name, host);
  SetNamedTextBlockText(L"txtNologin", notLoggedInText, host);
}

void ShiftclockView::setSubactivityText(const std::wstring& name) {
  SetNamedTextBlockText(L"txtSubActivity", name, host);
}

void ShiftclockView::setDuration(int32_t minutes) { SetNamedTextBlockText(L"txtDuration", DurationText(minutes), host); }

void ShiftclockView::setValue(int tag, int32_t minutes) {
  // A tag outside 0 to 28 is ignored, as it would index past kValues.
  if (tag < 0 || tag >= kValueCount) return;
  SetNamedTextBlockText(kValues[tag].element, DurationText(minutes), host);
}

void ShiftclockView::setRemaining(int tag, int32_t minutes) {
  if (tag < 0 || tag >= kValueCount) return;
  setValue(tag, minutes);
  // White is set again each time, so a figure that was red at -5 turns white once it is back at 0
  // or more.
  setTextBlockForeground(kValues[tag].element, host, xrApplication, minutes < 0 ? kNegativeRed : kWhite);
}

void ShiftclockView::setBarLimits(Bar bar, int32_t limit, int32_t margin) {
  // Only stores the values; the bar is redrawn by updateBar, so set the limits before updating.
  bars_[bar].limit = limit;
  bars_[bar].margin = margin;
}

void ShiftclockView::updateBar(Bar bar, int32_t value) { bars_[bar].update(value, 0); }

// ---- help and highlight ----

void ShiftclockView::highlight(IXRDependencyObject* sender) {
  // The old cell is restored before the new one is coloured. In the reverse order a second click
  // on the same cell would end with the plain colour.
  SetPanelBackground(highlightedCell_, xrApplication, kCellColour);
  highlightedCell_ = ParentPanel(sender);
  SetPanelBackground(highlightedCell_, xrApplication, kHighlightColour);
}

void ShiftclockView::resetHighlight() {
  SetPanelBackground(highlightedCell_, xrApplication, kCellColour);
  highlightedCell_ = XRPtr<IXRPanel>();
}

HRESULT ShiftclockView::onValueClicked(IXRDependencyObject* sender, XRMouseButtonEventArgs*) {
  const int tag = TagNumber(TagOf(sender));
  // A tag that is no figure leaves the previous help text in place.
  if (tag >= 0 && tag < kValueCount) SetNamedTextBlockText(L"lblHelp", helpTexts_[tag], host);
  highlight(sender);
  return S_OK;
}

// ---- clicks that go to the logic ----

HRESULT ShiftclockView::onPrevPage(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  actions_->previousPage();
  // The highlighted cell belongs to the page being left; without this it would still be coloured
  // when that page is shown again.
  resetHighlight();
  return S_OK;
}

HRESULT ShiftclockView::onNextPage(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  actions_->nextPage();
  resetHighlight();
  return S_OK;
}

HRESULT ShiftclockView::onSwitchDriver(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  actions_->selectionNext();
  return S_OK;
}

HRESULT ShiftclockView::onActivity(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  actions_->nextActivity();
  return S_OK;
}

HRESULT ShiftclockView::onSubactivityText(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  actions_->openSelection();
  return S_OK;
}

// ---- the activity selection ----

void ShiftclockView::setSelectionMode(bool on) {
  // Set this before showSubactivities or setSelectionActivity, which change the driver button to
  // the activity's image only while the mode is on. Switching it off does not bring the driver
  // image back; that takes setDriverButton.
  selectionMode_ = on;
  setImage(L"pbNextPage", on ? L"\\btnOK.png" : L"\\btnNext.png");
  setImage(L"pbPrevPage", on ? L"\\btnCancel.png" : L"\\btnPrev.png");
}

void ShiftclockView::setSelectionActivity(int activity) {
  if (selectionMode_ && IsActivity(activity)) setImage(L"pbSwitchDriver", kItemImages[activity]);
}

// Columns count from 0 in code and from 1 in the layout: n = 0 gives pnlSubActivity1.
std::wstring ShiftclockView::subactivityColumnName(int n) { return L"pnlSubActivity" + IntToWideString(n + 1); }

XRPtr<IXRGrid> ShiftclockView::buildRow(int index, const std::wstring& name) {
  XRPtr<IXRGrid> row;
  XRPtr<IXRTextBlock> text;
  // If either object cannot be created the caller gets an empty pointer and skips the entry.
  if (FAILED(xrApplication->CreateObject(&row)) || !row || FAILED(xrApplication->CreateObject(&text)) || !text) {
    return {};
  }
  const XRThickness margin{4, 1, 2, 1};
  row->SetHeight(36);
  row->SetMargin(&margin);
  SetPanelBackground(row, xrApplication, kCellColour);
  text->SetText(name.c_str());
  text->SetName(name.c_str());
  text->SetFontFamily(L"Arial");
  text->SetFontSize(22);
  text->SetMargin(&margin);
  // The tag carries the subactivity's number to onSubactivityClicked, which reads it back with
  // TagNumber.
  text->SetTag(IntToWideString(index).c_str());
  XRPtr<IXRSolidColorBrush> white;
  // Without a brush the text merely keeps its default colour; the row is still usable.
  if (SUCCEEDED(xrApplication->CreateObject(&white)) && white) {
    white->SetColor(kWhite);
    text->SetForeground(white);
  }
  // The handler sits on the text, not on the grid: highlight colours the parent of the clicked
  // element, which is then the whole row.
  text->AddMouseLeftButtonDownEventHandler(rowHandler_);
  XRPtr<IXRUIElementCollection> children;
  if (SUCCEEDED(row->GetChildren(&children)) && children) children->Add(text, nullptr);
  return row;
}

void ShiftclockView::showSubactivities(int activity, const std::map<int, std::wstring>& list) {
  // The choice starts at 0 with each new list, so confirming without a click yields 0 and never a
  // number from the previous activity.
  selectedSubactivity_ = 0;
  setSelectionActivity(activity);
  highlightedCell_ = XRPtr<IXRPanel>();  // its row goes with the list
  std::array<XRPtr<IXRUIElementCollection>, kColumns> columns;
  for (int n = 0; n < kColumns; ++n) {
    XRPtr<IXRPanel> column;
    if (auto element = FindNamedElement(host, subactivityColumnName(n))) {
      element->QueryInterface(IID_IXRPanel, reinterpret_cast<void**>(&column));
    }
    // All columns are emptied before the activity is checked, so an activity without an image
    // leaves a blank page, not the old list. A column that is not found keeps an empty pointer,
    // and its rows are skipped below.
    if (column && SUCCEEDED(column->GetChildren(&columns[n])) && columns[n]) columns[n]->Clear();
  }
  if (!IsActivity(activity)) return;  // an activity without an image lists nothing
  int r = 0;
  for (const auto& [index, name] : list) {
    // The page has room for four columns of eight rows.
    if (r >= kColumns * kColumnRows) break;
    // Columns fill from top to bottom in ascending subactivity number: entries 0 to 7 go to the
    // first column, entry 8 starts the second, entry 31 ends the fourth.
    XRPtr<IXRUIElementCollection>& column = columns[r / kColumnRows];
    ++r;
    XRPtr<IXRGrid> row = buildRow(index, name);
    // The entry was already counted, so one that cannot be built or placed does not shift later
    // entries to another column.
    if (!row || !column) continue;
    column->Add(row, nullptr);
  }
}

HRESULT ShiftclockView::onSubactivityClicked(IXRDependencyObject* sender, XRMouseButtonEventArgs*) {
  const int tag = TagNumber(TagOf(sender));
  // 0 is a valid number; only an unreadable tag, reported as -1, keeps the earlier choice.
  if (tag >= 0) selectedSubactivity_ = tag;
  highlight(sender);
  return S_OK;
}

}  // namespace shiftclock
