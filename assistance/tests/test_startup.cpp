// Parvanet's start-up as a black box: the order of its calls to the head
// unit, and the exit status of each failing step (a fresh root per row).
#include "parvanet_harness.h"

#include <unistd.h>

#include <chrono>
#include <thread>

namespace pvntest {
namespace {

// Starts the program as a separate process on a prepared device root and judges it from outside,
// by its exit status, call journals, debug text, registry file and simctl's answers. A test
// installs the root, takes away or alters what it wants to be missing, and only then starts the
// program. A run that comes up is ended with message 0x540D and must exit with 0, while a failing
// start has to end by itself with the expected status.
TEST_F(Parvanet, ACompleteRootStartsRegistersAndShutsDownOnRequest) {
  Install();
  Start();
  ASSERT_TRUE(WaitRunning()) << HeadUnit();
  EXPECT_TRUE(InOrder(HeadUnit(), {"InitLib", "ClientInitIPC ", " 1 -> 0",
                                   "ClientArbVideoRegisterItem 83 1000 1 3,0,1,0,-1,1,0,0 \"\" 0,1",
                                   "AppIsReady", "WaitMeForShutdown"}))
      << HeadUnit();
  EXPECT_TRUE(InOrder(Popups(), {"SetTruCommClient ptr 83", "AttachPopUpContainer"})) << Popups();
  EXPECT_EQ(Count(Journal("GPSAPI"), "GPSOpenDevice"), 1u);
  EXPECT_TRUE(InOrder(Journal("watchdog"), {"CreateWatchDogTimer \"PVNwatchdog\" 300000 0 2 ", "StartWatchDogTimer"}))
      << Journal("watchdog");
  // The answer gives the current state and then the previous one, so this is the main menu with
  // nothing before it.
  EXPECT_EQ(Simctl("assistance state"), "OK 1 0");
  EXPECT_NE(Registry().find("\"Version\"=\"1.7.8\""), std::string::npos) << Registry();

  Post(0x540D, 0);
  EXPECT_EQ(WaitExit(), 0);
  EXPECT_NE(Debug().find("[PVN] [WndProc] System request TM_WM_EXT_APP_SYSTEM_SHUTDOWN\r\n"), std::string::npos);
  EXPECT_TRUE(InOrder(Journal("watchdog"), {"StopWatchDogTimer"}));
  EXPECT_NE(HeadUnit().find("ReadyForShutdown"), std::string::npos);
}

TEST_F(Parvanet, EachFailingStepEndsTheProgramWithItsStatus) {
  struct Row {
    const char* name;
    std::function<void(const std::filesystem::path& root)> prepare;
    std::vector<std::string> environment;
    int status;  // -1: runs
  };
  auto writeFail = [](const char* standIn, const char* line) {
    return [standIn, line](const std::filesystem::path& root) {
      std::filesystem::create_directories(root / ".sim" / standIn);
      std::ofstream(root / ".sim" / standIn / "fail") << line << "\n";
    };
  };
  // A null prepare means the installed root is used as it is, and the fault comes from the
  // environment instead. The last two rows are losses the program has to live with.
  const std::vector<Row> rows = {
      {"no language file", [](const std::filesystem::path& root) { std::filesystem::remove(root / "user/PVN/PVN_EN_UK.xaml"); }, {}, 255},
      {"modem entry missing", nullptr, {"HEADUNIT_HIDE_EXPORTS=HNIFDLL:ModemAPI_ConnStatus"}, 255},
      {"modem library missing", nullptr, {"HEADUNIT_HIDE_LIBRARIES=HNIFDLL"}, 255},
      {"GPS device fails", writeFail("GPSAPI", "fail GPSOpenDevice 55"), {}, 255},
      {"watchdog fails", writeFail("watchdog", "fail CreateWatchDogTimer 8"), {}, 255},
      {"head-unit library missing", nullptr, {"HEADUNIT_HIDE_LIBRARIES=TruComm3P"}, 1},
      {"no system-popup library", nullptr, {"HEADUNIT_HIDE_LIBRARIES=TrumoSysPop"}, -1},
      {"no message callback entry", nullptr, {"HEADUNIT_HIDE_EXPORTS=TruComm3P:RegisterOnMessageCallback"}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Everything the previous row left, journals included, is wiped; old entries would otherwise
    // be counted for this row.
    std::filesystem::remove_all(root_.path());
    std::filesystem::create_directories(root_.path());
    Install();
    if (row.prepare) row.prepare(root_.path());
    Start(row.environment);
    if (row.status >= 0) {
      EXPECT_EQ(WaitExit(), row.status);
      continue;
    }
    ASSERT_TRUE(WaitRunning());
    if (std::string(row.name) == "no message callback entry") {
      // Without the callback entry the program keeps running but does not register its item with
      // the head unit.
      EXPECT_EQ(Count(HeadUnit(), "ClientArbVideoRegisterItem"), 0u);
    } else {
      Post(0x540C, 5);  // ignored without the library
      EXPECT_EQ(Popups(), "");
    }
    Post(0x540D, 0);
    EXPECT_EQ(WaitExit(), 0);
  }
}

// User and system CPU time the process has used so far, in seconds.
double CpuSeconds(pid_t pid) {
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  // The process name stands in brackets and may itself contain blanks or brackets, so the fields
  // are counted from the last closing one.
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  // Skips the bracket and the blank after it, so the first word read is field 3, the process
  // state.
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  // Fields 3 to 13 come before utime (14) and stime (15).
  for (int i = 3; i <= 13; ++i) fields >> field;
  fields >> user >> system;
  // The kernel counts these times in clock ticks; with 100 ticks a second, a sum of 250 gives 2.5
  // seconds.
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST_F(Parvanet, WithoutTheBusLibraryThePageWorksAndTheWorkerWaits) {
  Install();
  // On the manual clock the worker's wait ends only for one of its objects.
  Start({"HEADUNIT_HIDE_LIBRARIES=j1939api", "HEADUNIT_MANUAL_CLOCK=1"});
  ASSERT_TRUE(WaitRunning());
  EXPECT_EQ(Simctl("xaml click btnInfo").rfind("OK", 0), 0u);
  // The click must work although the bus is missing: state 23 now, the main menu before it.
  ASSERT_TRUE(WaitFor([&] { return Simctl("assistance state") == "OK 23 1"; })) << Simctl("assistance state");
  EXPECT_EQ(Count(Debug(), "[PVN] [VehicleBusMonitor] No vehicle bus: j1939api.dll cannot be used\r\n"), 1u) << Debug();

  // A worker whose wait fails reads the modem thousands of times a second;
  // a waiting one at most once more, finishing the turn of the click.
  const size_t reads = Count(Journal("hnifdll"), "ModemAPI_ReadSMS");
  const double cpu = CpuSeconds(program_.pid);
  // This is real time, because the manual clock does not move by itself; a worker that spins would
  // do so regardless of that clock.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_LE(Count(Journal("hnifdll"), "ModemAPI_ReadSMS"), reads + 3);
  EXPECT_LT(CpuSeconds(program_.pid) - cpu, 0.1);  // under 5 % of a core

  Post(0x540D, 0);
  EXPECT_EQ(WaitExit(), 0);
}

TEST_F(Parvanet, NoVinEndsWith255WithoutWritingTheVersion) {
  Install();
  std::filesystem::remove(root_ / "dps/OV/EOLTrumo");
  Start();
  EXPECT_EQ(WaitExit(), 255);
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "user/PVN"));
  // The version is written only after the VIN has been found, so a failed start must leave no
  // trace of it in the registry.
  EXPECT_EQ(Registry().find("Version"), std::string::npos);
}

TEST_F(Parvanet, TheVersionIsWrittenOnlyUnderAnExistingKey) {
  struct Row {
    const char* name;
    const char* registry;  // replaces the installed key
    bool key;
  };
  const std::vector<Row> rows = {
      {"absent", "[SOFTWARE\\Ostravelt\\ThirdPartyApp\\PVN]\n\"Active\"=dword:00000001\n", true},
      {"older", "[SOFTWARE\\Ostravelt\\ThirdPartyApp\\PVN]\n\"Version\"=\"1.7.7\"\n", true},
      {"no key", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(root_.path());
    std::filesystem::create_directories(root_.path());
    Install("--active 1");
    // Truncating drops the key that Install has just written, so the row's text is the whole
    // registry; in the last row it is empty.
    std::ofstream(root_ / "registry/HKLM.reg", std::ios::trunc) << row.registry;
    Start();
    ASSERT_TRUE(WaitRunning());
    Post(0x540D, 0);
    EXPECT_EQ(WaitExit(), 0);
    if (row.key) {
      EXPECT_NE(Registry().find("\"Version\"=\"1.7.8\""), std::string::npos) << Registry();
    } else {
      // The program still runs and exits with 0, but it must not create the key itself.
      EXPECT_EQ(Registry().find("PVN"), std::string::npos) << Registry();
    }
  }
}

}  // namespace
}  // namespace pvntest
