// The page in this process: its start, every kind of state, the states'
// texts, the time-out, card and driver steps, and the top bar.
#include "app_fixture.h"

#include <trucomm3p/trucomm3p.h>

#include <cstdio>
#include <cstring>

namespace pvnapp {
namespace {

// Drives the page inside the test's own process: a test launches it through the fixture, moves it
// with SetState or the app's event methods, then reads element properties and call journals back.
// Panel masks are checked twice, against the mask the app keeps and against what is really
// visible, which ShownMask collects from this table. A name's index here is its bit number, so the
// order must match the kPanel and kMask constants; an empty name is a bit without an element.
// Fields that texts depend on are set before SetState.
constexpr const char* kPanels[] = {"Background", "UpperBar",    "BottomBar",  "MainMenu",        "PopUp",
                                   "SettingMenu", "PopUp_YesNo", "InfoScreen", "", "PhoneNumberSetup"};

// The panels' visibility as a mask.
uint16_t ShownMask() {
  uint16_t mask = 0;
  for (size_t bit = 0; bit < std::size(kPanels); ++bit) {
    // The empty entry is skipped because there is no element to ask about; its bit 8 stays 0, so a
    // mask from the app with that bit set would not compare equal.
    if (*kPanels[bit] != '\0' && Visible(kPanels[bit])) mask |= static_cast<uint16_t>(1u << bit);
  }
  return mask;
}

// A text as the test driver answers it: line ends as "\n".
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

using ScreenTest = AppTest;

// A fresh launch ends in state 1 with 0 as the state before it, the pair other tests build on.
TEST_F(ScreenTest, StartsOnTheMainMenuWithTheVersionAndNoNavigation) {
  ASSERT_TRUE(Launch());
  EXPECT_EQ(ShownMask(), kMaskMainMenu);
  EXPECT_EQ(Get("InfoVersion", "Text"), "OK 1.7.8");
  EXPECT_EQ(Get("btnNav", "IsEnabled"), "OK False");
  EXPECT_FALSE(Visible("NavTxt"));
  EXPECT_EQ(App().CurrentState(), 1);
  EXPECT_EQ(App().PreviousState(), 0);
}

TEST_F(ScreenTest, EveryKindOfStateShowsItsPanelsAndTexts) {
  ASSERT_TRUE(Launch());
  AssistanceApp& app = App();
  // The case number, arrival time and owner's number go in before any state is shown, so the rows
  // can expect finished texts such as "Case D-42 opened. " and "Call you back on 12?".
  std::wcscpy(app.m_dossier, L"D-42");
  std::wcscpy(app.m_arrivalTime, L"01:30");
  std::strcpy(app.m_position.ownerNumber, "12");
  struct Row {
    int state;
    uint16_t mask;
    const char* element;  // the text shown, or null
    const char* text;
    const char* fontSize;
    bool icon;
  };
  // The order of the rows matters: a pop-up state keeps the panels of the state before it and adds
  // its own. State 22 therefore appears twice, first over the phone editor left by state 16 and,
  // after state 14, over the settings.
  const Row rows[] = {
      {1, kMaskMainMenu, nullptr, nullptr, nullptr, false},
      {14, kMaskSettings, nullptr, nullptr, nullptr, false},
      {2, kMaskSettings | kPanelPopUp, "PopUpText", "Not available while driving.", "40", false},
      {23, kMaskInformation, nullptr, nullptr, nullptr, false},
      {4, kMaskInformation | kPanelPopUpYesNo, "PopUp_YesNo_Text", "Send a request for roadside assistance now?", "30",
       false},
      {5, kMaskInformation | kPanelPopUp, "PopUpText", "Sending the request...", "40", true},
      {6, kMaskInformation | kPanelPopUp, "PopUpText", "Request sent.\nWaiting for the call centre\nPlease wait.", "40",
       true},
      {7, kMaskInformation | kPanelPopUp, "PopUpText", "Case D-42 opened. ", "40", true},
      {8, kMaskInformation | kPanelPopUp, "PopUpText", "Case D-42 is being handled. Please call the call centre.",
       "40", true},
      {9, kMaskInformation | kPanelPopUp, "PopUpText", "Case D-42 is being handled. ", "40", true},
      {10, kMaskInformation | kPanelPopUp, "PopUpText", "Case D-42 opened. Please call the call centre.", "40", true},
      {13, kMaskInformation | kPanelPopUp, "PopUpText", "The request could not be sent.\nPlease call the call centre.",
       "40", true},
      {15, kMaskInformation | kPanelPopUpYesNo, "PopUp_YesNo_Text", "Change the fleet owner's number?", "30", false},
      {17, kMaskPhoneEditor, "NumberSetupTitle", "Fleet owner's number", nullptr, false},
      {25, kMaskPhoneEditor | kPanelPopUpYesNo, "PopUp_YesNo_Text", "No phone number is known. Enter one?", "30", false},
      {3, kMaskPhoneEditor | kPanelPopUpYesNo, "PopUp_YesNo_Text", "Call you back on 12?", "30", false},
      {16, kMaskPhoneEditor, "NumberSetupTitle", "Number for this request", nullptr, false},
      {19, kMaskPhoneEditor | kPanelPopUp, "PopUpText", "Saved.", "40", true},
      {20, kMaskPhoneEditor | kPanelPopUp, "PopUpText", "Please insert your driver card.", "40", true},
      {21, kMaskPhoneEditor | kPanelPopUp, "PopUpText", "Reading the driver card.\nPlease wait.", "40", true},
      {22, kMaskPhoneEditor | kPanelPopUp, "PopUpText", "The driver card could not be read.", "40", true},
      {14, kMaskSettings, nullptr, nullptr, nullptr, false},
      {22, kMaskSettings | kPanelPopUp, "PopUpText", "The driver card could not be read.", "40", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.state);
    app.SetState(row.state);
    EXPECT_EQ(app.CurrentState(), row.state);
    EXPECT_EQ(app.PanelMask(), row.mask);
    EXPECT_EQ(ShownMask(), row.mask);
    if (row.element != nullptr) {
      EXPECT_EQ(Get(row.element, "Text"), "OK " + Escaped(row.text));
    }
    if (row.fontSize != nullptr) {
      EXPECT_EQ(Get(row.element, "FontSize"), std::string("OK ") + row.fontSize);
    }
    // The icon is only looked at when the informative pop-up is up; in the other rows the false in
    // the last column is not checked.
    if (row.mask & kPanelPopUp) {
      EXPECT_EQ(Visible("PVNicon"), row.icon);
    }
  }
  EXPECT_EQ(Count(Power(), "SetSystemPowerState"), 0u);  // none of 11, 12, 24 yet
}

// An element's box on the screen (x, y, width, height), from the driver's "find".
struct Box {
  double x = 0, y = 0, w = 0, h = 0;
  double Bottom() const { return y + h; }
};
Box FindBox(const std::string& name) {
  const std::string answer = hu::xaml::Command("find " + name);
  Box b;
  // An answer without a box leaves all four numbers at 0, which the callers' checks for a height
  // above 0 turn into a failure.
  const size_t at = answer.find("box=");
  if (at != std::string::npos) std::sscanf(answer.c_str() + at + 4, "%lf,%lf,%lf,%lf", &b.x, &b.y, &b.w, &b.h);
  return b;
}

TEST_F(ScreenTest, EveryInformativePopupKeepsItsTextInsideItsFrameAndClearOfTheIcon) {
  ASSERT_TRUE(Launch());
  AssistanceApp& app = App();
  // The longest case number, together with an arrival time, makes the texts wrap over as many
  // lines as they can, which is the hard case for the frame.
  std::wcscpy(app.m_dossier, L"D-2025-0047110815-4711-0815-47");  // 30 characters, the longest
  std::wcscpy(app.m_arrivalTime, L"12:34");
  // These are the states that use the informative pop-up, including 11, 12 and 24, which the table
  // test above leaves out because they also wake the device.
  for (int state : {2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 19, 20, 21, 22, 24}) {
    SCOPED_TRACE(state);
    app.SetState(state);
    const Box frame = FindBox("PopUpFrame");
    const Box text = FindBox("PopUpText");
    ASSERT_GT(frame.h, 0);
    ASSERT_GT(text.h, 0);
    EXPECT_GE(text.y, frame.y);
    EXPECT_LE(text.Bottom(), frame.Bottom());
    if (Visible("PVNicon")) {
      const Box icon = FindBox("PVNicon");
      // The y coordinate grows downwards, so the text must begin at or below the icon's lower
      // edge, and the icon must not stick out above the frame.
      EXPECT_GE(text.y, icon.Bottom());
      EXPECT_GE(icon.y, frame.y);
    }
  }
}

TEST_F(ScreenTest, TheEditorsShowTheirNumberTitleAndSaveButton) {
  ASSERT_TRUE(Launch());
  AssistanceApp& app = App();
  std::strcpy(app.m_position.ownerNumber, "12");
  app.SetState(17);
  EXPECT_EQ(Get("NumberSetupText", "Text"), "OK 12");
  EXPECT_NE(hu::xaml::Command("dump btnNumSave").find("text=\"Save\""), std::string::npos)
      << hu::xaml::Command("dump btnNumSave");
  // Two characters are too few to save and three are enough, as the change from "12" to "123"
  // shows. State 17 is set again after the change so that the editor takes up the new number.
  EXPECT_EQ(Get("btnNumSave", "IsEnabled"), "OK False");
  std::strcpy(app.m_position.ownerNumber, "123");
  app.SetState(17);
  EXPECT_EQ(Get("btnNumSave", "IsEnabled"), "OK True");

  app.SetState(16);
  // The editor for this request starts empty although the owner's number is "123" at this point;
  // the two numbers must not mix.
  EXPECT_EQ(Get("NumberSetupText", "Text"), "OK");
  EXPECT_NE(hu::xaml::Command("dump btnNumSave").find("text=\"Send\""), std::string::npos);
  EXPECT_EQ(Get("btnNumSave", "IsEnabled"), "OK False");

  // The current driver's stored number, or nothing.
  app.SetState(18);
  EXPECT_EQ(Get("NumberSetupTitle", "Text"), "OK Your phone number");
  EXPECT_EQ(Get("NumberSetupText", "Text"), "OK");
  StoreDriverPhone(app.m_driverPhones, "+4455", "DRV1");
  // The stored number is found through the identifier the bus monitor holds, so both the stored
  // entry and the current driver must be in place before state 18 is shown again.
  app.m_busMonitor.SetDriverId("DRV1");
  app.SetState(18);
  EXPECT_EQ(Get("NumberSetupText", "Text"), "OK +4455");
  EXPECT_EQ(Get("btnNumSave", "IsEnabled"), "OK True");
}

TEST_F(ScreenTest, WakingStatesBringTheProgramForwardAndStateZeroLeaves) {
  ASSERT_TRUE(Launch());
  AssistanceApp& app = App();
  for (int state : {11, 12, 24}) {
    SCOPED_TRACE(state);
    // Each pass adds one requirement to the same journal, so the count is taken afresh before each
    // state and compared with one more.
    const size_t before = Count(Power(), "SetPowerRequirement lbc0: D0 0x1");
    app.SetState(state);
    EXPECT_EQ(Count(Power(), "SetSystemPowerState null 0x10070"), before + 1);
    EXPECT_EQ(Count(Power(), "SetPowerRequirement lbc0: D0 0x1"), before + 1);
    EXPECT_TRUE(Visible("PopUp"));
  }
  // Three waking states, one request each: the program must neither skip the request when it is
  // already in front nor send it twice.
  EXPECT_EQ(Count(HeadUnit(), "SetPendingActivitityStatus 1"), 3u);
  EXPECT_EQ(Count(HeadUnit(), "ClientArbVideoRequestToken 83"), 3u);

  app.SetState(1);
  // Taken before state 0 because leaving the screen must not touch the panels: the mask has to be
  // the same afterwards, and again after state 26.
  const uint16_t mask = app.PanelMask();
  app.SetState(0);
  EXPECT_EQ(Count(HeadUnit(), "ClientArbVideoReleaseToken 83"), 1u);
  EXPECT_GE(Count(HeadUnit(), "SetPendingActivitityStatus 0"), 1u);
  EXPECT_EQ(app.PanelMask(), mask);
  // The head unit answers the release with the background message: state 1.
  ASSERT_TRUE(hu::WaitUntil([&] { return app.CurrentState() == 1; }, kWaitMs));

  // Above 25 only the numbers change.
  app.SetState(26);
  EXPECT_EQ(app.CurrentState(), 26);
  EXPECT_EQ(app.PreviousState(), 1);
  EXPECT_EQ(ShownMask(), mask);
}

TEST_F(ScreenTest, LanguageTextsAreFilledLiterallyAndCut) {
  // The text itself contains format signs. Only its first %s is replaced by the arrival time and
  // the rest must appear unchanged; handing the text to a printf-style function would make it read
  // arguments that do not exist.
  SetLanguageText("PVN_TXT_17", "%s%s%n%x at %s");
  SetLanguageText("PVN_TXT_16", std::string(200, 'w'));
  ASSERT_TRUE(Launch());
  AssistanceApp& app = App();
  std::wcscpy(app.m_arrivalTime, L"01:30");
  app.SetState(12);
  EXPECT_EQ(Get("PopUpText", "Text"), "OK 01:30%s%n%x at %s");
  app.SetState(11);
  // A text of 200 characters is cut to 127.
  EXPECT_EQ(Get("PopUpText", "Text"), "OK " + std::string(127, 'w'));

  // Markers are filled from left to right, and a marker without a value stays as it is: two values
  // for three markers leave the last %s.
  EXPECT_EQ(FillMarkers(L"a%sb%sc%s", {L"1", L"2"}), L"a1b2c%s");
  EXPECT_EQ(FillMarkers(L"100%", {L"x"}), L"100%");
  // The limit applies to the result and not just to the pattern: a value of 300 characters also
  // ends up as 127.
  EXPECT_EQ(FillMarkers(L"%s", {std::wstring(300, L'v')}).size(), 127u);
}

TEST_F(ScreenTest, AnotherLanguageWithoutItsFileUsesTheEnglishOne) {
  Install("--active 1 --langid 1031");
  ASSERT_TRUE(Launch());
  EXPECT_EQ(App().m_langId, 1031);
  EXPECT_EQ(Get("Title", "Text"), "OK Roadside assistance");
  EXPECT_STREQ(LanguageCode(1031), L"DE_DE");
  EXPECT_STREQ(LanguageCode(2057), L"EN_UK");
  EXPECT_STREQ(LanguageCode(2070), L"PT_PT");
}

TEST_F(ScreenTest, APageWithoutANamedElementCannotBeBuilt) {
  std::string page = ReadText(std::string(HU_SOURCE_DIR) + "/assistance/resources/PvnPage.xaml");
  const size_t at = page.find("x:Name=\"TopBT\"");
  ASSERT_NE(at, std::string::npos);
  // Both names take 14 characters with the attribute and its quotes, so only the name changes and
  // the page remains well-formed XAML. The build must then fail because TopBT cannot be found.
  page.replace(at, 14, "x:Name=\"TopBX\"");
  std::ofstream(root_ / "user/PVN/page.xaml") << page;
  // The function passed to Launch points the app at the altered page before the page is built;
  // setting it after the launch would come too late.
  EXPECT_FALSE(Launch([](AssistanceApp& app) { app.m_pageFile = L"/user/PVN/page.xaml"; }));
  EXPECT_EQ(result_, 255);
}

TEST_F(ScreenTest, TimeOutCardAndDriverStepsByState) {
  ASSERT_TRUE(Launch());
  AssistanceApp& app = App();
  struct Row {
    int previous, state, after;
    bool newTimer;
  };
  // The time-out goes three ways. States 2 and 19 return to the state before them, 7 to 11 and 22
  // go to the main menu, and 20 and 21 move to 22 with a new timer so that the error message goes
  // away in turn. States 3, 12, 14 and 24 do not react.
  const Row rows[] = {
      {14, 2, 14, false}, {23, 19, 23, false}, {14, 7, 1, false},  {14, 8, 1, false},   {14, 9, 1, false},
      {14, 10, 1, false}, {14, 11, 1, false},  {14, 22, 1, false}, {14, 20, 22, true},  {14, 21, 22, true},
      {14, 3, 3, false},  {1, 14, 14, false},  {14, 12, 12, false}, {14, 24, 24, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.state);
    // The rows for 20 and 21 end with a timer armed; cancelling it first keeps it out of the next
    // row's check.
    app.CancelPopupTimer();
    app.SetState(row.previous);
    app.SetState(row.state);
    app.OnTimeout();
    EXPECT_EQ(app.CurrentState(), row.after);
    EXPECT_EQ(app.PopupTimerArmed(), row.newTimer);
  }

  // Showing state 2 twice keeps its previous state: the time-out returns there.
  app.SetState(14);
  app.SetState(2);
  app.SetState(2);
  EXPECT_EQ(app.PreviousState(), 14);
  app.OnTimeout();
  EXPECT_EQ(app.CurrentState(), 14);

  // The card prompt moves on to the reading prompt, the identifier back to
  // the state that asked for it.
  app.m_returnState = 18;
  app.SetState(20);
  // The identifier means nothing while the card prompt is still up, so state 20 stays until the
  // card is reported.
  app.OnDriverKnown();
  EXPECT_EQ(app.CurrentState(), 20);
  app.OnCardPresent();
  EXPECT_EQ(app.CurrentState(), 21);
  EXPECT_TRUE(app.PopupTimerArmed());
  // A card reported again during the reading changes nothing; otherwise repeated bus messages
  // would restart the step.
  app.OnCardPresent();
  EXPECT_EQ(app.CurrentState(), 21);
  // Leaving by way of m_returnState must also stop the timer, or a late time-out would strike the
  // editor in state 18.
  app.OnDriverKnown();
  EXPECT_EQ(app.CurrentState(), 18);
  EXPECT_FALSE(app.PopupTimerArmed());
}

TEST_F(ScreenTest, TheTopBarFollowsTheRecord) {
  ASSERT_TRUE(Launch());
  AssistanceApp& app = App();
  // Starts from the empty record so that fields a row does not name have a defined value.
  auto record = [](int call, int message, int signal, int navigation) {
    TopBarInfo info = AssistanceApp::EmptyTopBar();
    info.callStatus = call;
    info.messageState = message;
    info.signalStrength = signal;
    info.navigation = navigation;
    return info;
  };
  struct Row {
    TopBarInfo info;
    const char* shown;   // icons expected visible
    const char* hidden;  // icons expected collapsed
  };
  // The rows build on each other, as the icons keep what the row before left. A signal of 2, 3 or
  // 4 shows one, two or three level icons, and 1 shows only the signal symbol. In the last row
  // call status 9 and signal 9 are unknown, so TopCall, TopMissed and Level3 are still there from
  // the row before.
  const Row rows[] = {
      {record(0, 0, 0, 0), "", "TopCall TopMissed TopAllSMS TopSMS TopSMSHarbinet TopGsmSignal Level1 Level2 Level3"},
      {record(1, 1, 1, 0), "TopCall TopAllSMS TopSMS TopGsmSignal", "TopMissed TopSMSHarbinet Level1"},
      {record(2, 2, 2, 0), "TopCall TopMissed TopAllSMS TopSMSHarbinet TopGsmSignal Level1", "TopSMS Level2"},
      {record(2, 3, 3, 1), "TopAllSMS TopSMSHarbinet Level1 Level2 NavTxt NavTxt_Shadow", "TopSMS Level3"},
      {record(2, 7, 4, 1), "TopGsmSignal Level1 Level2 Level3", "TopAllSMS TopSMS TopSMSHarbinet"},
      {record(9, 7, 9, 0), "TopCall TopMissed Level3", "NavTxt"},  // unknown values leave their icons
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    app.UpdateTopBar(row.info);
    // The names are split at blanks, so an empty list simply checks nothing.
    std::istringstream shown(row.shown), hidden(row.hidden);
    for (std::string name; shown >> name;) EXPECT_TRUE(Visible(name)) << name;
    for (std::string name; hidden >> name;) EXPECT_FALSE(Visible(name)) << name;
    EXPECT_EQ(Get("btnNav", "IsEnabled"), row.info.navigation ? "OK True" : "OK False");
  }
  TopBarInfo info = record(0, 0, 0, 0);
  info.mute = 1;
  info.bluetooth = 1;
  info.alarm = 1;
  const std::u16string time = u"07:45", temperature = u"-3 C";
  time.copy(info.dateTime, time.size());
  // The copy method of a string writes no terminator, so the zero is added by hand; the same goes
  // for the temperature.
  info.dateTime[time.size()] = 0;
  temperature.copy(info.temperature, temperature.size());
  info.temperature[temperature.size()] = 0;
  app.UpdateTopBar(info);
  for (const char* name : {"TopMute", "TopBT", "TopAlarm"}) EXPECT_TRUE(Visible(name)) << name;
  for (const char* name : {"Time", "TimeShadow"}) EXPECT_EQ(Get(name, "Text"), "OK 07:45");
  for (const char* name : {"Text_Temperature", "Text_TemperatureShadow"}) EXPECT_EQ(Get(name, "Text"), "OK -3 C");
}

}  // namespace
}  // namespace pvnapp
