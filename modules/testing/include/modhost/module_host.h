// The module test harness: a headless host that plays the home screen's
// part for plug-in modules. It prepares a device root (scripts/install-mmi,
// the registry, the MMI log folder), runs the process on manual time, loads
// plug-ins by file name as the home screen does, records every call of the
// host interface, puts a scripted telematics unit (ChannelPeer) under the
// channel layer and writes what happened as transcript lines, in order.
//
// Threads: one test thread drives the host (every public function); the
// host owns a window on a thread of its own (the home screen's window, to
// which the head unit's notices go). Every driving call returns once what
// it set off has been handed on: ticks, injections, states and sends.
// Inject only from the driving thread, never from a module's UI thread.
#pragma once

#include <framelink/cmux.h>
#include <panelcore/base_app.h>
#include <panelcore/mmi_app_notification.h>
#include <panelcore/postbag_data.h>

#include <platform/clock.h>
#include <platform/testing.h>
#include <platform/win32.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace modhost {

// Transcript lines, in the order their events happened.
class Transcript {
 public:
  void Add(std::string line);
  std::vector<std::string> Take();
  std::vector<std::string> All() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
  size_t taken_ = 0;
};

// "2024-01-01 12:00:00" (or with a "T"); nullopt when it does not parse.
std::optional<SYSTEMTIME> ParseUtc(const std::string& text);

// The telematics unit below the channel layer: it records every message
// the MMI sends and every open and close it asks for, answers an open with
// 0xFF01 and a close with 0xFF00 (unless told to stay silent on a channel)
// and drops messages on channels it has not opened, as the multiplexer
// would. Its answers wait until the host delivers them from the driving
// thread once the process has settled, as a unit's answer comes after the
// request's caller went on (a module closes, then unsubscribes). One per
// process: the channel layer's hooks are plain functions.
class ChannelPeer {
 public:
  explicit ChannelPeer(Transcript& transcript);
  ~ChannelPeer();
  ChannelPeer(const ChannelPeer&) = delete;
  ChannelPeer& operator=(const ChannelPeer&) = delete;

  // Whether the peer answers the channel's opens and closes.
  void SetSilent(int channel, bool silent);
  bool IsOpen(int channel) const;
  // A message of the unit, handed to the channel layer as the multiplexer
  // would hand it; the caller then settles.
  void Deliver(int channel, uint16_t cmd, const std::vector<uint8_t>& payload);
  // Delivers the answers to opens and closes asked for so far; false when
  // there were none.
  bool DeliverAnswers();

 private:
  static int Send(TAVRIS::CMuxInfo* info);
  static int Control(TAVRIS::CMuxChannel channel, bool on);

  Transcript& transcript_;
  mutable std::mutex lock_;
  std::set<int> open_;
  std::set<int> silent_;
  std::vector<std::pair<int, uint16_t>> answers_;
};

// One recorded call of the host interface.
struct HostCall {
  std::string name;  // "notifyAppChange", "showPopup", ...
  std::string line;  // the call with its arguments, as the transcript shows it
};

struct LoadedModule {
  std::wstring name;
  HMODULE library = nullptr;
  MMI::BaseApp* app = nullptr;
  MMI::ModuleID id = MMI::NOMODULEID;
};

// How a host runs. The default is the harness: manual time and the
// scripted unit. Without them the host runs on real time over whatever
// link the test starts (Tick is then not available).
struct HostOptions {
  bool manualTime = true;
  bool scriptedUnit = true;
};

class ModuleHost : public MMI::IMMIAppNotification {
 public:
  // 2024-01-01 12:00:00 UTC.
  static SYSTEMTIME DefaultStart();

  // HEADUNIT_ROOT when set (kept as it is), else a fresh temporary root.
  // `buildDir`: where lib/, mmi/ and the plug-ins are (default: the one
  // this harness was built in).
  explicit ModuleHost(const SYSTEMTIME& startUtc = DefaultStart(), std::filesystem::path buildDir = {},
                      HostOptions options = {});
  virtual ~ModuleHost();
  ModuleHost(const ModuleHost&) = delete;
  ModuleHost& operator=(const ModuleHost&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  Transcript& Log() { return transcript_; }
  // The scripted unit (none over a real link).
  ChannelPeer& Peer() { return *peer_; }
  // Null on real time.
  hu::ManualClock* Clock() { return clock_.get(); }

  // ---- the home screen's part ----
  // Installs "<name>.dll" (lib<name>.so of the build unless `library` is
  // given) and loads it as the home screen does; null, with Error() telling
  // why, when any step fails.
  MMI::BaseApp* Load(const std::wstring& name, unsigned mask = 0, bool noDriving = false,
                     const std::filesystem::path& library = {});
  const std::string& Error() const { return error_; }
  // Copies the library to "<name>.dll" in the code base, as install-mmi does.
  bool Install(const std::wstring& name, const std::filesystem::path& library = {});
  // Whether Load sends 0x100000 (the start that starts the view timer).
  void SetStartOnLoad(bool start) { startOnLoad_ = start; }
  LoadedModule* Find(MMI::ModuleID id);
  LoadedModule* Find(const std::wstring& name);
  // The module's view window (its title is the module name).
  HWND ViewWindow(MMI::ModuleID id);
  // STATE bits sent (waiting) from the host's thread, or posted.
  void State(MMI::ModuleID id, MMI::STATE bits, bool post = false);
  // A window message posted to the module's view, handled before this returns.
  void Post(MMI::ModuleID id, UINT message, WPARAM wParam, LPARAM lParam = 0);
  // The stop, close and free of every loaded module, as the home screen
  // closes down; true when every module reached status 5.
  bool Close();

  // ---- time and the unit ----
  // n periods of manual time, each settled; relayed popups go out first.
  // Manual time only.
  void Tick(int n, DWORD periodMs = 1000);
  // Lets what was set off finish: channel deliveries, sends, posted work.
  bool Settle();
  // The UTC of the layer (SetSystemTime: the manual clock's UTC moves).
  void SetUtc(const SYSTEMTIME& utc);
  // The status word of the unit's keepalive answer.
  void SetCMuxStatus(int status);
  // A message from the unit, returned once the channel's readers returned.
  void Inject(int channel, uint16_t cmd, const std::vector<uint8_t>& payload);

  // ---- what modules get from the host ----
  void SetBroadcast(bool on) { broadcast_ = on; }
  void SetSwitchEmulation(bool on) { switchEmulation_ = on; }
  void SetRelay(bool on) { relay_ = on; }
  void OverrideEnabled(MMI::ModuleID id, bool enabled) { enabledOverride_[id] = enabled; }
  void OverrideAppName(MMI::ModuleID id, std::wstring name) { nameOverride_[id] = std::move(name); }
  std::vector<HostCall> Calls() const;

  // Runs fn on the host's window thread and waits.
  void RunOnHostThread(std::function<void()> fn);

  // ---- IMMIAppNotification ----
  void notifyAppChange(MMI::ModuleID module, int parameter) override;
  void notifyNewState(MMI::STATE bits) override;
  bool IsAppEnabled(MMI::ModuleID module) override;
  bool IsMMIUpdateAvailable() override;
  bool IsSKXUpdateAvailable() override;
  std::wstring getTranslatedAppName(MMI::ModuleID module) override;
  std::wstring getAppName(MMI::ModuleID module) override;
  void startMMIUpdate() override;
  void startSKXUpdate() override;
  void showPopup(MMI::ModuleID module, MMI::WarningMsgCategory category, MMI::warningPriority priority, HWND window,
                 std::wstring icon, std::wstring moduleName, std::wstring text, MMI::PostbagButtons buttons,
                 DWORD value1, DWORD value2, DWORD value3, int countdown, MMI::PostbagUrgent urgent) override;
  void exit() override;
  void exitMMI() override;
  void switchToModule(int request, int argument) override;

 private:
  struct Popup {
    MMI::ModuleID module;
    MMI::WarningMsgCategory category;
    MMI::warningPriority priority;
    MMI::PostbagData data;
  };
  void Record(const std::string& name, const std::string& line, bool transcribe);
  void Prepare();
  bool WaitStatus(MMI::BaseApp* app, MMI::STATUS status);
  bool Advance0();
  void RelayPopups();
  void HostLoop();
  static LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  std::filesystem::path buildDir_;
  std::unique_ptr<hu::TempDeviceRoot> tempRoot_;
  std::filesystem::path root_;
  std::unique_ptr<hu::ManualClock> clock_;
  Transcript transcript_;
  std::unique_ptr<ChannelPeer> peer_;
  std::string error_;
  std::vector<LoadedModule> modules_;
  MMI::ModuleID front_ = MMI::LANDINGID;

  bool broadcast_ = true;
  bool switchEmulation_ = true;
  bool relay_ = true;
  bool startOnLoad_ = true;
  std::map<MMI::ModuleID, bool> enabledOverride_;
  std::map<MMI::ModuleID, std::wstring> nameOverride_;

  mutable std::mutex lock_;
  std::vector<HostCall> calls_;
  std::deque<Popup> popups_;

  std::thread hostThread_;
  HWND hostWindow_ = nullptr;
};

}  // namespace modhost
