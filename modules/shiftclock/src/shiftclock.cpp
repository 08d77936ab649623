// The working-hours module; see shiftclock.h.
#include "shiftclock.h"

#include "hours_records.h"

#include <modules/module_text.h>
#include <modules/payload_fields.h>
#include <modules/working_hours.h>

#include <panelcore/language_resources.h>
#include <panelcore/model.h>
#include <panelcore/postbag_data.h>

namespace shiftclock {

namespace {

constexpr auto kChannel = TAVRIS::CMUX_CH_HOURS;
constexpr MMI::STATE kStateReloadSubactivities = 0x100;
constexpr int kLoggedIn = 7;  // login status above this: logged in
constexpr int kRequestTicks = 3;
constexpr int kResyncTicks = 60;

// Message identifiers of channel 11, first character in the low byte.
constexpr uint16_t kAskDriverRecords = 0x443F;  // "?D"
constexpr uint16_t kAskLimits = 0x463F;         // "?F"
constexpr uint16_t kAskMargins = 0x473F;        // "?G"
constexpr uint16_t kAskCounters = 0x453F;       // "?E"
constexpr uint16_t kActivityChange = 0x4124;    // "$A"
constexpr uint16_t kSubactivityName = 0x483F;   // "?H"
constexpr uint16_t kAcknowledge = 0x4021;       // "!@"
constexpr uint16_t kDriverRecord[] = {0x4421, 0x4424};   // "!D", "$D"
constexpr uint16_t kCounters[] = {0x4521, 0x4524};       // "!E", "$E"
constexpr uint16_t kLimits[] = {0x4621, 0x4624};         // "!F", "$F"
constexpr uint16_t kMargins[] = {0x4721, 0x4724};        // "!G", "$G"
constexpr int kStatusChannelOpen = 0x800;
// What BaseLogic::ShowPopup would build: "\\popup" + module name + ".png".
constexpr wchar_t kPopupIcon[] = L"\\popupShiftclock.png";

bool IsOneOf(uint16_t cmd, const uint16_t (&pair)[2]) { return cmd == pair[0] || cmd == pair[1]; }

// The request each waiting step repeats.
uint16_t RequestOfStep(int step) {
  switch (step) {
    case SYNC_DRIVER_RECORDS: return kAskDriverRecords;
    case SYNC_LIMITS: return kAskLimits;
    case SYNC_MARGINS: return kAskMargins;
    case SYNC_COUNTERS: return kAskCounters;
    default: return 0;
  }
}

}  // namespace

class ShiftclockView : public MMI::BaseView {
 public:
  explicit ShiftclockView(ShiftclockLogic* logic)
      : BaseView(MMI::SHIFTCLOCKID, 101, L"Shiftclock", logic), logic_(logic) {}

  const std::wstring& getResourcePrefix() const override { return prefix_; }
  LONG init() override { return 0; }
  LONG loadBitmaps() override { return 0; }
  LONG attachDelegates() override {
    IXRDelegate<XRMouseButtonEventArgs>* made = nullptr;
    CreateDelegate(this, &ShiftclockView::activityClicked, &made);
    activityHandler_.Attach(made);
    AddOnClickHandler(L"pbActivity", activityHandler_);
    return 0;
  }
  LONG translateView(const MMI::LanguageResourceLoader&) override { return 0; }
  int handleMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT*) override {
    if (message != MMI::MSG_POPUPRESULT) return 0;
    if (wParam == kExtendDrivePopupButton) {
      logic_->confirmExtendedDrive();
      return 1;
    }
    if (wParam == kActivityPopupButton) {
      logic_->activateFromPopup();
      return 1;
    }
    return 0;
  }

 private:
  HRESULT activityClicked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
    logic_->nextActivity();
    return S_OK;
  }

  ShiftclockLogic* logic_;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> activityHandler_;
  const std::wstring prefix_ = L"Hours";
};

ShiftclockLogic::ShiftclockLogic(MMI::IMMIAppNotification* notification) : BaseLogic(notification) {
  ownView = new ShiftclockView(this);
  LoadForm(ownView, 1000);
}

ShiftclockLogic::~ShiftclockLogic() {
  for (unsigned k = 0; k < 2; ++k) {
    if (MMI::DriverInfo* driver = model->getDriverInfo(k)) driver->Unsubscribe(this);
  }
  delete ownView;
}

void ShiftclockLogic::onInitialize() {
  for (unsigned k = 0; k < 2; ++k) {
    if (MMI::DriverInfo* driver = model->getDriverInfo(k)) driver->Subscribe(this, MMI::DriverInfo::UPDATED_ALL);
  }
  SubscribeChannel(kChannel, view);
  OpenChannel(kChannel);
  LogChannelSubscribed(GetAppName());
  model->notifyDriverInfoSubscribers(MMI::DriverInfo::UPDATED_ACTIVITY);
}

void ShiftclockLogic::onNewState(MMI::STATE bits) {
  if (HasFlag(bits, MMI::STATE_STOP_GUI)) {
    CloseChannel(kChannel);
    UnsubscribeChannel(kChannel, view);
    LogChannelUnsubscribed(GetAppName());
  } else if (HasFlag(bits, kStateReloadSubactivities)) {
    subactivities.loadSubactivities();
  }
}

LONG ShiftclockLogic::translateView(const MMI::LanguageResourceLoader& resources) {
  txtNosync = resources.getText(L"txtNosync", L"No values available!");
  txtNologin = resources.getText(L"txtNologin", L"Not logged in!");
  msgNoactivity = resources.getText(L"msgNoactivity", L"Specify current activity?");
  msgWarnDrive = resources.getText(L"msgWarnDrive", L"Warn Drive");
  msgWarnWork = resources.getText(L"msgWarnWork", L"Warn Work");
  msgExceedDrive = resources.getText(L"msgExceedDrive", L"Exceed Drive");
  msgExceedWork = resources.getText(L"msgExceedWork", L"Exceed Work");
  msgExtendDrive = resources.getText(L"msgExtendDrive", L"Extend Drive?");
  subactivities.loadSubactivities();
  if (MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(currentDriver))) {
    const std::wstring& name = subactivities.getSubactivityName(driver->subactivity);
    if (!name.empty()) driver->activityText = WideToNarrow(name);
  }
  model->notifyDriverInfoSubscribers(MMI::DriverInfo::UPDATED_LOGIN);
  return 0;
}

// The working-hours page that shows the records is not built yet, so a
// change has nothing to refresh here.
void ShiftclockLogic::driverInfoChanged(int, int) {}

// ---- the channel ----

bool ShiftclockLogic::sendRequest(uint16_t cmd, const std::string& payload) {
  return SendCMuxString(kChannel, cmd, payload) >= 0;
}

LONG ShiftclockLogic::ReadInfo(const TAVRIS::CMuxInfo& info) {
  if (info.ch != kChannel) return 0;
  if (info.cmd == TAVRIS::CMUX_STATUS_OPEN) {
    syncStep = SYNC_IDLE;
    retryCountdown = 1;
    return 0;
  }
  if (info.cmd == TAVRIS::CMUX_STATUS_CLOSED) {
    OpenChannel(kChannel);
    return 0;
  }
  if (info.length == 0 || info.pData == nullptr) return 0;
  std::vector<std::string> fields;
  SplitPayloadFields(info.pData, info.length, fields);
  if (info.cmd == kAcknowledge) {
    onAcknowledge(fields.empty() ? std::string() : fields[0]);
  } else if (IsOneOf(info.cmd, kDriverRecord)) {
    onDriverActivity(fields);
  } else if (IsOneOf(info.cmd, kCounters)) {
    onHoursRecord(fields, &ApplyCounters);
  } else if (IsOneOf(info.cmd, kLimits)) {
    onHoursRecord(fields, &ApplyLimits);
  } else if (IsOneOf(info.cmd, kMargins)) {
    onHoursRecord(fields, &ApplyMargins);
  }
  return 0;
}

void ShiftclockLogic::onTimerExpired() {
  if (retryCountdown >= 1) {
    if (--retryCountdown == 0) {
      if (syncStep == SYNC_CONFIRMATION) modulePopup(MMI::Model::GLOBAL_TEXT_NO_RESPONSE);
      if (syncStep != SYNC_IDLE) {
        syncStep = SYNC_IDLE;
        retryCountdown = kResyncTicks;
      }
    }
    return;
  }
  if (!HasFlag(static_cast<uint32_t>(model->GetCMuxStatus()), kStatusChannelOpen)) {
    syncStep = SYNC_IDLE;
    return;
  }
  if (syncStep == SYNC_IDLE && sendRequest(kAskDriverRecords, "0")) {
    syncStep = SYNC_DRIVER_RECORDS;
    retryCountdown = kRequestTicks;
  }
  if (syncStep >= SYNC_DRIVER_RECORDS && syncStep <= SYNC_COUNTERS) return;
  if (!pendingSubactivityText.empty() && sendRequest(kSubactivityName, pendingSubactivityText)) {
    pendingSubactivityText.clear();
    retryCountdown = kRequestTicks;
    syncStep = SYNC_CONFIRMATION;
  }
}

void ShiftclockLogic::advanceSync(int index) {
  if (syncStep == SYNC_CONFIRMATION) {
    retryCountdown = 0;
    syncStep = SYNC_DONE;
    return;
  }
  if (index != 1 || syncStep < SYNC_DRIVER_RECORDS || syncStep > SYNC_COUNTERS) return;
  retryCountdown = 0;
  if (syncStep == SYNC_COUNTERS) {
    syncStep = SYNC_DONE;
    return;
  }
  if (sendRequest(RequestOfStep(syncStep + 1), "0")) {
    ++syncStep;
    retryCountdown = kRequestTicks;
  }
}

void ShiftclockLogic::onAcknowledge(const std::string& field) {
  const int32_t result = StringToInt(field);
  retryCountdown = 0;
  if (const uint16_t request = RequestOfStep(syncStep)) {
    if (sendRequest(request, "0")) retryCountdown = kRequestTicks;
    return;
  }
  if (syncStep != SYNC_CONFIRMATION) return;
  if (result > 0) {
    static const char* const meanings[] = {"", " Invalid main activity", " Invalid duration", " Not synchronized"};
    const char* meaning = result <= 3 ? meanings[result] : "";
    model->AddLog(WideToNarrow(GetAppName()), "result:%d%s", result, meaning);
  }
  syncStep = SYNC_DONE;
}

void ShiftclockLogic::onDriverActivity(const std::vector<std::string>& fields) {
  const int index = RecordIndex(fields);
  if (index < 0) return;
  MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(index));
  if (driver == nullptr) return;
  const bool askActivity = ApplyDriverActivity(fields, *driver);
  const std::wstring& name = subactivities.getSubactivityName(driver->subactivity);
  if (!name.empty()) driver->activityText = WideToNarrow(name);
  driver->Update(MMI::DriverInfo::UPDATED_ACTIVITY);
  if (askActivity) askForActivity(*driver);
  advanceSync(index);
}

void ShiftclockLogic::askForActivity(const MMI::DriverInfo& driver) {
  if (host == nullptr || msgNoactivity.empty()) return;
  host->showPopup(MMI::SHIFTCLOCKID, MMI::WarningMsgCategory(5), MMI::warningPriority(0), view->getHWND(),
                  kPopupIcon, NarrowToWide(driver.name), msgNoactivity, MMI::PostbagButtons(1),
                  kActivityPopupButton, 0, 0, 10, MMI::PostbagUrgent(0));
}

void ShiftclockLogic::activateFromPopup() {
  if (host != nullptr) host->notifyAppChange(MMI::SHIFTCLOCKID, 1);
}

void ShiftclockLogic::nextActivity() {
  MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(currentDriver));
  if (driver == nullptr || driver->activity == kActivityDrive) return;
  const int next = driver->activity >= kActivityWork ? kActivityRest : driver->activity + 1;
  sendActivityChange(next, -1);
}

void ShiftclockLogic::onHoursRecord(const std::vector<std::string>& fields,
                                    bool (*apply)(const std::vector<std::string>&, MMI::DriverInfo&)) {
  const int index = RecordIndex(fields);
  if (index < 0) return;
  MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(index));
  if (driver == nullptr) return;
  if (apply(fields, *driver)) deriveDisplayValues(*driver);
  advanceSync(index);
}

bool ShiftclockLogic::sendActivityChange(int activity, int subactivity) {
  if (syncStep != SYNC_DONE) {
    modulePopup(MMI::Model::GLOBAL_TEXT_NO_CONNECTION);
    return false;
  }
  MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(currentDriver));
  if (driver == nullptr) return false;
  const bool activityChanged = activity != -1 && activity != driver->activity;
  const bool subactivityChanged = subactivity != -1 && subactivity != driver->subactivity;
  if (!activityChanged && !subactivityChanged) return false;
  const std::string payload = IntToString(currentDriver + 1) + "," +
                              (activityChanged ? IntToString(activity) : "") + "," +
                              (subactivityChanged ? IntToString(subactivity) : "");
  if (!sendRequest(kActivityChange, payload)) return false;
  retryCountdown = kRequestTicks;
  syncStep = SYNC_CONFIRMATION;
  return true;
}

// ---- limits and warnings ----

void ShiftclockLogic::deriveDisplayValues(MMI::DriverInfo& driver) {
  DeriveShownValues(driver);
  driver.exceededCount = 0;
  if (driver.loginStatus > kLoggedIn) {
    checkLimits(driver);
    driver.exceededCount = CountExceeded(driver);
  }
  driver.Update(MMI::DriverInfo::UPDATED_LIMITS | MMI::DriverInfo::UPDATED_COUNTERS);
}

void ShiftclockLogic::checkLimits(MMI::DriverInfo& d) {
  namespace wh = working_hours;
  const int64_t drive = wh::shownDrive(d), driveLimit = wh::shownDriveLimit(d);
  const int64_t work = wh::shownWork(d), workLimit = wh::shownWorkLimit(d);
  const int64_t dayDrive = wh::dayDrive(d), dayLimit = wh::dayDriveLimit(d);
  const bool extended = wh::extendedDrive(d);
  const auto warn = MMI::warningPriority(2), exceed = MMI::warningPriority(3);

  if (driveLimit - wh::shownDriveMargin(d) >= drive) {
    wh::driveWarned(d) = false;
  } else if (!wh::driveWarned(d) && driveLimit > 0) {
    driverPopup(d, msgWarnDrive, warn, !(extended || dayLimit - wh::dayDriveMargin(d) >= dayDrive));
    wh::driveWarned(d) = true;
  }
  if (driveLimit >= drive) {
    wh::driveExceededShown(d) = false;
  } else if (!wh::driveExceededShown(d) && driveLimit > 0) {
    driverPopup(d, msgExceedDrive, exceed, !(extended || dayLimit >= dayDrive));
    wh::driveExceededShown(d) = true;
  }
  if (workLimit - wh::shownWorkMargin(d) >= work) {
    wh::workWarned(d) = false;
  } else if (!wh::workWarned(d) && workLimit > 0) {
    driverPopup(d, msgWarnWork, warn, false);
    wh::workWarned(d) = true;
  }
  if (workLimit >= work) {
    wh::workExceededShown(d) = false;
  } else if (!wh::workExceededShown(d) && workLimit > 0) {
    driverPopup(d, msgExceedWork, warn, false);
    wh::workExceededShown(d) = true;
  }
}

void ShiftclockLogic::driverPopup(const MMI::DriverInfo& driver, const std::wstring& text,
                                  MMI::warningPriority priority, bool offerExtension) {
  if (host == nullptr) return;
  host->showPopup(MMI::SHIFTCLOCKID, MMI::WarningMsgCategory(5), priority, view->getHWND(), kPopupIcon,
                  NarrowToWide(driver.name), offerExtension ? text + L"\r\n" + msgExtendDrive : text,
                  MMI::PostbagButtons(offerExtension ? 1 : 0), offerExtension ? kExtendDrivePopupButton : 0, 0, 0,
                  offerExtension ? 10 : 5, MMI::PostbagUrgent(0));
}

void ShiftclockLogic::modulePopup(MMI::Model::GlobalStringId text) {
  if (host == nullptr) return;
  host->showPopup(MMI::SHIFTCLOCKID, MMI::WarningMsgCategory(0), MMI::warningPriority(0), view->getHWND(),
                  kPopupIcon, view->getName(), model->getGlobalText(text), MMI::PostbagButtons(0), 0, 0,
                  0, 5, MMI::PostbagUrgent(0));
}

void ShiftclockLogic::confirmExtendedDrive() {
  MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(currentDriver));
  if (driver == nullptr) return;
  working_hours::extendedDrive(*driver) = true;
  driver->Update(MMI::DriverInfo::UPDATED_LIMITS);
}

class ShiftclockApp : public PluginModule<ShiftclockApp> {
 public:
  MMI::BaseLogic* LoadForm(MMI::IMMIAppNotification* notification) override {
    return new (std::nothrow) ShiftclockLogic(notification);
  }
};

}  // namespace shiftclock

HU_PLUGIN_MODULE(shiftclock::ShiftclockApp)
