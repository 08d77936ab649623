// The head-unit client in a child process: the library missing, entries
// missing, the program's and the roadside variant's registration, all
// observed through the child's debug output and the stand-in's journal.
#include <gtest/gtest.h>
#include <platform/testing.h>

#include "hmi_test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct ChildRun {
  int exitCode;
  std::string out;
  std::string err;
};

ChildRun RunChild(const hu::TempDeviceRoot& root, const std::string& environment, const std::string& arguments) {
  const auto out = root / "child.out";
  const auto err = root / "child.err";
  const std::string command = "env " + environment + " '" + hu::TestProgram("trucomm_client_child").string() + "' " +
                              arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, hmitest::ReadFile(out), hmitest::ReadFile(err)};
}

// The entries of the stand-in's journal, in order.
std::vector<std::string> JournalEntries(const hu::TempDeviceRoot& root) {
  std::vector<std::string> entries;
  std::istringstream lines(hmitest::ReadFile(root / ".sim/trucomm3p/calls.log"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string utc, pid, tid, entry;
    words >> utc >> pid >> tid >> entry;
    entries.push_back(entry + line.substr(line.find(entry) + entry.size()));
  }
  return entries;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(TruCommClient, WithoutTheLibraryTheProcessStops) {
  hu::TempDeviceRoot root;
  const ChildRun run = RunChild(root, "HEADUNIT_HIDE_LIBRARIES=TruComm3P", "construct");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "TruComm::Library not Loaded!!\r\n");
  EXPECT_EQ(run.out, "");
}

TEST(TruCommClient, AMissingEntryIsLoggedAndItsWrapperCallsNothing) {
  hu::TempDeviceRoot root;
  const ChildRun run = RunChild(root, "HEADUNIT_HIDE_EXPORTS=TruComm3P:GetUnits", "units");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Count(run.err, "TruComm3P.dll -> ERROR: Function GetUnits not matched!\r\n"), 1u);
  EXPECT_EQ(Count(run.err, "not matched"), 1u);
  EXPECT_EQ(run.out, "0 7 8 9\n");
  const auto entries = JournalEntries(root);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().rfind("InitLib", 0), 0u);
  for (const std::string& entry : entries) EXPECT_EQ(entry.find("GetUnits"), std::string::npos) << entry;
}

TEST(TruCommClient, EachWrapperTestsOnlyItsOwnEntry) {
  hu::TempDeviceRoot root;
  ChildRun run = RunChild(root, "HEADUNIT_HIDE_EXPORTS=TruComm3P:ClientArbOpenNavigation", "navigation");
  EXPECT_EQ(run.exitCode, 0);
  auto entries = JournalEntries(root);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].rfind("ClientArbVideoRequestToken 80 ->", 0), 0u) << entries[1];

  std::filesystem::remove(root / ".sim/trucomm3p/calls.log");
  run = RunChild(root, "HEADUNIT_HIDE_EXPORTS=TruComm3P:RegisterOnMessageCallback", "register");
  EXPECT_EQ(run.exitCode, 0);
  entries = JournalEntries(root);
  ASSERT_EQ(entries.size(), 2u);
  // The whole 168-byte block reached the library.
  EXPECT_EQ(entries[1].rfind("ClientArbVideoRegisterItem 81 1000 1 3,0,1,0,-1,1,0,0 \"\" 0,1 ->", 0), 0u)
      << entries[1];
}

TEST(TruCommClient, TheRoadsideVariantRegistersOnlyWithItsMessageCallback) {
  hu::TempDeviceRoot root;
  ChildRun run = RunChild(root, "HEADUNIT_HIDE_EXPORTS=TruComm3P:RegisterOnMessageCallback", "register roadside");
  EXPECT_EQ(run.out, "1154\n");
  EXPECT_EQ(JournalEntries(root).size(), 1u);  // InitLib only

  std::filesystem::remove(root / ".sim/trucomm3p/calls.log");
  run = RunChild(root, "", "register roadside");
  EXPECT_EQ(run.err.find("not matched"), std::string::npos);  // SetPendingActivitityStatus is bound too
  const auto entries = JournalEntries(root);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].rfind("ClientArbVideoRegisterItem 81", 0), 0u);
}

}  // namespace
