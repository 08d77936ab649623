// Watchdog timers: expiry on the layer clock, refreshes, the abort mode in
// a child process, and injected failures.
#include <platform/testing.h>
#include <platform/win32.h>

#include "child_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Counts journal lines that contain the given text; a line counts once however often the text
// occurs in it. If the log can't be opened the loop never runs and the answer is 0.
size_t JournalCount(const std::string& part) {
  size_t n = 0;
  std::ifstream in(hu::SimFolder("watchdog") / "calls.log");
  for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos;
  return n;
}

// The device root is a member, so it exists before SetUp starts the debug capture and outlives
// TearDown; gtest builds a new fixture for each test.
class WatchdogTest : public ::testing::Test {
 protected:
  void SetUp() override { hu::DebugCapture::Start(); }
  void TearDown() override { hu::DebugCapture::Stop(); }
  hu::TempDeviceRoot root_;
};

TEST_F(WatchdogTest, ExpiresOnlyWhenNotRefreshedWithinPeriodAndWait) {
  hu::ManualClock clock;
  HANDLE dog = CreateWatchDogTimer(L"dog", 1000, 500, WDOG_RESET_DEVICE, 0, 0);
  ASSERT_NE(dog, nullptr);
  ASSERT_TRUE(StartWatchDogTimer(dog, 0));
  // 1400 stays below the limit of 1500, the period of 1000 plus the wait of 500.
  ASSERT_TRUE(clock.Advance(1400));
  ASSERT_TRUE(RefreshWatchDogTimer(dog, 0));
  ASSERT_TRUE(clock.Advance(1400));  // 1400 since the refresh: within 1500
  EXPECT_EQ(JournalCount("expired"), 0u);
  EXPECT_FALSE(hu::DebugCapture::Contains(L"expired"));

  // Now 1600 have passed since the refresh, beyond 1500, so exactly one expiry is due.
  ASSERT_TRUE(clock.Advance(200));
  EXPECT_EQ(JournalCount("expired dog action=2"), 1u);
  EXPECT_TRUE(hu::DebugCapture::Contains(L"watchdog dog expired, action 2\r\n"));
  // Without HEADUNIT_WATCHDOG=abort the process lives on; the timer counts
  // again only from its next refresh.
  ASSERT_TRUE(clock.Advance(5000));
  EXPECT_EQ(JournalCount("expired"), 1u);

  // The refresh makes the timer count again, so the stop right after it is what keeps the next
  // 5000 from adding a second expiry.
  ASSERT_TRUE(RefreshWatchDogTimer(dog, 0));
  ASSERT_TRUE(StopWatchDogTimer(dog, 0));
  ASSERT_TRUE(clock.Advance(5000));
  EXPECT_EQ(JournalCount("expired"), 1u);
  EXPECT_FALSE(RefreshWatchDogTimer(dog, 0));  // stopped
  EXPECT_TRUE(CloseHandle(dog));
  EXPECT_FALSE(StartWatchDogTimer(dog, 0));
  EXPECT_EQ(JournalCount("CreateWatchDogTimer \"dog\" 1000 500 2 0x0 0x0"), 1u);
}

TEST_F(WatchdogTest, AbortModeEndsTheProcessForActionsOneAndTwoOnly) {
  struct Row {
    const char* action;
    bool ends;
  };
  for (Row row : {Row{"1", true}, Row{"2", true}, Row{"0", false}}) {
    SCOPED_TRACE(row.action);
    hu_test::Child child = hu_test::StartProgram("child_watchdog", {"1000", row.action},
                                                 {"HEADUNIT_WATCHDOG=abort", "HEADUNIT_ROOT=" + root_.path().string()});
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(hu_test::ReadLine(child, 10000), "started\n");
    // An empty string here means the child ended without writing a second line.
    const std::string next = hu_test::ReadLine(child, 10000);
    const hu_test::Ending ending = hu_test::Finish(child);
    if (row.ends) {
      EXPECT_EQ(next, "");
      // 134 is 128 + 6, the shell convention for a process ended by SIGABRT.
      EXPECT_EQ(ending.how, "exit 134") << ending.lastLines;
    } else {
      EXPECT_EQ(next, "alive\n");
      EXPECT_EQ(ending.how, "exit 0") << ending.lastLines;
    }
  }
}

TEST_F(WatchdogTest, FailuresAreInjectedByTheFailFileAndTheControlTarget) {
  std::filesystem::create_directories(hu::SimFolder("watchdog"));
  // The unnamed stream closes at the end of this statement, so the rule is on disk before the next
  // call. It fails one creation; the second one succeeds.
  std::ofstream(hu::SimFolder("watchdog") / "fail") << "fail CreateWatchDogTimer 8 1 1\r\n";
  EXPECT_EQ(CreateWatchDogTimer(L"dog", 1000, 0, 2, 0, 0), nullptr);
  HANDLE dog = CreateWatchDogTimer(L"dog", 1000, 0, 2, 0, 0);
  ASSERT_NE(dog, nullptr);
  // This failure comes from the control command and is lifted by the clear below, after which the
  // same call on the same handle succeeds.
  EXPECT_EQ(hu::RunControlCommand("watchdog fail StartWatchDogTimer 0"), "OK");
  EXPECT_FALSE(StartWatchDogTimer(dog, 0));
  EXPECT_EQ(hu::RunControlCommand("watchdog clear"), "OK");
  EXPECT_TRUE(StartWatchDogTimer(dog, 0));
  EXPECT_TRUE(StopWatchDogTimer(dog, 0));
  // No failure is injected any more: a null name and the action 3 are refused for themselves.
  EXPECT_EQ(CreateWatchDogTimer(nullptr, 1000, 0, 2, 0, 0), nullptr);
  EXPECT_EQ(CreateWatchDogTimer(L"bad", 1000, 0, 3, 0, 0), nullptr);
  CloseHandle(dog);
}

}  // namespace
