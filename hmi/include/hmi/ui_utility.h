// The HMI's user interface held together: the XAML host (C_HMIManager),
// the main page and its fixed parts, one control per view and per popup
// layer, the current view and popup layer, and the UI lock.
// C_UiUtility builds the interface at start-up (InitXaml, SetupShell),
// switches the views between the page's two view areas (ShowView) and
// opens, fills, closes and hides the two popup layers; C_ViewHelper
// creates a view or popup by class identifier and puts it into its
// container. The HMI presenter drives it from the main thread, which
// owns the host; the popup operations take the UI lock, which the
// presenter's periodic refresh takes with TryLock.
#pragma once

#include <hmi/control_frame.h>
#include <hmi/hmi_manager.h>
#include <platform/win32.h>
#include <tqv/framework.h>

#include <array>
#include <atomic>

struct HmiPopupTextRequest;

// View identifiers of ShowView (10 is none).
inline constexpr DWORD kFirstViewId = 1;
inline constexpr DWORD kLastViewId = 17;
inline constexpr DWORD kNoViewId = 10;
// Popup layers: the driving-style popup and the head unit's system popups.
inline constexpr DWORD kPopupLayerNone = 0;
inline constexpr DWORD kPopupLayerDrivingStyle = 10;
inline constexpr DWORD kPopupLayerSystem = 18;

// View commands that C_UiUtility itself sends.
inline constexpr UINT VIEW_CMD_HIDDEN = 0;              // the view was collapsed by another one
inline constexpr UINT VIEW_CMD_BOTTOMBAR_START = 38;    // the bottom bar's first command
inline constexpr UINT VIEW_CMD_POPUP_OPEN = 41;
inline constexpr UINT VIEW_CMD_POPUP_CLOSE = 42;
inline constexpr UINT VIEW_CMD_POPUP_TITLE = 45;
inline constexpr UINT VIEW_CMD_POPUP_TEXT = 46;
inline constexpr UINT VIEW_CMD_POPUP_VALUE_1 = 47;
inline constexpr UINT VIEW_CMD_POPUP_VALUE_2 = 48;
inline constexpr UINT VIEW_CMD_POPUP_FILL_TEXT = 54;

// View areas of the main page.
inline constexpr DWORD kViewArea1 = 1;  // under the main command bar ("ViewContainer")
inline constexpr DWORD kViewArea2 = 2;  // full height ("ViewContainer2")

class C_ViewHelper {
 public:
  // The control-table row of a view identifier's class; kControlRowCount
  // for an identifier that names no view.
  static ControlRow ViewClass(DWORD viewId);
  // A new view of the identifier's class in its area's container, loaded,
  // then shown or collapsed. XAML results; negative on failure.
  HRESULT CreateView(DWORD viewId, IXRFrameworkElement* root, XRPtr<ITqvControl>* view, bool show, DWORD area);
  // The view becomes the only visible child of its area, and that area the
  // shown one; the others hear VIEW_CMD_HIDDEN.
  HRESULT ShowView(IXRFrameworkElement* root, ITqvControl* view, DWORD area);
  // A new popup of the layer's class in "PopUpContainer", loaded and shown.
  HRESULT CreatePopup(DWORD layer, IXRFrameworkElement* root, XRPtr<ITqvControl>* popup);
  HRESULT ShowPopup(IXRFrameworkElement* root, ITqvControl* popup);
};

class C_UiUtility {
 public:
  C_UiUtility();
  ~C_UiUtility();
  C_UiUtility(const C_UiUtility&) = delete;
  C_UiUtility& operator=(const C_UiUtility&) = delete;

  // The process-wide instance.
  static C_UiUtility& Instance();

  // The path of the device language's document, or the English one; 0, or
  // 2 when neither exists (the English path is in the buffer then).
  // `buffer` holds 260 characters.
  static DWORD GetLanguageFile(WCHAR* buffer);

  DWORD RegisterUserControls();
  DWORD InitXaml(const WCHAR* languagePath);
  DWORD SetupShell();
  void SetPresenter(CBasePresenter* hmiPresenter) { m_pHmiPresenter = hmiPresenter; }
  void SetInterfacePresenter(CBasePresenter* interfacePresenter) { m_pInterfacePresenter = interfacePresenter; }

  void Lock();
  void Unlock();
  // 1 when the lock was taken within three tries 50 ms apart (the caller
  // releases it), else 0.
  [[nodiscard]] int TryLock();

  DWORD ShowView(DWORD viewId, bool show);
  DWORD GetCurrentView() const { return m_currentView; }
  // Navigation that passes through a level without showing it.
  void SetCurrentView(DWORD viewId) { m_currentView = viewId; }
  void SetLastLevelA(DWORD level) { m_levelA = level; }
  void SetLastLevelB(DWORD level) { m_levelB = level; }

  // 1174, 1321 (a system popup stays in front) or 1322 (no popup control).
  DWORD OpenPopUp(DWORD layer, void* parameter);
  DWORD ClosePopUp(DWORD layer, void* parameter);
  DWORD HidePopUp(DWORD layer);
  DWORD SetPopUpTitleAndText(const WCHAR* title, const WCHAR* text);
  DWORD SetPopUpValues(const WCHAR* firstValue, const WCHAR* secondValue);
  void FillPopUpText(HmiPopupTextRequest* request);

  DWORD CurrentPopupLayer() const { return m_currentPopupLayer; }
  DWORD LevelA() const { return m_levelA; }
  DWORD LevelB() const { return m_levelB; }
  // The control of a view identifier or popup layer (null until created).
  ITqvControl* Control(DWORD viewOrLayer) const;
  ITqvControl* TopBar() const { return m_topBar.Get(); }
  ITqvControl* BottomBar() const { return m_bottomBar.Get(); }
  ITqvControl* MainCommand() const { return m_mainCommand.Get(); }
  C_HMIManager& Manager() { return m_manager; }

  // View state the HMI presenter keeps here.
  int m_currentPopupKind = -1;
  DWORD m_noMissionRunning = 1;
  // The foreground (K15) flag: written on the main thread, read by the
  // popup functions on the popup-notification thread.
  std::atomic<DWORD> m_k15On{0};

 private:
  // A fixed part of the main page: found, loaded and given the presenter.
  XRPtr<ITqvControl> BindFixedPart(const WCHAR* name);
  XRPtr<ITqvControl>& Slot(DWORD viewOrLayer);

  CBasePresenter* m_pHmiPresenter = nullptr;
  CBasePresenter* m_pInterfacePresenter = nullptr;
  DWORD m_currentPopupLayer = kPopupLayerNone;
  C_HMIManager m_manager;
  C_ViewHelper m_viewHelper;
  DWORD m_levelA = 1;
  DWORD m_levelB = 5;
  DWORD m_currentView = 0;
  CRITICAL_SECTION m_lock;
  IXRFrameworkElement* m_root = nullptr;  // the manager's
  XRPtr<IXRPanel> m_viewArea1;
  XRPtr<ITqvControl> m_topBar;
  XRPtr<ITqvControl> m_bottomBar;
  XRPtr<ITqvControl> m_mainCommand;
  // Views by identifier (0 and 10 unused), then the two popup layers.
  std::array<XRPtr<ITqvControl>, kLastViewId + 1> m_views;
  XRPtr<ITqvControl> m_drivingStylePopup;
  XRPtr<ITqvControl> m_systemPopup;
};
