// The dashboard through the harness: the published link state, the link
// icon, the tiles and badges, and the clicks that switch modules.
#include <modhost/module_host.h>
#include <modhost/page_picture.h>

#include <panelcore/model.h>
#include <platform/files.h>
#include <platform/registry.h>
#include <xaml/xr_test.h>

#include <gtest/gtest.h>

#include <modules/working_hours.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <memory>

namespace {

// Gives each test its own module host. Load() is kept apart from SetUp() so that a test can set
// the link status before the dashboard's constructor runs.
class DashboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before the host is built, so that a value inherited from the environment cannot
    // reach it.
    unsetenv("HEADUNIT_ROOT");
    host_ = std::make_unique<modhost::ModuleHost>();
    ASSERT_TRUE(host_->Error().empty()) << host_->Error();
  }
  void Load() {
    ASSERT_NE(host_->Load(L"Dashboard"), nullptr) << host_->Error();
    // Drops the entries logged while loading, so that later comparisons see only what the test
    // itself causes.
    host_->Log().Take();
  }
  // The published value; -1 when there is none.
  static long Published() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\VRQ", 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
    DWORD value = 0, type = 0, size = sizeof(value);
    const LONG result = RegQueryValueExW(key, L"VRQConnStatus", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // A value of another type or size also counts as not published.
    return result == ERROR_SUCCESS && type == REG_DWORD && size == 4 ? static_cast<long>(value) : -1;
  }
  // Replies carry the prefix "OK ", which the expected texts include, so a failed command cannot
  // pass for a value.
  static std::string Get(const std::string& what) { return hu::xaml::Command("get " + what + " host=Dashboard"); }
  bool Click(const std::string& path) {
    const bool clicked = hu::xaml::Command("click " + path + " host=Dashboard").rfind("OK", 0) == 0;
    // Lets the click's effects finish before the caller looks at the log, the page or the disk.
    host_->Settle();
    return clicked;
  }

  std::unique_ptr<modhost::ModuleHost> host_;
};

TEST_F(DashboardTest, PublishesTheLinkStateOnEveryChangeAndShowsItsIcon) {
  host_->SetCMuxStatus(1);
  Load();
  EXPECT_EQ(Published(), 0);  // at construction
  struct Step {
    int status;
    long published;
    const char* icon;
  };
  // Connected means a status above 1, so 1 is the highest unconnected value and 0x4001 is
  // connected. Its repetition must leave the published value alone. Read as unsigned, the last
  // status would be 0x80001000 and count as connected.
  const Step steps[] = {{1, 0, "iconSKX0.png"},
                        {0x4001, 1, "iconSKX1.png"},
                        {0x4001, 1, "iconSKX1.png"},
                        {1, 0, "iconSKX0.png"},
                        {-0x7FFFF000, 0, "iconSKX0.png"}};  // a signed comparison
  for (const Step& s : steps) {
    host_->SetCMuxStatus(s.status);
    host_->Tick(1);
    EXPECT_EQ(Published(), s.published) << s.status;
    const std::string icon = Get("pbSKX Source");
    // Only the end is compared, because the reply has "OK " and the image's folder in front of the
    // file name.
    EXPECT_EQ(icon.substr(icon.size() - std::string(s.icon).size()), s.icon) << s.status;
  }
}

TEST_F(DashboardTest, TilesFollowTheEnabledModulesAndBadgesTheirCounts) {
  Load();
  host_->OverrideEnabled(MMI::SHIFTCLOCKID, true);
  host_->OverrideEnabled(MMI::WARNINGSID, true);
  host_->OverrideEnabled(MMI::MESSAGESID, false);
  host_->OverrideEnabled(MMI::ModuleID(12), false);
  // The overrides must come first: on bit 0x200 the dashboard asks for each tile's module once and
  // keeps the answers for its later ticks.
  host_->State(MMI::DASHBOARDID, 0x200);
  EXPECT_EQ(Get("pbDriverAlert Visibility"), "OK Visible");
  EXPECT_EQ(Get("pbMsgAlert Visibility"), "OK Collapsed");
  EXPECT_EQ(Get("txtUnread Visibility"), "OK Collapsed");

  MMI::DriverInfo& driver = *MMI::Model::getInstance()->getDriverInfo(0);
  struct Row {
    int count;
    const char* text;
    const char* visibility;
  };
  // The order matters. 7 is padded to "07" and 123 keeps its three digits; 0 then hides the badge
  // without rewriting it, so the text is still 123.
  const Row rows[] = {{7, "OK 07", "OK Visible"}, {123, "OK 123", "OK Visible"}, {0, "OK 123", "OK Collapsed"}};
  for (const Row& r : rows) {
    // No Update() is needed here, since the dashboard polls its counts on each tick.
    driver.exceededCount = r.count;
    host_->Tick(1);
    EXPECT_EQ(Get("txtDrvWarning Text"), r.text) << r.count;
    EXPECT_EQ(Get("txtDrvWarning Visibility"), r.visibility) << r.count;
  }
  EXPECT_EQ(Get("txtUnread Visibility"), "OK Collapsed");  // a disabled tile's badge stays hidden
}

TEST_F(DashboardTest, ClicksSwitchModulesAndTheWarningsTileCopiesTheLogsWithTheMarker) {
  Load();
  for (int module : {1, 4, 5, 12}) host_->OverrideEnabled(MMI::ModuleID(module), true);
  host_->State(MMI::DASHBOARDID, 0x200);
  struct Row {
    const char* element;
    int target;
  };
  // Two elements lead to module 1, and the driver's name leads to module 2, which has no tile. The
  // warnings click also tries to copy the logs, but finds no marker at this point.
  const Row rows[] = {{"pbAlarmActive", 12}, {"pbDriverAlert", 1}, {"pbActivity", 1},
                      {"pbMsgAlert", 4},     {"txtDriver", 2},     {"pbWarnings", 5}};
  for (const Row& r : rows) {
    // Emptied before each click, so that the exact comparison below covers this click's entry
    // alone.
    host_->Log().Take();
    ASSERT_TRUE(Click(r.element)) << r.element;
    EXPECT_EQ(host_->Log().Take(), std::vector<std::string>{"appchange target=" + std::to_string(r.target) + " flag=0"})
        << r.element;
  }
  const auto root = host_->Root();
  std::filesystem::create_directories(root / "Hard Disk");
  std::filesystem::create_directories(root / "user/DUNVEL");
  std::ofstream(root / "user/DUNVEL/LogFileCmuxApi.txt") << "new";
  std::ofstream(root / "user/DUNVEL/LogFileCmuxApiOld.txt") << "old";
  // An existing target shows that the copy overwrites. The old log gets no target, so its absence
  // after the first click proves that nothing was copied.
  std::ofstream(root / "Hard Disk/LogFileCmuxApi.txt") << "stale";
  ASSERT_TRUE(Click("pbWarnings"));
  EXPECT_FALSE(std::filesystem::exists(root / "Hard Disk/LogFileCmuxApiOld.txt"));  // no marker, no copy
  // The marker may be empty, as only its opening is tested. The temporary stream closes at the end
  // of the statement, so the file is there before the click.
  std::ofstream(root / "Hard Disk/HN_copyLogFile.bat") << "";
  ASSERT_TRUE(Click("pbWarnings"));
  std::string text;
  std::getline(std::ifstream(root / "Hard Disk/LogFileCmuxApi.txt"), text);
  EXPECT_EQ(text, "new");
  std::getline(std::ifstream(root / "Hard Disk/LogFileCmuxApiOld.txt"), text);
  EXPECT_EQ(text, "old");
}

}  // namespace

namespace {

namespace wh = working_hours;

// Adds the Shiftclock module and a way to change the driver's record from a thread other than the
// dashboard's.
class DashboardDriverTest : public DashboardTest {
 protected:
  void SetUp() override {
    // Must run first, because it creates host_.
    DashboardTest::SetUp();
    host_->SetCMuxStatus(0x800);
    ASSERT_NE(host_->Load(L"Shiftclock"), nullptr) << host_->Error();
    Load();
  }
  // A change of the driver's record on the host's thread, as another module makes it.
  void Change(const std::function<void(MMI::DriverInfo&)>& edit, int bits) {
    MMI::DriverInfo& driver = *MMI::Model::getInstance()->getDriverInfo(0);
    // Edit and notification run in one call on the host's thread, so the dashboard copies a
    // finished record there. It posts that copy to its view, and Settle() waits until the page can
    // be read.
    host_->RunOnHostThread([&] {
      edit(driver);
      driver.Update(bits);
    });
    host_->Settle();
  }
  // Asks the view for the number of snapshots applied on a thread other than the one that ran its
  // init(). SendMessage returns only once the view has answered.
  LRESULT OffThreadWrites() { return SendMessage(host_->ViewWindow(MMI::DASHBOARDID), WM_APP + 0x61, 0, 0); }
};

TEST_F(DashboardDriverTest, TheDriverPartFollowsTheLoginStatus) {
  // The name goes into the record, but the dashboard ignores a record whose seat flag is not 0, so
  // the page keeps its initial texts.
  Change([](MMI::DriverInfo& d) { d.name = "Anna", d.loginStatus = 8; }, 1);  // seat flag 1: not the driver
  EXPECT_EQ(Get("txtDriver Text"), "OK Loading...");
  EXPECT_EQ(Get("txtDuration Text"), "OK 00:00");
  EXPECT_EQ(Get("txtDetailed Text"), "OK -");

  struct Row {
    int status;
    const char* rows;
    const char* waiting;
  };
  // The rows need a status above 7 and the waiting panel one above 4 but not above 7. So 7 still
  // waits, 8 shows the rows and 2 shows neither.
  const Row rows[] = {{2, "OK Collapsed", "OK Collapsed"},
                      {5, "OK Collapsed", "OK Visible"},
                      {7, "OK Collapsed", "OK Visible"},
                      {8, "OK Visible", "OK Collapsed"}};
  for (const Row& r : rows) {
    // The name is not set again: "Anna" is still in the record from the ignored change and appears
    // once the seat flag is 0.
    Change([&](MMI::DriverInfo& d) { d.seatFlag = 0, d.loginStatus = r.status; }, 1);
    EXPECT_EQ(Get("txtDriver Text"), "OK Anna");
    EXPECT_EQ(Get("ucDayDrive Visibility"), r.rows) << r.status;
    EXPECT_EQ(Get("ucCurRest Visibility"), r.rows) << r.status;
    EXPECT_EQ(Get("pnlWaiting Visibility"), r.waiting) << r.status;
  }
  // Relies on status 8 from the last row, as limits and counters are skipped for a driver who is
  // not logged in. The bits 2 and 8 together cover both.
  Change(
      [](MMI::DriverInfo& d) {
        wh::dayDriveLimit(d) = 540, wh::dayDriveMargin(d) = 30, wh::extendedDayDriveLimit(d) = 600;
        wh::extendedDayDriveMargin(d) = 30, wh::dayDrive(d) = 300;
        wh::breakLimit(d) = 45, wh::breakMinimum(d) = 15, wh::breakTotal(d) = 50;
        wh::activityDuration(d) = 75, d.activityText = "Loading";
      },
      2 | 8);
  // The extension is not set yet, so the normal limit counts: 540 - 300 = 240 minutes. The break
  // has 45 - 50 = -5 minutes left and shows as 00:00.
  EXPECT_EQ(Get("txtDayDriveLimit Text"), "OK 04:00");
  EXPECT_EQ(Get("rectDayDriveGreen Width"), "OK 166");
  EXPECT_EQ(Get("txtCurRestLimit Text"), "OK 00:00");  // countdown: never negative
  EXPECT_EQ(Get("txtDuration Text"), "OK 01:15");
  EXPECT_EQ(Get("txtDetailed Text"), "OK Loading");
  // The extension confirmed: the daily bar moves to the extended limit at once.
  Change([](MMI::DriverInfo& d) { wh::extendedDrive(d) = true; }, 2 | 8);
  // Now 600 - 300 = 300 minutes are left.
  EXPECT_EQ(Get("txtDayDriveLimit Text"), "OK 05:00");
  EXPECT_EQ(OffThreadWrites(), 0);
}

// The language chosen on the settings page and saved: the driver's place
// waits in that language, and a driver's name, once there, stays through
// the next change of language.
TEST_F(DashboardDriverTest, TheDriversPlaceWaitsInTheChosenLanguageUntilANameComes) {
  ASSERT_NE(host_->Load(L"Settings"), nullptr) << host_->Error();
  host_->State(MMI::SETTINGSID, MMI::STATE_SHOW);
  host_->Settle();
  // Picks a language by its visible name among the first ten entries and saves it. A failed ASSERT
  // leaves only this lambda, not the test.
  auto choose = [&](const std::string& language) {
    ASSERT_EQ(hu::xaml::Command("click customComboLanguageLabel host=Settings").rfind("OK", 0), 0u);
    auto item = [](int index) { return "customComboDropDownMenu/@TextBlock[" + std::to_string(index) + "]"; };
    int index = 0;
    while (index < 10 && hu::xaml::Command("get " + item(index) + " Text host=Settings") != "OK " + language) ++index;
    ASSERT_LT(index, 10) << language;
    ASSERT_EQ(hu::xaml::Command("click " + item(index) + " host=Settings").rfind("OK", 0), 0u);
    ASSERT_EQ(hu::xaml::Command("click pbSave host=Settings").rfind("OK", 0), 0u);
    host_->Settle();
  };
  EXPECT_EQ(Get("txtDriver Text"), "OK Loading...");
  choose("Deutsch");
  EXPECT_EQ(Get("txtDriver Text"), "OK Wird geladen...");
  // The literal is split because "a" is a hexadecimal digit and would otherwise be read as part of
  // the escape \xa7.
  choose("Fran\xc3\xa7" "ais");
  EXPECT_EQ(Get("txtDriver Text"), "OK Chargement...");
  // Bit 1 reports the login; applying it marks the name as shown, and from then on a translation
  // leaves the text alone.
  Change([](MMI::DriverInfo& d) { d.name = "Anna", d.seatFlag = 0, d.loginStatus = 8; }, 1);
  EXPECT_EQ(Get("txtDriver Text"), "OK Anna");
  choose("Deutsch");
  EXPECT_EQ(Get("txtDriver Text"), "OK Anna");
}

TEST_F(DashboardDriverTest, ChangesFromOtherThreadsReachThePageOnlyOnItsOwnThread) {
  // Without status 8 the page would skip the counters sent below.
  Change([](MMI::DriverInfo& d) { d.seatFlag = 0, d.loginStatus = 8, d.name = "Anna"; }, 1);
  // The working-hours module's records, written on its UI thread, between
  // the dashboard's ticks on its own.
  for (int k = 0; k < 200; ++k) {
    // The fourth field is the daily driving time in minutes. It ends at 199, which is 3 * 60 + 19
    // and so 03:19.
    const std::string text = "1,0,0," + std::to_string(k) + ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
    host_->Inject(11, 0x4521, std::vector<uint8_t>(text.begin(), text.end()));
    // A tick after every tenth record makes the dashboard's own thread work while records keep
    // arriving.
    if (k % 10 == 0) host_->Tick(1);
  }
  host_->Settle();
  EXPECT_EQ(Get("txtDayDriveHours Text"), "OK 03:19");
  EXPECT_EQ(OffThreadWrites(), 0);
}

TEST_F(DashboardDriverTest, TheDriverRowsAndABadgeLookAsCommitted) {
  // Sets the values behind the driver part, so that the picture does not depend on defaults.
  // Activity 3 selects the work image.
  Change(
      [](MMI::DriverInfo& d) {
        d.seatFlag = 0, d.loginStatus = 8, d.name = "Anna", d.activity = 3, d.activityText = "Loading";
        wh::activityDuration(d) = 75;
        wh::dayDriveLimit(d) = 540, wh::dayDriveMargin(d) = 30, wh::dayDrive(d) = 300;
        wh::continuousDriveLimit(d) = 270, wh::continuousDriveMargin(d) = 15, wh::continuousDrive(d) = 250;
        wh::breakLimit(d) = 45, wh::breakMinimum(d) = 15, wh::breakTotal(d) = 30;
        d.exceededCount = 2;
      },
      MMI::DriverInfo::UPDATED_ALL);
  // The badge count is not part of the driver snapshot; it reaches the page only with a tick.
  host_->Tick(1);
  EXPECT_EQ(Get("txtDrvWarning Text"), "OK 02");
  const std::filesystem::path picture = host_->Root() / "dashboard.png";
  ASSERT_EQ(modhost::RenderPage("Dashboard", picture), "");
  const modhost::PictureComparison result =
      modhost::ComparePage("Dashboard", picture, std::filesystem::path(DASHBOARD_GOLDEN) / "dashboard_page.png");
  // A run that regenerated the reference picture passes as well.
  EXPECT_TRUE(result.same || result.regenerated) << result.problem << " " << result.differingPixels;
}

}  // namespace
