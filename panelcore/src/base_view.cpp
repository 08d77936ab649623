/*
 * Runs one window and its page from creation to teardown, and turns messages and presses into
 * calls on the logic behind notification. showWindow creates the host, loadPage plants a marker
 * whose Loaded event starts OnLoaded, StartDialog then pumps messages until closeWindow, and
 * cleanup destroys the window. Meanwhile HookProcImpl receives the window's messages; state
 * changes always get through, while StopGui shuts out its other handling. viewLock surrounds the
 * timer, read-info and application-switching or update callbacks, and nameLock guards the
 * translated name.
 */
#include <panelcore/base_view.h>

#include <panelcore/application_status.h>
#include <panelcore/base_logic.h>
#include <panelcore/language_resources.h>
#include <panelcore/model.h>
#include <panelcore/topbar.h>

#include "thread_utils.h"
#include "ui_helper.h"

namespace MMI {

namespace {

constexpr wchar_t kLayoutRoot[] = L"LayoutRoot";
constexpr wchar_t kModuleIcon[] = L"pbApp";
constexpr wchar_t kNavigationButton[] = L"btnGlobal";
constexpr wchar_t kBackground[] = L"background_Application";
constexpr wchar_t kNavigationImage[] = L"\\btnNavigation.png";
constexpr wchar_t kBackgroundImage[] = L"\\background_Application.png";
constexpr wchar_t kExitEntry[] = L"Exit";

// The code the platform gives every C++ exception.
constexpr DWORD kCppExceptionCode = 0xE06D7363;

struct ExceptionName {
  DWORD code;
  const wchar_t* name;
};

constexpr ExceptionName kExceptionNames[] = {
    {0x80000001, L"EXCEPTION_GUARD_PAGE"},
    {0x80000002, L"EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003, L"EXCEPTION_BREAKPOINT"},
    {0x80000004, L"EXCEPTION_SINGLE_STEP"},
    {0xC0000005, L"EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006, L"EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000008, L"EXCEPTION_INVALID_HANDLE"},
    {0xC000001D, L"EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025, L"EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, L"EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008C, L"EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, L"EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008E, L"EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, L"EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090, L"EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, L"EXCEPTION_FLT_OVERFLOW"},
    {0xC0000094, L"EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, L"EXCEPTION_INT_OVERFLOW"},
    {0xC0000096, L"EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FD, L"EXCEPTION_STACK_OVERFLOW"},
};

// A code outside the table is given in hex and decimal. That includes the one HookProc passes,
// which reads "code 0xe06d7363 (3765269347)".
std::wstring ExceptionText(DWORD code) {
  for (const ExceptionName& known : kExceptionNames) {
    if (known.code == code) return known.name;
  }
  return formatWide(L"code 0x%x (%u)", code, code);
}

const wchar_t* DestroyResultText(HRESULT hr) {
  if (hr == XR_E_INVALID_THREAD_ACCESS) return L"INVALID_THREAD_ACCESS";
  if (hr == XR_E_INVALID_STATE) return L"XR_E_INVALID_STATE";
  return L"OK";
}

}  // namespace

// The name must also be that of the module holding the page: GetModuleHandleW finds only modules
// already loaded and adds no reference. If it finds none, showWindow gives up with E_FAIL. BaseUI
// is constructed first, so its model is ready when the image folder is asked for.
BaseView::BaseView(ModuleID module, int xamlResource, std::wstring name, IBaseNotification* logic)
    : BaseUI(name),
      notification(logic),
      imageFolder(model->GetImageFolderPath()),
      moduleInstance(GetModuleHandleW(name.c_str())),
      moduleName(name),
      moduleId(module),
      xamlId(xamlResource) {
  InitializeCriticalSection(&viewLock);
  // The delegates call back into this object, so it has to outlive the page elements that hold
  // them.
  loadedHandler = BindDelegate(this, &BaseView::OnLoaded);
  menuButtonHandler = BindDelegate(this, &BaseView::menuButtonOnClick);
  menuHomeHandler = BindDelegate(this, &BaseView::menuHomeOnClick);
  menuDashboardHandler = BindDelegate(this, &BaseView::menuDashboardOnClick);
  menuMMIUpdateHandler = BindDelegate(this, &BaseView::menuMMIUpdateOnClick);
  menuSKXUpdateHandler = BindDelegate(this, &BaseView::menuSKXUpdateOnClick);
  menuExitHandler = BindDelegate(this, &BaseView::menuExitOnClick);
  globalButtonHandler = BindDelegate(this, &BaseView::globalButtonOnClick);
}

BaseView::~BaseView() {
  DeleteCriticalSection(&viewLock);
  if (topbar) topbar->Release();
  topbar = nullptr;
  // The root goes before the host it came from, and the host before the application that created
  // it.
  root.Release();
  host.Release();
  xrApplication.Release();
}

// Passing the text as an argument keeps a percent sign in it from being read as a format.
void BaseView::log(const wchar_t* text) { model->AddLog(moduleName, L"%s", text); }

// ---- the window ----

LONG BaseView::showWindow(int timerPeriod) {
  // Emptied first, because the view may be shown a second time and the next call writes into the
  // pointer.
  xrApplication.Release();
  if (FAILED(GetXRApplicationInstance(&xrApplication))) {
    log(L"Cannot get application instance");
    return E_FAIL;
  }
  if (!moduleInstance) {
    log(L"Cannot get dll instance");
    return E_FAIL;
  }
  xrApplication->AddResourceModule(moduleInstance);

  XRXamlSource source;
  source.SetResource(moduleInstance, L"XAML", static_cast<UINT>(xamlId));
  XRWindowCreateParams params;
  params.Style = WS_POPUP;
  params.ExStyle = 0;
  params.pTitle = moduleName.c_str();
  params.pHookProc = &BaseView::StaticHostHookProc;
  // Comes back as the user argument of StaticHostHookProc, which is how the static function finds
  // its view.
  params.pvUserParam = this;
  params.AllowsMultipleThreadAccess = true;
  const HRESULT created = xrApplication->CreateHostFromXaml(&source, &params, &host);
  if (FAILED(created)) {
    log(L"Cannot create Host");
    return created;
  }
  const LONG loaded = loadPage();
  if (loaded < 0) return loaded;

  // Stored before the dialogue runs, because OnLoaded starts the timer with it. A period of 0 or
  // less means no timer.
  period = timerPeriod;
  UINT code = 0;
  // Pumps messages and returns only after EndDialog, so cleanup never runs while the dialogue is
  // active.
  host->StartDialog(&code);
  return cleanup();
}

// Steps 5 and 6 of the window: container window, root, and the empty
// element whose Loaded event runs OnLoaded once the page is laid out.
LONG BaseView::loadPage() {
  HWND container = nullptr;
  HRESULT hr = host->GetContainerHWND(&container);
  if (FAILED(hr)) {
    log(L"Cannot get instance");
    return hr;
  }
  window = container;
  hr = host->GetRootElement(&root);
  if (FAILED(hr)) {
    log(L"Cannot get root element");
    return hr;
  }
  XRPtr<IXRPanel> layoutRoot;
  hr = root->FindName(kLayoutRoot, &layoutRoot);
  if (FAILED(hr)) {
    log(L"Cannot LayoutRoot");
    return hr;
  }
  XRPtr<IXRCanvas> marker;
  XRPtr<IXRUIElementCollection> children;
  // Each step runs only if the one before succeeded, so hr keeps the first failure. The handler is
  // attached before the marker joins the page; added later, it could miss the Loaded event.
  hr = xrApplication->CreateObject(&marker);
  if (SUCCEEDED(hr)) hr = marker->AddLoadedEventHandler(loadedHandler);
  if (SUCCEEDED(hr)) hr = layoutRoot->GetChildren(&children);
  if (SUCCEEDED(hr)) hr = children->Add(marker, nullptr);
  return hr;
}

// The steps run in table order, and the first negative result ends loading. init, the timer and
// notification->initialize are then skipped, so the logic does not reach STATUS_INITIALIZED. The
// table goes through IBaseView, so a derived view's overrides are the ones called.
HRESULT BaseView::OnLoaded(IXRDependencyObject*, XRRoutedEventArgs*) {
  model->AddDebugLog(moduleName, L"start loading");
  struct Step {
    LONG (IBaseView::*call)();
    const wchar_t* failure;
  };
  static constexpr Step kSteps[] = {
      {&IBaseView::loadTopbar, L"Cannot load topbar"},         {&IBaseView::loadBottombar, L"Cannot load bottombar"},
      {&IBaseView::loadBitmaps, L"Cannot load all bitmaps"},   {&IBaseView::createMenu, L"Cannot create menu"},
      {&IBaseView::setBackground, L"Cannot set background"},   {&IBaseView::attachDelegates, L"Cannot attach delegates"},
  };
  for (const Step& step : kSteps) {
    const LONG result = (this->*step.call)();
    if (result < 0) {
      log(step.failure);
      return result;
    }
  }
  const LONG result = init();
  if (result < 0) {
    log(L"Cannot init");
    return result;
  }
  // With deferTimer set, the timer waits until StartTimer is called later, for example by StartGui
  // on STATE_START_GUI.
  if (!deferTimer) StartTimer();
  // Comes last, so that the logic's onInitialize finds the page complete.
  notification->initialize();
  return result;
}

LONG BaseView::cleanup() {
  log(L"Cleanup");
  if (host) {
    // Must come before DestroyWindow, because KillTimer needs a window that still exists.
    StopTimer();
    const HRESULT hr = host->DestroyWindow();
    model->AddLog(moduleName, L"IXRVisualHost::DestroyWindow: %s", DestroyResultText(hr));
    host.Release();
    // Makes sendAMessage, postAMessage and ReadInfo stop using the destroyed window.
    window = nullptr;
  }
  return 0;
}

LONG BaseView::closeWindow() {
  // Only ends the message loop; the window is destroyed in cleanup, after StartDialog has
  // returned.
  if (host) host->EndDialog(0);
  return 0;
}

void BaseView::CloseGui() { closeWindow(); }

// The window and its timer stay; HookProcImpl returns 0 for all but state messages from now on.
void BaseView::StopGui() { stopped = true; }

void BaseView::StartGui() { StartTimer(); }

void BaseView::StartTimer() {
  // Setting a timer with the same window and id replaces the running one, so repeated calls do not
  // make ticks come twice.
  if (period > 0) timerId = SetTimer(window, MMI_TIMER_VIEW, static_cast<UINT>(period), nullptr);
}

void BaseView::StopTimer() {
  if (!timerId) return;
  if (!KillTimer(window, timerId)) log(L"StopTimer failed");
  timerId = 0;
}

LONG BaseView::ShowGui() {
  vlog(L"BaseView::handleStateMaximize");
  // Set before the window is maximised, so the logic's isModuleActive already answers true by
  // then.
  model->SetActiveModuleID(moduleId);
  ApplicationStatus::setCurrentWnd(window);
  return UIHelper::setMaximized(host, model->GetModuleName(moduleId));
}

void BaseView::HideGui() {
  vlog(L"BaseView::handleStateMinimize");
  UIHelper::setMinimized(host, model->GetModuleName(moduleId));
}

LONG BaseView::updateTopbar() {
  ApplicationStatus::updateTopbar(moduleId, host, xrApplication);
  return 0;
}

void BaseView::updateNavigationIconVisibility() {
  setVisibility(kNavigationButton, ApplicationStatus::GetNavAvailability());
}

LONG BaseView::sendAMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Copied once, so that the test and the call use the same handle even if cleanup clears the
  // member in between.
  const HWND target = window;
  if (!target) return E_FAIL;
  // A message result of 0 counts as failure, so the receiver has to answer with a nonzero value to
  // report success.
  return SendMessage(target, message, wParam, lParam) != 0 ? 0 : E_FAIL;
}

LONG BaseView::postAMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND target = window;
  return target && PostMessage(target, message, wParam, lParam) ? 0 : E_FAIL;
}

// ---- the hook ----

template <class Call>
void BaseView::underLock(const std::wstring& tag, Call call) {
  // Taken outside the try, so unlock never runs for a lock that was not obtained. An exception
  // from call releases the lock and travels on to HookProc, where there is one, to be traced.
  lock(tag);
  try {
    call();
  } catch (...) {
    unlock(tag);
    throw;
  }
  unlock(tag);
}


int BaseView::StaticHostHookProc(void* user, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                 LRESULT* result) {
  if (!user) return 0;
  return static_cast<BaseView*>(user)->HookProc(hwnd, message, wParam, lParam, result);
}

int BaseView::HookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Records the module in which an exception passed and then rethrows it, so tracing does not hide
  // the failure.
  try {
    return HookProcImpl(hwnd, message, wParam, lParam, result);
  } catch (...) {
    traceException(kCppExceptionCode, moduleName);
    throw;
  }
}

void BaseView::traceException(DWORD code, const std::wstring& module) {
  OutputDebugStringW((L"MMITRACE: Exception " + ExceptionText(code) + L" in module " + module + L"\r\n").c_str());
}

// Returning 1 marks the message as handled, while 0 leaves it to the host; the message's own
// result goes into *result. A null result is redirected to a local, so later code can write to it
// without testing.
int BaseView::HookProcImpl(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  LRESULT ignored = 0;
  if (!result) result = &ignored;
  *result = 0;
  // Tested before stopped, so that a stopped view can still be closed with STATE_CLOSE_GUI.
  if (message == MMI_MSG_NEW_STATE) {
    notification->notifyNewState(static_cast<STATE>(wParam));
    return 1;
  }
  if (stopped) return 0;
  if (message == WM_TIMER && wParam == MMI_TIMER_VIEW) {
    underLock(L"", [this] { notification->timerExpired(); });
    return 1;
  }
  if (message == WM_LBUTTONDOWN) {
    // The press carries its number, so the menu this very press opens
    // outlives the close the press asks for.
    PostMessage(hwnd, MMI_MSG_CLICK, ++pressNumber, 0);
    return handleMessage(hwnd, message, wParam, lParam, result);
  }
  if (message == MMI_MSG_READ_INFO) {
    const auto* info = reinterpret_cast<const TAVRIS::CMuxInfo*>(wParam);
    underLock(L"ReadInfo", [this, info] { notification->ReadInfo(*info); });
    return 1;
  }
  // Press 5 posts the number 5. If it opens the menu, menuPress is 5 by the time the message
  // arrives, and the menu stays. Press 6 then posts 6, which differs, and the menu closes. The
  // number 0 closes it in any case.
  if (message == MMI_MSG_CLICK && (wParam == 0 || wParam != menuPress)) UIHelper::closeMenu(host);
  return handleMessage(hwnd, message, wParam, lParam, result);
}

// Moves the call onto the window's thread. The message carries only the address of info, so it has
// to be sent and not posted: SendMessage waits until the hook is done with it.
LONG BaseView::ReadInfo(const TAVRIS::CMuxInfo& info) {
  const HWND target = window;
  if (target) SendMessage(target, MMI_MSG_READ_INFO, reinterpret_cast<WPARAM>(&info), 0);
  return 0;
}

// The thread that holds a critical section may enter it again, so one locked callback may lead to
// another on the same thread, provided each entry is matched by a leave.
void BaseView::lock(const std::wstring&) { EnterCriticalSection(&viewLock); }

void BaseView::unlock(const std::wstring&) { LeaveCriticalSection(&viewLock); }

// ---- the shared parts of the page ----

LONG BaseView::loadTopbar() {
  ApplicationStatus::loadTopbar(moduleId, host, xrApplication);
  return 0;
}

LONG BaseView::loadBottombar() {
  // The module name, also when the view answers another resource prefix.
  setBitmap(L"\\icon" + moduleName + L".png", kModuleIcon, L"");
  setBitmap(kNavigationImage, kNavigationButton, L"");
  AddOnClickHandler(kNavigationButton, globalButtonHandler);
  // Missing icons or buttons do not stop loading: the results above are dropped, and OnLoaded goes
  // on with the next step.
  return 0;
}

LONG BaseView::setBackground() {
  setBitmap(kBackgroundImage, kBackground, L"");
  return 0;
}

LONG BaseView::createMenu() {
  UIHelper::attachMenuButton(host, menuButtonHandler);
  return 0;
}

HRESULT BaseView::menuButtonOnClick(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  // Built anew at each press, so the entries follow the current language and what is available at
  // that moment.
  std::vector<MenuEntry> entries;
  entries.push_back({notification->getTranslatedAppName(LANDINGID), menuHomeHandler});
  if (notification->IsAppEnabled(DASHBOARDID)) {
    entries.push_back({notification->getTranslatedAppName(DASHBOARDID), menuDashboardHandler});
  }
  if (notification->IsMMIUpdateAvailable()) {
    entries.push_back({model->getGlobalText(Model::GLOBAL_TEXT_2), menuMMIUpdateHandler});
  }
  if (notification->IsSKXUpdateAvailable()) {
    entries.push_back({model->getGlobalText(Model::GLOBAL_TEXT_3), menuSKXUpdateHandler});
  }
  if (model->exitMenuItemEnabled()) entries.push_back({kExitEntry, menuExitHandler});
  UIHelper::showMenu(host, xrApplication, entries);
  // Remembers which press opened the menu, so that the message posted for that press does not
  // close it.
  menuPress = pressNumber;
  return 0;
}

HRESULT BaseView::menuHomeOnClick(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  underLock(L"notifyAppChange=LANDINGID", [this] { notification->notifyAppChange(LANDINGID); });
  return 0;
}

HRESULT BaseView::menuDashboardOnClick(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  underLock(L"notifyAppChange=DASHBOARDID", [this] { notification->notifyAppChange(DASHBOARDID); });
  return 0;
}

HRESULT BaseView::menuMMIUpdateOnClick(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  underLock(L"MMI update clicked", [this] { notification->startMMIUpdate(); });
  return 0;
}

HRESULT BaseView::menuSKXUpdateOnClick(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  underLock(L"SKX update clicked", [this] { notification->startSKXUpdate(); });
  return 0;
}

HRESULT BaseView::menuExitOnClick(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  notification->exit();
  return 0;
}

HRESULT BaseView::globalButtonOnClick(IXRDependencyObject*, XRMouseButtonEventArgs*) {
  // Asked again because the button is only as current as the last call of
  // updateNavigationIconVisibility.
  if (ApplicationStatus::GetNavAvailability()) notification->notifyAppChange(NAVIGATIONID);
  return 0;
}

// ---- translation ----

LONG BaseView::translate() {
  const LanguageResourceLoader resources(model->GetResourcesFolderPath(), moduleName, model->getLanguageCode(),
                                         getResourcePrefix());
  {
    // Held for the assignment only. The logic's translateView below may ask for the name, and
    // getName takes the same non-recursive mutex, so holding it longer could deadlock.
    std::lock_guard<std::mutex> hold(nameLock);
    displayName = resources.getText(L"Name", moduleName);
  }
  // The logic goes first, and a negative result stops the rest. The view's own translateView comes
  // last, so it can adjust texts the general pass has set.
  if (notification->translateView(resources) < 0) return E_FAIL;
  UIHelper::translate(host, resources.selectTranslations(L"lbl"));
  return translateView(resources);
}

// ---- what the view answers ----

std::wstring BaseView::getName() {
  std::lock_guard<std::mutex> hold(nameLock);
  // Copied while the lock is held, so a translation on another thread cannot change the string
  // during the read.
  return displayName;
}

std::wstring BaseView::getTranslatedAppName() { return getName(); }

const std::wstring& BaseView::getResourcePrefix() const { return moduleName; }

HWND BaseView::getHWND() const { return window; }

HINSTANCE BaseView::getInstance() const { return moduleInstance; }

ModuleID BaseView::getModuleId() const { return moduleId; }

// The untranslated name, which stays the same in every language and so suits logs, file names and
// thread names.
std::wstring BaseView::getAppName() const { return moduleName; }

ITopbar* BaseView::getTopbar() const { return topbar; }

// A borrowed pointer without a reference of its own. It is null until loadPage has fetched the
// root, which is why BaseUI's lookups fail before then.
IXRFrameworkElement* BaseView::GetRoot() { return root.Get(); }

}  // namespace MMI
