// The page gallery: runs the program's shell with its real HMI facade
// (the HMI presenter and the head-unit interface presenter) over the
// scripted modules of the HMI's tests, the shipped configuration set and
// the TruComm3P stand-in, and renders the pages to PNG files: the main
// page, views 1 to 9 as the driver reaches them, then a finished mission's
// summary (views 11 to 14: the main page, more information, the two
// lists), each panel of the driving-style popup and a system popup of the
// head unit over view 1. Each view is brought up as the driver brings it
// up: the main command bar's and the settings tabs' buttons clicked
// through the XAML test driver, the other pages by the function their
// button raises (208, 214, 215, 216; 221 and the summary tabs), filled
// by one refresh tick of a running mission whose algorithm outputs are
// fixed, plausible scores (A and B differ) and a driver-attention value;
// the stand-ins stand for the controls not built yet.
// Lays out its own device root with scripts/install-config, taking the
// language from HEADUNIT_ROOT/.sim/system.ini. Prints one line per file;
// exits 1 naming the page (and the class of a view) that could not be
// shown or rendered. --fail-class makes the named control class impossible
// to create, to check that failure path.
//
// Usage: hmi_gallery --out DIR [--fail-class CLASS]
#include <hmi/hmi_facade.h>
#include <hmi/hmi_presenter.h>
#include <hmi/popup_view.h>
#include <hmi/system_popup.h>
#include <hmi/ui_utility.h>
#include <platform/paths.h>
#include <platform/root.h>
#include <platform/sim.h>
#include <platform/text.h>
#include <platform/xamlruntime.h>
#include <tqv/mission_summary.h>
#include <tqv/shared_types.h>
#include <xaml/xr_test.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "hmi_test_support.h"
#include "scripted_scores.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;

int Fail(const std::string& page, const std::string& why) {
  std::fprintf(stderr, "hmi_gallery: %s: %s\n", page.c_str(), why.c_str());
  return 1;
}

// The driver-attention warning level behind the gauge (output 393) at the
// library's three levels, between the shipped thresholds (25 and 75): the
// gallery's value, then the other two.
constexpr DWORD kAttentionOutput = 393;
constexpr DWORD kAttentionCaution = 50;
constexpr std::pair<DWORD, const char*> kOtherAttentionLevels[] = {{0, "view-09-normal"}, {100, "view-09-stop"}};

// The outputs behind every gauge of the shipped configuration: each score
// record of the mission list (score A, from 200) and of the trip list
// (score B, from 315) with its value, its flag set and its maximum, and
// the driver-attention warning level.
hmitest::AlgorithmOutputs Scores() {
  hmitest::AlgorithmOutputs outputs;
  // Where each gauge's score record starts in its list, in the gauges'
  // order (top score, auxiliary brake, driving and gear groups, the left
  // list, the right list): value, confidence, flag, minimum, maximum; the
  // auxiliary-brake record is value, flag, minimum, maximum.
  const DWORD records[] = {35, 50, 25, 30, 5, 0, 10, 40, 45, 15, 20};
  const double scores[] = {72, 45, 63, 38, 81, 27, 55, 90, 33, 68, 47, 76};
  const double maxima[] = {90, 60, 75, 52, 88, 41, 70, 95, 48, 80, 66, 84};
  for (const DWORD list : {200u, 315u}) {
    const size_t shift = list == 200 ? 0 : 2;  // score B shows other values than A
    for (size_t i = 0; i < std::size(records); ++i) {
      const DWORD at = list + records[i];
      const bool aux = records[i] == 50;
      outputs.doubles[at] = scores[(i + shift) % std::size(scores)];
      outputs.bytes[at + (aux ? 1 : 2)] = 1;
      outputs.doubles[at + (aux ? 3 : 4)] = maxima[(i + shift) % std::size(maxima)];
    }
  }
  outputs.uints[kAttentionOutput] = kAttentionCaution;
  // The mission's further figures: average speed, idling and cruise-control
  // times, coasting share, over-revving seconds.
  outputs.doubles[427] = 68.4;
  outputs.doubles[405] = 540;
  outputs.doubles[409] = 23.5;
  outputs.doubles[408] = 780;
  outputs.doubles[410] = 35;
  return outputs;
}

// The views in the gallery's order and the function that brings each up,
// or the button whose click raises it (score A is selected from the start,
// so its function brings view 1 up).
struct Step {
  DWORD view;
  DWORD function;
  const char* button = nullptr;
};
constexpr char kScoreAButton[] = "controlMainCommand/VerdimarkARadioButton";
constexpr Step kSteps[] = {
    {1, FX_HMI_SHOW_VERDIMARKA},
    {2, FX_HMI_SHOW_LEVEL2},
    {3, FX_HMI_SHOW_LEVEL3_LEFT},
    {4, FX_HMI_SHOW_LEVEL3_RIGHT},
    {5, FX_HMI_SHOW_VERDIMARKB, "controlMainCommand/VerdimarkBRadioButton"},
    {6, FX_HMI_SHOW_LEVEL2},
    {7, FX_HMI_SHOW_LEVEL3_LEFT},
    {8, FX_HMI_SHOW_LEVEL3_RIGHT},
    {9, FX_HMI_SHOW_VKR, "controlMainCommand/VkrRadioButton"},
};
// SETTINGS on the bar, then the STATUS tab and the status page's ARCHIVE.
constexpr Step kSettingsSteps[] = {
    {15, FX_HMI_SHOW_SETTINGS, "controlMainCommand/SettingsRadioButton"},
    {16, FX_HMI_SHOW_SETTINGS_STATUS, "@TQV_Settings_Main[0]/TQV_ButtonSettingsCentral"},
    {17, FX_HMI_SHOW_SETTINGS_ARCHIVE, "@TQV_Settings_Status[0]/TQV_ButtonSettingsRight2"},
};

// A click of the test driver; TM_SUCCESS when the driver clicked.
DWORD Click(const std::string& path) {
  return hu::xaml::Command("click " + path).rfind("OK", 0) == 0 ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

// The row of the control table whose class has the name.
ControlRow ClassNamed(const std::string& name) {
  for (size_t row = 0; row < kControlRowCount; ++row) {
    if (hu::WideToUtf8(ControlClass(static_cast<ControlRow>(row)).className) == name) {
      return static_cast<ControlRow>(row);
    }
  }
  return kControlRowCount;
}

// A finished mission as the mission summary hands it over: 86.4 km in
// 1 h 12 min, 27.6 l of fuel, ended on 17 March 2026 at 16:45.
MissionSummaryRecord FinishedMission() {
  MissionSummaryRecord summary{};
  summary.missionId = 1001;
  std::memcpy(summary.driverId, "DRIVER0001", 10);
  summary.driverIdLength = 10;
  summary.firstOdometer = 120000;
  summary.lastOdometer = 206400;
  summary.firstFuel = 1000;
  summary.lastFuel = 1027.6;
  summary.timingValid = 1;
  summary.startTime = {2026, 3, 2, 17, 15, 33, 40, 0};
  summary.endTime = {2026, 3, 2, 17, 16, 45, 45, 0};
  summary.duration.hours = 1;
  summary.duration.minutes = 12;
  summary.duration.seconds = 5;
  summary.newSummary = 1;
  return summary;
}

// The summary pages in the gallery's order and the function that brings each up.
constexpr Step kSummarySteps[] = {
    {11, FX_HMI_TQV_SUMMARY_MAIN}, {12, FX_HMI_SHOW_MOREINFO}, {13, FX_HMI_SHOW_PREVENTIVE},
    {14, FX_HMI_SHOW_GEARSHIFTING},
};

}  // namespace

// The shell's stop waits for threads whose waits run on manual time: this
// thread moves the clock on while a thread of its own stops the shell.
void StopOnManualTime(std::unique_ptr<tqvtest::ShellRunner>& runner) {
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    runner.reset();
    stopped = true;
  });
  while (!stopped) {
    hu::RunControlCommand("clock advance 500");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stopper.join();
}

int RenderPages(const fs::path& out, std::unique_ptr<tqvtest::ShellRunner>& runner, const std::string& failClass);

namespace {

constexpr char kGalleryDriver[] = "D1234567890ABC01";

// The back office's answer: seven missions and the two period summaries,
// written as the page is asked for (the file's place is rewritten while
// the drive runs).
void WriteDownloadedArchive() {
  std::string xml = std::string("<FCCP version=\"2.0\"><archive driverId=\"") + kGalleryDriver + "\">";
  for (int i = 0; i < 7; ++i) {
    xml += "<item missionId=\"" + std::to_string(900 + i) + "\" distance=\"" + std::to_string(48 + 23 * i) +
           ".4\" fuelScore=\"" + std::to_string(62 + 4 * i) + "\" auxBrakeScore=\"" + std::to_string(81 - 5 * i) +
           "\" endtime=\"202603" + std::to_string(10 + i) + "0" + std::to_string(i) + "1530\"/>";
  }
  xml += "<item period=\"LASTWEEK\" distance=\"812.5\" fuelScore=\"71\" auxBrakeScore=\"64\"/>";
  xml += "<item period=\"LASTMONTH\" distance=\"3420\" fuelScore=\"69\" auxBrakeScore=\"-1000\"/>";
  xml += "</archive></FCCP>";
  // Through the device path: the program's own folder, whatever its case.
  const fs::path folder = hu::MapDevicePath(std::wstring_view(L"\\tmp\\MissionArchive"));
  std::error_code error;
  fs::create_directories(folder, error);
  std::ofstream(folder / "HTTPArchive.xml", std::ios::binary) << xml;
}

// The archive page's functions: the driver on the bus with K15, the
// download allowed and answered.
void ScriptArchive() {
  hu::placeholder::SetFunctionHook("CCANPresenter", FX_CAN_CHECK_MISSARC_COND,
                                   [](CScriptedPresenter&, DWORD, LPARAM data) {
                                     auto* conditions = reinterpret_cast<MissArcConditions*>(data);
                                     conditions->k15Status = 1;
                                     conditions->driverCardStatus = 1;
                                     std::memcpy(conditions->driverId, kGalleryDriver, 16);
                                     conditions->driverIdLength = 16;
                                     conditions->valid = 1;
                                     return TM_SUCCESS;
                                   });
  auto answerOne = [](DWORD value) {
    return [value](CScriptedPresenter&, DWORD, LPARAM data) {
      *reinterpret_cast<DWORD*>(data) = value;
      return TM_SUCCESS;
    };
  };
  hu::placeholder::SetFunctionHook("MissionFragmentInfoPresenter", FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG,
                                   answerOne(1));
  hu::placeholder::SetFunctionHook("TxRxPresenter", FX_TXRX_GET_MISSIONARCHIVE_FLAG, answerOne(1));
  hu::placeholder::SetFunctionHook("TxRxPresenter", FX_TXRX_GET_MISSIONARCHIVE_STATE, answerOne(3));
}

}  // namespace

int main(int argc, char** argv) {
  fs::path out;
  std::string failClass;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--out") == 0) out = argv[i + 1];
    if (std::strcmp(argv[i], "--fail-class") == 0) failClass = argv[i + 1];
  }
  if (out.empty() || (!failClass.empty() && ClassNamed(failClass) == kControlRowCount)) {
    std::fprintf(stderr, "usage: hmi_gallery --out DIR [--fail-class CLASS]\n");
    return 2;
  }
  std::error_code error;
  fs::create_directories(out, error);
  out = fs::absolute(out);
  // The runtime stays up for the gallery's life: a class registered before
  // the program's start stays registered.
  XamlRuntimeInitialize();
  std::unique_ptr<tqvtest::ShellRunner> runner;
  const int status = RenderPages(out, runner, failClass);
  StopOnManualTime(runner);
  XamlRuntimeUninitialize();
  return status;
}

int RenderPages(const fs::path& out, std::unique_ptr<tqvtest::ShellRunner>& runner, const std::string& failClass) {
  std::error_code error;
  const fs::path systemIni = hu::DeviceRoot() / ".sim/system.ini";

  hmitest::InstallStandIns();
  if (!failClass.empty()) hmitest::RegisterFailingClass(ClassNamed(failClass));
  runner = std::make_unique<tqvtest::ShellRunner>(tqvtest::Configuration::Real);
  tqvtest::ShellRunner& shell = *runner;
  hu::SetFacadeFactory(FACADE_HMI, [] { return static_cast<CBaseModuleFacade*>(new CHmiModuleFacade()); });
  fs::create_directories(shell.Root() / ".sim/trucomm3p", error);
  if (fs::exists(systemIni)) fs::copy_file(systemIni, shell.Root() / ".sim/system.ini", error);
  // The head unit's top bar as a driver sees it: a time, the outside
  // temperature, Bluetooth on, a good signal and a message waiting.
  std::ofstream(shell.Root() / ".sim/trucomm3p/state.ini")
      << "datetime=07:42\ntemperature=21 \xC2\xB0" "C\nbluetooth=1\nsignal=3\nmessage=1\nmute=0\ncall=0\nalarm=0\n"
         "navigation=0\n";
  hmitest::SetAlgorithmOutputs(Scores());
  hmitest::SetVkrStatus(3, TM_SUCCESS);  // a driver-attention level is available
  hmitest::AnswerAlgorithmFromTable();
  // Ignition on.
  hu::placeholder::SetFunctionHook("CCANPresenter", FX_CAN_GET_K15STATUS, [](CScriptedPresenter&, DWORD, LPARAM data) {
    *static_cast<DWORD*>(reinterpret_cast<SignalValueRequest*>(data)->buffer) = 1;
    return TM_SUCCESS;
  });
  shell.Start();
  ScriptArchive();
  auto* facade = shell.App() != nullptr ? dynamic_cast<CHmiModuleFacade*>(shell.App()->Facade(FACADE_HMI)) : nullptr;
  if (facade == nullptr || facade->HmiPresenter() == nullptr) return Fail("mainpage", "the HMI did not start");
  const HWND window = facade->FacadeWindow();
  const auto* presenter = dynamic_cast<const C_HMI_Presenter*>(facade->HmiPresenter());
  if (presenter == nullptr) return Fail("mainpage", "the HMI presenter did not start");
  C_UiUtility& ui = C_UiUtility::Instance();

  // Work on the shell's thread, as a view's button would; the gallery runs
  // on manual time, which it moves by a few milliseconds to let the
  // carrying timer fall due.
  auto onShell = [&](const std::function<void()>& work) {
    return hmitest::RunOnWindowThread(window, work, 20000, [] { hu::RunControlCommand("clock advance 10"); });
  };
  int status = 0;
  auto render = [&](const std::string& name) {
    const fs::path file = out / (name + ".png");
    // The runtime renders on the host's thread.
    IXRVisualHost* host = ui.Manager().VisualHost();
    if (host == nullptr || FAILED(hu::xaml::Render(host, file))) {
      status = Fail(name, "the page cannot be rendered");
      return false;
    }
    std::printf("%s\n", file.string().c_str());
    return true;
  };

  // The gallery ticks the refresh itself, once per page; a mission runs.
  onShell([&] {
    KillTimer(window, WM_REFRESH_HMI);
    SendMessage(window, TM_INT_STARTMISSION, reinterpret_cast<WPARAM>(facade->HmiPresenter()), 0);
  });
  if (!render("mainpage")) return status;
  // A page brought up by its button or function and one refresh tick; a
  // page not shown is named with its view's class.
  auto bringUp = [&](const Step& step, const std::string& name) {
    DWORD answer = step.button != nullptr ? Click(step.button) : TM_SUCCESS;
    DWORD shown = 0;
    bool created = false;
    onShell([&] {
      if (step.button == nullptr) answer = facade->Command(step.function, nullptr);
      SendMessage(window, WM_TIMER, WM_REFRESH_HMI, 0);
      // The current view follows the request even when its view cannot be created.
      shown = ui.GetCurrentView();
      created = ui.Control(step.view) != nullptr;
    });
    if (answer == TM_SUCCESS && shown == step.view && created) return true;
    const ControlRow row = C_ViewHelper::ViewClass(step.view);
    const std::string how = step.button != nullptr ? std::string("the click of ") + step.button
                                                   : "function " + std::to_string(step.function);
    status = Fail(name, "view " + std::to_string(step.view) + " of class " +
                            (row < kControlRowCount ? hu::WideToUtf8(ControlClass(row).className) : "?") +
                            " is not shown after " + how + " (answer " + std::to_string(answer) + ", view " +
                            std::to_string(shown) + " shown)");
    return false;
  };
  for (const Step& step : kSteps) {
    const std::string name = "view-0" + std::to_string(step.view);
    if (!bringUp(step, name) || !render(name)) return status;
  }
  // The driver-attention page at its other two levels, one refresh each.
  for (const auto& [value, name] : kOtherAttentionLevels) {
    hmitest::AlgorithmOutputs outputs = Scores();
    outputs.uints[kAttentionOutput] = value;
    hmitest::SetAlgorithmOutputs(outputs);
    onShell([&] { SendMessage(window, WM_TIMER, WM_REFRESH_HMI, 0); });
    if (!render(name)) return status;
  }
  hmitest::SetAlgorithmOutputs(Scores());

  // The mission ends: its summary comes from the mission summary's thread
  // while the program has the screen; then the tabs.
  onShell([&] {
    ui.m_k15On = 1;
    // The driver identified: the finished mission is archived for him.
    DWORD check = 1;
    facade->Command(FX_HMI_MISSARC_DRIVER_CHECK, &check);
  });
  for (const Step& step : kSummarySteps) {
    const std::string name = "view-" + std::to_string(step.view);
    DWORD answer = 0;
    if (step.function == FX_HMI_TQV_SUMMARY_MAIN) {
      MissionSummaryRecord summary = FinishedMission();
      std::thread mission([&] { answer = facade->Command(step.function, &summary); });
      mission.join();
    } else {
      onShell([&] { answer = facade->Command(step.function, nullptr); });
    }
    DWORD shown = 0;
    onShell([&] { shown = ui.GetCurrentView(); });
    if (answer != TM_SUCCESS || shown != step.view) {
      return Fail(name, "function " + std::to_string(step.function) + " answered " + std::to_string(answer) +
                            " and view " + std::to_string(shown) + " is shown");
    }
    if (!render(name)) return status;
  }

  // The settings pages: SETTINGS, then the STATUS and ARCHIVE tabs; then
  // back to score A, whose tab the popups' pictures show selected.
  WriteDownloadedArchive();
  // BACK twice: from the gear-shifting list to the summary, and out of it.
  for (int back = 0; back < 2; ++back) {
    if (Click("BottomBar/ButtonBack") != TM_SUCCESS) return Fail("view-15", "BACK cannot be clicked");
  }
  for (const Step& step : kSettingsSteps) {
    const std::string name = "view-" + std::to_string(step.view);
    if (!bringUp(step, name) || !render(name)) return status;
  }
  // BACK from the archive page to the settings page, whose bar is shown.
  if (Click("BottomBar/ButtonBack") != TM_SUCCESS || Click(kScoreAButton) != TM_SUCCESS) {
    return Fail("popup-00", "score A cannot be selected");
  }

  // Each panel of the driving-style popup over view 1, then a system popup
  // of the head unit drawn by its popup library.
  for (DWORD panel = 0; panel < kPopupPanelCount; ++panel) {
    char name[16];
    std::snprintf(name, sizeof name, "popup-%02u", static_cast<unsigned>(panel));
    onShell([&] {
      ui.ShowView(1, true);
      // The informative popup names a gauge of the summary: its title and
      // description, as a touch on the score's icon sends them.
      if (panel == kPopupPanelSummary) {
        const GaugeRecord& gauge = presenter->ViewData().a.level1[0];
        const std::wstring title(gauge.title, wcsnlen(gauge.title, kGaugeTitleChars));
        const std::wstring text(gauge.description, wcsnlen(gauge.description, kGaugeDescriptionChars));
        ui.SetPopUpTitleAndText(title.c_str(), text.c_str());
      }
      ui.OpenPopUp(kPopupLayerDrivingStyle, &panel);
    });
    if (!render(name)) return status;
    onShell([&] { ui.ClosePopUp(kPopupLayerDrivingStyle, &panel); });
  }
  SystemPopupRecord record{7, 3, u"Low tyre pressure"};
  onShell([&] { ui.OpenPopUp(kPopupLayerSystem, &record); });
  if (!render("syspopup")) return status;
  onShell([&] { ui.ClosePopUp(kPopupLayerSystem, &record); });
  return status;
}
