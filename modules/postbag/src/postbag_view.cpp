// The popup page: header, body, icon and one to three buttons.
#include "postbag.h"

namespace postbag {

// The delegates are bound here and kept in handlers_, so they exist before attachDelegates gives
// them to the page's buttons.
PostbagView::PostbagView(PostbagLogic* logic) : BaseView(MMI::POSTBAGID, 101, L"Postbag", logic), logic_(logic) {
  handlers_[0] = BindClick(this, &PostbagView::button1Clicked);
  handlers_[1] = BindClick(this, &PostbagView::button2Clicked);
  handlers_[2] = BindClick(this, &PostbagView::button3Clicked);
}

LONG PostbagView::loadBitmaps() {
  for (const wchar_t* back : {L"Button1Back", L"Button2Back", L"Button3Back"}) {
    setBitmap(L"\\ReflexMedium.png", back, L"");
  }
  setBitmap(L"\\dlgOk.png", L"Button1", L"");
  setBitmap(L"\\dlgNo.png", L"Button2", L"");
  setBitmap(L"\\dlgCancel.png", L"Button3", L"");
  setBitmap(kDefaultIcon, L"pApp", L"");
  return 0;
}

LONG PostbagView::attachDelegates() {
  AddOnClickHandler(L"Button1", handlers_[0]);
  AddOnClickHandler(L"Button2", handlers_[1]);
  AddOnClickHandler(L"Button3", handlers_[2]);
  return 0;
}

// wParam is the pointer that NSAddMessage cast, and add takes the record over, so it must not be
// deleted here. Returning 0 leaves any other message unhandled.
int PostbagView::handleMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
  if (message != MSG_ADDMESSAGE) return 0;
  logic_->add(reinterpret_cast<MMI::PostbagData*>(wParam));
  *result = 1;
  return 1;
}

void PostbagView::show(const MMI::PostbagData& record) {
  setTextBlockText(L"lblHeader", record.name);
  setTextBlockText(L"lblBody", record.text);
  // The path L"\\a.p" has 4 characters, so it gives the default icon; one of 5 or more is used as
  // it stands.
  setBitmap(record.icon.size() < 5 ? std::wstring(kDefaultIcon) : record.icon, L"pApp", L"");
  // The page is reused, so each known set states both grids; another value keeps what the last
  // record left. Button1 is not touched here.
  switch (record.buttons) {
    case 0:
      setVisibility(L"Button2Grid", false);
      setVisibility(L"Button3Grid", false);
      break;
    case 1:
    case 3:
      setVisibility(L"Button2Grid", true);
      setVisibility(L"Button3Grid", false);
      break;
    case 2:
    case 4:
      setVisibility(L"Button2Grid", true);
      setVisibility(L"Button3Grid", true);
      break;
    default:
      break;
  }
  // Without this a new text would open at the offset to which the previous one was scrolled.
  scrollMessageToStart();
}

void PostbagView::scrollMessageToStart() {
  IXRFrameworkElement* page = GetRoot();
  XRPtr<IXRScrollViewer> area;
  if (page != nullptr && SUCCEEDED(page->FindName(L"mlMsg", &area)) && area) area->ScrollToVerticalOffset(0);
}

// The click ends in press(1), which deletes the shown record, so nothing may use that record after
// the call.
HRESULT PostbagView::button1Clicked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  logic_->button1();
  return 0;
}
HRESULT PostbagView::button2Clicked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  logic_->button2();
  return 0;
}
HRESULT PostbagView::button3Clicked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  logic_->button3();
  return 0;
}

}  // namespace postbag
