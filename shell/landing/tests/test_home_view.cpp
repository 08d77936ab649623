// The home view through the XAML driver and the head unit's notices
// (posted by the TruComm3P stand-in), the translated texts and the memory
// report, with Startup running as a process.
#include "mmi_harness.h"

namespace mmitest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each module switch is counted by this line in the debug output; the matching "end" line is
// looked for in one test only.
constexpr char kSwitchStart[] = "VLOG: switchToModule: start";

// Every test drives Startup from outside through simctl and reads files it leaves behind. Those
// files only grow, so tests compare totals or take a count before the action, and effects that
// arrive later are polled for.
class HomeView : public Mmi {
 protected:
  // Runs three probes: Postbag (no button) and Diagnose with mask 4.
  void StartThree(const std::vector<std::string>& extra = {}) {
    Install("Settings=Settings.dll;x;0;0\nPostbag=Postbag.dll;x;0;0\nDiagnose=Diagnose.dll;x;4;0\n",
            {"Settings", "Postbag", "Diagnose"});
    Start(10, extra);
    // Both waits belong here: a start-up switch still under way would otherwise be added to a
    // count that a test took as its starting point.
    ASSERT_TRUE(WaitLog("App state = 3"));
    // The start-up's own request for the start module has run.
    ASSERT_TRUE(hu::WaitUntil([&] { return Switches() == 1; }, kWaitMs));
  }
  // The answer begins with "OK" on success, followed by the value for "get". Simctl splits the
  // command at blanks, so no single argument may contain one.
  std::string Xaml(const std::string& verb, const std::string& args) {
    return Simctl("xaml " + verb + " " + args + " host=Landing");
  }
  size_t Switches() { return Count(Debug(), kSwitchStart); }
  // Counts lines, not occurrences, and matches any part of a line. Ending the text with " posted"
  // or " sent" keeps the number whole: "STATE 0x200 posted" does not match a line with 0x2000,
  // while a bare "STATE 0x200" would.
  size_t JournalCount(const std::string& probe, const std::string& text) {
    size_t n = 0;
    for (const std::string& line : Journal(probe)) n += line.find(text) != std::string::npos;
    return n;
  }
  bool Post(unsigned message, unsigned wParam) {
    return Simctl("trucomm3p post " + std::to_string(message) + " " + std::to_string(wParam)).rfind("OK", 0) == 0;
  }
  // Replaces the whole state. The temporary stream closes at the end of the statement, so the file
  // is complete before a following Post makes the home view ask for it.
  void SetHeadUnit(const std::string& state) { std::ofstream(root_ / ".sim/trucomm3p/state.ini") << state; }
};

TEST_F(HomeView, OneButtonPerVisibleModuleAndOnlyEnabledOnesSwitch) {
  StartThree();
  // The value 4 covers Diagnose's mask 4 and disables that module; Settings has mask 0 and stays
  // enabled. Until this call Diagnose is enabled in spite of its mask.
  ASSERT_EQ(Simctl("probe.Settings model applications 4"), "OK");
  // The running stage sees the new mask: a state to every module, the
  // buttons built again.
  ASSERT_TRUE(hu::WaitUntil([&] { return JournalCount("Diagnose", "STATE 0x200 posted") == 2; }, kWaitMs));
  const std::string buttons = Xaml("dump", "pnlView");
  // The order proves that each caption belongs to its picture, and the "2" in the file name marks
  // the greyed picture of the disabled module.
  EXPECT_TRUE(InOrder(buttons, {"ImagesVGA2\\Settings.png", "text=\"Settings\"", "ImagesVGA2\\Diagnose2.png",
                                "text=\"Diagnose\""}))
      << buttons;
  EXPECT_THAT(buttons, Not(HasSubstr("Postbag")));
  EXPECT_EQ(JournalCount("Settings", "STATE 0x200 posted"), 2u);

  const size_t before = Switches();
  // The driver answers OK for a disabled button too, so only the switch count tells the two clicks
  // apart. One switch for two clicks is the expected result.
  EXPECT_THAT(Xaml("click", "pnlView/@TextBlock[1]"), HasSubstr("OK"));  // Diagnose: disabled
  EXPECT_THAT(Xaml("click", "pnlView/@TextBlock[0]"), HasSubstr("OK"));  // Settings
  ASSERT_TRUE(hu::WaitUntil([&] { return Switches() == before + 1; }, kWaitMs));
  EXPECT_THAT(Debug(), HasSubstr("VLOG: switchToModule: end"));

  EXPECT_THAT(Xaml("click", "lblBack"), HasSubstr("OK"));
  EXPECT_TRUE(hu::WaitUntil([&] { return HeadUnit().find("ClientArbVideoReleaseToken 82") != std::string::npos; },
                            kWaitMs));
  // 26 is the size for a text that fits; a longer translation gets a smaller one, which the
  // language file test checks.
  EXPECT_EQ(Xaml("get", "lblBack FontSize"), "OK 26");
}

TEST_F(HomeView, NavigationLabelFollowsTheHeadUnitsTopBar) {
  StartThree();
  EXPECT_EQ(Xaml("get", "lblNav Visibility"), "OK Collapsed");
  // The state has to be in place before the notice, because the notice itself carries only 0 and
  // says nothing about the navigation.
  SetHeadUnit("navigation=1\n");
  ASSERT_TRUE(Post(0x5414, 0));
  ASSERT_TRUE(hu::WaitUntil([&] { return Xaml("get", "lblNav Visibility") == "OK Visible"; }, kWaitMs));
  EXPECT_THAT(Log(), HasSubstr("Landing: TM_WM_EXT_APP_TOPBAR_CHANGED event is sent"));
  ASSERT_TRUE(hu::WaitUntil([&] { return JournalCount("Settings", "STATE 0x80000 posted") == 1; }, kWaitMs));
  EXPECT_EQ(JournalCount("Postbag", "STATE 0x80000 posted"), 1u);
  EXPECT_EQ(JournalCount("Diagnose", "STATE 0x80000 posted"), 1u) << "mask 4 is not covered: enabled";
  EXPECT_THAT(HeadUnit(), HasSubstr(" SetHarbinetSms 0 "));
  const size_t before = Switches();
  EXPECT_THAT(Xaml("click", "lblNav"), HasSubstr("OK"));
  EXPECT_TRUE(hu::WaitUntil([&] { return Switches() == before + 1; }, kWaitMs));
}

TEST_F(HomeView, ArbitrationNoticesChangeFocusOnlyForTheMmisOwnId) {
  StartThree();
  const size_t start = Switches();
  // The top bar may have been asked for during start-up already, so only a rise above this count
  // shows that gaining focus asks again.
  const size_t topBars = Count(HeadUnit(), " GetTopBar ");
  ASSERT_TRUE(Post(0x5401, 5));
  // Waiting for the refusal comes first: a focus of 0 read earlier could just mean that the notice
  // had not been handled yet.
  ASSERT_TRUE(hu::WaitUntil([&] { return Debug().find("Failed due to not harbinet id") != std::string::npos; },
                            kWaitMs));
  EXPECT_EQ(Simctl("probe.Settings get focus"), "0");
  ASSERT_TRUE(Post(0x5401, 82));
  // Exactly one more than at the start, so the foreign id 5 caused no switch; releasing 82 later
  // adds the second.
  ASSERT_TRUE(hu::WaitUntil([&] { return Switches() == start + 1; }, kWaitMs));
  EXPECT_THAT(Debug(), HasSubstr("ARBITRATOR MESSAGE VIDEO ALLOWED: Success (Application now has focus)"));
  EXPECT_EQ(Simctl("probe.Settings get focus"), "1");
  EXPECT_GT(Count(HeadUnit(), " GetTopBar "), topBars);
  ASSERT_TRUE(Post(0x5402, 82));
  ASSERT_TRUE(hu::WaitUntil([&] { return Switches() == start + 2; }, kWaitMs));
  EXPECT_THAT(Debug(), HasSubstr("ARBITRATOR MESSAGE VIDEO RELEASED: success (Application no longer has focus)"));
  EXPECT_EQ(Simctl("probe.Settings get focus"), "0");
}

TEST_F(HomeView, WakeUpRepeatsInTheForegroundUntilTheBackgroundNotice) {
  // Written before Startup runs, so the value is there whenever the process reads it.
  ASSERT_EQ(ERROR_SUCCESS,
            hu::RegWriteDword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostravelt\\ThirdPartyApp", L"VRQ_WakeUp_Timeout", 2000));
  StartThree();
  ASSERT_TRUE(Post(0x5401, 82));
  ASSERT_TRUE(hu::WaitUntil([&] { return Simctl("probe.Settings get focus") == "1"; }, kWaitMs));
  ASSERT_TRUE(Post(0x5408, 0));
  // At once, then every 2000 ms of layer time (200 ms here).
  ASSERT_TRUE(hu::WaitUntil([&] { return Count(HeadUnit(), " SendVRQWakeUp ") >= 3; }, kWaitMs));
  ASSERT_TRUE(Post(0x5409, 0));
  ASSERT_TRUE(Post(0x5414, 0));  // a notice handled after the stop
  // The top bar notice was posted after the background notice, so its log line shows that the stop
  // has been handled and the count taken next should be final.
  ASSERT_TRUE(hu::WaitUntil([&] { return Log().find("TOPBAR_CHANGED") != std::string::npos; }, kWaitMs));
  const size_t stopped = Count(HeadUnit(), " SendVRQWakeUp ");
  // This sleep is host time: at scale 10 it covers 10000 ms of layer time, enough for five
  // wake-ups of 2000 ms if the repeating had gone on.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // five periods
  EXPECT_EQ(Count(HeadUnit(), " SendVRQWakeUp "), stopped);
}

TEST_F(HomeView, AudioGrantedByTheNoticePlaysWithoutARequest) {
  StartThree();
  ASSERT_THAT(Simctl("trucomm3p grant off"), HasSubstr("OK"));
  ASSERT_TRUE(Post(0x5406, 0));
  // The top bar notice is posted again on each poll; once one is logged, the audio notice before
  // it has been handled as well.
  ASSERT_TRUE(hu::WaitUntil([&] { return Post(0x5414, 0) && Log().find("TOPBAR_CHANGED") != std::string::npos; },
                            kWaitMs));
  ASSERT_EQ(Simctl("probe.Settings sound 3"), "OK");
  ASSERT_TRUE(hu::WaitUntil(
      [&] { return ReadText(root_ / ".sim/sound/calls.log").find("exclam.wav") != std::string::npos; }, kWaitMs));
  // Checked only after the sound has played, when a request made for it would already be in the
  // journal.
  EXPECT_THAT(HeadUnit(), Not(HasSubstr("ClientArbAudioRequest")));
}

// The STATE bits of a probe's journal line; 0 for other lines.
unsigned long StateBits(const std::string& line) {
  // Skips the eight characters of "STATE 0x" and reads hex digits up to the blank, so "STATE
  // 0x80000 posted" gives 0x80000.
  return line.rfind("STATE 0x", 0) == 0 ? std::stoul(line.substr(8), nullptr, 16) : 0;
}

TEST_F(HomeView, SettingsNoticeSavesAndAnnouncesOnlyARealChange) {
  StartThree();
  ASSERT_TRUE(Post(0x5415, 0));
  ASSERT_TRUE(Post(0x5414, 0));  // handled after the settings notice
  ASSERT_TRUE(hu::WaitUntil([&] { return JournalCount("Settings", "STATE 0x80000") == 1; }, kWaitMs));
  // Tests the bit instead of searching for text, since one state can carry several bits: 0x90000
  // would count as an announcement too.
  auto announced = [&](const std::string& probe) {
    for (const std::string& line : Journal(probe)) {
      if (StateBits(line) & 0x10000) return true;
    }
    return false;
  };
  // Meaningful only because the wait above has seen the effect of the later notice; the unchanged
  // settings notice is finished by then.
  EXPECT_FALSE(announced("Settings")) << "a broadcast without a change";
  std::wstring before;
  ASSERT_EQ(ERROR_SUCCESS, hu::RegReadString(HKEY_LOCAL_MACHINE, L"Harbinet", L"distance", before));
  // The head unit switches to miles.
  SetHeadUnit("units=1,0,0\n");
  ASSERT_TRUE(Post(0x5415, 0));
  // The registry is read right after this without another wait, so the home view must save the
  // units before it announces them.
  ASSERT_TRUE(hu::WaitUntil([&] { return announced("Diagnose") && announced("Settings"); }, kWaitMs));
  std::wstring after;
  ASSERT_EQ(ERROR_SUCCESS, hu::RegReadString(HKEY_LOCAL_MACHINE, L"Harbinet", L"distance", after));
  EXPECT_EQ(before, L"KM");
  EXPECT_NE(after, before);
}

// What a module asks of its host: translation goes synchronously and alone
// to every enabled module, other bits are posted; a no-driving module in
// front while driving is left for the dashboard.
TEST_F(HomeView, HostBroadcastsStatesAndLeavesANoDrivingModuleWhileDriving) {
  Install("Settings=Settings.dll;x;0;1\nDiagnose=Diagnose.dll;x;4;0\n", {"Settings", "Diagnose"});
  Start();
  ASSERT_TRUE(WaitLog("App state = 3"));
  ASSERT_EQ(Simctl("probe.Settings model applications 4"), "OK");
  ASSERT_TRUE(hu::WaitUntil([&] { return JournalCount("Diagnose", "STATE 0x200 posted") == 2; }, kWaitMs));
  // 0x1002 joins the translation bit 0x1000 with 0x2. The translation bit must arrive on its own,
  // so no journal line may show 0x1002.
  ASSERT_EQ(Simctl("probe.Settings notify 0x1002"), "OK");
  // No wait is needed because this state is sent, not posted: it is journaled before simctl
  // answers. The total of 2 includes the one from start-up, which is the only one the disabled
  // Diagnose has.
  EXPECT_EQ(JournalCount("Settings", "STATE 0x1000 sent"), 2u);
  EXPECT_EQ(JournalCount("Diagnose", "STATE 0x1000 sent"), 1u) << "disabled: nothing";
  EXPECT_EQ(JournalCount("Settings", "0x1002"), 0u);
  ASSERT_EQ(Simctl("probe.Settings notify 0x4000"), "OK");
  ASSERT_TRUE(hu::WaitUntil([&] { return JournalCount("Settings", "STATE 0x4000 posted") == 1; }, kWaitMs));
  EXPECT_EQ(JournalCount("Diagnose", "STATE 0x4000"), 0u);

  const size_t before = Switches();
  ASSERT_EQ(Simctl("probe.Settings model noinputs 50"), "OK");
  ASSERT_EQ(Simctl("probe.Settings model speed 80"), "OK");
  ASSERT_EQ(Simctl("probe.Settings model active 8"), "OK");
  // No dashboard is installed here, so the test asks only that some further switch begins.
  EXPECT_TRUE(hu::WaitUntil([&] { return Switches() > before; }, kWaitMs));
}

TEST_F(HomeView, TextsFollowTheLanguageFileOrTheirDefaults) {
  Install("Settings=Settings.dll;x;0;0\n", {"Settings"});
  // Written after Install, which lays out the installation, and before Start, so Startup finds
  // these texts instead of the shipped ones.
  std::ofstream(root_ / "user/DUNVEL/Apps/MMI/Resources/Landing.en.resx")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n"
         "  <data name=\"Shell.lblBack\"><value>RETOURNER ARRIERE</value></data>\n"
         "  <data name=\"Shell.miHome\"><value>Accueil</value></data>\n"
         "  <data name=\"Shell.msgNoConnection\"><value>Pas de connexion</value></data>\n"
         "  <data name=\"Shell.msgNoResponse\"><value>Pas de reponse</value></data>\n"
         "  <data name=\"Shell.miExit\"><value>Mise a jour MMI</value></data>\n"
         "  <data name=\"Shell.miSkxUpdate\"><value>Mise a jour SKX</value></data>\n"
         "</root>\n";
  Start();
  ASSERT_TRUE(WaitLog("App state = 3"));
  EXPECT_EQ(Xaml("get", "lblBack Text"), "OK RETOURNER ARRIERE");
  const std::string size = Xaml("get", "lblBack FontSize");
  ASSERT_EQ(size.rfind("OK ", 0), 0u);
  // The long text must be shrunk below 26 but stay at 1 or more; substr(3) drops the "OK " in
  // front of the number.
  EXPECT_LT(std::stod(size.substr(3)), 26.0);
  EXPECT_GE(std::stod(size.substr(3)), 1.0);
  EXPECT_EQ(Simctl("probe.Settings get home"), "Accueil");
  EXPECT_EQ(Simctl("probe.Settings get global0"), "Pas de connexion");
  EXPECT_EQ(Simctl("probe.Settings get global1"), "Pas de reponse");
  EXPECT_EQ(Simctl("probe.Settings get global2"), "Mise a jour MMI");
  EXPECT_EQ(Simctl("probe.Settings get global3"), "Mise a jour SKX");
}

TEST_F(HomeView, TextsWithoutKeysAreTheDefaults) {
  Install("Settings=Settings.dll;x;0;0\n", {"Settings"});
  // The file exists but holds no entries, so this covers missing keys, not a missing file.
  std::ofstream(root_ / "user/DUNVEL/Apps/MMI/Resources/Landing.en.resx") << "<root/>\n";
  Start();
  ASSERT_TRUE(WaitLog("App state = 3"));
  EXPECT_EQ(Simctl("probe.Settings get home"), "Home");
  EXPECT_EQ(Simctl("probe.Settings get global0"), "No connection with Skyrelay");
  EXPECT_EQ(Simctl("probe.Settings get global1"), "No response from Skyrelay");
  EXPECT_EQ(Simctl("probe.Settings get global2"), "MMI software update");
  EXPECT_EQ(Simctl("probe.Settings get global3"), "SKX software update");
  EXPECT_EQ(Simctl("probe.Settings get appname"), "Landing");
}

TEST_F(HomeView, MemoryReportEverySixHundredTicksWithTheRunningLoss) {
  Install("EnableCmuxLog=false\n");
  std::filesystem::create_directories(root_ / ".sim");
  // Set before the start because the first report is the base for the loss and must show 0 lost.
  std::ofstream(root_ / ".sim/system.ini") << "mem_avail_kb=100000\n";
  // At scale 200 the ten minutes between reports pass in about three seconds of host time.
  Start(200);
  ASSERT_TRUE(WaitLog("MEMORY:"));
  // Lowered only after the first report is in the log, so the second one shows 100000 - 90000 =
  // 10000 kb lost.
  std::ofstream(root_ / ".sim/system.ini") << "mem_avail_kb=90000\n";
  ASSERT_TRUE(hu::WaitUntil([&] { return Count(Log(), "MEMORY:") >= 2; }, kWaitMs));
  const std::string log = Log();
  EXPECT_TRUE(InOrder(log, {"MEMORY: \t\t\tFree 100000kb, lost 0kb in  0:10:00",
                            "MEMORY: \t\t\tFree 90000kb, lost 10000kb in  0:20:00"}))
      << log;
}

}  // namespace
}  // namespace mmitest
