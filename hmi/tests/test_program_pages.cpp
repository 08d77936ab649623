// The settings, status and archive pages of TQV_Pelmaris seen from
// outside: the program started on a device root laid out by
// scripts/install-config, its pages clicked through `simctl TQV_Pelmaris
// xaml`, stopped by the head unit's shut-down notice, started again on
// the same root.
#include <gtest/gtest.h>
#include <platform/testing.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include <tqv/mission_archive.h>

#include "hmi_test_support.h"
#include "simctl_calls.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr char kStarted[] = "(TQV Initialization) - INFO - This is TQV v.5.9.3.9, initialization completed\r\n";
constexpr char kSettings[] = "@TQV_Settings_Main[0]/";
constexpr char kStatus[] = "@TQV_Settings_Status[0]/";

std::string Xaml(const std::string& verb) { return Simctl("TQV_Pelmaris xaml " + verb); }
std::string Checked(const std::string& path) { return Xaml("get '" + path + "' IsChecked"); }

// TQV_Pelmaris on the current device root, stopped as the head unit stops it.
class Program {
 public:
  explicit Program(const fs::path& root) : log_(root / ".sim/debug/TQV_Pelmaris.log") {
    const std::string program = hu::TestProgram("TQV_Pelmaris").string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    from_ = Slurp(log_).size();
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Started() const { return pid_ > 0 && LogHolds(kStarted, 60000); }
  // Stopped by the system's signal: whether it exited with 0.
  bool Terminate() {
    exited_ = true;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // This run's part of the log.
  std::string Log() const { return Slurp(log_).substr(from_); }
  bool LogHolds(const std::string& text, int ms = 20000) const {
    return hu::WaitUntil([&] { return Log().find(text) != std::string::npos; }, ms);
  }
  // The head unit shuts down with K15 unknown: the program saves and exits.
  // Its exit status, or -1 when it did not exit within 60 s.
  int ShutDown() {
    if (Simctl("TQV_Pelmaris trucomm3p post 0x540D 0").rfind("OK", 0) != 0) return -1;
    int status = 0;
    if (!hu::WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 60000)) return -1;
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  fs::path log_;
  size_t from_ = 0;
  pid_t pid_ = 0;
  bool exited_ = false;
};

// Whether `get` of the path answers `value` within 10 s.
bool Shows(const std::string& path, const std::string& property, const std::string& value) {
  return hu::WaitUntil([&] { return Xaml("get '" + path + "' " + property) == "OK " + value; }, 10000);
}

TEST(ProgramPages, SettingsAreChangedByClicksSavedAtShutDownAndShownAtTheNextStart) {
  hu::TempDeviceRoot root;
  ASSERT_TRUE(hmitest::InstallConfig(root.path()));
  const fs::path userSettings = root / "user/TQV_Pelmaris/Config/UserSettingConfig.xml";
  const std::string atStart = Slurp(userSettings);
  {
    Program program(root.path());
    ASSERT_TRUE(program.Started()) << program.Log();
    // SETTINGS on the main command bar: its tab selected, the shipped
    // switches shown (switches 0 and 1 on).
    EXPECT_EQ(Xaml("click controlMainCommand/SettingsRadioButton").substr(0, 2), "OK");
    ASSERT_TRUE(Shows(std::string(kSettings) + "TQV_BtnYesRow1", "IsChecked", "True"));
    EXPECT_EQ(Checked(std::string(kSettings) + "TQV_BtnNoRow1"), "OK False");
    EXPECT_EQ(Checked(std::string(kSettings) + "TQV_BtnYesRow2"), "OK True");
    EXPECT_EQ(Checked("controlMainCommand/SettingsRadioButton"), "OK True");
    EXPECT_EQ(Checked("controlMainCommand/VerdimarkARadioButton"), "OK False");
    EXPECT_EQ(Xaml("get controlMainCommand/SettingsRadioButton/Label Text"), "OK Settings");
    EXPECT_EQ(Xaml("get controlMainCommand/VkrRadioButton/Label Text"), "OK Driver attention");

    // STATUS: the status page with the shipped configuration's words.
    EXPECT_EQ(Xaml(std::string("click ") + kSettings + "TQV_ButtonSettingsCentral").substr(0, 2), "OK");
    ASSERT_TRUE(Shows(std::string(kStatus) + "TQV_OutputSWVersionStatus", "Visibility", "Visible"));
    EXPECT_EQ(Xaml(std::string("get ") + kStatus + "TQV_OutputSWVersionStatus Text").substr(0, 11), "OK 5.9.3.9_");
    EXPECT_EQ(Checked(std::string(kStatus) + "TQV_ButtonSettingsCentral2"), "OK True");
    // ARCHIVE with no ignition on the bus: refused with popup 902, the
    // status page stays with STATUS selected again.
    EXPECT_EQ(Xaml(std::string("click ") + kStatus + "TQV_ButtonSettingsRight2").substr(0, 2), "OK");
    EXPECT_TRUE(program.LogHolds("(MissionArchive) WARNING - Check on K15 and Driver card status failed.\r\n"));
    EXPECT_TRUE(Shows(std::string(kStatus) + "TQV_ButtonSettingsCentral2", "IsChecked", "True"));
    EXPECT_EQ(Checked(std::string(kStatus) + "TQV_ButtonSettingsRight2"), "OK False");
    EXPECT_EQ(Xaml(std::string("get ") + kStatus + "TQV_OutputVKRStatus Visibility"), "OK Visible");

    // BACK to the settings page; NO for switch 0, then score A commits.
    EXPECT_EQ(Xaml("click BottomBar/ButtonBack").substr(0, 2), "OK");
    ASSERT_TRUE(Shows(std::string(kSettings) + "TQV_BtnYesRow1", "Visibility", "Visible"));
    EXPECT_EQ(Xaml(std::string("click ") + kSettings + "TQV_BtnNoRow1").substr(0, 2), "OK");
    EXPECT_EQ(Checked(std::string(kSettings) + "TQV_BtnNoRow1"), "OK True");
    EXPECT_EQ(Xaml("get " + std::string(kSettings) + "TQV_BtnYesRow2 IsEnabled"), "OK False");
    EXPECT_EQ(Xaml("click controlMainCommand/VerdimarkARadioButton").substr(0, 2), "OK");
    EXPECT_TRUE(Shows("controlMainCommand/VerdimarkARadioButton", "IsChecked", "True"));
    EXPECT_EQ(Checked("controlMainCommand/SettingsRadioButton"), "OK False");
    EXPECT_EQ(program.ShutDown(), 0) << program.Log();
  }
  const std::string saved = Slurp(userSettings);
  EXPECT_FALSE(saved.empty());
  EXPECT_NE(saved, atStart);

  Program again(root.path());
  ASSERT_TRUE(again.Started()) << again.Log();
  EXPECT_EQ(Xaml("click controlMainCommand/SettingsRadioButton").substr(0, 2), "OK");
  EXPECT_TRUE(Shows(std::string(kSettings) + "TQV_BtnNoRow1", "IsChecked", "True"));
  EXPECT_EQ(Checked(std::string(kSettings) + "TQV_BtnYesRow1"), "OK False");
  EXPECT_EQ(again.ShutDown(), 0) << again.Log();
}

constexpr char kDemoDriver[] = "D1234567890ABC01";

// Two missions of the demo driver archived in an earlier run, the newer
// one (56.7 km) first.
void ArchiveTwoMissionsOfTheDemoDriver() {
  TQV_MissionArchive archive(1, 2, 1);
  archive.SetMaxItems(kArchiveCapacity);
  BOOL empty = FALSE;
  BOOL missing = FALSE;
  archive.LoadArchive(&empty, &missing);
  BOOL changed = FALSE;
  BOOL failure = FALSE;
  ASSERT_TRUE(archive.DriverID_SetLoggedInInfo(kDemoDriver, 16, &changed, &failure));
  const struct {
    double km;
    int32_t fuel;
    int32_t brake;
    WORD day;
  } missions[] = {{12.34, 87, 0, 3}, {56.7, 64, -1000, 4}};
  for (uint32_t i = 0; i < 2; ++i) {
    MissionArchiveItem item{};
    item.missionId = i + 1;
    item.endTime = {2026, 2, 0, missions[i].day, 9, 30, 0, 0};
    item.distance = missions[i].km;
    item.fuelScore = missions[i].fuel;
    item.auxBrakeScore = missions[i].brake;
    ASSERT_TRUE(archive.AddMissionItem(&item));
  }
  ASSERT_TRUE(archive.SaveArchive());
}

// The demo drive up to the truck moving off: the card in the tachograph,
// K15 on, the driver identification broadcast.
std::string DriveStart() {
  std::istringstream lines(Slurp(std::string(HU_SOURCE_DIR) + "/demo/drive.candump.log"));
  std::string head;
  double first = -1;
  for (std::string line; std::getline(lines, line);) {
    const double at = std::stod(line.substr(1, line.find(')') - 1));
    if (first < 0) first = at;
    if (at - first >= 8.0) break;
    head += line + "\n";
  }
  return head;
}

std::string Row(int position, const char* text) {
  const std::string answer = Xaml("get @TQV_Settings_Archive[0]/TQV_ItemPos" + std::to_string(position) + "/" +
                                  text + " Text");
  if (answer == "OK") return "";
  return answer.rfind("OK ", 0) == 0 ? answer.substr(3) : answer;
}

TEST(ProgramPages, TheArchivePageListsTheStoredMissionsOfTheDriverTheBusIdentifies) {
  hu::TempDeviceRoot root;
  ASSERT_TRUE(hmitest::InstallConfig(root.path()));
  ArchiveTwoMissionsOfTheDemoDriver();
  const fs::path drive = root / ".sim/drive-start.candump.log";
  fs::create_directories(drive.parent_path());
  std::ofstream(drive) << DriveStart();

  Program program(root.path());
  ASSERT_TRUE(program.Started()) << program.Log();
  std::string replay = "'";
  replay += hu::TestProgram("canbus").string();
  replay += "' replay '" + drive.string() + "'";
  ASSERT_EQ(std::system(replay.c_str()), 0);
  ASSERT_TRUE(program.LogHolds("(TQV_MissionArchive) INFO - A different driver ID from the previous one has been "
                               "detected (or first login scenario occurred).\r\n"))
      << program.Log();

  // SETTINGS, then ARCHIVE: the telematic services are off in the
  // installed configuration, so the stored archive is listed.
  EXPECT_EQ(Xaml("click controlMainCommand/SettingsRadioButton").substr(0, 2), "OK");
  ASSERT_TRUE(Shows(std::string(kSettings) + "TQV_BtnYesRow1", "Visibility", "Visible"));
  EXPECT_EQ(Xaml(std::string("click ") + kSettings + "TQV_ButtonSettingsRight").substr(0, 2), "OK");
  EXPECT_TRUE(program.LogHolds("(MissionArchive) INFO - Check on K15 and Driver card status passed.\r\n"));
  ASSERT_TRUE(Shows("@TQV_Settings_Archive[0]", "Visibility", "Visible")) << program.Log();
  EXPECT_EQ(Row(0, "TQV_DateText"), "04/02/2026");
  EXPECT_EQ(Row(0, "TQV_KmText"), "km 56.7");
  EXPECT_EQ(Row(0, "TQV_FuelConsText"), "64 %");
  EXPECT_EQ(Row(0, "TQV_AuxBrakeUsageText"), "--");
  EXPECT_EQ(Row(1, "TQV_KmText"), "km 12.3");
  EXPECT_EQ(Row(1, "TQV_AuxBrakeUsageText"), "0 %");
  EXPECT_EQ(Row(2, "TQV_KmText"), "");
  EXPECT_EQ(Checked("@TQV_Settings_Archive[0]/TQV_ButtonSettingsRight"), "OK True");

  // BACK: the settings page again.
  EXPECT_EQ(Xaml("click BottomBar/ButtonBack").substr(0, 2), "OK");
  EXPECT_TRUE(Shows("ViewContainerAll2", "Visibility", "Collapsed"));
  EXPECT_TRUE(Shows(std::string(kSettings) + "TQV_BtnYesRow1", "Visibility", "Visible"));
  EXPECT_TRUE(program.Terminate()) << program.Log();
}

// The page the shell shows at start (score A's first level) is the one its
// buttons follow, with nothing touched: its details button opens score A's
// second level, not score B's.
TEST(ProgramPages, TheFirstLevelShownAtStartOpensScoreASecondLevel) {
  hu::TempDeviceRoot root;
  ASSERT_TRUE(hmitest::InstallConfig(root.path()));
  Program program(root.path());
  ASSERT_TRUE(program.Started()) << program.Log();
  EXPECT_EQ(Checked("controlMainCommand/VerdimarkARadioButton"), "OK True");
  ASSERT_EQ(Xaml("get @TQV_Liv1[0] Visibility"), "OK Visible");

  EXPECT_EQ(Xaml("click @TQV_Liv1[0]/TQV_Btn_fuelEconomyDetails").substr(0, 2), "OK");
  EXPECT_TRUE(Shows("@TQV_Liv2[0]", "Visibility", "Visible"));
  EXPECT_EQ(Xaml("get @TQV_Liv2[1] Visibility"), "OK Collapsed") << "score B's second level stays hidden";
  EXPECT_EQ(Xaml("get @TQV_Liv1[0] Visibility"), "OK Collapsed");
  EXPECT_EQ(Checked("controlMainCommand/VerdimarkARadioButton"), "OK True");
  EXPECT_TRUE(program.Terminate()) << program.Log();
}

}  // namespace
