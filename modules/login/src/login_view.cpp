/*
 * Shows the login page and turns taps, on-screen keys and popup answers into calls on the login
 * logic. It decides nothing about logins itself: the logic calls back to open or close the login
 * panel, read the boxes and set the names and pictures of the rows, row 0 for the driver and 1 for
 * the co-driver. init creates the keyboard that showLogin and the box handlers use, so it has to
 * run before them.
 */
#include "login_view.h"

#include <modules/module_text.h>
#include <modules/named_elements.h>
#include <modules/plugin_module.h>

#include <panelcore/model.h>

namespace {

constexpr UINT kPopupButtonMessage = 1025;

std::string NarrowUpToZero(const std::wstring& text) {
  // Without a zero character find gives npos and substr keeps the whole text.
  return WideToNarrow(text.substr(0, text.find(L'\0')));
}

const wchar_t* Row(int driver, const wchar_t* first, const wchar_t* second) { return driver == 0 ? first : second; }

}  // namespace

LoginView::LoginView(MMI::IBaseNotification* logic, ILoginNotification* actions)
    : BaseView(MMI::LOGINID, 101, L"Login", logic), actions(actions) {}

LoginView::~LoginView() = default;

LONG LoginView::init() {
  keyboard = std::make_unique<MMI::KeyBoard>(root, this);
  keyboard->setUiElements(L"pnlKeyBoard", model->getKeyboard(), L"");
  keyboard->attachTextBox(L"txtName");
  // The page starts on the two rows, with the login panel closed.
  hideLogin();
  return 0;
}

LONG LoginView::loadBitmaps() {
  static const struct {
    const wchar_t* element;
    const wchar_t* image;
  } images[] = {
      {L"pbSwitchDriver", L"\\btnSwitch.png"}, {L"pbDriver", L"\\iconDriver.png"},
      {L"pbLogin1", L"\\itemLogin.png"},       {L"pbLogin2", L"\\itemLogin.png"},
      {L"pbStatus1", L"\\iconLoginOK.png"},    {L"pbStatus2", L"\\iconLoginOK.png"},
      {L"pbCodriver", L"\\iconCodriver.png"},  {L"pbCancel", L"\\btnCancel.png"},
      {L"pbDone", L"\\btnOK.png"},
  };
  // These are the first pictures only; setStatusImage and setLoginImage replace those of the rows
  // as the status changes.
  for (const auto& entry : images) setBitmap(entry.image, entry.element, L"");
  return 0;
}

void LoginView::bind(const wchar_t* element, Handler handler) {
  auto held = BindClick(this, handler);
  AddOnClickHandler(element, held);
  // Keeps a reference to the delegate for as long as the view lives; it is moved away only after
  // the element has received it.
  handlers.push_back(std::move(held));
}

LONG LoginView::attachDelegates() {
  bind(L"pbSwitchDriver", &LoginView::onSwitch);
  // The picture and the name of a row do the same, so a tap on either one selects it.
  bind(L"pbLogin1", &LoginView::onDriver);
  bind(L"txtDriver", &LoginView::onDriver);
  bind(L"pbLogin2", &LoginView::onCoDriver);
  bind(L"txtCoDriver", &LoginView::onCoDriver);
  bind(L"txtName", &LoginView::onNameBox);
  bind(L"txtPassWord", &LoginView::onPasswordBox);
  bind(L"pbCancel", &LoginView::onCancelButton);
  bind(L"pbDone", &LoginView::onDone);
  return 0;
}

int LoginView::handleMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
  // The popup's answer arrives with the button value in wParam. Other messages and unknown buttons
  // return 0 and leave result untouched.
  if (message != kPopupButtonMessage) return 0;
  if (wParam == kLogoutButton) {
    actions->logout();
  } else if (wParam == kSwitchButton) {
    actions->switchDrivers();
  } else {
    return 0;
  }
  *result = 0;
  return 1;
}

LONG LoginView::onOK() {
  // The keyboard's OK key takes the same way as the done button.
  actions->login();
  return 0;
}

LONG LoginView::onCancel() {
  hideLogin();
  return 0;
}

void LoginView::showLogin() {
  keyboard->showKeyBoard();
  // The password box may have been the keyboard's last target, so the keys are turned back to the
  // name box, and both boxes lose what an earlier login left in them.
  keyboard->attachTextBox(L"txtName");
  SetNamedTextBoxText(L"txtName", L"", host);
  SetNamedPasswordText(L"txtPassWord", L"", host);
  // pnlLogin and pnlTop belong to the page with the rows; the panel with the boxes is
  // pnlLoginMain. hideLogin sets all three the other way round.
  setVisibility(L"pnlLogin", false);
  setVisibility(L"pnlTop", false);
  setVisibility(L"pnlLoginMain", true);
  setFocus(L"txtName");
}

void LoginView::hideLogin() {
  setVisibility(L"pnlLogin", true);
  setVisibility(L"pnlTop", true);
  setVisibility(L"pnlLoginMain", false);
}

std::string LoginView::getLoginName() {
  std::wstring text;
  getTextBoxText(L"txtName", text);
  return NarrowUpToZero(text);
}

std::string LoginView::getPassword() {
  std::wstring text;
  GetNamedPasswordText(L"txtPassWord", host, text);
  return NarrowUpToZero(text);
}

void LoginView::setDriverName(int driver, const std::wstring& name) {
  setTextBoxText(Row(driver, L"txtDriver", L"txtCoDriver"), name);
}

void LoginView::setStatusVisible(int driver, bool visible) {
  setVisibility(Row(driver, L"pbStatus1", L"pbStatus2"), visible);
}

void LoginView::setStatusImage(int driver, bool loggedIn) {
  setBitmap(loggedIn ? L"\\iconLoginOK.png" : L"\\iconLoginWait.png", Row(driver, L"pbStatus1", L"pbStatus2"), L"");
}

void LoginView::setLoginImage(int driver, bool loggedInOrPending) {
  // A row in progress already shows the logout picture; only a logged-out row offers the login.
  setBitmap(loggedInOrPending ? L"\\itemLogout.png" : L"\\itemLoginL.png", Row(driver, L"pbLogin1", L"pbLogin2"),
            L"");
}

void LoginView::setSwitchVisible(bool visible) { setVisibility(L"pbSwitchDriver", visible); }

HRESULT LoginView::onSwitch(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  actions->askSwitch();
  return 0;
}
HRESULT LoginView::onDriver(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  actions->selectDriver();
  return 0;
}
HRESULT LoginView::onCoDriver(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  actions->selectCoDriver();
  return 0;
}
HRESULT LoginView::onNameBox(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  // On-screen keys type into the attached box, so a tap on a box has to move the keyboard along.
  keyboard->attachTextBox(L"txtName");
  return 0;
}
HRESULT LoginView::onPasswordBox(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  keyboard->attachTextBox(L"txtPassWord");
  return 0;
}
HRESULT LoginView::onCancelButton(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  hideLogin();
  return 0;
}
HRESULT LoginView::onDone(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  actions->login();
  return 0;
}
