// The two presenters of the HMI in the running shell: the real HMI facade
// with C_HMI_Presenter and C_InterfacePresenter, the real configuration
// module on a root laid out by scripts/install-config, the TruComm3P
// stand-in and the XAML runtime with the test support's stand-in views,
// the algorithm module's placeholder answering from a table of outputs.
// One shell serves the whole suite (the XAML runtime registers each class
// once per process); each test starts from the views it sets up itself.
#include <cairo.h>
#include <gtest/gtest.h>
#include <hmi/gauge_controls.h>
#include <hmi/hmi_facade.h>
#include <hmi/level_views.h>
#include <hmi/summary_views.h>
#include <hmi/hmi_presenter.h>
#include <hmi/interface_presenter.h>
#include <hmi/ui_utility.h>
#include <missions/fragment_records.h>
#include <xaml/xr_test.h>
#include <platform/debug.h>
#include <platform/msgqueue.h>
#include <platform/registry.h>
#include <platform/sim.h>
#include <tqv/algo_requests.h>
#include <tqv/record_files.h>
#include <tqv/shared_types.h>

#include <regex>
#include <sstream>
#include <array>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "hmi_test_support.h"
#include "journal_test_support.h"
#include "scripted_scores.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using hu::placeholder::Call;

std::atomic<DWORD> g_k15{2};  // what function 114 reads; 2: not received yet (1175)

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
// What the algorithm answers for score A's first two levels, by the meanings
// the shipped HmiConfig.xml gives the gauges: the top score (235, its flag
// 237, its maximum 239), the auxiliary-brake score (250, flag 251), the
// driving and gear groups (225 and 230, flags 227 and 232). A flag is set
// when its score has a value.
hmitest::AlgorithmOutputs ScoresA(double top, double aux, double driving, double gear) {
  auto flag = [](double value) { return static_cast<BYTE>(value != -1000 ? 1 : 0); };
  return {{{235, top}, {239, 100.0}, {250, aux}, {225, driving}, {230, gear}},
          {{237, flag(top)}, {251, flag(aux)}, {227, flag(driving)}, {232, flag(gear)}},
          {}};
}

struct GaugeLook {
  std::wstring text;
  XRColor color;
  float pointer;
  float marker;
  int filled;          // wedges not grey
  bool centre;         // hub shown
  bool yellowCentre;   // its yellow disc shown
};

class HmiPresenters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    hmitest::InstallStandIns();
    shell_ = new tqvtest::ShellRunner(tqvtest::Configuration::Real);
    hu::SetFacadeFactory(FACADE_HMI, [] { return static_cast<CBaseModuleFacade*>(new CHmiModuleFacade()); });
    hmitest::SetAlgorithmOutputs(ScoresA(71.9, -1000, 55.0, 12.5));
    hmitest::AnswerAlgorithmFromTable();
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
    ASSERT_TRUE(hmitest::RunOnWindowThread(facade_->FacadeWindow(), work));
  }
  // A value the main thread writes, read on the main thread.
  template <class F>
  static auto OnShellRead(F read) {
    decltype(read()) value{};
    OnShell([&] { value = read(); });
    return value;
  }
  static DWORD Function(DWORD id, void* parameter = nullptr) {
    return hmitest::CallOnFacadeThread(facade_, id, parameter);
  }

  // DoCommand codes a view received, in order.
  // A property of a settings page element, as the runtime's driver reads it.
  static std::string Page(const std::string& path, const std::string& property = "Text") {
    const std::string answer = hu::xaml::Command("get " + path + " " + property);
    return answer.rfind("OK ", 0) == 0 ? answer.substr(3) : answer == "OK" ? std::string() : answer;
  }
  static std::vector<UINT> Commands(DWORD view) {
    const void* control = dynamic_cast<void*>(C_UiUtility::Instance().Control(view));
    std::vector<UINT> codes;
    for (const auto& call : hmitest::StandInCalls("DoCommand")) {
      if (call.control == control) codes.push_back(call.code);
    }
    return codes;
  }
  // What a real view's gauge shows: its number and its pointer angle.
  struct GaugeShown {
    std::wstring text;
    float pointer;
  };
  static GaugeShown Gauge(DWORD view, const wchar_t* name) {
    return OnShellRead([&] {
      GaugeShown shown{L"?", 0};
      XRPtr<IXRDependencyObject> element;
      C_UiUtility::Instance().Control(view)->FindName(name, &element);
      XRPtr<IXRTextBlock> text;
      XRPtr<IXRRotateTransform> pointer;
      if (!element || FAILED(element->FindName(L"TextBlockPercent", &text)) ||
          FAILED(element->FindName(L"PointerRotateTransform", &pointer))) {
        return shown;
      }
      BSTR value = nullptr;
      text->GetText(&value);
      shown.text = value != nullptr ? value : L"";
      SysFreeString(value);
      pointer->GetAngle(&shown.pointer);
      return shown;
    });
  }
  static bool IsLevel3(DWORD view) { return view == 3 || view == 4 || view == 7 || view == 8; }
  static std::vector<const wchar_t*> ViewGauges(DWORD view) {
    if (view == 1 || view == 5) return {L"TQV_GaugePreventingDriving", L"TQV_GaugeGearShifting"};
    if (view == 2 || view == 6) return {L"TQV_GaugePreventingDriving1", L"TQV_GaugeGearShifting1"};
    if (IsLevel3(view)) return {L"TQV_Gauge01", L"TQV_Gauge02", L"TQV_Gauge03"};
    return {};
  }
  // A toggle button's IsChecked, or an element's visibility.
  static bool ElementFlag(DWORD view, const wchar_t* name, bool checked) {
    return OnShellRead([&] {
      XRPtr<IXRUIElement> element;
      if (FAILED(C_UiUtility::Instance().Control(view)->FindName(name, &element))) return false;
      if (checked) {
        XRPtr<IXRToggleButton> toggle;
        bool value = false;
        if (SUCCEEDED(element->QueryInterface(IXRToggleButton::Iid(), reinterpret_cast<void**>(&toggle)))) {
          toggle->GetIsChecked(&value);
        }
        return value;
      }
      XRVisibility visibility = XRVisibility_Collapsed;
      element->GetVisibility(&visibility);
      return visibility == XRVisibility_Visible;
    });
  }
  // Whether a picture group of the driver-attention view is visible.
  static bool AttentionShows(const wchar_t* group) {
    return OnShellRead([&] {
      XRPtr<IXRUIElement> element;
      XRVisibility visibility = XRVisibility_Collapsed;
      if (SUCCEEDED(C_UiUtility::Instance().Control(9)->FindName(group, &element))) element->GetVisibility(&visibility);
      return visibility == XRVisibility_Visible;
    });
  }
  // A finished mission's summary report on the display, no popup over it.
  static void ShowSummaryReport();
  // A picture of the screen, beside the shell's device root (not in it).
  static fs::path ScreenFile(const std::string& name) {
    return shell_->Root().parent_path() / (shell_->Root().filename().string() + "-" + name + ".png");
  }
  static void ViewCommand(DWORD view, UINT code, void* parameter) {
    OnShell([&] { C_UiUtility::Instance().Control(view)->DoCommand(code, parameter); });
  }
  static GaugeLook Look(DWORD view, const wchar_t* name) {
    return OnShellRead([&] {
      GaugeLook look{};
      XRPtr<IXRDependencyObject> element;
      C_UiUtility::Instance().Control(view)->FindName(name, &element);
      C_TrumoGauge* gauge = C_TrumoGauge::From(element);
      if (gauge == nullptr) return look;
      XRPtr<IXRTextBlock> text;
      XRPtr<IXRRotateTransform> pointer, marker;
      XRPtr<IXRUIElement> hub, yellow;
      element->FindName(L"TextBlockPercent", &text);
      element->FindName(L"PointerRotateTransform", &pointer);
      element->FindName(L"TriangleRotateTransform", &marker);
      element->FindName(L"GridCenterPoint", &hub);
      element->FindName(L"PathCenterPointYellow", &yellow);
      BSTR value = nullptr;
      text->GetText(&value);
      look.text = value != nullptr ? value : L"";
      SysFreeString(value);
      XRPtr<IXRBrush> brush;
      XRPtr<IXRSolidColorBrush> solid;
      text->GetForeground(&brush);
      if (brush && SUCCEEDED(brush->QueryInterface(IXRSolidColorBrush::Iid(), reinterpret_cast<void**>(&solid)))) {
        solid->GetColor(&look.color);
      }
      pointer->GetAngle(&look.pointer);
      marker->GetAngle(&look.marker);
      for (int i = 0; i < C_GaugeCrown::kWedges; ++i) look.filled += gauge->Crown().Wedge(i).Color() != kGaugeGrey;
      XRVisibility v = XRVisibility_Collapsed;
      hub->GetVisibility(&v);
      look.centre = v == XRVisibility_Visible;
      yellow->GetVisibility(&v);
      look.yellowCentre = look.centre && v == XRVisibility_Visible;
      return look;
    });
  }
  static float FirstRotation(DWORD view, const wchar_t* gauge, const wchar_t* group) {
    return OnShellRead([&] {
      XRPtr<IXRDependencyObject> element;
      C_UiUtility::Instance().Control(view)->FindName(gauge, &element);
      XRPtr<IXRUIElement> ticks;
      XRPtr<IXRTransform> transform;
      XRPtr<IXRTransformGroup> transforms;
      XRPtr<IXRTransformCollection> children;
      XRPtr<IXRRotateTransform> first;
      float angle = -1;
      element->FindName(group, &ticks);
      ticks->GetRenderTransform(&transform);
      transform->QueryInterface(IXRTransformGroup::Iid(), reinterpret_cast<void**>(&transforms));
      transforms->GetChildren(&children);
      children->GetItem(0, &first);
      first->GetAngle(&angle);
      return angle;
    });
  }
  static GaugeRecord Record(LONG level, LONG maximum, DWORD valid, DWORD centreMark = 0) {
    GaugeRecord record{};
    record.inUse = 1;
    record.level = level;
    record.maximum = maximum;
    record.valid = valid;
    record.centreMark = centreMark;
    return record;
  }
  // A property of a named element of a bar, as text, read on the shell's thread.
  static std::wstring BarProperty(ITqvControl* bar, const wchar_t* name, const wchar_t* property) {
    return OnShellRead([&] {
      XRPtr<IXRDependencyObject> element;
      BSTR value = nullptr;
      if (bar == nullptr || FAILED(bar->FindName(name, &element)) ||
          FAILED(element->GetPropertyValue(property, &value))) {
        return std::wstring(L"<none>");
      }
      std::wstring text = value;
      SysFreeString(value);
      return text;
    });
  }
  static void SetBarProperty(ITqvControl* bar, const wchar_t* name, const wchar_t* property, const wchar_t* value) {
    OnShell([&] {
      XRPtr<IXRDependencyObject> element;
      if (bar != nullptr && SUCCEEDED(bar->FindName(name, &element))) element->SetPropertyValue(property, value);
    });
  }
  static std::vector<std::string> SysPopCalls() {
    std::vector<std::string> calls;
    std::ifstream in(shell_->Root() / ".sim/trumosyspop/calls.log");
    std::string stamp, pid, tid, rest;
    while (in >> stamp >> pid >> tid && std::getline(in, rest)) calls.push_back(rest.substr(1));
    return calls;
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
  UINT bottomBar;              // last bottom-bar command
};

TEST_F(HmiPresenters, NavigationFollowsTheRememberedLevels) {
  const NavigationCase cases[] = {
      {"A level 1", 1, 5, 9, FX_HMI_SHOW_VERDIMARKA, 1, 38},
      {"A level 3", 3, 5, 9, FX_HMI_SHOW_VERDIMARKA, 3, 39},
      {"B level 5", 1, 5, 9, FX_HMI_SHOW_VERDIMARKB, 5, 38},
      {"level 2 from the driver attention", 1, 5, 9, FX_HMI_SHOW_LEVEL2, 6, 39},
      {"left level 3 on itself", 3, 5, 3, FX_HMI_SHOW_LEVEL3_LEFT, 3, 0},
      {"right level 3 from level 2", 2, 5, 2, FX_HMI_SHOW_LEVEL3_RIGHT, 4, 39},
      {"driver attention", 1, 5, 1, FX_HMI_SHOW_VKR, 9, 38},
  };
  for (const NavigationCase& c : cases) {
    OnShell([&] {
      C_UiUtility& ui = C_UiUtility::Instance();
      ui.ShowView(c.current, true);
      ui.SetLastLevelA(c.levelA);
      ui.SetLastLevelB(c.levelB);
    });
    hmitest::ClearStandInJournal();
    // 39 brings the BACK labels to full opacity; 38 leaves the bar as it is.
    ITqvControl* bottomBar = C_UiUtility::Instance().BottomBar();
    SetBarProperty(bottomBar, L"GridBack", L"Opacity", L"0.5");
    EXPECT_EQ(Function(c.function), TM_SUCCESS) << c.what;
    EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); }), c.shown) << c.what;
    // The real views show what the commands did: cleared gauges (1), the
    // area's radio button and icon (15 to 18), the attention picture (20).
    for (const wchar_t* gauge : ViewGauges(c.shown)) {
      const GaugeShown shown = Gauge(c.shown, gauge);
      EXPECT_EQ(shown.text, L"--") << c.what;
      EXPECT_FLOAT_EQ(shown.pointer, IsLevel3(c.shown) ? -36.0f : -215.0f) << c.what;
    }
    if (IsLevel3(c.shown)) {
      const bool left = c.shown == 3 || c.shown == 7;
      EXPECT_EQ(ElementFlag(c.shown, L"TQV_preventiveDriving", true), left) << c.what;
      EXPECT_EQ(ElementFlag(c.shown, L"TQV_gearShifting", true), !left) << c.what;
      EXPECT_EQ(ElementFlag(c.shown, L"PrevDrivingIcon", false), left) << c.what;
      EXPECT_EQ(ElementFlag(c.shown, L"GearShiftingIcon", false), !left) << c.what;
    }
    if (c.shown == 9) {
      EXPECT_TRUE(AttentionShows(L"AttentionNotActive")) << c.what;
    }
    EXPECT_EQ(BarProperty(bottomBar, L"GridBack", L"Opacity"), c.bottomBar == 39 ? L"1" : L"0.5") << c.what;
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
  // The page's labels, the rows from the top and both tabs clear.
  const std::string main = "@TQV_Settings_Main[0]/";
  EXPECT_EQ(Page(main + "TQV_TextRow1"), "GSI (gear suggestion)");
  EXPECT_EQ(Page(main + "TQV_ButtonSettingsRight", "IsChecked"), "False");
  EXPECT_EQ(C_HMI_Presenter::SettingsCommitPending(), 1u);
  ASSERT_EQ(hu::xaml::Command("click " + main + "TQV_ArrowDown").rfind("OK", 0), 0u);
  EXPECT_EQ(Page(main + "TQV_TextRow1"), "GSI indication on screen");
  // Leaving for a score commits the changes once.
  Function(FX_HMI_SHOW_VERDIMARKA);
  EXPECT_EQ(C_HMI_Presenter::SettingsCommitPending(), 0u);
  // A second visit does not fetch the switches again but still shows the rows.
  EXPECT_EQ(Function(FX_HMI_SHOW_SETTINGS), TM_SUCCESS);
  EXPECT_EQ(Page(main + "TQV_TextRow1"), "GSI (gear suggestion)");
  Function(FX_HMI_SHOW_VERDIMARKA);
}

TEST_F(HmiPresenters, StatusPageRefreshesItsPendingCountUntilLeft) {
  OnShell([] { C_UiUtility::Instance().ShowView(15, true); });
  hmitest::ClearStandInJournal();
  EXPECT_EQ(Function(FX_HMI_SHOW_SETTINGS_STATUS), TM_SUCCESS);
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); }), 16u);
  EXPECT_EQ(tqvtest::CountDebugText(L"(C_HMI_Presenter) INFO - Settings page refresh timer will be activated...\r\n"), 1u);
  const std::string status = "@TQV_Settings_Status[0]/";
  EXPECT_EQ(Page(status + "TQV_OutputSWVersionStatus").rfind("5.9.3.9_", 0), 0u);
  EXPECT_EQ(Page(status + "TQV_OutputVerdimarkBTx"), "OFF");
  EXPECT_EQ(Page(status + "TQV_ButtonSettingsCentral2", "IsChecked"), "True");
  const std::string pending = Page(status + "TQV_OutputPendingTx");
  // The timer's tick sends the record again, asking only for the pending count.
  const size_t versions = FunctionCalls(FX_TQV_GET_VERSION);
  hu::xaml::Command("set " + status + "TQV_OutputPendingTx Text stale");
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_SETTINGS_REFRESH_TIMER, 0);
  EXPECT_EQ(Page(status + "TQV_OutputPendingTx"), pending);
  EXPECT_EQ(FunctionCalls(FX_TQV_GET_VERSION), versions);
  // BACK stops it with its own line; a late tick only warns.
  EXPECT_EQ(Function(FX_HMI_BACK), TM_SUCCESS);
  EXPECT_EQ(tqvtest::CountDebugText(
                L"(C_HMI_Presenter) INFO - Settings page refresh timer has been disabled (Processing BACK button).\r\n"),
            1u);
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); }), 15u);
  hu::xaml::Command("set " + status + "TQV_OutputPendingTx Text stale");
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_SETTINGS_REFRESH_TIMER, 0);
  EXPECT_EQ(Page(status + "TQV_OutputPendingTx"), "stale");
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
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().m_k15On.load(); }), 1u);
  EXPECT_TRUE(C_InterfacePresenter::FirstForegroundSeen());
  // The first notice found the restart for new calibration data and reset its flag, once.
  EXPECT_EQ(tqvtest::CountDebugText(L"(C_InterfacePresenter) INFO - System has been rebooted in response to a Remote "
                                    L"Calibration Data update.\r\n"),
            1u);
  EXPECT_EQ(tqvtest::CountDebugText(L"(C_InterfacePresenter) INFO - Remote Calibration Data Update flag has been "
                                    L"reset successfully.Showing the notification popup...\r\n"),
            1u);
  Notice(0x5409, 81);
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().m_k15On.load(); }), 0u);
  EXPECT_GE(tqvtest::CountDebugText(L"(C_InterfacePresenter) - TQV is in background.\r\n"), 1u);

  // System popups: the head unit's value and text in the popup library's
  // element, the head unit's 70 characters (64 of them given, unterminated)
  // cut to 63; its buttons reach the head unit as 256.
  Notice(0x540A, 8);
  EXPECT_EQ(Count(HeadUnitCalls(), "ClientArbVideoGetPopUpInfo 8 "), 1u);
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().CurrentPopupLayer(); }), kPopupLayerSystem);
  EXPECT_EQ(Count(SysPopCalls(), "ShowSystemPopUp 41 8 \"" + std::string(63, 'y') + "\" -> 0"), 1u);
  ITqvControl* container = OnShellRead([] { return C_UiUtility::Instance().Control(kPopupLayerSystem); });
  EXPECT_EQ(BarProperty(container, L"SysPopRoot", L"Visibility"), L"Visible");
  EXPECT_EQ(BarProperty(container, L"SysPopText", L"Text"), std::wstring(63, L'y'));
  const size_t releases = Count(HeadUnitCalls(), "ClientArbVideoReleaseToken 81");
  for (const char* button : {"12292", "12290"}) {
    ASSERT_EQ(hu::RunControlCommand(std::string("trumosyspop button ") + button), "OK");
    const std::string click = std::string("ClientArbVideoPopUpButtonClick ") + button + " 0 0";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Count(HeadUnitCalls(), click) == 0 && std::chrono::steady_clock::now() < deadline) Sleep(10);
    EXPECT_EQ(Count(HeadUnitCalls(), click), 1u) << button;
  }
  EXPECT_EQ(Count(HeadUnitCalls(), "ClientArbVideoReleaseToken 81"), releases + 1) << "only 12292 releases";
  OnShell([&] {
    DWORD parameter = 5;
    container->DoCommand(7, &parameter);
  });
  EXPECT_EQ(Count(SysPopCalls(), "DoHMIFunc 7 ptr -> 0"), 1u);
  Notice(0x540C, 8);
  EXPECT_EQ(Count(SysPopCalls(), "HideSystemPopUp 42 8 -> 0"), 1u);
  EXPECT_EQ(BarProperty(container, L"SysPopRoot", L"Visibility"), L"Collapsed");
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().CurrentPopupLayer(); }), kPopupLayerNone);

  // Top bar: 52 with the record, 40 with the navigation flag to the bottom bar.
  const fs::path state = shell_->Root() / ".sim/trucomm3p/state.ini";
  const std::string original = hmitest::ReadFile(state);
  std::ofstream(state, std::ios::app) << "datetime=12:34\ntemperature=21 C\nmute=1\n";
  Notice(0x5414, 0);
  ITqvControl* top = C_UiUtility::Instance().TopBar();
  EXPECT_EQ(BarProperty(top, L"Time", L"Text"), L"12:34");
  EXPECT_EQ(BarProperty(top, L"Text_Temperature", L"Text"), L"21 C");
  EXPECT_EQ(BarProperty(top, L"TopMute", L"Visibility"), L"Visible");
  EXPECT_EQ(BarProperty(C_UiUtility::Instance().BottomBar(), L"ButtonNav", L"Visibility"), L"Visible");
  std::ofstream(state) << original;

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
  // The members of the two groups: five on the left, two on the right, the
  // rest of each list cleared.
  for (size_t i = 0; i < kGaugeListRecords; ++i) {
    EXPECT_EQ(data.a.left[i].inUse, i < 5 ? 1u : 0u) << i;
    EXPECT_EQ(data.a.right[i].inUse, i < 2 ? 1u : 0u) << i;
    if (i >= 5) {
      EXPECT_EQ(data.a.left[i].gaugeId, 0u) << i;
    }
  }
  EXPECT_EQ(data.a.left[0].gaugeId, 1005u);
  EXPECT_EQ(data.a.right[0].gaugeId, 1010u);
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
  // The first level's gauges follow the records (71 of 100; no value).
  EXPECT_EQ(Gauge(1, L"TQV_GaugePreventingDriving").text, L"71");
  EXPECT_NEAR(Gauge(1, L"TQV_GaugePreventingDriving").pointer, 0.71f * 240 - 215, 1e-4);
  EXPECT_EQ(Gauge(1, L"TQV_GaugeGearShifting").text, L"--");
  const HmiViewData& data = hmi_->ViewData();
  EXPECT_EQ(data.a.level1[0].level, 71);      // 71.9 truncated
  EXPECT_EQ(data.a.level1[0].maximum, 100);
  EXPECT_EQ(data.a.level1[0].valid, 1u);      // its flag
  EXPECT_EQ(data.a.level1[1].level, -1000);   // no value
  EXPECT_EQ(data.a.level1[1].valid, 0u);

  // B view: the main-command bar hears once per mission that a mission runs.
  OnShell([] { C_UiUtility::Instance().ShowView(5, true); });
  ITqvControl* mainCommand = C_UiUtility::Instance().MainCommand();
  SetBarProperty(mainCommand, L"VrmbResetRadioButton", L"IsEnabled", L"False");
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_REFRESH_HMI, 0);
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_REFRESH_HMI, 0);
  EXPECT_EQ(BarProperty(mainCommand, L"VrmbResetRadioButton", L"IsEnabled"), L"True");

  // Mission end: the view data is reset once, the views blanked.
  OnShell([] { C_UiUtility::Instance().ShowView(1, true); });
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_REFRESH_HMI, 0);
  const size_t resetsBefore = FunctionCalls(FX_TQV_RESET_MISSION);
  hmitest::ClearStandInJournal();
  ModuleMessage(TM_INT_HMI_ENDMISSION, 0);
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_REFRESH_HMI, 0);
  EXPECT_EQ(FunctionCalls(FX_TQV_RESET_MISSION) - resetsBefore, 1u);
  EXPECT_EQ(data.a.level1[0].level, -1000);
  EXPECT_EQ(BarProperty(mainCommand, L"VrmbResetRadioButton", L"IsEnabled"), L"False");
}

TEST_F(HmiPresenters, ScorePagesThroughTheirFunctionsUntilTheMissionEnds) {
  OnShell([] {
    C_UiUtility::Instance().ShowView(9, true);
    C_UiUtility::Instance().SetLastLevelA(1);
    C_UiUtility::Instance().HidePopUp(kPopupLayerDrivingStyle);
    C_UiUtility::Instance().HidePopUp(kPopupLayerSystem);
  });
  ModuleMessage(TM_INT_STARTMISSION, 0);
  auto current = [] { return OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); }); };
  auto tick = [] { SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_REFRESH_HMI, 0); };

  EXPECT_EQ(Function(FX_HMI_SHOW_VERDIMARKA), TM_SUCCESS);
  ASSERT_EQ(current(), 1u);
  tick();
  EXPECT_EQ(Gauge(1, L"TQV_GaugePreventingDriving").text, L"71");
  EXPECT_NEAR(Gauge(1, L"TQV_GaugePreventingDriving").pointer, 0.71f * 240 - 215, 1e-4);

  // The left area from the second level: its radio button's Checked raises
  // 215 again, which finds view 3 shown and only refreshes.
  EXPECT_EQ(Function(FX_HMI_SHOW_LEVEL2), TM_SUCCESS);
  ASSERT_EQ(current(), 2u);
  hmitest::ClearStandInJournal();
  const size_t showsBefore = FunctionCalls(FX_HMI_SHOW_LEVEL3_LEFT);
  EXPECT_EQ(Function(FX_HMI_SHOW_LEVEL3_LEFT), TM_SUCCESS);
  EXPECT_EQ(current(), 3u);
  EXPECT_TRUE(ElementFlag(3, L"TQV_preventiveDriving", true));
  EXPECT_TRUE(ElementFlag(3, L"PrevDrivingIcon", false));
  EXPECT_EQ(FunctionCalls(FX_HMI_SHOW_LEVEL3_LEFT), showsBefore) << "the presenter's own 215 is not a module call";
  tick();
  const std::wstring percent = OnShellRead([] {
    XRPtr<IXRTextBlock> text;
    BSTR value = nullptr;
    C_UiUtility::Instance().Control(3)->FindName(L"TQV_Text_percent", &text);
    text->GetText(&value);
    std::wstring shown = value != nullptr ? value : L"";
    SysFreeString(value);
    return shown;
  });
  EXPECT_EQ(percent, L"55") << "the left summary gauge: the driving group";

  // A tap on the other area's button.
  EXPECT_EQ(hu::xaml::Command("click @TQV_Liv3[0]/TQV_gearShifting").rfind("OK", 0), 0u);
  EXPECT_EQ(current(), 4u);

  // Mission end refreshes the shown view at once: no value on its gauges.
  OnShell([] { C_UiUtility::Instance().SetLastLevelA(1); });
  EXPECT_EQ(Function(FX_HMI_SHOW_VERDIMARKA), TM_SUCCESS);
  ASSERT_EQ(current(), 1u);
  tick();
  ASSERT_EQ(Gauge(1, L"TQV_GaugePreventingDriving").text, L"71");
  ModuleMessage(TM_INT_HMI_ENDMISSION, 0);
  for (const wchar_t* name : ViewGauges(1)) {
    const GaugeLook look = Look(1, name);
    EXPECT_EQ(look.text, L"--") << hu::WideToUtf8(name);
    EXPECT_EQ(look.color, kGaugeGrey) << hu::WideToUtf8(name);
    EXPECT_FLOAT_EQ(look.pointer, -215) << hu::WideToUtf8(name);
    EXPECT_EQ(look.filled, 0) << hu::WideToUtf8(name);
  }
}

// Runs alone, right after the start-up: the view the shell shows (score
// A's first level) is the one the refresh and the page buttons follow,
// with nothing touched before.
TEST_F(HmiPresenters, AtStartTheShownFirstLevelIsRefreshedAndOpensScoreASecondLevel) {
  ModuleMessage(TM_INT_STARTMISSION, 0);
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_REFRESH_HMI, 0);
  EXPECT_EQ(Gauge(1, L"TQV_GaugePreventingDriving").text, L"71");
  EXPECT_EQ(Gauge(1, L"TQV_GaugeGearShifting").text, L"--");

  const std::string clicked = hu::xaml::Command("click @TQV_Liv1[0]/TQV_Btn_fuelEconomyDetails");
  EXPECT_EQ(clicked.rfind("OK", 0), 0u) << clicked;
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); }), 2u);
  EXPECT_EQ(Page("@TQV_Liv2[0]", "Visibility"), "Visible");
  EXPECT_EQ(Page("@TQV_Liv2[1]", "Visibility"), "Collapsed");
  ModuleMessage(TM_INT_HMI_ENDMISSION, 0);
}

TEST_F(HmiPresenters, RefreshSkipsWhileAnotherThreadHoldsTheUiLock) {
  // A running mission whose first gauge would show 71 on a refresh.
  OnShell([] {
    C_UiUtility::Instance().ShowView(1, true);
    C_UiUtility::Instance().Control(1)->DoCommand(1, nullptr);
  });
  ModuleMessage(TM_INT_STARTMISSION, 0);
  ITqvControl* mainCommand = C_UiUtility::Instance().MainCommand();
  SetBarProperty(mainCommand, L"VrmbResetRadioButton", L"IsEnabled", L"False");
  const DWORD counter = HmiRefreshCounter();
  C_UiUtility::Instance().Lock();
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_REFRESH_HMI, 0);
  C_UiUtility::Instance().Unlock();
  EXPECT_EQ(HmiRefreshCounter(), counter + 1);
  EXPECT_EQ(Gauge(1, L"TQV_GaugePreventingDriving").text, L"--");
  EXPECT_EQ(BarProperty(mainCommand, L"VrmbResetRadioButton", L"IsEnabled"), L"False") << "no command 50";
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_REFRESH_HMI, 0);
  EXPECT_EQ(Gauge(1, L"TQV_GaugePreventingDriving").text, L"71");
  ModuleMessage(TM_INT_HMI_ENDMISSION, 0);
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_REFRESH_HMI, 0);
}

TEST_F(HmiPresenters, FactorySettingsRestoreShowsTheSettingsAgain) {
  Function(FX_HMI_SHOW_SETTINGS);
  ASSERT_EQ(hu::xaml::Command("click @TQV_Settings_Main[0]/TQV_ArrowDown").rfind("OK", 0), 0u);
  OnShell([] { C_UiUtility::Instance().ShowView(16, true); });
  const size_t closes = FunctionCalls(FX_POPUP_CLOSE_3);
  const DWORD commit = C_HMI_Presenter::SettingsCommitPending();
  Function(FX_HMI_POPUP_BUTTON_3);
  EXPECT_EQ(FunctionCalls(FX_POPUP_CLOSE_3) - closes, 1u);
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); }), 15u);
  EXPECT_EQ(Page("@TQV_Settings_Main[0]/TQV_TextRow1"), "GSI (gear suggestion)") << "the rows again from the top";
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
    hmitest::SetVkrStatus(c.status, c.answer);
    hmitest::ClearStandInJournal();
    SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_REFRESH_HMI, 0);
    const VkrIndicatorRecord& vkr = hmi_->ViewData().vkr;
    EXPECT_EQ(vkr.level, c.level) << c.status;
    EXPECT_EQ(vkr.valid, c.valid) << c.status;
    EXPECT_EQ(vkr.state, c.state) << c.status;
    EXPECT_TRUE(AttentionShows(L"AttentionNotActive")) << c.status;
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
  EXPECT_EQ(Gauge(5, L"TQV_GaugePreventingDriving").text, L"--");
  EXPECT_EQ(Gauge(5, L"TQV_GaugeGearShifting").text, L"--");
  EXPECT_EQ(hmi_->ViewData().b.level1[0].level, kGaugeNoValue);
}

TEST_F(HmiPresenters, LargeGaugeFollowsItsRecords) {
  constexpr const wchar_t* kFirst = L"TQV_GaugePreventingDriving";
  OnShell([] { C_UiUtility::Instance().ShowView(1, true); });
  struct Case {
    const char* what;
    ThresholdPair thresholds;
    GaugeRecord record;
    GaugeLook expected;
  };
  const Case cases[] = {
      {"full", {40, 70}, Record(100, 100, 1), {L"100", kGaugeGreen, 25, 120, 100, false, false}},
      {"empty", {40, 70}, Record(0, 0, 1), {L"0", kGaugeRed, -215, -120, 0, false, false}},
      {"half", {40, 70}, Record(50, 50, 1, 1), {L"50", kGaugeAmber, -95, 0, 50, true, true}},
      {"40 red", {40, 70}, Record(40, 40, 1, 2), {L"40", kGaugeRed, -119, -24, 40, true, false}},
      {"41 amber", {40, 70}, Record(41, 41, 1), {L"41", kGaugeAmber, -116.6f, -21.6f, 41, false, false}},
      {"70 amber", {40, 70}, Record(70, 70, 1), {L"70", kGaugeAmber, -47, 48, 70, false, false}},
      {"71 green", {40, 70}, Record(71, 71, 1), {L"71", kGaugeGreen, -44.6f, 50.4f, 71, false, false}},
      {"23 red", {23, 77}, Record(23, 23, 1), {L"23", kGaugeRed, -159.8f, -64.8f, 23, false, false}},
      {"78 green", {23, 77}, Record(78, 78, 1), {L"78", kGaugeGreen, -27.8f, 67.2f, 78, false, false}},
      // 53 and 59 come back one lower from their single-precision fractions.
      {"53 amber", {53, 59}, Record(53, 53, 1), {L"53", kGaugeAmber, -87.8f, 7.2f, 53, false, false}},
      {"52 red", {53, 59}, Record(52, 52, 1), {L"52", kGaugeRed, -90.2f, 4.8f, 52, false, false}},
      {"59 green", {53, 59}, Record(59, 59, 1), {L"59", kGaugeGreen, -73.4f, 21.6f, 59, false, false}},
      // Out of range with the valid flag: number and pointer stay, the mark follows.
      {"101", {53, 59}, Record(101, 101, 1, 1), {L"59", kGaugeGreen, -73.4f, 21.6f, 59, true, true}},
      {"-5", {40, 70}, Record(-5, 0, 1), {L"--", kGaugeGrey, -215, -120, 0, false, false}},
      {"no value", {40, 70}, Record(kGaugeNoValue, 0, 0, 2), {L"--", kGaugeGrey, -215, -120, 0, true, false}},
      {"invalid 40", {40, 70}, Record(40, 40, 0, 1), {L"40", kGaugeGrey, -119, -24, 40, true, false}},
  };
  for (const Case& c : cases) {
    ThresholdPair thresholds = c.thresholds;
    GaugeRecord record = c.record;
    ViewCommand(1, 21, &thresholds);
    ViewCommand(1, 8, &record);
    const GaugeLook look = Look(1, kFirst);
    EXPECT_EQ(look.text, c.expected.text) << c.what;
    EXPECT_EQ(look.color, c.expected.color) << c.what;
    EXPECT_NEAR(look.pointer, c.expected.pointer, 1e-4) << c.what;
    EXPECT_NEAR(look.marker, c.expected.marker, 1e-4) << c.what;
    EXPECT_EQ(look.filled, c.expected.filled) << c.what;
    EXPECT_EQ(look.centre, c.expected.centre) << c.what;
    EXPECT_EQ(look.yellowCentre, c.expected.yellowCentre) << c.what;
  }
  ThresholdPair thresholds{40, 70};
  ViewCommand(1, 21, &thresholds);
  EXPECT_NEAR(FirstRotation(1, kFirst, L"YellowRectangles"), 96, 1e-4);
  EXPECT_NEAR(FirstRotation(1, kFirst, L"GreenRectangles"), 168, 1e-4);

  // Without a maximum the marker follows the shown level; then a maximum holds it.
  const std::pair<LONG, LONG> markers[] = {{30, kGaugeNoValue}, {50, kGaugeNoValue}, {20, kGaugeNoValue}, {20, 80}};
  for (const auto& [level, maximum] : markers) {
    GaugeRecord record = Record(level, maximum, 1);
    ViewCommand(1, 8, &record);
    const LONG shown = maximum == kGaugeNoValue ? level : maximum;
    EXPECT_NEAR(Look(1, kFirst).marker, shown * 2.4f - 120, 1e-4) << level << "/" << maximum;
  }
}

TEST_F(HmiPresenters, GaugeRingsTakeCentreAndRadiiFromTheDeclaredWidth) {
  // The small gauge's panel is 180 high, yet its centre comes from its width.
  struct Case {
    DWORD view;
    const wchar_t* gauge;
    float centre, outer, inner;
    int wedges;
  } cases[] = {
      {1, L"TQV_GaugePreventingDriving", 111, 107, 95, 100},
      {3, L"TQV_Gauge01", 100, 96, 84, 100},
  };
  for (const Case& c : cases) {
    const auto ring = OnShellRead([&] {
      XRPtr<IXRDependencyObject> element;
      C_UiUtility::Instance().ShowView(c.view, true);
      C_UiUtility::Instance().Control(c.view)->FindName(c.gauge, &element);
      const C_GaugeCrown* crown = c.view == 3 ? &C_TrumoGaugeSmall::From(element)->Crown()
                                              : &C_TrumoGauge::From(element)->Crown();
      XRPtr<IXRUIElementCollection> children;
      int count = 0;
      if (crown->m_panel != nullptr && SUCCEEDED(crown->m_panel->GetChildren(&children))) children->GetCount(&count);
      return std::array<float, 5>{crown->m_centreX, crown->m_centreY, crown->m_outerRadius, crown->m_innerRadius,
                                  static_cast<float>(count)};
    });
    EXPECT_EQ(ring, (std::array<float, 5>{c.centre, c.centre, c.outer, c.inner, static_cast<float>(c.wedges)}))
        << hu::WideToUtf8(c.gauge);
  }
}

TEST_F(HmiPresenters, FirstLevelCommands) {
  OnShell([] { C_UiUtility::Instance().ShowView(1, true); });
  GaugeRecord first = Record(60, 90, 1, 1);
  GaugeRecord second = Record(30, 30, 1);
  ViewCommand(1, 8, &first);
  ViewCommand(1, 9, &second);
  EXPECT_EQ(Look(1, L"TQV_GaugePreventingDriving").text, L"60");
  EXPECT_EQ(Look(1, L"TQV_GaugeGearShifting").text, L"30");
  // Null parameters change nothing.
  for (UINT code : {8u, 9u, 21u, 22u}) ViewCommand(1, code, nullptr);
  EXPECT_EQ(Look(1, L"TQV_GaugePreventingDriving").text, L"60");

  ViewCommand(1, 1, nullptr);
  for (const wchar_t* name : {L"TQV_GaugePreventingDriving", L"TQV_GaugeGearShifting"}) {
    const GaugeLook look = Look(1, name);
    EXPECT_EQ(look.text, L"--");
    EXPECT_EQ(look.color, kGaugeGrey);
    EXPECT_FLOAT_EQ(look.pointer, -215);
    EXPECT_FLOAT_EQ(look.marker, -120);
  }
  EXPECT_FALSE(Look(1, L"TQV_GaugePreventingDriving").yellowCentre) << "the first gauge's mark turns grey";

  // The details button raises the second level (with no popup over it).
  OnShell([] {
    C_UiUtility::Instance().HidePopUp(kPopupLayerDrivingStyle);
    C_UiUtility::Instance().HidePopUp(kPopupLayerSystem);
  });
  const std::string clicked = hu::xaml::Command("click @TQV_Liv1[0]/TQV_Btn_fuelEconomyDetails");
  EXPECT_EQ(clicked.rfind("OK", 0), 0u) << clicked;
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); }), 2u);
}

TEST_F(HmiPresenters, DriverAttentionPictures) {
  OnShell([] { C_UiUtility::Instance().ShowView(9, true); });
  struct Case {
    const char* what;
    ThresholdPair thresholds;
    VkrIndicatorRecord record;
    const wchar_t* shown;
  };
  auto vkr = [](DWORD k15, LONG value, DWORD state, DWORD valid) {
    VkrIndicatorRecord r{};
    r.k15 = k15;
    r.level = value;
    r.state = state;
    r.valid = valid;
    return r;
  };
  const Case cases[] = {
      {"50 normal", {50, 80}, vkr(1, 50, 3, 1), L"AttentionNormal"},
      {"51 caution", {50, 80}, vkr(1, 51, 3, 1), L"AttentionCaution"},
      {"80 caution", {50, 80}, vkr(1, 80, 3, 1), L"AttentionCaution"},
      {"81 stop", {50, 80}, vkr(1, 81, 3, 1), L"AttentionStop"},
      {"start value keeps the picture", {50, 80}, vkr(1, 10, 8, 0), L"AttentionStop"},
      {"ignition off", {50, 80}, vkr(0, 90, 3, 1), L"AttentionNotActive"},
      {"calculating", {50, 80}, vkr(1, 99, 4, 1), L"AttentionCalculating"},
      {"not active without value", {50, 80}, vkr(1, 0, 0, 0), L"AttentionNotActive"},
      {"own thresholds", {30, 60}, vkr(1, 45, 3, 1), L"AttentionCaution"},
  };
  const wchar_t* groups[] = {L"AttentionNotActive", L"AttentionCalculating", L"AttentionNormal", L"AttentionCaution",
                             L"AttentionStop"};
  for (const Case& c : cases) {
    ThresholdPair thresholds = c.thresholds;
    VkrIndicatorRecord record = c.record;
    ViewCommand(9, 25, &thresholds);
    ViewCommand(9, 20, &record);
    for (const wchar_t* group : groups) {
      EXPECT_EQ(AttentionShows(group), std::wstring(group) == c.shown) << c.what << " " << hu::WideToUtf8(group);
    }
  }
}

// The shipped thresholds, sent as the driver opens the page: each warning
// level of the driver-attention library (0, 50 with the first warning, 100
// with the second) has its picture.
TEST_F(HmiPresenters, TheShippedAttentionThresholdsShowEachLevel) {
  g_k15 = 1;
  hmitest::SetVkrStatus(3, TM_SUCCESS);
  ASSERT_EQ(Function(FX_HMI_SHOW_VKR), TM_SUCCESS);
  const std::pair<DWORD, const wchar_t*> cases[] = {
      {0, L"AttentionNormal"}, {50, L"AttentionCaution"}, {100, L"AttentionStop"}};
  for (const auto& [value, shown] : cases) {
    hmitest::AlgorithmOutputs outputs;
    outputs.uints[393] = value;
    hmitest::SetAlgorithmOutputs(outputs);
    SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_REFRESH_HMI, 0);
    EXPECT_TRUE(AttentionShows(shown)) << value;
  }
  hmitest::SetAlgorithmOutputs(ScoresA(71.9, -1000, 55.0, 12.5));
  hmitest::SetVkrStatus(0, TM_SUCCESS);
  g_k15 = 2;
}

TEST_F(HmiPresenters, SecondLevelPercentage) {
  OnShell([] { C_UiUtility::Instance().ShowView(2, true); });
  auto percentage = [] {
    return OnShellRead([] {
      std::pair<std::wstring, XRColor> shown{L"?", 0};
      XRPtr<IXRTextBlock> text;
      XRPtr<IXRPath> symbol;
      ITqvControl* view = C_UiUtility::Instance().Control(2);
      if (FAILED(view->FindName(L"TQV_OutputText", &text)) || FAILED(view->FindName(L"PathPercCentIndic", &symbol))) {
        return shown;
      }
      BSTR value = nullptr;
      text->GetText(&value);
      shown.first = value != nullptr ? value : L"";
      SysFreeString(value);
      XRPtr<IXRBrush> fill, foreground;
      XRPtr<IXRSolidColorBrush> a, b;
      symbol->GetFill(&fill);
      text->GetForeground(&foreground);
      fill->QueryInterface(IXRSolidColorBrush::Iid(), reinterpret_cast<void**>(&a));
      foreground->QueryInterface(IXRSolidColorBrush::Iid(), reinterpret_cast<void**>(&b));
      XRColor symbolColor = 0;
      a->GetColor(&symbolColor);
      b->GetColor(&shown.second);
      if (symbolColor != shown.second) shown.second = 0;  // the two must agree
      return shown;
    });
  };
  ThresholdPair none{0, 0};
  ViewCommand(2, 23, &none);
  const auto before = percentage();
  GaugeRecord record = Record(55, 0, 1);
  ViewCommand(2, 10, &record);
  EXPECT_EQ(percentage(), before) << "no thresholds yet: nothing changes";

  ThresholdPair thresholds{50, 75};
  ViewCommand(2, 23, &thresholds);
  struct Case {
    LONG value;
    DWORD valid;
    std::wstring text;
    XRColor color;
  } cases[] = {
      {55, 1, L"55", kGaugeAmber}, {50, 1, L"50", kGaugeRed},   {76, 1, L"76", kGaugeGreen},
      {-200, 1, L"-200", kGaugeGrey}, {kGaugeNoValue, 1, L"--", kGaugeGrey}, {60, 0, L"60", kGaugeGrey},
  };
  for (const Case& c : cases) {
    GaugeRecord r = Record(c.value, 0, c.valid);
    ViewCommand(2, 10, &r);
    EXPECT_EQ(percentage(), std::make_pair(c.text, c.color)) << c.value;
  }

  // The gauges' buttons open the third level of their area.
  OnShell([] {
    C_UiUtility::Instance().HidePopUp(kPopupLayerDrivingStyle);
    C_UiUtility::Instance().HidePopUp(kPopupLayerSystem);
  });
  EXPECT_EQ(hu::xaml::Command("click @TQV_Liv2[0]/TQV_gearShifting").rfind("OK", 0), 0u);
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); }), 4u);
  OnShell([] { C_UiUtility::Instance().ShowView(2, true); });
  EXPECT_EQ(hu::xaml::Command("click @TQV_Liv2[0]/TQV_preventiveDriving").rfind("OK", 0), 0u);
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); }), 3u);
  // The third level's radio buttons switch the area; the check raised by the
  // presenter's own command only refreshes.
  EXPECT_EQ(hu::xaml::Command("click @TQV_Liv3[0]/TQV_gearShifting").rfind("OK", 0), 0u);
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); }), 4u);
  EXPECT_TRUE(ElementFlag(4, L"GearShiftingIcon", false));
}

TEST_F(HmiPresenters, ThirdLevelPagesItsList) {
  OnShell([] { C_UiUtility::Instance().ShowView(3, true); });
  auto list = [](int n, int skip = -1) {
    std::array<GaugeRecord, kGaugeListRecords> records{};
    for (int i = 0; i < n; ++i) {
      records[i] = Record(10 * (i + 1), 0, 1);
      records[i].inUse = i == skip ? 0 : 1;
      records[i].thresholds = {40, 70};
      swprintf(records[i].title, kGaugeTitleChars, L"Score %d", i + 1);
    }
    return records;
  };
  auto lev3 = [] { return dynamic_cast<C_TQV_Lev3*>(C_UiUtility::Instance().Control(3)); };
  auto page = [&] { return OnShellRead([&] { return lev3()->PageIndex(); }); };
  auto arrow = [](const char* name) {
    EXPECT_EQ(hu::xaml::Command(std::string("click @TQV_Liv3[0]/") + name).rfind("OK", 0), 0u) << name;
  };
  auto slots = [&] {
    std::vector<std::wstring> shown;
    for (const wchar_t* name : ViewGauges(3)) {
      shown.push_back(ElementFlag(3, name, false) ? Gauge(3, name).text : L"hidden");
    }
    return shown;
  };
  auto caption = [](const wchar_t* gauge) {
    return OnShellRead([&] {
      XRPtr<IXRDependencyObject> element;
      XRPtr<IXRTextBlock> text;
      C_UiUtility::Instance().Control(3)->FindName(gauge, &element);
      element->FindName(L"TQV_GaugeName", &text);
      BSTR value = nullptr;
      text->GetText(&value);
      std::wstring result = value != nullptr ? value : L"";
      SysFreeString(value);
      return result;
    });
  };
  auto opacity = [](const wchar_t* name) {
    return OnShellRead([&] {
      XRPtr<IXRUIElement> element;
      float value = -1;
      if (SUCCEEDED(C_UiUtility::Instance().Control(3)->FindName(name, &element))) element->GetOpacity(&value);
      return value;
    });
  };
  auto cursorTop = [] {
    return OnShellRead([] {
      XRPtr<IXRUIElement> cursor;
      float top = -1;
      C_UiUtility::Instance().Control(3)->FindName(L"TQV_CursorBtn", &cursor);
      cursor->GetAttachedProperty(L"Canvas.Top", &top);
      return top;
    });
  };
  OnShell([] {
    C_UiUtility::Instance().HidePopUp(kPopupLayerDrivingStyle);
    C_UiUtility::Instance().HidePopUp(kPopupLayerSystem);
  });

  // Before any list neither arrow moves.
  arrow("TQV_ArrowDown");
  arrow("TQV_ArrowUp");
  EXPECT_EQ(page(), 0u);

  auto five = list(5);
  ViewCommand(3, 19, five.data());
  ViewCommand(3, 11, five.data());
  EXPECT_EQ(OnShellRead([&] { return lev3()->PageCount(); }), 2u);
  EXPECT_EQ(slots(), (std::vector<std::wstring>{L"10", L"20", L"30"}));
  EXPECT_EQ(caption(L"TQV_Gauge02"), L"Score 2");
  for (const wchar_t* name : {L"TQV_ArrowUp", L"TQV_ArrowDown", L"Scroller_Btn", L"TQV_CursorBtn"}) {
    EXPECT_EQ(opacity(name), 1.0f) << hu::WideToUtf8(name);
  }
  arrow("TQV_ArrowDown");
  EXPECT_EQ(page(), 1u);
  EXPECT_EQ(slots(), (std::vector<std::wstring>{L"10", L"20", L"30"})) << "shown at the next list";
  ViewCommand(3, 11, five.data());
  EXPECT_EQ(slots(), (std::vector<std::wstring>{L"40", L"50", L"hidden"}));
  EXPECT_FLOAT_EQ(cursorTop(), 88);

  // A list that shrank below the page keeps the display until paged up.
  auto three = list(3);
  ViewCommand(3, 19, three.data());
  ViewCommand(3, 11, three.data());
  EXPECT_EQ(slots(), (std::vector<std::wstring>{L"40", L"50", L"hidden"}));
  for (const wchar_t* name : {L"TQV_ArrowUp", L"TQV_ArrowDown", L"Scroller_Btn", L"TQV_CursorBtn"}) {
    EXPECT_EQ(opacity(name), 0.0f) << hu::WideToUtf8(name);
  }
  arrow("TQV_ArrowUp");
  EXPECT_EQ(page(), 0u);
  EXPECT_FLOAT_EQ(cursorTop(), 0);
  arrow("TQV_ArrowDown");
  EXPECT_EQ(page(), 0u) << "one page: down does nothing";

  // Record 2 not in use ends the list after record 1.
  auto gap = list(4, 1);
  ViewCommand(3, 11, gap.data());
  EXPECT_EQ(slots(), (std::vector<std::wstring>{L"10", L"hidden", L"hidden"}));

  // Nine records: the cursor stands at 0, 44 and 88 of its 96-high track.
  auto nine = list(9);
  ViewCommand(3, 11, nine.data());
  const float tops[] = {0, 44, 88};
  for (int i = 1; i < 3; ++i) {
    arrow("TQV_ArrowDown");
    EXPECT_FLOAT_EQ(cursorTop(), tops[i]) << i;
  }
  arrow("TQV_ArrowUp");
  arrow("TQV_ArrowUp");
  EXPECT_FLOAT_EQ(cursorTop(), tops[0]);
}

TEST_F(HmiPresenters, ThirdLevelPercentageWithoutThresholds) {
  OnShell([] { C_UiUtility::Instance().ShowView(4, true); });
  ThresholdPair none{0, 0};
  ViewCommand(4, 23, &none);
  for (const auto& [value, color] : {std::pair<LONG, XRColor>{0, kGaugeRed}, {1, kGaugeGreen}, {100, kGaugeGreen}}) {
    GaugeRecord r = Record(value, 0, 1);
    ViewCommand(4, 10, &r);
    const XRColor shown = OnShellRead([] {
      XRPtr<IXRTextBlock> text;
      XRPtr<IXRBrush> brush;
      XRPtr<IXRSolidColorBrush> solid;
      XRColor c = 0;
      C_UiUtility::Instance().Control(4)->FindName(L"TQV_Text_percent", &text);
      text->GetForeground(&brush);
      brush->QueryInterface(IXRSolidColorBrush::Iid(), reinterpret_cast<void**>(&solid));
      solid->GetColor(&c);
      return c;
    });
    EXPECT_EQ(shown, color) << value;
  }
}

// ---- summary pages -------------------------------------------------------------------
std::wstring ElementText(DWORD view, const wchar_t* path) {
  // A text block of a view, or inside one of its controls ("TQV_StartBar0/TQV_TextPercent").
  std::wstring result = L"?";
  ITqvControl* control = C_UiUtility::Instance().Control(view);
  const std::wstring full = path;
  const size_t slash = full.find(L'/');
  XRPtr<IXRTextBlock> text;
  if (slash == std::wstring::npos) {
    control->FindName(path, &text);
  } else {
    XRPtr<IXRDependencyObject> inner;
    control->FindName(full.substr(0, slash).c_str(), &inner);
    if (inner) inner->FindName(full.substr(slash + 1).c_str(), &text);
  }
  if (!text) return result;
  BSTR value = nullptr;
  text->GetText(&value);
  result = value != nullptr ? value : L"";
  SysFreeString(value);
  return result;
}

SummaryHeaderRecord Header(double km, double consumption, DWORD units, const wchar_t* duration = L"01h:05m") {
  SummaryHeaderRecord header{};
  header.missionNumber = 77;
  std::wcscpy(header.text, L"code");
  std::wcscpy(header.duration, duration);
  header.distanceKm = km;
  header.consumptionL100Km = consumption;
  header.unitSystem = units;
  return header;
}

TEST_F(HmiPresenters, SummaryHeaderOnTheMainAndTheListPage) {
  struct Case {
    SummaryHeaderRecord header;
    const wchar_t* distance;
    const wchar_t* consumption;
  } cases[] = {
      {Header(0.0, 30.0, 0), L"-- km", L"30.0 l/100 km"},
      {Header(-3.0, 4.0, 0), L"-- km", L"-- l/100 km"},
      {Header(16.0934, 99.0, 2), L"10.0 miles", L"-- US mpg"},
      {Header(50.0, 4.1, 0), L"50.0 km", L"4.1 l/100 km"},
      {Header(50.0, 4.1, 1), L"31.1 miles", L"68.9 UK mpg"},
      {Header(50.0, 30.0, 7), L"", L""},
  };
  for (DWORD view : {11u, 13u}) {
    for (const Case& c : cases) {
      SummaryHeaderRecord header = c.header;
      ViewCommand(view, kCmdSummaryHeader, &header);
      const auto shown = OnShellRead([&] {
        return std::array<std::wstring, 5>{ElementText(view, L"TQV_KmText"), ElementText(view, L"TQV_TimeText"),
                                           ElementText(view, L"TQV_TimeText1"), ElementText(view, L"TQV_CodeText"),
                                           ElementText(view, L"TQV_DateText")};
      });
      EXPECT_EQ(shown, (std::array<std::wstring, 5>{L"01h:05m", c.distance, c.consumption, L"", L""}))
          << view << " " << c.header.distanceKm << " " << c.header.consumptionL100Km << " " << c.header.unitSystem;
    }
  }
}

TEST_F(HmiPresenters, SummaryMainPageScoresTabsAndIcons) {
  OnShell([] {
    C_UiUtility::Instance().ShowView(11, true);
    C_UiUtility::Instance().HidePopUp(kPopupLayerDrivingStyle);
    C_UiUtility::Instance().HidePopUp(kPopupLayerSystem);
  });
  SummaryScoresRecord scores{{{85, 8}, {101, 5}, {40, 4}, {-1000, -100}}};
  ViewCommand(11, kCmdSummaryScores, &scores);
  const auto texts = OnShellRead([] {
    return std::array<std::wstring, 6>{ElementText(11, L"TQV_StartBar0/TQV_TextPercent"),
                                       ElementText(11, L"TQV_StartBar1/TQV_TextPercent"),
                                       ElementText(11, L"TQV_ItemPerc1"), ElementText(11, L"TQV_ItemPerc2"),
                                       ElementText(11, L"TQV_StartBar2/TQV_TextPercent"),
                                       ElementText(11, L"TQV_StartBar3/TQV_TextPercent")};
  });
  EXPECT_EQ(texts, (std::array<std::wstring, 6>{L"85 %", L"", L"--", L"40 %", L"", L"--"}));
  ViewCommand(11, kCmdSummaryScores, nullptr);
  EXPECT_EQ(OnShellRead([] { return ElementText(11, L"TQV_ItemPerc2"); }), L"40 %");

  // MORE INFO follows the flag at the next 225 or 32.
  auto enabled = [] {
    return OnShellRead([] {
      XRPtr<IXRRadioButton> tab;
      bool value = false;
      C_UiUtility::Instance().Control(11)->FindName(L"TQV_ButtonSummaryCentral", &tab);
      tab->GetIsEnabled(&value);
      return value;
    });
  };
  ViewCommand(11, kCmdMoreInfoEnable, nullptr);
  ViewCommand(11, kCmdSummaryTabs, nullptr);
  EXPECT_TRUE(enabled());
  ViewCommand(11, kCmdMoreInfoDisable, nullptr);
  EXPECT_TRUE(enabled()) << "only the flag changed";
  SummaryHeaderRecord header = Header(1, 10, 0);
  ViewCommand(11, kCmdSummaryHeader, &header);
  EXPECT_FALSE(enabled());

  // The icons and tabs raise their functions, the icon's number in place of the pointer.
  hmitest::RecordingPresenter recorder("recorder");
  hmitest::ClearPresenterJournal();
  OnShell([&] { C_UiUtility::Instance().Control(11)->SetPresenter(&recorder); });
  for (const char* path : {"TQV_IconInfoGrid2", "TQV_IconInfoGrid0", "TQV_ButtonSummaryLeft", "TQV_ButtonSummaryRight"}) {
    const std::string answer = hu::xaml::Command(std::string("click @TQV_Summary_Main[0]/") + path);
    EXPECT_EQ(answer.rfind("OK", 0), 0u) << path << " " << answer;
  }
  OnShell([] { C_UiUtility::Instance().Control(11)->SetPresenter(hmi_); });
  std::vector<std::pair<DWORD, LPARAM>> calls;
  for (const auto& call : hmitest::PresenterCalls("HandleFunction", "recorder")) calls.emplace_back(call.id, call.data);
  EXPECT_EQ(calls, (std::vector<std::pair<DWORD, LPARAM>>{{FX_HMI_TQV_SUMMARYMAIN_INFO_CLICKEVENT, 2},
                                                          {FX_HMI_TQV_SUMMARYMAIN_INFO_CLICKEVENT, 0},
                                                          {FX_HMI_SHOW_PREVENTIVE, 0},
                                                          {FX_HMI_SHOW_GEARSHIFTING, 0}}));
}

TEST_F(HmiPresenters, SummaryListPagesItsItems) {
  OnShell([] {
    C_UiUtility::Instance().ShowView(13, true);
    C_UiUtility::Instance().HidePopUp(kPopupLayerDrivingStyle);
    C_UiUtility::Instance().HidePopUp(kPopupLayerSystem);
  });
  auto items = [](int valid) {
    std::array<SummaryListItem, kSummaryListItems> list{};
    for (int i = 0; i < valid; ++i) {
      swprintf(list[i].text, kSummaryTextChars, L"Item %d", i);
      list[i].halfStars = i + 1;
      list[i].percent = 10 * i;
      list[i].valid = 1;
    }
    return list;
  };
  auto* page = [] { return dynamic_cast<C_TQV_Summary_List*>(C_UiUtility::Instance().Control(13)); }();
  ASSERT_NE(page, nullptr);
  auto cursorTop = [] {
    return OnShellRead([] {
      XRPtr<IXRUIElement> cursor;
      float top = -1;
      C_UiUtility::Instance().Control(13)->FindName(L"TQV_CursorBtn", &cursor);
      cursor->GetAttachedProperty(L"Canvas.Top", &top);
      return top;
    });
  };
  auto travel = [] {
    return OnShellRead([] {
      XRPtr<IXRFrameworkElement> cursor, track;
      float c = 0, t = 0;
      C_UiUtility::Instance().Control(13)->FindName(L"TQV_CursorBtn", &cursor);
      C_UiUtility::Instance().Control(13)->FindName(L"TQV_CanvasCursorBtn", &track);
      cursor->GetActualHeight(&c);
      track->GetActualHeight(&t);
      return t - c;
    });
  };
  hmitest::RecordingPresenter recorder("recorder");
  hmitest::ClearPresenterJournal();
  OnShell([&] { page->SetPresenter(&recorder); });
  ViewCommand(13, kCmdPreventiveList, nullptr);
  auto nine = items(9);
  ViewCommand(13, kCmdSummaryItems, nine.data());
  EXPECT_EQ(OnShellRead([] { return ElementText(13, L"TQV_ItemText0"); }), L"Item 0");
  EXPECT_FLOAT_EQ(cursorTop(), 0);
  auto click = [](const char* name) {
    EXPECT_EQ(hu::xaml::Command(std::string("click @TQV_Summary_List[0]/") + name).rfind("OK", 0), 0u) << name;
  };
  click("TQV_ArrowUp");  // at the top: no move, still 255
  for (int i = 1; i <= 6; ++i) {
    click("TQV_ArrowDown");
    const DWORD first = std::min(i, 5);
    EXPECT_EQ(OnShellRead([&] { return page->FirstShown(); }), first);
    EXPECT_FLOAT_EQ(cursorTop(), static_cast<float>(first) / 5.0f * travel()) << i;
  }
  EXPECT_EQ(OnShellRead([] { return ElementText(13, L"TQV_ItemText0"); }), L"Item 5");
  EXPECT_EQ(OnShellRead([] { return ElementText(13, L"TQV_StartBar3/TQV_TextPercent"); }), L"80 %");
  click("TQV_IconInfoGrid0");
  std::vector<std::pair<DWORD, LPARAM>> calls;
  for (const auto& call : hmitest::PresenterCalls("HandleFunction", "recorder")) calls.emplace_back(call.id, call.data);
  std::vector<std::pair<DWORD, LPARAM>> expected(7, {FX_HMI_RESTART_SUMMARY_TIMER, 0});
  expected.push_back({FX_HMI_TQV_SUMMARYLIST_INFO_CLICKEVENT, 5});
  EXPECT_EQ(calls, expected);

  // Three items: the fourth row is hidden; four or more show it again.
  auto three = items(3);
  ViewCommand(13, kCmdSummaryItems, three.data());
  EXPECT_FALSE(ElementFlag(13, L"TQV_ItemText3", false));
  EXPECT_FALSE(ElementFlag(13, L"TQV_IconInfoGrid3", false));
  EXPECT_FALSE(ElementFlag(13, L"TQV_StartBar3", false));
  EXPECT_TRUE(ElementFlag(13, L"TQV_StartBar2", false));
  ViewCommand(13, kCmdSummaryItems, nine.data());
  EXPECT_TRUE(ElementFlag(13, L"TQV_StartBar3", false));

  // 225 with another kind keeps the list's and re-checks its tab; MORE INFO
  // with the flag raises 222 while the list's own tab stays checked.
  DWORD seven = 7;
  ViewCommand(13, kCmdSummaryTabs, &seven);
  EXPECT_EQ(OnShellRead([] {
              DWORD kind = 0;
              C_TQV_Summary_List::GetListKind(&kind);
              return kind;
            }),
            static_cast<DWORD>(kCmdPreventiveList));
  EXPECT_TRUE(ElementFlag(13, L"TQV_ButtonSummaryLeft", true));
  ViewCommand(13, kCmdListMoreInfoEnable, nullptr);
  ViewCommand(13, kCmdSummaryTabs, nullptr);
  hmitest::ClearPresenterJournal();
  click("TQV_ButtonSummaryCentral");
  const auto raised = hmitest::PresenterCalls("HandleFunction", "recorder");
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].id, FX_HMI_SHOW_MOREINFO);
  EXPECT_TRUE(ElementFlag(13, L"TQV_ButtonSummaryLeft", true));
  EXPECT_FALSE(ElementFlag(13, L"TQV_ButtonSummaryCentral", true));
  OnShell([&] { page->SetPresenter(hmi_); });
}

TEST_F(HmiPresenters, SummaryMoreInfoLines) {
  OnShell([] { C_UiUtility::Instance().ShowView(12, true); });
  std::array<MoreInfoRow, kMoreInfoRows> rows{};
  const std::wstring longest(31, L'8');
  std::wcscpy(rows[0].value, L"72 km/h");
  rows[0].valid = 1;
  std::wcscpy(rows[1].value, L"12.5 %");  // invalid: not shown
  std::wcscpy(rows[2].value, longest.c_str());
  rows[2].valid = 1;
  ViewCommand(12, kCmdMoreInfoRows, rows.data());
  const auto shown = OnShellRead([] {
    std::array<std::wstring, kMoreInfoRows> texts;
    for (size_t k = 0; k < kMoreInfoRows; ++k) texts[k] = ElementText(12, (L"TQV_Text" + std::to_wstring(k + 1)).c_str());
    return texts;
  });
  EXPECT_EQ(shown, (std::array<std::wstring, kMoreInfoRows>{L"72 km/h", L"--", longest, L"--", L"--"}));
  // 225 finds MORE INFO unchecked (a tab of the same group on another page
  // took the check) and checks it, raising 222; then it is checked and 225
  // raises nothing.
  hmitest::RecordingPresenter recorder("recorder");
  OnShell([&] { C_UiUtility::Instance().Control(12)->SetPresenter(&recorder); });
  ViewCommand(12, kCmdSummaryTabs, nullptr);
  EXPECT_TRUE(ElementFlag(12, L"TQV_ButtonSummaryCentral", true));
  hmitest::ClearPresenterJournal();
  ViewCommand(12, kCmdSummaryTabs, nullptr);
  EXPECT_TRUE(hmitest::PresenterCalls("HandleFunction", "recorder").empty());
  OnShell([] { C_UiUtility::Instance().Control(12)->SetPresenter(hmi_); });
}

// ---- the summary report ---------------------------------------------------------------
MissionSummaryRecord Summary(double odoStart, double odoEnd, double fuelStart, double fuelEnd, bool timing = true) {
  MissionSummaryRecord summary{};
  summary.missionId = 4711;
  std::memcpy(summary.driverId, "DRIVER01", 8);
  summary.driverIdLength = 8;
  summary.firstOdometer = odoStart;
  summary.lastOdometer = odoEnd;
  summary.firstFuel = fuelStart;
  summary.lastFuel = fuelEnd;
  summary.timingValid = timing ? 1 : 0;
  summary.endTime.wYear = 2026;
  summary.duration.hours = 1;
  summary.duration.minutes = 5;
  summary.duration.seconds = 30;
  summary.newSummary = 1;
  return summary;
}

// Function 221 as the mission summary calls it: from a thread of its own.
DWORD SummaryFromWorker(C_HMI_Presenter* hmi, void* parameter) {
  DWORD answer = 0;
  std::thread worker([&] { answer = hmi->HandleFunction(FX_HMI_TQV_SUMMARY_MAIN, parameter); });
  worker.join();
  return answer;
}

size_t Lines(const std::wstring& line) { return tqvtest::CountDebugText(line); }

TEST_F(HmiPresenters, SummaryFiguresFromTheMissionRecord) {
  OnShell([] { C_UiUtility::Instance().m_k15On = 0; });  // figures only, nothing shown
  struct Case {
    MissionSummaryRecord summary;
    double km, consumption;
    const wchar_t* duration;
    const wchar_t* line;
  } cases[] = {
      {Summary(0, 50000, 10, 25), 50, 30, L"01h:05m", L"(CalculateFuelConsumptionL100Km) INFO - FuelCons l/100Km 30.000000\r\n"},
      {Summary(1000, 1000, 10, 25), 0, 0, L"01h:05m",
       L"CalculateFuelConsumptionL100Km -> Difference not calculated due to incompatible odometry data.\r\n"},
      {Summary(0, 50000, 25, 25, false), 50, 0, L"--h:--m",
       L"CalculateFuelConsumptionL100Km -> Fuel Cons not calculated due to incompatible FuelCons data.\r\n"},
  };
  for (Case& c : cases) {
    const size_t before = Lines(c.line);
    // Figures are computed only for a report that may be shown: K15 on.
    OnShell([] { C_UiUtility::Instance().m_k15On = 1; });
    EXPECT_EQ(SummaryFromWorker(hmi_, &c.summary), TM_SUCCESS);
    const SummaryHeaderRecord& header = hmi_->ViewData().summaryHeader;
    EXPECT_DOUBLE_EQ(header.distanceKm, c.km);
    EXPECT_DOUBLE_EQ(header.consumptionL100Km, c.consumption);
    EXPECT_EQ(std::wstring(header.duration), c.duration);
    EXPECT_EQ(header.missionNumber, 4711u);
    EXPECT_EQ(Lines(c.line) - before, 1u) << hu::WideToUtf8(c.line);
    Function(FX_HMI_BACK);  // leaves the report
  }
  EXPECT_GE(Lines(L"(CalculateFuelConsumptionL100Km) INFO - Odometry Start 0.000000, Odometry End 50000.000000\r\n"), 2u);
  EXPECT_GE(Lines(L"(CalculateFuelConsumptionL100Km) INFO - TotalDistance 50.000000\r\n"), 2u);
  // The scores of A: 71.9 for level-1 gauge 1, no value for its gauge 2.
  const SummaryScoresRecord& scores = hmi_->ViewData().summaryScores;
  EXPECT_EQ(scores.scores[0].percent, 71);
  EXPECT_EQ(scores.scores[0].halfStars, 7);
  EXPECT_EQ(scores.scores[3].percent, -1000);
  EXPECT_EQ(hmi_->ViewData().preventive[0].valid, 1u);
  EXPECT_EQ(std::wstring(hmi_->ViewData().preventive[0].text), std::wstring(hmi_->ViewData().a.left[0].title));
}

TEST_F(HmiPresenters, SummaryReportShowsArchivesAndDecides) {
  const std::wstring firstTime = L"(C_HMI_Presenter) INFO - Current Mission Summary Tab has been set to MST_SUMMARYMAIN "
                                 L"showing the mission summary report for the first time.\r\n";
  const std::wstring notShown = L"(C_HMI_Presenter) WARNING - Fuel Consumption index or Auxiliary Brakes Usage index "
                                L"has an invalid output value. Mission Summary Report will not be shown.\r\n";
  const std::wstring dummy = L"(TQV_MissionArchive) ERROR - Dummy Driver has been retrieved for Mission with ID 4711.\r\n";
  // A null request.
  EXPECT_EQ(SummaryFromWorker(hmi_, nullptr), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(Lines(L"(C_HMI_Presenter) ERROR - Invalid input pointer has been passed to the FX_HMI_TQV_SUMMARY_MAIN.\r\n"),
            1u);
  struct Case {
    const char* what;
    DWORD k15;
    DWORD dummyDriver;
    bool scoresValid;
    DWORD viewBefore;
    bool shown;
    DWORD viewAfterBack;  // the return function's page
  } cases[] = {
      {"shown from level 2 of A", 1, 0, true, 2, true, 2},
      {"dummy driver still shown", 1, 1, true, 9, true, 9},
      {"both scores missing", 1, 0, false, 16, false, 0},
      {"ignition off", 0, 0, true, 5, false, 0},
  };
  for (const Case& c : cases) {
    OnShell([&] {
      C_UiUtility::Instance().ShowView(c.viewBefore, true);
      C_UiUtility::Instance().m_k15On = c.k15;
    });
    if (!c.scoresValid) hmitest::SetAlgorithmOutputs(ScoresA(-1000, -1000, 55.0, 12.5));
    MissionSummaryRecord summary = Summary(0, 50000, 10, 25);
    summary.driverPending = c.dummyDriver;
    const size_t shownBefore = Lines(firstTime);
    const size_t notShownBefore = Lines(notShown);
    const size_t dummyBefore = Lines(dummy);
    const size_t timingBefore = Lines(L"(TQV_MissionArchive) INFO - Valid Timing data using new timing mechanism.\r\n");
    EXPECT_EQ(SummaryFromWorker(hmi_, &summary), TM_SUCCESS) << c.what;
    EXPECT_EQ(Lines(firstTime) - shownBefore, c.shown ? 1u : 0u) << c.what;
    EXPECT_EQ(Lines(dummy) - dummyBefore, c.dummyDriver) << c.what;
    EXPECT_EQ(Lines(L"(TQV_MissionArchive) INFO - Valid Timing data using new timing mechanism.\r\n") - timingBefore,
              c.dummyDriver ? 0u : 1u)
        << c.what << ": archived unless the driver was the dummy";
    EXPECT_EQ(Lines(notShown) - notShownBefore, c.scoresValid ? 0u : 1u) << c.what;
    EXPECT_EQ(C_HMI_Presenter::CurrentTab(), c.shown ? MST_SUMMARYMAIN : MST_UNKNOWN) << c.what;
    if (c.shown) {
      EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); }), 11u) << c.what;
      EXPECT_EQ(OnShellRead([] { return ElementText(11, L"TQV_StartBar0/TQV_TextPercent"); }), L"71 %") << c.what;
      // BACK on the main page runs the return function and ends the report.
      EXPECT_EQ(Function(FX_HMI_BACK), TM_SUCCESS);
      const DWORD back = OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); });
      EXPECT_EQ(back, c.viewAfterBack) << c.what;
      EXPECT_EQ(C_HMI_Presenter::CurrentTab(), MST_UNKNOWN) << c.what;
    }
    if (!c.scoresValid) hmitest::SetAlgorithmOutputs(ScoresA(71.9, -1000, 55.0, 12.5));
  }
  OnShell([] { C_UiUtility::Instance().m_k15On = 1; });
}

TEST_F(HmiPresenters, SummaryMoreInformationLines) {
  const hmitest::AlgorithmOutputs scores = ScoresA(71.9, -1000, 55.0, 12.5);
  struct Case {
    const char* what;
    std::map<DWORD, double> outputs;  // 427 speed, 405 and 408 times, 409 percent, 410 seconds
    DWORD unitSystem;
    bool timing;
    std::array<const wchar_t*, kMoreInfoRows> shown;  // null: invalid
  } cases[] = {
      {"metric", {{427, 72.4}, {405, 393}, {409, 100.0}, {408, 1965}, {410, 42.4}}, 0, true,
       {L"72 km/h", L"10.0 %", L"100.0 %", L"50.0 %", L"42 s"}},
      {"miles, over 100 %, no value", {{427, 100}, {405, 3930 * 1.005}, {409, 100.5}, {408, -1000}}, 1, true,
       {L"62 mph", nullptr, nullptr, nullptr, nullptr}},
      {"no duration", {{427, 50}, {405, 393}, {409, 0}, {408, 0}, {410, 0}}, 2, false,
       {L"31 mph", nullptr, L"0.0 %", nullptr, L"0 s"}},
  };
  OnShell([] {
    C_UiUtility::Instance().ShowView(1, true);
    C_UiUtility::Instance().m_k15On = 1;
  });
  for (const Case& c : cases) {
    OnShell([] { C_UiUtility::Instance().m_k15On = 1; });
    hmitest::AlgorithmOutputs outputs = scores;
    outputs.doubles.insert(c.outputs.begin(), c.outputs.end());
    hmitest::SetAlgorithmOutputs(outputs);
    ModuleMessage(TM_INT_HU_UNITSYSTEM, c.unitSystem);
    const size_t failedBefore = Lines(L"MORE_INFO_ID 410 ==> FAILED\r\n");
    const size_t rangeBefore = Lines(L"(MoreInfo) WARNING - Percentage value is not in the expected range.\r\n");
    MissionSummaryRecord summary = Summary(0, 50000, 10, 25, c.timing);
    ASSERT_EQ(SummaryFromWorker(hmi_, &summary), TM_SUCCESS);
    for (size_t k = 0; k < kMoreInfoRows; ++k) {
      const MoreInfoRow& row = hmi_->ViewData().moreInfo[k];
      EXPECT_EQ(row.valid, c.shown[k] != nullptr ? 1u : 0u) << c.what << " " << k;
      if (c.shown[k] != nullptr) {
        EXPECT_EQ(std::wstring(row.value), c.shown[k]) << c.what << " " << k;
      }
    }
    EXPECT_EQ(Lines(L"MORE_INFO_ID 410 ==> FAILED\r\n") - failedBefore, c.outputs.count(410) ? 0u : 1u) << c.what;
    EXPECT_EQ(Lines(L"(MoreInfo) WARNING - Percentage value is not in the expected range.\r\n") - rangeBefore,
              c.outputs.count(409) && c.outputs.at(409) > 100 ? 2u : 0u)
        << c.what;
    // The page shows the lines, "--" for an invalid one.
    EXPECT_EQ(Function(FX_HMI_SHOW_MOREINFO), TM_SUCCESS);
    EXPECT_EQ(OnShellRead([] { return ElementText(12, L"TQV_Text3"); }), c.shown[2] != nullptr ? c.shown[2] : L"--")
        << c.what;
    Function(FX_HMI_BACK);  // to the main page
    Function(FX_HMI_BACK);  // out of the report
    ASSERT_EQ(C_HMI_Presenter::CurrentTab(), MST_UNKNOWN);
  }
  hmitest::SetAlgorithmOutputs(scores);
  EXPECT_EQ(Lines(L"MORE_INFO_ID 409 ==> 100.000000\r\n"), 1u);
}

TEST_F(HmiPresenters, SummaryTabsBackAndHide) {
  ModuleMessage(TM_INT_HU_UNITSYSTEM, 0);
  OnShell([] {
    C_UiUtility::Instance().ShowView(1, true);
    C_UiUtility::Instance().m_k15On = 1;
  });
  MissionSummaryRecord summary = Summary(0, 50000, 10, 25);
  ASSERT_EQ(SummaryFromWorker(hmi_, &summary), TM_SUCCESS);
  auto current = [] { return OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); }); };
  ASSERT_EQ(current(), 11u);
  const std::wstring gearLine = L"(C_HMI_Presenter) INFO - Current Mission Summary Tab has been set to MST_PREVENTIVE "
                                L"clicking on the Gearshifting button.\r\n";
  const std::wstring backLine = L"(C_HMI_Presenter) INFO - Current Mission Summary Tab has been set to MST_SUMMARYMAIN "
                                L"coming back from one of its tabs.\r\n";
  const size_t gearBefore = Lines(gearLine);
  const size_t backBefore = Lines(backLine);
  struct Step {
    DWORD function;
    DWORD view;
    MissionSummaryTab tab;
  } steps[] = {{FX_HMI_SHOW_PREVENTIVE, 13, MST_PREVENTIVE},
               {FX_HMI_SHOW_GEARSHIFTING, 14, MST_GEARSHIFTING},
               {FX_HMI_SHOW_MOREINFO, 12, MST_MOREINFO},
               {FX_HMI_SHOW_PREVENTIVE, 13, MST_PREVENTIVE}};
  for (const Step& step : steps) {
    EXPECT_EQ(Function(step.function), TM_SUCCESS);
    EXPECT_EQ(current(), step.view) << step.function;
    EXPECT_EQ(C_HMI_Presenter::CurrentTab(), step.tab) << step.function;
  }
  EXPECT_EQ(Lines(gearLine) - gearBefore, 1u);
  EXPECT_EQ(OnShellRead([] { return ElementText(13, L"TQV_TimeText"); }), L"50.0 km");
  // BACK on a tab without a parameter: the main page again.
  EXPECT_EQ(Function(FX_HMI_BACK), TM_SUCCESS);
  EXPECT_EQ(current(), 11u);
  EXPECT_EQ(C_HMI_Presenter::CurrentTab(), MST_SUMMARYMAIN);
  EXPECT_EQ(Lines(backLine) - backBefore, 1u);

  // A new summary while a list is open restarts the report without a release.
  Function(FX_HMI_SHOW_GEARSHIFTING);
  const std::wstring skip = L"(C_HMI_Presenter) INFO - Skipping the visualization request release operation, as "
                            L"another mission summary report is about to be shown.\r\n";
  const size_t skipBefore = Lines(skip);
  ASSERT_EQ(SummaryFromWorker(hmi_, &summary), TM_SUCCESS);
  EXPECT_EQ(Lines(skip) - skipBefore, 1u);
  EXPECT_EQ(current(), 11u);
  EXPECT_EQ(C_HMI_Presenter::CurrentTab(), MST_SUMMARYMAIN);

  // The display time ends the report: BACK with 1, the return function.
  const std::wstring viaHide =
      L"(C_HMI_Presenter) INFO - Current Mission Summary Tab has been set to MST_UNKNOWN via HideSummaryReport.\r\n";
  const size_t hideBefore = Lines(viaHide);
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_HIDESUMMARY_HMI, 0);
  EXPECT_EQ(current(), 1u);
  EXPECT_EQ(C_HMI_Presenter::CurrentTab(), MST_UNKNOWN);
  EXPECT_EQ(Lines(viaHide) - hideBefore, 1u);
}

TEST_F(HmiPresenters, SummaryInformationIconsOpenTheInformativePopup) {
  OnShell([] {
    C_UiUtility::Instance().ShowView(1, true);
    C_UiUtility::Instance().m_k15On = 1;
  });
  SetHmiDisplayState(1, 0);
  MissionSummaryRecord summary = Summary(0, 50000, 10, 25);
  ASSERT_EQ(SummaryFromWorker(hmi_, &summary), TM_SUCCESS);
  const std::wstring viaMain = L"(C_HMI_Presenter) INFO - Driving Style Informative Popup flag has been set to TRUE "
                               L"via FX_HMI_TQV_SUMMARYMAIN_INFO_CLICKEVENT.\r\n";
  const std::wstring viaList = L"(C_HMI_Presenter) INFO - Driving Style Informative Popup flag has been set to TRUE "
                               L"via FX_HMI_TQV_SUMMARYLIST_INFO_CLICKEVENT.\r\n";
  const std::wstring hidden = L"(C_HMI_Presenter) INFO - Driving Style Informative Popup flag has been set to false "
                              L"via FX_HMI_TQV_POPUP_HIDDEN.\r\n";
  const size_t mainBefore = Lines(viaMain), listBefore = Lines(viaList), hiddenBefore = Lines(hidden);
  // Score 2 is level-2 gauge 2 of A; index 4 names no score.
  EXPECT_EQ(Function(FX_HMI_TQV_SUMMARYMAIN_INFO_CLICKEVENT, reinterpret_cast<void*>(uintptr_t{4})), TM_SUCCESS);
  EXPECT_EQ(Lines(viaMain) - mainBefore, 0u);
  EXPECT_EQ(Function(FX_HMI_TQV_SUMMARYMAIN_INFO_CLICKEVENT, reinterpret_cast<void*>(uintptr_t{2})), TM_SUCCESS);
  EXPECT_EQ(Lines(viaMain) - mainBefore, 1u);
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().m_currentPopupKind; }), 14);
  EXPECT_EQ(Function(FX_HMI_TQV_POPUP_HIDDEN), TM_SUCCESS);
  EXPECT_EQ(Lines(hidden) - hiddenBefore, 1u);
  // A row of the preventive-driving list.
  EXPECT_EQ(Function(FX_HMI_SHOW_PREVENTIVE), TM_SUCCESS);
  EXPECT_EQ(Function(FX_HMI_TQV_SUMMARYLIST_INFO_CLICKEVENT, reinterpret_cast<void*>(uintptr_t{1})), TM_SUCCESS);
  EXPECT_EQ(Lines(viaList) - listBefore, 1u);
  Function(FX_HMI_TQV_POPUP_HIDDEN);
  Function(FX_HMI_BACK);
  Function(FX_HMI_BACK);
  EXPECT_EQ(C_HMI_Presenter::CurrentTab(), MST_UNKNOWN);
}

using Box = std::array<double, 4>;  // x, y, width, height

// The blank of the bold 28-pixel face of the percentages, in whole pixels.
constexpr int kBlankOfPercentFace = 10;

// Whether a line of the test driver's dump opens the shown instance of a
// summary page (each list has an instance of its own; the collapsed one is
// passed over).
bool OpensPage(const std::string& line, const std::string& page) {
  return line.find(page + " visible ") != std::string::npos;
}

// The box of a named element of the shown summary page as the test driver
// lays it out; all zero when it is not there or not visible.
Box LocateBox(const std::string& dump, const std::string& name, const std::string& page = "TQV_Summary_Main") {
  const std::regex box("name=" + name + R"re( visible .*box=([-\d.]+),([-\d.]+),([-\d.]+),([-\d.]+))re");
  std::istringstream lines(dump);
  bool inPage = false;
  for (std::string line; std::getline(lines, line);) {
    inPage = inPage || OpensPage(line, page);
    std::smatch m;
    if (inPage && std::regex_search(line, m, box)) {
      return {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
    }
  }
  return {};
}

// A star bar of the shown summary page as the test driver lays it out: the
// boxes of its five stars and of its percentage text, and that text.
struct BarLayout {
  std::vector<Box> stars;
  Box text{};
  std::string shownText;
};
BarLayout LocateBar(const std::string& dump, const std::string& bar, const std::string& page = "TQV_Summary_Main") {
  BarLayout layout;
  const std::regex box(R"re(name=(\w+) visible .*box=([-\d.]+),([-\d.]+),([-\d.]+),([-\d.]+)( text="([^"]*)")?)re");
  std::istringstream lines(dump);
  bool inPage = false;
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    inPage = inPage || OpensPage(line, page);
    std::smatch m;
    if (!inPage || !std::regex_search(line, m, box)) continue;
    const Box b{std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), std::stod(m[5])};
    if (m[1] == bar) {
      inside = true;
    } else if (inside && std::regex_match(m[1].str(), std::regex("TQV_Star[0-4]")) && layout.stars.size() < 5) {
      layout.stars.push_back(b);
    } else if (inside && m[1] == "TQV_TextPercent") {
      layout.text = b;
      layout.shownText = m[7];
      break;
    }
  }
  return layout;
}

// The screen as the runtime draws it, read back from its PNG.
class Screen {
 public:
  explicit Screen(const fs::path& file) : image_(cairo_image_surface_create_from_png(file.c_str())) {
    cairo_surface_flush(image_);
  }
  ~Screen() { cairo_surface_destroy(image_); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  bool Ok() const { return cairo_surface_status(image_) == CAIRO_STATUS_SUCCESS; }
  uint32_t Rgb(double x, double y) const {
    const int stride = cairo_image_surface_get_stride(image_);
    uint32_t pixel;
    std::memcpy(&pixel, cairo_image_surface_get_data(image_) + static_cast<int>(y) * stride + static_cast<int>(x) * 4, 4);
    return pixel & 0xFFFFFFu;
  }
  // White ink (texts, glyphs) in a pixel.
  bool Ink(double x, double y) const { return (Rgb(x, y) & 0xF0F0F0u) == 0xF0F0F0u; }
  int InkIn(const Box& box) const {
    int ink = 0;
    for (double y = box[1]; y < box[1] + box[3]; ++y) {
      for (double x = box[0]; x < box[0] + box[2]; ++x) ink += Ink(x, y);
    }
    return ink;
  }
  // The widths of the gaps between the runs of ink across a box, left to
  // right (a column holds ink where one of its pixels is far brighter than
  // the page and its lines).
  std::vector<int> InkGaps(const Box& box) const {
    std::vector<int> gaps;
    int gap = -1;  // before the first run
    for (double x = box[0]; x < box[0] + box[2]; ++x) {
      bool ink = false;
      for (double y = box[1]; y < box[1] + box[3] && !ink; ++y) ink = ((Rgb(x, y) >> 16) & 0xFF) >= 0x80;
      if (ink && gap > 0) gaps.push_back(gap);
      gap = ink ? 0 : gap < 0 ? -1 : gap + 1;
    }
    return gaps;
  }
  // How bright a pixel is, its three channels summed.
  int Brightness(double x, double y) const {
    const uint32_t rgb = Rgb(x, y);
    return static_cast<int>((rgb >> 16) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF));
  }

 private:
  cairo_surface_t* image_;
};

void HmiPresenters::ShowSummaryReport() {
  OnShell([] {
    C_UiUtility::Instance().ShowView(1, true);
    C_UiUtility::Instance().m_k15On = 1;
  });
  MissionSummaryRecord summary = Summary(0, 50000, 10, 25);
  ASSERT_EQ(SummaryFromWorker(hmi_, &summary), TM_SUCCESS);
  OnShell([] {
    C_UiUtility::Instance().HidePopUp(kPopupLayerDrivingStyle);
    C_UiUtility::Instance().HidePopUp(kPopupLayerSystem);
  });
}

TEST_F(HmiPresenters, SummaryMainPageAsDrawn) {
  hmitest::SetAlgorithmOutputs(ScoresA(85, -1000, 60, 100));
  ASSERT_NO_FATAL_FAILURE(ShowSummaryReport());
  const fs::path file = ScreenFile("view-11");
  ASSERT_TRUE(SUCCEEDED(hu::xaml::Render(C_UiUtility::Instance().Manager().VisualHost(), file)));
  const std::string dump = hu::xaml::Command("dump host=TQVAPP");
  {
    const Screen screen(file);
    ASSERT_TRUE(screen.Ok());
    // The star's centre (25.5, 27 in its 51x51 box) is inside its outline.
    auto starCentre = [&](const Box& star) { return screen.Rgb(star[0] + 25.5, star[1] + 27); };
    BarLayout bars[4];
    for (int row = 0; row < 4; ++row) {
      bars[row] = LocateBar(dump, "TQV_StartBar" + std::to_string(row));
      ASSERT_EQ(bars[row].stars.size(), 5u) << row;
    }
    EXPECT_EQ(starCentre(bars[0].stars[0]), 0xFFCC00u) << "a full star";
    EXPECT_EQ(starCentre(bars[0].stars[4]), 0x666666u) << "85 %: the fifth star empty";
    for (const auto& star : bars[2].stars) EXPECT_EQ(starCentre(star), 0xFFCC00u) << "100 %: five full stars";
    for (const auto& star : bars[3].stars) EXPECT_EQ(starCentre(star), 0x666666u) << "no score: five empty stars";
    EXPECT_EQ(bars[0].shownText, "85 %");
    EXPECT_GT(screen.InkIn(bars[0].text), 0);
    EXPECT_EQ(bars[3].shownText, "--");
    EXPECT_GT(screen.InkIn(bars[3].text), 0);

    // One table: the wide bars (rows 0 and 3) and the narrow ones (rows 1
    // and 2, whose percentages stand beside them) put each star, and each
    // percentage, in one column.
    for (int row = 1; row < 4; ++row) {
      for (size_t star = 0; star < 5; ++star) {
        EXPECT_NEAR(bars[row].stars[star][0], bars[0].stars[star][0], 0.5) << "row " << row << ", star " << star;
      }
    }
    const Box percents[] = {bars[0].text, LocateBox(dump, "TQV_ItemPerc1"), LocateBox(dump, "TQV_ItemPerc2"),
                            bars[3].text};
    for (int row = 1; row < 4; ++row) {
      EXPECT_NEAR(percents[row][0], percents[0][0], 0.5) << "row " << row;
      EXPECT_NEAR(percents[row][2], percents[0][2], 0.5) << "row " << row;
    }
    // "100 %" keeps its blank: the gap before the "%" is as wide as the
    // blank of the 28-pixel face, far wider than the gaps between digits.
    const std::vector<int> gaps = screen.InkGaps(percents[2]);
    ASSERT_EQ(gaps.size(), 3u) << "1, 0, 0 and %";
    EXPECT_GE(gaps[2], kBlankOfPercentFace) << ::testing::PrintToString(gaps);
    EXPECT_GT(gaps[2], 2 * std::max(gaps[0], gaps[1]));
  }

  // MORE INFO without more information is drawn greyed beside the two other
  // tabs (its face dimmed, its text no longer white); with it, like them.
  const Box left = LocateBox(dump, "TQV_ButtonSummaryLeft");
  const Box central = LocateBox(dump, "TQV_ButtonSummaryCentral");
  ASSERT_GT(central[2], 0);
  for (const bool moreInfo : {false, true}) {
    ViewCommand(11, moreInfo ? kCmdMoreInfoEnable : kCmdMoreInfoDisable, nullptr);
    ViewCommand(11, kCmdSummaryTabs, nullptr);
    ASSERT_TRUE(SUCCEEDED(hu::xaml::Render(C_UiUtility::Instance().Manager().VisualHost(), file)));
    const Screen screen(file);
    ASSERT_TRUE(screen.Ok());
    const uint32_t face = screen.Rgb(central[0] + 4, central[1] + 4);
    EXPECT_GT(screen.InkIn(left), 0) << moreInfo;
    if (moreInfo) {
      EXPECT_GT(screen.InkIn(central), 0) << "an active tab's text is white";
      EXPECT_EQ(face, screen.Rgb(left[0] + 4, left[1] + 4)) << "an active tab's face";
    } else {
      EXPECT_EQ(screen.InkIn(central), 0) << "a disabled tab's text is greyed";
      EXPECT_NE(face, screen.Rgb(left[0] + 4, left[1] + 4)) << "a disabled tab's face is dimmed";
      EXPECT_NE(face, screen.Rgb(central[0] + 4, central[1] - 2)) << "yet drawn, apart from the page";
    }
  }
  fs::remove(file);
  hmitest::SetAlgorithmOutputs(ScoresA(71.9, -1000, 55.0, 12.5));
  Function(FX_HMI_BACK);
  EXPECT_EQ(C_HMI_Presenter::CurrentTab(), MST_UNKNOWN);
}

// The two list pages of the summary as drawn: the list's own tab checked
// and lit against the other two; the scroller's arrows only where the
// list has more rows than the page shows.
TEST_F(HmiPresenters, SummaryListPagesAsDrawn) {
  ASSERT_NO_FATAL_FAILURE(ShowSummaryReport());
  const fs::path file = ScreenFile("list");
  // The shipped configuration: five items in the anticipation list, two
  // in the gearshifting list.
  const struct {
    DWORD function;
    const char* checked;
    std::vector<const char*> unchecked;
    bool scrolls;
  } lists[] = {
      {FX_HMI_SHOW_GEARSHIFTING, "TQV_ButtonSummaryRight", {"TQV_ButtonSummaryLeft", "TQV_ButtonSummaryCentral"}, false},
      {FX_HMI_SHOW_PREVENTIVE, "TQV_ButtonSummaryLeft", {"TQV_ButtonSummaryRight", "TQV_ButtonSummaryCentral"}, true},
  };
  for (const auto& list : lists) {
    ASSERT_EQ(Function(list.function), TM_SUCCESS);
    ASSERT_TRUE(SUCCEEDED(hu::xaml::Render(C_UiUtility::Instance().Manager().VisualHost(), file)));
    const std::string dump = hu::xaml::Command("dump host=TQVAPP");
    const Screen screen(file);
    ASSERT_TRUE(screen.Ok());
    const std::string page = "TQV_Summary_List";
    EXPECT_EQ(LocateBox(dump, "TQV_ItemText3", page)[2] > 0, list.scrolls) << list.checked << ": the fourth row";
    const Box checked = LocateBox(dump, list.checked, page);
    ASSERT_GT(checked[2], 0) << list.checked;
    for (const char* name : list.unchecked) {
      const Box other = LocateBox(dump, name, page);
      ASSERT_GT(other[2], 0) << name;
      EXPECT_GT(screen.Brightness(checked[0] + 4, checked[1] + 4), screen.Brightness(other[0] + 4, other[1] + 4) + 60)
          << list.checked << " lit against " << name;
    }
    for (const char* arrow : {"TQV_ArrowUp", "TQV_ArrowDown"}) {
      const Box box = LocateBox(dump, arrow, page);
      ASSERT_GT(box[2], 0) << arrow;
      EXPECT_EQ(screen.InkIn(box) > 0, list.scrolls) << arrow << " of " << list.checked << "'s list";
    }
  }
  fs::remove(file);
  Function(FX_HMI_BACK);
  Function(FX_HMI_BACK);
  EXPECT_EQ(C_HMI_Presenter::CurrentTab(), MST_UNKNOWN);
}

TEST_F(HmiPresenters, SummaryAsksForTheDisplayWhileTheUnitDozes) {
  auto pamCalls = [] {
    std::vector<std::string> calls;
    std::ifstream in(shell_->Root() / ".sim/pam1/calls.log");
    std::string stamp, pid, tid, rest;
    while (in >> stamp >> pid >> tid && std::getline(in, rest)) {
      if (rest.rfind(" DeviceIoControl ", 0) == 0) calls.push_back(rest.substr(17));
    }
    return calls;
  };
  OnShell([] {
    C_UiUtility::Instance().ShowView(1, true);
    C_UiUtility::Instance().m_k15On = 1;
  });
  ASSERT_EQ(SetSystemPowerState(nullptr, 0x10060, POWER_FORCE), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(tqvtest::WaitFor([] { return HmiVisualizationAllowed() == 1; }));
  const size_t before = pamCalls().size();
  MissionSummaryRecord summary = Summary(0, 50000, 10, 25);
  ASSERT_EQ(SummaryFromWorker(hmi_, &summary), TM_SUCCESS);
  ASSERT_TRUE(tqvtest::WaitFor([&] { return pamCalls().size() == before + 1; }));
  EXPECT_EQ(pamCalls().back(), "0x300 -> 7");
  // The display time ends the report and gives the display back.
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_HIDESUMMARY_HMI, 0);
  ASSERT_TRUE(tqvtest::WaitFor([&] { return pamCalls().size() == before + 2; }));
  EXPECT_EQ(pamCalls().back(), "0x400 -> 9");
  EXPECT_EQ(C_HMI_Presenter::CurrentTab(), MST_UNKNOWN);
  ASSERT_EQ(SetSystemPowerState(nullptr, 0x10070, POWER_FORCE), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(tqvtest::WaitFor([] { return HmiDisplayOn() == 1; }));
}

TEST_F(HmiPresenters, LeavingTheSummaryForAScorePageEndsTheReport) {
  OnShell([] {
    C_UiUtility::Instance().ShowView(9, true);
    C_UiUtility::Instance().m_k15On = 1;
  });
  MissionSummaryRecord summary = Summary(0, 50000, 10, 25);
  ASSERT_EQ(SummaryFromWorker(hmi_, &summary), TM_SUCCESS);
  ASSERT_EQ(C_HMI_Presenter::CurrentTab(), MST_SUMMARYMAIN);
  const std::wstring viaHide =
      L"(C_HMI_Presenter) INFO - Current Mission Summary Tab has been set to MST_UNKNOWN via HideSummaryReport.\r\n";
  const size_t hideBefore = Lines(viaHide);
  // The main-command bar's score A, on the main thread.
  OnShell([] { C_UiUtility::Instance().SetLastLevelA(1); });
  EXPECT_EQ(Function(FX_HMI_SHOW_VERDIMARKA), TM_SUCCESS);
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); }), 1u);
  EXPECT_EQ(C_HMI_Presenter::CurrentTab(), MST_UNKNOWN);
  EXPECT_EQ(Lines(viaHide) - hideBefore, 1u);
  // A late tick of the hide finds no report: nothing happens to view 1.
  const size_t releases = Count(HeadUnitCalls(), "ClientArbVideoReleaseToken 81");
  const size_t hideAgain = Lines(viaHide);
  ASSERT_TRUE(OnShellRead([] { return KillTimer(facade_->FacadeWindow(), WM_HIDESUMMARY_HMI); }) == FALSE)
      << "the hide timer is gone";
  EXPECT_EQ(Count(HeadUnitCalls(), "ClientArbVideoReleaseToken 81"), releases);
  EXPECT_EQ(Lines(viaHide), hideAgain);
  // The next summary shows without any BACK on view 1.
  ASSERT_EQ(SummaryFromWorker(hmi_, &summary), TM_SUCCESS);
  EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().GetCurrentView(); }), 11u);
  EXPECT_EQ(Count(HeadUnitCalls(), "ClientArbVideoReleaseToken 81"), releases);
  Function(FX_HMI_BACK);
}

// ---- power monitor and visualization request ----------------------------------------
TEST_F(HmiPresenters, PowerMessagesSetTheDisplayFlagsByTheirTable) {
  struct Case {
    const char* what;
    std::vector<BYTE> message;
    DWORD displayOn, allowed;
  } cases[] = {
      {"on", hmitest::PowerMessage(1, 0x10030), 1, 0},
      {"unknown state", hmitest::PowerMessage(1, 0x10040), 1, 0},
      {"too short", hmitest::PowerMessage(1, 0x10060, 12), 1, 0},
      {"not a transition", hmitest::PowerMessage(2, 0x10060), 1, 0},
      {"doze", hmitest::PowerMessage(1, 0x10060, 16), 0, 1},
      {"off", hmitest::PowerMessage(1, 0x100C0), 0, 0},
      {"doze again", hmitest::PowerMessage(1, 0x10060), 0, 1},
      {"flags compared whole", hmitest::PowerMessage(1, 0x10061), 0, 1},
      {"on again", hmitest::PowerMessage(1, 0x10080), 1, 0},
  };
  for (const Case& c : cases) {
    C_HMI_Presenter::OnPowerMessage(c.message.data(), static_cast<DWORD>(c.message.size()));
    EXPECT_EQ(HmiDisplayOn(), c.displayOn) << c.what;
    EXPECT_EQ(HmiVisualizationAllowed(), c.allowed) << c.what;
  }
}

TEST_F(HmiPresenters, TheDisplayIsAskedForOnlyWhileTheUnitDozes) {
  auto count = [](const std::wstring& line) { return tqvtest::CountDebugText(line); };
  auto pamCalls = [] {
    std::vector<std::string> calls;
    std::ifstream in(shell_->Root() / ".sim/pam1/calls.log");
    std::string stamp, pid, tid, rest;
    while (in >> stamp >> pid >> tid && std::getline(in, rest)) {
      if (rest.rfind(" DeviceIoControl ", 0) == 0) calls.push_back(rest.substr(17));
    }
    return calls;
  };
  const std::wstring notAllowed =
      L"(C_HMI_Presenter) INFO - Based on the flag check, the visualization request is not allowed.\r\n";
  const std::wstring notActive =
      L"(C_HMI_Presenter) INFO - Based on the flag check, the visualization request is not active.\r\n";
  const std::wstring alreadyActive =
      L"(C_HMI_Presenter) INFO - Based on the flag check, the visualization request is already active.\r\n";
  // The monitor started with the module and found the fresh root's display on.
  EXPECT_EQ(count(L"(TQV Pm Monitor) INFO - Starting now...\r\n"), 1u);
  EXPECT_EQ(count(L"(TQV Pm Monitor) INFO - Setting display status to ON\r\n"), 1u);
  ASSERT_TRUE(tqvtest::WaitFor([] { return HmiDisplayOn() == 1; }));

  // Display on: nothing to ask for, nothing to give back.
  const size_t notAllowedBefore = count(notAllowed);
  const size_t notActiveBefore = count(notActive);
  C_HMI_Presenter::RequestVisualization();
  C_HMI_Presenter::ReleaseVisualization();
  EXPECT_EQ(count(notAllowed) - notAllowedBefore, 1u);
  EXPECT_EQ(count(notActive) - notActiveBefore, 1u);
  EXPECT_EQ(C_HMI_Presenter::VisualizationActive(), 0u);

  // The unit dozes: the request reaches the device once, the release too.
  ASSERT_EQ(SetSystemPowerState(nullptr, 0x10060, POWER_FORCE), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(tqvtest::WaitFor([] { return HmiVisualizationAllowed() == 1; }));
  EXPECT_EQ(HmiDisplayOn(), 0u);
  const size_t callsBefore = pamCalls().size();
  const size_t alreadyBefore = count(alreadyActive);
  C_HMI_Presenter::RequestVisualization();
  C_HMI_Presenter::RequestVisualization();
  EXPECT_EQ(count(alreadyActive) - alreadyBefore, 1u);
  ASSERT_TRUE(tqvtest::WaitFor([&] { return pamCalls().size() == callsBefore + 1; }));
  C_HMI_Presenter::ReleaseVisualization();
  C_HMI_Presenter::ReleaseVisualization();
  EXPECT_EQ(count(notActive) - notActiveBefore, 2u);
  ASSERT_TRUE(tqvtest::WaitFor([&] { return pamCalls().size() == callsBefore + 2; }));

  // A device answering otherwise: the line, and the thread goes on.
  ASSERT_EQ(hu::RunControlCommand("pam1 answer 0x300 8"), "OK");
  C_HMI_Presenter::RequestVisualization();
  C_HMI_Presenter::ReleaseVisualization();
  ASSERT_TRUE(tqvtest::WaitFor([&] { return pamCalls().size() == callsBefore + 4; }));
  const auto calls = pamCalls();
  EXPECT_EQ(std::vector<std::string>(calls.begin() + callsBefore, calls.end()),
            (std::vector<std::string>{"0x300 -> 7", "0x400 -> 9", "0x300 -> 8", "0x400 -> 9"}));
  EXPECT_EQ(count(L"(TQV Visualization Request) ERROR - An error occurred calling "
                  L"PAM_WRAP_IOCTL_VISUALISATION_ON. Returned code is 8\r\n"),
            1u);

  ASSERT_EQ(SetSystemPowerState(nullptr, 0x10070, POWER_FORCE), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(tqvtest::WaitFor([] { return HmiDisplayOn() == 1; }));
}

TEST_F(HmiPresenters, ModuleStopEndsThePowerThreadsAndStartMakesThemOnce) {
  const std::wstring starting = L"(TQV Pm Monitor) INFO - Starting now...\r\n";
  const std::wstring monitorClosed =
      L"(C_HMI_Presenter) - Power Management Transitions Monitor Thread properly closed now...\r\n";
  const std::wstring requestClosed = L"(C_HMI_Presenter) - Visualization Request Thread properly closed now...\r\n";
  const std::wstring closing = L"(TQV Pm Monitor) INFO - Closing now...\r\n";
  const size_t startingBefore = tqvtest::CountDebugText(starting);
  const size_t monitorBefore = tqvtest::CountDebugText(monitorClosed);
  const size_t requestBefore = tqvtest::CountDebugText(requestClosed);
  const size_t closingBefore = tqvtest::CountDebugText(closing);
  ModuleMessage(TM_INT_STOPMODULE, 0);
  EXPECT_EQ(tqvtest::CountDebugText(monitorClosed) - monitorBefore, 1u);
  EXPECT_EQ(tqvtest::CountDebugText(requestClosed) - requestBefore, 1u);
  EXPECT_EQ(tqvtest::CountDebugText(closing) - closingBefore, 1u);
  // Nothing left to stop.
  ModuleMessage(TM_INT_STOPMODULE, 0);
  EXPECT_EQ(tqvtest::CountDebugText(monitorClosed) - monitorBefore, 1u);
  EXPECT_EQ(tqvtest::CountDebugText(requestClosed) - requestBefore, 1u);

  // Two starts make one thread of each.
  ModuleMessage(TM_INT_STARTMODULE, 0);
  ModuleMessage(TM_INT_STARTMODULE, 0);
  OnShell([] { KillTimer(facade_->FacadeWindow(), WM_REFRESH_HMI); });
  ASSERT_TRUE(tqvtest::WaitFor([&] { return tqvtest::CountDebugText(starting) == startingBefore + 1; }));
  ModuleMessage(TM_INT_STOPMODULE, 0);
  EXPECT_EQ(tqvtest::CountDebugText(monitorClosed) - monitorBefore, 2u);
  EXPECT_EQ(tqvtest::CountDebugText(requestClosed) - requestBefore, 2u);
  EXPECT_EQ(tqvtest::CountDebugText(starting), startingBefore + 1);
  EXPECT_EQ(tqvtest::CountDebugText(closing) - closingBefore, 2u);
  // The suite goes on with running threads. The new monitor sets the display
  // state from the system's as it starts: wait for that line, so it cannot
  // overwrite a state the next test of this shell sets.
  const auto stateLines = [] {
    return tqvtest::CountDebugText(L"(TQV Pm Monitor) INFO - Setting display status to ON\r\n") +
           tqvtest::CountDebugText(L"(TQV Pm Monitor) INFO - Setting display status to OFF\r\n") +
           tqvtest::CountDebugText(L"(TQV Pm Monitor) INFO - POWER_STATE_DOZE. Visualization req allowed.\r\n");
  };
  const size_t statesBefore = stateLines();
  ModuleMessage(TM_INT_STARTMODULE, 0);
  OnShell([] { KillTimer(facade_->FacadeWindow(), WM_REFRESH_HMI); });
  ASSERT_TRUE(tqvtest::WaitFor([&] { return stateLines() == statesBefore + 1; }));
}

// Each case ends with the HMI presenter answering 257 as not built yet; the
// K15-off case ends the program and so runs last.
// ---- popups on the display -----------------------------------------------------------

struct PopupState {
  DWORD foreground;
  DWORD display;
};

void SetPopupState(const PopupState& state) {
  C_UiUtility::Instance().m_k15On = state.foreground;
  SetHmiDisplayState(state.display, state.display);
}

// What a named event holds right after the call that may have set it.
struct EventSeen {
  bool signalled;
  DWORD data;
};
EventSeen TakeEvent(const wchar_t* name) {
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, name);  // opens the presenter's
  const bool signalled = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
  const DWORD data = GetEventData(event);
  CloseHandle(event);
  return {signalled, data};
}

TEST_F(HmiPresenters, PopupsReachTheDisplayOnlyInTheForegroundWithTheDisplayOn) {
  constexpr wchar_t kShown[] = L"DAVE.Popup.ShownOnDisplay";
  constexpr wchar_t kFailed[] = L"DAVE.Popup.FailedOnDisplay";
  TakeEvent(kShown);
  TakeEvent(kFailed);
  struct Case {
    const char* what;
    PopupState state;
    DWORD function;
    DWORD popup;
    DWORD answer;
    const wchar_t* panel;  // the panel shown afterwards, or null
  } cases[] = {
      {"display off", {1, 0}, FX_HMI_SHOWPOPUP, 940, TM_ERR_POPUP_DISPLAY_OFF, nullptr},
      {"background", {0, 1}, FX_HMI_SHOWPOPUP, 940, TM_ERR_POPUP_K15_OFF, nullptr},
      {"not in the map", {1, 1}, FX_HMI_SHOWPOPUP, 999, TM_ERR_GENERIC_ERROR, nullptr},
      {"reboot notice in background", {0, 1}, FX_HMI_SHOWPOPUP, 997, TM_ERR_POPUP_REBOOT_NOT_SHOWN, nullptr},
      {"event popup", {1, 1}, FX_HMI_SHOWPOPUP, 920, TM_SUCCESS, L"TQV_AUX_BR_complex_OK"},
      {"upshift", {1, 1}, FX_HMI_SHOWPOPUP_UPSHIFTGEAR, 920, TM_SUCCESS, L"TQV_GSI_upshift_simplex"},
      {"downshift", {1, 1}, FX_HMI_SHOWPOPUP_DOWNSHIFTGEAR, 0, TM_SUCCESS, L"TQV_GSI_downshift_simplex"},
  };
  for (const Case& c : cases) {
    SetPopupState(c.state);
    HmiPopupRequest request{};
    request.popupId = c.popup;
    request.token = 0x1234;
    request.reportFlag = 1;
    EXPECT_EQ(Function(c.function, &request), c.answer) << c.what;
    const EventSeen shown = TakeEvent(kShown);
    const EventSeen failed = TakeEvent(kFailed);
    EXPECT_FALSE(failed.signalled) << c.what;
    EXPECT_EQ(shown.signalled, c.answer == TM_SUCCESS) << c.what << ": refusals signal nothing";
    if (shown.signalled) {
      EXPECT_EQ(shown.data, 0x1234u) << c.what;
    }
    ITqvControl* view = OnShellRead([] { return C_UiUtility::Instance().Control(kPopupLayerDrivingStyle); });
    if (c.panel != nullptr) {
      EXPECT_EQ(BarProperty(view, c.panel, L"Visibility"), L"Visible") << c.what;
    }
    // The popup closes as the popup module closes it: 239 with 1.
    DWORD close = 1;
    EXPECT_EQ(Function(FX_HMI_HIDEPOPUP, &close), TM_SUCCESS);
    if (c.panel != nullptr) {
      EXPECT_EQ(BarProperty(view, c.panel, L"Visibility"), L"Collapsed") << c.what;
    }
    EXPECT_EQ(OnShellRead([] { return C_UiUtility::Instance().m_currentPopupKind; }), -1) << c.what;
  }
  EXPECT_EQ(Function(FX_HMI_SHOWPOPUP, nullptr), TM_ERR_MISSING_ARGUMENT);

  // The event popup's timer closes it through the popup module (201).
  const size_t closes = FunctionCalls(FX_POPUP_CLOSE_3);
  SendMessage(facade_->FacadeWindow(), WM_TIMER, WM_TIMER_POPUP, 0);
  EXPECT_EQ(FunctionCalls(FX_POPUP_CLOSE_3), closes + 1);

  // A head-unit system popup in front: the popup layer refuses, and says so.
  Notice(0x540A, 7);
  HmiPopupRequest request{};
  request.popupId = 920;
  request.token = 0x4321;
  request.reportFlag = 1;
  EXPECT_EQ(Function(FX_HMI_SHOWPOPUP, &request), TM_ERR_SYSPOPUP_IN_FRONT);
  EXPECT_FALSE(TakeEvent(kShown).signalled);
  const EventSeen failed = TakeEvent(kFailed);
  EXPECT_TRUE(failed.signalled);
  EXPECT_EQ(failed.data, 0x4321u);
  Notice(0x540C, 7);
  SetPopupState({0, 0});
}

// The odometer and fuel figures of the question, in metres and litres used.
std::atomic<double> g_odometerEnd{0};
std::atomic<double> g_fuelEnd{0};

TEST_F(HmiPresenters, TheScoreBQuestionShowsItsFigures) {
  SetPopupState({1, 1});
  ModuleMessage(TM_INT_HU_UNITSYSTEM, 0);  // metric
  hu::placeholder::SetFunctionHook("MissionFragmentInfoPresenter", FX_MISSIONFRAGMENT_GET_VERDIMARKB_INFO,
                                   [](CScriptedPresenter&, DWORD, LPARAM data) {
                                     auto* info = reinterpret_cast<VerdimarkBInfo*>(data);
                                     info->baseline.odometry = 1000000;
                                     info->current.odometry = g_odometerEnd.load();
                                     info->baseline.fuelLevel = 100;
                                     info->current.fuelLevel = g_fuelEnd.load();
                                     return TM_SUCCESS;
                                   });
  struct Case {
    double odometerEnd, fuelEnd;
    const wchar_t* distance;
    const wchar_t* consumption;
  } cases[] = {
      {1000000, 100, L"-- km", L"-- l/100 km"},          // the odometer did not advance
      {1100000, 104, L"100.0 km", L"-- l/100 km"},       // exactly 4.0 is not above 4.0
      {1100000, 130, L"100.0 km", L"30.0 l/100 km"},
  };
  for (const Case& c : cases) {
    g_odometerEnd = c.odometerEnd;
    g_fuelEnd = c.fuelEnd;
    HmiPopupRequest request{};
    request.popupId = 980;
    const DWORD answer = Function(FX_HMI_SHOWPOPUP, &request);
    ITqvControl* view = OnShellRead([] { return C_UiUtility::Instance().Control(kPopupLayerDrivingStyle); });
    EXPECT_EQ(answer, TM_SUCCESS);
    EXPECT_EQ(BarProperty(view, L"TQV_Verdimark_RESET", L"Visibility"), L"Visible");
    EXPECT_EQ(BarProperty(view, L"TQV_Verdimark_RESET_Km", L"Text"), c.distance) << c.odometerEnd << " " << c.fuelEnd;
    EXPECT_EQ(BarProperty(view, L"TQV_Verdimark_RESET_VelocityKm", L"Text"), c.consumption)
        << c.odometerEnd << " " << c.fuelEnd;
    DWORD close = 1;
    Function(FX_HMI_HIDEPOPUP, &close);
  }
  // NO kills the modal timer and closes through the popup module.
  const size_t closes = FunctionCalls(FX_POPUP_CLOSE_2);
  Function(FX_HMI_POPUP_BUTTON_2);
  EXPECT_EQ(FunctionCalls(FX_POPUP_CLOSE_2), closes + 1);
  SetPopupState({0, 0});
}

TEST_F(HmiPresenters, TheClusterTextOfAPopup) {
  SetPopupState({0, 0});  // neither foreground nor display is looked at
  struct Case {
    DWORD popup;
    DWORD answer;
    DWORD textIndex;
    std::u16string text;
  } cases[] = {
      {905, TM_SUCCESS, 12, u"Shift down"},
      {910, TM_SUCCESS, 11, u"Shift up"},
      {999, TM_ERR_GENERIC_ERROR, 0, u""},
      {902, TM_ERR_GENERIC_ERROR, 0, u""},  // a kind without a cluster text
  };
  for (const Case& c : cases) {
    HmiPopupTextRequest request{};
    request.popup = c.popup;
    EXPECT_EQ(Function(FX_HMI_GET_POPUP_TEXT, &request), c.answer) << c.popup;
    EXPECT_EQ(request.textIndex, c.textIndex) << c.popup;
    EXPECT_EQ(std::u16string(request.text), c.text) << c.popup;
  }
  EXPECT_EQ(Function(FX_HMI_GET_POPUP_TEXT, nullptr), TM_ERR_MISSING_ARGUMENT);
}

// The shipped settings send both questions to the display only (the
// cluster has no text for them), with the HMI's priority and popup.
TEST_F(HmiPresenters, TheShippedSettingsSendBothQuestionsToTheDisplay) {
  static std::mutex mutex;
  static std::vector<std::array<DWORD, 14>> sent;
  hu::placeholder::SetFunctionHook("PopupNotificationPresenter", FX_POPUP_SHOW_EVENT_2,
                                   [](CScriptedPresenter&, DWORD, LPARAM data) {
                                     std::array<DWORD, 14> words{};
                                     std::memcpy(words.data(), reinterpret_cast<const void*>(data), sizeof words);
                                     std::lock_guard<std::mutex> lock(mutex);
                                     sent.push_back(words);
                                     return TM_SUCCESS;
                                   });
  struct Case {
    DWORD function, priority, popup;
  } cases[] = {{FX_HMI_VERDIMARKB_RESET, 710, 980}, {FX_HMI_SETTINGS_LEFT, 715, 984}};
  for (const Case& c : cases) {
    const size_t before = sent.size();
    EXPECT_EQ(Function(c.function), TM_SUCCESS) << c.popup;
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(sent.size(), before + 1) << c.popup;
    EXPECT_EQ(sent.back()[0], c.priority);
    EXPECT_EQ(sent.back()[1], c.popup);
    EXPECT_EQ(sent.back()[4], 0u) << c.popup;  // not the cluster
    EXPECT_EQ(sent.back()[7], 1u) << c.popup;  // the display
  }
}

// The reboot notice stays up for the rest of the program: no popup after it.
TEST_F(HmiPresenters, ARemoteCalibrationRebootShowsItsNoticeThenRefusesEveryPopup) {
  SetPopupState({1, 1});
  const size_t before = tqvtest::CountDebugText(L"(FX_HMI_APPLY_PRESHUTDOWN_PROC) - Applying the pre-shutdown "
                                                L"procedure...\r\n");
  EXPECT_EQ(OnShellRead([] { return hmi_->HandleMessage(TM_INT_PROPER_SHUTDOWN, 0); }), TM_SUCCESS);
  EXPECT_EQ(tqvtest::CountDebugText(L"(C_HMI_Presenter - HM) INFO - TQV is in foreground and the display is ON. "
                                    L"System will be rebooted at the notification popup timeout expiration.\r\n"),
            1u);
  EXPECT_EQ(tqvtest::CountDebugText(L"(FX_HMI_APPLY_PRESHUTDOWN_PROC) - Applying the pre-shutdown procedure...\r\n"),
            before + 1);
  ITqvControl* view = OnShellRead([] { return C_UiUtility::Instance().Control(kPopupLayerDrivingStyle); });
  EXPECT_EQ(BarProperty(view, L"TQV_RemoteCalibrationRebootNotif", L"Visibility"), L"Visible");
  HmiPopupRequest request{};
  request.popupId = 901;
  EXPECT_EQ(Function(FX_HMI_SHOWPOPUP, &request), TM_ERR_POPUP_REBOOT_NOTICE_UP);
  request.popupId = 997;
  EXPECT_EQ(Function(FX_HMI_SHOWPOPUP, &request), TM_ERR_POPUP_REBOOT_NOTICE_UP);
  // Function 259 asks for the same reboot by posting 1807.
  EXPECT_EQ(Function(FX_HMI_REMOTECALIB_SIMULATION), TM_SUCCESS);
  EXPECT_TRUE(tqvtest::WaitFor(
      [] {
        return tqvtest::CountDebugText(L"(C_HMI_Presenter - HM) INFO - Performing the proper shutdown procedure..."
                                       L"\r\n") >= 2;
      },
      20000));
  SetPopupState({0, 0});
}

TEST_F(HmiPresenters, ShutdownOfTheHeadUnitWithK15UnknownForcesKeyOffAndExits) {
  g_k15 = 2;
  SetPopupState({1, 1});
  const auto start = std::chrono::steady_clock::now();
  Notice(0x540D, 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(5000));
  EXPECT_EQ(tqvtest::CountDebugText(L"(InterfacePresenter) INFO - Cannot detect the K15 Signal value...Forcing the "
                                    L"K15 OFF in order to shutdown the application\r\n"),
            1u);
  EXPECT_EQ(tqvtest::CountDebugText(L"(FX_HMI_FORCE_KEYOFF) - Stop received to TopBar send stop from "
                                    L"C_HMI_Presenter\r\n"),
            1u);
  // The K15 flag is clear: no popup reaches the display any more.
  EXPECT_EQ(C_UiUtility::Instance().m_k15On.load(), 0u);
  EXPECT_TRUE(tqvtest::WaitFor([] { return shell_->LoopEnded(); }, 60000));
  const std::vector<std::string> calls = HeadUnitCalls();
  EXPECT_EQ(Count(calls, "ReadyForShutdown"), 1u);
  EXPECT_TRUE(fs::exists(shell_->Root() / "tmp/MissionArchive/MArc.bin"));
}

TEST_F(HmiPresenters, ZzShutdownOfTheHeadUnitWithK15OffExits) {
  // Every test of this suite shares one shell: after an earlier exit in
  // the same run there is none to stop.
  if (shell_->LoopEnded()) GTEST_SKIP() << "the shell ended in an earlier test of this run";
  fs::create_directories(shell_->Root() / "tmp/MissionArchive");
  std::ofstream(shell_->Root() / "tmp/MissionArchive/LoggedDriverID.bin") << "driver";
  g_k15 = 0;
  Notice(0x540D, 0);
  EXPECT_EQ(tqvtest::CountDebugText(L"(InterfacePresenter) INFO - K15 Signal is set to OFF...calling "
                                    L"FX_HMI_EXIT_APPLICATION...\r\n"),
            1u);
  EXPECT_TRUE(tqvtest::WaitFor([] { return shell_->LoopEnded(); }, 20000));
  EXPECT_TRUE(fs::exists(shell_->Root() / "tmp/MissionArchive/MArc.bin"));
  EXPECT_FALSE(fs::exists(shell_->Root() / "tmp/MissionArchive/LoggedDriverID.bin"));
  EXPECT_EQ(Count(HeadUnitCalls(), "ReadyForShutdown"), 1u);
}

}  // namespace
