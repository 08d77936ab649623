// The warnings page: the list, the detail panel and the buttons.
#include "warnings.h"

namespace warnings {

namespace {

// The order must match the indices of handlers_, because attachDelegates pairs the two arrays by
// position.
constexpr const wchar_t* kButtons[] = {L"pbDetails", L"pbPrev", L"pbNext", L"pbGoto", L"pbDelete", L"pbCancel"};

}  // namespace

// The click handlers are only bound to this object here; attachDelegates connects them to the
// buttons later. Clicks then go to the logic, which calls back into showWarning and listMode to
// change the page.
WarningsView::WarningsView(WarningsLogic* logic) : BaseView(MMI::WARNINGSID, 101, L"Warnings", logic), logic_(logic) {
  handlers_[0] = BindClick(this, &WarningsView::detailsClicked);
  handlers_[1] = BindClick(this, &WarningsView::prevClicked);
  handlers_[2] = BindClick(this, &WarningsView::nextClicked);
  handlers_[3] = BindClick(this, &WarningsView::gotoClicked);
  handlers_[4] = BindClick(this, &WarningsView::deleteClicked);
  handlers_[5] = BindClick(this, &WarningsView::cancelClicked);
}

WarningsView::~WarningsView() {
  // Gives back the reference that QueryInterface added in init; list_ is still null if init did
  // not get that far.
  if (list_ != nullptr) list_->Release();
}

LONG WarningsView::init() {
  IXRUIElement* element = nullptr;
  const LONG added = AddCustomObject(L"pnlWarnings", MMI::IID_IMessageList, &element);
  if (FAILED(added)) return added;
  const HRESULT asList = element->QueryInterface(MMI::IID_IMessageList, reinterpret_cast<void**>(&list_));
  // list_ holds its own reference by now, and releasing before the check covers the failure path
  // as well.
  element->Release();
  if (FAILED(asList)) return asList;
  // With no rows yet this hides every button and the detail panel.
  listMode();
  return 0;
}

LONG WarningsView::loadBitmaps() {
  setBitmap(L"\\background_Application.png", L"background_Application", L"");
  setBitmap(L"\\btnJobDetails.png", L"pbDetails", L"");
  setBitmap(L"\\btnNextWarn.png", L"pbNext", L"");
  setBitmap(L"\\btnPrevWarn.png", L"pbPrev", L"");
  setBitmap(L"\\btnDelete.png", L"pbDelete", L"");
  setBitmap(L"\\btnGoto.png", L"pbGoto", L"");
  setBitmap(L"\\btnCancel.png", L"pbCancel", L"");
  return 0;
}

LONG WarningsView::attachDelegates() {
  for (size_t i = 0; i < std::size(kButtons); ++i) AddOnClickHandler(kButtons[i], handlers_[i]);
  return 0;
}

// Returns 1 for a message handled here and 0 for all others.
int WarningsView::handleMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == MSG_ADDWARNING) {
    // The characters are valid only during this call; add copies them into the row's text before
    // it returns.
    logic_->add(static_cast<MMI::ModuleID>(wParam), reinterpret_cast<const wchar_t*>(lParam));
    *result = 1;
    return 1;
  }
  // The delete question's first button; its second answers 0.
  if (message == MMI::MSG_POPUPRESULT && wParam == kDeleteAnswer) {
    logic_->deleteWarning();
    *result = 1;
    return 1;
  }
  return 0;
}

void WarningsView::insertWarning(const MMI::MessageListItem& item) {
  if (list_ == nullptr) return;
  list_->insertItem(0, item, true);
  // Only the first row switches the mode, to bring up the buttons. A warning that arrives while
  // another one is being read leaves the detail panel open.
  if (list_->getCount() == 1) listMode();
}

void WarningsView::showRowButtons() {
  // Both modes use this, since going to the module and deleting need a row whether the list or the
  // detail is shown.
  const bool rows = list_ != nullptr && list_->getCount() > 0;
  setVisibility(L"pbGoto", rows);
  setVisibility(L"pbDelete", rows);
}

void WarningsView::listMode() {
  setVisibility(L"pnlWarnings", true);
  setVisibility(L"pbDetails", list_ != nullptr && list_->getCount() > 0);
  showRowButtons();
  for (const wchar_t* element : {L"pnlWarningTxt", L"pbCancel", L"pbPrev", L"pbNext"}) setVisibility(element, false);
}

// Leaves pbPrev and pbNext alone, because showWarning sets them from the position of the row.
void WarningsView::detailMode() {
  setVisibility(L"pnlWarnings", false);
  setVisibility(L"pbDetails", false);
  setVisibility(L"pnlWarningTxt", true);
  setVisibility(L"pbCancel", true);
  showRowButtons();
}

void WarningsView::showWarning(const MMI::MessageListItem& item, const std::wstring& time) {
  setTextBlockText(L"txtWarning", item.text);
  setTextBlockText(L"lblView", time);
  setBitmap(item.icon, L"pbIcon", L"");
  // Called by the logic only after it got a selected row from the list, so list_ is set. With
  // three rows and index 2, pbPrev shows and pbNext is hidden, as 2 is not below 2.
  const int index = list_->getSelectedIndex();
  setVisibility(L"pbPrev", index > 0);
  setVisibility(L"pbNext", index < list_->getCount() - 1);
}

HRESULT WarningsView::detailsClicked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  // Fills the panel before it becomes visible, and marks the row as read.
  logic_->show();
  detailMode();
  return 0;
}
HRESULT WarningsView::prevClicked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  // Moves towards row 0, so to a newer warning. show then reads the new selection, which also
  // counts it as read.
  if (list_ != nullptr) list_->selectPrevious(1);
  logic_->show();
  return 0;
}
HRESULT WarningsView::nextClicked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  // Moves towards the end of the list, so to an older warning.
  if (list_ != nullptr) list_->selectNext(1);
  logic_->show();
  return 0;
}
HRESULT WarningsView::gotoClicked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  logic_->gotoModule();
  return 0;
}
HRESULT WarningsView::deleteClicked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  logic_->askDelete();
  return 0;
}
HRESULT WarningsView::cancelClicked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  // Only changes what is visible; the selection and the read mark stay, so pbDetails opens the
  // same row again.
  listMode();
  return 0;
}

}  // namespace warnings
