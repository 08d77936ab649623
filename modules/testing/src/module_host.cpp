// The module test harness's host; see <modhost/module_host.h>.
#include <modhost/module_host.h>

#include <panelcore/application_status.h>
#include <panelcore/audio_player.h>
#include <panelcore/model.h>
#include <panelwire/comm_protocol.h>

#include <platform/format.h>
#include <platform/modules.h>
#include <platform/registry.h>
#include <platform/sim.h>
#include <platform/text.h>
#include <xaml/xr.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>

// Loads plug-in modules, drives them and keeps a transcript of what they ask for. The constructor
// builds the surroundings in order: device root, clock, XAML runtime, scripted unit, window
// thread; the destructor closes the modules first and lets the clock go last. Driving calls such
// as State, Post, Tick and Inject set something off and then call Settle, which repeats clock
// steps of 0 ms and deliveries of the unit's answers until nothing is left. Calls from modules
// arrive in the IMMIAppNotification overrides and are recorded under lock_. Popups are queued
// there and relayed at the next Tick.
extern char** environ;

namespace modhost {

namespace fs = std::filesystem;

namespace {

// The wide form goes to the model and the library path, the narrow one to the environment. Both
// must name the folder that Install copies into, user/DUNVEL/Apps/MMI below the root.
constexpr wchar_t kCodeBase[] = L"\\user\\DUNVEL\\Apps\\MMI\\";
constexpr char kCodeBaseEnv[] = "\\user\\DUNVEL\\Apps\\MMI\\";
constexpr wchar_t kTimeKey[] = L"SOFTWARE\\Ostravelt\\ThirdPartyApp\\HARBINET";
constexpr wchar_t kTimeValue[] = L"WhoControlsTheSystemTime";
// The head unit's notices that grant and take back the audio.
constexpr UINT kAudioAllowed = 0x5406;
constexpr UINT kAudioReleased = 0x5407;
// lParam carries a pointer to a std::function owned by the sender, so this message may be sent but
// not posted.
constexpr UINT kRunOnHost = WM_APP + 0x60;
// STATE bits the home screen sends besides those of <panelcore/module_state.h>.
constexpr MMI::STATE kStateRunning = 0x200;
constexpr MMI::STATE kStateShowActivity = 0x8002;
// Bounds of host time for what the harness waits for.
constexpr int kLoadWaitMs = 20000;
constexpr int kSettleRounds = 10000;
// The channel layer's idle look on manual time: once a period of Tick
// rather than fifty times, each a step that wakes its eighteen threads.
// Every put wakes a queue at once, so no message waits for the look.
constexpr DWORD kManualIdleLookMs = 1000;

// Null outside a peer's lifetime; the hooks then return 0 and write no transcript line.
ChannelPeer* g_peer = nullptr;

// Bytes 0x3F 0x41 give "3f 41". With length 0 the pointer is not read, so null is allowed.
std::string Hex(const uint8_t* data, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) out += hu::ms_format(i ? " %02x" : "%02x", data[i]);
  return out;
}

// Runs a program and waits for it. args[0] has to be a path, since posix_spawn does not search
// PATH.
bool Spawn(const std::vector<std::string>& args, std::string& error) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output is discarded, because modhost writes its transcript to the same
  // stream; its error output stays visible.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int made = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (made != 0) {
    error = "cannot run " + args[0];
    return false;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code and counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = args[0] + " failed";
    return false;
  }
  return true;
}

}  // namespace

// ---- Transcript ----

void Transcript::Add(std::string line) {
  std::lock_guard<std::mutex> hold(lock_);
  lines_.push_back(std::move(line));
}

// Gives the lines added since the last Take and leaves them stored for All. With five lines and
// taken_ at 3 it returns the last two and sets taken_ to 5; a second call returns none.
std::vector<std::string> Transcript::Take() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> fresh(lines_.begin() + static_cast<long>(taken_), lines_.end());
  taken_ = lines_.size();
  return fresh;
}

std::vector<std::string> Transcript::All() const {
  std::lock_guard<std::mutex> hold(lock_);
  return lines_;
}

std::optional<SYSTEMTIME> ParseUtc(const std::string& text) {
  int y, mo, d, h, mi, s;
  char sep = 0;
  // %c accepts whatever stands between date and time, so the separator is checked afterwards.
  // Seven is the number of fields that must be read.
  if (std::sscanf(text.c_str(), "%d-%d-%d%c%d:%d:%d", &y, &mo, &d, &sep, &h, &mi, &s) != 7) return std::nullopt;
  // The ranges are checked before the casts to WORD, where a negative number would wrap.
  // "2024-13-01 12:00:00" yields seven fields but fails on the month. 1601 is the first year a
  // FILETIME can hold.
  if ((sep != ' ' && sep != 'T') || y < 1601 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 ||
      s > 59 || h < 0 || mi < 0 || s < 0) {
    return std::nullopt;
  }
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(y);
  t.wMonth = static_cast<WORD>(mo);
  t.wDay = static_cast<WORD>(d);
  t.wHour = static_cast<WORD>(h);
  t.wMinute = static_cast<WORD>(mi);
  t.wSecond = static_cast<WORD>(s);
  return t;
}

// ---- ChannelPeer ----

ChannelPeer::ChannelPeer(Transcript& transcript) : transcript_(transcript) {
  // Set before the hooks are registered, so that a send arriving at once finds the peer; the
  // destructor goes the other way round.
  g_peer = this;
  MMI::CommProtocol* protocol = MMI::CommProtocol::getInstance();
  protocol->Outgoing().SetSendFunction(&ChannelPeer::Send);
  protocol->SetControlFunction(&ChannelPeer::Control);
}

ChannelPeer::~ChannelPeer() {
  MMI::CommProtocol* protocol = MMI::CommProtocol::getInstance();
  protocol->Outgoing().SetSendFunction(nullptr);
  protocol->SetControlFunction(nullptr);
  g_peer = nullptr;
}

void ChannelPeer::SetSilent(int channel, bool silent) {
  std::lock_guard<std::mutex> hold(lock_);
  if (silent) {
    silent_.insert(channel);
  } else {
    silent_.erase(channel);
  }
}

bool ChannelPeer::IsOpen(int channel) const {
  std::lock_guard<std::mutex> hold(lock_);
  return open_.count(channel) != 0;
}

void ChannelPeer::Deliver(int channel, uint16_t cmd, const std::vector<uint8_t>& payload) {
  TAVRIS::CMuxInfo info{};
  info.ch = channel;
  info.cmd = cmd;
  // The length field has 16 bits, so a payload must not exceed 65535 bytes.
  info.length = static_cast<uint16_t>(payload.size());
  info.pData = payload.empty() ? nullptr : const_cast<uint8_t*>(payload.data());
  MMI::CommProtocol::getInstance()->ReadInfo(info);
}

// Answers the length for an open channel and 0 for a dropped message. Command 0x413F without data
// on closed channel 10 reads "send ch=10 cmd=413F len=0 data= dropped".
int ChannelPeer::Send(TAVRIS::CMuxInfo* info) {
  ChannelPeer* peer = g_peer;
  if (peer == nullptr) return 0;
  const bool open = peer->IsOpen(info->ch);
  peer->transcript_.Add(hu::ms_format("send ch=%d cmd=%04X len=%d data=", info->ch, info->cmd, info->length) +
                        Hex(info->pData, info->pData ? info->length : 0) + (open ? "" : " dropped"));
  return open ? info->length : 0;
}

// Called on a module's UI thread: the answer is kept for the driving
// thread, never given here.
int ChannelPeer::Control(TAVRIS::CMuxChannel channel, bool on) {
  ChannelPeer* peer = g_peer;
  if (peer == nullptr) return 0;
  peer->transcript_.Add(hu::ms_format("control ch=%d on=%d", static_cast<int>(channel), on ? 1 : 0));
  bool answer;
  {
    std::lock_guard<std::mutex> hold(peer->lock_);
    // On a silent channel the request is transcribed, but open_ stays as it was and no answer is
    // queued. A channel silent since before its first open therefore drops what is sent on it.
    answer = peer->silent_.count(channel) == 0;
    if (answer && on) peer->open_.insert(channel);
    if (answer && !on) peer->open_.erase(channel);
  }
  if (answer) {
    std::lock_guard<std::mutex> hold(peer->lock_);
    peer->answers_.emplace_back(channel, on ? TAVRIS::CMUX_CMD_CHANNEL_OPENED : TAVRIS::CMUX_CMD_CHANNEL_CLOSED);
  }
  return 0;
}

bool ChannelPeer::DeliverAnswers() {
  std::vector<std::pair<int, uint16_t>> due;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Swapped out so that lock_ is free during delivery: a reader may open a channel or send in
    // response, and Control and Send both take the lock. Answers queued meanwhile wait for the
    // next call.
    due.swap(answers_);
  }
  for (const auto& [channel, cmd] : due) Deliver(channel, cmd, {});
  return !due.empty();
}

// ---- ModuleHost ----

SYSTEMTIME ModuleHost::DefaultStart() { return *ParseUtc("2024-01-01 12:00:00"); }

// A failed preparation does not throw: the host is still built, and the caller has to look at
// Error() before loading anything.
ModuleHost::ModuleHost(const SYSTEMTIME& startUtc, fs::path buildDir, HostOptions options)
    : buildDir_(buildDir.empty() ? fs::path(MODHOST_BUILD_DIR) : std::move(buildDir)) {
  // An empty variable counts as unset. With a given root tempRoot_ stays null, so the host has no
  // temporary folder to manage.
  if (const char* given = std::getenv("HEADUNIT_ROOT"); given != nullptr && *given != '\0') {
    root_ = given;
    fs::create_directories(root_);
  } else {
    tempRoot_ = std::make_unique<hu::TempDeviceRoot>();
    root_ = tempRoot_->path();
  }
  Prepare();
  // Manual time from here on: every thread below waits on it.
  if (options.manualTime) {
    clock_ = std::make_unique<hu::ManualClock>(0, startUtc);
    MMI::CommProtocol::SetIdleLook(kManualIdleLookMs);
  } else {
    SetSystemTime(&startUtc);
  }
  setenv("HEADUNIT_CODEBASE", kCodeBaseEnv, 1);
  XamlRuntimeInitialize();
  MMI::Model::getInstance()->SetCodeBase(kCodeBase);
  if (options.scriptedUnit) peer_ = std::make_unique<ChannelPeer>(transcript_);

  // Started last, when the clock, the runtime and the unit that its work may reach exist.
  hostThread_ = std::thread([this] { HostLoop(); });
  Advance0();
  // RunOnHostThread and ViewWindow depend on hostWindow_, so construction waits until the new
  // thread has published it.
  hu::WaitUntil([this] {
    std::lock_guard<std::mutex> hold(lock_);
    return hostWindow_ != nullptr;
  });
  Settle();
}

ModuleHost::~ModuleHost() {
  // Closing needs the host thread, which handles the stop messages, and the unit, which answers
  // the modules' channel closes; so it comes before either goes.
  Close();
  if (hostWindow_) PostMessage(hostWindow_, WM_CLOSE, 0, 0);
  if (hostThread_.joinable()) {
    Advance0();
    hostThread_.join();
  }
  peer_.reset();
  XamlRuntimeUninitialize();
  // Last, since the threads ended above wait on manual time.
  clock_.reset();
}

void ModuleHost::Prepare() {
  fs::create_directories(root_ / "user/DUNVEL/Logs");
  // An existing Resources folder marks a root that is already installed, so a kept root is not
  // installed again.
  if (!fs::exists(root_ / "user/DUNVEL/Apps/MMI/Resources")) {
    std::string failure;
    if (!Spawn({(fs::path(MODHOST_SOURCE_DIR) / "scripts/install-mmi").string(), "--root", root_.string(),
                "--build-dir", buildDir_.string()},
               failure)) {
      // Kept for Error(); the registry value below is written even then.
      error_ = failure;
    }
  }
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTimeKey, 0, nullptr, 0, 0, nullptr, &key, &disposition) == ERROR_SUCCESS) {
    const DWORD one = 1;
    RegSetValueExW(key, kTimeValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
  }
}

void ModuleHost::HostLoop() {
  WNDCLASS wc{};
  wc.lpfnWndProc = &ModuleHost::HostProc;
  wc.lpszClassName = L"ModHostWindow";
  (void)RegisterClass(&wc);
  HWND window = CreateWindow(L"ModHostWindow", L"Landing", WS_POPUP, 0, 0, 800, 480, nullptr, nullptr, nullptr, this);
  SetWindowLongPtr(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // Set before the window is published, so the constructor does not return before notices have a
  // target.
  MMI::ApplicationStatus::setHwnd(window);
  {
    std::lock_guard<std::mutex> hold(lock_);
    hostWindow_ = window;
  }
  // Ends when the WM_CLOSE branch posts the quit message, for which GetMessage answers 0; the
  // destructor's join relies on that.
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
}

LRESULT CALLBACK ModuleHost::HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Runs while the sender is still waiting in SendMessage, which keeps the function object
    // alive.
    case kRunOnHost:
      (*reinterpret_cast<std::function<void()>*>(lParam))();
      return 1;
    case kAudioAllowed:
      MMI::AudioPlayer::SetEnabled(true);
      return 0;
    case kAudioReleased:
      MMI::AudioPlayer::SetEnabled(false);
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

void ModuleHost::RunOnHostThread(std::function<void()> fn) {
  // SendMessage returns after fn has run, so passing the address of a parameter works, and callers
  // may capture their locals by reference.
  SendMessage(hostWindow_, kRunOnHost, 0, reinterpret_cast<LPARAM>(&fn));
}

// A step of 0 ms gives waiting threads their turn without moving manual time. On real time there
// is nothing to step and the answer is true.
bool ModuleHost::Advance0() { return clock_ ? clock_->Advance(0) : true; }

// Repeats until the clock, the channel layer and the unit's answers are all quiet; false when that
// does not happen in time.
bool ModuleHost::Settle() {
  MMI::CommProtocol* protocol = MMI::CommProtocol::getInstance();
  // On real time the same test is polled. Delivered answers make it false, so what they set off is
  // waited for as well.
  if (!clock_) return hu::WaitUntil([&] { return protocol->Settled() && !(peer_ && peer_->DeliverAnswers()); });
  for (int round = 0; round < kSettleRounds; ++round) {
    const bool settled = clock_->Advance(0);
    // The clock is asked a second time because the channel layer may have woken a thread between
    // the first step and its own check.
    if (settled && protocol->Settled() && clock_->Advance(0)) {
      // Delivering answers begins another round, since readers react to them: MMITest answers
      // 0xFF01 with a request, which has to be through before this returns.
      if (!peer_ || !peer_->DeliverAnswers()) return true;
      continue;
    }
    std::this_thread::yield();
  }
  // Reached after 10000 rounds. Rounds that delivered answers count too, so a module that keeps
  // reopening a channel cannot hang the test.
  std::fprintf(stderr, "modhost: the process did not settle\n");
  return false;
}

// "MMITest" is copied from lib/libMMITest.so to MMITest.dll in the code base, replacing the copy
// of an earlier run. A failed copy sets error_ and does not throw.
bool ModuleHost::Install(const std::wstring& name, const fs::path& library) {
  const fs::path from = library.empty() ? buildDir_ / "lib" / ("lib" + hu::WideToUtf8(name) + ".so") : library;
  std::error_code failed;
  fs::copy_file(from, root_ / "user/DUNVEL/Apps/MMI" / (hu::WideToUtf8(name) + ".dll"),
                fs::copy_options::overwrite_existing, failed);
  if (failed) error_ = "cannot install " + from.string() + ": " + failed.message();
  return !failed;
}

bool ModuleHost::WaitStatus(MMI::BaseApp* app, MMI::STATUS status) {
  return hu::WaitUntil(
      [&] {
        // The clock is stepped inside the poll, because on manual time the module's threads would
        // otherwise not get on towards the status.
        Advance0();
        return app->GetStatus() == status;
      },
      kLoadWaitMs);
}

MMI::BaseApp* ModuleHost::Load(const std::wstring& name, unsigned mask, bool noDriving, const fs::path& library) {
  error_.clear();
  if (!Install(name, library)) return nullptr;
  const std::wstring path = std::wstring(kCodeBase) + name + L".dll";
  HMODULE handle = LoadLibraryW(path.c_str());
  if (handle == nullptr) {
    error_ = "Cannot load library: " + hu::WideToUtf8(path);
    return nullptr;
  }
  auto getInstance = reinterpret_cast<MMI::BaseApp* (*)()>(GetProcAddressW(handle, L"GetInstance"));
  MMI::BaseApp* app = getInstance ? getInstance() : nullptr;
  if (app == nullptr) {
    error_ = getInstance ? "GetInstance answered null" : "no GetInstance";
    FreeLibrary(handle);
    return nullptr;
  }
  // Mask and driving flag are set before Load, so they hold from the module's first step.
  app->SetDisableMask(mask);
  app->SetNoDriving(noDriving);
  bool loaded = false;
  RunOnHostThread([&] { loaded = app->Load(this); });
  // The wait is skipped when Load itself refuses, so such a failure is reported at once and not
  // after 20 seconds.
  if (!loaded || !WaitStatus(app, MMI::STATUS_INITIALIZED)) {
    error_ = hu::ms_format("%s did not load (status %d)", hu::WideToUtf8(name).c_str(), app->GetStatus());
    return nullptr;
  }
  // Listed once initialized: until then Find does not know the module, and getAppName answers
  // "Unknown" unless a name is overridden. It must be listed before the states below, whose
  // handling may call back into the host.
  modules_.push_back({name, handle, app, app->GetModuleID()});
  // The translation is sent and waited for, so the texts are in place before the two posted states
  // that follow.
  RunOnHostThread([&] { app->NewState(MMI::STATE_TRANSLATE, true); });
  app->NewState(kStateRunning, false);
  if (startOnLoad_) app->NewState(MMI::STATE_START_GUI, false);
  Settle();
  return app;
}

// The pointer leads into modules_: a later Load may move the elements and Close removes them, so
// it must not be kept across either.
LoadedModule* ModuleHost::Find(MMI::ModuleID id) {
  for (LoadedModule& m : modules_) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

LoadedModule* ModuleHost::Find(const std::wstring& name) {
  for (LoadedModule& m : modules_) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

HWND ModuleHost::ViewWindow(MMI::ModuleID id) {
  LoadedModule* module = Find(id);
  if (module == nullptr) return nullptr;
  wchar_t title[64];
  // Walks the top-level windows from the first sibling of the host's window. The buffer holds 63
  // characters and the terminator, so a longer module name would not match.
  for (HWND w = GetWindow(hostWindow_, GW_HWNDFIRST); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
    if (GetWindowText(w, title, 64) > 0 && module->name == title) return w;
  }
  return nullptr;
}

void ModuleHost::State(MMI::ModuleID id, MMI::STATE bits, bool post) {
  if (LoadedModule* module = Find(id)) {
    if (post) {
      module->app->NewState(bits, false);
    } else {
      RunOnHostThread([&] { module->app->NewState(bits, true); });
    }
    // Remembers the module shown, which notifyAppChange hides on the next switch.
    if (bits & MMI::STATE_SHOW) front_ = id;
  }
  Settle();
}

void ModuleHost::Post(MMI::ModuleID id, UINT message, WPARAM wParam, LPARAM lParam) {
  if (HWND window = ViewWindow(id)) PostMessage(window, message, wParam, lParam);
  Settle();
}

bool ModuleHost::Close() {
  if (modules_.empty()) return true;
  // All modules are stopped before one is closed, and Settle then lets their last sends and
  // channel closes finish.
  for (LoadedModule& m : modules_) RunOnHostThread([&] { m.app->NewState(MMI::STATE_STOP_GUI, true); });
  Settle();
  for (LoadedModule& m : modules_) {
    // A module that did not reach the stopped status gets no close; the wait below then runs out
    // and Close answers false.
    if (m.app->GetStatus() == MMI::STATUS_STOPPED) m.app->NewState(MMI::STATE_CLOSE_GUI, false);
  }
  bool closed = true;
  // WaitStatus stands left of &&, so the remaining modules are still waited for after one has
  // failed.
  for (LoadedModule& m : modules_) closed = WaitStatus(m.app, MMI::STATUS_WINDOW_CLOSED) && closed;
  Settle();
  // Unlike the home screen, which leaves them to the process's end, the
  // module objects go before their libraries: leak checks then see only
  // what a module itself lost.
  if (closed) {
    for (LoadedModule& m : modules_) {
      if (auto deInstance = reinterpret_cast<void (*)()>(GetProcAddressW(m.library, L"DeInstance"))) {
        RunOnHostThread(deInstance);
      }
      FreeLibrary(m.library);
    }
  }
  // Makes a second Close, such as the destructor's after a test's own, return true at once.
  modules_.clear();
  return closed;
}

void ModuleHost::Tick(int n, DWORD periodMs) {
  if (!clock_) return;
  for (int i = 0; i < n; ++i) {
    // Popups raised during a period go out at the start of the next one; those of the last period
    // stay queued until Tick is called again.
    RelayPopups();
    clock_->Advance(periodMs);
    Settle();
  }
}

void ModuleHost::SetUtc(const SYSTEMTIME& utc) {
  SetSystemTime(&utc);
  Settle();
}

void ModuleHost::SetCMuxStatus(int status) { MMI::Model::getInstance()->SetCMuxStatus(status); }

void ModuleHost::Inject(int channel, uint16_t cmd, const std::vector<uint8_t>& payload) {
  if (!peer_) return;
  peer_->Deliver(channel, cmd, payload);
  Settle();
}

std::vector<HostCall> ModuleHost::Calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

// Calls() returns every recorded call, while the transcript takes those with transcribe set: plain
// queries such as IsMMIUpdateAvailable stay out of it.
void ModuleHost::Record(const std::string& name, const std::string& line, bool transcribe) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back({name, line});
  }
  if (transcribe) transcript_.Add(line);
}

// ---- IMMIAppNotification ----

void ModuleHost::notifyAppChange(MMI::ModuleID module, int parameter) {
  Record("notifyAppChange", hu::ms_format("appchange target=%d flag=%d", module, parameter), true);
  if (!switchEmulation_) return;
  LoadedModule* target = Find(module);
  if (target == nullptr) return;
  // As the home screen: its own thread does the switch, after this call.
  const MMI::ModuleID previous = front_;
  // Parameter 1 asks for the show with 0x8002; other values send the plain show.
  const MMI::STATE bits = parameter == 1 ? kStateShowActivity : MMI::STATE_SHOW;
  target->app->NewState(bits, false);
  // A switch to the module already in front must not hide it again. While the landing page is in
  // front and no module has its id, nothing is hidden.
  if (LoadedModule* left = Find(previous); left != nullptr && previous != module) {
    left->app->NewState(MMI::STATE_HIDE, false);
  }
  front_ = module;
}

void ModuleHost::notifyNewState(MMI::STATE bits) {
  Record("notifyNewState", hu::ms_format("broadcast bits=0x%x", bits), true);
  if (!broadcast_) return;
  for (LoadedModule& m : modules_) {
    // Disabled modules are passed over, although the broadcast is in the transcript either way.
    if (!m.app->IsEnabled()) continue;
    // A broadcast with the translate bit is reduced to that bit; the others set with it are not
    // passed on.
    if (bits & MMI::STATE_TRANSLATE) {
      m.app->NewState(MMI::STATE_TRANSLATE, false);
    } else {
      m.app->NewState(bits, false);
    }
  }
}

bool ModuleHost::IsAppEnabled(MMI::ModuleID module) {
  // An override wins even for the landing page, which otherwise counts as enabled without being
  // loaded. An unknown module is not enabled.
  if (auto it = enabledOverride_.find(module); it != enabledOverride_.end()) return it->second;
  if (module == MMI::LANDINGID) return true;
  LoadedModule* m = Find(module);
  return m != nullptr && m->app->IsEnabled();
}

bool ModuleHost::IsMMIUpdateAvailable() {
  Record("IsMMIUpdateAvailable", "IsMMIUpdateAvailable", false);
  return false;
}

bool ModuleHost::IsSKXUpdateAvailable() {
  Record("IsSKXUpdateAvailable", "IsSKXUpdateAvailable", false);
  return false;
}

std::wstring ModuleHost::getTranslatedAppName(MMI::ModuleID module) {
  Record("getTranslatedAppName", hu::ms_format("getTranslatedAppName %d", module), false);
  // No translation takes place: the answer is the override, the module name or "Unknown".
  return getAppName(module);
}

std::wstring ModuleHost::getAppName(MMI::ModuleID module) {
  if (auto it = nameOverride_.find(module); it != nameOverride_.end()) return it->second;
  LoadedModule* m = Find(module);
  return m ? m->name : L"Unknown";
}

void ModuleHost::startMMIUpdate() { Record("startMMIUpdate", "startMMIUpdate", true); }
void ModuleHost::startSKXUpdate() { Record("startSKXUpdate", "startSKXUpdate", true); }

void ModuleHost::showPopup(MMI::ModuleID module, MMI::WarningMsgCategory category, MMI::warningPriority priority,
                           HWND window, std::wstring icon, std::wstring moduleName, std::wstring text,
                           MMI::PostbagButtons buttons, DWORD value1, DWORD value2, DWORD value3, int countdown,
                           MMI::PostbagUrgent urgent) {
  // The transcript names the window by its role, "view", "other" or "0", because a handle would
  // differ from run to run.
  const bool view = window != nullptr && window == ViewWindow(module);
  // Recorded before the strings are moved into the popup data below, and also when relaying is
  // off.
  Record("showPopup",
         hu::ms_format("popup module=%d category=%d priority=%d window=%s icon=", module, category, priority,
                       view ? "view" : (window ? "other" : "0")) +
             hu::JournalQuoted(icon) + " title=" + hu::JournalQuoted(moduleName) + " text=" +
             hu::JournalQuoted(text) +
             hu::ms_format(" buttons=%d values=%x,%x,%x countdown=%d urgent=%d", buttons, value1, value2, value3,
                           countdown, urgent),
         true);
  if (!relay_) return;
  MMI::PostbagData data;
  data.name = std::move(moduleName);
  data.text = std::move(text);
  data.buttons = buttons;
  data.value1 = value1;
  data.value2 = value2;
  data.value3 = value3;
  data.countdown = countdown;
  data.urgent = urgent;
  data.window = window;
  data.icon = std::move(icon);
  // The popup is queued and not relayed here: the caller may be a module's own thread, which would
  // have to wait for the host thread in the middle of its call.
  std::lock_guard<std::mutex> hold(lock_);
  popups_.push_back({module, category, priority, std::move(data)});
}

// What the home screen does with a queued popup: the record to the popup
// module, the category's sound, and the text to the warnings module when
// the popup has a priority.
void ModuleHost::RelayPopups() {
  std::deque<Popup> due;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Emptied under the lock and handled outside it, since the receiving modules may raise popups
    // of their own, which wait for the next Tick.
    due.swap(popups_);
  }
  for (Popup& popup : due) {
    RunOnHostThread([&] {
      if (LoadedModule* postbag = Find(MMI::POSTBAGID)) {
        if (auto add = reinterpret_cast<PFN_AddMessage>(GetProcAddressW(postbag->library, L"AddMessage"))) {
          // The popup module gets a heap copy that the host does not delete; the original is still
          // needed for the warning text below.
          add(new MMI::PostbagData(popup.data));
        }
      }
      // The sound does not depend on a loaded popup module.
      MMI::Model::getInstance()->Sound(popup.category);
      if (popup.priority != 0) {
        if (LoadedModule* warnings = Find(MMI::WARNINGSID)) {
          if (auto add = reinterpret_cast<PFN_AddWarning>(GetProcAddressW(warnings->library, L"AddWarning"))) {
            add(popup.module, popup.data.text);
          }
        }
      }
    });
  }
  if (!due.empty()) Settle();
}

void ModuleHost::exit() { Record("exit", "exit", true); }
void ModuleHost::exitMMI() { Record("exitMMI", "exitMMI", true); }
// Recorded without any switch, unlike notifyAppChange, so front_ stays as it is.
void ModuleHost::switchToModule(int request, int argument) {
  Record("switchToModule", hu::ms_format("switchToModule %d %d", request, argument), true);
}

}  // namespace modhost
