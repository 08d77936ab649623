/*
 * Drives the login exchange between the page, the model's two driver records and the unit. Page
 * actions become requests that pass through sendRequest and set exchange; records and results
 * coming back update the model, and announce then repaints the page from it. The timer shares
 * exchange and counter with both directions: a running counter holds back the state request and,
 * when it runs out, ends a request still waiting. selectedDriver is the row last tapped and
 * pendingDriver the row of a login or logout not yet settled, -1 for none; both count from 0,
 * while the wire counts from 1.
 */
#include "login_logic.h"

#include <modules/module_text.h>
#include <modules/plugin_module.h>

#include <panelcore/driver_info.h>
#include <panelcore/language_resources.h>
#include <panelcore/model.h>

#include <cctype>
#include <exception>

namespace {

constexpr auto kChannel = TAVRIS::CMUX_CH_LOGIN;
// The low byte is the first character of the name at the right: 0x3F is "?" and 0x41 is "A".
constexpr unsigned short kLoginRequest = 0x413F;   // "?A"
constexpr unsigned short kLogoutRequest = 0x423F;  // "?B"
constexpr unsigned short kSwitchRequest = 0x433F;  // "?C"
constexpr unsigned short kStateRequest = 0x443F;   // "?D"
constexpr unsigned short kResult = 0x4021;         // "!@"
constexpr unsigned short kRecordQuiet = 0x4321;    // "!C"
constexpr unsigned short kRecordQuietToo = 0x4324;  // "$C"
constexpr unsigned short kRecord = 0x4421;         // "!D"
constexpr unsigned short kRecordToo = 0x4424;      // "$D"
// Bit of the unit's status word while channel 1 is available.
constexpr int kLoginAvailable = 0x2;
// Counters are in timer ticks. The tick that brings the counter to zero sends nothing, so 3 puts
// the first state request on the fourth tick and 1 puts it on the second.
constexpr int kCounterAtStart = 3;
constexpr int kCounterAfterOpen = 1;
constexpr int kCounterAfterRunOut = 60;
const wchar_t kIcon[] = L"\\popupLogin.png";

std::wstring ReplacePlaceholder(std::wstring text, const std::wstring& value) {
  // Only the first {0} is replaced, 3 being its length; a translated text without it comes back
  // unchanged.
  const size_t at = text.find(L"{0}");
  if (at != std::wstring::npos) text.replace(at, 3, value);
  return text;
}

// Status 0-2 logged out, 3-5 in progress, 6 and above logged in.
bool LoggedOut(int status) { return status < 3; }
bool InProgress(int status) { return status >= 3 && status <= 5; }
bool LoggedIn(int status) { return status > 5; }
// Ids 0 and 255 both mean that there is no driver id. A row that is not logged out and carries
// another id gets no logout question and hides the swap button.
bool NoDriverId(int id) { return id == 0 || id == 255; }

}  // namespace

LoginLogic::LoginLogic(MMI::IMMIAppNotification* host) : ChannelLogic(host, kChannel) {
  // The view gets this object twice, as its base notification and as the receiver of the page's
  // actions. The logic owns the view and deletes it in the destructor.
  loginView = new LoginView(this, this);
  LoadForm(loginView, 1000);
}

LoginLogic::~LoginLogic() { delete loginView; }

void LoginLogic::onInitialize() {
  refreshNames();
  refreshStatus();
  startChannel();
  // Set after startChannel, so that an opening reported later shortens the wait to
  // kCounterAfterOpen.
  counter = kCounterAtStart;
}

void LoginLogic::onTimerExpired() {
  if (counter > 0) {
    if (--counter > 0) return;
    if (exchange == kRequestWaiting) {
      if (pendingDriver >= 0) cancelPending();
      popup(1, 0, nullptr, moduleTitle(), model->getGlobalText(MMI::Model::GLOBAL_TEXT_NO_RESPONSE), 0, 0, 5);
    }
    // After an exchange the next state request waits another 60 ticks; when nothing was under way
    // the counter stays at zero and the next tick asks.
    if (exchange != kIdle) {
      counter = kCounterAfterRunOut;
      exchange = kIdle;
    }
    return;
  }
  // Losing the channel bit makes the exchange idle, so the state is asked again once the bit is
  // back. While the bit stays set, kStateAsked and kAnswered hold back a second request.
  if (!HasFlag(static_cast<uint32_t>(model->GetCMuxStatus()), kLoginAvailable)) {
    exchange = kIdle;
  } else if (exchange == kIdle && sendRequest(kStateRequest, "0")) {
    exchange = kStateAsked;
  }
}

void LoginLogic::onNewState(MMI::STATE bits) {
  if (HasFlag(bits, MMI::STATE_STOP_GUI)) stopChannel();
}

LONG LoginLogic::translateView(const MMI::LanguageResourceLoader& resources) {
  msgNoNamePwd = resources.getText(L"msgNoNamePwd", L"Please enter name and password");
  msgLoading = resources.getText(L"msgLoading", L"Loading");
  msgSwitch = resources.getText(L"msgSwitch", L"Switch driver / co-driver ?");
  msgLogout = resources.getText(L"msgLogout", L"Logout {0} ?");
  msgWarnDriver = resources.getText(L"msgWarnDriver", L"Don't use the system while driving!");
  capWarnDriver = resources.getText(L"capWarnDriver", L"Warning");
  msgFailLogin = resources.getText(L"msgFailLogin", L"Driver {0} login failed");
  msgForceLogout = resources.getText(L"msgForceLogout", L"Driver {0} logged out");
  for (size_t i = 0; i < resultTexts.size(); ++i) {
    // Index 0 takes the key Response1, up to Response5. No default is given, as onResult replaces
    // an empty text with the bare code.
    resultTexts[i] = resources.getText(L"Response" + std::to_wstring(i + 1));
  }
  return 0;
}

// ---- the channel ----

void LoginLogic::onChannelOpened() {
  exchange = kIdle;
  counter = kCounterAfterOpen;
}

void LoginLogic::onChannelMessage(const TAVRIS::CMuxInfo& info) {
  std::vector<std::string> fields;
  SplitPayloadFields(info.pData, info.length, fields);
  switch (info.cmd) {
    case kResult:
      if (fields.size() == 1) onResult(fields[0]);
      break;
    case kRecordQuiet:
    case kRecordQuietToo:
      onDriverRecord(fields, false);
      break;
    case kRecord:
    case kRecordToo:
      onDriverRecord(fields, true);
      break;
    default:
      break;
  }
}

bool LoginLogic::sendRequest(unsigned short id, const std::string& payload) {
  if (!HasFlag(static_cast<uint32_t>(model->GetCMuxStatus()), kLoginAvailable)) return false;
  SendCMuxString(kChannel, id, payload);
  return true;
}

void LoginLogic::onDriverRecord(const std::vector<std::string>& fields, bool notices) {
  // A record ends the pending login even when it turns out malformed, so a later result or
  // time-out no longer resets the row.
  pendingDriver = -1;
  try {
    LoginRecord record;
    if (!ParseLoginRecord(fields, record)) return;
    if (record.driverNumber != 1 && record.driverNumber != 2) {
      model->AddLog(GetAppName(), L"Invalid driver %d", record.driverNumber);
      return;
    }
    MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(record.driverNumber - 1));
    driver->seatFlag = record.driverNumber == 1 ? 0 : 1;
    // The notices depend on the change, so the old status is kept before it is overwritten, and
    // the names are replaced only after the texts are built. Status 6 to 0 names driver->name, 4
    // to 0 names pendingName, and 0 to 6 shows the driving warning.
    const int oldStatus = driver->loginStatus;
    driver->loginStatus = record.status;
    if (notices) {
      std::wstring text;
      if (LoggedOut(record.status) && LoggedIn(oldStatus)) {
        text = ReplacePlaceholder(msgForceLogout, NarrowToWide(driver->name));
      } else if (LoggedOut(record.status) && InProgress(oldStatus)) {
        text = ReplacePlaceholder(msgFailLogin, NarrowToWide(driver->pendingName));
      }
      if (!text.empty()) popup(2, 0, view->getHWND(), moduleTitle(), text, 0, 0, 6);
      if (!LoggedOut(record.status) && LoggedOut(oldStatus) && !msgWarnDriver.empty()) {
        popup(2, 3, view->getHWND(), capWarnDriver, msgWarnDriver, 0, 0, 15);
      }
    }
    driver->loginValue = record.driverId;
    driver->pendingName = record.loginName;
    driver->name = record.driverName;
    announce(driver);
    exchange = kAnswered;
  } catch (const std::exception& failure) {
    model->AddLog(GetAppName(), L"%s", NarrowToWide(failure.what()).c_str());
  } catch (...) {
    model->AddLog(GetAppName(), L"Unknown exception");
  }
}

void LoginLogic::onResult(const std::string& field) {
  // With the counter at zero the timer can no longer report this request as unanswered.
  counter = 0;
  const int code = StringToInt(field);
  if (code > 0) {
    // Codes 1 to 5 have texts of their own. Code 3 shows resultTexts[2] in category 2, code 5 its
    // text in category 1, and code 7 "Response: 7" in category 1. Code 0 shows nothing.
    std::wstring text = code <= 5 ? resultTexts[static_cast<size_t>(code - 1)] : std::wstring();
    if (text.empty()) text = L"Response: " + std::to_wstring(code);
    if (pendingDriver >= 0) cancelPending();
    popup(code < 5 ? 2 : 1, 0, view->getHWND(), moduleTitle(), text, 0, 0, 5);
  }
  if (exchange == kRequestWaiting) exchange = kAnswered;
}

void LoginLogic::cancelPending() {
  MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(pendingDriver));
  // Only a row still in status 4 is put back to logged out; in any other status its names stay.
  if (driver != nullptr && driver->loginStatus == 4) {
    driver->loginStatus = 0;
    driver->pendingName.clear();
    driver->name.clear();
    announce(driver);
  }
  pendingDriver = -1;
}

// ---- the page ----

void LoginLogic::announce(MMI::DriverInfo* driver) {
  driver->Update(MMI::DriverInfo::UPDATED_LOGIN);
  refreshNames();
  refreshStatus();
}

void LoginLogic::refreshNames() {
  for (int i = 0; i < 2; ++i) {
    loginView->setDriverName(i, NarrowToWide(model->getDriverInfo(static_cast<unsigned>(i))->name));
  }
}

void LoginLogic::refreshStatus() {
  bool switchable = true;
  for (int i = 0; i < 2; ++i) {
    const MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(i));
    const bool out = LoggedOut(driver->loginStatus);
    loginView->setStatusVisible(i, !out);
    if (!out) loginView->setStatusImage(i, LoggedIn(driver->loginStatus));
    loginView->setLoginImage(i, !out);
    // One row that is in or in progress with a real driver id is enough to hide the swap button;
    // logged-out rows never block it.
    if (!out && !NoDriverId(driver->loginValue)) switchable = false;
  }
  loginView->setSwitchVisible(switchable);
}

std::wstring LoginLogic::moduleTitle() { return view->getName(); }

void LoginLogic::popup(int category, int priority, HWND window, const std::wstring& title, const std::wstring& text,
                       int buttons, DWORD value, int countdown) {
  if (host == nullptr) return;
  host->showPopup(MMI::LOGINID, MMI::WarningMsgCategory(category), MMI::warningPriority(priority), window, kIcon,
                  title, text, MMI::PostbagButtons(buttons), value, 0, 0, countdown, MMI::PostbagUrgent(0));
}

void LoginLogic::showNoConnection() {
  popup(1, 0, view->getHWND(), moduleTitle(), model->getGlobalText(MMI::Model::GLOBAL_TEXT_NO_CONNECTION), 0, 0, 6);
}

// ---- the driver's actions ----

void LoginLogic::select(int driver) {
  // Kept because login and logout come later, from the panel or the popup, and carry no row
  // themselves.
  selectedDriver = driver;
  const MMI::DriverInfo* record = model->getDriverInfo(static_cast<unsigned>(driver));
  if (LoggedOut(record->loginStatus)) {
    loginView->showLogin();
  } else if (NoDriverId(record->loginValue)) {
    popup(2, 0, view->getHWND(), moduleTitle(), ReplacePlaceholder(msgLogout, NarrowToWide(record->GetNameVsStatus())),
          1, kLogoutButton, 0);
    loginView->hideLogin();
  }
}

void LoginLogic::selectDriver() { select(0); }
void LoginLogic::selectCoDriver() { select(1); }

void LoginLogic::login() {
  std::string name = loginView->getLoginName();
  const std::string password = loginView->getPassword();
  // Returns before hideLogin, so the panel stays open for the missing entry.
  if (name.empty() || password.empty()) {
    popup(1, 0, view->getHWND(), moduleTitle(), msgNoNamePwd, 0, 0, 6);
    return;
  }
  // The cast matters: toupper is undefined for negative char values. The password is sent as
  // typed.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!sendRequest(kLoginRequest, std::to_string(selectedDriver + 1) + "," + name + "," + password)) {
    showNoConnection();
  } else {
    pendingDriver = selectedDriver;
    exchange = kRequestWaiting;
    MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(selectedDriver));
    // The name shows at once, before the unit answers; loginStatus is left for the unit's record
    // to change.
    driver->pendingName = name;
    driver->name = name;
    driver->activity = 1;
    driver->subactivity = 0;
    announce(driver);
  }
  loginView->hideLogin();
  refreshStatus();
}

void LoginLogic::logout() {
  MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(selectedDriver));
  // Built before the name is cleared; for the co-driver JONES with id 0 it reads "2,0,JONES".
  const std::string payload =
      std::to_string(selectedDriver + 1) + "," + std::to_string(driver->loginValue) + "," + driver->pendingName;
  if (!sendRequest(kLogoutRequest, payload)) {
    showNoConnection();
    return;
  }
  pendingDriver = selectedDriver;
  exchange = kRequestWaiting;
  driver->name.clear();
  // Status 2 already counts as logged out, so the unit's following record with status 0 raises no
  // "logged out" notice.
  driver->loginStatus = 2;
  announce(driver);
}

void LoginLogic::askSwitch() { popup(2, 0, view->getHWND(), moduleTitle(), msgSwitch, 1, kSwitchButton, 0); }

void LoginLogic::switchDrivers() {
  if (!sendRequest(kSwitchRequest, "")) {
    showNoConnection();
    return;
  }
  exchange = kRequestWaiting;
}
