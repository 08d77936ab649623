/*
 * Shows one of four pages at a time from a tree of named elements and turns taps into calls on the
 * logic's action interface. The current page decides what the shared middle and right buttons do,
 * so button pictures, page number and tap handlers have to agree. The logic pushes texts, limits
 * and list rows in through the setters. Editing a configuration box borrows the keypad page: the
 * text is copied to the edit box, and copied back only when the entry is accepted. Values are
 * parsed at save time, not while typing.
 */
#include "reefline_view.h"

#include "reefline_records.h"

#include <modules/module_text.h>
#include <modules/named_elements.h>
#include <modules/plugin_module.h>

#include <panelcore/application_status.h>
#include <panelcore/model.h>

#include <limits>

namespace {

constexpr UINT kPopupButtonMessage = 1025;
constexpr ULONG kWhite = 0xFFFFFFFF;
constexpr ULONG kGrey = 0xFF808080;
// showPage indexes this by page number, so the order has to match the page constants.
const wchar_t* const kPanels[] = {L"pnlOverview", L"pnlConfig", L"pnlEvents", L"pnlKeyBoardEdit"};
const wchar_t* const kActionButtons[] = {L"pbLeft", L"pbSend", L"pbMiddle", L"pbRight"};
// The position here is also the index into the editable flags, and fillConfig passes its values in
// this order.
const wchar_t* const kBoxes[] = {L"pbMin", L"pbMax", L"pbSetpoint"};

// Event rows: three columns of the tab-separated parts of the event.
constexpr float kRowHeight = 50;
constexpr float kRowFont = 22;
// Left margins and widths within a row. The second column ends at 170 + 480 = 650, exactly where
// the third starts, so widening it makes them overlap.
const struct {
  float left, width;
} kColumns[] = {{10, 150}, {170, 480}, {650, 150}};

// Empty pieces are kept so that later columns stay in place, and a line without tabs gives one
// part.
std::vector<std::wstring> TabParts(const std::wstring& line) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (size_t tab; (tab = line.find(L'\t', start)) != std::wstring::npos; start = tab + 1) {
    parts.push_back(line.substr(start, tab - start));
  }
  parts.push_back(line.substr(start));
  return parts;
}

int BoxIndex(const std::wstring& box) {
  for (int i = 0; i < 3; ++i) {
    if (box == kBoxes[i]) return i;
  }
  return -1;
}

}  // namespace

ReeflineView::ReeflineView(MMI::IBaseNotification* logic, IReeflineNotification* actions)
    : BaseView(MMI::REEFLINEID, 101, L"Reefline", logic), actions(actions) {}

ReeflineView::~ReeflineView() = default;

LONG ReeflineView::init() {
  keyboard = std::make_unique<MMI::KeyBoard>(root, this);
  keyboard->setUiElements(L"pnlKbDigit", L"digits1", L"");
  keyboard->attachTextBox(L"txtEdit");
  tempBar = std::make_unique<TempBar>(root);
  tempBar->setNames(L"tempMiddle", L"tempLow", L"tempHigh", L"pnlTempBar", L"tempBar");
  showPage(kOverviewPage);
  clearOverview();
  return 0;
}

LONG ReeflineView::loadBitmaps() {
  setBitmap(L"\\btnNext.png", L"pbRight", L"");
  setBitmap(L"\\btnPrev.png", L"pbLeft", L"");
  setBitmap(L"\\btnRlnToggle.png", L"pbToggle", L"");
  // With isReefer false this hides all the action buttons, so the overview starts without them
  // until setButtons is called again.
  setButtons(kOverviewPage, false, false);
  setVisibility(L"pbToggle", false);
  setBitmap(L"\\iconSnow.png", L"pbTrendSnow", L"");
  setBitmap(L"\\iconSun.png", L"pbTrendSun", L"");
  setBitmap(L"\\iconDoorOpen.png", L"pbTrendDoor", L"");
  return 0;
}

void ReeflineView::bind(const wchar_t* element, Handler handler) {
  auto held = BindClick(this, handler);
  AddOnClickHandler(element, held);
  // The list holds the handler for as long as the view keeps it, whatever the element does with
  // its own reference.
  handlers.push_back(std::move(held));
}

LONG ReeflineView::attachDelegates() {
  bind(L"pbLeft", &ReeflineView::onLeft);
  bind(L"pbSend", &ReeflineView::onSend);
  bind(L"pbMiddle", &ReeflineView::onMiddle);
  bind(L"pbToggle", &ReeflineView::onToggle);
  bind(L"pbRight", &ReeflineView::onRight);
  bind(L"pbMin", &ReeflineView::onMin);
  bind(L"pbMax", &ReeflineView::onMax);
  bind(L"pbSetpoint", &ReeflineView::onSetpoint);
  return 0;
}

// Returns 1 only for the two popup buttons known here, and only then sets the result. Anything
// else returns 0 and counts as not handled.
int ReeflineView::handleMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
  if (message != kPopupButtonMessage) return 0;
  if (wParam == kBringToFrontButton) {
    actions->bringToFront();
  } else if (wParam == kConfirmReportButton) {
    actions->confirmReport();
  } else {
    return 0;
  }
  *result = 0;
  return 1;
}

// ---- pages and buttons ----

XRPtr<IXRPanel> ReeflineView::findPanel(const std::wstring& name) {
  XRPtr<IXRPanel> panel;
  // Releasing on failure leaves the pointer null, which is what showPage tests.
  if (!root || FAILED(root->FindName(name.c_str(), &panel))) panel.Release();
  return panel;
}

LONG ReeflineView::showPage(int newPage) {
  if (newPage < kOverviewPage || newPage > kKeypadPage) return E_FAIL;
  // All panels are looked up before any is changed, so a missing one leaves the old page and its
  // number in place.
  for (const wchar_t* panel : kPanels) {
    if (!findPanel(panel)) return E_FAIL;
  }
  for (int i = 0; i <= kKeypadPage; ++i) setVisibility(kPanels[i], i == newPage);
  MMI::ApplicationStatus::showTopBar(newPage != kKeypadPage, host);
  MMI::ApplicationStatus::showBottomBar(newPage != kKeypadPage, host);
  page = newPage;
  return 0;
}

// Everything is hidden first, so the keypad page, which takes the default branch, is left with no
// action buttons. forPage is not compared with the page on screen; the caller keeps the two in
// step. isReefer matters only on the overview, while a lock hides the buttons on each page.
void ReeflineView::setButtons(int forPage, bool locked, bool isReefer) {
  hideButtons();
  const wchar_t* middle = nullptr;
  const wchar_t* right = nullptr;
  bool visible = false;
  switch (forPage) {
    case kOverviewPage:
      middle = L"\\btnRlnEvents.png";
      right = L"\\btnRlnConfig.png";
      visible = !locked && isReefer;
      setBitmap(L"\\btnRlnSend.png", L"pbSend", L"");
      setVisibility(L"pbSend", visible);
      break;
    case kConfigPage:
      middle = L"\\btnSave.png";
      right = L"\\btnUndo.png";
      visible = !locked;
      break;
    case kEventPage:
      middle = L"\\btnRlnEventMMI.png";
      right = L"\\btnUndo.png";
      visible = !locked;
      break;
    default:
      return;
  }
  setBitmap(middle, L"pbMiddle", L"");
  setBitmap(right, L"pbRight", L"");
  setVisibility(L"pbMiddle", visible);
  setVisibility(L"pbRight", visible);
}

void ReeflineView::hideButtons() {
  for (const wchar_t* button : kActionButtons) setVisibility(button, false);
}

// Texts are emptied but the temperature, duration and trend elements are hidden, so whoever fills
// the overview again also has to make those visible.
void ReeflineView::clearOverview() {
  for (const wchar_t* text : {L"txtId", L"txtType", L"txtMode"}) setTextBlockText(text, L"");
  for (const wchar_t* element : {L"txtReturn", L"txtReturnUnit", L"txtSupply", L"txtSupplyUnit", L"txtDuration",
                                 L"txtDurationUnit", L"pnlTempBar", L"pbTrendSnow", L"pbTrendSun", L"pbTrendDoor"}) {
    setVisibility(element, false);
  }
  clearList(L"lbAlarms");
}

void ReeflineView::setUnits(bool celsius) {
  const std::wstring unit = celsius ? L"\u00B0C" : L"\u00B0F";
  setTextBlockText(L"txtReturnUnit", unit);
  setTextBlockText(L"txtSupplyUnit", unit);
}

void ReeflineView::fillConfig(bool lowerEditable, const std::wstring& lower, bool upperEditable,
                              const std::wstring& upper, bool setpointEditable, const std::wstring& setpoint,
                              const std::wstring& id) {
  const bool editableNow[3] = {lowerEditable, upperEditable, setpointEditable};
  const std::wstring* texts[3] = {&lower, &upper, &setpoint};
  for (int i = 0; i < 3; ++i) {
    // Remembered besides the box's read-only state because startEditing decides from this flag
    // whether a tap opens the keypad.
    editable[i] = editableNow[i];
    SetNamedTextBoxText(kBoxes[i], *texts[i], host);
    if (XRPtr<IXRTextBox> box = FindNamedTextBox(host, kBoxes[i])) box->SetIsReadOnly(!editable[i]);
  }
  setTextBlockText(L"txtEditId", id);
}

// ---- lists ----

void ReeflineView::addEventRow(const std::wstring& list, int filter, const MMI::TrailerEvent& event, int maxRows) {
  // Filter 0 lets every event through, including codes that belong to no category.
  if (filter != 0 && filter != EventCategory(static_cast<uint32_t>(event.code))) return;
  XRPtr<IXRStackPanel> panel;
  XRPtr<IXRUIElementCollection> rows;
  if (!root || !application || FAILED(root->FindName(list.c_str(), &panel)) || !panel ||
      FAILED(panel->GetChildren(&rows)) || !rows) {
    return;
  }
  // Makes room from the bottom, where the earliest added rows are. With maxRows 20 and 20 rows
  // present, one goes and 19 remain before the insert. A limit of 0 empties the list, yet the new
  // row is still added.
  int count = 0;
  rows->GetCount(&count);
  while (count > 0 && count >= maxRows) rows->RemoveAt(--count);
  XRPtr<IXRGrid> row;
  if (FAILED(application->CreateObject(&row)) || !row) return;
  row->SetHeight(kRowHeight);
  XRPtr<IXRSolidColorBrush> white;
  if (SUCCEEDED(application->CreateObject(&white)) && white) white->SetColor(kWhite);
  XRPtr<IXRUIElementCollection> cells;
  if (FAILED(row->GetChildren(&cells)) || !cells) return;
  const std::vector<std::wstring> parts = TabParts(event.ToString());
  // A row always gets three cells: missing parts become blank and parts after the third are not
  // shown.
  for (size_t i = 0; i < 3; ++i) {
    XRPtr<IXRTextBlock> cell;
    if (FAILED(application->CreateObject(&cell)) || !cell) return;
    cell->SetFontFamily(L"Arial");
    cell->SetFontSize(kRowFont);
    if (white) cell->SetForeground(white);
    cell->SetHorizontalAlignment(XRHorizontalAlignment_Left);
    cell->SetVerticalAlignment(XRVerticalAlignment_Center);
    const XRThickness margin{kColumns[i].left, 0, 0, 0};
    cell->SetMargin(&margin);
    cell->SetWidth(kColumns[i].width);
    cell->SetText(i < parts.size() ? parts[i].c_str() : L"");
    cells->Add(cell, nullptr);
  }
  // Inserted at the top, so events have to be added oldest first for the newest to lead. Coming
  // last, this also keeps a row whose cells could not all be created off the screen.
  rows->Insert(0, row);
}

void ReeflineView::clearList(const std::wstring& list) {
  XRPtr<IXRStackPanel> panel;
  XRPtr<IXRUIElementCollection> rows;
  if (root && SUCCEEDED(root->FindName(list.c_str(), &panel)) && panel && SUCCEEDED(panel->GetChildren(&rows)) &&
      rows) {
    rows->Clear();
  }
}

// ---- the temperatures ----

void ReeflineView::setBarLimits(float middle, float low, float high) {
  barMiddle = middle;
  barLow = low;
  barHigh = high;
  if (!tempBar) return;
  tempBar->setValues(middle, high, low);
  tempBar->update(barValue);
}

// Kept so that setBarLimits can redraw the bar with it when only the limits change.
void ReeflineView::setBarValue(float t) {
  barValue = t;
  if (tempBar) tempBar->update(t);
}

// Call this before updateReturnVisibility, which reads the returnGrey flag set here.
void ReeflineView::setStale(const MMI::Trailer& trailer, bool stale) {
  const float unknown = MMI::Model::GetUnknownTemp();
  setTextBlockTextColor(L"txtMode", stale ? kGrey : kWhite);
  // A value kept from an earlier record (valid flag clear) is shown grey.
  const bool supplyGrey = stale || (!trailer.IsSupplyTempValid() && trailer.GetSupplyTemp() != unknown);
  setTextBlockTextColor(L"txtSupply", supplyGrey ? kGrey : kWhite);
  setTextBlockTextColor(L"txtSupplyUnit", supplyGrey ? kGrey : kWhite);
  // A reading that is invalid and also unknown does not count as grey unless the trailer is stale.
  // The flag then stays false, and updateReturnVisibility hides the text while the temperature is
  // in band.
  returnGrey = stale || (!trailer.IsReturnTempValid() && trailer.GetReturnTemp() != unknown);
  setTextBlockTextColor(L"txtReturn", returnGrey ? kGrey : kWhite);
  setTextBlockTextColor(L"txtReturnUnit", returnGrey ? kGrey : kWhite);
  if (tempBar) tempBar->setGrey(returnGrey);
}

// Out of band, each call flips the text between shown and hidden, so the blink rate is the rate of
// calls, and validity is not considered. In band, the text shows when the value is valid or an old
// one is displayed in grey.
void ReeflineView::updateReturnVisibility(bool outOfBand, bool returnValid) {
  bool visible = returnValid || returnGrey;
  if (outOfBand) {
    visible = blinkShown;
    blinkShown = !blinkShown;
  }
  setVisibility(L"txtReturn", visible);
  setVisibility(L"txtReturnUnit", visible);
}

void ReeflineView::reloadKeyboard() {
  if (keyboard) keyboard->reloadKeyboard();
}

void ReeflineView::setText(const std::wstring& element, const std::wstring& text) { setTextBlockText(element, text); }
void ReeflineView::setVisible(const std::wstring& element, bool visible) { setVisibility(element, visible); }
void ReeflineView::setImage(const std::wstring& element, const std::wstring& image) {
  setBitmap(image, element, L"");
}

// ---- the configuration boxes on the keypad ----

float ReeflineView::boxValue(const wchar_t* box) {
  std::wstring text;
  getTextBoxText(box, text);
  const std::optional<float> value = ParseTemperatureBox(text);
  return value ? *value : std::numeric_limits<float>::quiet_NaN();
}

// Taps are ignored away from the configuration page and on boxes that fillConfig marked as not
// editable. The caption names the label whose text is repeated above the keypad entry. init has to
// have run, since the keyboard is used without a check.
void ReeflineView::startEditing(const wchar_t* box, const wchar_t* caption) {
  const int index = BoxIndex(box);
  if (page != kConfigPage || index < 0 || !editable[index]) return;
  // A non-empty name means an edit is in progress and tells finishEditing where the text goes back
  // to.
  editing = box;
  std::wstring text, label;
  getTextBoxText(box, text);
  getTextBlockText(caption, label);
  SetNamedTextBoxText(L"txtEdit", L"", host);
  SetNamedTextBoxText(L"txtEdit", text, host);
  setTextBlockText(L"lblSelection", label);
  keyboard->showKeyBoard(L"digits1");
  showPage(kKeypadPage);
}

// Does nothing when no edit is open, so a second OK or Enter has no effect. The text is copied
// back unparsed, and without keep the box retains what it held before.
void ReeflineView::finishEditing(bool keep) {
  if (editing.empty()) return;
  if (keep) {
    std::wstring text;
    getTextBoxText(L"txtEdit", text);
    SetNamedTextBoxText(editing, text, host);
  }
  showPage(kConfigPage);
  // Cleared last, because the name is still needed to write the text back.
  editing.clear();
}

LONG ReeflineView::onOK() {
  finishEditing(true);
  return 0;
}

LONG ReeflineView::onEnter() {
  finishEditing(true);
  return 0;
}

LONG ReeflineView::onCancel() {
  finishEditing(false);
  return 0;
}

LONG ReeflineView::onSign() {
  if (!root) return 0;
  root->AddRef();  // handed over: the helper releases it
  ToggleNamedTextBoxSign(L"txtEdit", root);
  return 0;
}

// ---- taps ----

HRESULT ReeflineView::onLeft(IXRDependencyObject*, XRMouseButtonEventArgs*) { return 0; }

HRESULT ReeflineView::onSend(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (page != kKeypadPage) actions->sendReport();
  return 0;
}

// The meaning of this button follows the page, matching the pictures setButtons gives it: events,
// save, or next filter. A change to one needs the same change in the other.
HRESULT ReeflineView::onMiddle(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (page == kOverviewPage) {
    actions->showEvents();
  } else if (page == kConfigPage) {
    // configDone takes the setpoint first, then the lower and upper band. All three are floats, so
    // a swapped pair would still compile.
    actions->configDone(true, boxValue(L"pbSetpoint"), boxValue(L"pbMin"), boxValue(L"pbMax"));
  } else if (page == kEventPage) {
    actions->nextEventFilter();
  }
  return 0;
}

HRESULT ReeflineView::onToggle(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (page != kKeypadPage) actions->nextTrailer();
  return 0;
}

// Leaves the overview for the configuration page, and on the other two pages acts as the way back.
// Undo on the configuration page reports save as false, so the box texts are not even read.
HRESULT ReeflineView::onRight(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (page == kOverviewPage) {
    actions->showConfig();
  } else if (page == kConfigPage) {
    actions->configDone(false, 0, 0, 0);
  } else if (page == kEventPage) {
    actions->showOverview();
  }
  return 0;
}

// Each of the three box taps pairs a box with its own caption. startEditing finds the box by name
// in kBoxes, so a name absent there would make the tap do nothing.
HRESULT ReeflineView::onMin(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  startEditing(L"pbMin", L"lblLower");
  return 0;
}
HRESULT ReeflineView::onMax(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  startEditing(L"pbMax", L"lblUpper");
  return 0;
}
HRESULT ReeflineView::onSetpoint(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  startEditing(L"pbSetpoint", L"lblSetpoint");
  return 0;
}
