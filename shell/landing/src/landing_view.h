// The home view: the MMI's window towards the head unit (it receives the
// arbitration, audio, foreground, top-bar and settings notices) and the
// home page with a button per plug-in module, a back label and a
// navigation label. Module switch requests of every module arrive here as
// posted messages and run on this view's UI thread, the Startup main
// thread, like everything else of the view.
#pragma once

#include <panelcore/base_view.h>
#include <panelcore/button_list.h>
#include <panelcore/mmi_app_notification.h>

#include <mutex>
#include <string>
#include <vector>

namespace MMI {

class BaseApp;
class LandingLogic;

// The view's wake-up timer: the telematics platform is asked to stay awake
// while the MMI is in the foreground.
constexpr UINT_PTR MMI_TIMER_WAKEUP = 2226;

// The head unit's notices to the registered window.
constexpr UINT TM_WM_EXT_APP_ARB_ALLOWED = 0x5401;
constexpr UINT TM_WM_EXT_APP_ARB_RELEASED = 0x5402;
constexpr UINT TM_WM_EXT_APP_AUDIO_ALLOWED = 0x5406;
constexpr UINT TM_WM_EXT_APP_AUDIO_RELEASED = 0x5407;
constexpr UINT TM_WM_EXT_APP_ISFOREGROUND = 0x5408;
constexpr UINT TM_WM_EXT_APP_ISBACKGROUND = 0x5409;
constexpr UINT TM_WM_EXT_APP_TOPBAR_CHANGED = 0x5414;
constexpr UINT TM_WM_EXT_APP_UNITS_CHANGED = 0x5415;
constexpr UINT TM_WM_EXT_APP_TIMEFORMAT_CHANGED = 0x5416;
constexpr UINT TM_WM_EXT_APP_SETTINGS_CHANGED = 0x5417;

class LandingView : public BaseView {
 public:
  explicit LandingView(LandingLogic* logic);
  ~LandingView() override;

  // ---- IBaseView ----
  LONG init() override;
  LONG loadBitmaps() override;
  LONG attachDelegates() override;
  LONG translateView(const LanguageResourceLoader& resources) override;
  int handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  LONG createMenu() override;
  LONG loadTopbar() override;
  LONG loadBottombar() override;
  LONG setBackground() override;
  std::wstring getName() override;
  std::wstring getTranslatedAppName() override;

  // One button per visible module, in the order given.
  void buildModuleButtons(const std::vector<BaseApp*>& modules);
  // "lblNav" shown and usable only while the head unit has navigation.
  void updateNavigation();
  // The home screen's translated name ("Home" by default); any thread.
  std::wstring homeText() const;

 protected:
  const std::wstring& getResourcePrefix() const override;

 private:
  static HRESULT moduleButtonClicked(void* context, ButtonListItem item);
  HRESULT backClicked(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  HRESULT navClicked(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  // Asks for the wake-up now and then every wake-up period.
  void startWakeUp(HWND window);
  void stopWakeUp(HWND window);
  void settingsChanged();

  IButtonList* buttonList = nullptr;
  IMMIAppNotification* hostNotification;
  mutable std::mutex textLock;  // the home text, read from module threads
  std::wstring homeTextValue = L"Home";
  UINT_PTR wakeUpTimer = 0;
  DWORD wakeUpPeriod = 60000;
  bool navigationAvailable = true;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> backHandler;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> navHandler;
};

}  // namespace MMI
