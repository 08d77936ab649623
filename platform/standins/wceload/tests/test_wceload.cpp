// wceload run as the installer runs it: a quoted device path, real
// cabinets made by gcab, the files it leaves below a temporary device root.
#include <platform/testing.h>

#include "child_process.h"
#include "file_tree.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

namespace {
namespace fs = std::filesystem;

using hu_test::Files;
using hu_test::ReadText;

// Each test builds its cabinets in its own temporary device root and runs wceload as a child
// process, so only the exit code, the installed files and the journal are observed.
class Wceload : public ::testing::Test {
 protected:
  // A cabinet of the given members (name -> text) at <root>/<name>.
  void MakeCabinet(const std::string& name, const std::map<std::string, std::string>& members, bool compress = true) {
    // The sources lie outside "user", the folder the tests search for installed files.
    const fs::path source = root_ / ".cabsrc" / name;
    std::vector<std::string> args{"gcab", "-c"};
    if (compress) args.push_back("-z");
    args.push_back((root_ / name).string());
    for (const auto& [member, text] : members) {
      fs::create_directories((source / member).parent_path());
      std::ofstream(source / member, std::ios::binary) << text;
      args.push_back(member);
    }
    // gcab runs inside the source folder so that the members can be named by relative paths, which
    // become their paths in the cabinet.
    std::string command = "cd '" + source.string() + "' &&";
    for (const std::string& a : args) command += " '" + a + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // Runs wceload on a device path; how it ended ("exit 0").
  std::string Run(const std::string& devicePath) {
    // The quotes are part of the argument; wceload strips them before mapping the path.
    hu_test::Child c = hu_test::StartProgram("wceload", {"\"" + devicePath + "\""});
    return hu_test::EndOf(hu_test::Reap(c));
  }
  std::string Journal() { return ReadText(root_ / ".sim/wceload/calls.log"); }

  hu::TempDeviceRoot root_;
};

TEST_F(Wceload, ExtractsBelowTheFolderTheCabinetNamesOrTheDefault) {
  struct Row {
    const char* name;
    std::map<std::string, std::string> members;
    bool compress;
    std::map<std::string, std::string> expected;  // below the device root
  };
  // The map sorts by byte value, so install.dst is handed to gcab last, after the members it
  // directs. Its trailing line break must be trimmed for the folder to match.
  const Row rows[] = {
      {"named.cab", {{"install.dst", "\\user\\DUNVEL\\Other\r\n"}, {"MMI/UpdateInfo.txt", "v46"}, {"a.txt", "A"}},
       true, {{"user/DUNVEL/Other/MMI/UpdateInfo.txt", "v46"}, {"user/DUNVEL/Other/a.txt", "A"}}},
      {"default.cab", {{"MMI/UpdateInfo.txt", "plain"}}, false, {{"user/DUNVEL/Apps/MMI/UpdateInfo.txt", "plain"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MakeCabinet(row.name, row.members, row.compress);
    EXPECT_EQ(Run(std::string("\\") + row.name), "exit 0") << Journal();
    const auto files = Files(root_ / "user");
    for (const auto& [path, text] : row.expected) {
      // Files gives paths relative to "user", so the five characters "user/" are cut:
      // "user/DUNVEL/Other/a.txt" is looked up as "DUNVEL/Other/a.txt".
      ASSERT_TRUE(files.count(path.substr(5))) << path;
      EXPECT_EQ(files.at(path.substr(5)), text);
    }
  }
  // An existing file is replaced.
  MakeCabinet("again.cab", {{"MMI/UpdateInfo.txt", "newer"}});
  EXPECT_EQ(Run("\\again.cab"), "exit 0");
  EXPECT_EQ(ReadText(root_ / "user/DUNVEL/Apps/MMI/UpdateInfo.txt"), "newer");
  // The journal holds the argument as received, quotes included.
  EXPECT_NE(Journal().find("wceload \"\\named.cab\" -> 0"), std::string::npos) << Journal();
}

TEST_F(Wceload, ABrokenOrMissingCabinetFailsAndWritesNothing) {
  MakeCabinet("good.cab", {{"b.txt", "b"}, {"MMI/UpdateInfo.txt", std::string(4000, 'x')}});
  std::string bytes = ReadText(root_ / "good.cab");
  // The header and file list survive, so the cabinet can look sound until its data is read. The
  // garbage file has the right signature but is too short for a cabinet header, and the missing
  // one cannot be opened at all.
  std::string truncated = bytes.substr(0, bytes.size() - 20);
  std::ofstream(root_ / "truncated.cab", std::ios::binary) << truncated;
  std::ofstream(root_ / "garbage.cab", std::ios::binary) << "MSCF but not a cabinet";
  for (const char* cabinet : {"\\truncated.cab", "\\garbage.cab", "\\missing.cab"}) {
    SCOPED_TRACE(cabinet);
    EXPECT_EQ(Run(cabinet), "exit 1");
    EXPECT_TRUE(Files(root_ / "user").empty());
  }
}

TEST_F(Wceload, AMemberLeavingItsFolderFailsTheInstall) {
  // gcab keeps plain names; the member's first part becomes ".." by hand.
  MakeCabinet("up.cab", {{"ab/c.txt", "c"}});
  std::string up = ReadText(root_ / "up.cab");
  // The cabinet stores the path with a backslash. Two bytes replace two, so the offsets in the
  // file still hold and only the name changes.
  const size_t name = up.find("ab\\c.txt");
  ASSERT_NE(name, std::string::npos);
  up.replace(name, 2, "..");
  std::ofstream(root_ / "up.cab", std::ios::binary) << up;
  EXPECT_EQ(Run("\\up.cab"), "exit 1");
  EXPECT_TRUE(Files(root_ / "user").empty());
  EXPECT_FALSE(fs::exists(root_ / "user/DUNVEL/c.txt"));
}

TEST_F(Wceload, TheControlFilesForceTheCodeAndDelayTheExit) {
  MakeCabinet("p.cab", {{"a.txt", "a"}});
  // wceload has not run yet in this root, and an ofstream does not create folders.
  fs::create_directories(root_ / ".sim/wceload");
  std::ofstream(root_ / ".sim/wceload/exit-code") << "3\n";
  // The forced code comes before any look at the cabinet, so even a good one is not installed.
  EXPECT_EQ(Run("\\p.cab"), "exit 3");
  EXPECT_TRUE(Files(root_ / "user").empty());
  // Left in place, it would decide the next run as well.
  fs::remove(root_ / ".sim/wceload/exit-code");

  // 2000 ms of layer time, 100 times faster: the exit comes late but comes.
  std::ofstream(root_ / ".sim/wceload/delay-ms") << "2000\n";
  // Set before the run so that the child inherits it; the 2000 ms then take about 20 ms. The test
  // checks that the install still succeeds, not how long it took.
  setenv("HEADUNIT_TIME_SCALE", "100", 1);
  EXPECT_EQ(Run("\\p.cab"), "exit 0");
  unsetenv("HEADUNIT_TIME_SCALE");
  EXPECT_EQ(ReadText(root_ / "user/DUNVEL/Apps/a.txt"), "a");
}

}  // namespace
