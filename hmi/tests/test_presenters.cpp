// The two presenters of the HMI in the running shell: the real HMI facade
// with C_HMI_Presenter and C_InterfacePresenter, the real configuration
// module on a root laid out by scripts/install-config, the TruComm3P
// stand-in and the XAML runtime with the test support's stand-in views,
// the algorithm module's placeholder answering from a table of outputs.
// One shell serves the whole suite (the XAML runtime registers each class
// once per process); each test starts from the views it sets up itself.
#include <gtest/gtest.h>
#include <hmi/hmi_facade.h>
#include <hmi/hmi_presenter.h>
#include <hmi/interface_presenter.h>
#include <hmi/ui_utility.h>
#include <platform/debug.h>
#include <platform/registry.h>
#include <platform/sim.h>
#include <tqv/algo_requests.h>
#include <tqv/record_files.h>
#include <tqv/shared_types.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>

#include "hmi_test_support.h"
#include "journal_test_support.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using hu::placeholder::Call;

// ---- outputs of the algorithm placeholder -------------------------------------------
std::mutex g_outputsMutex;
std::map<DWORD, double> g_doubles;   // function 173 type 4 and 174
std::map<DWORD, BYTE> g_bytes;       // function 173 type 1
std::map<DWORD, DWORD> g_uints;      // function 175
DWORD g_vkrStatus = 0;
DWORD g_vkrStatusAnswer = TM_SUCCESS;
std::atomic<DWORD> g_k15{2};  // what function 114 reads; 2: not received yet (1175)

void AnswerAlgorithmFromTable() {
  hu::placeholder::SetFunctionHook("CTQVPresenter", FX_ALGO_GET_OUTPUT_REF, [](CScriptedPresenter&, DWORD, LPARAM data) {
    auto* request = reinterpret_cast<AlgoOutputRequest*>(data);
    std::lock_guard<std::mutex> guard(g_outputsMutex);
    if (request->dataType == 1 && g_bytes.count(request->outputId)) {
      request->address = &g_bytes[request->outputId];
      return TM_SUCCESS;
    }
    if (request->dataType == 4 && g_doubles.count(request->outputId)) {
      request->address = &g_doubles[request->outputId];
      return TM_SUCCESS;
    }
    return TM_ERR_GENERIC_ERROR;
  });
  hu::placeholder::SetFunctionHook("CTQVPresenter", FX_ALGO_GET_OUTPUT_DOUBLE, [](CScriptedPresenter&, DWORD, LPARAM data) {
    auto* request = reinterpret_cast<AlgoOutputRequest*>(data);
    std::lock_guard<std::mutex> guard(g_outputsMutex);
    if (!g_doubles.count(request->outputId)) return TM_ERR_GENERIC_ERROR;
    *static_cast<double*>(request->address) = g_doubles[request->outputId];
    return TM_SUCCESS;
  });
  hu::placeholder::SetFunctionHook("CVKRPresenter", FX_VKR_GET_OUTPUT_UINT, [](CScriptedPresenter&, DWORD, LPARAM data) {
    auto* request = reinterpret_cast<AlgoOutputRequest*>(data);
    std::lock_guard<std::mutex> guard(g_outputsMutex);
    if (!g_uints.count(request->outputId)) return TM_ERR_GENERIC_ERROR;
    *static_cast<DWORD*>(request->address) = g_uints[request->outputId];
    return TM_SUCCESS;
  });
  hu::placeholder::SetFunctionHook("CVKRPresenter", FX_VKR_GET_STATUS, [](CScriptedPresenter&, DWORD, LPARAM data) {
    auto* request = reinterpret_cast<AlgoListRequest*>(data);
    std::lock_guard<std::mutex> guard(g_outputsMutex);
    EXPECT_EQ(request->count, 4u);
    EXPECT_EQ(*static_cast<DWORD*>(request->buffer), 8u);
    *static_cast<DWORD*>(request->buffer) = g_vkrStatus;
    return g_vkrStatusAnswer;
  });
}

// Calls of one function to the placeholders: a facade offers a call to
// each of its presenters in turn, so only those of the first presenter
// that was offered it are counted.
size_t FunctionCalls(DWORD id) {
  const auto journal = hu::placeholder::Journal();
  size_t count = 0;
  std::string first;
  for (const auto& entry : journal) {
    if (entry.call != Call::Function || entry.id != id) continue;
    if (first.empty()) first = entry.name;
    count += entry.name == first;
  }
  return count;
}

// ---- without a language document ---------------------------------------------------
TEST(HmiPresenterWithoutLanguage, ShowsTheBoxAndEndsTheProgram) {
  tqvtest::ShellRunner shell(tqvtest::Configuration::Real);
  hu::SetFacadeFactory(FACADE_HMI, [] { return static_cast<CBaseModuleFacade*>(new CHmiModuleFacade()); });
  for (const auto& entry : fs::directory_iterator(shell.Root() / "user/TQV_Pelmaris/Config")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("App_", 0) == 0 && entry.path().extension() == ".xaml") fs::remove(entry.path());
  }
  const unsigned breaks = hu::DebugBreakCount();
  shell.Start();
  ASSERT_TRUE(tqvtest::WaitFor([&] { return shell.LoopEnded(); }, 20000));
  const auto boxes = hu::MessageBoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"ERROR");
  EXPECT_EQ(boxes[0].text,
            L"ERROR LOADING FILE \\user\\TQV_Pelmaris\\Config\\App_EN_UK.xaml \n\r The program will exit with error!!\r\n");
  EXPECT_EQ(tqvtest::CountDebugText(L"(TQV_Pelmaris) - Stopping modules...\r\n"), 1u);
  EXPECT_EQ(hu::DebugBreakCount(), breaks);
}

// ---- the shell -----------------------------------------------------------------------
class HmiPresenters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    hmitest::InstallStandIns();
    shell_ = new tqvtest::ShellRunner(tqvtest::Configuration::Real);
    hu::SetFacadeFactory(FACADE_HMI, [] { return static_cast<CBaseModuleFacade*>(new CHmiModuleFacade()); });
    {
      std::lock_guard<std::mutex> guard(g_outputsMutex);
      // Gauge 1001 (score 250, maximum 200) and the rest of score A's first level.
      g_doubles = {{250, 71.9}, {251, -1000}, {200, 100.0}, {252, 55.0}, {253, 12.5}};
      g_uints = {};
    }
    AnswerAlgorithmFromTable();
    // The system restarted to apply new remote-calibration data.
    RemoteCalibrationRecord calibration{};
    PlaceRecordMarker(calibration.marker, kRemoteCalibrationMarker);
    const DWORD version[] = {5, 9, 3, 9};
    for (size_t i = 0; i < 4; ++i) calibration.version[i].Set(version[i]);
    ASSERT_EQ(BinaryRemoteCalibrationDataSerialize(&calibration, 1, 1), RECORD_OK);
    // A driver file left over from the previous run.
    fs::create_directories(shell_->Root() / "tmp/MissionArchive");
    std::ofstream(shell_->Root() / "tmp/MissionArchive/LoggedDriverID.bin") << std::string(296, '\0');
    hu::placeholder::SetFunctionHook("CCANPresenter", FX_CAN_GET_K15STATUS, [](CScriptedPresenter&, DWORD, LPARAM data) {
      auto* request = reinterpret_cast<SignalValueRequest*>(data);
      const DWORD k15 = g_k15.load();
      if (k15 > 1) return TM_ERR_NO_DATA;
      *static_cast<DWORD*>(request->buffer) = k15;
      return TM_SUCCESS;
    });
    fs::create_directories(shell_->Root() / ".sim/trucomm3p");
    std::ofstream(shell_->Root() / ".sim/trucomm3p/state.ini")
        << "units=2,1,0\ntimedate=1,2\nnavigation=1\npopup7=3,Low tyre pressure\npopup8=4," << std::string(70, 'y')
        << "\n";
    shell_->Start();
    facade_ = dynamic_cast<CHmiModuleFacade*>(shell_->App()->Facade(FACADE_HMI));
    ASSERT_NE(facade_, nullptr);
    hmi_ = dynamic_cast<C_HMI_Presenter*>(facade_->HmiPresenter());
    iface_ = dynamic_cast<C_InterfacePresenter*>(facade_->InterfacePresenter());
    ASSERT_NE(hmi_, nullptr);
    ASSERT_NE(iface_, nullptr);
    // The tests tick the refresh themselves.
    OnShell([] { KillTimer(facade_->FacadeWindow(), WM_REFRESH_HMI); });
  }
  static void TearDownTestSuite() {
    delete shell_;
    shell_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(hmi_, nullptr);
    hmitest::ClearStandInJournal();
  }

  // Runs `work` on the shell's thread, as a view's button would.
  static void OnShell(const std::function<void()>& work) {
    static std::mutex mutex;
    static std::condition_variable done;
    static const std::function<void()>* pending = nullptr;
    static bool finished = false;
    std::unique_lock<std::mutex> lock(mutex);
    pending = &work;
    finished = false;
    SetTimer(facade_->FacadeWindow(), 0x7E57, 0, [](HWND window, UINT, UINT_PTR id, DWORD) {
      KillTimer(window, id);
      std::lock_guard<std::mutex> guard(mutex);
      if (pending == nullptr) return;
      (*pending)();
      pending = nullptr;
      finished = true;
      done.notify_all();
    });
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(20), [] { return finished; }));
  }
  // A value the main thread writes, read on the main thread.
  template <class F>
  static auto OnShellRead(F read) {
    decltype(read()) value{};
    OnShell([&] { value = read(); });
    return value;
  }
  static DWORD Function(DWORD id, void* parameter = nullptr) {
    DWORD answer = 0;
    OnShell([&] { answer = facade_->Command(id, parameter); });
    return answer;
  }

  // DoCommand codes a view received, in order.
  static std::vector<UINT> Commands(DWORD view) {
    const void* control = dynamic_cast<void*>(C_UiUtility::Instance().Control(view));
    std::vector<UINT> codes;
    for (const auto& call : hmitest::StandInCalls("DoCommand")) {
      if (call.control == control) codes.push_back(call.code);
    }
    return codes;
  }
  static std::vector<UINT> BarCommands(ITqvControl* bar) {
    std::vector<UINT> codes;
    for (const auto& call : hmitest::StandInCalls("DoCommand")) {
      if (call.control == dynamic_cast<void*>(bar)) codes.push_back(call.code);
    }
    return codes;
  }
  static std::vector<std::string> HeadUnitCalls() {
    std::vector<std::string> calls;
    std::ifstream in(shell_->Root() / ".sim/trucomm3p/calls.log");
    std::string stamp, pid, tid, rest;
    while (in >> stamp >> pid >> tid && std::getline(in, rest)) calls.push_back(rest.substr(1));
    return calls;
  }
  static size_t Count(const std::vector<std::string>& calls, const std::string& prefix) {
    size_t n = 0;
    for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  // A module message for the HMI presenter, on the main thread.
  static void ModuleMessage(UINT message, LPARAM data) {
    SendMessage(facade_->FacadeWindow(), message, reinterpret_cast<WPARAM>(hmi_), data);
  }
  static void Notice(UINT message, WPARAM wParam) {
    SendMessage(facade_->FacadeWindow(), message, wParam, 0);
  }

  static tqvtest::ShellRunner* shell_;
  static CHmiModuleFacade* facade_;
  static C_HMI_Presenter* hmi_;
  static C_InterfacePresenter* iface_;
};

tqvtest::ShellRunner* HmiPresenters::shell_ = nullptr;
CHmiModuleFacade* HmiPresenters::facade_ = nullptr;
C_HMI_Presenter* HmiPresenters::hmi_ = nullptr;
C_InterfacePresenter* HmiPresenters::iface_ = nullptr;

TEST_F(HmiPresenters, HeadUnitSetUpRegistersTheScreenAndPublishesItsSettings) {
  const auto calls = HeadUnitCalls();
  std::vector<std::string> order;
  for (const auto& c : calls) {
    for (const char* entry : {"ClientInitIPC", "ClientArbVideoRegisterItem", "WaitMeForShutdown", "GetUnits",
                              "GetTimeDateFormat", "GetTopBar"}) {
      if (c.rfind(entry, 0) == 0 && c[std::strlen(entry)] == ' ') order.push_back(entry);
    }
  }
  const std::vector<std::string> expected = {"ClientInitIPC", "ClientArbVideoRegisterItem", "WaitMeForShutdown",
                                             "GetUnits", "GetTimeDateFormat", "GetTopBar"};
  ASSERT_GE(order.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 6), expected);
  for (const auto& c : calls) {
    if (c.rfind("ClientInitIPC ", 0) == 0) {
      EXPECT_NE(c.find(" 3 "), std::string::npos) << c;
    }
    if (c.rfind("ClientArbVideoRegisterItem ", 0) == 0) {
      EXPECT_EQ(c.rfind("ClientArbVideoRegisterItem 81 1000 1 ", 0), 0u) << c;
    }
  }
  // 1673 and 1676 reached the HMI presenter with the stand-in's values.
  EXPECT_EQ(OnShellRead([] { return hmi_->UnitSystem(); }), 2u);
  EXPECT_EQ(OnShellRead([] { return hmi_->TwelveHour(); }), 1u);
  EXPECT_EQ(OnShellRead([] { return hmi_->DateFormat(); }), 2u);
}

TEST_F(HmiPresenters, ConstructionDeletesALeftOverDriverFile) {
  EXPECT_FALSE(fs::exists(shell_->Root() / "tmp/MissionArchive/LoggedDriverID.bin"));
  EXPECT_EQ(tqvtest::CountDebugText(
                L"(TQV_MissionArchive) INFO - Driver Information file has been detected on FS. Deleting it...\r\n"),
            1u);
}

TEST_F(HmiPresenters, RoutingBetweenTheTwoPresenters) {
  for (DWORD id : {206u, 217u, 225u, 261u}) {
    EXPECT_EQ(hmi_->HandleFunction(id, nullptr), TM_NOT_MINE) << id;
    EXPECT_EQ(Function(id), TM_NOT_MINE) << id;
  }
  // 233 is the interface presenter's: the HMI presenter passes it on.
  EXPECT_EQ(hmi_->HandleFunction(FX_HMI_GET_TIMEDATE_FORMAT, nullptr), TM_NOT_MINE);
  EXPECT_EQ(Function(FX_HMI_GET_TIMEDATE_FORMAT, nullptr), TM_ERR_MISSING_ARGUMENT);
  DWORD formats[2] = {9, 9};
  EXPECT_EQ(Function(FX_HMI_GET_TIMEDATE_FORMAT, formats), TM_SUCCESS);
  EXPECT_EQ(formats[0], 1u);
  EXPECT_EQ(formats[1], 2u);
}

struct NavigationCase {
  const char* what;
  DWORD levelA, levelB, current;
  DWORD function;
  DWORD shown;                // current view afterwards
  std::vector<UINT> commands;  // to the shown view, in order (refresh commands excluded: no mission runs)
  UINT bottomBar;              // last bottom-bar command
};

TEST_F(HmiPresenters, NavigationFollowsTheRememberedLevels) {
  const NavigationCase cases[] = {
      {"A level 1", 1, 5, 9, FX_HMI_SHOW_VERDIMARKA, 1, {1}, 38},
      {"A level 3", 3, 5, 9, FX_HMI_SHOW_VERDIMARKA, 3, {15, 18, 19, 23, 11, 1}, 39},
      {"B level 5", 1, 5, 9, FX_HMI_SHOW_VERDIMARKB, 5, {21, 22, 1}, 38},
      {"level 2 from the driver attention", 1, 5, 9, FX_HMI_SHOW_LEVEL2, 6, {21, 22, 23, 1}, 39},
      {"left level 3 on itself", 3, 5, 3, FX_HMI_SHOW_LEVEL3_LEFT, 3, {11, 1}, 0},
      {"right level 3 from level 2", 2, 5, 2, FX_HMI_SHOW_LEVEL3_RIGHT, 4, {16, 17, 19, 23, 11, 1}, 39},
      {"driver attention", 1, 5, 1, FX_HMI_SHOW_VKR, 9, {25, 20}, 38},
  };
  for (const NavigationCase& c : cases) {
    OnShell([&] {
      C_UiUtility& ui = C_UiUtility::Instance();
      ui.ShowView(c.current, true);
      ui.SetLastLevelA(c.levelA);
      ui.SetLastLevelB(c.levelB);
    });
    hmitest::ClearStandInJournal();
    EXPECT_EQ(Function(c.function), TM_SUCCESS) << c.what;
    EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); }), c.shown) << c.what;
    EXPECT_EQ(Commands(c.shown), c.commands) << c.what;
    const auto bar = BarCommands(C_UiUtility::Instance().BottomBar());
    if (c.bottomBar != 0) {
      ASSERT_FALSE(bar.empty()) << c.what;
      EXPECT_EQ(bar.back(), c.bottomBar) << c.what;
    } else {
      EXPECT_TRUE(bar.empty()) << c.what;
    }
  }
}

TEST_F(HmiPresenters, BackFollowsItsTable) {
  struct BackCase {
    DWORD from;
    DWORD to;
    bool releases;
  } cases[] = {{2, 1, false}, {3, 2, false}, {4, 2, false}, {6, 5, false}, {7, 6, false},
               {8, 6, false}, {9, 9, true},  {15, 15, true}, {16, 15, false}, {17, 15, false}};
  for (const BackCase& c : cases) {
    OnShell([&] { C_UiUtility::Instance().ShowView(c.from, true); });
    const size_t releasesBefore = Count(HeadUnitCalls(), "ClientArbVideoReleaseToken 81");
    EXPECT_EQ(Function(FX_HMI_BACK), TM_SUCCESS) << c.from;
    EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); }), c.to) << c.from;
    EXPECT_EQ(Count(HeadUnitCalls(), "ClientArbVideoReleaseToken 81") - releasesBefore, c.releases ? 1u : 0u) << c.from;
  }
}

TEST_F(HmiPresenters, SettingsPageReloadsOnceAndCommitsWhenLeft) {
  OnShell([] { C_UiUtility::Instance().ShowView(1, true); });
  hmitest::ClearStandInJournal();
  const DWORD first = Function(FX_HMI_SHOW_SETTINGS);
  EXPECT_EQ(first, TM_SUCCESS);
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); }), 15u);
  EXPECT_EQ(Commands(15), (std::vector<UINT>{28, 26, 27, 225}));
  EXPECT_EQ(C_HMI_Presenter::SettingsCommitPending(), 1u);
  // Leaving for a score commits the changes once.
  Function(FX_HMI_SHOW_VERDIMARKA);
  EXPECT_EQ(C_HMI_Presenter::SettingsCommitPending(), 0u);
  // A second visit does not fetch the switches again but still shows the rows.
  hmitest::ClearStandInJournal();
  EXPECT_EQ(Function(FX_HMI_SHOW_SETTINGS), TM_SUCCESS);
  EXPECT_EQ(Commands(15), (std::vector<UINT>{28, 26, 27, 225}));
  Function(FX_HMI_SHOW_VERDIMARKA);
}

TEST_F(HmiPresenters, StatusPageRefreshesItsPendingCountUntilLeft) {
  OnShell([] { C_UiUtility::Instance().ShowView(15, true); });
  hmitest::ClearStandInJournal();
  EXPECT_EQ(Function(FX_HMI_SHOW_SETTINGS_STATUS), TM_SUCCESS);
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); }), 16u);
  EXPECT_EQ(Commands(16), (std::vector<UINT>{30, 225}));
  EXPECT_EQ(tqvtest::CountDebugText(L"(C_HMI_Presenter) INFO - Settings page refresh timer will be activated...\r\n"), 1u);
  const auto sent = hmitest::StandInCalls("DoCommand", L"TQV_Settings_Status");
  ASSERT_FALSE(sent.empty());
  const auto* record = static_cast<const SettingsStatusRecord*>(sent.front().parameter);
  EXPECT_EQ(std::wstring(record->version).rfind(L"5.9.3.9_", 0), 0u) << std::wstring(record->version);
  EXPECT_EQ(record->status[4], 2u);
  // The timer's tick sends the record again, asking only for the pending count.
  const size_t versions = FunctionCalls(FX_TQV_GET_VERSION);
  hmitest::ClearStandInJournal();
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_SETTINGS_REFRESH_TIMER, 0);
  EXPECT_EQ(Commands(16), (std::vector<UINT>{30}));
  EXPECT_EQ(FunctionCalls(FX_TQV_GET_VERSION), versions);
  // BACK stops it with its own line; a late tick only warns.
  EXPECT_EQ(Function(FX_HMI_BACK), TM_SUCCESS);
  EXPECT_EQ(tqvtest::CountDebugText(
                L"(C_HMI_Presenter) INFO - Settings page refresh timer has been disabled (Processing BACK button).\r\n"),
            1u);
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); }), 15u);
  hmitest::ClearStandInJournal();
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_SETTINGS_REFRESH_TIMER, 0);
  EXPECT_TRUE(Commands(16).empty());
  EXPECT_EQ(tqvtest::CountDebugText(
                L"(C_HMI_Presenter) WARNING - WM_SETTINGS_REFRESH_TIMER raised without a proper flag activation.\r\n"),
            1u);
}

TEST_F(HmiPresenters, NoticesOfTheHeadUnit) {
  const std::wstring foreground = L"(C_InterfacePresenter) - TQV is in foreground.\r\n";
  const size_t before = tqvtest::CountDebugText(foreground);
  Notice(0x5408, 81);
  Notice(0x5408, 81);
  EXPECT_EQ(tqvtest::CountDebugText(foreground) - before, 2u);
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().m_k15On; }), 1u);
  EXPECT_TRUE(C_InterfacePresenter::FirstForegroundSeen());
  // The first notice found the restart for new calibration data and reset its flag, once.
  EXPECT_EQ(tqvtest::CountDebugText(L"(C_InterfacePresenter) INFO - System has been rebooted in response to a Remote "
                                    L"Calibration Data update.\r\n"),
            1u);
  EXPECT_EQ(tqvtest::CountDebugText(L"(C_InterfacePresenter) INFO - Remote Calibration Data Update flag has been "
                                    L"reset successfully.Showing the notification popup...\r\n"),
            1u);
  Notice(0x5409, 81);
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().m_k15On; }), 0u);
  EXPECT_GE(tqvtest::CountDebugText(L"(C_InterfacePresenter) - TQV is in background.\r\n"), 1u);

  // System popups: the head unit's value and at most 63 characters of text.
  hmitest::ClearStandInJournal();
  Notice(0x540A, 8);
  const auto opens = hmitest::StandInCalls("DoCommand", L"PopUpAllContainer");
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(opens.back().code, 41u);
  EXPECT_EQ(Count(HeadUnitCalls(), "ClientArbVideoGetPopUpInfo 8 "), 1u);
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().CurrentPopupLayer(); }), kPopupLayerSystem);
  hmitest::ClearStandInJournal();
  Notice(0x540C, 8);
  const auto closes = hmitest::StandInCalls("DoCommand", L"PopUpAllContainer");
  ASSERT_FALSE(closes.empty());
  EXPECT_EQ(closes.back().code, 42u);
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().CurrentPopupLayer(); }), kPopupLayerNone);

  // Top bar: 52 with the record, 40 with the navigation flag to the bottom bar.
  hmitest::ClearStandInJournal();
  Notice(0x5414, 0);
  EXPECT_EQ(BarCommands(C_UiUtility::Instance().TopBar()), (std::vector<UINT>{52}));
  EXPECT_EQ(BarCommands(C_UiUtility::Instance().BottomBar()), (std::vector<UINT>{40}));

  // Not handled: answered by the default procedure.
  EXPECT_EQ(iface_->HandleMessage(0x540B, 0), TM_SUCCESS);
  EXPECT_EQ(iface_->HandleMessage(0x5406, 0), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(iface_->HandleMessage(0x5419, 0), TM_ERR_GENERIC_ERROR);
}

TEST_F(HmiPresenters, ScreenFunctionsTalkToTheHeadUnit) {
  struct Case {
    DWORD function;
    DWORD code;  // 256's button; 0: no parameter
    std::vector<std::string> calls;
  } cases[] = {
      {FX_HMI_RELEASE_VIDEO, 0, {"ClientArbVideoReleaseToken 81"}},
      {FX_HMI_REQUEST_NAVIGATION, 0, {"ClientArbVideoRequestToken 80"}},
      {FX_HMI_SYSPOPUP_BUTTON, 12292, {"ClientArbVideoReleaseToken 81", "ClientArbVideoPopUpButtonClick 12292 0 0"}},
      {FX_HMI_SYSPOPUP_BUTTON, 12298, {"ClientArbVideoReleaseToken 81", "ClientArbVideoPopUpButtonClick 12298 0 0"}},
      {FX_HMI_SYSPOPUP_BUTTON, 12290, {"ClientArbVideoPopUpButtonClick 12290 0 0"}},
      {FX_HMI_SYSPOPUP_BUTTON, 0, {}},
  };
  ASSERT_EQ(hu::RunControlCommand("trucomm3p grant off"), "OK");
  for (const Case& c : cases) {
    const size_t before = HeadUnitCalls().size();
    DWORD code = c.code;
    EXPECT_EQ(Function(c.function, c.code != 0 ? &code : nullptr), TM_SUCCESS);
    const auto all = HeadUnitCalls();
    std::vector<std::string> calls;
    for (size_t i = before; i < all.size(); ++i) calls.push_back(all[i].substr(0, all[i].find(" ->")));
    EXPECT_EQ(calls, c.calls) << c.function << " " << c.code;
  }
  ASSERT_EQ(hu::RunControlCommand("trucomm3p grant on"), "OK");
}

TEST_F(HmiPresenters, InitialisationRecordsTheVersionInTheRegistry) {
  const wchar_t* key = L"Software\\Ostravelt\\ThirdPartyApp\\TQV";
  struct Case {
    const char* what;
    bool keyExists;
    const wchar_t* stored;  // null: no value
    const wchar_t* line;
    const wchar_t* after;   // null: key absent afterwards
  } cases[] = {
      {"first time", true, nullptr,
       L"Creating the application version under the system registry for the first time.\r\n", L"5.9.3.9"},
      {"same", true, L"5.9.3.9", L"Same application version detected under the system registry.\r\n", L"5.9.3.9"},
      {"other", true, L"5.9.3.8", nullptr, L"5.9.3.9"},
      {"no key", false, nullptr, L"An error occurred trying to access the system registry. GLE Code [2].\r\n", nullptr},
  };
  for (const Case& c : cases) {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);
    if (c.keyExists) {
      HKEY created = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, 0, nullptr, &created, nullptr), ERROR_SUCCESS);
      RegCloseKey(created);
      if (c.stored != nullptr) {
        ASSERT_EQ(hu::RegWriteString(HKEY_LOCAL_MACHINE, key, L"Version", c.stored), ERROR_SUCCESS);
      }
    }
    const size_t lineBefore = c.line != nullptr ? tqvtest::CountDebugText(c.line) : 0;
    const size_t readyBefore = Count(HeadUnitCalls(), "AppIsReady");
    EXPECT_EQ(facade_->Command(FX_HMI_INIT_COMPLETED, nullptr), TM_SUCCESS) << c.what;
    if (c.line != nullptr) {
      EXPECT_EQ(tqvtest::CountDebugText(c.line) - lineBefore, 1u) << c.what;
    }
    EXPECT_EQ(Count(HeadUnitCalls(), "AppIsReady") - readyBefore, 1u) << c.what;
    std::wstring text;
    const LONG read = hu::RegReadString(HKEY_LOCAL_MACHINE, key, L"Version", text);
    if (c.after != nullptr) {
      EXPECT_EQ(read, ERROR_SUCCESS) << c.what;
      EXPECT_EQ(text, c.after) << c.what;
    } else {
      HKEY opened = nullptr;
      EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, 0, &opened), ERROR_SUCCESS) << c.what;
    }
  }
}

TEST_F(HmiPresenters, UnitAndFormatMessagesKeepOnlyValidValues) {
  ModuleMessage(TM_INT_HU_UNITSYSTEM, 1);
  ModuleMessage(TM_INT_HU_UNITSYSTEM, 3);
  EXPECT_EQ(OnShellRead([] { return hmi_->UnitSystem(); }), 1u);
  // The head unit now reports a 24-hour clock and date format 5.
  std::ofstream(shell_->Root() / ".sim/trucomm3p/state.ini") << "units=1,1,0\ntimedate=0,5\n";
  Notice(0x5416, 0);
  EXPECT_EQ(OnShellRead([] { return hmi_->TwelveHour(); }), 0u);
  EXPECT_EQ(OnShellRead([] { return hmi_->DateFormat(); }), 2u);
  std::ofstream(shell_->Root() / ".sim/trucomm3p/state.ini") << "units=2,1,0\ntimedate=1,2\n";
  Notice(0x5416, 0);
  EXPECT_EQ(OnShellRead([] { return hmi_->TwelveHour(); }), 1u);
}

TEST_F(HmiPresenters, GaugesAreConfiguredFromTheShippedConfiguration) {
  const HmiViewData& data = hmi_->ViewData();
  EXPECT_EQ(data.a.level1[0].gaugeId, 1001u);
  EXPECT_EQ(data.a.level1[1].gaugeId, 1002u);
  EXPECT_EQ(data.a.level2[2].gaugeId, 1001u);
  EXPECT_EQ(data.a.leftSummary.gaugeId, data.a.level2[0].gaugeId);
  EXPECT_EQ(data.a.rightSummary.gaugeId, data.a.level2[1].gaugeId);
  EXPECT_EQ(std::wstring(data.a.level1[0].title).empty(), false);
  // A three-item list: records 0 to 2 in use, the rest cleared.
  for (size_t i = 0; i < kGaugeListRecords; ++i) {
    EXPECT_EQ(data.a.left[i].inUse, i < 3 ? 1u : 0u) << i;
    if (i >= 3) {
      EXPECT_EQ(data.a.left[i].gaugeId, 0u) << i;
    }
  }
  EXPECT_EQ(data.a.left[0].gaugeId, 1005u);
  // Score B keeps no texts on its levels; its lists keep the title only.
  EXPECT_EQ(data.b.level1[0].title[0], L'\0');
  EXPECT_NE(data.b.left[0].title[0], L'\0');
  EXPECT_EQ(data.b.left[0].description[0], L'\0');
  EXPECT_EQ(data.vkr.configured, 1u);
  EXPECT_EQ(hmi_->PopupKinds().size(), 20u);
  EXPECT_EQ(hmi_->PopupKinds().at(997), 19);
}

TEST_F(HmiPresenters, RefreshFillsTheShownViewWhileAMissionRuns) {
  OnShell([] { C_UiUtility::Instance().ShowView(1, true); });
  ModuleMessage(TM_INT_STARTMISSION, 0);
  hmitest::ClearStandInJournal();
  const DWORD counter = HmiRefreshCounter();
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_REFRESH_HMI, 0);
  EXPECT_EQ(HmiRefreshCounter(), counter + 1);
  EXPECT_EQ(Commands(1), (std::vector<UINT>{8, 9}));
  const HmiViewData& data = hmi_->ViewData();
  EXPECT_EQ(data.a.level1[0].level, 71);      // 71.9 truncated
  EXPECT_EQ(data.a.level1[0].maximum, 100);
  EXPECT_EQ(data.a.level1[0].valid, 1u);      // no validity identifier: reads 1
  EXPECT_EQ(data.a.level1[1].level, -1000);   // no value
  EXPECT_EQ(data.a.level1[1].valid, 0u);

  // B view: the main-command bar hears once per mission that a mission runs.
  OnShell([] { C_UiUtility::Instance().ShowView(5, true); });
  hmitest::ClearStandInJournal();
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_REFRESH_HMI, 0);
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_REFRESH_HMI, 0);
  EXPECT_EQ(BarCommands(C_UiUtility::Instance().MainCommand()), (std::vector<UINT>{50}));

  // Mission end: the view data is reset once, the views blanked.
  OnShell([] { C_UiUtility::Instance().ShowView(1, true); });
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_REFRESH_HMI, 0);
  const size_t resetsBefore = FunctionCalls(FX_TQV_RESET_MISSION);
  hmitest::ClearStandInJournal();
  ModuleMessage(TM_INT_HMI_ENDMISSION, 0);
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_REFRESH_HMI, 0);
  EXPECT_EQ(FunctionCalls(FX_TQV_RESET_MISSION) - resetsBefore, 1u);
  EXPECT_EQ(data.a.level1[0].level, -1000);
  const auto main = BarCommands(C_UiUtility::Instance().MainCommand());
  ASSERT_FALSE(main.empty());
  EXPECT_EQ(main.back(), 50u);
}

TEST_F(HmiPresenters, RefreshSkipsWhileAnotherThreadHoldsTheUiLock) {
  OnShell([] { C_UiUtility::Instance().ShowView(1, true); });
  hmitest::ClearStandInJournal();
  const DWORD counter = HmiRefreshCounter();
  C_UiUtility::Instance().Lock();
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_REFRESH_HMI, 0);
  C_UiUtility::Instance().Unlock();
  EXPECT_EQ(HmiRefreshCounter(), counter + 1);
  EXPECT_TRUE(Commands(1).empty());
  EXPECT_TRUE(BarCommands(C_UiUtility::Instance().MainCommand()).empty());
}

TEST_F(HmiPresenters, FactorySettingsRestoreShowsTheSettingsAgain) {
  OnShell([] { C_UiUtility::Instance().ShowView(16, true); });
  const size_t closes = FunctionCalls(FX_POPUP_CLOSE_3);
  const DWORD commit = C_HMI_Presenter::SettingsCommitPending();
  hmitest::ClearStandInJournal();
  Function(FX_HMI_POPUP_BUTTON_3);
  EXPECT_EQ(FunctionCalls(FX_POPUP_CLOSE_3) - closes, 1u);
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); }), 15u);
  EXPECT_EQ(Commands(15), (std::vector<UINT>{28, 26, 27, 225}));
  EXPECT_EQ(C_HMI_Presenter::SettingsCommitPending(), commit);
}

TEST_F(HmiPresenters, DriverAttentionViewReadsStatusAndK15) {
  struct Case {
    DWORD status;
    DWORD answer;
    LONG level;
    DWORD valid;
    DWORD state;
  } cases[] = {
      {9, TM_SUCCESS, kGaugeUnavailable, 0, 0},
      {3, TM_ERR_GENERIC_ERROR, kGaugeUnavailable, 0, 0},
  };
  OnShell([] { C_UiUtility::Instance().ShowView(9, true); });
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> guard(g_outputsMutex);
      g_vkrStatus = c.status;
      g_vkrStatusAnswer = c.answer;
    }
    hmitest::ClearStandInJournal();
    SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_REFRESH_HMI, 0);
    const VkrIndicatorRecord& vkr = hmi_->ViewData().vkr;
    EXPECT_EQ(vkr.level, c.level) << c.status;
    EXPECT_EQ(vkr.valid, c.valid) << c.status;
    EXPECT_EQ(vkr.state, c.state) << c.status;
    const auto commands = Commands(9);
    EXPECT_NE(std::find(commands.begin(), commands.end(), 20u), commands.end()) << c.status;
  }
}

TEST_F(HmiPresenters, ScoreBResetBlanksTheViewsOfB) {
  OnShell([] { C_UiUtility::Instance().ShowView(5, true); });
  const size_t resets = FunctionCalls(FX_MISSIONFRAGMENT_RESET_VERDIMARKB);
  const size_t trips = FunctionCalls(FX_TQV_RESET_TRIP);
  hmitest::ClearStandInJournal();
  Function(FX_HMI_POPUP_BUTTON_1);
  EXPECT_EQ(FunctionCalls(FX_TQV_RESET_TRIP) - trips, 1u);
  EXPECT_EQ(FunctionCalls(FX_MISSIONFRAGMENT_RESET_VERDIMARKB) - resets, 1u);
  EXPECT_EQ(Commands(5), (std::vector<UINT>{1}));
  EXPECT_EQ(hmi_->ViewData().b.level1[0].level, kGaugeNoValue);
}

// Each case ends with the HMI presenter answering 257 as not built yet; the
// K15-off case ends the program and so runs last.
TEST_F(HmiPresenters, ShutdownOfTheHeadUnitWithK15OnOrUnknownForcesKeyOff) {
  struct Case {
    DWORD k15;
    const wchar_t* line;
  } cases[] = {
      {2, L"(InterfacePresenter) INFO - Cannot detect the K15 Signal value...Forcing the K15 OFF in order to shutdown "
          L"the application\r\n"},
      {1, L"(InterfacePresenter) INFO - Forcing the K15 OFF in order to shutdown the application\r\n"},
  };
  for (const Case& c : cases) {
    g_k15 = c.k15;
    const size_t before = tqvtest::CountDebugText(c.line);
    Notice(0x540D, 0);
    EXPECT_EQ(tqvtest::CountDebugText(c.line) - before, 1u) << c.k15;
    EXPECT_FALSE(shell_->LoopEnded());
  }
}

TEST_F(HmiPresenters, ZzShutdownOfTheHeadUnitWithK15OffExits) {
  g_k15 = 0;
  Notice(0x540D, 0);
  EXPECT_EQ(tqvtest::CountDebugText(L"(InterfacePresenter) INFO - K15 Signal is set to OFF...calling "
                                    L"FX_HMI_EXIT_APPLICATION...\r\n"),
            1u);
  EXPECT_TRUE(tqvtest::WaitFor([] { return shell_->LoopEnded(); }, 20000));
}

}  // namespace
