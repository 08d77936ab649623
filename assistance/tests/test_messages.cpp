// Parvanet obeying the head unit's window messages, as a black box on the
// manual clock (simctl clock advance).
#include "parvanet_harness.h"

namespace pvntest {
namespace {

// Runs the program as a separate process on a clock that moves only when told, posts window
// message numbers to it, and checks the answers in its call journals, its debug text and the
// element values simctl reports. StartActive has to come first, since it installs the root and
// waits until the program runs; Shutdown comes last and requires exit status 0. In between, a test
// waits for a call count to be reached before it looks at effects that must already be there or
// must be absent.
class Messages : public Parvanet {
 protected:
  void StartActive(const std::string& options = "--active 1") {
    Install(options);
    Start({"HEADUNIT_MANUAL_CLOCK=1"});
    ASSERT_TRUE(WaitRunning());
  }
  size_t Calls(const std::string& part) const { return Count(HeadUnit(), part); }
  // Passes as soon as the count is at least n, so surplus calls go unnoticed here; where the exact
  // number matters, a test compares Calls afterwards.
  bool WaitCalls(const std::string& part, size_t n) {
    return WaitFor([&] { return Calls(part) >= n; });
  }
  void Advance(unsigned ms) { ASSERT_EQ(Simctl("clock advance " + std::to_string(ms)).rfind("OK", 0), 0u); }
  void Shutdown() {
    Post(0x540D, 0);
    EXPECT_EQ(WaitExit(), 0);
  }
};

TEST_F(Messages, ArbitrationPopupAndTopBarMessages) {
  StartActive();
  // The state file has to be there before 0x5414 is posted, as the texts expected below, 12:34 and
  // 21 C, come from it.
  std::filesystem::create_directories(root_ / ".sim/trucomm3p");
  std::ofstream(root_ / ".sim/trucomm3p/state.ini")
      << "mute=1\ncall=2\nmessage=1\nbluetooth=1\nsignal=3\nalarm=1\nnavigation=1\ndatetime=12:34\ntemperature=21 C\n";
  Post(0x5401, 83);
  Post(0x5402, 83);
  Post(0x540A, 4);
  Post(0x540B, 5);
  Post(0x540C, 6);
  Post(0x5414, 0);
  ASSERT_TRUE(WaitCalls("GetTopBar", 1));
  ASSERT_TRUE(WaitFor([&] { return Simctl("xaml get Time Text") == "OK 12:34"; }));
  EXPECT_TRUE(InOrder(Debug(), {"[PVN] [WndProc] Arb Item(83) is Allowed\r\n", "[PVN] [WndProc] Arb Item(83) is Released\r\n"}))
      << Debug();
  EXPECT_TRUE(InOrder(Popups(), {"HidePopUpManaged 4", "HidePopUpManaged 5", "ShowPopUpManaged 6"})) << Popups();
  EXPECT_EQ(Simctl("xaml get Text_Temperature Text"), "OK 21 C");
  EXPECT_EQ(Simctl("xaml get btnNav IsEnabled"), "OK True");
  EXPECT_EQ(Simctl("xaml get TopMissed Visibility"), "OK Visible");
  Shutdown();
}

TEST_F(Messages, ForegroundStartsOneTrainOfWakeUpPulsesAndBackgroundEndsIt) {
  StartActive();
  // The period is added while the program already runs and still counts, so it must be in place
  // before 0x5408 is posted.
  AddRegistry("\n[SOFTWARE\\Ostravelt\\ThirdPartyApp]\n\"VRQ_WakeUp_Timeout\"=dword:00001388\n");  // 5000 ms
  Post(0x5408, 83);
  ASSERT_TRUE(WaitCalls("SendVRQWakeUp", 1));
  EXPECT_NE(Debug().find("[PVN] [WndProc] App is Foregroung\r\n"), std::string::npos);
  Advance(5000);
  ASSERT_TRUE(WaitCalls("SendVRQWakeUp", 2));
  Post(0x5408, 83);  // once more at once, no second timer
  ASSERT_TRUE(WaitCalls("SendVRQWakeUp", 3));
  Advance(5000);
  ASSERT_TRUE(WaitCalls("SendVRQWakeUp", 4));
  // A second timer started by the repeated message would have fired together with the first one
  // and made a fifth pulse. The 4000 ms stay under the 5000 ms period, so the count must still be
  // 4.
  Advance(4000);
  EXPECT_EQ(Calls("SendVRQWakeUp"), 4u);

  Post(0x5409, 83);
  ASSERT_TRUE(WaitCalls("SetPendingActivitityStatus 0", 1));
  EXPECT_NE(Debug().find("[PVN] [WndProc] App is Background\r\n"), std::string::npos);
  // Four whole periods pass, so a timer that survived the background message would show up as
  // extra pulses.
  Advance(20000);
  EXPECT_EQ(Calls("SendVRQWakeUp"), 4u);
  EXPECT_EQ(Simctl("assistance state").rfind("OK 1 ", 0), 0u);
  Shutdown();
}

TEST_F(Messages, WithoutAPeriodThePulsesComeEveryMinute) {
  StartActive();
  Post(0x5408, 83);
  ASSERT_TRUE(WaitCalls("SendVRQWakeUp", 1));
  Advance(59000);
  EXPECT_EQ(Calls("SendVRQWakeUp"), 1u);
  Advance(1000);
  ASSERT_TRUE(WaitCalls("SendVRQWakeUp", 2));
  Shutdown();
}

TEST_F(Messages, AnInactiveProgramOnlyReleasesTheScreenAndStillShutsDown) {
  StartActive("");  // no "Active"
  EXPECT_EQ(Calls("AppIsReady"), 0u);
  Post(0x5401, 83);
  Post(0x540C, 6);
  Post(0x5414, 0);
  Post(0x5408, 83);
  // 0x5408 was posted last, so its release call shows that the messages before it have been taken
  // too; only then do the zero counts below mean anything.
  ASSERT_TRUE(WaitCalls("ClientArbVideoReleaseToken 83", 1));
  // The stand-in's echo of the release (0x5409) is ignored too.
  Advance(1000);
  EXPECT_EQ(Calls("SendVRQWakeUp"), 0u);
  EXPECT_EQ(Calls("GetTopBar"), 0u);
  EXPECT_EQ(Calls("SetPendingActivitityStatus"), 0u);
  EXPECT_EQ(Popups().find("ShowPopUpManaged"), std::string::npos);
  EXPECT_EQ(Debug().find("Arb Item"), std::string::npos);
  Shutdown();
  EXPECT_NE(HeadUnit().find("ReadyForShutdown"), std::string::npos);
}

}  // namespace
}  // namespace pvntest
