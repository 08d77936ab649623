// CMainApplication: message registry, function-call router and the module
// lifecycle (create, configure, start, stop, destroy).
#include <tqv/main_application.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <utility>
#include <vector>

#include "core_texts.h"
#include "resource.h"

namespace {

// Hands the deletion of the facades to the main thread. Outside the module
// message range so no presenter ever sees it.
constexpr UINT WM_TQV_DESTROYMODULES = WM_APP + 1;

// How long the deletion waits for function calls still inside a facade. A
// call blocked on the main thread cannot return while the main thread
// waits, so the wait is bounded.
constexpr DWORD kCallsInFlightWaitMs = 2000;

std::atomic<CMainApplication*> g_application{nullptr};

// Process-wide beside the instance: the subscriber registry and the
// shutting-down flag. One lock guards both registries; it is held only
// while a registry is read or changed, never across a call out.
std::mutex g_registryLock;
// Subscribers are served in the order they subscribed, so a module that
// configures its presenters in order knows which one handles a
// publication first (the fragment presenter closes a mission's tracking
// report before the summary presenter copies it).
using SubscriberList = std::vector<std::pair<CBasePresenter*, HWND>>;
std::map<DWORD, SubscriberList> g_subscribers;

SubscriberList::iterator FindSubscriber(SubscriberList& list, const CBasePresenter* presenter) {
  return std::find_if(list.begin(), list.end(), [presenter](const auto& entry) { return entry.first == presenter; });
}
std::atomic<bool> g_shuttingDown{false};

void WriteDebugLine(LPCWSTR format, ...) {
  wchar_t line[512];
  va_list args;
  va_start(args, format);
  hu::ms_vsnwprintf(line, sizeof line / sizeof line[0], format, args);
  va_end(args);
  line[sizeof line / sizeof line[0] - 1] = L'\0';
  OutputDebugStringW(line);
}

// Counts a call that is inside a facade, so the deletion can wait for it.
class CallInFlight {
 public:
  explicit CallInFlight(std::atomic<int>& counter) : counter_(counter) { ++counter_; }
  ~CallInFlight() { --counter_; }
  CallInFlight(const CallInFlight&) = delete;
  CallInFlight& operator=(const CallInFlight&) = delete;

 private:
  std::atomic<int>& counter_;
};

struct FacadeRange {
  DWORD first;
  DWORD last;
  FacadeIndex facade;
};

constexpr FacadeRange kRanges[] = {
    {FX_CONFIGURATION_FIRST, FX_CONFIGURATION_LAST, FACADE_CONFIGURATION},
    {FX_MISSIONDRIVER_FIRST, FX_MISSIONDRIVER_LAST, FACADE_MISSIONDRIVER},
    {FX_DATAACQUISITION_FIRST, FX_DATAACQUISITION_LAST, FACADE_DATAACQUISITION},
    {FX_DATALOGGER_FIRST, FX_DATALOGGER_LAST, FACADE_DATALOGGER},
    {FX_PRINTOUT_FIRST, FX_PRINTOUT_LAST, FACADE_PRINTOUT},
    {FX_ALGORITHM_FIRST, FX_ALGORITHM_LAST, FACADE_ALGORITHM},
    {FX_POPUPNOTIFICATION_FIRST, FX_POPUPNOTIFICATION_LAST, FACADE_POPUPNOTIFICATION},
    {FX_HMI_FIRST, FX_HMI_LAST, FACADE_HMI},
};

struct StopStep {
  FacadeIndex facade;
  LPCWSTR className;
};

constexpr StopStep kStopOrder[] = {
    {FACADE_DATALOGGER, L"CDataLoggerModuleFacade"},
    {FACADE_ALGORITHM, L"CAlgorithmModuleFacade"},
    {FACADE_DATAACQUISITION, L"CDataAcquisitionFacade"},
    {FACADE_MISSIONDRIVER, L"CMissionDriverModuleFacade"},
    {FACADE_POPUPNOTIFICATION, L"CPopupNotificationModuleFacade"},
    {FACADE_HMI, L"CHmiModuleFacade"},
    {FACADE_PRINTOUT, L"CPrintoutModuleFacade"},
};

constexpr FacadeIndex kConfigureOrder[] = {
    FACADE_CONFIGURATION, FACADE_PRINTOUT,  FACADE_POPUPNOTIFICATION, FACADE_DATAACQUISITION,
    FACADE_DATALOGGER,    FACADE_ALGORITHM, FACADE_MISSIONDRIVER,     FACADE_HMI,
};

// Start steps after printout and popup notification: each goes on only
// when its facade exists and the facade started before answered 1174.
struct StartStep {
  FacadeIndex facade;
  LPCWSTR failureLine;
};

constexpr StartStep kChainedStarts[] = {
    {FACADE_DATAACQUISITION, tqv_text::kStartDataAcquisition},
    {FACADE_ALGORITHM, tqv_text::kStartAlgorithm},
    {FACADE_DATALOGGER, tqv_text::kStartDataLogger},
    {FACADE_MISSIONDRIVER, tqv_text::kStartMissionDriver},
    {FACADE_HMI, tqv_text::kStartHmi},
};

constexpr FacadeIndex kDeleteOrder[] = {
    FACADE_DATALOGGER, FACADE_DATAACQUISITION, FACADE_ALGORITHM,         FACADE_MISSIONDRIVER,
    FACADE_PRINTOUT,   FACADE_CONFIGURATION,   FACADE_POPUPNOTIFICATION, FACADE_HMI,
};

}  // namespace

// ---- instance -------------------------------------------------------------------

CMainApplication::CMainApplication() {
  for (auto& facade : m_facades) facade.store(nullptr);
  g_shuttingDown = false;
}

CMainApplication::~CMainApplication() {
  CMainApplication* self = this;
  g_application.compare_exchange_strong(self, nullptr);
}

CMainApplication* CMainApplication::Instance() { return g_application.load(); }

void CMainApplication::SetInstance(CMainApplication* application) { g_application.store(application); }

bool CMainApplication::ShuttingDown() { return g_shuttingDown.load(); }

// ---- function-call router ---------------------------------------------------------

DWORD CMainApplication::CallFunction(DWORD functionId, void* parameter) {
  CMainApplication* application = Instance();
  if (application == nullptr) return TM_ERR_GENERIC_ERROR;
  return application->RouteFunction(functionId, parameter);
}

DWORD CMainApplication::RouteFunction(DWORD functionId, void* parameter) {
  if (g_shuttingDown) return TM_ERR_GENERIC_ERROR;
  const auto id = static_cast<int32_t>(functionId);
  if (id == static_cast<int32_t>(FX_DACQ_GET_SIGNALVALUE)) {
    return FacadeCommand(FACADE_DATAACQUISITION, functionId, parameter);
  }
  if (id == static_cast<int32_t>(FX_INT_DISPATCHMESSAGE)) return DispatchMessageToSubscribers(parameter);
  if (id == static_cast<int32_t>(FX_INT_REQUEST_SHUTDOWN)) {
    PostMessage(m_hMainWindow, WM_CLOSE, FX_INT_REQUEST_SHUTDOWN, 0);
    return TM_ERR_GENERIC_ERROR;
  }
  if (id == static_cast<int32_t>(FX_INT_CONFIG_PARSED)) {
    OnConfigParsed(parameter);
    return TM_ERR_GENERIC_ERROR;
  }
  if (id == static_cast<int32_t>(FX_INT_SHOW_MAINWINDOW)) {
    ShowWindow(m_hMainWindow, SW_SHOW);
    return TM_ERR_GENERIC_ERROR;
  }
  for (const FacadeRange& range : kRanges) {
    if (id >= static_cast<int32_t>(range.first) && id <= static_cast<int32_t>(range.last)) {
      return FacadeCommand(range.facade, functionId, parameter);
    }
  }
  return TM_ERR_GENERIC_ERROR;
}

DWORD CMainApplication::FacadeCommand(FacadeIndex index, DWORD id, void* parameter, bool* present) {
  CallInFlight call(m_callsInFlight);
  // Counted first, then the flag: the deletion sets the flag first and then
  // waits for the count, so no call can start on a facade being deleted.
  if (g_shuttingDown) return TM_ERR_GENERIC_ERROR;
  CBaseModuleFacade* facade = m_facades[index].load();
  if (present != nullptr) *present = facade != nullptr;
  if (facade == nullptr) return TM_ERR_GENERIC_ERROR;
  return facade->Command(id, parameter);
}

// Function 1: the record's first 32-bit word is the message identifier;
// every subscriber handles it on this thread, outside the registry lock.
DWORD CMainApplication::DispatchMessageToSubscribers(void* record) {
  if (record == nullptr) return TM_ERR_GENERIC_ERROR;
  CallInFlight call(m_callsInFlight);
  if (g_shuttingDown) return TM_ERR_GENERIC_ERROR;
  DWORD messageId = 0;
  std::memcpy(&messageId, record, sizeof messageId);
  std::vector<CBasePresenter*> subscribers;
  {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto entry = g_subscribers.find(messageId);
    if (entry != g_subscribers.end()) {
      for (const auto& subscriber : entry->second) subscribers.push_back(subscriber.first);
    }
  }
  DWORD answer = TM_ERR_GENERIC_ERROR;
  for (CBasePresenter* presenter : subscribers) {
    answer = presenter->HandleMessage(messageId, reinterpret_cast<LPARAM>(record));
  }
  return answer;
}

// ---- lifecycle ----------------------------------------------------------------------

DWORD CMainApplication::CreateModules() {
  static constexpr FacadeIndex kCreateOrder[] = {
      FACADE_CONFIGURATION, FACADE_DATAACQUISITION, FACADE_DATALOGGER, FACADE_ALGORITHM,
      FACADE_MISSIONDRIVER, FACADE_HMI,             FACADE_PRINTOUT,   FACADE_POPUPNOTIFICATION,
  };
  for (FacadeIndex index : kCreateOrder) {
    if (m_facades[index].load() != nullptr) continue;
    CBaseModuleFacade* facade = hu::CurrentFacadeFactory(index)();
    if (facade == nullptr) return TM_ERR_GENERIC_ERROR;
    m_facades[index].store(facade);
    // The configuration module reads its callback in Init.
    if (index == FACADE_CONFIGURATION) {
      facade->SetCallback(CallFunction);
      facade->Init(m_hMainWindow);
    } else if (index == FACADE_PRINTOUT) {
      facade->Init(m_hMainWindow);
      SetPrintoutOutputWindow(facade, m_hDebugOutputWindow);
      facade->SetCallback(CallFunction);
    } else {
      facade->Init(m_hMainWindow);
      facade->SetCallback(CallFunction);
    }
  }
  const DWORD started = FacadeCommand(FACADE_CONFIGURATION, FX_INT_STARTPRESENTER, nullptr);
  return started == TM_SUCCESS ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

void CMainApplication::OnConfigParsed(void* parameter) {
  DWORD parseResult = TM_ERR_GENERIC_ERROR;
  if (parameter != nullptr) std::memcpy(&parseResult, parameter, sizeof parseResult);
  if (parseResult != TM_SUCCESS) {
    MessageBox(m_hMainWindow, tqv_text::kBoxParse, tqv_text::kBoxCaption, MB_OK);
    DestroyModules();
    return;
  }
  if (ConfigureModules() != TM_SUCCESS) {
    MessageBox(m_hMainWindow, tqv_text::kBoxConfigure, tqv_text::kBoxCaption, MB_OK);
    DestroyModules();
    return;
  }
  std::array<bool, FACADE_COUNT> started{};
  if (StartModules(started) != TM_SUCCESS) {
    MessageBox(m_hMainWindow, tqv_text::kBoxStart, tqv_text::kBoxCaption, MB_OK);
    // Modules that run are stopped before they are deleted.
    StopStartedModules(started);
    DestroyModules();
  }
}

DWORD CMainApplication::ConfigureModules() {
  DWORD answer = TM_SUCCESS;
  for (FacadeIndex index : kConfigureOrder) {
    if (answer != TM_SUCCESS) return TM_ERR_GENERIC_ERROR;
    bool present = false;
    answer = FacadeCommand(index, FX_INT_CONFIGUREPRESENTER, nullptr, &present);
    if (!present) return TM_ERR_GENERIC_ERROR;
  }
  return answer;
}

DWORD CMainApplication::StartModules() {
  std::array<bool, FACADE_COUNT> started{};
  return StartModules(started);
}

DWORD CMainApplication::StartModules(std::array<bool, FACADE_COUNT>& started) {
  bool present = false;
  // The printout answer is not looked at.
  DWORD answer = FacadeCommand(FACADE_PRINTOUT, FX_INT_STARTPRESENTER, nullptr, &present);
  if (!present) {
    OutputDebugStringW(tqv_text::kStartPrintoutNull);
    return TM_ERR_GENERIC_ERROR;
  }
  started[FACADE_PRINTOUT] = answer == TM_SUCCESS;

  answer = FacadeCommand(FACADE_POPUPNOTIFICATION, FX_INT_STARTPRESENTER, nullptr, &present);
  if (!present) {
    OutputDebugStringW(tqv_text::kStartPopupNull);
    return TM_ERR_GENERIC_ERROR;
  }
  started[FACADE_POPUPNOTIFICATION] = answer == TM_SUCCESS;

  for (const StartStep& step : kChainedStarts) {
    // The number is the answer of the facade started just before, also
    // when the line is written because this facade is missing.
    if (m_facades[step.facade].load() == nullptr || answer != TM_SUCCESS) {
      WriteDebugLine(step.failureLine, answer);
      return TM_ERR_GENERIC_ERROR;
    }
    answer = FacadeCommand(step.facade, FX_INT_STARTPRESENTER, nullptr, &present);
    started[step.facade] = present && answer == TM_SUCCESS;
  }
  // The head unit hears "ready" only from an HMI that started.
  if (started[FACADE_HMI]) FacadeCommand(FACADE_HMI, FX_HMI_INIT_COMPLETED, nullptr);
  return answer;
}

DWORD CMainApplication::StopModules() {
  DWORD answer = TM_ERR_GENERIC_ERROR;
  for (const StopStep& step : kStopOrder) {
    bool present = false;
    answer = FacadeCommand(step.facade, FX_INT_STOPPRESENTER, nullptr, &present);
    if (!present) {
      WriteDebugLine(tqv_text::kStopNull, step.className);
    } else if (answer != TM_SUCCESS) {
      WriteDebugLine(tqv_text::kStopFailed, step.className, answer);
    }
  }
  return answer;
}

void CMainApplication::StopStartedModules(const std::array<bool, FACADE_COUNT>& started) {
  for (const StopStep& step : kStopOrder) {
    if (!started[step.facade]) continue;
    bool present = false;
    const DWORD answer = FacadeCommand(step.facade, FX_INT_STOPPRESENTER, nullptr, &present);
    if (present && answer != TM_SUCCESS) WriteDebugLine(tqv_text::kStopFailed, step.className, answer);
  }
}

void CMainApplication::DestroyModules() {
  g_shuttingDown = true;
  if (GetCurrentThreadId() == m_mainThreadId || m_hMainWindow == nullptr) {
    DeleteFacades();
    return;
  }
  // The main window answers 0 only when its thread is gone; then nothing
  // else can reach the facades through it.
  if (SendMessage(m_hMainWindow, WM_TQV_DESTROYMODULES, 0, 0) != static_cast<LRESULT>(TM_SUCCESS)) {
    DeleteFacades();
  }
}

void CMainApplication::WaitForCallsInFlight() {
  const auto deadline = hu::Clock::Deadline(kCallsInFlightWaitMs);
  while (m_callsInFlight.load() > 0 && hu::Clock::Now() < deadline) {
    // Serves messages sent to this thread, so a call that waits for the
    // main thread can finish.
    MSG message;
    PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE);
    Sleep(1);
  }
}

void CMainApplication::DeleteFacades() {
  WaitForCallsInFlight();
  {
    std::lock_guard<std::mutex> lock(g_registryLock);
    g_subscribers.clear();
    m_publishers.clear();
  }
  for (FacadeIndex index : kDeleteOrder) delete m_facades[index].exchange(nullptr);
}

// ---- message registry ------------------------------------------------------------------

DWORD CMainApplication::Subscribe(CBasePresenter* presenter, DWORD messageId) {
  if (presenter == nullptr) return TM_ERR_GENERIC_ERROR;
  HWND facadeWindow = nullptr;
  presenter->GetFacadeWindowHandle(&facadeWindow);
  std::lock_guard<std::mutex> lock(g_registryLock);
  SubscriberList& list = g_subscribers[messageId];
  if (FindSubscriber(list, presenter) == list.end()) list.emplace_back(presenter, facadeWindow);
  return TM_SUCCESS;
}

void CMainApplication::Unsubscribe(CBasePresenter* presenter, DWORD messageId) {
  std::lock_guard<std::mutex> lock(g_registryLock);
  auto entry = g_subscribers.find(messageId);
  if (entry == g_subscribers.end() || entry->second.size() < 2) return;
  auto subscriber = FindSubscriber(entry->second, presenter);
  if (subscriber != entry->second.end()) entry->second.erase(subscriber);
}

void CMainApplication::Publish(DWORD messageId, LPARAM data, DWORD mode) {
  if (g_shuttingDown) return;
  std::vector<std::pair<CBasePresenter*, HWND>> subscribers;
  {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto entry = g_subscribers.find(messageId);
    if (entry == g_subscribers.end()) return;
    subscribers.assign(entry->second.begin(), entry->second.end());
  }
  for (const auto& [presenter, window] : subscribers) {
    const auto wParam = reinterpret_cast<WPARAM>(presenter);
    if (mode == TM_PUBLISH_POST) {
      PostMessage(window, messageId, wParam, data);
    } else {
      SendMessage(window, messageId, wParam, data);
    }
  }
}

DWORD CMainApplication::RegisterPublisher(CBasePresenter* presenter, DWORD messageId) {
  if (presenter == nullptr) return TM_ERR_GENERIC_ERROR;
  HWND facadeWindow = nullptr;
  presenter->GetFacadeWindowHandle(&facadeWindow);
  {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto& entry = m_publishers[messageId];
    if (entry.empty()) {
      entry.emplace(presenter, facadeWindow);
      return TM_SUCCESS;
    }
  }
  OutputDebugStringW(tqv_text::kPublishRefused);
  return TM_ERR_GENERIC_ERROR;
}

DWORD CMainApplication::GetPublisher(DWORD messageId, CBasePresenter** publisher) {
  std::lock_guard<std::mutex> lock(g_registryLock);
  auto entry = m_publishers.find(messageId);
  if (entry == m_publishers.end() || entry->second.empty()) return TM_ERR_GENERIC_ERROR;
  if (publisher != nullptr) *publisher = entry->second.begin()->first;
  return TM_SUCCESS;
}

// ---- main window ------------------------------------------------------------------------

LRESULT CMainApplication::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* presenter = reinterpret_cast<CBasePresenter*>(wParam);
  const auto identifier = static_cast<DWORD>(lParam);
  switch (message) {
    case TM_INT_SUBSCRIBE:
      return Subscribe(presenter, identifier);
    case TM_INT_UNSUBSCRIBE:
      Unsubscribe(presenter, identifier);
      return TM_SUCCESS;
    case TM_INT_PUBLISH_POST:
      Publish(static_cast<DWORD>(wParam), lParam, TM_PUBLISH_POST);
      return TM_SUCCESS;
    case TM_INT_PUBLISH_SEND:
      Publish(static_cast<DWORD>(wParam), lParam, TM_PUBLISH_SEND);
      if (wParam == TM_INT_APP_DESTROY) PostMessage(window, WM_DESTROY, 0, 0);
      return TM_SUCCESS;
    case TM_INT_REGISTERPUBLISHER:
      return RegisterPublisher(presenter, identifier);
    case WM_TQV_DESTROYMODULES:
      DeleteFacades();
      return TM_SUCCESS;
    case WM_CREATE:
      OnCreate(window);
      return TM_SUCCESS;
    case WM_DESTROY:
      DestroyModules();
      return TM_SUCCESS;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return TM_SUCCESS;
    }
    case WM_CLOSE:
      if (wParam == FX_INT_REQUEST_SHUTDOWN) {
        ShutDown();
      } else {
        ShowWindow(window, SW_HIDE);
      }
      return TM_SUCCESS;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDM_HELP_ABOUT) {
        DialogBox(m_hInstance, MAKEINTRESOURCE(IDD_ABOUTBOX), window, AboutDlgProc);
        return TM_SUCCESS;
      }
      break;
    default:
      break;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

void CMainApplication::ShutDown() {
  OutputDebugStringW(tqv_text::kStoppingModules);
  StopModules();
  ShowWindow(m_hMainWindow, SW_HIDE);
  if (m_hCommandBar != nullptr) {
    CommandBar_Destroy(m_hCommandBar);
    m_hCommandBar = nullptr;
  }
  PostQuitMessage(0);
}
