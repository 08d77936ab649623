// Common ground of the module framework and control tests: a device root
// holding the MMI installation (config/MMI under the code base), the XAML
// runtime initialised before the model (so the model registers the
// library's controls), the channel layer with its send function
// replaced, the test plug-ins found on HEADUNIT_LIBPATH, and a host
// stand-in: an IMMIAppNotification that records every call and owns a
// window on a thread of its own, as the home screen does.
#pragma once

#include "head_unit_fixture.h"
#include "module/test_module.h"

#include <panelcore/application_status.h>
#include <panelcore/model.h>
#include <panelwire/comm_protocol.h>

#include <xaml/xr.h>
#include <xaml/xr_test.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>

namespace panelcoretest {

// The channel layer's threads poll on the layer's clock, so the module
// tests run on real time: timer periods of a few milliseconds and bounded
// waits for what must happen.

// Waits (host time) until the condition holds; false after `ms`.
template <class Condition>
bool Eventually(Condition condition, int ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// What the channel layer handed to its send function.
struct SentMessage {
  int channel;
  uint16_t id;
  std::vector<uint8_t> payload;
};

inline std::mutex& SentLock() {
  static std::mutex lock;
  return lock;
}
inline std::vector<SentMessage>& Sent() {
  static std::vector<SentMessage> sent;
  return sent;
}
inline int RecordSend(TAVRIS::CMuxInfo* info) {
  std::lock_guard<std::mutex> hold(SentLock());
  Sent().push_back({info->ch, info->cmd, std::vector<uint8_t>(info->pData, info->pData + info->length)});
  return info->length;
}

// A popup request as the host received it.
struct PopupRequest {
  MMI::ModuleID module;
  int category, priority;
  HWND window;
  std::wstring icon, moduleName, text;
  int buttons;
  DWORD value1, value2, value3;
  int countdown, urgent;
};

class HostStandIn final : public MMI::IMMIAppNotification {
 public:
  static constexpr UINT kRun = WM_APP + 2;
  static constexpr UINT kQuit = WM_APP + 3;

  HostStandIn() {
    thread_ = std::thread([this] { Loop(); });
    std::unique_lock<std::mutex> wait(lock_);
    ready_.wait(wait, [this] { return window_ != nullptr; });
  }
  ~HostStandIn() {
    PostMessage(window_, kQuit, 0, 0);
    thread_.join();
  }
  HostStandIn(const HostStandIn&) = delete;
  HostStandIn& operator=(const HostStandIn&) = delete;

  // Runs fn on the host's thread and waits.
  void Run(std::function<void()> fn) { SendMessage(window_, kRun, 0, reinterpret_cast<LPARAM>(&fn)); }
  DWORD ThreadId() const { return threadId_; }

  // ---- answers ----
  std::atomic<bool> dashboardEnabled{false};
  std::atomic<bool> mmiUpdate{false};
  std::atomic<bool> skxUpdate{false};
  // Asked at every action; true adds " locked" to the record.
  std::function<bool()> lockProbe;
  // The modules notifyNewState sends its bits to, synchronously.
  std::vector<MMI::BaseApp*> broadcast;

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  std::vector<PopupRequest> Popups() {
    std::lock_guard<std::mutex> hold(lock_);
    return popups_;
  }

  // ---- IMMIAppNotification ----
  void notifyAppChange(MMI::ModuleID module, int parameter) override {
    Record("notifyAppChange " + std::to_string(module) + " " + std::to_string(parameter));
  }
  void notifyNewState(MMI::STATE bits) override {
    Record("notifyNewState " + hu::ms_format("0x%x", bits));
    for (MMI::BaseApp* module : broadcast) module->NewState(bits, true);
  }
  bool IsAppEnabled(MMI::ModuleID module) override { return module == MMI::DASHBOARDID ? dashboardEnabled.load() : true; }
  bool IsMMIUpdateAvailable() override { return mmiUpdate; }
  bool IsSKXUpdateAvailable() override { return skxUpdate; }
  std::wstring getTranslatedAppName(MMI::ModuleID module) override {
    return module == MMI::LANDINGID ? L"Start" : module == MMI::DASHBOARDID ? L"Board" : L"Unknown";
  }
  std::wstring getAppName(MMI::ModuleID) override { return L"Unknown"; }
  void startMMIUpdate() override { Record("startMMIUpdate"); }
  void startSKXUpdate() override { Record("startSKXUpdate"); }
  void showPopup(MMI::ModuleID module, MMI::WarningMsgCategory category, MMI::warningPriority priority, HWND window,
                 std::wstring icon, std::wstring moduleName, std::wstring text, MMI::PostbagButtons buttons,
                 DWORD value1, DWORD value2, DWORD value3, int countdown, MMI::PostbagUrgent urgent) override {
    Record("showPopup");
    std::lock_guard<std::mutex> hold(lock_);
    popups_.push_back({module, category, priority, window, icon, moduleName, text, buttons, value1, value2, value3,
                       countdown, urgent});
  }
  void exit() override { Record("exit"); }
  void exitMMI() override { Record("exitMMI"); }
  void switchToModule(int request, int argument) override {
    Record("switchToModule " + std::to_string(request) + " " + std::to_string(argument));
  }

 private:
  void Record(std::string call) {
    if (lockProbe && lockProbe()) call += " locked";
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(std::move(call));
  }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kRun) {
      (*reinterpret_cast<std::function<void()>*>(lParam))();
      return 1;
    }
    if (msg == kQuit) {
      DestroyWindow(hwnd);
      PostQuitMessage(0);
      return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }

  void Loop() {
    WNDCLASS wc{};
    wc.lpfnWndProc = &HostStandIn::Proc;
    wc.lpszClassName = L"TestHostWindow";
    (void)RegisterClass(&wc);
    HWND made = CreateWindow(L"TestHostWindow", L"Host", WS_POPUP, 0, 0, 800, 480, nullptr, nullptr, nullptr, nullptr);
    {
      std::lock_guard<std::mutex> hold(lock_);
      threadId_ = GetCurrentThreadId();
      window_ = made;
    }
    ready_.notify_all();
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
  }

  std::thread thread_;
  std::mutex lock_;
  std::condition_variable ready_;
  HWND window_ = nullptr;
  DWORD threadId_ = 0;
  std::vector<std::string> calls_;
  std::vector<PopupRequest> popups_;
};

// The head-unit fixture's helpers, with its own order of start: the XAML
// runtime before the model.
class ModuleTest : public HeadUnitTest {
 protected:
  struct Module {
    HMODULE library = nullptr;
    MMI::BaseApp* app = nullptr;
    testmodule::Probe* probe = nullptr;
    testmodule::PFN_DeInstance deInstance = nullptr;

    testmodule::Logic* logic() const { return probe->logic; }
    testmodule::View* view() const { return probe->view; }
    HWND window() const { return probe->view ? probe->view->getHWND() : nullptr; }
  };

  void SetUp() override {
    PanelcoreTest::SetUp();
    MMI::ApplicationStatus::cleanupInstanceAS();  // as the head-unit fixture does
    std::filesystem::create_directories(Host("user/DUNVEL/Apps"));
    std::filesystem::copy(PANELCORE_MMI_CONFIG, Host("user/DUNVEL/Apps/MMI"),
                          std::filesystem::copy_options::recursive);
    MakeFolder("user/DUNVEL/Logs");
    libraryPath_ = std::make_unique<ScopedEnv>("HEADUNIT_LIBPATH", PANELCORE_TEST_MODULES);
    ASSERT_TRUE(XamlRuntimeInitialize());
    ASSERT_EQ(GetXRApplicationInstance(&app_), S_OK);
    model_ = MMI::Model::getInstance();
    model_->SetCodeBase(kCodeBase);
    MMI::CommProtocol::getInstance()->Outgoing().SetSendFunction(&RecordSend);
    host_ = std::make_unique<HostStandIn>();
  }

  void TearDown() override {
    for (auto& [name, module] : modules_) Unload(module);
    modules_.clear();
    host_.reset();
    app_.Release();
    XamlRuntimeUninitialize();
    HeadUnitTest::TearDown();
  }

  // The library's module object and probe, not yet loaded.
  Module& Open(const std::wstring& library) {
    Module& module = modules_[library];
    module.library = LoadLibraryW((library + L".dll").c_str());
    EXPECT_NE(module.library, nullptr) << hu::WideToUtf8(library);
    auto getInstance = reinterpret_cast<testmodule::PFN_GetInstance>(GetProcAddressA(module.library, "GetInstance"));
    auto getProbe = reinterpret_cast<testmodule::PFN_GetProbe>(GetProcAddressA(module.library, "GetProbe"));
    module.deInstance = reinterpret_cast<testmodule::PFN_DeInstance>(GetProcAddressA(module.library, "DeInstance"));
    module.app = getInstance();
    module.probe = getProbe();
    return module;
  }

  // Loaded by the host stand-in, its page loaded and initialised.
  Module& Start(const std::wstring& library, const std::function<void(testmodule::Probe&)>& configure = {}) {
    Module& module = Open(library);
    if (configure) configure(*module.probe);
    EXPECT_TRUE(module.app->Load(host_.get()));
    EXPECT_TRUE(Eventually([&] { return module.app->GetStatus() == MMI::STATUS_INITIALIZED; }))
        << "status " << module.app->GetStatus();
    return module;
  }

  // Lets real time pass (host time), for what must not happen meanwhile.
  static void Pass(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  // STATE bits sent from the host's thread.
  void SendState(Module& module, MMI::STATE bits) {
    host_->Run([&] { module.app->NewState(bits, true); });
  }

  // Runs fn on the module's UI thread.
  static void OnUiThread(const Module& module, std::function<void()> fn) {
    SendMessage(module.window(), testmodule::kRunOnUiThread, 0, reinterpret_cast<LPARAM>(&fn));
  }

  // A driver command on the module's page.
  static std::string Driver(const std::string& command, const std::string& host = "TestMod") {
    return hu::xaml::Command(command + " host=" + host);
  }
  static std::string Get(const std::string& path, const std::string& property, const std::string& host = "TestMod") {
    const std::string answer = Driver("get " + path + " " + property, host);
    if (answer == "OK") return "";
    return answer.rfind("OK ", 0) == 0 ? answer.substr(3) : answer;
  }

  // Closes the module's window (STATE_CLOSE_GUI) and waits for its end.
  void Close(Module& module) {
    const MMI::STATUS status = module.app->GetStatus();
    if (status == MMI::STATUS_NO_LOGIC || status == MMI::STATUS_NO_UI_THREAD ||
        status == MMI::STATUS_WINDOW_CLOSED) {
      return;
    }
    module.app->NewState(MMI::STATE_CLOSE_GUI, false);
    EXPECT_TRUE(Eventually([&] { return module.app->GetStatus() == MMI::STATUS_WINDOW_CLOSED; }));
  }

  void Unload(Module& module) {
    if (!module.library) return;
    if (module.view()) {
      for (int channel = 0; channel < MMI::kCMuxChannelCount; ++channel) {
        MMI::CommProtocol::getInstance()->Unsubscribe(TAVRIS::CMuxChannel(channel), module.view());
      }
    }
    Close(module);
    if (module.deInstance) module.deInstance();
    FreeLibrary(module.library);
    module = Module{};
  }

  // The MMI log entries under a category, without their time stamps.
  std::vector<std::string> LogOf(const std::string& category) const {
    std::vector<std::string> entries;
    std::istringstream in(ReadBytes("user/DUNVEL/Logs/LogFile.txt"));
    std::string line;
    const std::string lead = category + ": ";
    while (std::getline(in, line)) {
      if (line.size() > 15 && line.compare(15, lead.size(), lead) == 0) entries.push_back(line.substr(15 + lead.size()));
    }
    return entries;
  }

  static size_t SentCount() {
    std::lock_guard<std::mutex> hold(SentLock());
    return Sent().size();
  }
  static std::vector<SentMessage> TakeSent() {
    std::lock_guard<std::mutex> hold(SentLock());
    return std::exchange(Sent(), {});
  }

  XRPtr<IXRApplication> app_;
  MMI::Model* model_ = nullptr;
  std::unique_ptr<HostStandIn> host_;
  std::unique_ptr<ScopedEnv> libraryPath_;
  std::map<std::wstring, Module> modules_;
};

}  // namespace panelcoretest
