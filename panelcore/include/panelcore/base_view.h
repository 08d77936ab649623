// The module view: owns a module's window, a pop-up window that the XAML
// runtime creates from the module's page resource ("XAML", the view's
// resource id, in the library named like the module) and runs on the
// module's UI thread. The view relays the window's messages to its logic
// (timer ticks and received channel messages under the view lock, STATE
// bits without it), hands channel messages from the channel threads over
// to the UI thread, fills what every page shares (top bar, bottom bar,
// background, global menu), translates the page and starts the module's
// timer. A module's own view derives from BaseView and implements the five
// pure operations of IBaseView.
//
// Threads: showWindow, the hook, page loading and everything it calls run
// on the UI thread; ReadInfo is called on a channel thread and waits for
// the UI thread; getHWND, getName and the message helpers may be called
// from any thread.
#pragma once

#include <panelcore/base_ui.h>
#include <panelcore/module_ids.h>
#include <panelcore/module_state.h>
#include <panelcore/panelcore_api.h>
#include <panelwire/comm_protocol_readable_base.h>

#include <xaml/xr.h>

#include <atomic>
#include <mutex>
#include <string>

namespace MMI {

class IBaseNotification;
class LanguageResourceLoader;
struct ITopbar;

// What a module view implements (the first five) and what BaseView
// implements for it.
class IBaseView {
 public:
  // The module view's own initialisation, last step of page loading.
  virtual LONG init() = 0;
  virtual LONG loadBitmaps() = 0;
  virtual LONG attachDelegates() = 0;
  // Translates the view's own texts, after the base has translated.
  virtual LONG translateView(const LanguageResourceLoader& resources) = 0;
  // Every window message the base does not consume; non-zero when handled.
  virtual int handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
  virtual LONG createMenu() = 0;
  virtual LONG loadTopbar() = 0;
  virtual LONG loadBottombar() = 0;
  virtual LONG setBackground() = 0;
  virtual std::wstring getName() = 0;
  virtual std::wstring getTranslatedAppName() = 0;

 protected:
  ~IBaseView() = default;
  // The prefix of the view's language keys and icon names.
  virtual const std::wstring& getResourcePrefix() const = 0;
};

class PANELCORE_API BaseView : public IBaseView, public CommProtocolReadableBase, public BaseUI {
 public:
  // The module instance is the loaded library named like the module.
  BaseView(ModuleID module, int xamlId, std::wstring moduleName, IBaseNotification* notification);
  ~BaseView() override;
  // One view owns one window and one lock: it is never copied.
  BaseView(const BaseView&) = delete;
  BaseView& operator=(const BaseView&) = delete;

  // ---- IBaseView, the base's part ----
  // Makes the module icon of the bottom bar open the global menu.
  LONG createMenu() override;
  LONG loadTopbar() override;
  // "pbApp" gets "\icon<module name>.png", "btnGlobal" the navigation
  // button and its handler.
  LONG loadBottombar() override;
  LONG setBackground() override;
  // The display name ("Uninitialized" until translated).
  std::wstring getName() override;
  std::wstring getTranslatedAppName() override;

  // Creates the window from the page and runs its dialog loop on the
  // calling thread until the window is closed; answers cleanup's result
  // or the failing step's code.
  LONG showWindow(int period);
  // End the dialog loop with code 0 (nothing without a window).
  LONG closeWindow();
  void CloseGui();
  // Stops the view for good: timer ticks, channel messages and clicks no
  // longer reach logic or view; STATE bits still do.
  void StopGui();
  // Starts the view timer when the period is above 0.
  void StartGui();
  // Brings the window to the front and makes the module the active one.
  LONG ShowGui();
  void HideGui();
  // Display name, the logic's texts, the page's "lbl" texts, then the
  // module view's translateView.
  LONG translate();
  LONG updateTopbar();
  // "btnGlobal" shown while the head unit's navigation is available.
  void updateNavigationIconVisibility();
  // 0 when the window exists and its answer is non-zero, else E_FAIL.
  LONG sendAMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // 0 when posted, E_FAIL without a window or when the post fails.
  LONG postAMessage(UINT message, WPARAM wParam, LPARAM lParam);

  HWND getHWND() const;
  HINSTANCE getInstance() const;
  ModuleID getModuleId() const;
  std::wstring getAppName() const;
  ITopbar* getTopbar() const;

  // The window hook (through StaticHostHookProc): HookProcImpl; a C++
  // exception out of it is traced as code 0xE06D7363 and passed on.
  int HookProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  static int StaticHostHookProc(void* user, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                LRESULT* result);
  // "MMITRACE: Exception <name> in module <module>\r\n" to the debug output.
  static void traceException(DWORD code, const std::wstring& module);

  IXRFrameworkElement* GetRoot() override;

 protected:
  const std::wstring& getResourcePrefix() const override;

  IBaseNotification* notification;
  XRPtr<IXRApplication> xrApplication;  // held while the window exists
  XRPtr<IXRVisualHost> host;            // null before showWindow and after cleanup
  std::wstring imageFolder;
  HINSTANCE moduleInstance;
  std::atomic<HWND> window{nullptr};
  std::wstring moduleName;
  ModuleID moduleId;
  int xamlId;
  CRITICAL_SECTION viewLock;
  XRPtr<IXRFrameworkElement> root;
  ITopbar* topbar = nullptr;  // set by a module view that holds one; released here
  int period = 0;
  // While true the timer does not start when the page has loaded (the
  // plug-in views start it with STATE_START_GUI; the home view clears it).
  bool deferTimer = true;
  UINT_PTR timerId = 0;
  bool stopped = false;

 private:
  // Sends MMI_MSG_READ_INFO to the window and waits; 0.
  LONG ReadInfo(const TAVRIS::CMuxInfo& info) override;
  void lock(const std::wstring& tag);
  void unlock(const std::wstring& tag);
  // The call between lock and unlock (left also when it throws).
  template <class Call>
  void underLock(const std::wstring& tag, Call call);
  int HookProcImpl(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  void StartTimer();
  void StopTimer();
  HRESULT OnLoaded(IXRDependencyObject* sender, XRRoutedEventArgs* args);
  LONG loadPage();
  LONG cleanup();
  void log(const wchar_t* text);
  HRESULT menuButtonOnClick(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  HRESULT menuHomeOnClick(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  HRESULT menuDashboardOnClick(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  HRESULT menuMMIUpdateOnClick(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  HRESULT menuSKXUpdateOnClick(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  HRESULT menuExitOnClick(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  HRESULT globalButtonOnClick(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);

  // Presses seen by the hook, and the one whose handler opened the menu:
  // the page hears a press inside the window procedure, right after the
  // hook, so the press that opens the menu comes before its own
  // MMI_MSG_CLICK, which must leave that menu open.
  WPARAM pressNumber = 0;
  WPARAM menuPress = 0;
  mutable std::mutex nameLock;  // the display name, read from other threads
  std::wstring displayName = L"Uninitialized";
  // Event handlers bound to this view, made once.
  XRPtr<IXRDelegate<XRRoutedEventArgs>> loadedHandler;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> menuButtonHandler;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> menuHomeHandler;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> menuDashboardHandler;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> menuMMIUpdateHandler;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> menuSKXUpdateHandler;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> menuExitHandler;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> globalButtonHandler;
};

}  // namespace MMI
