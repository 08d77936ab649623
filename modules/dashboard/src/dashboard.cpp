// The dashboard module (module 9): the overview page of the MMI. This
// build publishes the state of the unit's multiplexer link in the
// registry for other programs on the device and shows it as the top-bar
// link icon, shows the tiles of the enabled modules with their counter
// badges, and switches to a module on a tile's click. Everything runs on
// the module's UI thread.
#include <modules/duration_bar.h>
#include <modules/module_text.h>
#include <modules/working_hours.h>
#include <modules/named_elements.h>
#include <modules/plugin_module.h>

#include <panelcore/language_resources.h>
#include <panelcore/model.h>
#include <platform/files.h>
#include <platform/format.h>
#include <platform/registry.h>

#include <array>
#include <atomic>
#include <memory>

namespace dashboard {

namespace {

constexpr MMI::STATE kStateModulesEnabled = 0x200;
// The workflow module that the alarm tile leads to.
constexpr MMI::ModuleID kWorkflowTile = MMI::ModuleID(12);
constexpr wchar_t kStatusKey[] = L"HARDWARE\\VRQ";
constexpr wchar_t kStatusValue[] = L"VRQConnStatus";
constexpr wchar_t kCopyMarker[] = L"\\Hard Disk\\HN_copyLogFile.bat";

struct Tile {
  MMI::ModuleID module;
  const wchar_t* image;
  const wchar_t* file;
  std::array<const wchar_t*, 2> badges;  // null where the tile has one
};
constexpr std::array<Tile, 4> kTiles = {{
    {MMI::SHIFTCLOCKID, L"pbDriverAlert", L"\\btnShiftclock.png", {L"txtDrvWarning", nullptr}},
    {MMI::MESSAGESID, L"pbMsgAlert", L"\\btnMessages.png", {L"txtSending", L"txtUnread"}},
    {MMI::WARNINGSID, L"pbWarnings", L"\\btnWarnings.png", {L"txtWarnings", nullptr}},
    {kWorkflowTile, L"pbAlarmActive", L"\\btnWorkflow.png", {L"txtAlarmTime", nullptr}},
}};

// Posted to the view with a DriverSnapshot* in lParam (the view owns it).
constexpr UINT kMsgDriverSnapshot = WM_APP + 0x60;
constexpr UINT kMsgDashboardQuery = WM_APP + 0x61;
constexpr int kLoggedIn = 7;   // login status above this: logged in
constexpr int kAwaiting = 4;   // above this: the hours are awaited
constexpr int kLoggedOut = 3;  // below this: no driver data at all
constexpr const wchar_t* kActivityImages[] = {L"\\itemDrive.png", L"\\itemRest.png", L"\\itemAvail.png",
                                              L"\\itemWork.png"};

// What the page shows of the driver's record, copied on the thread that
// changed the record (where it is consistent) and applied on the
// dashboard's own UI thread.
struct DriverSnapshot {
  int changed = 0;
  int loginStatus = 0;
  std::string name;
  int activity = 0;
  int32_t duration = 0;
  std::string subactivityText;
  int32_t dayLimit = 0, dayMargin = 0, dayDrive = 0;
  int32_t continuousLimit = 0, continuousMargin = 0, continuousDrive = 0;
  int32_t breakLimit = 0, breakMargin = 0, breakTotal = 0;

  static std::unique_ptr<DriverSnapshot> Of(const MMI::DriverInfo& d, int changed) {
    namespace wh = working_hours;
    auto s = std::make_unique<DriverSnapshot>();
    s->changed = changed;
    s->loginStatus = d.loginStatus;
    s->name = d.name;
    s->activity = d.activity;
    s->duration = wh::activityDuration(d);
    s->subactivityText = d.activityText;
    const bool extended = wh::extendedDrive(d);
    s->dayLimit = extended ? wh::extendedDayDriveLimit(d) : wh::dayDriveLimit(d);
    s->dayMargin = extended ? wh::extendedDayDriveMargin(d) : wh::dayDriveMargin(d);
    s->dayDrive = wh::dayDrive(d);
    s->continuousLimit = wh::continuousDriveLimit(d);
    s->continuousMargin = wh::continuousDriveMargin(d);
    s->continuousDrive = wh::continuousDrive(d);
    s->breakLimit = wh::breakLimit(d);
    s->breakMargin = static_cast<int32_t>(static_cast<uint32_t>(wh::breakLimit(d)) - static_cast<uint32_t>(wh::breakMinimum(d)));
    s->breakTotal = wh::breakTotal(d);
    return s;
  }
};

}  // namespace

// Publishes the link state as the REG_DWORD "VRQConnStatus" under
// HKLM\HARDWARE\VRQ, creating the key when it cannot be opened.
LONG SetConnectionStatus(DWORD value) {
  HKEY key = nullptr;
  LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStatusKey, 0, KEY_ALL_ACCESS, &key);
  if (result != ERROR_SUCCESS) {
    DWORD disposition = 0;
    result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStatusKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             &disposition);
    if (result != ERROR_SUCCESS) return result;
  }
  result = RegSetValueExW(key, kStatusValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegFlushKey(key);
  RegCloseKey(key);
  return result;
}

// A service feature: with the marker file present, the multiplexer
// interface's logs are copied onto the hard disk (copy failures ignored).
void CopyCmuxApiLogs() {
  HANDLE marker = CreateFileW(kCopyMarker, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return;
  CopyFileW(L"\\user\\DUNVEL\\LogFileCmuxApiOld.txt", L"\\Hard Disk\\LogFileCmuxApiOld.txt", FALSE);
  CopyFileW(L"\\user\\DUNVEL\\LogFileCmuxApi.txt", L"\\Hard Disk\\LogFileCmuxApi.txt", FALSE);
  CloseHandle(marker);
}

class DashboardLogic;

class DashboardView : public MMI::BaseView {
 public:
  explicit DashboardView(DashboardLogic* logic);

  LONG init() override {
    SetNamedTextBlockText(L"txtDriver", loadingText_, host);
    SetNamedTextBlockText(L"txtDuration", L"00:00", host);
    SetNamedTextBlockText(L"txtDetailed", L"-", host);
    showDriverRows(false, false);
    dayDrive_.bind(xrApplication, host, L"txtDayDriveHours", L"txtDayDriveLimit", L"pnlDayDriveBar",
                   L"rectDayDriveGreen", L"rectDayDriveRed");
    curDrive_.bind(xrApplication, host, L"txtCurDriveHours", L"txtCurDriveLimit", L"pnlCurDriveBar",
                   L"rectCurDriveGreen", L"rectCurDriveRed");
    curRest_.bind(xrApplication, host, L"txtCurRestHours", L"txtCurRestLimit", L"pnlCurRestBar", L"rectCurRestGreen",
                  L"rectCurRestRed");
    uiThread_ = GetCurrentThreadId();
    return 0;
  }
  LONG loadBitmaps() override {
    for (const Tile& tile : kTiles) SetNamedImage(imageFolder, tile.image, tile.file, host, xrApplication);
    SetNamedImage(imageFolder, L"pbNavigate", L"\\btnNavigation.png", host, xrApplication);
    SetNamedImage(imageFolder, L"pbDayDrive", L"\\iconDayDrive.png", host, xrApplication);
    SetNamedImage(imageFolder, L"pbCurDrive", L"\\iconCurDrive.png", host, xrApplication);
    SetNamedImage(imageFolder, L"pbCurRest", L"\\iconRestD.png", host, xrApplication);
    return 0;
  }
  LONG attachDelegates() override;
  // The driver's place reads "Loading..." in the page's language until a
  // driver's name comes.
  LONG translateView(const MMI::LanguageResourceLoader& resources) override {
    loadingText_ = resources.getText(L"txtLoading", L"Loading...");
    if (!nameShown_) SetNamedTextBlockText(L"txtDriver", loadingText_, host);
    return 0;
  }
  int handleMessage(HWND, UINT message, WPARAM, LPARAM lParam, LRESULT* result) override {
    if (message == kMsgDriverSnapshot) {
      std::unique_ptr<DriverSnapshot> snapshot(reinterpret_cast<DriverSnapshot*>(lParam));
      apply(*snapshot);
      *result = 0;
      return 1;
    }
    if (message == kMsgDashboardQuery) {  // for the tests: page writes made off the UI thread
      *result = offThreadWrites_.load();
      return 1;
    }
    return 0;
  }

  // The driver part of the page from a snapshot of the driver's record.
  void apply(const DriverSnapshot& s) {
    if (GetCurrentThreadId() != uiThread_) ++offThreadWrites_;
    driverStatus_ = s.loginStatus;
    if (s.changed & MMI::DriverInfo::UPDATED_LOGIN) {
      SetNamedTextBlockText(L"txtDriver", NarrowToWide(s.name), host);
      nameShown_ = true;
    }
    const bool loggedIn = s.loginStatus > kLoggedIn;
    showDriverRows(loggedIn, s.loginStatus > kAwaiting);
    if (s.changed & MMI::DriverInfo::UPDATED_ACTIVITY) {
      setActivity(s.activity);
      setDurationTexts(s);
    }
    if (!loggedIn) return;
    if (s.changed & MMI::DriverInfo::UPDATED_LIMITS) {
      dayDrive_.limit = s.dayLimit, dayDrive_.margin = s.dayMargin;
      curDrive_.limit = s.continuousLimit, curDrive_.margin = s.continuousMargin;
      curRest_.limit = s.breakLimit, curRest_.margin = s.breakMargin;
    }
    if (s.changed & MMI::DriverInfo::UPDATED_COUNTERS) {
      dayDrive_.update(s.dayDrive, 0);
      curDrive_.update(s.continuousDrive, 0);
      curRest_.update(s.breakTotal, 1);
      setDurationTexts(s);
    }
  }
  int driverStatus() const { return driverStatus_; }
  void setActivity(int activity) {
    if (activity < 0 || activity > 3) return;  // no image for it: keep the shown one
    SetNamedImage(imageFolder, L"pbActivity", kActivityImages[activity], host, xrApplication);
  }

  void setTileVisible(size_t tile, bool visible) {
    SetNamedVisibility(kTiles[tile].image, visible, host);
    for (const wchar_t* badge : kTiles[tile].badges) {
      if (badge != nullptr) SetNamedVisibility(badge, visible, host);
    }
  }
  // 1 or more: two digits at least, shown; else hidden with its text kept.
  void setCounter(const wchar_t* badge, int count) {
    if (count >= 1) {
      SetNamedTextBoxText(badge, hu::ms_wformat(L"%0*d", 2, count), host);
      SetNamedVisibility(badge, true, host);
    } else {
      SetNamedVisibility(badge, false, host);
    }
  }
  void showDriverRows(bool loggedIn, bool awaited) {
    for (const wchar_t* row : {L"ucDayDrive", L"ucCurDrive", L"ucCurRest"}) SetNamedVisibility(row, loggedIn, host);
    SetNamedVisibility(L"pnlWaiting", !loggedIn && awaited, host);
  }
  void setDurationTexts(const DriverSnapshot& s) {
    SetNamedTextBlockText(L"txtDuration", DurationText(s.duration), host);
    SetNamedTextBlockText(L"txtDetailed", NarrowToWide(s.subactivityText), host);
  }
  void setUnitConnected(bool connected) {
    SetNamedImage(imageFolder, L"pbSKX", connected ? L"\\iconSKX1.png" : L"\\iconSKX0.png", host, xrApplication);
  }

 private:
  template <MMI::ModuleID target>
  HRESULT switchTo(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT warningsClicked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  void attach(const wchar_t* element, HRESULT (DashboardView::*method)(IXRDependencyObject*, XRMouseButtonEventArgs*));

  DashboardLogic* logic_;
  std::vector<XRPtr<IXRDelegate<XRMouseButtonEventArgs>>> handlers_;
  DurationBar dayDrive_, curDrive_, curRest_;
  DWORD uiThread_ = 0;
  std::atomic<int> offThreadWrites_{0};
  int driverStatus_ = 0;  // of the snapshot applied last
  std::wstring loadingText_ = L"Loading...";
  bool nameShown_ = false;
};

class DashboardLogic : public MMI::BaseLogic, public MMI::IDriverInfoChangedNotification {
 public:
  explicit DashboardLogic(MMI::IMMIAppNotification* notification) : BaseLogic(notification) {
    SetConnectionStatus(connected_);
    ownView_ = new DashboardView(this);
    LoadForm(ownView_, 1000);
  }
  ~DashboardLogic() override {
    for (unsigned k = 0; k < 2; ++k) {
      if (MMI::DriverInfo* driver = model->getDriverInfo(k)) driver->Unsubscribe(this);
    }
    delete ownView_;
  }

  // The page's global menu offers no dashboard entry on the dashboard.
  bool IsAppEnabled(MMI::ModuleID module) override {
    return module != MMI::DASHBOARDID && BaseLogic::IsAppEnabled(module);
  }
  void onInitialize() override {
    for (unsigned k = 0; k < 2; ++k) {
      if (MMI::DriverInfo* driver = model->getDriverInfo(k)) driver->Subscribe(this, MMI::DriverInfo::UPDATED_ALL);
    }
  }
  void onNewState(MMI::STATE bits) override {
    if (HasFlag(bits, kStateModulesEnabled)) {
      for (size_t k = 0; k < kTiles.size(); ++k) {
        tileEnabled_[k] = host != nullptr && host->IsAppEnabled(kTiles[k].module);
        ownView_->setTileVisible(k, tileEnabled_[k]);
      }
    }
    if (HasFlag(bits, MMI::STATE_SHOW)) driverInfoChanged(0, MMI::DriverInfo::UPDATED_ALL);
  }
  // Runs on the thread of whichever module changed the record: copies what
  // the page shows and hands it to the view's own thread.
  void driverInfoChanged(int driverIndex, int changed) override {
    const MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(driverIndex));
    if (driver == nullptr || driver->seatFlag != 0) return;
    auto snapshot = DriverSnapshot::Of(*driver, changed);
    if (ownView_->postAMessage(kMsgDriverSnapshot, 0, reinterpret_cast<LPARAM>(snapshot.get())) == 0) {
      snapshot.release();  // the view owns it now
    }
  }
  void onTimerExpired() override {
    // Signed: the status word may carry the sign bit.
    const bool connected = model->GetCMuxStatus() > 1;
    ownView_->setUnitConnected(connected);
    if (connected != (connected_ != 0)) {
      SetConnectionStatus(connected ? 1 : 0);
      connected_ = connected ? 1 : 0;
    }
    if (tileEnabled_[3]) ownView_->setCounter(L"txtAlarmTime", model->getUnreadJob());
    if (tileEnabled_[0]) ownView_->setCounter(L"txtDrvWarning", model->getTotalNumExceed());
    if (tileEnabled_[2]) ownView_->setCounter(L"txtWarnings", model->getNumberOfUnreadWarnings());
    if (tileEnabled_[1]) {
      ownView_->setCounter(L"txtSending", model->getSendingMsg());
      ownView_->setCounter(L"txtUnread", model->getUnreadMsg());
    }
    // Without the driver's data the image follows the vehicle's activity
    // switch (the status as last applied on this thread, not read from the
    // record that another module may be writing).
    if (ownView_->driverStatus() < kLoggedOut) ownView_->setActivity(model->getSwitch());
  }
  void switchTo(MMI::ModuleID module) { notifyAppChange(module); }

 private:
  DashboardView* ownView_ = nullptr;
  DWORD connected_ = 0;  // the state last published
  std::array<bool, kTiles.size()> tileEnabled_{};
};

DashboardView::DashboardView(DashboardLogic* logic)
    : BaseView(MMI::DASHBOARDID, 101, L"Dashboard", logic), logic_(logic) {}

void DashboardView::attach(const wchar_t* element,
                           HRESULT (DashboardView::*method)(IXRDependencyObject*, XRMouseButtonEventArgs*)) {
  IXRDelegate<XRMouseButtonEventArgs>* made = nullptr;
  CreateDelegate(this, method, &made);
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> held;
  held.Attach(made);
  AddOnClickHandler(element, held);
  handlers_.push_back(std::move(held));
}

LONG DashboardView::attachDelegates() {
  attach(L"pbAlarmActive", &DashboardView::switchTo<kWorkflowTile>);
  attach(L"pbDriverAlert", &DashboardView::switchTo<MMI::SHIFTCLOCKID>);
  attach(L"pbActivity", &DashboardView::switchTo<MMI::SHIFTCLOCKID>);
  attach(L"pbMsgAlert", &DashboardView::switchTo<MMI::MESSAGESID>);
  attach(L"txtDriver", &DashboardView::switchTo<MMI::LOGINID>);
  attach(L"pbWarnings", &DashboardView::warningsClicked);
  return 0;
}

template <MMI::ModuleID target>
HRESULT DashboardView::switchTo(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  logic_->switchTo(target);
  return S_OK;
}

HRESULT DashboardView::warningsClicked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  CopyCmuxApiLogs();
  logic_->switchTo(MMI::WARNINGSID);
  return S_OK;
}

class DashboardApp : public PluginModule<DashboardApp> {
 public:
  MMI::BaseLogic* LoadForm(MMI::IMMIAppNotification* notification) override {
    return new (std::nothrow) DashboardLogic(notification);
  }
};

}  // namespace dashboard

HU_PLUGIN_MODULE(dashboard::DashboardApp)
