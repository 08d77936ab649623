// Ignition as the launcher wrapper runs it: its code base in the launcher
// folder, the CAB installer from the build, time scaled; what it leaves
// below a temporary device root, its log and the installer's journal.
#include <platform/testing.h>

#include "child_process.h"
#include "file_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <sstream>

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

using hu_test::Files;
using hu_test::ReadText;

// Each search starts behind the previous match, so the parts must follow one another without
// overlapping; other text may lie between them.
bool InOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& part : parts) {
    const size_t found = text.find(part, at);
    if (found == std::string::npos) return false;
    at = found + part.size();
  }
  return true;
}

// Runs the real program as a child process below a temporary device root that starts with two
// application files and no package. A test prepares packages, backups and control files first,
// then calls Start, and either waits for the exit or watches the log while the program runs.
class IgnitionRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "user/DUNVEL/Logs");
    fs::create_directories(root_ / "user/DUNVEL/Temp");
    WriteFile("user/DUNVEL/Apps/MMI/Shell.ini", "Shell=Settings\n");
    WriteFile("user/DUNVEL/Apps/MMI/old.txt", "old");
  }
  // Needed by the tests without a package, where the program would go on trying; after WaitExit
  // child_ is reset and nothing is killed.
  void TearDown() override {
    if (child_.pid > 0) {
      kill(child_.pid, SIGKILL);
      hu_test::Reap(child_);
    }
  }
  void WriteFile(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path, std::ios::binary) << text;
  }
  // A package at a device-root path holding "MMI\UpdateInfo.txt".
  void MakePackage(const std::string& path, const std::string& info) {
    const fs::path source = root_ / ".cabsrc";
    fs::remove_all(source);
    fs::create_directories(source / "MMI");
    std::ofstream(source / "install.dst") << "\\user\\DUNVEL\\Apps";
    std::ofstream(source / "MMI/UpdateInfo.txt") << info;
    fs::create_directories((root_ / path).parent_path());
    // Quoted because a target such as SD Card/MMI_B_0047.cab contains a space; the cd keeps the
    // names given to gcab relative.
    const std::string command = "cd '" + source.string() + "' && gcab -c -z '" + (root_ / path).string() +
                                "' install.dst MMI/UpdateInfo.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void Backups(const std::vector<std::string>& names) {
    for (const std::string& n : names) WriteFile("user/DUNVEL/Backup/" + n + "/MMI/b.txt", n);
  }
  void Start() {
    child_ = hu_test::StartProgram("Ignition", {},
                                   {"HEADUNIT_CODEBASE=\\user\\DUNVEL\\Launcher\\", "HEADUNIT_TIME_SCALE=20",
                                    "HEADUNIT_BINPATH=" + hu::TestProgram("wceload").parent_path().string()});
    ASSERT_GT(child_.pid, 0);
  }
  int WaitExit() {
    int status = 0;
    // Polls without blocking, so that a program that hangs gives -1 after the limit instead of
    // stalling the test.
    if (!hu::WaitUntil([&] { return waitpid(child_.pid, &status, WNOHANG) == child_.pid; }, 120000)) return -1;
    close(child_.out);
    // The process is reaped, so its pid may be reused; the reset keeps TearDown from killing a
    // stranger.
    child_ = hu_test::Child{};
    // A signal death maps above 128 as in a shell: SIGKILL, 9, gives 137 and so differs from exit
    // code 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string Log() { return ReadText(root_ / "user/DUNVEL/Logs/LogUpdFile.txt"); }
  std::string Installs() { return ReadText(root_ / ".sim/wceload/calls.log"); }
  std::map<std::string, std::string> Apps() { return Files(root_ / "user/DUNVEL/Apps"); }
  bool HasBackup(const std::string& n) { return fs::exists(root_ / "user/DUNVEL/Backup" / n); }

  hu::TempDeviceRoot root_;
  hu_test::Child child_;
};

TEST_F(IgnitionRun, InstallsTheTemporaryFoldersPackageAfterABackup) {
  MakePackage("user/DUNVEL/Temp/MMI_A_0046.cab", "from temp");
  MakePackage("SD Card/MMI_B_0047.cab", "from card");
  // Three is the limit, so 00001 has to go before the new backup, numbered one past 00003, is
  // made.
  Backups({"00001", "00002", "00003"});
  const auto before = Apps();
  Start();
  ASSERT_EQ(WaitExit(), 0) << Log();
  EXPECT_EQ(Installs(), "wceload \"\\user\\DUNVEL\\Temp\\MMI_A_0046.cab\" -> 0\n");
  EXPECT_FALSE(HasBackup("00001"));
  EXPECT_TRUE(HasBackup("00002") && HasBackup("00003"));
  // Equality with the earlier snapshot shows that the copy was made before the installer changed
  // anything.
  EXPECT_EQ(Files(root_ / "user/DUNVEL/Backup/00004"), before);
  EXPECT_EQ(Apps().at("MMI/UpdateInfo.txt"), "from temp");
  EXPECT_EQ(Apps().at("MMI/old.txt"), "old");
  EXPECT_TRUE(InOrder(Log(), {"Update: Ignition startup...", "Launch attempt = 0", "update state = Backup",
                              "BackupSW: \\user\\DUNVEL\\Backup\\00004 - passed", "update state = Updating",
                              "update state = Updated", "UpdateSW: \\user\\DUNVEL\\Temp\\MMI_A_0046.cab succeeded",
                              "Update text = HARBINET update state: finished",
                              "Update text = Please click on HARBINET SERVICES button", "Ignition is finished"}))
      << Log();
  // Lines end with a line feed alone.
  EXPECT_THAT(Log(), Not(HasSubstr("\r")));
}

TEST_F(IgnitionRun, AFolderThatIsNotABackupGoesAndAFullUpdateEmptiesTheApplicationFolder) {
  MakePackage("user/DUNVEL/Temp/MMI_X_ffull_0046.cab", "full");
  Backups({"00001"});
  // Two folders are below the limit of three, so no old backup is dropped; temp sorts behind the
  // digits, is looked at first and deleted, and 00001 then leads to 00002.
  WriteFile("user/DUNVEL/Backup/temp/x.txt", "x");
  Start();
  ASSERT_EQ(WaitExit(), 0) << Log();
  EXPECT_FALSE(HasBackup("temp"));
  EXPECT_TRUE(HasBackup("00001") && HasBackup("00002"));
  EXPECT_EQ(Apps(), (std::map<std::string, std::string>{{"MMI/UpdateInfo.txt", "full"}}));
}

TEST_F(IgnitionRun, AFailingOrHangingInstallerIsFollowedByTheRestore) {
  struct Row {
    const char* control;  // file below .sim/wceload and its content
    const char* value;
  };
  // The first row gives UpdateSW a nonzero exit code; the second outlasts the 60000 ms it waits
  // and takes the path that ends the process.
  for (const Row row : {Row{"exit-code", "1"}, Row{"delay-ms", "200000"}}) {
    SCOPED_TRACE(row.control);
    // Both rows share one device root, so the backups, control files and log of the first are
    // cleared; otherwise its log lines could satisfy the second.
    fs::remove_all(root_ / "user/DUNVEL/Backup");
    fs::remove_all(root_ / ".sim/wceload");
    fs::remove(root_ / "user/DUNVEL/Logs/LogUpdFile.txt");
    MakePackage("user/DUNVEL/Temp/MMI_A_0046.cab", "new");
    Backups({"00001", "00002", "00003"});
    const auto before = Apps();
    fs::create_directories(root_ / ".sim/wceload");
    // The hanging installer would exit 0 late; the failing one at once.
    std::ofstream(root_ / ".sim/wceload" / row.control) << row.value;
    Start();
    ASSERT_EQ(WaitExit(), 0) << Log();
    EXPECT_TRUE(InOrder(Log(), {"update state = Updating", "update state = Update failed",
                                "UpdateSW: \\user\\DUNVEL\\Temp\\MMI_A_0046.cab failed", "update state = Restoring",
                                "update state = Restored", "Ignition is finished"}))
        << Log();
    // The backup's files are back (the restore copies over, it does not
    // remove what a late installer added).
    const auto after = Apps();
    for (const auto& [path, text] : before) EXPECT_TRUE(after.count(path) && after.at(path) == text) << path;
    // 00004 was made in this run, restored from and then deleted, which leaves 00003 as the
    // newest.
    EXPECT_FALSE(HasBackup("00004"));
    EXPECT_TRUE(HasBackup("00003"));
  }
  // No installer of this device root is left running.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string environment = ReadText(entry.path() / "environ");
    const std::string command = ReadText(entry.path() / "cmdline");
    if (command.find("wceload") == std::string::npos) continue;
    // Entries in environ end with a zero byte; including it matches the full root path, not a
    // longer one that begins the same.
    EXPECT_EQ(environment.find("HEADUNIT_ROOT=" + root_.path().string() + '\0'), std::string::npos);
  }
}

TEST_F(IgnitionRun, WithoutAPackageItKeepsTryingAndChangesNothing) {
  fs::remove_all(root_ / "user/DUNVEL/Logs");
  // One byte over the limit, so the first line written already moves this file over the older log.
  WriteFile("user/DUNVEL/Logs/LogUpdFile.txt", std::string(1048577, 'L'));
  WriteFile("user/DUNVEL/Logs/LogUpdOld.txt", "older");
  const auto before = Files(root_ / "user");
  Start();
  ASSERT_TRUE(hu::WaitUntil([&] { return Log().find("Launch attempt = 2") != std::string::npos; }, 60000)) << Log();
  // The full log moved aside before the first line; the new one grows.
  EXPECT_TRUE(ReadText(root_ / "user/DUNVEL/Logs/LogUpdOld.txt") == std::string(1048577, 'L'));
  EXPECT_TRUE(InOrder(Log(), {"Ignition startup...", "Launch attempt = 0", "Launch attempt = 1", "Launch attempt = 2"}));
  // Run does not call BackupSW unless FindPackage succeeds, so not even the folder is created.
  EXPECT_FALSE(fs::exists(root_ / "user/DUNVEL/Backup"));
  EXPECT_EQ(Files(root_ / "user/DUNVEL/Apps"), (std::map<std::string, std::string>{
                                                   {"MMI/Shell.ini", "Shell=Settings\n"}, {"MMI/old.txt", "old"}}));
  // Its window, as the head unit's screen shows it.
  hu_test::Child c = hu_test::StartProgram("simctl", {"Ignition", "xaml", "get", "pbLaunch", "Value", "host=Ignition"});
  // Each attempt starts at 33, and 66 needs a package and a backup, so the bar stands still here.
  const std::string value = hu_test::ReadLine(c, 30000);
  hu_test::Reap(c);
  EXPECT_EQ(value, "OK 33\n");
}

TEST_F(IgnitionRun, ALogOfExactlyTheLimitTakesOneMoreLine) {
  // The size test is a strict comparison: 1048576 is not above the limit, and the startup line is
  // appended. That makes the file too large, so the line for attempt 0 moves it aside and begins a
  // new log.
  WriteFile("user/DUNVEL/Logs/LogUpdFile.txt", std::string(1048576, 'L'));
  Start();
  ASSERT_TRUE(hu::WaitUntil([&] { return Log().find("Launch attempt = 0") != std::string::npos; }, 60000));
  // The first line went into the kept file; the second found it too large.
  const std::string old = ReadText(root_ / "user/DUNVEL/Logs/LogUpdOld.txt");
  EXPECT_TRUE(old.size() > 1048576 && old.compare(0, 1048576, std::string(1048576, 'L')) == 0 &&
              old.find("Update: Ignition startup...\n", 1048576) != std::string::npos);
  EXPECT_EQ(Log().find("Ignition startup"), std::string::npos);
}

}  // namespace
