// The login logic: logs the driver and the co-driver in and out with the
// telematics unit over channel 1, lets them swap seats and keeps the login
// fields of both driver records of the model in step with what the unit
// reports. All of it runs on the module's UI thread.
#pragma once

#include "login_fields.h"
#include "login_view.h"

#include <modules/channel_logic.h>

#include <array>
#include <string>
#include <vector>

namespace MMI {
class DriverInfo;
}

class LoginLogic : public ChannelLogic, public ILoginNotification {
 public:
  explicit LoginLogic(MMI::IMMIAppNotification* host);
  ~LoginLogic() override;

  // ---- ChannelLogic ----
  void onInitialize() override;
  void onTimerExpired() override;
  void onNewState(MMI::STATE bits) override;
  LONG translateView(const MMI::LanguageResourceLoader& resources) override;
  void onChannelOpened() override;
  void onChannelMessage(const TAVRIS::CMuxInfo& info) override;

  // ---- ILoginNotification ----
  void askSwitch() override;
  void selectDriver() override;
  void selectCoDriver() override;
  void login() override;
  void logout() override;
  void switchDrivers() override;

 private:
  enum Exchange { kIdle = 0, kStateAsked = 1, kAnswered = 2, kRequestWaiting = 3 };

  void onDriverRecord(const std::vector<std::string>& fields, bool notices);
  void onResult(const std::string& field);
  bool sendRequest(unsigned short id, const std::string& payload);
  void select(int driver);
  void cancelPending();
  void refreshNames();
  void refreshStatus();
  void announce(MMI::DriverInfo* driver);
  void popup(int category, int priority, HWND window, const std::wstring& title, const std::wstring& text,
             int buttons, DWORD value, int countdown);
  void notice(const std::wstring& text);
  void showNoConnection();
  std::wstring moduleTitle();

  LoginView* loginView;
  int exchange = kIdle;
  int counter = 0;
  int pendingDriver = -1;
  int selectedDriver = 0;

  std::wstring msgNoNamePwd = L"Please enter name and password";
  std::wstring msgLoading = L"Loading";
  std::wstring msgSwitch = L"Switch driver / co-driver ?";
  std::wstring msgLogout = L"Logout {0} ?";
  std::wstring msgWarnDriver = L"Don't use the system while driving!";
  std::wstring capWarnDriver = L"Warning";
  std::wstring msgFailLogin = L"Driver {0} login failed";
  std::wstring msgForceLogout = L"Driver {0} logged out";
  std::array<std::wstring, 5> resultTexts;
};
