// The dashboard module (module 9): the overview page of the MMI. This
// build publishes the state of the unit's multiplexer link in the
// registry for other programs on the device and shows it as the top-bar
// link icon, shows the tiles of the enabled modules with their counter
// badges, and switches to a module on a tile's click. Everything runs on
// the module's UI thread.
#include <modules/module_text.h>
#include <modules/named_elements.h>
#include <modules/plugin_module.h>

#include <panelcore/model.h>
#include <platform/files.h>
#include <platform/format.h>
#include <platform/registry.h>

#include <array>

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

  LONG init() override { return 0; }
  LONG loadBitmaps() override {
    for (const Tile& tile : kTiles) SetNamedImage(imageFolder, tile.image, tile.file, host, xrApplication);
    SetNamedImage(imageFolder, L"pbNavigate", L"\\btnNavigation.png", host, xrApplication);
    return 0;
  }
  LONG attachDelegates() override;
  LONG translateView(const MMI::LanguageResourceLoader&) override { return 0; }
  int handleMessage(HWND, UINT, WPARAM, LPARAM, LRESULT*) override { return 0; }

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
};

class DashboardLogic : public MMI::BaseLogic {
 public:
  explicit DashboardLogic(MMI::IMMIAppNotification* notification) : BaseLogic(notification) {
    SetConnectionStatus(connected_);
    ownView_ = new DashboardView(this);
    LoadForm(ownView_, 1000);
  }
  ~DashboardLogic() override { delete ownView_; }

  // The page's global menu offers no dashboard entry on the dashboard.
  bool IsAppEnabled(MMI::ModuleID module) override {
    return module != MMI::DASHBOARDID && BaseLogic::IsAppEnabled(module);
  }
  void onInitialize() override {}
  void onNewState(MMI::STATE bits) override {
    if (!HasFlag(bits, kStateModulesEnabled)) return;
    for (size_t k = 0; k < kTiles.size(); ++k) {
      tileEnabled_[k] = host != nullptr && host->IsAppEnabled(kTiles[k].module);
      ownView_->setTileVisible(k, tileEnabled_[k]);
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
