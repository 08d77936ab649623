// The home screen's logic and the host of every other module: it reads
// "Shell.ini", loads the plug-in modules, starts the multiplexer link and
// the relay server, and runs the stage machine from loading to running
// and through the close-down to a closed home window, once a second on the
// home view's UI thread (the Startup main thread). Modules reach it
// through IMMIAppNotification on their own UI threads: those calls only
// read the module vector (complete before any module thread exists), post
// to the home view, or set the stage.
#pragma once

#include "update_queue.h"

#include <panelcore/base_app.h>
#include <panelcore/base_logic.h>
#include <panelcore/mmi_app_notification.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MMI {

class LandingView;
class MMIUpdate;
struct ShellIniLine;

// One queued popup request, copied by value.
struct PendingPopup {
  ModuleID module;
  WarningMsgCategory category;
  warningPriority priority;
  HWND window;
  std::wstring icon;
  std::wstring moduleName;
  std::wstring text;
  PostbagButtons buttons;
  DWORD value1, value2, value3;
  int countdown;
  PostbagUrgent urgent;
};

// The posted request that runs a module switch on the home view's thread.
constexpr UINT MMI_MSG_SWITCH_MODULE = 2225;

// BaseLogic (as its view sees it) and IMMIAppNotification (as modules see
// their host) both name a notifyNewState: the host's part answers under
// its own name here, so the home view's own STATE bits still reach the
// base and a broadcast never comes back to itself.
class HostNotification : public IMMIAppNotification {
 public:
  void notifyNewState(STATE bits) final { broadcastNewState(bits); }
  virtual void broadcastNewState(STATE bits) = 0;

 protected:
  ~HostNotification() = default;
};

class LandingLogic : public BaseLogic, public HostNotification, public UpdateConsumer {
 public:
  enum Stage : int32_t {
    STAGE_LOAD_MODULES = 0,
    STAGE_START_MODULES = 1,
    STAGE_STARTUP = 2,
    STAGE_RUNNING = 3,
    STAGE_CLOSE_CHANNELS = 4,
    STAGE_UNLOAD = 5,
    STAGE_WAIT_FOR_MODULES = 6,
    STAGE_CLOSED = 7,
  };

  LandingLogic();
  ~LandingLogic() override;

  // ---- BaseLogic ----
  bool IsMMIUpdateAvailable() override;
  bool IsSKXUpdateAvailable() override;
  std::wstring getTranslatedAppName(ModuleID module) override;
  LONG ReadInfo(const TAVRIS::CMuxInfo& info) override;
  LONG translateView(const LanguageResourceLoader& resources) override;
  void onTimerExpired() override;
  void onNewState(STATE bits) override;
  void onInitialize() override;

  // ---- IMMIAppNotification ----
  using BaseLogic::notifyAppChange;  // the one-argument form stays callable
  void notifyAppChange(ModuleID target, int flag) override;
  void broadcastNewState(STATE bits) override;
  bool IsAppEnabled(ModuleID module) override;
  std::wstring getAppName(ModuleID module) override;
  void startMMIUpdate() override;
  void startSKXUpdate() override;
  void showPopup(ModuleID module, WarningMsgCategory category, warningPriority priority, HWND window,
                 std::wstring icon, std::wstring moduleName, std::wstring text, PostbagButtons buttons,
                 DWORD value1, DWORD value2, DWORD value3, int countdown, PostbagUrgent urgent) override;
  void exit() override;
  void exitMMI() override;
  void switchToModule(int target, int flag) override;

  // ---- the update consumer ----
  void ProcessUpdate(TAVRIS::CMuxInfo* info) override;

  // ---- link supervision (home view's UI thread) ----
  // 0 or more when the keepalive was handed to the channel layer.
  int SendKeepAliveMsg();
  void HandleKeepAlive(const TAVRIS::CMuxInfo& info);
  void ResetCMux();

  // Delivers STATE bits to one module (0: the home logic itself),
  // synchronously.
  void setModuleState(int target, STATE bits);

  // The first loaded module with that id; null when none.
  BaseApp* findModule(ModuleID module);
  void setAppState(int stage);
  int getAppState() const { return stage; }
  // The link's port: 1 on platform 1, else 20, unless the registry says.
  int getComPort();
  // Reads the file and applies its lines; false stops the start-up.
  bool readShellIni();
  // One module line; false when the module cannot be loaded.
  bool loadModule(const std::vector<std::wstring>& values);
  const std::vector<BaseApp*>& getModules() const { return modules; }
  ModuleID getStartModule() const { return startModule; }
  // The home view (null before Run gives one).
  LandingView* landingView() const;
  // The module the running stage switches to when the foreground module
  // may not be used while driving.
  static constexpr int kDrivingFallback = DASHBOARDID;

 private:
  // Applies one line of "Shell.ini"; false for a failing module line.
  bool applyShellIniLine(const ShellIniLine& line);
  void reportMemory();
  void runStage();
  void loadModules();
  void startModules();
  void startUp();
  void running();
  void closeChannels();
  void unload();
  void waitForModules();
  void postToModules(STATE bits, bool fromCursor);
  void buildModuleButtons();

  // ---- hooks of the link supervision, the popup relay and the update
  // relay ----
  void keepAlive();
  void deliverPopups();
  void checkUpdates();
  LONG readShellChannel(const TAVRIS::CMuxInfo& info);
  LONG readUpdateChannel(const TAVRIS::CMuxInfo& info);
  // A switch target's name in the debug output.
  std::wstring targetName(int target);
  void deliverPopup(const PendingPopup& popup);
  // The channel-7 messages of ProcessUpdate ("UpdateQueue" thread).
  void startTransfer(const TAVRIS::CMuxInfo& info);
  void nextChunk(const TAVRIS::CMuxInfo& info);
  void endTransfer(const TAVRIS::CMuxInfo& info);
  void writeCustomerFile(const TAVRIS::CMuxInfo& info);
  int sendUpdateResponse(bool success);
  int sendUpdateAccept(int number);
  static DWORD WINAPI SkxUpdateThreadProc(LPVOID self);

  // Filled on module threads, emptied on the home view's thread.
  std::mutex popupLock;
  std::list<PendingPopup> pendingPopups;
  // Written by closing requests on module threads, acted on by the home
  // thread at its next tick.
  std::atomic<int32_t> stage{STAGE_LOAD_MODULES};
  std::vector<BaseApp*> modules;
  // Set back by closing requests on module threads too.
  std::atomic<size_t> cursor{0};
  ModuleID startModule = LANDINGID;
  int currentModule = 0;
  int previousModule = 0;
  int keepAliveCountdown = 15;
  std::atomic<bool> mmiUpdateReady{false};
  std::atomic<bool> skxUpdateReady{false};
  unsigned int lastApplications = 0;
  // Running-stage ticks, for the periodic update checks.
  uint32_t runningTicks = 0;
  int pendingActivity = 0;
  std::unique_ptr<MMIUpdate> transfer;
  std::unique_ptr<UpdateQueue> updateQueue;
  uint8_t keepAliveSequence = 0;
  bool sendFailed = false;
  bool sequenceError = false;
};

}  // namespace MMI
