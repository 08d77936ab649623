/*
 * Runs the home screen as a state machine driven by a timer. onInitialize reads the ini file,
 * loads the module libraries and starts the multiplexer; after that each tick runs the handler of
 * the current stage, and setAppState moves on to the next. While running, a tick supervises the
 * link, delivers queued popups and looks for updates. Channel frames come in through ReadInfo, and
 * update commands are worked off in ProcessUpdate. An exit request only changes the stage, so
 * closing channels, waiting for modules and unloading follow in order on later ticks.
 */
#include "landing_logic.h"

#include "customer_file.h"
#include "landing_texts.h"
#include "landing_view.h"
#include "shell_ini.h"

#include <Framehub.h>
#include <panelcore/application_status.h>
#include <panelcore/language_resources.h>
#include <panelcore/model.h>
#include <panelcore/postbag_data.h>
#include <panelcore/settings_list.h>
#include <panelcore/thread_utils.h>
#include <panelwire/comm_protocol.h>
#include <panelwire/mmi_update.h>
#include <panelwire/mmi_utils.h>

#include <platform/atomic_file.h>
#include <platform/debug.h>
#include <platform/files.h>
#include <platform/format.h>
#include <platform/modules.h>
#include <platform/registry.h>
#include <platform/sysinfo.h>
#include <platform/text.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace MMI {

using namespace landing;

namespace {

// Update and shell are opened before the control channel; kCloseOrder is the exact reverse.
constexpr TAVRIS::CMuxChannel kOpenOrder[] = {TAVRIS::CMUX_CH_UPDATE, TAVRIS::CMUX_CH_SHELL, TAVRIS::CMUX_CH_CONTROL};
// Channel 0 first: once the multiplexer is off, the other channels are
// closed without a frame of their own.
constexpr TAVRIS::CMuxChannel kCloseOrder[] = {TAVRIS::CMUX_CH_CONTROL, TAVRIS::CMUX_CH_SHELL,
                                               TAVRIS::CMUX_CH_UPDATE};
constexpr int kMemoryReportTicks = 600;
constexpr int kCloseDownTicks = 5;
constexpr EventType kResetEvent = static_cast<EventType>(2);

// Process-wide counters of the library: the memory report's ticks and the
// close-down countdown, which is never reset.
struct LibraryCounters {
  uint32_t ticks = 0;
  int reports = 0;
  int lastFreeKb = 0;
  int lostKb = 0;
  int closeDown = kCloseDownTicks;
};
LibraryCounters g_counters;  // home view's UI thread only

// Converts to the ANSI code page in two calls, the first only measuring. The length is passed
// explicitly, so no terminating zero is counted into the result. Empty text returns early because
// the API treats a length of zero as an error; a failed measurement gives an empty string.
std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  std::string narrow(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                        nullptr);
  }
  return narrow;
}

// Exact and case-sensitive: "True", "1" or a missing value all count as false.
bool IsTrue(const std::vector<std::wstring>& values, size_t index) {
  return values.size() > index && wcscmp(values[index].c_str(), L"true") == 0;
}

// The whole file, or nothing when it cannot be opened.
bool ReadFileBytes(const std::wstring& path, std::string& bytes) {
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) return false;
  char chunk[4096];
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, got);
  fclose(file);
  return true;
}

bool CanOpenForReading(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // Folders are refused here, before the trial open, so a module line that names one is reported
  // as a missing application.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) return false;
  fclose(file);
  return true;
}

// The driver's last error record as hexadecimal text ("" when none).
std::wstring ErrorRecordText(CommProtocol* protocol) {
  char record[16] = {};
  const int length = protocol->ErrorLogCMux(record);
  std::wstring text;
  for (int i = 0; i < length && i < static_cast<int>(sizeof record); ++i) {
    // Without the cast to unsigned char a byte such as 0xAB could be sign-extended and printed as
    // FFFFFFAB instead of AB.
    text += hu::ms_wformat(L"%02X", static_cast<unsigned char>(record[i]));
  }
  return text;
}

}  // namespace

LandingLogic::LandingLogic() : BaseLogic(nullptr), updateQueue(std::make_unique<UpdateQueue>(this)) {}

LandingLogic::~LandingLogic() = default;

// The cast holds because LandingApp::Run passes a LandingView to startUI; a null view stays null,
// which some callers test for.
LandingView* LandingLogic::landingView() const { return static_cast<LandingView*>(view); }

// ---- the stage and the modules ----

void LandingLogic::setAppState(int newStage) {
  // Every stage change also puts the cursor back to the first module, so a handler that walks the
  // modules from the cursor starts at the beginning of the list. loadModules is the one handler
  // that advances it.
  stage = newStage;
  model->AddLog(kCategory, kAppState, newStage);
  cursor = 0;
}

// Answers null for a module that is not loaded. The home screen is not an entry of the list, so
// callers that accept LANDINGID handle it apart from this search.
BaseApp* LandingLogic::findModule(ModuleID module) {
  for (BaseApp* app : modules) {
    if (app->GetModuleID() == module) return app;
  }
  return nullptr;
}

// The cursor is read once, before the loop; without fromCursor the state goes to every loaded
// module, enabled or not.
void LandingLogic::postToModules(STATE bits, bool fromCursor) {
  for (size_t i = fromCursor ? cursor.load() : 0; i < modules.size(); ++i) modules[i]->NewState(bits, false);
}

void LandingLogic::buildModuleButtons() {
  if (LandingView* home = landingView()) home->buildModuleButtons(modules);
}

// ---- start-up ----

void LandingLogic::onInitialize() {
  if (!MMIUtils::Exists(model->GetLogBase())) MMIUtils::CreateDirectoryW(model->GetLogBase());
  model->AddLog(kCategory, kAppStartup, model->GetAppVersion().toString(), model->GetOSVersionText().c_str());
  // Without a usable ini file the load and start stages are skipped, and the next tick goes
  // straight to unloading.
  if (!readShellIni()) {
    setAppState(STAGE_UNLOAD);
    return;
  }
  // A failure here is only logged and start-up goes on, so the home screen and its modules come up
  // even without a working link.
  const int result = protocol->InitCMux(getComPort(), 0, model->cmuxLogEnabled());
  if (result != 0) model->AddLog(kCategory, kInitCMuxFailed, result, ErrorRecordText(protocol).c_str());
  Start(GetInstance());
  vlog(std::wstring(82, L'=').c_str());
  ApplicationStatus::setHwnd(view->getHWND());
  SettingsList settings(false);
  ApplicationStatus::updateSettings(&settings);
  model->saveSettings(&settings);
  ApplicationStatus::updateValues();
  landingView()->updateNavigation();
  keepAliveSequence = 0;
  sendFailed = false;
  sequenceError = false;
  model->SetCMuxStatus(1);
  // Comes last: from the next tick on the timer begins to load modules, which relies on the
  // settings and link state prepared above.
  setAppState(STAGE_LOAD_MODULES);
}

int LandingLogic::getComPort() {
  int port = model->GetPlatform() == 1 ? 1 : 20;
  DWORD configured = 0;
  // Only a 32-bit number replaces the default.
  if (hu::RegReadDword(HKEY_LOCAL_MACHINE, kHarbinetKey, kComPortValue, configured) == ERROR_SUCCESS) {
    port = static_cast<int>(configured);
  }
  model->AddLog(kCategory, kUsingCom, port);
  return port;
}

// Answers false when the file cannot be opened or a line's module cannot be loaded; the first such
// line ends the reading. An exception is logged but still answers true, so the modules gathered up
// to then are started.
bool LandingLogic::readShellIni() {
  std::string bytes;
  if (!ReadFileBytes(model->GetCodeBase() + kShellIni, bytes)) {
    model->AddLog(kCategory, kNoIni);
    return false;
  }
  try {
    for (const ShellIniLine& line : ParseShellIni(bytes)) {
      if (!applyShellIniLine(line)) return false;
    }
  } catch (...) {
    model->AddLog(kCategory, kCannotLoadModules);
  }
  return true;
}

// Applies one line by its key. A key not named here makes the line a module line, so a new keyword
// needs its own branch before the last else; otherwise its first value is taken for a library name
// and start-up fails when there is no such file.
bool LandingLogic::applyShellIniLine(const ShellIniLine& line) {
  const std::vector<std::wstring>& values = line.values;
  if (line.key == L"Time") {
    // Six numbers or nothing: a short line has no defined meaning.
    if (values.size() >= 6) {
      // The line's values are handed over in reverse order, the sixth first and the first last.
      model->setUTC(model->getTicks(_wtoi(values[5].c_str()), _wtoi(values[4].c_str()), _wtoi(values[3].c_str()),
                                    _wtoi(values[2].c_str()), _wtoi(values[1].c_str()), _wtoi(values[0].c_str())));
    }
  } else if (line.key == L"Customer") {
    std::wstring folder = values.empty() ? std::wstring() : values[0];
    // "\Data" and "\Data\" both become "\Data\Customer\"; a line without a value gives
    // "\Customer\".
    if (folder.empty() || folder.back() != L'\\') folder += L'\\';
    model->SetCustomerFilePath(folder + L"Customer\\");
  } else if (line.key == L"Shell") {
    if (!values.empty()) startModule = static_cast<ModuleID>(model->GetModuleID(Narrow(values[0]).c_str()));
  } else if (line.key == L"EnableExit") {
    // The first value switches the menu item on and the second sets the launcher bypass, so "true"
    // alone enables the item without the bypass. If the first is not "true", the second is not
    // looked at.
    if (IsTrue(values, 0)) {
      const bool bypass = IsTrue(values, 1);
      model->enableExitMenuItem(bypass);
      model->AddLog(kCategory, kEnableExit, bypass ? 1 : 0);
    }
  } else if (line.key == L"Debug") {
    model->setDebugMode(IsTrue(values, 0));
  } else if (line.key == L"EnableCmuxLog") {
    model->enableCmuxLog(IsTrue(values, 0));
    model->AddLog(kCategory, kEnableCmuxLog);
  } else {
    return loadModule(values);
  }
  return true;
}

// Takes the library name from the first value, a hexadecimal disable mask from the third and the
// driving flag from the fourth; the second is not used here. A mask of "1F" disables by the bits
// of 31. A missing or empty mask or flag leaves the module's own setting. A false answer makes
// readShellIni give up the whole start-up.
bool LandingLogic::loadModule(const std::vector<std::wstring>& values) {
  const std::wstring path = model->GetCodeBase() + L"\\" + (values.empty() ? std::wstring() : values[0]);
  if (!CanOpenForReading(path)) {
    model->AddLog(kCategory, kNoApplication, path.c_str());
    return false;
  }
  HMODULE library = LoadLibraryW(path.c_str());
  if (!library) {
    model->AddLog(kCategory, kCannotLoad, path.c_str());
    return false;
  }
  model->AddLog(kCategory, kLoaded, path.c_str());
  // This library's own entry: the relay server the home screen links
  // exports the same name.
  auto getInstance = reinterpret_cast<BaseApp* (*)()>(GetProcAddressW(library, L"GetInstance"));
  BaseApp* app = getInstance ? getInstance() : nullptr;
  if (!app) return false;
  if (values.size() > 2 && !values[2].empty()) {
    app->SetDisableMask(static_cast<unsigned int>(wcstoul(values[2].c_str(), nullptr, 16)));
  }
  if (values.size() > 3 && !values[3].empty()) app->SetNoDriving(_wtoi(values[3].c_str()) != 0);
  // The list keeps the order of the ini lines, and loading, starting and unloading follow it.
  modules.push_back(app);
  return true;
}

// ---- the timer: memory report and stages ----

void LandingLogic::onTimerExpired() {
  reportMemory();
  runStage();
}

// Reports on every 600th tick and counts a tick as one second: the seventh report stands for 4200
// seconds and is logged as 1 hour, 10 minutes, 0 seconds.
void LandingLogic::reportMemory() {
  if (++g_counters.ticks % kMemoryReportTicks != 0) return;
  MEMORYSTATUS memory{};
  memory.dwLength = sizeof memory;
  GlobalMemoryStatus(&memory);
  const int freeKb = static_cast<int>(memory.dwAvailPhys / 1024);
  // The first report has nothing to compare with and only sets the base. After that the
  // differences add up: 50000 KB free, then 48000, then 49000 gives a loss of 2000 and then 1000.
  // The sum goes below zero when more is free than at the first report.
  if (g_counters.reports > 0) g_counters.lostKb += g_counters.lastFreeKb - freeKb;
  g_counters.lastFreeKb = freeKb;
  const int seconds = ++g_counters.reports * kMemoryReportTicks;
  model->AddLog(kMemoryCategory, kMemoryReport, freeKb, g_counters.lostKb, seconds / 3600, seconds / 60 % 60,
                seconds % 60);
}

// The stage is read once per tick, so a change made inside a handler takes effect on the next
// tick. A closed stage matches no case and the tick does nothing more.
void LandingLogic::runStage() {
  switch (stage.load()) {
    case STAGE_LOAD_MODULES: loadModules(); break;
    case STAGE_START_MODULES: startModules(); break;
    case STAGE_STARTUP: startUp(); break;
    case STAGE_RUNNING: running(); break;
    case STAGE_CLOSE_CHANNELS: closeChannels(); break;
    case STAGE_UNLOAD: unload(); break;
    case STAGE_WAIT_FOR_MODULES: waitForModules(); break;
    default: break;  // closed
  }
}

// Works on one module at a time and at most one step per tick, so pages can load between ticks. A
// module without logic is told to load; once a later tick finds it initialised, it is translated
// and the cursor moves on. Three modules that start without logic need at least seven ticks: two
// each and one to leave the stage.
void LandingLogic::loadModules() {
  if (cursor >= modules.size()) {
    HandleState(STATE_TRANSLATE);
    setAppState(STAGE_START_MODULES);
    return;
  }
  BaseApp* module = modules[cursor];
  switch (module->GetStatus()) {
    case STATUS_NO_LOGIC:
      module->Load(this);
      break;
    case STATUS_INITIALIZED:
      module->NewState(STATE_TRANSLATE, true);
      ++cursor;
      break;
    case STATUS_NO_UI_THREAD:
      // One module without a UI thread ends the whole start-up; the modules after it are not
      // loaded.
      setAppState(STAGE_CLOSE_CHANNELS);
      break;
    default:
      break;  // its page is still loading
  }
}

void LandingLogic::startModules() {
  for (size_t i = cursor; i < modules.size(); ++i) {
    // The same state that running() posts when the set of applications changes; here each module
    // receives it before its GUI starts.
    modules[i]->NewState(0x200, false);
    modules[i]->NewState(STATE_START_GUI, false);
  }
  setAppState(STAGE_STARTUP);
}

void LandingLogic::startUp() {
  // The event is manual-reset, so it stays signalled once set, and closing this handle leaves the
  // other process's own handle valid.
  HANDLE started = CreateEvent(nullptr, TRUE, FALSE, kStartupEvent);
  if (started) {
    // Another process created it first and waits for it.
    if (GetLastError() == ERROR_ALREADY_EXISTS) SetEvent(started);
    CloseHandle(started);
  }
  for (TAVRIS::CMuxChannel channel : kOpenOrder) {
    // The view subscribes before the channel opens, so that it is already registered when the
    // opened notice arrives; readShellChannel answers that notice with the first keep-alive.
    protocol->Subscribe(channel, view);
    protocol->ControlCMux(channel, true);
  }
  model->AddLog(kCategory, kStatusCMux, protocol->GetCMuxModem());
  model->AddLog(kCategory, kSubscribed, GetAppName().c_str());
  model->AddEvent(kResetEvent, std::string("MMI"), "Reset " + Narrow(model->GetAppVersion().toString()));
  BaseApp* start = findModule(startModule);
  // Has to be settled before the first switch: switchToModule uses startModule for target 16 and
  // as the new previous module after target 17.
  if (!start || !start->IsEnabled()) startModule = LANDINGID;
  buildModuleButtons();
  notifyAppChange(startModule, 0);
  ApplicationStatus::appIsReady();
  setAppState(STAGE_RUNNING);
}

void LandingLogic::running() {
  keepAlive();
  deliverPopups();
  const unsigned int applications = model->GetApplications();
  // Modules are told and buttons rebuilt only when the value differs from the last tick's, not on
  // every tick.
  if (applications != lastApplications) {
    lastApplications = applications;
    postToModules(0x200, false);
    buildModuleButtons();
  }
  BaseApp* foreground = findModule(model->GetActiveModuleID());
  // A module in front that stops accepting inputs is replaced on the next tick, without waiting
  // for a user action.
  if (foreground && !foreground->InputsAllowed()) switchToModule(kDrivingFallback, 0);
  checkUpdates();
}

void LandingLogic::closeChannels() {
  for (TAVRIS::CMuxChannel channel : kCloseOrder) {
    // The reverse of startUp: each channel is switched off first and loses its subscriber
    // afterwards.
    protocol->ControlCMux(channel, false);
    protocol->Unsubscribe(channel, view);
  }
  model->AddLog(kCategory, kStatusCMux, protocol->GetCMuxModem());
  model->AddLog(kCategory, kUnsubscribed);
  postToModules(STATE_STOP_GUI, true);
  setAppState(STAGE_WAIT_FOR_MODULES);
}

// Polls the modules until all their windows are closed, moving each stopped one on to closing its
// GUI. The countdown starts at 5 and is lowered before the test, so four ticks poll and the fifth
// gives up waiting, logs and goes on to unload. With no modules loaded the first tick is enough.
void LandingLogic::waitForModules() {
  if (--g_counters.closeDown > 0) {
    size_t closed = 0;
    for (BaseApp* module : modules) {
      const STATUS status = module->GetStatus();
      if (status == STATUS_STOPPED) module->NewState(STATE_CLOSE_GUI, false);
      if (status == STATUS_WINDOW_CLOSED) ++closed;
    }
    if (closed != modules.size()) return;
    model->AddLog(kCategory, kAllClosed);
  } else {
    for (BaseApp* module : modules) {
      const STATUS status = module->GetStatus();
      if (status != STATUS_STOPPED) model->AddLog(kCategory, kForcing, module->GetAppName().c_str(), status);
    }
  }
  setAppState(STAGE_UNLOAD);
}

// The relay server and the multiplexer are stopped before any library is freed. The close state
// for the home view comes last, after the stage is already closed, so a further tick finds nothing
// to do.
void LandingLogic::unload() {
  model->AddLog(kCategory, kExitingServer);
  Stop(GetInstance());
  protocol->ExitCMux();
  model->AddLog(kCategory, kUnloading);
  for (size_t i = cursor; i < modules.size(); ++i) {
    // A module whose UI thread may still run inside its library keeps it
    // until the process ends.
    const STATUS status = modules[i]->GetStatus();
    if (status == STATUS_WINDOW_CLOSED || status == STATUS_NO_LOGIC) FreeLibrary(modules[i]->GetHandle());
  }
  model->AddLog(kCategory, kClosing);
  ApplicationStatus::sendVideoRelease();
  setAppState(STAGE_CLOSED);
  HandleState(STATE_CLOSE_GUI);
}

// ---- state, channels, translation ----

void LandingLogic::onNewState(STATE bits) {
  if (bits & STATE_REFRESH_TOPBAR) ApplicationStatus::setHarbinetSms(model->HasUnreadMessagesOrJobs());
}

// Shell frames are handled at once, while update frames are only queued. Frames of other channels
// are ignored and answered with 0 as well.
LONG LandingLogic::ReadInfo(const TAVRIS::CMuxInfo& info) {
  if (info.ch == TAVRIS::CMUX_CH_SHELL) return readShellChannel(info);
  if (info.ch == TAVRIS::CMUX_CH_UPDATE) return readUpdateChannel(info);
  return 0;
}

LONG LandingLogic::translateView(const LanguageResourceLoader& resources) {
  model->setGlobalText(Model::GLOBAL_TEXT_NO_CONNECTION,
                       resources.getText(L"msgNoConnection", L"No connection with Skyrelay"));
  model->setGlobalText(Model::GLOBAL_TEXT_NO_RESPONSE, resources.getText(L"msgNoResponse", L"No response from Skyrelay"));
  model->setGlobalText(Model::GLOBAL_TEXT_2, resources.getText(L"miExit", L"MMI software update"));
  model->setGlobalText(Model::GLOBAL_TEXT_3, resources.getText(L"miSkxUpdate", L"SKX software update"));
  // Before initialisation there is no need to rebuild the buttons here, since startUp builds them
  // before it enters the running stage.
  if (GetStatus() == STATUS_INITIALIZED) buildModuleButtons();
  return 0;
}

// ---- what modules ask of their host ----

void LandingLogic::notifyAppChange(ModuleID target, int flag) {
  // The switch is not made here but sent to the view as a message, with the target module in
  // WPARAM and the flag in LPARAM. Without a view the request is dropped.
  if (view) view->postAMessage(MMI_MSG_SWITCH_MODULE, static_cast<WPARAM>(target), static_cast<LPARAM>(flag));
}

// A translation goes to the modules first and to the home view last, as in loadModules; any other
// state reaches the home view first. When the translate bit is set, other bits passed along with
// it are not delivered. Disabled modules are left out in both cases.
void LandingLogic::broadcastNewState(STATE bits) {
  if (bits & STATE_TRANSLATE) {
    for (BaseApp* module : modules) {
      if (module->IsEnabled()) module->NewState(STATE_TRANSLATE, true);
    }
    HandleState(STATE_TRANSLATE);
    return;
  }
  HandleState(bits);
  for (BaseApp* module : modules) {
    if (module->IsEnabled()) module->NewState(bits, false);
  }
}

bool LandingLogic::IsAppEnabled(ModuleID module) {
  if (module == LANDINGID) return true;
  BaseApp* app = findModule(module);
  return app && app->IsEnabled();
}

bool LandingLogic::IsMMIUpdateAvailable() { return mmiUpdateReady; }

// Stays false while a transfer is running, so the same package is not offered a second time.
bool LandingLogic::IsSKXUpdateAvailable() { return skxUpdateReady && !MMIUpdate::SkxUpdateInProgress(); }

std::wstring LandingLogic::getTranslatedAppName(ModuleID module) {
  if (module == LANDINGID) return landingView() ? landingView()->homeText() : std::wstring(L"Home");
  BaseApp* app = findModule(module);
  return app ? app->GetTranslatedAppName() : std::wstring(kUnknown);
}

std::wstring LandingLogic::getAppName(ModuleID module) {
  if (module == LANDINGID) return GetAppName();
  BaseApp* app = findModule(module);
  return app ? app->GetAppName() : std::wstring(kUnknown);
}

// Only the stage changes here; the next tick begins the close-down. LandingApp::Run starts the
// launcher after the home screen has closed.
void LandingLogic::startMMIUpdate() { setAppState(STAGE_CLOSE_CHANNELS); }

void LandingLogic::exit() { setAppState(STAGE_CLOSE_CHANNELS); }

void LandingLogic::exitMMI() { setAppState(STAGE_CLOSE_CHANNELS); }

// ---- link supervision ----

namespace {
constexpr int kKeepAliveTicks = 15;
constexpr int kShellChannelBit = 0x1000;
// The low byte is the first character: 0x24 is "$" and 0x41 is "A". kStartFw has the same value,
// and only the channel tells them apart: this one is sent on the shell channel, the other arrives
// on the update channel.
constexpr unsigned short kKeepAlive = 0x4124;   // "$A"
constexpr unsigned short kAnswer = 0x4121;      // "!A"
constexpr unsigned short kResponse = 0x4021;    // "!@"
constexpr unsigned short kStartFw = 0x4124;     // "$A"
constexpr unsigned short kNextFw = 0x4424;      // "$D"
constexpr unsigned short kEndFw = 0x4324;       // "$C"
constexpr unsigned short kCustomerFile = 0x4724;  // "$G"
constexpr int kAnswerAttempts = 6;
constexpr uint32_t kThirdPartyCheckTicks = 30;
constexpr uint32_t kPackageCheckTicks = 60;
constexpr STATE kCustomerFilesChanged = 0x100;
}  // namespace

// Called once per running tick. The countdown goes back to 15 only by a matching answer or a
// reset, so the fifteenth tick in a row without such an answer resets the link.
void LandingLogic::keepAlive() {
  SendKeepAliveMsg();
  if (--keepAliveCountdown <= 0) ResetCMux();
}

int LandingLogic::SendKeepAliveMsg() {
  int result = -1;
  if (protocol->StatusCMux() & kShellChannelBit) {
    // The number is one byte and wraps from 255 to 0. It is stored only after a successful send,
    // so HandleKeepAlive compares with the last number that really went out.
    const uint8_t next = static_cast<uint8_t>(keepAliveSequence + 1);
    result = SendCMuxByte(TAVRIS::CMUX_CH_SHELL, kKeepAlive, static_cast<char>(next));
    if (result >= 0) {
      keepAliveSequence = next;
      if (sendFailed) {
        sendFailed = false;
        model->AddLog(kCategory, kKeepAliveOk);
      }
    } else if (!sendFailed) {
      sendFailed = true;
      model->AddLog(kCategory, kKeepAliveFailed, result);
    }
  }
  model->AddDebugLog(kCategory, kKeepAliveResult, result);
  return result;
}

// Needs at least four bytes, which readShellChannel checks. They hold the link status; the sixth
// byte, if present, repeats the sequence number, and a frame of four or five bytes is accepted
// without that comparison.
void LandingLogic::HandleKeepAlive(const TAVRIS::CMuxInfo& info) {
  model->AddDebugLog(kCategory, kHandleKeepAlive, static_cast<int>(info.length));
  const int32_t status = BytesToInt(info.pData, 0, 4);
  if (info.length > 5 && info.pData[5] != keepAliveSequence) {
    if (!sequenceError) {
      sequenceError = true;
      model->AddLog(kCategory, kSeqError, static_cast<int>(info.pData[5]), static_cast<int>(keepAliveSequence));
    }
    model->AddDebugLog(kCategory, kSeqError, static_cast<int>(info.pData[5]), static_cast<int>(keepAliveSequence));
    // A mismatch leaves countdown and status untouched. If number 8 was sent last, a late answer
    // to 7 is ignored, and if no right one follows the countdown runs out and the link is reset.
    return;
  }
  if (sequenceError) {
    sequenceError = false;
    model->AddLog(kCategory, kSeqOk, static_cast<int>(info.length > 5 ? info.pData[5] : keepAliveSequence));
  }
  keepAliveCountdown = kKeepAliveTicks;
  model->SetCMuxStatus(status);
}

void LandingLogic::ResetCMux() {
  model->AddLog(kCategory, kResetCMux, protocol->StatusCMux(), model->GetCMuxStatus());
  // Restarted even when the shell channel is not open, so the next attempt comes 15 ticks later
  // and not on every tick.
  keepAliveCountdown = kKeepAliveTicks;
  if (protocol->StatusCMux() & kShellChannelBit) {
    model->ResetCMuxStatus();
    protocol->ClearCMux(TAVRIS::CMUX_CH_CONTROL);
  }
}

LONG LandingLogic::readShellChannel(const TAVRIS::CMuxInfo& info) {
  switch (info.cmd) {
    case kAnswer:
      if (info.pData && info.length >= 4) HandleKeepAlive(info);
      break;
    // A closed channel is asked to open again at once; its opened notice then triggers a
    // keep-alive without waiting for the next tick.
    case TAVRIS::CMUX_CMD_CHANNEL_CLOSED: protocol->ControlCMux(TAVRIS::CMUX_CH_SHELL, true); break;
    case TAVRIS::CMUX_CMD_CHANNEL_OPENED: SendKeepAliveMsg(); break;
    default: break;
  }
  return 0;
}

// ---- module switching ----

std::wstring LandingLogic::targetName(int target) {
  if (target >= 0 && target < kModuleTableSize) {
    const wchar_t* name = model->GetModuleNameL(target);
    return name ? name : kUnknown;
  }
  switch (target) {
    case 16: return L"'default module'";
    case 17: return L"'Previous Module'";
    case 18: return L"'Current Module'";
    case 19: return L"'leave MMI'";
    case 20: return L"'navigation'";
    case 21: return L"'None'";
    default: return kUnknown;
  }
}

// Carries out a switch in two steps: the branches choose which module to activate and which to
// deactivate and update currentModule, then the states are sent. From an ordinary module M, a
// switch to the popup module stores M as previous; target 17 then activates M, deactivates the
// popup module and sets previous to the start module. An ordinary switch leaves previousModule as
// it is.
void LandingLogic::switchToModule(int target, int flag) {
  constexpr int kNone = 21;
  vlog(kSwitchStart);
  int activate = kNone;
  int deactivate = kNone;
  const wchar_t* handler = nullptr;
  const int number = target == 16 ? static_cast<int>(startModule) : target;
  if (target == 19) {
    handler = L"handleSwitchToTrumoShell";
    deactivate = currentModule;
  } else if (target == 17) {
    handler = L"handleSwitchToPreviousModule";
    // The popup module, or a number beyond the last module, is not a place to return to, so 0 is
    // taken instead.
    activate = (previousModule == POSTBAGID || previousModule > MMITESTID) ? 0 : previousModule;
    deactivate = currentModule;
    currentModule = activate;
    previousModule = startModule;
  } else if (target == 18) {
    handler = L"handleActivateMMI";
    activate = currentModule;
  } else if (target == 20) {
    ApplicationStatus::startNavigation();
  } else if (number == POSTBAGID && target == POSTBAGID && findModule(POSTBAGID)) {
    handler = L"handleShowMessage";
    if (currentModule != POSTBAGID) {
      activate = POSTBAGID;
      deactivate = currentModule;
      previousModule = currentModule;
      currentModule = POSTBAGID;
    }
  } else if (number >= 0 && number <= MMITESTID && number != POSTBAGID &&
             (number == LANDINGID || findModule(static_cast<ModuleID>(number)))) {
    handler = L"handleSwitchToModule";
    BaseApp* module = findModule(static_cast<ModuleID>(number));
    if (module && !module->InputsAllowed()) {
      // A module that is locked for input only causes a sound; the current module stays in front
      // and nothing is deactivated.
      model->Sound(SOUND_EXCLAMATION);
    } else if (number != currentModule) {
      activate = number;
      deactivate = currentModule;
      currentModule = number;
    }
  } else {
    // Not a target, or a module that is not loaded: nothing to deliver to.
    vlog(kSwitchEnd);
    return;
  }
  if (handler) {
    vlog((std::wstring(handler) + L": activate=" + targetName(activate) + L" deactivate=" + targetName(deactivate) +
          L" current=" + targetName(currentModule) + L" prev=" + targetName(previousModule))
             .c_str());
  }
  if (ApplicationStatus::hasFocus()) {
    // The new module is activated before the old one is deactivated. Flag 1 adds the bit 0x8000 to
    // the activation state.
    setModuleState(activate, flag == 1 ? 0x8002 : 0x2);
    setModuleState(deactivate, 0x1);
  } else {
    vlog(kSwitchDiscard);
  }
  vlog(kSwitchEnd);
}

// Numbers outside 0 to MMITESTID are logged and dropped, so callers may pass a special target. The
// home view gets its state directly, other modules through NewState; a module that is not loaded
// is skipped silently.
void LandingLogic::setModuleState(int target, STATE bits) {
  if (target > MMITESTID || target < 0) {
    vlog((kInvalidModule + targetName(target)).c_str());
    return;
  }
  if (target == LANDINGID) {
    HandleState(bits);
    return;
  }
  if (BaseApp* module = findModule(static_cast<ModuleID>(target))) module->NewState(bits, true);
}

// ---- popups and warnings ----

// The request's strings are the host's and go with it.
void LandingLogic::showPopup(ModuleID module, WarningMsgCategory category, warningPriority priority, HWND window,
                             std::wstring icon, std::wstring moduleName, std::wstring text, PostbagButtons buttons,
                             DWORD value1, DWORD value2, DWORD value3, int countdown, PostbagUrgent urgent) {
  // Popups may come from other threads, such as the SKX transfer, so they are only queued here
  // under the lock. Requests made before the running stage wait in the list. The stage test relies
  // on the close-down stages being numbered above STAGE_RUNNING.
  std::lock_guard<std::mutex> hold(popupLock);
  if (stage > STAGE_RUNNING) return;
  pendingPopups.push_back(PendingPopup{module, category, priority, window, std::move(icon), std::move(moduleName),
                                       std::move(text), buttons, value1, value2, value3, countdown, urgent});
}

void LandingLogic::deliverPopups() {
  std::list<PendingPopup> due;
  {
    std::lock_guard<std::mutex> hold(popupLock);
    // The list is emptied under the lock but delivered outside it. The mutex is not recursive, so
    // a showPopup call made during delivery would otherwise block on it; such a popup now waits
    // for the next tick.
    due.swap(pendingPopups);
  }
  for (const PendingPopup& popup : due) deliverPopup(popup);
}

// Passes the popup to the popup module and, unless its priority is 0, to the warnings module as
// well. Both entry points are looked up by name in the module's library, and a missing module or
// export skips that step. The sound is played either way. Data that nobody took over is freed on
// return.
void LandingLogic::deliverPopup(const PendingPopup& popup) {
  auto data = std::make_unique<PostbagData>();
  data->name = popup.moduleName;
  data->text = popup.text;
  data->buttons = popup.buttons;
  data->value1 = popup.value1;
  data->value2 = popup.value2;
  data->value3 = popup.value3;
  data->countdown = popup.countdown;
  data->urgent = popup.urgent;
  data->window = popup.window;
  data->icon = popup.icon;
  if (BaseApp* postbag = findModule(POSTBAGID)) {
    auto addMessage = reinterpret_cast<PFN_AddMessage>(GetProcAddressW(postbag->GetHandle(), L"AddMessage"));
    if (addMessage) addMessage(data.release());  // the popup module's from here on
  }
  model->Sound(popup.category);
  if (popup.priority == 0) return;
  if (BaseApp* warnings = findModule(WARNINGSID)) {
    auto addWarning = reinterpret_cast<PFN_AddWarning>(GetProcAddressW(warnings->GetHandle(), L"AddWarning"));
    if (addWarning) addWarning(popup.module, popup.text);
  }
}

// ---- update relay ----

LONG LandingLogic::readUpdateChannel(const TAVRIS::CMuxInfo& info) {
  updateQueue->Push(info);
  return 0;
}

// Counts running ticks only: third-party packages are looked for every 30th and the own packages
// every 60th, so tick 60 does both. For the third-party check 0 means ready, a positive result is
// logged as an error and a negative one passes silently.
void LandingLogic::checkUpdates() {
  ++runningTicks;
  if (runningTicks % kThirdPartyCheckTicks == 0) {
    const int result = MMIUpdate::HasThirdPartyUpdate();
    if (result == 0) {
      model->AddLog(kUpdateCategory, kThirdPartyReady);
      ApplicationStatus::notifyOtaAvailable();
    } else if (result > 0) {
      model->AddLog(kUpdateCategory, kThirdPartyFailed, result);
    }
  }
  if (runningTicks % kPackageCheckTicks == 0) {
    // Assigned anew at each check, so the flag also falls back to false when the package is gone.
    mmiUpdateReady = MMIUpdate::HasUpdate();
    if (mmiUpdateReady) model->AddLog(kUpdateCategory, kMmiUpdateReady);
    skxUpdateReady = MMIUpdate::HasSkxUpdate();
    if (skxUpdateReady) model->AddLog(kUpdateCategory, kSkxUpdateReady);
  }
}

// Dispatches one update command. The answers are used only with their exact length, one byte or
// two, so a shorter frame is never read past its end.
void LandingLogic::ProcessUpdate(TAVRIS::CMuxInfo* info) {
  model->AddLog(kUpdateCategory, kProcessUpdate, static_cast<unsigned>(info->cmd));
  switch (info->cmd) {
    case kResponse:
      if (info->length == 1 && info->pData) MMIUpdate::Response(info->pData[0]);
      break;
    case kAnswer:
      if (info->length == 2 && info->pData) MMIUpdate::Accept(static_cast<unsigned>(BytesToInt(info->pData, 0, 2)));
      break;
    case kStartFw: startTransfer(*info); break;
    case kNextFw: nextChunk(*info); break;
    case kEndFw: endTransfer(*info); break;
    case kCustomerFile: writeCustomerFile(*info); break;
    case TAVRIS::CMUX_CMD_CHANNEL_CLOSED: protocol->ControlCMux(TAVRIS::CMUX_CH_UPDATE, true); break;
    default:
      model->AddLog(kUpdateCategory, kCommandIgnored, static_cast<int>(info->cmd), static_cast<unsigned>(info->cmd));
      break;
  }
}

void LandingLogic::startTransfer(const TAVRIS::CMuxInfo& info) {
  // Dropped before the new object is made; a plain assignment would construct the new transfer
  // while the old one still exists. A start command during a transfer therefore begins afresh.
  transfer.reset();
  pendingActivity = 1;
  OutputDebugStringW(kDebugStart);
  ApplicationStatus::setPendingActivitityStatus(1);
  transfer = std::make_unique<MMIUpdate>(info, false);
  const bool ok = transfer->IsOK();
  sendUpdateResponse(ok);
  model->AddLog(kUpdateCategory, kRespondStart);
  if (ok) {
    model->SetMMIUpdateProgress(transfer->GetProgress());
  } else {
    transfer.reset();
    model->SetMMIUpdateProgress(-1);
  }
}

void LandingLogic::nextChunk(const TAVRIS::CMuxInfo& info) {
  // No transfer, a failed one and a refused chunk all end up as a negative number and get the same
  // error answer. The transfer object is kept, so the other side may go on or start again.
  const int number = transfer && transfer->IsOK() ? transfer->Next(info) : -1;
  if (number < 0) {
    sendUpdateResponse(false);
    return;
  }
  model->AddLog(kUpdateCategory, kRespondChunk, number);
  sendUpdateAccept(number);
  const int progress = transfer->GetProgress();
  model->SetMMIUpdateProgress(progress);
  OutputDebugStringW(hu::ms_wformat(kDebugNext, progress).c_str());
}

void LandingLogic::endTransfer(const TAVRIS::CMuxInfo& info) {
  if (!transfer) {
    sendUpdateResponse(false);
    return;
  }
  // End has to run before IsOK is read for the final progress, and both before the object is
  // released. Progress is 100 on success and -1 on failure.
  sendUpdateResponse(transfer->End(info));
  model->AddLog(kUpdateCategory, kRespondEnd);
  model->SetMMIUpdateProgress(transfer->IsOK() ? 100 : -1);
  transfer.reset();
  pendingActivity = 0;
  OutputDebugStringW(kDebugEnd);
  ApplicationStatus::setPendingActivitityStatus(0);
}

// Deletes the named file when the message has no text and otherwise replaces its content. A
// refused name or ill-formed text is answered with an error and changes nothing on disk. A null
// payload is treated as an empty message, which fails the name check.
void LandingLogic::writeCustomerFile(const TAVRIS::CMuxInfo& info) {
  const char* bytes = reinterpret_cast<const char*>(info.pData);
  const std::optional<CustomerFileMessage> message =
      ParseCustomerFile(std::string_view(bytes ? bytes : "", bytes ? info.length : 0));
  if (!message) {
    sendUpdateResponse(false);
    return;
  }
  const std::wstring path = model->GetCustomerFilePath() + L"\\" + message->name;
  bool ok = true;
  if (!message->hasText) {
    DeleteFileW(path.c_str());  // a missing file is no error
  } else if (const std::optional<std::string>& stored = message->stored) {
    hu::AtomicFile file(path);
    // Commit is reached only after the file was opened and all bytes were written.
    ok = file.IsOpen() && file.Write(stored->data(), stored->size()) && file.Commit();
  } else {
    ok = false;
  }
  sendUpdateResponse(ok);
  // Modules are told only after a success, which includes deleting a file that was not there.
  if (ok) broadcastNewState(kCustomerFilesChanged);
}

// Sends 0 for success and 1 for failure, trying up to six times without a pause. The first five
// failures are logged; the sixth is only returned.
int LandingLogic::sendUpdateResponse(bool success) {
  int result = -1;
  for (int attempt = 1; attempt <= kAnswerAttempts; ++attempt) {
    result = SendCMuxByte(TAVRIS::CMUX_CH_UPDATE, kResponse, success ? 0 : 1);
    if (result >= 0) break;
    if (attempt < kAnswerAttempts) model->AddLog(kUpdateCategory, kResponseFailed, result);
  }
  return result;
}

int LandingLogic::sendUpdateAccept(int number) {
  int result = -1;
  for (int attempt = 1; attempt <= kAnswerAttempts; ++attempt) {
    // Only the low 16 bits travel: chunk 40000 goes out as 0x9C40, which the receiver can read
    // back as an unsigned number.
    result = SendCMuxShort(TAVRIS::CMUX_CH_UPDATE, kAnswer, static_cast<short>(number));
    if (result >= 0) break;
    if (attempt < kAnswerAttempts) model->AddLog(kUpdateCategory, kAcceptFailed, result);
  }
  return result;
}

void LandingLogic::startSKXUpdate() {
  // Priority 2 is not 0, so deliverPopup also adds this text to the warnings.
  showPopup(LANDINGID, static_cast<WarningMsgCategory>(6), static_cast<warningPriority>(2), view->getHWND(), L"",
            kSkxPopupName, kSkxStarting, static_cast<PostbagButtons>(0), 0, 0, 0, 10, static_cast<PostbagUrgent>(0));
  // The transfer runs on its own thread so that the UI thread is not held up. Closing the handle
  // does not stop the thread.
  if (HANDLE thread = createNamedThread(&LandingLogic::SkxUpdateThreadProc, this, kSkxThread, 0)) CloseHandle(thread);
}

DWORD WINAPI LandingLogic::SkxUpdateThreadProc(LPVOID self) {
  auto* logic = static_cast<LandingLogic*>(self);
  // Only a failure is reported, through showPopup, whose lock allows the call from this thread.
  if (!MMIUpdate::SendFile(MMIUpdate::GetSkxFile(), true)) {
    logic->showPopup(LANDINGID, static_cast<WarningMsgCategory>(6), static_cast<warningPriority>(2),
                     logic->view->getHWND(), L"", kSkxPopupName, kSkxFailed, static_cast<PostbagButtons>(0), 0, 0,
                     0, 1, static_cast<PostbagUrgent>(0));
  }
  return 0;
}

}  // namespace MMI
