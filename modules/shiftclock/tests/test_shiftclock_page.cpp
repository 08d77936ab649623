// The working-hours page and the activity selection through the harness:
// pages, titles, help texts, the driver switch, the rows of the selection
// and what its choices send to the unit, and the page's picture.
#include "shiftclock_fixture.h"

#include <modhost/page_picture.h>
#include <modules/working_hours.h>

#include <filesystem>

namespace shiftclocktest {
namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// The cells of page 2 holding "txtWeekDuty" and "txtDayDrive".
const std::string kWeekDutyCell = "pnlECHours1/@Grid[1]";
const std::string kDayDriveCell = "pnlECHours1/@Grid[3]";

// Counters with the driver at 5:00 continuous driving against 4:30.
const std::string kOverDriven =
    "0,0,300,0,0,0,0,300,0,0,0,100,100,0,0,2000,2000,0,0,0,0,60,0,0,0,900,1900";

class ShiftclockPageTest : public ShiftclockTest {
 protected:
  static std::string Prop(const std::string& path, const std::string& property) {
    const std::string answer = hu::xaml::Command("get " + path + " " + property + " host=Shiftclock");
    if (answer == "OK") return "";
    return answer.rfind("OK ", 0) == 0 ? answer.substr(3) : "<" + answer + ">";
  }
  // The file name of an image's source ("\\btnOK.png").
  static std::string Image(const std::string& path) {
    const std::string source = Prop(path, "Source");
    return source.substr(source.find_last_of('\\'));
  }
  static std::string Title() { return Prop("lblApp", "Text"); }
  // The panel of the table that is visible (none: empty).
  static std::string ShownPanel() {
    std::string shown;
    for (const char* panel : {"pnlHours", "pnlECHours1", "pnlWTDHours", "pnlWarnings", "pnlNotLoggedIn",
                              "pnlSubactivities"}) {
      if (Prop(panel, "Visibility") == "Visible") shown += shown.empty() ? panel : std::string(" ") + panel;
    }
    return shown;
  }
  fs::path Resources() const { return host_->Root() / "user/DUNVEL/Apps/MMI/Resources"; }
  fs::path Customer() const { return host_->Root() / "user/DUNVEL/Apps/MMI/Customer"; }
  // What was played, after the tick on which the player takes its turn.
  std::vector<std::string> Sounds() {
    host_->Tick(1);
    std::ifstream in(host_->Root() / ".sim/sound/calls.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // A subactivity list of the customer folder, as UTF-8 lines "mask=name".
  void CustomerList(const std::string& lines) {
    fs::create_directories(Customer());
    std::ofstream(Customer() / "subactivities.---.txt") << lines;
    MMI::Model::getInstance()->SetCustomerFilePath(L"\\user\\DUNVEL\\Apps\\MMI\\Customer\\");
    host_->State(MMI::SHIFTCLOCKID, 0x100);
    host_->Settle();
  }
  // A logged-in driver, synchronised, working at subactivity `sub`.
  void Working(int sub = 0) {
    LogIn(0, "Ann");
    Synchronise();
    Unit(0x4421, "1,3," + std::to_string(sub) + ",20");
    Unit(0x4421, "2,1,0,0");
    Take();
  }
};

TEST_F(ShiftclockPageTest, PagingFollowsTheLoginAndCyclesThroughFourPages) {
  // Loaded with nobody logged in: why there is nothing to show, no paging.
  EXPECT_EQ(ShownPanel(), "pnlNotLoggedIn");
  EXPECT_EQ(Prop("txtNologin", "Text"), "Not logged in!");
  EXPECT_EQ(Prop("pbNextPage", "Visibility"), "Collapsed");
  LogIn(0, "Ann");
  EXPECT_EQ(ShownPanel(), "pnlHours");
  EXPECT_EQ(Prop("pbNextPage", "Visibility"), "Visible");
  EXPECT_EQ(Prop("txtDriver", "Text"), "Ann");
  EXPECT_EQ(Title(), "Working hours");
  Lines forward, backward;
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(Click("pbNextPage"));
    forward.push_back(Title() + "/" + ShownPanel());
  }
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(Click("pbPrevPage"));
    backward.push_back(Title() + "/" + ShownPanel());
  }
  EXPECT_EQ(forward, (Lines{"Daily and weekly/pnlECHours1", "Working time/pnlWTDHours", "Warnings/pnlWarnings",
                            "Working hours/pnlHours"}));
  EXPECT_EQ(backward, (Lines{"Warnings/pnlWarnings", "Working time/pnlWTDHours", "Daily and weekly/pnlECHours1",
                             "Working hours/pnlHours"}));
}

TEST_F(ShiftclockPageTest, HelpTextsHighlightsAndANewLanguage) {
  LogIn(0, "Ann");
  ASSERT_TRUE(Click("pbNextPage"));
  ASSERT_TRUE(Click("txtDayDrive"));
  EXPECT_EQ(Prop("lblHelp", "Text"), "Driving time today");
  EXPECT_EQ(Prop(kDayDriveCell, "Background"), "#8FFFFFFF");
  ASSERT_TRUE(Click("txtWeekDuty"));
  EXPECT_EQ(Prop("lblHelp", "Text"), "Duty time this week");
  EXPECT_EQ(Prop(kDayDriveCell, "Background"), "#4F207F4F");
  EXPECT_EQ(Prop(kWeekDutyCell, "Background"), "#8FFFFFFF");
  ASSERT_TRUE(Click("pbNextPage"));  // paging resets the highlight and the help
  EXPECT_EQ(Prop(kWeekDutyCell, "Background"), "#4F207F4F");
  EXPECT_EQ(Prop("lblHelp", "Text"), "");

  // Another language: fewer titles than pages, other help texts.
  std::ofstream(Resources() / "Shiftclock.en.resx")
      << "<root><data name=\"Hours.lblScreens\"><value>Eins;Zwei</value></data>"
      << "<data name=\"Hours.txtHelpDRIVE1\"><value>Lenkzeit heute</value></data></root>";
  host_->State(MMI::SHIFTCLOCKID, MMI::STATE_TRANSLATE);
  host_->Settle();
  EXPECT_EQ(Title(), "3");  // the page shown has no title of its own
  ASSERT_TRUE(Click("pbPrevPage"));
  EXPECT_EQ(Title(), "Zwei");
  ASSERT_TRUE(Click("txtDayDrive"));
  EXPECT_EQ(Prop("lblHelp", "Text"), "Lenkzeit heute");
  ASSERT_TRUE(Click("txtWeekDuty"));
  EXPECT_EQ(Prop("lblHelp", "Text"), "");  // no text for it in the new language
}

TEST_F(ShiftclockPageTest, FiguresBarsAndANegativeRemainingTimeInRed) {
  LogIn(0, "Ann");
  Synchronise(kOverDriven);
  EXPECT_EQ(Prop("txtDurationDrivingHours", "Text"), "05:00");
  EXPECT_EQ(Prop("txtDurationDrivingLimit", "Text"), "-00:30");
  EXPECT_EQ(Prop("rectDrivingRed", "Width"), "30");  // 300 px * 30 / 300, rounded up
  EXPECT_EQ(Prop("txtDriveRemain", "Text"), "-00:30");
  EXPECT_EQ(Prop("txtDriveRemain", "Foreground"), "#FFFF0000");
  EXPECT_EQ(Prop("txtWorkRemain", "Foreground"), "#FFFFFFFF");
  EXPECT_EQ(Prop("txtBiwkDrive", "Text"), "31:40");  // written although not shown
  EXPECT_EQ(Prop("pnlECHours1/@Grid[5]", "Visibility"), "Collapsed");
  EXPECT_EQ(Prop("txtWeekWork", "Text"), "33:20");
}

TEST_F(ShiftclockPageTest, TheSwitchShowsTheCoDriverOrWhyThereIsNothingToShow) {
  LogIn(0, "Ann");
  ASSERT_TRUE(Click("pbNextPage"));
  ASSERT_TRUE(Click("pbSwitchDriver"));
  EXPECT_EQ(ShownPanel(), "pnlNotLoggedIn");
  EXPECT_EQ(Prop("txtNologin", "Text"), "Not logged in!");
  EXPECT_EQ(Image("pbSwitchDriver"), "\\btnCodriver.png");
  EXPECT_EQ(Title(), "");
  LogIn(1, "Ben", 5);  // logged in, the hours not there yet
  EXPECT_EQ(Prop("txtDriver", "Text"), "Ben");
  EXPECT_EQ(Prop("txtNologin", "Text"), "No values available!");
  // A change of the driver who is not shown leaves the page alone.
  Run("driver 0 name=Anna\n");
  EXPECT_EQ(Prop("txtDriver", "Text"), "Ben");
  // Back to the driver: the page the logic was on.
  ASSERT_TRUE(Click("pbSwitchDriver"));
  EXPECT_EQ(Prop("txtDriver", "Text"), "Anna");
  EXPECT_EQ(ShownPanel(), "pnlECHours1");
  EXPECT_EQ(Image("pbSwitchDriver"), "\\btnDriver.png");
}

TEST_F(ShiftclockPageTest, SelectionRowsAndTheChoiceSentToTheUnit) {
  CustomerList("1=Loading\n1=Unloading\n1=Waiting\n4=Sleeping\n1=Cleaning\n1=Refuelling\n1=Ferry\n"
               "1=Train\n1=Meal\nPause caf\xc3\xa9\n");
  Working(1);
  ASSERT_TRUE(Click("txtSubActivity"));
  EXPECT_EQ(ShownPanel(), "pnlSubactivities");
  EXPECT_EQ(Title(), "Subactivities");
  EXPECT_EQ(Image("pbNextPage"), "\\btnOK.png");
  EXPECT_EQ(Image("pbPrevPage"), "\\btnCancel.png");
  EXPECT_EQ(Image("pbSwitchDriver"), "\\itemWork.png");
  EXPECT_EQ(Prop("pbApp", "Visibility"), "Collapsed");
  // Nine entries for work: eight rows in the first column, one in the second.
  EXPECT_EQ(Prop("pnlSubActivity1/@Grid[7]/@TextBlock[0]", "Text"), "Meal");
  EXPECT_EQ(Prop("pnlSubActivity2/@Grid[0]/@TextBlock[0]", "Text"), "Pause caf\xc3\xa9");
  EXPECT_EQ(Prop("pnlSubActivity2/@Grid[1]", "Height").rfind("<ERROR", 0), 0u);
  EXPECT_EQ(Prop("pnlSubActivity3/@Grid[0]", "Height").rfind("<ERROR", 0), 0u);
  const std::string row = "pnlSubActivity1/@Grid[3]";
  EXPECT_EQ(Prop(row, "Height"), "36");
  EXPECT_EQ(Prop(row, "Margin"), "4,1,2,1");
  EXPECT_EQ(Prop(row, "Background"), "#4F207F4F");
  EXPECT_EQ(Prop(row + "/@TextBlock[0]", "Name"), "Cleaning");
  EXPECT_EQ(Prop(row + "/@TextBlock[0]", "Tag"), "4");
  EXPECT_EQ(Prop(row + "/@TextBlock[0]", "FontSize"), "22");
  EXPECT_EQ(Prop(row + "/@TextBlock[0]", "FontFamily"), "Arial");
  EXPECT_EQ(Prop(row + "/@TextBlock[0]", "Foreground"), "#FFFFFFFF");

  ASSERT_TRUE(Click("pnlSubActivity2/@Grid[0]/@TextBlock[0]"));
  EXPECT_EQ(Prop("pnlSubActivity2/@Grid[0]", "Background"), "#8FFFFFFF");
  ASSERT_TRUE(Click("pbNextPage"));  // OK
  EXPECT_EQ(Take(), Lines{"send ch=11 cmd=4124 len=4 data=31 2c 2c 39"});  // "1,,9"
  EXPECT_EQ(ShownPanel(), "pnlHours");
  EXPECT_EQ(Image("pbSwitchDriver"), "\\btnDriver.png");
  EXPECT_EQ(Prop("pbApp", "Visibility"), "Visible");
  Unit(0x4021, "0");
  host_->Tick(1);
  // The name follows in the device's code page.
  EXPECT_EQ(Take(), Lines{"send ch=11 cmd=483F len=10 data=50 61 75 73 65 20 63 61 66 e9"});
}

TEST_F(ShiftclockPageTest, ConfirmingWithoutARowSendsSubactivityZeroUnlessItIsCurrent) {
  Working(3);
  ASSERT_TRUE(Click("txtSubActivity"));
  ASSERT_TRUE(Click("pbNextPage"));
  EXPECT_EQ(Take(), Lines{"send ch=11 cmd=4124 len=4 data=31 2c 2c 30"});  // "1,,0"
  Unit(0x4021, "0");
  Unit(0x4421, "1,3,0,20");
  host_->Tick(1);
  EXPECT_EQ(Take(), Lines{"send ch=11 cmd=483F len=7 data=4c 6f 61 64 69 6e 67"});  // "Loading"
  Unit(0x4021, "0");
  ASSERT_TRUE(Click("txtSubActivity"));
  ASSERT_TRUE(Click("pbNextPage"));
  host_->Tick(1);
  EXPECT_EQ(Take(), Lines{});  // already subactivity 0
}

// Without a list for the language (no customer file, no text in the
// language file) nothing is offered and no name goes to the unit: the
// text's key is no subactivity.
TEST_F(ShiftclockPageTest, WithoutAListNothingIsOfferedAndNoNameIsSent) {
  const fs::path file = Resources() / "Shiftclock.en.resx";
  std::ifstream in(file);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    if (line.find("Hours.lvSubActivities") == std::string::npos) kept += line + "\n";
  }
  in.close();
  std::ofstream(file) << kept;
  host_->State(MMI::SHIFTCLOCKID, 0x100);  // the list read again
  Working(2);
  ASSERT_TRUE(Click("txtSubActivity"));
  EXPECT_EQ(ShownPanel(), "pnlSubactivities");
  EXPECT_EQ(Prop("pnlSubActivity1/@Grid[0]", "Height").rfind("<ERROR", 0), 0u);  // no row
  ASSERT_TRUE(Click("pbNextPage"));  // OK
  EXPECT_EQ(Take(), Lines{"send ch=11 cmd=4124 len=4 data=31 2c 2c 30"});  // "1,,0"
  Unit(0x4021, "0");
  host_->Tick(1);
  EXPECT_EQ(Take(), Lines{});
  EXPECT_NE(Prop("txtSubActivity", "Text"), "lvSubActivities");
}

TEST_F(ShiftclockPageTest, TheSwitchChoosesTheListAndCancelSendsNothing) {
  CustomerList("1=Loading\n4=Sleeping\n2=Standby\n");
  Working();
  ASSERT_TRUE(Click("txtSubActivity"));
  EXPECT_EQ(Prop("pnlSubActivity1/@TextBlock[0]", "Text"), "Loading");
  ASSERT_TRUE(Click("pbSwitchDriver"));  // work -> rest
  EXPECT_EQ(Image("pbSwitchDriver"), "\\itemRest.png");
  EXPECT_EQ(Prop("pnlSubActivity1/@TextBlock[0]", "Text"), "Sleeping");
  EXPECT_EQ(Driver(0).selectedActivity, 1);
  ASSERT_TRUE(Click("pbSwitchDriver"));  // rest -> available
  EXPECT_EQ(Prop("pnlSubActivity1/@TextBlock[0]", "Text"), "Standby");
  ASSERT_TRUE(Click("pbPrevPage"));  // cancel
  EXPECT_EQ(ShownPanel(), "pnlHours");
  EXPECT_EQ(Take(), Lines{});
  // The switch chose the list only: confirming a row sends it alone.
  // The list opens with the current activity's entries; the switch goes on
  // from the activity it chose last (available: work, then rest).
  ASSERT_TRUE(Click("txtSubActivity"));
  EXPECT_EQ(Prop("pnlSubActivity1/@TextBlock[0]", "Text"), "Loading");
  ASSERT_TRUE(Click("pbSwitchDriver"));
  ASSERT_TRUE(Click("pbSwitchDriver"));
  ASSERT_TRUE(Click("Sleeping"));
  ASSERT_TRUE(Click("pbNextPage"));
  EXPECT_EQ(Take(), Lines{"send ch=11 cmd=4124 len=4 data=31 2c 2c 31"});  // "1,,1"
  EXPECT_EQ(Driver(0).activity, 3);
}

TEST_F(ShiftclockPageTest, DrivingOrSpeedRefusesTheSelectionWithTheSoundOnly) {
  LogIn(0, "Ann");
  Synchronise();
  Unit(0x4421, "1,0,0,20");  // driving
  Take();
  ASSERT_TRUE(Click("txtSubActivity"));
  ASSERT_TRUE(Click("pbActivity"));
  EXPECT_EQ(ShownPanel(), "pnlHours");
  EXPECT_EQ(Take(), Lines{});
  const Lines sounds = Sounds();
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_NE(sounds[0].find("exclam.wav"), std::string::npos) << sounds[0];

  // Working; the selection open when the vehicle passes the no-inputs speed.
  Unit(0x4421, "1,3,0,20");
  ASSERT_TRUE(Click("txtSubActivity"));
  EXPECT_EQ(ShownPanel(), "pnlSubactivities");
  MMI::Model::getInstance()->SetNoInputs(5);
  MMI::Model::getInstance()->SetSpeed(6);
  host_->Tick(1);
  EXPECT_EQ(ShownPanel(), "pnlHours");
  EXPECT_EQ(Take(), Lines{});
  ASSERT_TRUE(Click("txtSubActivity"));  // refused while barred
  EXPECT_EQ(ShownPanel(), "pnlHours");
  EXPECT_EQ(Sounds().size(), 2u);
}

TEST_F(ShiftclockPageTest, TheActivityButtonChangesThePageOnlyWhenTheUnitReports) {
  Working();
  ASSERT_TRUE(Click("pbActivity"));
  EXPECT_EQ(Take(), Lines{"send ch=11 cmd=4124 len=4 data=31 2c 31 2c"});  // "1,1,"
  EXPECT_EQ(Image("pbActivity"), "\\itemWork.png");
  EXPECT_EQ(Image("pbIcon"), "\\iconWork.png");
  Unit(0x4021, "0");
  Unit(0x4421, "1,1,0,0");
  EXPECT_EQ(Image("pbActivity"), "\\itemRest.png");
  EXPECT_EQ(Image("pbIcon"), "\\iconRest.png");
  Unit(0x4421, "1,7,0,0");  // no image for it: the shown ones stay
  EXPECT_EQ(Image("pbActivity"), "\\itemRest.png");
}

TEST_F(ShiftclockPageTest, TheUnitsRequestOpensTheSelectionThroughTheHost) {
  Working();
  Unit(0x4421, "1,3,0,20,10");
  Lines popups = Take();
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_NE(popups[0].find("category=5 priority=0"), std::string::npos) << popups[0];
  EXPECT_NE(popups[0].find("title=\"Ann\" text=\"Specify current activity?\" buttons=0 values=12000005,0,0 "
                           "countdown=10"),
            std::string::npos)
      << popups[0];
  // Its button: the host brings the module forward with 0x8002.
  host_->Post(MMI::SHIFTCLOCKID, MMI::MSG_POPUPRESULT, 0x12000005);
  host_->Settle();
  EXPECT_EQ(ShownPanel(), "pnlSubactivities");
  Take();
  Unit(0x4421, "1,3,0,20,10");  // none while the selection is open
  EXPECT_EQ(Take(), Lines{});
}

TEST_F(ShiftclockPageTest, PageOneOfALoggedInDriverLooksAsCommitted) {
  LogIn(0, "Ann");
  Synchronise("10,150,300,0,30,60,0,200,15,0,0,250,250,15,15,2100,2400,0,2400,9000,0,420,45,15,15,1800,3600");
  Unit(0x4421, "1,3,2,95");
  host_->Tick(1);
  const fs::path picture = host_->Root() / "shiftclock.png";
  ASSERT_EQ(modhost::RenderPage("Shiftclock", picture), "");
  const modhost::PictureComparison result =
      modhost::ComparePage("Shiftclock", picture, fs::path(SHIFTCLOCK_GOLDEN) / "shiftclock_page.png");
  EXPECT_TRUE(result.same || result.regenerated) << result.problem << " " << result.differingPixels;
}

}  // namespace
}  // namespace shiftclocktest
