// The login module loaded on the harness, the unit as the peer on channel
// 1, the unit's status word 0x102 unless a test says otherwise.
#include <modhost/module_host.h>
#include <modhost/page_picture.h>
#include <modhost/script.h>

#include <panelcore/driver_info.h>
#include <panelcore/model.h>
#include <platform/testing.h>
#include <xaml/xr_test.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// Common start of the expected popup lines. The 2 is the same module number that the scripts use
// to post a button answer back.
const std::string kPopup = "popup module=2 ";
// The transcript writes a backslash doubled, so the four in this literal stand for the single one
// in the icon's name.
const std::string kView = "window=view icon=\"\\\\popupLogin.png\" title=\"Login\" ";

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before the host is built, so that a value set in the calling shell cannot influence
    // the test.
    unsetenv("HEADUNIT_ROOT");
    host_ = std::make_unique<modhost::ModuleHost>();
    ASSERT_TRUE(host_->Error().empty()) << host_->Error();
    host_->SetRelay(false);
  }
  void TearDown() override { host_.reset(); }

  // Runs the script; answers its transcript lines.
  std::vector<std::string> Run(const std::string& script) {
    std::istringstream in(script);
    std::ostringstream out, err;
    // EXPECT rather than ASSERT, as ASSERT cannot be used in a function that returns a value; a
    // failing script prints its error text and the lines so far are still returned.
    EXPECT_EQ(modhost::RunScript(*host_, in, out, err), 0) << err.str();
    std::vector<std::string> lines;
    std::istringstream text(out.str());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
  // Loaded with the channel open and the first state request answered.
  void Start() {
    // The opening sets the counter to 1, so the first tick counts down and the second sends the
    // state request. Both records report status 0, which leaves the exchange answered and later
    // ticks quiet. The transcript is dropped, so a test compares only its own lines.
    Run("status 102\nload Login\ntick 2\ninject 1 4421 \"1,0\"\ninject 1 4421 \"2,0\"\n");
  }
  static std::string Xaml(const std::string& command) { return hu::xaml::Command(command + " host=Login"); }
  static std::string Get(const std::string& element, const std::string& property) {
    const std::string answer = Xaml("get " + element + " " + property);
    // "OK value" gives the value and a bare "OK" an empty text. Any other answer is returned
    // whole, so that a failed comparison shows it.
    return answer.rfind("OK ", 0) == 0 ? answer.substr(3) : (answer == "OK" ? "" : answer);
  }
  MMI::DriverInfo& Driver(int i) { return *MMI::Model::getInstance()->getDriverInfo(static_cast<unsigned>(i)); }
  std::vector<std::string> LogLines() const {
    std::ifstream in(host_->Root() / "user/DUNVEL/Logs/LogFile.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  // Opens the login panel of a row, types the name and the password.
  void TypeLogin(const std::string& row, const std::string& name, const std::string& password) {
    // The row has to be logged out, or the click opens no panel. A failing ASSERT leaves only this
    // helper; the calling test goes on.
    Run("click " + row + "\n");
    ASSERT_EQ(Xaml("type txtName " + name).rfind("OK", 0), 0u);
    ASSERT_EQ(Xaml("click txtPassWord").rfind("OK", 0), 0u);
    ASSERT_EQ(Xaml("type txtPassWord " + password).rfind("OK", 0), 0u);
  }

  std::unique_ptr<modhost::ModuleHost> host_;
};

TEST_F(LoginTest, StateRequestGoesOutAfterTheOpeningOrTheStartCounter) {
  // The data bytes are hexadecimal: 30 is the "0" that the state request carries.
  const std::string request = "send ch=1 cmd=443F len=1 data=30";
  // Channel opened (counter 1): the first tick only counts down.
  EXPECT_EQ(Run("status 102\nload Login\ntick 1\n"), (std::vector<std::string>{"control ch=1 on=1"}));
  EXPECT_EQ(Run("tick 1\n"), (std::vector<std::string>{request}));
  // Once asked, nothing more until the counter runs out again.
  EXPECT_EQ(Run("tick 3\n"), (std::vector<std::string>{}));
}

TEST_F(LoginTest, WithoutAnOpeningTheStartCounterAsksOnTheFourthTick) {
  // With a silent peer no opening arrives, so the counter runs from 3 through 2 and 1 to 0 in
  // these ticks, and the fourth one sends.
  EXPECT_EQ(Run("status 102\npeer 1 silent\nload Login\ntick 3\n"), (std::vector<std::string>{"control ch=1 on=1"}));
  // The unit that stays silent has not opened the channel: the peer drops it.
  EXPECT_EQ(Run("tick 1\n"), (std::vector<std::string>{"send ch=1 cmd=443F len=1 data=30 dropped"}));
}

TEST_F(LoginTest, LoginSendsTheUpperCaseNameAndShowsItAtOnce) {
  Start();
  TypeLogin("txtCoDriver", "jones", "pAss");
  // The bytes read "2,JONES,pAss": 1 + 1 + 5 + 1 + 4 = 12. Row 1 goes out as driver 2, the name in
  // capitals and the password unchanged.
  EXPECT_EQ(Run("click pbDone\n"),
            (std::vector<std::string>{"send ch=1 cmd=413F len=12 data=32 2c 4a 4f 4e 45 53 2c 70 41 73 73"}));
  EXPECT_EQ(Get("txtCoDriver", "Text"), "JONES");
  EXPECT_EQ(Driver(1).name, "JONES");
  EXPECT_EQ(Driver(1).pendingName, "JONES");
  EXPECT_EQ(Driver(1).activity, 1);
  EXPECT_EQ(Driver(1).subactivity, 0);
  EXPECT_EQ(Get("pnlLoginMain", "Visibility"), "Collapsed");
  // The request waits (state 3): the counter is set by nothing, so no
  // further state request and no popup while ticks pass.
  EXPECT_EQ(Run("tick 5\n"), (std::vector<std::string>{}));
}

TEST_F(LoginTest, LoginRefusedWithoutChannelOrWithoutNameAndPassword) {
  Start();
  // 0x100 lacks bit 0x2, so sendRequest refuses and the no-connection popup appears instead of a
  // send line.
  Run("status 100\n");
  TypeLogin("pbLogin1", "smith", "pw");
  std::vector<std::string> lines = Run("click pbDone\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind(kPopup + "category=1 priority=0 " + kView, 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("countdown=6"), std::string::npos);
  EXPECT_EQ(Driver(0).name, "");
  // A refused login does not touch activity, so this 1 is the value the record already had.
  EXPECT_EQ(Driver(0).activity, 1);

  Run("status 102\n");
  // One round without a name and one without a password. Opening the panel empties both boxes, so
  // nothing typed in the first round reaches the second.
  for (const auto& [name, password] : {std::pair<std::string, std::string>{"", "pw"}, {"smith", ""}}) {
    Run("click pbLogin1\n");
    if (!name.empty()) Xaml("type txtName " + name);
    Xaml("click txtPassWord");
    if (!password.empty()) Xaml("type txtPassWord " + password);
    EXPECT_EQ(Run("click pbDone\n"),
              (std::vector<std::string>{kPopup + "category=1 priority=0 " + kView +
                                        "text=\"Please enter name and password\" buttons=0 values=0,0,0 countdown=6 "
                                        "urgent=0"}));
    // The refusal keeps the panel open, so cancel has to close it before the next round can tap
    // the row.
    EXPECT_EQ(Get("pnlLoginMain", "Visibility"), "Visible");
    Run("click pbCancel\n");
    EXPECT_EQ(Get("pnlLoginMain", "Visibility"), "Collapsed");
  }
}

TEST_F(LoginTest, LoginPanelKeyboardAndBoxes) {
  Start();
  // Old text is planted here to show that opening the panel empties the box.
  Xaml("set txtName Text OLD");
  Run("click txtDriver\n");
  EXPECT_EQ(Get("pnlLoginMain", "Visibility"), "Visible");
  EXPECT_EQ(Get("pnlLogin", "Visibility"), "Collapsed");
  EXPECT_EQ(Get("pnlTop", "Visibility"), "Collapsed");
  EXPECT_EQ(Get("txtName", "Text"), "");
  EXPECT_EQ(Get("txtPassWord", "Password"), "");
  EXPECT_EQ(Get("txtName", "MaxLength"), "20");
  EXPECT_EQ(Get("txtPassWord", "MaxLength"), "20");
  // A character key of the keyboard types into the name box, then, once
  // the password box is tapped, into the password box.
  const std::string key = "pnlKeyBoard/kbButton_2_1";  // "s"
  ASSERT_EQ(Xaml("click " + key).rfind("OK", 0), 0u);
  const std::string typed = Get("txtName", "Text");
  EXPECT_EQ(typed.size(), 1u);
  Xaml("click txtPassWord");
  Xaml("click " + key);
  // The name box is unchanged, so the second key press went to the password box alone.
  EXPECT_EQ(Get("txtName", "Text"), typed);
  EXPECT_EQ(Get("txtPassWord", "Password"), typed);
  // Enter and the sign key do nothing here; OK logs in as the done button.
  EXPECT_EQ(Run("click pnlKeyBoard/kbButton_1_11\n"), (std::vector<std::string>{}));
  EXPECT_EQ(Get("txtPassWord", "Password"), typed);
  EXPECT_EQ(Get("pnlLoginMain", "Visibility"), "Visible");
  // The bytes read "1,S,s": the same key gives a capital in the name, which login() converts, and
  // stays as typed in the password.
  EXPECT_EQ(Run("click pnlKeyBoard/kbButton_3_10\n"),
            (std::vector<std::string>{"send ch=1 cmd=413F len=5 data=31 2c 53 2c 73"}));
  EXPECT_EQ(Get("pnlLoginMain", "Visibility"), "Collapsed");
  // Twenty-one keys: the boxes hold twenty.
  Run("click txtCoDriver\n");
  // The password box was the last target before the panel closed. That the keys land in the name
  // box shows that opening the panel attached it again.
  for (int i = 0; i < 21; ++i) Xaml("click " + key);
  EXPECT_EQ(Get("txtName", "Text"), std::string(20, 's'));
}

TEST_F(LoginTest, SwitchAsksThenSendsAnEmptyRequest) {
  Start();
  EXPECT_EQ(Run("click pbSwitchDriver\n"),
            (std::vector<std::string>{kPopup + "category=2 priority=0 " + kView +
                                      "text=\"Switch driver / co-driver ?\" buttons=1 values=14000006,0,0 "
                                      "countdown=0 urgent=0"}));
  // Posting message 1025 with the button value plays the driver's answer; handleMessage passes it
  // to switchDrivers, whose payload is empty.
  EXPECT_EQ(Run("post 2 1025 14000006\n"), (std::vector<std::string>{"send ch=1 cmd=433F len=0 data="}));
}

TEST_F(LoginTest, DriverRecordsAndTheirNotices) {
  Start();
  const std::string forced = kPopup + "category=2 priority=0 " + kView;
  // Each case sets the old status and names straight in the model, then injects one record.
  // Commands 4421 and 4424 raise notices, 4321 and 4324 apply the same data silently, and a notice
  // uses the names from before the record.
  struct Case {
    const char* setup;  // status, names before the record
    const char* record;
    std::vector<std::string> lines;
    // What the record leaves behind. In "1,7,0,JONES" the single name serves as login name and
    // display name. In "1,6,,JONES" the empty field is dropped, so JONES moves into the id's
    // place, reads as 0, and both names stay empty.
    int status, id;
    const char *login, *name;
  } cases[] = {
      {"driver 0 loginStatus=0", "inject 1 4421 \"1,6\"",
       {"popup module=2 category=2 priority=3 window=view icon=\"\\\\popupLogin.png\" title=\"Warning\" "
        "text=\"Don't use the system while driving!\" buttons=0 values=0,0,0 countdown=15 urgent=0"},
       6, 0, "", ""},
      {"driver 0 loginStatus=0", "inject 1 4321 \"1,6\"", {}, 6, 0, "", ""},
      {"driver 0 loginStatus=6\ndriver 0 name=OLD", "inject 1 4421 \"1,0\"",
       {forced + "text=\"Driver OLD logged out\" buttons=0 values=0,0,0 countdown=6 urgent=0"}, 0, 0, "", ""},
      {"driver 0 loginStatus=4\ndriver 0 pendingName=SMITH", "inject 1 4424 \"1,0\"",
       {forced + "text=\"Driver SMITH login failed\" buttons=0 values=0,0,0 countdown=6 urgent=0"}, 0, 0, "", ""},
      {"driver 0 loginStatus=4\ndriver 0 pendingName=SMITH", "inject 1 4324 \"1,0\"", {}, 0, 0, "", ""},
      {"driver 0 loginStatus=6", "inject 1 4321 \"1,6,12,JONES,John Jones\"", {}, 6, 12, "JONES", "John Jones"},
      {"driver 0 loginStatus=6", "inject 1 4321 \"1,7,0,JONES\"", {}, 7, 0, "JONES", "JONES"},
      {"driver 0 loginStatus=6", "inject 1 4321 \"1,6,,JONES\"", {}, 6, 0, "", ""},
  };
  for (const Case& c : cases) {
    Run(std::string(c.setup) + "\n");
    // Comparing the whole transcript also proves that the quiet commands show no popup.
    EXPECT_EQ(Run(std::string(c.record) + "\n"), c.lines) << c.record;
    EXPECT_EQ(Driver(0).loginStatus, c.status) << c.record;
    EXPECT_EQ(Driver(0).loginValue, c.id) << c.record;
    EXPECT_EQ(Driver(0).pendingName, c.login) << c.record;
    EXPECT_EQ(Driver(0).name, c.name) << c.record;
    EXPECT_EQ(Driver(0).seatFlag, 0) << c.record;
  }
  // Wire number 2 is row 1 of the model and gets seat flag 1. The record also raises the driving
  // warning, which is not compared here.
  Run("inject 1 4421 \"2,6,0,JONES\"\n");
  EXPECT_EQ(Driver(1).seatFlag, 1);
  EXPECT_EQ(Get("txtCoDriver", "Text"), "JONES");
  EXPECT_EQ(Get("pbStatus2", "Visibility"), "Visible");
}

TEST_F(LoginTest, InvalidDriverNumberIsLoggedAndChangesNothing) {
  Start();
  // Both rows start at 6, so the record's status 0 would show if it were applied to either of
  // them.
  Run("driver 0 loginStatus=6\ndriver 1 loginStatus=6\n");
  EXPECT_EQ(Run("inject 1 4421 \"3,0\"\n"), (std::vector<std::string>{}));
  EXPECT_EQ(Driver(0).loginStatus, 6);
  EXPECT_EQ(Driver(1).loginStatus, 6);
  EXPECT_TRUE(HasLine(LogLines(), " Login: Invalid driver 3"));
}

TEST_F(LoginTest, ResultCodes) {
  Start();
  // Code 0 is a success and shows no popup.
  EXPECT_EQ(Run("inject 1 4021 \"0\"\n"), (std::vector<std::string>{}));
  // Code 3 takes its text from the resources, under Response3, and is below 5, hence category 2.
  EXPECT_EQ(Run("inject 1 4021 \"3\"\n"),
            (std::vector<std::string>{kPopup + "category=2 priority=0 " + kView +
                                      "text=\"Driver already logged in\" buttons=0 values=0,0,0 countdown=5 "
                                      "urgent=0"}));
  // Code 7 lies beyond the five texts, so the bare number is shown, in category 1.
  EXPECT_EQ(Run("inject 1 4021 \"7\"\n"),
            (std::vector<std::string>{kPopup + "category=1 priority=0 " + kView +
                                      "text=\"Response: 7\" buttons=0 values=0,0,0 countdown=5 urgent=0"}));
  // Two fields: not a result.
  EXPECT_EQ(Run("inject 1 4021 \"3,1\"\n"), (std::vector<std::string>{}));

  // A pending login that the unit holds in status 4 and then refuses.
  TypeLogin("pbLogin1", "smith", "pw");
  // login() leaves the status alone, so the script sets 4 itself; cancelPending clears the names
  // only in that status.
  Run("click pbDone\ndriver 0 loginStatus=4\n");
  Run("inject 1 4021 \"2\"\n");
  EXPECT_EQ(Driver(0).loginStatus, 0);
  EXPECT_EQ(Driver(0).name, "");
  EXPECT_EQ(Driver(0).pendingName, "");
  EXPECT_EQ(Get("txtDriver", "Text"), "");
}

TEST_F(LoginTest, LogoutAskedAndSentOnlyForRowsWithoutDriverId) {
  Start();
  // Quiet records put both rows in without popups: the co-driver with id 0, which may be logged
  // out here, and the driver with id 77, which may not.
  Run("inject 1 4321 \"2,6,0,JONES\"\ninject 1 4321 \"1,6,77,BROWN\"\n");
  // Driver id 77: no question, and no switching while that driver is in.
  EXPECT_EQ(Run("click pbLogin1\n"), (std::vector<std::string>{}));
  EXPECT_EQ(Get("pbSwitchDriver", "Visibility"), "Collapsed");
  EXPECT_EQ(Run("click pbLogin2\n"),
            (std::vector<std::string>{kPopup + "category=2 priority=0 " + kView +
                                      "text=\"Logout JONES ?\" buttons=1 values=14000005,0,0 countdown=0 urgent=0"}));
  // The bytes read "2,0,JONES", 9 in all: row 1 as driver 2, its id 0 and the login name.
  EXPECT_EQ(Run("post 2 1025 14000005\n"),
            (std::vector<std::string>{"send ch=1 cmd=423F len=9 data=32 2c 30 2c 4a 4f 4e 45 53"}));
  // logout() sets status 2 and clears the name itself; the unit has not answered yet.
  EXPECT_EQ(Driver(1).loginStatus, 2);
  EXPECT_EQ(Driver(1).name, "");
  EXPECT_EQ(Get("txtCoDriver", "Text"), "");
  // The co-driver is already out with status 2, so once the driver with id 77 leaves, nothing
  // blocks the swap button.
  Run("inject 1 4321 \"1,0\"\n");
  EXPECT_EQ(Get("pbSwitchDriver", "Visibility"), "Visible");
}

TEST_F(LoginTest, UnansweredRequestGivesNoResponseWhenTheCounterRunsOut) {
  // No opening: the start counter (3) still runs when the login goes out.
  Run("status 102\npeer 1 silent\nload Login\ntick 1\n");
  TypeLogin("pbLogin1", "smith", "pw");
  // The start counter stands at 2 when the request goes out. sendRequest looks only at the status
  // word, so the request counts as sent although the peer is silent. Status 4 lets the time-out
  // clear the row.
  Run("click pbDone\ndriver 0 loginStatus=4\n");
  EXPECT_EQ(Run("tick 1\n"), (std::vector<std::string>{}));
  // The counter goes from 1 to 0 with the request still waiting, which raises the popup. Its
  // window is 0 because the timer passes no window, unlike the page's other popups.
  std::vector<std::string> lines = Run("tick 1\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("popup module=2 category=1 priority=0 window=0 icon=\"\\\\popupLogin.png\" title=\"Login\"", 0),
            0u)
      << lines[0];
  EXPECT_NE(lines[0].find("buttons=0 values=0,0,0 countdown=5"), std::string::npos);
  EXPECT_EQ(Driver(0).loginStatus, 0);
  EXPECT_EQ(Driver(0).name, "");
  // Then 60 s of counting; the state request on the tick after.
  EXPECT_EQ(Run("tick 60\n"), (std::vector<std::string>{}));
  // The sixtieth tick only brings the counter to zero; the sixty-first finds it there with the
  // exchange idle and asks for the state.
  EXPECT_EQ(Run("tick 1\n"), (std::vector<std::string>{"send ch=1 cmd=443F len=1 data=30 dropped"}));
}

TEST_F(LoginTest, StopClosesTheChannel) {
  Start();
  // The state word carries the stop bit, the only one onNewState reacts to, and closing the
  // channel is the one line it produces.
  EXPECT_EQ(Run("state 2 200000\n"), (std::vector<std::string>{"control ch=1 on=0"}));
  EXPECT_TRUE(HasLine(LogLines(), "Login: Login is unsubscribed from CMUX"));
}

TEST_F(LoginTest, PageWithOneDriverLoggedIn) {
  Start();
  // The quiet command keeps the driving warning out of the transcript. Id 0 leaves the swap button
  // visible in the picture.
  Run("inject 1 4321 \"1,6,0,JONES,John Jones\"\n");
  const std::filesystem::path picture = host_->Root() / "login.png";
  // RenderPage answers with an error text, so an empty one means that the picture was written.
  ASSERT_EQ(modhost::RenderPage("Login", picture), "");
  const modhost::PictureComparison result =
      modhost::ComparePage("Login", picture, std::filesystem::path(LOGIN_GOLDEN) / "login_page.png");
  // A comparison marked as regenerated passes as well as an equal picture; otherwise the problem
  // and the number of differing pixels are printed.
  EXPECT_TRUE(result.same || result.regenerated) << result.problem << " " << result.differingPixels;
}

TEST_F(LoginTest, ExampleScriptRuns) {
  std::ifstream in(std::filesystem::path(LOGIN_EXAMPLES) / "login.modhost");
  std::ostringstream out, err;
  ASSERT_EQ(modhost::RunScript(*host_, in, out, err), 0) << err.str();
  // Driver 1 with a five-letter name and a five-character password: 1 + 1 + 5 + 1 + 5 = 13 bytes,
  // the name in capitals.
  EXPECT_NE(out.str().find("send ch=1 cmd=413F len=13 data=31 2c 53 4d 49 54 48 2c 73 65 63 72 33"),
            std::string::npos)
      << out.str();
  // The row first shows the capital login name that login() puts there, and later the display name
  // from the unit's record, together with status 6.
  EXPECT_NE(out.str().find("get txtDriver.Text=SMITH\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("get txtDriver.Text=Sam Smith\ndriver 0 loginStatus=6\n"), std::string::npos) << out.str();
}

}  // namespace
