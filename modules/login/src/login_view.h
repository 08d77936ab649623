// The login page: the driver and co-driver rows, the swap button and the
// login panel with its name and password boxes over the on-screen keyboard.
// Every action goes to the logic through ILoginNotification.
#pragma once

#include <panelcore/base_view.h>
#include <panelcore/keyboard.h>

#include <memory>
#include <string>

// What the page reports to the login logic, on the module's UI thread.
class ILoginNotification {
 public:
  virtual ~ILoginNotification() = default;
  virtual void askSwitch() = 0;
  virtual void selectDriver() = 0;
  virtual void selectCoDriver() = 0;
  virtual void login() = 0;
  virtual void logout() = 0;
  virtual void switchDrivers() = 0;
};

// Button values of the login popups, handed back as window message 1025.
constexpr DWORD kLogoutButton = 0x14000005;
constexpr DWORD kSwitchButton = 0x14000006;

class LoginView : public MMI::BaseView, public MMI::IKeyBoard {
 public:
  LoginView(MMI::IBaseNotification* logic, ILoginNotification* actions);
  ~LoginView() override;

  LONG init() override;
  LONG loadBitmaps() override;
  LONG attachDelegates() override;
  LONG translateView(const MMI::LanguageResourceLoader&) override { return 0; }
  int handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  LONG onOK() override;
  LONG onCancel() override;
  LONG onSign() override { return 0; }
  LONG onEnter() override { return 0; }

  void showLogin();
  void hideLogin();
  // The boxes' texts as narrow text, cut at the first zero character.
  std::string getLoginName();  // BaseView::getName is the display name
  std::string getPassword();
  void setDriverName(int driver, const std::wstring& name);
  void setStatusVisible(int driver, bool visible);
  void setStatusImage(int driver, bool loggedIn);
  void setLoginImage(int driver, bool loggedInOrPending);
  void setSwitchVisible(bool visible);

 private:
  using Handler = HRESULT (LoginView::*)(IXRDependencyObject*, XRMouseButtonEventArgs*);
  void bind(const wchar_t* element, Handler handler);
  HRESULT onSwitch(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onDriver(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onCoDriver(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onNameBox(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onPasswordBox(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onCancelButton(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onDone(IXRDependencyObject*, XRMouseButtonEventArgs*);

  ILoginNotification* actions;
  std::unique_ptr<MMI::KeyBoard> keyboard;
  std::vector<XRPtr<IXRDelegate<XRMouseButtonEventArgs>>> handlers;
};
