/*
 * Turns the head unit's window messages and the user's clicks on the home page into calls on the
 * host. Clicks and arbitration notices become notifyAppChange requests, while a posted
 * MMI_MSG_SWITCH_MODULE comes back through handleMessage and performs the switch. Video focus
 * lives in ApplicationStatus: it starts out false, is changed by the arbitration notices carrying
 * the application's own id, and gates the periodic wake-up. init has to succeed before
 * buildModuleButtons has a list to fill.
 */
#include "landing_view.h"

#include "landing_logic.h"
#include "landing_texts.h"

#include <panelcore/application_status.h>
#include <panelcore/audio_player.h>
#include <panelcore/base_app.h>
#include <panelcore/language_resources.h>
#include <panelcore/model.h>
#include <panelcore/settings_list.h>
#include <panelcore/thread_utils.h>

#include <platform/format.h>
#include <platform/registry.h>

namespace MMI {

using namespace landing;

namespace {

constexpr wchar_t kButtonPanel[] = L"pnlView";
constexpr wchar_t kBackLabel[] = L"lblBack";
constexpr wchar_t kNavLabel[] = L"lblNav";
constexpr int kButtonColumns = 5;
constexpr int kButtonRows = 2;
constexpr float kBackFontSize = 26.0f;
constexpr float kBackWidth = 100.0f;
// Added to the change bits in settingsChanged to mark their origin; it lies above the low 16 bits.
constexpr STATE kSettingsChanged = 0x10000;
// Switch requests of the arbitration notices.
constexpr int kCurrentModule = 18;
// This and the other request numbers travel as a ModuleID through notifyAppChange, so they must
// not collide with the id of a real module.
constexpr int kLeaveMMI = 19;
constexpr int kNavigation = 20;

// CreateDelegate hands back a raw pointer that already carries a reference. Attach takes that
// reference over without adding another, so the delegate is released with the last XRPtr. If
// creation fails, the result is a null pointer.
template <class Method>
XRPtr<IXRDelegate<XRMouseButtonEventArgs>> Bind(LandingView* view, Method method) {
  IXRDelegate<XRMouseButtonEventArgs>* made = nullptr;
  CreateDelegate(view, method, &made);
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> held;
  held.Attach(made);
  return held;
}

}  // namespace

// The logic is kept in two roles, as the base view's logic and as the notification host. Focus
// starts out false so that nothing counts as foreground video until arbitration grants it. The
// click delegates are made here because init registers them.
LandingView::LandingView(LandingLogic* logic)
    : BaseView(LANDINGID, 101, kModuleName, logic), hostNotification(logic) {
  deferTimer = false;
  ApplicationStatus::setFocus(false);
  backHandler = Bind(this, &LandingView::backClicked);
  navHandler = Bind(this, &LandingView::navClicked);
}

LandingView::~LandingView() {
  // Gives back the reference QueryInterface added in init; the pointer is still null if init
  // failed before that.
  if (buttonList) buttonList->Release();
}

// ---- IBaseView ----

LONG LandingView::init() {
  IXRUIElement* element = nullptr;
  const LONG added = AddCustomObject(kButtonPanel, IID_IButtonList, &element);
  if (FAILED(added)) return added;
  const HRESULT asList = element->QueryInterface(IID_IButtonList, reinterpret_cast<void**>(&buttonList));
  // The list holds its own reference by now, so the element is released before the result is
  // checked and neither path leaks it.
  element->Release();
  if (FAILED(asList)) return asList;
  buttonList->setClickHandler(this, &LandingView::moduleButtonClicked);
  AddOnClickHandler(kBackLabel, backHandler);
  AddOnClickHandler(kNavLabel, navHandler);
  DWORD period = 0;
  // A missing or unreadable value leaves the default of 60000 ms, one minute.
  if (hu::RegReadDword(HKEY_LOCAL_MACHINE, kThirdPartyKey, kWakeUpValue, period) == ERROR_SUCCESS) wakeUpPeriod = period;
  return 0;
}

LONG LandingView::loadBitmaps() { return 0; }

LONG LandingView::attachDelegates() { return 0; }

LONG LandingView::createMenu() { return 0; }

LONG LandingView::loadTopbar() { return BaseView::loadTopbar(); }

LONG LandingView::loadBottombar() { return 0; }

LONG LandingView::setBackground() { return BaseView::setBackground(); }

std::wstring LandingView::getName() { return homeText(); }

std::wstring LandingView::getTranslatedAppName() { return homeText(); }

const std::wstring& LandingView::getResourcePrefix() const {
  // Static because a reference is returned, which must outlive the call.
  static const std::wstring prefix = kResourcePrefix;
  return prefix;
}

// Returns a copy made under the lock, so a module thread never holds a reference into text that
// translateView is replacing.
std::wstring LandingView::homeText() const {
  std::lock_guard<std::mutex> hold(textLock);
  return homeTextValue;
}

LONG LandingView::translateView(const LanguageResourceLoader& resources) {
  const std::wstring back = resources.getText(kBackLabel, L"BACK");
  fitTextBlockFontSize(kBackLabel, back, kBackFontSize, kBackWidth);
  // Locked only after the back label is finished, so readers of the home text do not wait for the
  // font fitting.
  std::lock_guard<std::mutex> hold(textLock);
  homeTextValue = resources.getText(L"miHome", L"Home");
  return 0;
}

// ---- the page ----

void LandingView::buildModuleButtons(const std::vector<BaseApp*>& modules) {
  if (!buttonList) return;
  std::vector<ButtonListItem> items;
  for (BaseApp* module : modules) {
    if (!module->Visible()) continue;
    ButtonListItem item;
    item.caption = module->GetTranslatedAppName();
    // Disabled modules keep their button but get another picture: a module named "Radio" uses
    // "\Radio.png" when enabled and "\Radio2.png" when not.
    item.icon = L"\\" + module->GetAppName() + (module->IsEnabled() ? L".png" : L"2.png");
    // A plain pointer without ownership; the module must stay loaded as long as its button can be
    // clicked.
    item.userData = reinterpret_cast<uintptr_t>(module);
    items.push_back(std::move(item));
  }
  buttonList->setButtons(std::move(items), kButtonColumns, kButtonRows);
}

void LandingView::updateNavigation() {
  // Cached so that navClicked applies the same answer that decided the label's visibility.
  navigationAvailable = ApplicationStatus::GetNavAvailability();
  setVisibility(kNavLabel, navigationAvailable);
}

// Static, with the view passed as context, to fit the list's callback. The enabled state is asked
// again here because the button may be older than the last change; a click on a disabled module
// succeeds without any switch.
HRESULT LandingView::moduleButtonClicked(void* context, ButtonListItem item) {
  auto* self = static_cast<LandingView*>(context);
  auto* module = reinterpret_cast<BaseApp*>(item.userData);
  if (!module) return E_FAIL;
  if (module->IsEnabled()) self->hostNotification->notifyAppChange(module->GetModuleID(), 0);
  return 0;
}

HRESULT LandingView::backClicked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  // Only asks for the video to be released. The switch away and the loss of focus follow in
  // handleMessage, when TM_WM_EXT_APP_ARB_RELEASED arrives with the own id.
  ApplicationStatus::sendVideoRelease();
  return 0;
}

HRESULT LandingView::navClicked(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  if (navigationAvailable) hostNotification->notifyAppChange(static_cast<ModuleID>(kNavigation), 0);
  return 0;
}

// ---- window messages ----

int LandingView::handleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (result) *result = 0;
  const uint32_t ownId = ApplicationStatus::getHarbiNetId();
  switch (message) {
    case MMI_MSG_SWITCH_MODULE:
      hostNotification->switchToModule(static_cast<int>(wParam), static_cast<int>(lParam));
      return 1;
    case WM_TIMER:
      // Other timers of the window are not consumed here.
      if (wParam != MMI_TIMER_WAKEUP) return 0;
      // Without video focus the tick sends nothing, but the timer keeps running and resumes the
      // requests once focus returns.
      if (ApplicationStatus::hasFocus()) ApplicationStatus::sendVRQWakeUp();
      return 1;
    case TM_WM_EXT_APP_ARB_ALLOWED:
      // The last number is the application's own id, not wParam, so a mismatch can be read from
      // the log.
      vlog(hu::ms_wformat(L"ARBITRATOR MESSAGE VIDEO ALLOWED: wParam=%u lParam=%d HarbinetID(wParam) = %u",
                          static_cast<unsigned>(wParam), static_cast<int>(lParam), ownId)
               .c_str());
      if (wParam == ownId) {
        vlog(L"ARBITRATOR MESSAGE VIDEO ALLOWED: Success (Application now has focus)");
        // Focus and status values are brought up to date before the current module is asked for,
        // so the switch finds them set.
        ApplicationStatus::setFocus(true);
        ApplicationStatus::updateValues();
        hostNotification->notifyAppChange(static_cast<ModuleID>(kCurrentModule), 0);
      } else {
        vlog(L"ARBITRATOR MESSAGE VIDEO ALLOWED: Failed due to not harbinet id");
      }
      return 1;
    case TM_WM_EXT_APP_ARB_RELEASED:
      vlog(hu::ms_wformat(L"ARBITRATOR MESSAGE VIDEO RELEASED: wParam=%u lParam=%d HarbinetID(wParam) = %u",
                          static_cast<unsigned>(wParam), static_cast<int>(lParam), ownId)
               .c_str());
      if (wParam == ownId) {
        // Mirrors the allowed case: the leave request goes out first, and focus is dropped
        // afterwards.
        hostNotification->notifyAppChange(static_cast<ModuleID>(kLeaveMMI), 0);
        ApplicationStatus::setFocus(false);
        vlog(L"ARBITRATOR MESSAGE VIDEO RELEASED: success (Application no longer has focus)");
      } else {
        vlog(L"ARBITRATOR MESSAGE VIDEO RELEASED: failed (wParam != HARBINET_ID)");
      }
      return 1;
    case TM_WM_EXT_APP_AUDIO_ALLOWED:
      model->AddDebugLog(kCategory, L"TM_WM_EXT_APP_AUDIO_ALLOWED event is sent");
      // Sound is granted and withdrawn separately from video, so focus is left alone.
      AudioPlayer::SetEnabled(true);
      return 1;
    case TM_WM_EXT_APP_AUDIO_RELEASED:
      model->AddDebugLog(kCategory, L"TM_WM_EXT_APP_AUDIO_RELEASED event is sent");
      AudioPlayer::SetEnabled(false);
      return 1;
    case TM_WM_EXT_APP_ISFOREGROUND:
      startWakeUp(hwnd);
      return 1;
    case TM_WM_EXT_APP_ISBACKGROUND:
      stopWakeUp(hwnd);
      return 1;
    case TM_WM_EXT_APP_TOPBAR_CHANGED:
      model->AddLog(kCategory, kTopbarChanged);
      // Refreshed first, since updateNavigation and the modules redrawing their top bar rely on
      // the new values.
      ApplicationStatus::updateValues();
      updateNavigation();
      hostNotification->notifyNewState(STATE_REFRESH_TOPBAR);
      return 1;
    case TM_WM_EXT_APP_UNITS_CHANGED:
    case TM_WM_EXT_APP_TIMEFORMAT_CHANGED:
    case TM_WM_EXT_APP_SETTINGS_CHANGED:
      // The three notices share one path because the comparison itself finds out what differs.
      settingsChanged();
      return 1;
    default:
      return 0;
  }
}

void LandingView::startWakeUp(HWND hwnd) {
  ApplicationStatus::sendVRQWakeUp();
  // Setting a timer with the same window and id replaces the old one, so repeated foreground
  // notices do not pile up timers.
  wakeUpTimer = SetTimer(hwnd, MMI_TIMER_WAKEUP, wakeUpPeriod, nullptr);
}

void LandingView::stopWakeUp(HWND hwnd) {
  if (wakeUpTimer == 0) return;
  KillTimer(hwnd, wakeUpTimer);
  // Zero means no timer is running, which makes a second background notice harmless.
  wakeUpTimer = 0;
}

// The stored settings against the head unit's: only a real change is
// saved and announced.
void LandingView::settingsChanged() {
  SettingsList stored(false);
  SettingsList current(false);
  ApplicationStatus::updateSettings(&current);
  const int changes = stored.getChangeState(&current);
  if (changes == 0) return;
  // Saved before the announcement, so whoever reacts to it can already read the new settings.
  model->saveSettings(&current);
  // Change bits of 0x4 are announced as 0x10004.
  hostNotification->notifyNewState(static_cast<STATE>(changes) | kSettingsChanged);
}

}  // namespace MMI
