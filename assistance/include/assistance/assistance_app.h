// The roadside-assistance program's single application object: start-up,
// the message window through which the head unit talks to the program,
// the worker thread that runs the driver's commands and the timers, the
// popup timer, the watchdog, GPS updates, the registry values, activation,
// deactivation and shut-down; and the page with its state machine.
//
// Threads: the main thread (message window, XAML loop, button handlers,
// the thread-less save and wake-up timers), the worker, popup timer
// threads, and the exchange and bus threads. Commands pass from the UI
// thread to the worker through the pending command and the command
// semaphore; the page's states change under one screen lock.
#pragma once

#include <assistance/call_centre_exchange.h>
#include <assistance/config.h>
#include <assistance/modem_api.h>
#include <assistance/state_files.h>
#include <assistance/sys_popup_client.h>
#include <assistance/vehicle_bus_monitor.h>
#include <hmi/trucomm_client.h>
#include <platform/win32.h>
#include <xaml/xr.h>

#include <array>
#include <optional>
#include <atomic>
#include <condition_variable>
#include <map>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

inline constexpr DWORD kAssistanceItem = 83;
inline constexpr DWORD kNavigationItem = 80;
inline constexpr wchar_t kAssistanceVersion[] = L"1.7.8";
inline constexpr wchar_t kWatchdogName[] = L"PVNwatchdog";
inline constexpr DWORD kWatchdogPeriodMs = 300000;
inline constexpr int kScreenWidth = 800;
inline constexpr int kScreenHeight = 480;

// Registry keys under HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kPvnKey[] = L"\\SOFTWARE\\Ostravelt\\ThirdPartyApp\\PVN";
inline constexpr wchar_t kThirdPartyKey[] = L"\\SOFTWARE\\Ostravelt\\ThirdPartyApp";

// Panel mask bits and the named masks.
enum PanelBit : uint16_t {
  kPanelBackground = 1u << 0,
  kPanelUpperBar = 1u << 1,
  kPanelBottomBar = 1u << 2,
  kPanelMainMenu = 1u << 3,
  kPanelPopUp = 1u << 4,
  kPanelSettingMenu = 1u << 5,
  kPanelPopUpYesNo = 1u << 6,
  kPanelInfoScreen = 1u << 7,
  kPanelPhoneNumberSetup = 1u << 9,
};
inline constexpr uint16_t kMaskMainMenu = 0x0F;
inline constexpr uint16_t kMaskSettings = 0x27;
inline constexpr uint16_t kMaskInformation = 0x87;
inline constexpr uint16_t kMaskPhoneEditor = 0x207;

// Commands of the page's buttons.
enum Command : int {
  kCmdNone = 0,
  kCmdBack = 1,
  kCmdNavigation = 2,
  kCmdAssistance = 3,
  kCmdInformation = 4,
  kCmdPhoneSettings = 5,
  kCmdDriverPhone = 6,
  kCmdOwnerPhone = 7,
  kCmdYes = 8,
  kCmdNo = 9,
  kCmdSave = 10,
};

// The language code of a language identifier ("EN_UK" for any unknown).
const wchar_t* LanguageCode(LANGID langId);

// A language text with its "%s" markers replaced, in order, by as many
// values as given; every other character, "%" included, stays as it is.
// Cut to 127 characters. No printf ever sees a language text.
std::wstring FillMarkers(const std::wstring& text, std::initializer_list<std::wstring> values);

// One state shown by SetState (test support).
struct ShownState {
  int number;
  int previous;
  uint64_t layerMs;
};

class AssistanceApp {
 public:
  AssistanceApp();
  ~AssistanceApp();
  AssistanceApp(const AssistanceApp&) = delete;
  AssistanceApp& operator=(const AssistanceApp&) = delete;

  // The process-wide object (set by the constructor, cleared by the
  // destructor), for the window procedure and the timer callbacks.
  static AssistanceApp* Instance();

  // Start-up steps 1 to 12 and the XAML loop; answers the exit code.
  int Run(HINSTANCE instance);

  // ---- start-up steps, one by one (tests run them separately)
  int BuildScreen(HINSTANCE instance);
  bool CreateMessageWindow(HINSTANCE instance);
  void RegisterWithHeadUnit();
  bool OpenGps();
  bool PrepareData();
  void WriteVersion();
  bool Start();  // steps 12.1 to 12.7

  // ---- the head unit's messages
  static INT_PTR CALLBACK MessageDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void OnHeadUnitMessage(UINT message, WPARAM wParam);
  // The registration block of video item 83.
  static ArbVideoRegistration Registration();
  // A top-bar record with its start values.
  static TopBarInfo EmptyTopBar();

  // ---- operations offered to the exchange, the bus monitor and the page
  void StartPopupTimer(DWORD durationMs);
  void CancelPopupTimer();
  void Activate();
  void Deactivate();
  void WakeAndShow();
  void LeaveScreen();
  void Shutdown();  // ends the process with 0
  void UpdateGps();
  void RefreshWatchdog();
  // "[PVN] <text>\r\n" to the debug output.
  static void DebugLine(const char* format, ...);

  // ---- the page
  void SetState(int n);
  void UpdateTopBar(const TopBarInfo& info);
  void OnTimeout();
  void OnCardPresent();
  void OnDriverKnown();
  // The pending command (worker thread).
  void RunCommand();
  // Pending text messages (worker thread).
  void ReadTextMessages() { m_exchange.ReadTextMessages(); }
  // A key of the phone editor's keypad (UI thread).
  void OnKeypad(const std::wstring& name);
  // One of the twenty-five texts by key ("PVN_TXT_07"), empty when unknown.
  std::wstring Text(const wchar_t* key) const;

  // Saves "/user/PVN/PVNData.db" under the position lock.
  int SavePosition();

  // ---- state read by tests and the other parts
  int CurrentState() const { return m_currentState.load(); }
  int PreviousState() const { return m_previousState.load(); }
  uint16_t PanelMask() const { return m_panelMask.load(); }
  std::vector<ShownState> ShownStates() const;
  bool IsActive() const { return m_active.load(); }
  bool PopupTimerArmed() const { return m_popupThreadId.load() != 0; }
  // Which of the worker's five objects each wake-up took (test support).
  std::vector<int> WorkerWakes() const;
  HWND MessageWindow() const { return m_hMessageWnd; }
  HWND HostWindow() const { return m_hHostWnd; }
  IXRVisualHost* Host() const { return m_pHost; }

  // ---- members shared with the other parts of the program
  TruCommClient m_trucomm{TruCommClient::Variant::Roadside};
  SysPopupClient m_sysPopup;
  VehicleBusMonitor m_busMonitor;
  ModemApi m_modem;
  // The position record and the phone table are shared by the worker, the
  // bus monitor, the exchange and the main thread's save timer.
  std::mutex m_positionLock;
  PositionRecord m_position;
  DriverPhoneTable m_driverPhones;
  char m_vin[kVinChars + 1] = {};
  LANGID m_langId = 1033;
  // A page file (device path) in place of resource 129: test support.
  std::wstring m_pageFile;

  // GPS
  HANDLE m_hGpsDevice = nullptr;
  HANDLE m_hNewLocationEvent = nullptr;

  // Synchronisation objects (initial count 0, maximum 1).
  HANDLE m_hCommandSemaphore = nullptr;
  HANDLE m_hTimeoutSemaphore = nullptr;
  HANDLE m_hPollAbortSemaphore = nullptr;

  // Screen state.
  std::atomic<int> m_currentState{1};
  std::atomic<int> m_previousState{0};
  std::atomic<int> m_pendingCommand{kCmdNone};
  std::atomic<int> m_returnState{0};
  std::atomic<uint16_t> m_panelMask{kMaskMainMenu};
  WCHAR m_editNumber[20] = {};      // the phone number being edited
  WCHAR m_dossier[31] = {};         // the dossier number
  WCHAR m_arrivalTime[16] = {};     // estimated time of arrival, hours and minutes

  // Exchange flags.
  std::atomic<bool> m_requestInProgress{false};
  std::atomic<bool> m_stopPolling{false};
  std::atomic<bool> m_callbackNumberSent{false};
  std::atomic<int> m_feedbackUp{0};
  std::atomic<bool> m_useConfirmedPhone{false};
  std::atomic<bool> m_useTypedPhone{false};
  char m_sessionId[256] = {};

  std::atomic<bool> m_active{false};

  // Guards the page's elements, numbers and mask together.
  mutable std::recursive_mutex m_screenLock;

 private:
  static DWORD WINAPI WorkerThread(LPVOID param);
  static DWORD WINAPI PopupTimerThread(LPVOID param);
  static void CALLBACK SaveTimerProc(HWND, UINT, UINT_PTR, DWORD);
  static void CALLBACK WakeUpTimerProc(HWND, UINT, UINT_PTR, DWORD);
  void WorkerLoop();
  void StartWakeUpPulses();
  void StopWakeUpPulses();
  void PopupTimerEnded();
  void StopThreads();

  // ---- the page's elements and display (screen.cpp)
  HRESULT OnButtonClick(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);
  IXRFrameworkElement* Element(const wchar_t* name) const;
  void SetText(const wchar_t* name, const std::wstring& text);
  void SetVisible(const wchar_t* name, bool visible);
  void SetEnabled(const wchar_t* name, bool enabled);
  void ApplyMask(uint16_t mask);
  void ShowInformative(const std::wstring& text, bool icon);
  void ShowQuestion(const std::wstring& text);
  void ShowPhoneEditor(const std::wstring& title, const std::wstring& saveLabel);
  void ShowState(int n);
  void RecordShown(int n, int previous);
  std::string ControlState(const std::string& verb, const std::string& args) const;

  HWND m_hMessageWnd = nullptr;
  HWND m_hHostWnd = nullptr;
  IXRApplication* m_pApplication = nullptr;
  IXRVisualHost* m_pHost = nullptr;
  IXRDelegate<XRMouseButtonEventArgs>* m_pClickHandler = nullptr;
  std::map<std::wstring, XRPtr<IXRFrameworkElement>> m_elements;
  std::map<std::wstring, std::wstring> m_texts;

  // Ends the worker's and the timers' waits when the object goes away.
  HANDLE m_hStopEvent = nullptr;

  // Popup timer.
  DWORD m_popupDurationMs = 0;
  HANDLE m_hPopupThread = nullptr;
  std::atomic<DWORD> m_popupThreadId{0};
  std::mutex m_popupLock;
  std::condition_variable m_popupEnded;
  int m_popupThreads = 0;  // still running, superseded ones included

  // Worker.
  HANDLE m_hWorkerThread = nullptr;
  DWORD m_workerThreadId = 0;
  std::atomic<bool> m_stopWorker{false};

  // Wake-up pulses and the save timer.
  DWORD m_wakeUpPeriodMs = 0;
  UINT_PTR m_wakeUpTimer = 0;
  UINT_PTR m_saveTimer = 0;

  // Created after the worker starts, which refreshes it.
  std::atomic<HANDLE> m_hWatchdog{nullptr};
  HANDLE m_hPowerRequirement = nullptr;

  mutable std::mutex m_shownLock;
  std::vector<ShownState> m_shown;
  std::vector<int> m_workerWakes;

  // The driver's commands (driver_commands.cpp).
  void ShowDriving();
  void AskForDriverCard();
  void SaveNumber(int state);

  // Last: its threads use the members above, so it goes first.
  CallCentreExchange m_exchange{*this};

 public:
  CallCentreExchange& Exchange() { return m_exchange; }
};
