// Start-up, close-down and the failing starts of the MMI, seen from
// outside: log, journals, the unit's frames, named events, exit code.
#include "mmi_harness.h"

#include <algorithm>
#include <set>

namespace mmitest {
namespace {

using ::testing::HasSubstr;

constexpr char kTwoProbes[] =
    "; the test's modules\n"
    "EnableCmuxLog=false\n"
    "Shell=Settings\n"
    "Settings=Settings.dll;x;0;0\n"
    "Diagnose=Diagnose.dll;x;;\n";

// The lines a probe journalled, without the tid.
std::vector<std::string> Events(const std::vector<std::string>& journal) {
  std::vector<std::string> out;
  for (std::string line : journal) out.push_back(line.substr(0, line.find(" tid=")));
  return out;
}

class MmiStart : public Mmi {};

TEST_F(MmiStart, LoadsTheModulesStartsTheLinkAndRunsThenClosesDownOnAModulesExit) {
  Install(kTwoProbes, {"Settings", "Diagnose"});
  socktest::Unit& unit = StartUnit();
  // Processes that wait for the MMI's start and hold the relay's stop event.
  HANDLE started = CreateEvent(nullptr, TRUE, FALSE, L"MMIStartup");
  HANDLE stopped = CreateEvent(nullptr, TRUE, FALSE, L"TQV_CMUX_STOP_PROCESS");
  ASSERT_NE(started, nullptr);
  ASSERT_NE(stopped, nullptr);
  Start();
  ASSERT_TRUE(WaitLog("App state = 3"));
  EXPECT_EQ(WaitForSingleObject(started, 0), WAIT_OBJECT_0);
  const std::string log = Log();
  EXPECT_TRUE(InOrder(log, {"Loaded library: \\user\\DUNVEL\\Apps\\MMI\\\\Settings.dll",
                            "Loaded library: \\user\\DUNVEL\\Apps\\MMI\\\\Diagnose.dll", "Using COM20",
                            "App state = 0", "App state = 1", "App state = 2", "Status CMUX = 0x",
                            "Landing is subscribed to CMUX", "App state = 3"}))
      << log;
  for (const char* probe : {"Settings", "Diagnose"}) {
    const std::vector<std::string> journal = Journal(probe);
    EXPECT_EQ(Events(journal), (std::vector<std::string>{"GetInstance", "Load", "STATE 0x1000 sent",
                                                         "STATE 0x200 posted", "STATE 0x100000 posted"}))
        << probe;
    // Every state arrived on the module's one UI thread.
    std::set<std::string> threads;
    for (const std::string& line : journal) {
      if (line.find(" tid=") != std::string::npos) threads.insert(line.substr(line.find(" tid=")));
    }
    EXPECT_EQ(threads.size(), 1u) << probe;
  }
  // Channel 0 first, then the home screen's and the relay's channels.
  ASSERT_TRUE(hu::WaitUntil([&] { return unit.Sabms().size() >= 6; }, kWaitMs));
  const std::vector<int> sabms = unit.Sabms();
  EXPECT_EQ(sabms.front(), 0);
  EXPECT_EQ(std::set<int>(sabms.begin() + 1, sabms.end()), (std::set<int>{3, 7, 12, 13, 16}));
  // The head unit knows the home window, was asked for its settings, and
  // heard last that the MMI is ready.
  const std::vector<std::string> headUnit = Lines(HeadUnit());
  auto has = [&](const std::string& call) {
    return std::find_if(headUnit.begin(), headUnit.end(), [&](const std::string& l) {
             return l.find(" " + call + " ") != std::string::npos;
           }) != headUnit.end();
  };
  EXPECT_TRUE(has("ClientInitIPC") && has("GetUnits") && has("GetTimeDateFormat")) << HeadUnit();
  ASSERT_FALSE(headUnit.empty());
  EXPECT_THAT(headUnit.back(), HasSubstr(" AppIsReady "));
  for (const std::string& line : headUnit) {
    if (line.find(" ClientInitIPC ") == std::string::npos) continue;
    std::istringstream words(line.substr(line.find(" ClientInitIPC ") + 15));
    std::string window, again, mode;
    words >> window >> again >> mode;
    EXPECT_EQ(window, again);
    EXPECT_EQ(mode, "2");
  }

  EXPECT_EQ(Simctl("probe.Settings exit"), "OK");
  EXPECT_EQ(WaitExit(), 0);
  const std::string closing = Log();
  EXPECT_TRUE(InOrder(closing, {"App state = 4", "Unsubscribed from CMUX", "App state = 6",
                                "All modules closed succesfully", "App state = 5", "Exiting cmux(server)",
                                "Unloading dlls", "Closing landing", "App state = 7", "Start launcher? (1)",
                                "Started launcher", "Landing exited normally"}))
      << closing;
  EXPECT_EQ(Count(closing, "App state = 4"), 1u);
  for (const char* probe : {"Settings", "Diagnose"}) {
    const std::vector<std::string> tail = Events(Journal(probe));
    ASSERT_GE(tail.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(tail.end() - 2, tail.end()),
              (std::vector<std::string>{"STATE 0x200000 posted", "STATE 0x8 posted"}))
        << probe;
  }
  EXPECT_THAT(HeadUnit(), HasSubstr("ClientArbVideoReleaseToken 82"));
  EXPECT_EQ(WaitForSingleObject(stopped, 0), WAIT_OBJECT_0);
  // The launcher ran once, without arguments.
  EXPECT_EQ(Launches(), "\n");
  CloseHandle(started);
  CloseHandle(stopped);
}

// Each row: a start that cannot run normally, and what it must leave.
struct FailedStart {
  const char* name;
  const char* shellIni;  // null: no "Shell.ini" at all
  std::vector<std::string> modules;
  const char* probeOptions;  // for "Settings"
  std::vector<std::string> logged;  // in this order
  std::vector<std::string> notLogged;
  bool closes;  // the MMI closes by itself (else it runs on)
};

void PrintTo(const FailedStart& row, std::ostream* out) { *out << row.name; }

class MmiFailedStart : public Mmi, public ::testing::WithParamInterface<FailedStart> {};

TEST_P(MmiFailedStart, LogsTheFailureAndClosesOrRunsOn) {
  const FailedStart& row = GetParam();
  Install(row.shellIni ? row.shellIni : "", row.modules);
  if (!row.shellIni) RemoveShellIni();
  if (row.probeOptions) ProbeOptions("Settings", row.probeOptions);
  socktest::Unit& unit = StartUnit();
  Start();
  if (row.closes) {
    EXPECT_EQ(WaitExit(), 0);
  } else {
    ASSERT_TRUE(WaitLog("App state = 3"));
  }
  const std::string log = Log();
  EXPECT_TRUE(InOrder(log, row.logged)) << log;
  for (const std::string& text : row.notLogged) EXPECT_THAT(log, ::testing::Not(HasSubstr(text)));
  if (row.closes) {
    EXPECT_TRUE(InOrder(log, {"Start launcher? (1)", "Started launcher"}));
    EXPECT_EQ(Launches(), "\n");
  }
  if (std::string(row.name) == "NoShellIni" || std::string(row.name) == "MissingLibrary") {
    EXPECT_TRUE(unit.Sabms().empty()) << "the link was started";
  }
}

const char kMissingThird[] =
    "Settings=Settings.dll;x;0;0\nDiagnose=Diagnose.dll;x;0;0\nLogin=Login.dll;x;0;0\nReefline=Reefline.dll\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, MmiFailedStart,
    ::testing::Values(
        FailedStart{"NoShellIni", nullptr, {}, nullptr,
                    {"Unable to open INI file", "App state = 5", "App state = 7", "Landing exited normally"},
                    {"Using COM", "App state = 0"}, true},
        FailedStart{"MissingLibrary", kMissingThird, {"Settings", "Diagnose"}, nullptr,
                    {"Loaded library: \\user\\DUNVEL\\Apps\\MMI\\\\Settings.dll",
                     "Loaded library: \\user\\DUNVEL\\Apps\\MMI\\\\Diagnose.dll",
                     "Application not found, file: \\user\\DUNVEL\\Apps\\MMI\\\\Login.dll", "App state = 5",
                     "App state = 7"},
                    {"Reefline", "Using COM"}, true},
        FailedStart{"NoInstance", "Settings=Settings.dll;x;0;0\n", {"Settings"}, "no_instance=1\n",
                    {"Loaded library: \\user\\DUNVEL\\Apps\\MMI\\\\Settings.dll", "App state = 5",
                     "App state = 7"},
                    {"Application not found", "Cannot load library", "Using COM"}, true},
        FailedStart{"UiThreadNotCreated", "Settings=Settings.dll;x;0;0\n", {"Settings"}, "ui_thread=fail\n",
                    {"App state = 0", "App state = 4", "App state = 6", "App state = 5", "App state = 7"},
                    {"App state = 1"}, true},
        FailedStart{"NoModules", "EnableCmuxLog=false\n", {}, nullptr,
                    {"Using COM20", "App state = 0", "App state = 1", "App state = 2", "App state = 3"},
                    {"Loaded library"}, false}),
    [](const ::testing::TestParamInfo<FailedStart>& info) { return std::string(info.param.name); });

TEST_F(MmiStart, ProbesThatGotNoLoadAfterAFailedLineAreNeverStarted) {
  Install(kMissingThird, {"Settings", "Diagnose"});
  Start();
  EXPECT_EQ(WaitExit(), 0);
  for (const char* probe : {"Settings", "Diagnose"}) {
    EXPECT_EQ(Journal(probe), std::vector<std::string>{"GetInstance"}) << probe;
  }
}

TEST_F(MmiStart, AFailingLinkStartIsLoggedAndTheMmiRunsOn) {
  Install("Settings=Settings.dll;x;0;0\n", {"Settings"});
  // No serial port 0 exists: the driver cannot open the multiplexer.
  ASSERT_EQ(ERROR_SUCCESS,
            hu::RegWriteDword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostravelt\\ThirdPartyApp\\HARBINET", L"ComPort", 0));
  Start();
  ASSERT_TRUE(WaitLog("App state = 3"));
  EXPECT_TRUE(InOrder(Log(), {"Using COM0", "Unable to initialize CMux, ret=2, CMUX error code=", "App state = 0"}));
}

TEST_F(MmiStart, TheRegistrysComPortPutsTheLinkOnThatPort) {
  Install("EnableCmuxLog=false\n");
  ASSERT_EQ(ERROR_SUCCESS,
            hu::RegWriteDword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostravelt\\ThirdPartyApp\\HARBINET", L"ComPort", 3));
  auto unit = std::make_unique<socktest::Unit>(root_ / "dev/COM3");
  Start();
  ASSERT_TRUE(WaitLog("App state = 3"));
  EXPECT_THAT(Log(), HasSubstr("Using COM3"));
  EXPECT_TRUE(hu::WaitUntil([&] { return !unit->Sabms().empty(); }, kWaitMs));
}

TEST_F(MmiStart, ExitWithBypassStartsNoLauncher) {
  Install("EnableExit=true;true\nSettings=Settings.dll;x;0;0\n", {"Settings"});
  Start();
  ASSERT_TRUE(WaitLog("App state = 3"));
  EXPECT_EQ(Simctl("probe.Settings exit"), "OK");
  EXPECT_EQ(WaitExit(), 0);
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("Enabling exit menu item, bypass launcher on exit = 1"));
  EXPECT_THAT(log, HasSubstr("Start launcher? (0)"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("Started launcher")));
  EXPECT_FALSE(std::filesystem::exists(root_ / ".sim/launcher/runs.log"));
}

// A module that keeps its UI thread busy past the countdown is forced;
// its library stays loaded, so the process ends cleanly once it wakes.
TEST_F(MmiStart, AModuleThatDoesNotStopIsForcedAndTheMmiStillEndsCleanly) {
  Install("Settings=Settings.dll;x;0;0\nDiagnose=Diagnose.dll;x;0;0\n", {"Settings", "Diagnose"});
  ProbeOptions("Settings", "block_stop_ms=8000\n");
  Start();
  ASSERT_TRUE(WaitLog("App state = 3"));
  EXPECT_EQ(Simctl("probe.Settings update"), "OK");
  ASSERT_TRUE(WaitLog("App state = 6"));
  // A second request while waiting closes the channels again, but the
  // countdown goes on in real time. Diagnose stops at once, so on a slow
  // machine its window may already be gone and the request never made; on
  // a slower one the countdown has run out and Diagnose's library is
  // unloaded, or the MMI no longer answers at all.
  EXPECT_THAT(Simctl("probe.Diagnose exit"),
              ::testing::AnyOf("OK", "ERROR no window", "ERROR unknown target", ""));
  EXPECT_EQ(WaitExit(), 0);
  const std::string log = Log();
  EXPECT_TRUE(InOrder(log, {"App state = 6", "Forcing Settings to close (status = 2)", "App state = 5",
                            "Unloading dlls", "Closing landing", "Landing exited normally"}))
      << log;
  EXPECT_THAT(log, ::testing::Not(HasSubstr("All modules closed succesfully")));
  EXPECT_LE(Count(log, "App state = 6"), 2u);
}

}  // namespace
}  // namespace mmitest
