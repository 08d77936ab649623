// The application shell of TQV_Pelmaris: the program entry, the hidden main
// window with the debug output window, the message registry that joins the
// modules (subscriptions, publishers, publications), the function-call
// router (CallFunction, the one FxCallback of the program) and the module
// lifecycle (create, configure, start, stop, destroy the eight facades).
//
// Threads: the main window and the registries belong to the main thread
// (the thread that runs WinMain); CallFunction runs on every caller's
// thread; configuration and start run on the thread that reports function
// 8. Facade deletion always runs on the main thread.
#pragma once

#include <tqv/framework.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>

// The facade references, in field order.
enum FacadeIndex : size_t {
  FACADE_DATAACQUISITION = 0,
  FACADE_CONFIGURATION,
  FACADE_DATALOGGER,
  FACADE_ALGORITHM,
  FACADE_MISSIONDRIVER,
  FACADE_HMI,
  FACADE_PRINTOUT,
  FACADE_POPUPNOTIFICATION,
  FACADE_COUNT
};

// Creates one facade (null when it cannot). Each module that delivers a
// facade defines its New...Facade; a test may replace a factory.
using FacadeFactory = std::function<CBaseModuleFacade*()>;
CBaseModuleFacade* NewDataAcquisitionFacade();
CBaseModuleFacade* NewConfigurationModuleFacade();
CBaseModuleFacade* NewDataLoggerModuleFacade();
CBaseModuleFacade* NewAlgorithmModuleFacade();
CBaseModuleFacade* NewMissionDriverModuleFacade();
CBaseModuleFacade* NewHmiModuleFacade();
CBaseModuleFacade* NewPrintoutModuleFacade();
CBaseModuleFacade* NewPopupNotificationModuleFacade();
// Hands the debug output window to the printout facade (its slot
// SetOutputWindow); defined by the module that delivers that facade.
void SetPrintoutOutputWindow(CBaseModuleFacade* printoutFacade, HWND outputWindow);
// The printout facade's sixth operation, which SetPrintoutOutputWindow
// reaches in whichever printout facade the shell made.
class IPrintoutOutputWindow {
 public:
  virtual void SetOutputWindow(HWND outputWindow) = 0;

 protected:
  ~IPrintoutOutputWindow() = default;
};

namespace hu {
// Replaces the factory of one facade for the next CreateModules (tests).
void SetFacadeFactory(FacadeIndex index, FacadeFactory factory);
void ResetFacadeFactories();
// The factory CreateModules uses for one facade.
FacadeFactory CurrentFacadeFactory(FacadeIndex index);
}  // namespace hu

class CMainApplication {
 public:
  CMainApplication();
  ~CMainApplication();
  CMainApplication(const CMainApplication&) = delete;
  CMainApplication& operator=(const CMainApplication&) = delete;

  // The process-wide reference, set by WinMain right after construction.
  static CMainApplication* Instance();
  static void SetInstance(CMainApplication* application);

  [[nodiscard]] bool InitInstance(HINSTANCE instance, int showCommand);
  [[nodiscard]] bool RegisterWindowClass();

  // The only FxCallback of the program; runs on the caller's thread.
  static DWORD CallFunction(DWORD functionId, void* parameter);

  [[nodiscard]] DWORD CreateModules();
  [[nodiscard]] DWORD ConfigureModules();
  [[nodiscard]] DWORD StartModules();
  DWORD StopModules();
  // Deletes the facades on the main thread; from any other thread it hands
  // the deletion over and waits for it.
  void DestroyModules();

  // Registry operations (main thread, inside the main window procedure).
  [[nodiscard]] DWORD Subscribe(CBasePresenter* presenter, DWORD messageId);
  void Unsubscribe(CBasePresenter* presenter, DWORD messageId);
  void Publish(DWORD messageId, LPARAM data, DWORD mode);
  [[nodiscard]] DWORD RegisterPublisher(CBasePresenter* presenter, DWORD messageId);
  [[nodiscard]] DWORD GetPublisher(DWORD messageId, CBasePresenter** publisher);

  static bool ShuttingDown();

  HWND MainWindow() const { return m_hMainWindow; }
  HWND DebugOutputWindow() const { return m_hDebugOutputWindow; }
  // The facade behind one reference (null when empty); for tests and tools.
  CBaseModuleFacade* Facade(FacadeIndex index) const { return m_facades[index].load(); }

  LRESULT WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  using SubscriberMap = std::map<CBasePresenter*, HWND>;

  DWORD RouteFunction(DWORD functionId, void* parameter);
  DWORD DispatchMessageToSubscribers(void* record);
  DWORD StartModules(std::array<bool, FACADE_COUNT>& started);
  DWORD FacadeCommand(FacadeIndex index, DWORD id, void* parameter, bool* present = nullptr);
  void OnConfigParsed(void* parameter);
  void StopStartedModules(const std::array<bool, FACADE_COUNT>& started);
  void StopOne(FacadeIndex index, LPCWSTR className);
  void DeleteFacades();
  void WaitForCallsInFlight();
  void ShutDown();
  void OnCreate(HWND window);

  // Written once by InitInstance, read by callers on any thread.
  std::atomic<HWND> m_hMainWindow{nullptr};
  std::atomic<HWND> m_hDebugOutputWindow{nullptr};
  HINSTANCE m_hInstance = nullptr;
  HWND m_hCommandBar = nullptr;
  std::array<std::atomic<CBaseModuleFacade*>, FACADE_COUNT> m_facades{};
  std::map<DWORD, SubscriberMap> m_publishers;

  DWORD m_mainThreadId = 0;
  std::atomic<int> m_callsInFlight{0};
};

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand);
