// The demo drive's mission summary as TQV_Pelmaris shows it: scripts/demo-drive
// replays the drive on a device root laid out with the shipped files;
// while the report is up the test holds the script (so it does not stop
// the program), reads the summary pages through `simctl TQV_Pelmaris
// xaml`, and compares every score shown with the driving-style output that
// the row's label means, in the last row of the run's CSV log.
#include <gtest/gtest.h>
#include <platform/testing.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "simctl_calls.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr char kShown[] =
    "(C_HMI_Presenter) INFO - Current Mission Summary Tab has been set to MST_SUMMARYMAIN showing the mission summary "
    "report for the first time.\r\n";
constexpr char kNotShown[] = "(C_HMI_Presenter) WARNING - Fuel Consumption index or Auxiliary Brakes Usage index";
constexpr char kMain[] = "@TQV_Summary_Main[0]/";

// A property of an element of the program's pages, without simctl's "OK ".
std::string Get(const std::string& path, const std::string& property = "Text") {
  const std::string answer = Simctl("TQV_Pelmaris xaml get '" + path + "' " + property);
  return answer.rfind("OK ", 0) == 0 ? answer.substr(3) : "(" + answer + ")";
}

bool Click(const std::string& path) { return Simctl("TQV_Pelmaris xaml click '" + path + "'").rfind("OK", 0) == 0; }

// The last row of the run's driving-style CSV log, by column name ("m35" is
// mission output 35, identifier 235).
std::map<std::string, std::string> LastCsvRow(const fs::path& root, std::string* file) {
  std::map<std::string, std::string> row;
  for (const auto& entry : fs::directory_iterator(root / "tmp")) {
    if (entry.path().filename().string().rfind("TQV_OutDll_M1_", 0) == 0) *file = entry.path().string();
  }
  std::ifstream in(*file);
  std::string header, line, last;
  std::getline(in, header);
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  std::istringstream names(header), values(last);
  for (std::string name, value; std::getline(names, name, ';') && std::getline(values, value, ';');) row[name] = value;
  return row;
}

// What a summary row shows for an output's value: the whole percentage, or
// "--" outside 0 to 100 (the library's -1000 when the score has none).
std::string Shown(const std::string& value) {
  if (value.empty()) return "(no value in the CSV)";
  const double v = std::stod(value);
  if (v < 0 || v > 100) return "--";
  return std::to_string(static_cast<int>(v)) + " %";
}

// scripts/demo-drive in a process of its own, on the clock ten times faster.
class DemoDrive {
 public:
  DemoDrive(const fs::path& root, const fs::path& out) {
    const std::string command = "HEADUNIT_TIME_SCALE=10 exec python3 '" + std::string(HU_SOURCE_DIR) +
                                "/scripts/demo-drive' --build-dir '" + std::string(HU_BUILD_DIR) + "' --root '" +
                                root.string() + "' > '" + out.string() + "' 2>&1";
    char sh[] = "/bin/sh", c[] = "-c";
    char* argv[] = {sh, c, const_cast<char*>(command.c_str()), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, argv, environ) != 0) pid_ = 0;
  }
  ~DemoDrive() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGCONT);
      Wait();
    }
  }
  bool Running() const { return pid_ > 0 && !exited_ && waitpid(pid_, nullptr, WNOHANG) == 0; }
  // Holds the script where it is; the program and the back office it
  // started run on.
  void Hold() { kill(pid_, SIGSTOP); }
  void Resume() { kill(pid_, SIGCONT); }
  // The script's exit code, or -1.
  int Wait() {
    int status = 0;
    exited_ = true;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = 0;
  bool exited_ = false;
};

// The rows of the shown list page (each list has a page of its own, kept
// collapsed while the other is shown), scrolled down to its end: label and
// shown percentage per row.
std::vector<std::pair<std::string, std::string>> ListRows(size_t count) {
  std::string page;
  for (int n = 0; n < 2 && page.empty(); ++n) {
    const std::string at = "@TQV_Summary_List[" + std::to_string(n) + "]";
    if (Get(at, "Visibility") == "Visible") page = at + "/";
  }
  std::vector<std::pair<std::string, std::string>> rows;
  if (page.empty()) return rows;
  const size_t shown = std::min<size_t>(count, 4);
  for (size_t k = 0; k < shown; ++k) {
    const std::string row = std::to_string(k);
    rows.emplace_back(Get(page + "TQV_ItemText" + row), Get(page + "TQV_StartBar" + row + "/TQV_TextPercent"));
  }
  // One row further at each arrow: the last row shows the next item.
  for (size_t k = shown; k < count; ++k) {
    if (!Click(page + "TQV_ArrowDown")) break;
    rows.emplace_back(Get(page + "TQV_ItemText3"), Get(page + "TQV_StartBar3/TQV_TextPercent"));
  }
  return rows;
}

struct Row {
  const char* label;   // what the page calls it
  const char* column;  // the driving-style output it means
};

// The demo's summary pages show each score as the output of its meaning:
// the four rows of the main page, the anticipation list (the members of the
// driving group) and the gearshifting list (the members of the gear group).
// MORE INFO stays disabled: the demo's calibration keeps it off, as the
// shipped outputs do not include what its lines show.
TEST(DemoSummary, EveryScoreShownIsTheOutputOfItsMeaningInTheRunsLog) {
  hu::TempDeviceRoot root;
  const std::string install = "bash '" + std::string(HU_SOURCE_DIR) + "/scripts/install-config' '" +
                              root.path().string() + "'";
  ASSERT_EQ(std::system(install.c_str()), 0);
  // The report stays up while the test reads it (the installed set is kept
  // by the script).
  const fs::path info = root.path() / "user/TQV_Pelmaris/Config/TQVInfoConfig.xml";
  const std::string text = std::regex_replace(Slurp(info), std::regex("onScreenReportTime=\"\\d+\""),
                                              "onScreenReportTime=\"600\"");
  ASSERT_NE(text.find("onScreenReportTime=\"600\""), std::string::npos);
  std::ofstream(info, std::ios::binary | std::ios::trunc) << text;

  const fs::path out = root.path().parent_path() / (root.path().filename().string() + "-demo-drive.txt");
  const fs::path log = root.path() / ".sim/debug/TQV_Pelmaris.log";
  DemoDrive drive(root.path(), out);
  bool shown = false;
  hu::WaitUntil(
      [&] {
        const std::string text = Slurp(log);
        shown = text.find(kShown) != std::string::npos;
        return shown || text.find(kNotShown) != std::string::npos || !drive.Running();
      },
      240000);
  drive.Hold();
  ASSERT_TRUE(shown) << "the summary report was not shown\n" << Slurp(out);

  // The pages as the driver sees them.
  const Row mainRows[] = {{"Fuel saving", "m35"}, {"Driving anticipation", "m25"}, {"Gearshifting", "m30"},
                          {"Auxiliary brake", "m50"}};
  const std::string summary = kMain;
  const std::string mainShown[] = {Get(summary + "TQV_StartBar0/TQV_TextPercent"), Get(summary + "TQV_ItemPerc1"),
                                   Get(summary + "TQV_ItemPerc2"), Get(summary + "TQV_StartBar3/TQV_TextPercent")};
  const std::string mainLabels[] = {Get(summary + "TQV_ItemText0"), Get(summary + "TQV_ItemText1"),
                                    Get(summary + "TQV_ItemText2"), Get(summary + "TQV_ItemText3")};
  const std::string moreInfo = Get(summary + "TQV_ButtonSummaryCentral", "IsEnabled");
  const std::string moreInfoOpacity = Get(summary + "TQV_ButtonSummaryCentral", "Opacity");
  const Row anticipation[] = {{"Anticipation", "m05"},  {"Braking energy", "m00"}, {"Braking share", "m10"},
                              {"Stop approach", "m40"}, {"Steady driving", "m45"}};
  const Row gearshifting[] = {{"Gear choice", "m15"}, {"Gear hunting", "m20"}};
  EXPECT_TRUE(Click(summary + "TQV_ButtonSummaryLeft"));
  const auto anticipationShown = ListRows(std::size(anticipation));
  EXPECT_TRUE(Click("@TQV_Summary_List[0]/TQV_ButtonSummaryRight"));
  const auto gearshiftingShown = ListRows(std::size(gearshifting));
  Click("BottomBar/ButtonBack");  // back to the summary's main page
  drive.Resume();
  EXPECT_EQ(drive.Wait(), 0) << Slurp(out);

  std::string csv;
  const std::map<std::string, std::string> last = LastCsvRow(root.path(), &csv);
  ASSERT_FALSE(last.empty()) << "no driving-style CSV log of mission 1";
  auto expect = [&](const Row& row, const std::string& label, const std::string& percent) {
    EXPECT_EQ(label, row.label);
    const auto value = last.find(row.column);
    EXPECT_EQ(percent, Shown(value != last.end() ? value->second : std::string()))
        << row.label << ": output " << row.column << " in the last row of " << csv;
  };
  for (size_t i = 0; i < std::size(mainRows); ++i) expect(mainRows[i], mainLabels[i], mainShown[i]);
  ASSERT_EQ(anticipationShown.size(), std::size(anticipation));
  for (size_t i = 0; i < std::size(anticipation); ++i) {
    expect(anticipation[i], anticipationShown[i].first, anticipationShown[i].second);
  }
  ASSERT_EQ(gearshiftingShown.size(), std::size(gearshifting));
  for (size_t i = 0; i < std::size(gearshifting); ++i) {
    expect(gearshifting[i], gearshiftingShown[i].first, gearshiftingShown[i].second);
  }
  // Not every score may be "--": the demo gives the driver a fuel-saving
  // and an auxiliary-brake score.
  EXPECT_NE(mainShown[0], "--");
  EXPECT_NE(mainShown[3], "--");
  EXPECT_EQ(moreInfo, "False");
  EXPECT_LT(std::atof(moreInfoOpacity.c_str()), 1.0) << moreInfoOpacity << ": drawn greyed";
  EXPECT_GT(std::atof(moreInfoOpacity.c_str()), 0.0) << moreInfoOpacity << ": yet drawn";
  fs::remove(out);
}

}  // namespace
