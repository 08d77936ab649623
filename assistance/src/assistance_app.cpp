// The application object: start-up, the head unit's messages, the worker,
// the timers and the service's switching.
#include <assistance/assistance_app.h>

#include <gpsapi/gpsapi.h>
#include <platform/byte_order.h>
#include <platform/sim.h>

#include <cstdarg>
#include <cstring>

namespace {

// The dialog procedure and both timer callbacks get no object pointer from Windows, so they reach
// the object through this. The constructor sets it and the destructor clears it; callbacks must
// bear null.
std::atomic<AssistanceApp*> g_instance{nullptr};

// Upper bound of the worker's wait while the service is on, so text messages, the card flag and
// the driver identifier are looked at again even when nothing signals.
constexpr DWORD kWorkerWaitMs = 5000;
constexpr DWORD kInactiveSleepMs = 10000;
constexpr DWORD kDefaultWakeUpMs = 60000;
constexpr DWORD kPowerStateOn = 0x10070;
constexpr UINT kMenuClose = 40001;
constexpr UINT kMenuNothing = 40002;
// Only this many leading characters decide whether the registry's version is current; versions
// that differ from the 21st character on count as equal.
constexpr size_t kVersionCompareChars = 20;

// Head-unit messages handled while the service is on.
constexpr UINT kArbAllowed = 0x5401;
constexpr UINT kArbReleased = 0x5402;
constexpr UINT kForeground = 0x5408;
constexpr UINT kBackground = 0x5409;
constexpr UINT kPopupHideA = 0x540A;
constexpr UINT kPopupHideB = 0x540B;
constexpr UINT kPopupShow = 0x540C;
constexpr UINT kShutdown = 0x540D;
constexpr UINT kTopBarChanged = 0x5414;

// Gate in front of OnHeadUnitMessage. A new head-unit message needs an entry here as well as a
// case there, or OnMessage passes it to the ordinary window messages and answers FALSE.
bool IsHeadUnitMessage(UINT message) {
  switch (message) {
    case kArbAllowed: case kArbReleased: case kForeground: case kBackground: case kPopupHideA:
    case kPopupHideB: case kPopupShow: case kShutdown: case kTopBarChanged:
      return true;
    default:
      return false;
  }
}

// A DWORD under HKEY_LOCAL_MACHINE, or nothing when missing or unreadable.
std::optional<DWORD> ReadDword(const wchar_t* key, const wchar_t* value) {
  HKEY hKey = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return std::nullopt;
  DWORD data = 0, type = 0, size = sizeof(data);
  const LONG result = RegQueryValueEx(hKey, value, nullptr, &type, reinterpret_cast<LPBYTE>(&data), &size);
  RegCloseKey(hKey);
  // The size alone would not do: a four-byte REG_BINARY value also fits into data, so the type is
  // checked too.
  if (result != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(data)) return std::nullopt;
  return data;
}

// Stores the switch that Start reads at the next launch. A failure is silent: the running service
// keeps its new state, while the next launch finds the old value.
void WriteActive(DWORD active) {
  HKEY hKey = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kPvnKey, 0, nullptr, 0, 0, nullptr, &hKey, &disposition) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueEx(hKey, L"Active", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&active), sizeof(active));
  RegCloseKey(hKey);
}

// Context of one popup timer thread.
struct PopupTimer {
  // Allocated by StartPopupTimer and owned by the timer thread once that exists; if the thread
  // cannot be created, the starter deletes it.
  AssistanceApp* app;
  DWORD durationMs;
};

}  // namespace

AssistanceApp::AssistanceApp() {
  g_instance = this;
  // Manual reset: once set it stays set, so it releases the worker and every sleeping popup timer
  // thread, not just the first one to wait.
  m_hStopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  hu::RegisterControlTarget("assistance", [this](const std::string& verb, const std::string& args) {
    return ControlState(verb, args);
  });
}

AssistanceApp::~AssistanceApp() {
  // Goes first because the registered handler captures this object.
  hu::UnregisterControlTarget("assistance");
  // The request and bus threads use what goes below.
  m_exchange.Finish();
  m_busMonitor.Finish();
  StopThreads();
  if (m_saveTimer != 0) KillTimer(nullptr, m_saveTimer);
  if (m_wakeUpTimer != 0) KillTimer(nullptr, m_wakeUpTimer);
  // The worker refreshes this timer and has ended by now, so the handle can go. It is stopped
  // before it is closed because an expiry resets the device.
  if (m_hWatchdog != nullptr) {
    StopWatchDogTimer(m_hWatchdog, 0);
    CloseHandle(m_hWatchdog);
  }
  if (m_hGpsDevice != nullptr) GPSCloseDevice(m_hGpsDevice);
  // Closed only after the joins above: the worker waits on several of these, and the popup threads
  // release the time-out semaphore.
  for (HANDLE h : {m_hNewLocationEvent, m_hCommandSemaphore, m_hTimeoutSemaphore, m_hPollAbortSemaphore,
                   m_hPowerRequirement}) {
    if (h != nullptr) CloseHandle(h);
  }
  // The close command may already have destroyed the window, hence the IsWindow test.
  if (m_hMessageWnd != nullptr && IsWindow(m_hMessageWnd)) DestroyWindow(m_hMessageWnd);
  m_elements.clear();
  if (m_pClickHandler != nullptr) m_pClickHandler->Release();
  if (m_pHost != nullptr) {
    m_pHost->DestroyWindow();
    m_pHost->Release();
  }
  if (m_pApplication != nullptr) m_pApplication->Release();
  if (m_hStopEvent != nullptr) CloseHandle(m_hStopEvent);
  AssistanceApp* self = this;
  // Clears the pointer only while it still names this object; if another instance has registered
  // itself since, that one stays reachable.
  g_instance.compare_exchange_strong(self, nullptr);
}

// Ends the worker and waits for every popup timer thread, so none outlives
// the object.
void AssistanceApp::StopThreads() {
  // Set before anything is signalled, so the worker finds it true whichever wait it wakes from.
  m_stopWorker = true;
  if (m_hStopEvent != nullptr) SetEvent(m_hStopEvent);
  if (m_hWorkerThread != nullptr) {
    // The worker's main wait does not include the stop event, so the command semaphore must wake
    // it; the stop event covers the inactive sleep and the pause after a failed wait. The worker
    // tests m_stopWorker before acting on the wake, so no command runs.
    if (m_hCommandSemaphore != nullptr) ReleaseSemaphore(m_hCommandSemaphore, 1, nullptr);
    WaitForSingleObject(m_hWorkerThread, INFINITE);
    CloseHandle(m_hWorkerThread);
    m_hWorkerThread = nullptr;
  }
  std::unique_lock<std::mutex> hold(m_popupLock);
  m_popupThreadId = 0;
  // Waits on the count, not on handles: replaced and cancelled timers have had their handles
  // closed while their threads still run. The wait gives up the lock, which those threads need in
  // order to finish.
  m_popupEnded.wait(hold, [this] { return m_popupThreads == 0; });
  if (m_hPopupThread != nullptr) {
    CloseHandle(m_hPopupThread);
    m_hPopupThread = nullptr;
  }
}

AssistanceApp* AssistanceApp::Instance() { return g_instance.load(); }

void AssistanceApp::DebugLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = hu::ms_vformat(format, args);
  va_end(args);
  const std::string line = hu::ms_format("[PVN] %s\r\n", text.c_str());
  OutputDebugString(hu::AcpToWide(line).c_str());
}

// ---- start-up ---------------------------------------------------------------------

int AssistanceApp::Run(HINSTANCE instance) {
  constexpr int kFailed = 255;  // the process status of -1
  LoadAssistanceConfig();
  m_langId = 1033;
  const LANGID system = GetUserDefaultLangID();
  // US English (1033) is turned into UK English (2057); any other identifier is kept, so 1031
  // stays 1031.
  m_langId = system == 1033 ? 2057 : system;
  if (BuildScreen(instance) < 0) return kFailed;
  if (!CreateMessageWindow(instance)) return 0;
  m_trucomm.ClientInitIPC(m_hHostWnd, m_hMessageWnd, 1);
  RegisterWithHeadUnit();
  if (!::BindModemApi(m_modem)) return kFailed;
  // Must precede Start: it creates the event and semaphores the worker waits on.
  if (!OpenGps()) return kFailed;
  if (!PrepareData()) return kFailed;
  WriteVersion();
  if (!Start()) return kFailed;
  UINT code = 0;
  return FAILED(m_pHost->StartDialog(&code)) ? kFailed : 0;
}

bool AssistanceApp::CreateMessageWindow(HINSTANCE instance) {
  // The message window's template: an invisible, empty dialog.
  static const hu::DialogTemplate kTemplate = [] {
    hu::DialogTemplate t;
    t.title = L"PVN";
    t.style = WS_POPUP;
    return t;
  }();
  hu::RegisterDialogTemplate(instance, nullptr, kTemplate);
  // WM_INITDIALOG arrives during this call, before m_hMessageWnd is assigned, so OnMessage has to
  // work with the window handle it is passed.
  m_hMessageWnd = CreateDialogParam(instance, nullptr, nullptr, MessageDialogProc, 0);
  return m_hMessageWnd != nullptr;
}

ArbVideoRegistration AssistanceApp::Registration() {
  ArbVideoRegistration block{};
  const int32_t words[8] = {3, 0, 1, 0, -1, 1, 0, 0};
  std::memcpy(block.words, words, sizeof(words));
  block.tail[0] = 0;
  block.tail[1] = 1;
  return block;
}

void AssistanceApp::RegisterWithHeadUnit() {
  m_trucomm.ClientArbVideoRegisterItem(kAssistanceItem, 1000, 1, Registration());
  m_sysPopup.SetTruCommClient(&m_trucomm, kAssistanceItem);
  IXRFrameworkElement* container = Element(L"PopUpContainer");
  m_sysPopup.AttachPopUpContainer(container);
}

bool AssistanceApp::OpenGps() {
  // Auto-reset: the worker's wait consumes the signal, so one new position leads to one UpdateGps.
  m_hNewLocationEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (m_hNewLocationEvent == nullptr) return false;
  m_hGpsDevice = GPSOpenDevice(m_hNewLocationEvent, nullptr, nullptr, 0);
  if (m_hGpsDevice == nullptr) return false;
  // With a maximum of 1, releases that come before the worker wakes collapse into one; a further
  // release fails and changes nothing. A wake therefore means "look now" and does not count
  // requests.
  m_hCommandSemaphore = CreateSemaphore(nullptr, 0, 1, nullptr);
  m_hTimeoutSemaphore = CreateSemaphore(nullptr, 0, 1, nullptr);
  m_hPollAbortSemaphore = CreateSemaphore(nullptr, 0, 1, nullptr);
  return m_hCommandSemaphore != nullptr && m_hTimeoutSemaphore != nullptr && m_hPollAbortSemaphore != nullptr;
}

bool AssistanceApp::PrepareData() {
  if (GetFileAttributes(L"/user/PVN/") == INVALID_FILE_ATTRIBUTES) CreateDirectory(L"/user/PVN/", nullptr);
  {
    // Load results are ignored: on a first start neither file exists, and the record keeps its
    // defaults, such as -1 for unknown odometers. The lock covers both the position record and the
    // phone table.
    std::lock_guard<std::mutex> hold(m_positionLock);
    LoadPositionRecord(m_position);
    LoadDriverPhones(m_driverPhones);
  }
  // Unlike the two files, the identification number is required: without it Run ends with status
  // 255.
  if (!ReadVin(m_vin)) return false;
  // A timer without a window is delivered through the message loop of the thread that set it, so
  // the callback runs on the main thread and not before that loop is running.
  m_saveTimer = SetTimer(nullptr, 0, static_cast<UINT>(g_AssistanceConfig.SaveOdometerPeriod), SaveTimerProc);
  return true;
}

void AssistanceApp::WriteVersion() {
  HKEY hKey = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kPvnKey, 0, KEY_READ | KEY_WRITE, &hKey) != ERROR_SUCCESS) return;
  std::wstring current;
  const bool present = hu::RegReadString(HKEY_LOCAL_MACHINE, kPvnKey, L"Version", current) == ERROR_SUCCESS;
  const std::wstring version = kAssistanceVersion;
  // Writes only when the value is missing or differs, so an ordinary start leaves the registry
  // untouched.
  if (!present || current.substr(0, kVersionCompareChars) != version.substr(0, kVersionCompareChars)) {
    // UTF-16 bytes, the terminator included.
    const DWORD bytes = static_cast<DWORD>((version.size() + 1) * 2);
    RegSetValueEx(hKey, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()), bytes);
  }
  RegCloseKey(hKey);
}

bool AssistanceApp::Start() {
  // A missing or unreadable value counts as off, so a fresh installation stays inactive until it
  // is activated.
  m_active = ReadDword(kPvnKey, L"Active").value_or(0) != 0;
  m_wakeUpPeriodMs = 0;
  m_wakeUpTimer = 0;
  // Without the bus the page and the text messages still work; the card
  // and the odometer are then never known.
  if (!m_busMonitor.Init(this)) DebugLine("[VehicleBusMonitor] No vehicle bus: j1939api.dll cannot be used");
  // Does nothing after a failed Init, so the result needs no test here.
  m_busMonitor.Start();
  if (!m_active) m_busMonitor.Pause();
  // Started after the monitor's Init, whose semaphores go into the worker's wait, but before the
  // watchdog exists; RefreshWatchdog therefore accepts a null handle.
  m_hWorkerThread = CreateThread(nullptr, 0, WorkerThread, this, 0, &m_workerThreadId);
  SetWindowPos(m_hHostWnd, HWND_NOTOPMOST, 0, 0, kScreenWidth, kScreenHeight, SWP_SHOWWINDOW);
  // The first call sizes and shows the page outside the topmost group; this one puts it behind the
  // other windows without activating it, so starting does not take the screen.
  SetWindowPos(m_hHostWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  m_hWatchdog = CreateWatchDogTimer(kWatchdogName, kWatchdogPeriodMs, 0, WDOG_RESET_DEVICE, 0, 0);
  if (m_hWatchdog == nullptr) return false;
  // From here on the timer must be refreshed within its period or the device resets; the worker
  // does so once per turn.
  StartWatchDogTimer(m_hWatchdog, 0);
  // An inactive service does not report itself ready here; Activate does so later. The shut-down
  // registration below is made either way, matching OnMessage, which obeys kShutdown even while
  // off.
  if (m_active) m_trucomm.AppIsReady();
  m_trucomm.WaitMeForShutdown();
  return true;
}

// ---- the head unit's messages --------------------------------------------------------

INT_PTR CALLBACK AssistanceApp::MessageDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  AssistanceApp* app = Instance();
  if (app == nullptr) return FALSE;
  return app->OnMessage(hwnd, message, wParam, lParam);
}

INT_PTR AssistanceApp::OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
  if (IsHeadUnitMessage(message)) {
    // While the service is off the program never takes the screen; the
    // shut-down it announced is still obeyed.
    if (!m_active && message != kShutdown) {
      if (message == kForeground) m_trucomm.ClientArbVideoReleaseToken(kAssistanceItem);
      return TRUE;
    }
    OnHeadUnitMessage(message, wParam);
    return TRUE;
  }
  switch (message) {
    case WM_INITDIALOG:
      SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      return TRUE;
    case WM_DESTROY:
      PostQuitMessage(0);
      return TRUE;
    case WM_PAINT:
      // Without this the update region stays invalid and Windows keeps sending WM_PAINT.
      ValidateRect(hwnd, nullptr);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kMenuClose) {
        // Leads to WM_DESTROY above, which posts the quit message for this thread's loop.
        DestroyWindow(hwnd);
        return TRUE;
      }
      return LOWORD(wParam) == kMenuNothing ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

void AssistanceApp::OnHeadUnitMessage(UINT message, WPARAM wParam) {
  switch (message) {
    case kArbAllowed:
      DebugLine("[WndProc] Arb Item(%d) is Allowed", static_cast<int>(wParam));
      break;
    case kArbReleased:
      DebugLine("[WndProc] Arb Item(%d) is Released", static_cast<int>(wParam));
      break;
    case kForeground:
      DebugLine("[WndProc] App is Foregroung");
      StartWakeUpPulses();
      break;
    case kBackground:
      DebugLine("[WndProc] App is Background");
      // Comes before the state change: a timer thread still asleep then finds its identifier gone
      // and cannot signal a time-out for a popup the user has left.
      CancelPopupTimer();
      SetState(1);
      m_trucomm.SetPendingActivitityStatus(0);
      StopWakeUpPulses();
      break;
    case kPopupHideA:
    case kPopupHideB:
      m_sysPopup.HidePopUpManaged(wParam);
      break;
    case kPopupShow:
      m_sysPopup.ShowPopUpManaged(wParam);
      break;
    case kShutdown:
      DebugLine("[WndProc] System request TM_WM_EXT_APP_SYSTEM_SHUTDOWN");
      Shutdown();
      break;
    case kTopBarChanged: {
      // Starts from "--" texts, so a field GetTopBar leaves alone shows dashes.
      TopBarInfo info = EmptyTopBar();
      m_trucomm.GetTopBar(&info);
      UpdateTopBar(info);
      break;
    }
    default:
      break;
  }
}

TopBarInfo AssistanceApp::EmptyTopBar() {
  TopBarInfo info{};
  const std::u16string none = u"--";
  // copy writes no terminator; the zero-initialised structure supplies it.
  none.copy(info.dateTime, none.size());
  none.copy(info.temperature, none.size());
  return info;
}

void AssistanceApp::Shutdown() {
  // Stopped first, since waiting for the bus threads below could otherwise run into the watchdog's
  // period and reset the device.
  if (m_hWatchdog != nullptr) StopWatchDogTimer(m_hWatchdog, 0);
  m_busMonitor.Stop();
  // The bus threads end (the channel closed under their waits) and are
  // joined before the process goes, so none runs into its exit.
  m_busMonitor.Finish();
  if (m_hWorkerThread != nullptr) {
    // Only the handle is closed; the worker is not waited for and ends with the process.
    CloseHandle(m_hWorkerThread);
    m_hWorkerThread = nullptr;
  }
  m_trucomm.ReadyForShutdown();
  // Does not return, so anything a shut-down must do has to stand above this line.
  ExitProcess(0);
}

// ---- wake-up pulses and the save timer (main thread) ------------------------------------

void AssistanceApp::StartWakeUpPulses() {
  // Read from the registry at the first foreground message and then kept. A missing or zero value
  // becomes 60000 ms, which also keeps 0 free to mean "not read yet".
  if (m_wakeUpPeriodMs == 0) {
    const DWORD period = ReadDword(kThirdPartyKey, L"VRQ_WakeUp_Timeout").value_or(0);
    m_wakeUpPeriodMs = period != 0 ? period : kDefaultWakeUpMs;
  }
  // Sent at once because the timer first fires a full period later. A repeated foreground message
  // sends another pulse but starts no second timer.
  m_trucomm.SendVRQWakeUp();
  if (m_wakeUpTimer == 0) m_wakeUpTimer = SetTimer(nullptr, 0, m_wakeUpPeriodMs, WakeUpTimerProc);
}

void AssistanceApp::StopWakeUpPulses() {
  if (m_wakeUpTimer != 0) KillTimer(nullptr, m_wakeUpTimer);
  m_wakeUpTimer = 0;
}

void CALLBACK AssistanceApp::WakeUpTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  if (AssistanceApp* app = Instance()) app->m_trucomm.SendVRQWakeUp();
}

void CALLBACK AssistanceApp::SaveTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  AssistanceApp* app = Instance();
  // While the service is off nothing is saved here; Deactivate has already written the cleared
  // record itself.
  if (app != nullptr && app->m_active) app->SavePosition();
}

int AssistanceApp::SavePosition() {
  // Held during the file write too, so the file never mixes two fixes; UpdateGps waits meanwhile.
  std::lock_guard<std::mutex> hold(m_positionLock);
  return SavePositionRecord(m_position);
}

// ---- the worker ----------------------------------------------------------------------

DWORD WINAPI AssistanceApp::WorkerThread(LPVOID param) {
  static_cast<AssistanceApp*>(param)->WorkerLoop();
  return 0;
}

void AssistanceApp::WorkerLoop() {
  while (!m_stopWorker) {
    // Once per turn, and an inactive turn sleeps up to 10 s, so lengthening the waits or the work
    // in a turn eats into the watchdog's period.
    RefreshWatchdog();
    if (!m_active) {
      // Ends early only for the stop event. An activation made on another thread is noticed when
      // the sleep runs out, after at most 10 s.
      WaitForSingleObject(m_hStopEvent, kInactiveSleepMs);
      if (m_stopWorker) break;
      // Still read while the service is off, since a text message can ask for activation.
      ReadTextMessages();
      continue;
    }
    ReadTextMessages();
    // Both handlers run on every active turn while the card or identifier is there, not once per
    // change, so they must bear being called again.
    if (m_busMonitor.CardPresent()) OnCardPresent();
    if (m_busMonitor.DriverKnown()) OnDriverKnown();
    // The lowest signalled object wins and only it is consumed; the card
    // and identifier semaphores only wake the loop for the steps above.
    const HANDLE objects[] = {m_hCommandSemaphore, m_hNewLocationEvent, m_hTimeoutSemaphore,
                              m_busMonitor.CardSemaphore(), m_busMonitor.DriverIdSemaphore()};
    // The array's order is both the priority and the numbering of the cases below: 0 command, 1
    // GPS, 2 time-out. Moving an entry means changing the switch as well.
    const DWORD woke = WaitForMultipleObjects(5, objects, FALSE, kWorkerWaitMs);
    // A failed wait counts as a time-out and lasts as long, so a missing
    // object never makes the loop spin.
    if (woke == WAIT_FAILED) WaitForSingleObject(m_hStopEvent, kWorkerWaitMs);
    if (m_stopWorker) break;
    // Time-outs (258) and failures (0xFFFFFFFF) lie above the five indices and are not recorded.
    // Wakes 3 and 4 are recorded but have no case: the next turn reads the card flag and the
    // identifier.
    if (woke < WAIT_OBJECT_0 + 5) {
      std::lock_guard<std::mutex> hold(m_shownLock);
      m_workerWakes.push_back(static_cast<int>(woke - WAIT_OBJECT_0));
    }
    switch (woke) {
      case WAIT_OBJECT_0:
        RunCommand();
        break;
      case WAIT_OBJECT_0 + 1:
        UpdateGps();
        break;
      case WAIT_OBJECT_0 + 2:
        OnTimeout();
        break;
      default:
        break;
    }
  }
}

std::vector<int> AssistanceApp::WorkerWakes() const {
  std::lock_guard<std::mutex> hold(m_shownLock);
  return m_workerWakes;
}

void AssistanceApp::RefreshWatchdog() {
  // Loaded once, so the handle tested is the handle used.
  if (HANDLE dog = m_hWatchdog.load()) RefreshWatchDogTimer(dog, 0);
}

void AssistanceApp::UpdateGps() {
  BYTE position[GPS_POSITION_BYTES] = {};
  // GPSGetPosition needs the version and size filled in to know the record's layout.
  hu::le::Put32(position + GPS_POS_VERSION, GPS_POSITION_VERSION);
  hu::le::Put32(position + GPS_POS_SIZE, GPS_POSITION_BYTES);
  if (GPSGetPosition(m_hGpsDevice, position, 1000, 0) != ERROR_SUCCESS) return;
  // Below 1 there is no fix; returning here leaves the last good position in place. The lock is
  // taken only afterwards, so a slow GPS call does not block a save.
  if (static_cast<int32_t>(hu::le::Get32(position + GPS_POS_FIX_QUALITY)) < 1) return;
  std::lock_guard<std::mutex> hold(m_positionLock);
  std::memcpy(m_position.lastFix, position, sizeof(position));
  // Stored under the same lock as the fix, so the distance driven since then can be told: a fix at
  // 1200 km and a current odometer of 1203 km mean the position is 3 km old.
  m_position.odometerAtLastFix = m_position.currentOdometer;
}

// ---- the popup timer -----------------------------------------------------------------

void AssistanceApp::StartPopupTimer(DWORD durationMs) {
  std::lock_guard<std::mutex> hold(m_popupLock);
  m_popupDurationMs = durationMs;
  auto* timer = new PopupTimer{this, durationMs};
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, PopupTimerThread, timer, 0, &id);
  if (thread == nullptr) {
    delete timer;
    return;
  }
  // The new thread needs m_popupLock before it can count itself down, so this increment comes
  // first even for a duration of 0.
  ++m_popupThreads;
  // The thread compares its identifier under this lock, so it sees this one.
  if (m_hPopupThread != nullptr) CloseHandle(m_hPopupThread);
  m_hPopupThread = thread;
  // Makes this the only timer that may signal. With 5 s timers started at 0 s and 1 s, the first
  // wakes at 5 s, finds another identifier and stays silent; the second signals at 6 s. Closing
  // the old handle does not end the old thread.
  m_popupThreadId = id;
}

void AssistanceApp::CancelPopupTimer() {
  std::lock_guard<std::mutex> hold(m_popupLock);
  // No thread has identifier 0, so sleeping timers end without a signal. A time-out already
  // released stays in the semaphore.
  m_popupThreadId = 0;
  if (m_hPopupThread != nullptr && CloseHandle(m_hPopupThread)) m_hPopupThread = nullptr;
}

DWORD WINAPI AssistanceApp::PopupTimerThread(LPVOID param) {
  std::unique_ptr<PopupTimer> timer(static_cast<PopupTimer*>(param));
  AssistanceApp* app = timer->app;
  // The object going away ends the sleep early, and then nothing is signalled.
  const bool stopped = WaitForSingleObject(app->m_hStopEvent, timer->durationMs) == WAIT_OBJECT_0;
  {
    std::lock_guard<std::mutex> hold(app->m_popupLock);
    // Check and release share one hold of the lock, so once CancelPopupTimer has returned, no
    // earlier timer can still signal.
    if (!stopped && app->m_popupThreadId == GetCurrentThreadId()) ReleaseSemaphore(app->m_hTimeoutSemaphore, 1, nullptr);
  }
  // The thread's last use of the object, which may be destroyed as soon as the count reaches 0.
  // The lock above must be released by then, as this call takes it again.
  app->PopupTimerEnded();
  return 0;
}

void AssistanceApp::PopupTimerEnded() {
  std::lock_guard<std::mutex> hold(m_popupLock);
  --m_popupThreads;
  // Notified with the lock held, so StopThreads cannot return and let the condition variable be
  // destroyed while this call is still using it.
  m_popupEnded.notify_all();
}

// ---- the service -----------------------------------------------------------------------

void AssistanceApp::Activate() {
  m_active = true;
  m_busMonitor.Resume();
  m_trucomm.AppIsReady();
  WriteActive(1);
}

void AssistanceApp::Deactivate() {
  // The bus threads are told to pause before the faults and odometers are cleared, so that new bus
  // data does not refill them.
  m_busMonitor.Pause();
  m_active = false;
  m_busMonitor.ClearFaults();
  {
    std::lock_guard<std::mutex> hold(m_positionLock);
    // Marks the stored fix as none and its odometers as unknown; the coordinates, the owner's
    // number and the current odometer stay in the record.
    m_position.SetFixQuality(0);
    m_position.odometerAtServiceActivation = -1;
    m_position.odometerAtLastFix = -1;
    // Calls the file function directly: SavePosition would lock m_positionLock again, and a
    // std::mutex taken twice by one thread deadlocks.
    SavePositionRecord(m_position);
  }
  m_trucomm.ClientArbVideoReleaseToken(kAssistanceItem);
  WriteActive(0);
}

void AssistanceApp::WakeAndShow() {
  // The system and the display are powered up before the screen is requested, so the page does not
  // come up on a dark display.
  SetSystemPowerState(nullptr, kPowerStateOn, 0);
  HANDLE requirement = SetPowerRequirement(const_cast<wchar_t*>(L"lbc0:"), D0, POWER_NAME, nullptr, 0);
  // If the request fails, the earlier handle is kept; if it succeeds, the new one replaces it, so
  // no more than one is stored for the destructor to close.
  if (requirement != nullptr) {
    if (m_hPowerRequirement != nullptr) CloseHandle(m_hPowerRequirement);
    m_hPowerRequirement = requirement;
  }
  m_trucomm.SetPendingActivitityStatus(1);
  m_trucomm.ClientArbVideoRequestToken(kAssistanceItem);
}

void AssistanceApp::LeaveScreen() {
  // Undoes the last two steps of WakeAndShow; the background message clears the pending status
  // too, so a second clearing must be harmless.
  m_trucomm.ClientArbVideoReleaseToken(kAssistanceItem);
  m_trucomm.SetPendingActivitityStatus(0);
}
