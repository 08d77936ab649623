// The working-hours module and the unit on channel 11: synchronisation,
// activity changes and acknowledgements, tick by tick.
#include "shiftclock_fixture.h"

#include <modules/working_hours.h>

#include <xaml/xr_test.h>

namespace shiftclocktest {
namespace {

// The high byte of the command is the letter and the low byte 3F is "?", so 443F is "?D". The
// payload 30 is the text "0".
const std::string kAskD = "send ch=11 cmd=443F len=1 data=30";
const std::string kAskF = "send ch=11 cmd=463F len=1 data=30";
const std::string kAskG = "send ch=11 cmd=473F len=1 data=30";
const std::string kAskE = "send ch=11 cmd=453F len=1 data=30";
using Lines = std::vector<std::string>;

// The requests go out in the order D, F, G, E, each only after driver 2 has answered the one
// before. An answer of driver 1 alone sends nothing.
TEST_F(ShiftclockTest, SynchronisesInOrderAndTheCoDriverClosesEachStep) {
  host_->Inject(kHoursChannel, 0xFF01, {});
  host_->Tick(1);
  EXPECT_EQ(Take(), Lines{});  // the tick that runs the countdown down ends there
  host_->Tick(1);
  EXPECT_EQ(Take(), Lines{kAskD});
  Unit(0x4421, "1,1,0,5");
  EXPECT_EQ(Take(), Lines{});
  Unit(0x4421, "2,1,0,5");
  EXPECT_EQ(Take(), Lines{kAskF});
  Unit(0x4621, "1,,,");  // too few fields: the record stays, only the co-driver advances
  Unit(0x4621, "2,1");
  EXPECT_EQ(Take(), Lines{kAskG});
  Unit(0x4021, "0");  // an acknowledgement repeats the step's request
  EXPECT_EQ(Take(), Lines{kAskG});
  Unit(0x4721, "1,1");
  Unit(0x4721, "2,1");
  EXPECT_EQ(Take(), Lines{kAskE});
  Unit(0x4524, "1,1");
  EXPECT_EQ(Take(), Lines{});
  Unit(0x4524, "2,1");  // "$E" of the co-driver ends the synchronisation
  // 70 ticks are more than the 64 after which an unanswered request is sent again, so the silence
  // shows that the synchronisation has ended and is not just waiting.
  host_->Tick(70);
  EXPECT_EQ(Take(), Lines{});
}

TEST_F(ShiftclockTest, AnUnansweredRequestWaitsAMinuteBeforeStartingAgain) {
  host_->Inject(kHoursChannel, 0xFF01, {});
  host_->Tick(2);
  EXPECT_EQ(Take(), Lines{kAskD});
  // Three ticks for the missing answer and 60 of waiting pass in silence. The 64th tick after the
  // request starts again with "?D".
  host_->Tick(3 + 60);
  EXPECT_EQ(Take(), Lines{});
  host_->Tick(1);
  EXPECT_EQ(Take(), Lines{kAskD});
}

TEST_F(ShiftclockTest, NothingIsSentWhileTheChannelIsClosedInTheStatusWord) {
  // Clears the bit 0x800 (1 << 11) that SetUp set for channel 11. With it set, the first request
  // would have gone out on the second of the five ticks.
  host_->SetCMuxStatus(0);
  host_->Inject(kHoursChannel, 0xFF01, {});
  host_->Tick(5);
  EXPECT_EQ(Take(), Lines{});
}

TEST_F(ShiftclockTest, DriveWarningsOncePerCrossingAndTheExtensionOffer) {
  Driver(0).name = "Anna";
  Driver(0).loginStatus = 8;
  Synchronise();
  // Take empties the log, so each call returns only the popups since the last one; sent commands
  // and other lines are dropped.
  auto popups = [&] {
    std::vector<std::string> lines;
    for (const std::string& line : Take()) {
      if (line.rfind("popup ", 0) == 0) lines.push_back(line);
    }
    return lines;
  };
  // Counters: field 3 daily driving, field 8 continuous driving.
  auto counters = [&](int dayDrive, int continuous) {
    // The trailing zeros are needed: a record of fewer than 23 fields is not stored, and the
    // figures would stay as they were.
    Unit(0x4521, "1,0,0," + std::to_string(dayDrive) + ",0,0,0,0," + std::to_string(continuous) +
                     ",0,0,0,0,0,0,0,0,0,0,0,0,0,0");
  };
  const std::string warn =
      "popup module=1 category=5 priority=2 window=view icon=\"\\\\popupShiftclock.png\" title=\"Anna\" "
      "text=\"Warn Drive\" buttons=0 values=0,0,0 countdown=5 urgent=0";
  // Continuous driving has 270 - 260 = 10 left and daily driving 540 - 100 = 440, so the
  // continuous row is the one warned about.
  counters(100, 260);  // continuous driving governs: 270 - 15 passed
  EXPECT_EQ(popups(), Lines{warn});
  counters(100, 262);
  EXPECT_EQ(popups(), Lines{});  // once per crossing
  counters(100, 200);            // back within bounds re-arms
  counters(100, 261);
  EXPECT_EQ(popups(), Lines{warn});
  // 261 is past the warning point of 255 but below the limit of 270: a warning does not count as
  // exceeding.
  EXPECT_EQ(Driver(0).exceededCount, 0);

  // Daily driving past its warning point governs and offers the extension.
  counters(100, 0);
  // 520 is past 540 - 30 = 510 and leaves 20, against 270 for continuous driving. The popup now
  // carries the value 12000006, which its button sends back.
  counters(520, 0);
  EXPECT_EQ(popups(), Lines{"popup module=1 category=5 priority=2 window=view icon=\"\\\\popupShiftclock.png\" "
                            "title=\"Anna\" text=\"Warn Drive\\r\\nExtend Drive?\" buttons=0 "
                            "values=12000006,0,0 countdown=10 urgent=0"});
  // The offer alone changes nothing; the limit stays at 540 until the answer below is posted.
  EXPECT_EQ(working_hours::shownDriveLimit(Driver(0)), 540);
  host_->Post(MMI::SHIFTCLOCKID, 1025, 0x12000006);
  EXPECT_TRUE(working_hours::extendedDrive(Driver(0)));
  // 530 would be past the normal warning point, but with the extension the point is 600 - 30 =
  // 570, so no popup follows. It also stays above 510, below which the extension would be cleared.
  counters(530, 0);
  EXPECT_EQ(working_hours::shownDriveLimit(Driver(0)), 600);
  EXPECT_EQ(working_hours::shownDriveMargin(Driver(0)), 30);
  EXPECT_EQ(popups(), Lines{});
  counters(610, 0);  // past the extended limit: warned and exceeded, no offer
  EXPECT_EQ(Driver(0).exceededCount, 1);
  EXPECT_EQ(MMI::Model::getInstance()->getTotalNumExceed(), 1);
  // One record crosses both 570 and 600, so two popups come from it, the warning before the
  // exceeded message.
  const Lines both = popups();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0], warn);
  EXPECT_NE(both[1].find("priority=3 "), std::string::npos) << both[1];
  EXPECT_NE(both[1].find("text=\"Exceed Drive\" buttons=0"), std::string::npos) << both[1];
}

TEST_F(ShiftclockTest, ADriverNotLoggedInIsNeitherWarnedNorCounted) {
  // Status 7 is one short of the 8 that counts as logged in. 900 is far over both drive limits,
  // and the figures are still derived for display; only warning and counting depend on the login.
  Driver(1).loginStatus = 7;
  Synchronise("0,0,900,0,0,0,0,900,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
  EXPECT_EQ(Driver(1).exceededCount, 0);
  EXPECT_EQ(working_hours::shownDrive(Driver(1)), 900);
  // Synchronise ends with a Take of its own, so another Take here would have nothing left to
  // search.
  for (const std::string& line : host_->Log().All()) EXPECT_NE(line.rfind("popup ", 0), 0u) << line;
}

TEST_F(ShiftclockTest, TheActivityButtonSendsTheNextActivityOnceSynchronised) {
  auto click = [&] { return Click("pbActivity"); };
  LogIn(0, "Ann");
  // No record has arrived yet, so the activity is set by hand. It must not be driving (0), or the
  // click would be ignored before the refusal could show.
  Driver(0).activity = 3;
  ASSERT_TRUE(click());  // not synchronised: refused with the popup
  EXPECT_EQ(Take(), Lines{"popup module=1 category=0 priority=0 window=view icon=\"\\\\popupShiftclock.png\" "
                          "title=\"Working hours\" text=\"\" buttons=0 values=0,0,0 countdown=5 urgent=0"});
  Synchronise();
  Unit(0x4421, "1,3,0,20");
  Take();
  ASSERT_TRUE(click());
  // The payload is driver number, activity, subactivity, the last left empty. The button goes from
  // work (3) to rest (1), and from 1 to 2 in the next test.
  EXPECT_EQ(Take(), Lines{"send ch=11 cmd=4124 len=4 data=31 2c 31 2c"});  // "1,1,"
  EXPECT_EQ(Driver(0).activity, 3);  // until the unit reports it
  // A result other than "0" is written to the log file with its text.
  Unit(0x4021, "2");
  const Lines log = LogLines();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.find("Shiftclock: result:2 Invalid duration") != std::string::npos;
  })) << ::testing::PrintToString(log);
  Unit(0x4421, "1,0,0,20");  // driving: the button does nothing
  Take();
  ASSERT_TRUE(click());
  EXPECT_EQ(Take(), Lines{});
}

TEST_F(ShiftclockTest, AnUnansweredChangeEndsWithTheNoResponsePopup) {
  LogIn(0, "Ann");
  Synchronise();
  Unit(0x4421, "1,1,0,20");
  ASSERT_TRUE(Click("pbActivity"));
  EXPECT_EQ(Take(), Lines{"send ch=11 cmd=4124 len=4 data=31 2c 32 2c"});
  // No 0x4021 arrives within three ticks. The single line expected is the popup, so the change is
  // not sent a second time.
  host_->Tick(3);
  const Lines lines = Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("category=0 priority=0"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("countdown=5"), std::string::npos) << lines[0];
}

TEST_F(ShiftclockTest, TheUnitAsksForTheActivityWithAPopupWhoseButtonBringsTheModuleForward) {
  // Only the name is set: the question needs neither a login nor a synchronisation, and the name
  // becomes the popup's title.
  Driver(1).name = "Ben";
  Unit(0x4421, "2,1,0,5,10");
  EXPECT_EQ(Take(), Lines{"popup module=1 category=5 priority=0 window=view icon=\"\\\\popupShiftclock.png\" "
                          "title=\"Ben\" text=\"Specify current activity?\" buttons=0 values=12000005,0,0 "
                          "countdown=10 urgent=0"});
  Unit(0x4421, "2,1,0,5,0F");
  EXPECT_EQ(Take(), Lines{});
  // Posting the popup's value stands for pressing its button. The module asks the host to bring it
  // forward and does not open the selection by itself at this point.
  host_->Post(MMI::SHIFTCLOCKID, 1025, 0x12000005);
  const Lines lines = Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "appchange target=1 flag=1");
}

TEST_F(ShiftclockTest, ThePopupModuleShowsTheWorkingHoursQuestionsWithOneButton) {
  // The relay and the second module let the popup travel the whole way, so the answer comes from a
  // real button and not from a posted message as in the tests above.
  host_->SetRelay(true);
  ASSERT_NE(host_->Load(L"Postbag"), nullptr) << host_->Error();
  auto popupModule = [&](const std::string& command) {
    const std::string answer = hu::xaml::Command(command + " host=Postbag");
    host_->Settle();
    return answer;
  };
  // Other lines may be logged along with the answer, so it is searched for and not compared with
  // the whole log.
  auto answered = [&](const std::string& expected) {
    const Lines lines = Take();
    return std::find(lines.begin(), lines.end(), expected) != lines.end();
  };
  // The order matters: the tick brings the popup up, the checks and the picture need it showing,
  // and the click answers it last.
  auto shownWithOneButton = [&](const std::string& body, const std::string& picture) {
    host_->Tick(1);  // the home screen hands the record over
    EXPECT_EQ(popupModule("get lblBody Text"), "OK " + body);
    EXPECT_EQ(popupModule("get Button1Grid Visibility"), "OK Visible");
    EXPECT_EQ(popupModule("get Button2Grid Visibility"), "OK Collapsed");
    EXPECT_EQ(popupModule("get Button3Grid Visibility"), "OK Collapsed");
    EXPECT_EQ(popupModule("render " + (host_->Root() / picture).string()).rfind("OK", 0), 0u);
    EXPECT_EQ(popupModule("click Button1").rfind("OK", 0), 0u);
  };

  Driver(1).name = "Ben";
  Unit(0x4421, "2,1,0,5,10");
  shownWithOneButton("Specify current activity?", "activity_popup.png");
  EXPECT_TRUE(answered("appchange target=1 flag=1"));

  Driver(0).name = "Anna";
  Driver(0).loginStatus = 8;
  Synchronise();
  // 100 lies within bounds and 520 crosses the warning point of 510. Continuous driving stays at
  // 0, so the daily row governs and the extension is offered.
  Unit(0x4521, "1,0,0,100,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
  Unit(0x4521, "1,0,0,520,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
  Take();
  shownWithOneButton("Warn Drive\\r\\nExtend Drive?", "extend_popup.png");
  // Nothing was posted by the test here: the click in the popup module alone has carried the value
  // back and set the extension.
  EXPECT_TRUE(working_hours::extendedDrive(Driver(0)));
}

}  // namespace
}  // namespace shiftclocktest
