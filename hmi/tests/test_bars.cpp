// The main page's bars as the driver and the presenters meet them: the
// main page built as the HMI presenter builds it on a UI thread of the
// test, the real bars, a recording presenter; clicks through the XAML test
// driver, commands as the presenters send them.
#include <gtest/gtest.h>
#include <hmi/bars.h>
#include <hmi/popup_view.h>
#include <hmi/system_popup.h>
#include <hmi/ui_utility.h>
#include <platform/debug.h>
#include <platform/testing.h>
#include <platform/xamlruntime.h>
#include <tqv/ids.h>
#include <tqv/shared_types.h>
#include <trucomm3p/trucomm3p.h>
#include <xaml/xr_test.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hmi_test_support.h"

namespace {

class BarsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hmitest::InstallConfig(root_.path()));
    PrepareRoot();
    static const BOOL runtime = XamlRuntimeInitialize();
    ASSERT_TRUE(runtime);
    hmitest::InstallStandIns();
    utility_ = std::make_unique<C_UiUtility>();
    utility_->SetPresenter(&presenter_);
    utility_->SetInterfacePresenter(&interface_);
    ui_.Run([this] {
      WCHAR language[260];
      ASSERT_EQ(C_UiUtility::GetLanguageFile(language), 0u);
      utility_->InitXaml(language);
      utility_->SetupShell();
    });
  }
  void TearDown() override {
    ui_.Run([this] {
      if (IXRVisualHost* host = utility_->Manager().VisualHost()) host->DestroyWindow();
    });
    utility_.reset();
    hmitest::ClearPresenterJournal();
  }

  virtual void PrepareRoot() {}

  static std::string Drive(const std::string& command) { return hu::xaml::Command(command + " host=TQVAPP"); }
  static std::string Get(const std::string& path, const std::string& property) {
    return Drive("get " + path + " " + property);
  }
  // The functions the bars raised, in order.
  static std::vector<DWORD> Functions() {
    std::vector<DWORD> ids;
    for (const auto& call : hmitest::PresenterCalls("HandleFunction", "C_HMI_Presenter")) ids.push_back(call.id);
    return ids;
  }
  void Command(ITqvControl* bar, UINT code, void* parameter) {
    ui_.Run([&] { bar->DoCommand(code, parameter); });
  }

  hu::TempDeviceRoot root_;
  hmitest::RecordingPresenter presenter_{"C_HMI_Presenter"};
  hmitest::RecordingPresenter interface_{"C_InterfacePresenter"};
  hmitest::UiThread ui_;
  std::unique_ptr<C_UiUtility> utility_;
};

const std::string kMain = "controlMainCommand/";

TEST_F(BarsFixture, MainCommandSelectsTabsAndEnablesResetOnlyWithScoreB) {
  EXPECT_EQ(Functions(), std::vector<DWORD>{}) << "the load raises nothing";
  EXPECT_EQ(Get(kMain + "VerdimarkARadioButton", "IsChecked"), "OK True");
  EXPECT_EQ(Get(kMain + "VrmbResetRadioButton", "IsEnabled"), "OK False");

  ASSERT_EQ(Drive("click " + kMain + "VerdimarkBRadioButton").substr(0, 2), "OK");
  EXPECT_EQ(Get(kMain + "VrmbResetRadioButton", "IsEnabled"), "OK True");
  ASSERT_EQ(Drive("click " + kMain + "VrmbResetRadioButton").substr(0, 2), "OK");
  EXPECT_EQ(Get(kMain + "VerdimarkBRadioButton", "IsChecked"), "OK True") << "reset keeps the selection";
  ASSERT_EQ(Drive("click " + kMain + "VkrRadioButton").substr(0, 2), "OK");
  EXPECT_EQ(Get(kMain + "VrmbResetRadioButton", "IsEnabled"), "OK False") << "leaving score B";
  ASSERT_EQ(Drive("click " + kMain + "SettingsRadioButton").substr(0, 2), "OK");
  ASSERT_EQ(Drive("click " + kMain + "VerdimarkARadioButton").substr(0, 2), "OK");
  EXPECT_EQ(Functions(), (std::vector<DWORD>{FX_HMI_SHOW_VERDIMARKB, FX_HMI_VERDIMARKB_RESET, FX_HMI_SHOW_VKR,
                                             FX_HMI_SHOW_SETTINGS, FX_HMI_SHOW_VERDIMARKA}));

  // A click on the disabled reset raises nothing.
  hmitest::ClearPresenterJournal();
  Drive("click " + kMain + "VrmbResetRadioButton");
  EXPECT_EQ(Functions(), std::vector<DWORD>{});
}

TEST_F(BarsFixture, MainCommandCommandsEnableTheDriverAttentionAndResetButtons) {
  ITqvControl* bar = utility_->MainCommand();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(Drive("click " + kMain + "VerdimarkBRadioButton").substr(0, 2), "OK");
  struct Case {
    UINT code;
    DWORD value;
    bool null;
    const char* vkr;    // IsEnabled of the driver-attention button afterwards
    const char* reset;  // IsEnabled of the reset button afterwards
  } cases[] = {
      {kCmdMainCommandVkr, 1, false, "OK False", "OK True"},
      {kCmdMainCommandVkr, 1, true, "OK False", "OK True"},  // null: nothing changes
      {kCmdMainCommandVkr, 2, false, "OK True", "OK True"},
      {kCmdMainCommandVkr, 1, false, "OK False", "OK True"},
      {kCmdMainCommandVkr, 0, false, "OK True", "OK True"},
      {kCmdMainCommandReset, 1, false, "OK True", "OK False"},  // even with score B selected
      {kCmdMainCommandReset, 0, true, "OK True", "OK False"},
      {kCmdMainCommandReset, 0, false, "OK True", "OK True"},
      {51, 1, false, "OK True", "OK True"},  // not a command of the bar
  };
  for (const Case& c : cases) {
    DWORD value = c.value;
    Command(bar, c.code, c.null ? nullptr : &value);
    EXPECT_EQ(Get(kMain + "VkrRadioButton", "IsEnabled"), c.vkr) << c.code << " " << c.value << " " << c.null;
    EXPECT_EQ(Get(kMain + "VrmbResetRadioButton", "IsEnabled"), c.reset) << c.code << " " << c.value;
  }
  DWORD one = 1;
  Command(bar, kCmdMainCommandVkr, &one);
  EXPECT_EQ(Get(kMain + "VkrRadioButton", "states"), "OK CommonStates=Disabled CheckStates=Unchecked");
  // Score B selected again after another tab enables reset once more.
  Command(bar, kCmdMainCommandReset, &one);
  ASSERT_EQ(Drive("click " + kMain + "SettingsRadioButton").substr(0, 2), "OK");
  ASSERT_EQ(Drive("click " + kMain + "VerdimarkBRadioButton").substr(0, 2), "OK");
  EXPECT_EQ(Get(kMain + "VrmbResetRadioButton", "IsEnabled"), "OK True");
}

TEST_F(BarsFixture, BottomBarShowsNavOnlyWhileTheHeadUnitOffersIt) {
  ITqvControl* bar = utility_->BottomBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(Get("BottomBar/ButtonNav", "Visibility"), "OK Collapsed");
  EXPECT_EQ(Get("BottomBar/ButtonNav", "IsEnabled"), "OK False");
  EXPECT_NE(Drive("click BottomBar/ButtonNav").substr(0, 2), "OK");

  int32_t flag = 1;
  Command(bar, kCmdBottomBarNavigation, &flag);
  EXPECT_EQ(Get("BottomBar/ButtonNav", "Visibility"), "OK Visible");
  EXPECT_EQ(Get("BottomBar/ButtonNav", "IsEnabled"), "OK True");
  // 38 and 39 leave both buttons as they are.
  Command(bar, kCmdBottomBarFirstLevel, nullptr);
  Command(bar, kCmdBottomBarDeeper, nullptr);
  EXPECT_EQ(Get("BottomBar/ButtonNav", "Visibility"), "OK Visible");
  EXPECT_EQ(Get("BottomBar/ButtonBack", "Visibility"), "OK Visible");
  EXPECT_EQ(Get("BottomBar/GridBack", "Opacity"), "OK 1");
  ASSERT_EQ(Drive("click BottomBar/ButtonBack").substr(0, 2), "OK");
  ASSERT_EQ(Drive("click BottomBar/ButtonNav").substr(0, 2), "OK");
  EXPECT_EQ(Functions(), (std::vector<DWORD>{FX_HMI_BACK, FX_HMI_NAVIGATION_BUTTON}));

  flag = 0;
  Command(bar, kCmdBottomBarNavigation, &flag);
  Command(bar, kCmdBottomBarNavigation, &flag);
  EXPECT_EQ(Get("BottomBar/ButtonNav", "Visibility"), "OK Collapsed");
  EXPECT_EQ(Get("BottomBar/ButtonNav", "IsEnabled"), "OK False");

  // Without a presenter a click raises nothing.
  hmitest::ClearPresenterJournal();
  ui_.Run([&] { bar->SetPresenter(nullptr); });
  ASSERT_EQ(Drive("click BottomBar/ButtonBack").substr(0, 2), "OK");
  EXPECT_EQ(Functions(), std::vector<DWORD>{});
}

TopBarInfo Record(int32_t mute, int32_t call, int32_t message, int32_t bluetooth, int32_t signal, int32_t alarm,
                  const char16_t* time, const char16_t* temperature) {
  TopBarInfo record{};
  record.mute = mute;
  record.callStatus = call;
  record.messageState = message;
  record.bluetooth = bluetooth;
  record.signalStrength = signal;
  record.alarm = alarm;
  std::u16string(time).copy(record.dateTime, 259);
  std::u16string(temperature).copy(record.temperature, 259);
  return record;
}

TEST_F(BarsFixture, TopBarMirrorsTheHeadUnitsRecord) {
  ITqvControl* bar = utility_->TopBar();
  ASSERT_NE(bar, nullptr);
  const char* icons[] = {"TopMute", "TopCall", "TopMissed", "TopAllSMS", "TopSMS", "TopSMSHarbinet",
                         "TopBT",   "TopGsmSignal", "Level1", "Level2", "Level3", "TopAlarm"};
  auto shown = [&] {
    std::string visible;
    for (const char* icon : icons) {
      if (Get(std::string("TopBar/") + icon, "Visibility") == "OK Visible") visible += std::string(visible.empty() ? "" : " ") + icon;
    }
    return visible;
  };
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(Get("TopBar/Time", "Text"), "OK --:--");
  EXPECT_EQ(Get("TopBar/Text_Temperature", "Text"), "OK --");
  EXPECT_EQ(Get("TopBar/Title", "Text"), "OK Driver");

  struct Case {
    TopBarInfo record;
    const char* icons;
  } cases[] = {
      {Record(0, 2, 0, 0, 0, 0, u"10:15", u"12°C"), "TopCall TopMissed"},
      {Record(0, 0, 0, 0, 0, 0, u"10:15", u"12°C"), ""},
      {Record(0, 1, 0, 0, 0, 0, u"10:15", u"12°C"), "TopCall"},
      // An unknown call status keeps the call icons; the rest applies.
      {Record(1, 5, 1, 1, 1, 1, u"10:16", u"13°C"), "TopMute TopCall TopAllSMS TopSMS TopBT TopGsmSignal TopAlarm"},
      {Record(0, 0, 3, 0, 4, 0, u"10:16", u"13°C"), "TopAllSMS TopSMSHarbinet TopGsmSignal Level1 Level2 Level3"},
      {Record(0, 0, 4, 0, 3, 0, u"10:16", u"13°C"), "TopGsmSignal Level1 Level2"},
      // An unknown strength keeps the antenna and its bars.
      {Record(0, 0, 2, 0, 7, 0, u"", u""), "TopAllSMS TopSMSHarbinet TopGsmSignal Level1 Level2"},
  };
  for (Case& c : cases) {
    Command(bar, kCmdTopBarState, &c.record);
    EXPECT_EQ(shown(), c.icons) << c.record.callStatus << " " << c.record.messageState << " " << c.record.signalStrength;
  }
  EXPECT_EQ(Get("TopBar/Time", "Text"), "OK") << "an empty text is shown empty";
  EXPECT_EQ(Get("TopBar/TimeShadow", "Text"), "OK");
  EXPECT_EQ(Get("TopBar/Text_TemperatureShadow", "Text"), "OK");

  TopBarInfo record = Record(0, 0, 0, 0, 0, 0, u"23:59", u"-4°C");
  Command(bar, kCmdTopBarState, &record);
  EXPECT_EQ(Get("TopBar/Time", "Text"), "OK 23:59");
  EXPECT_EQ(Get("TopBar/Text_Temperature", "Text"), "OK -4°C");
  Command(bar, kCmdTopBarState, nullptr);
  Command(bar, 53, &record);
  EXPECT_EQ(Get("TopBar/Time", "Text"), "OK 23:59");
}

// The system-popup container without its library, or without one entry:
// the rest of the HMI works, the missing parts do nothing.
std::vector<std::string> SysPopCalls(const hu::TempDeviceRoot& root) {
  std::vector<std::string> calls;
  std::ifstream in(root / ".sim/trumosyspop/calls.log");
  std::string stamp, pid, tid, rest;
  while (in >> stamp >> pid >> tid && std::getline(in, rest)) calls.push_back(rest.substr(1));
  return calls;
}

TEST_F(BarsFixture, ASystemPopupContainerWithoutItsLibraryStaysEmpty) {
  SystemPopupRecord record{7, 3, u"Low tyre pressure"};
  setenv("HEADUNIT_HIDE_LIBRARIES", "TrumoSysPop", 1);
  const unsigned breaks = hu::DebugBreakCount();
  ui_.Run([&] { utility_->OpenPopUp(kPopupLayerSystem, &record); });
  unsetenv("HEADUNIT_HIDE_LIBRARIES");
  ITqvControl* container = utility_->Control(kPopupLayerSystem);
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(hu::DebugBreakCount(), breaks);
  int children = -1;
  ui_.Run([&] {
    XRPtr<IXRPanel> layoutRoot;
    XRPtr<IXRUIElementCollection> items;
    if (SUCCEEDED(container->FindName<IXRPanel>(L"LayoutRoot", &layoutRoot)) &&
        SUCCEEDED(layoutRoot->GetChildren(&items))) {
      items->GetCount(&children);
    }
    DWORD parameter = 0;
    container->DoCommand(7, &parameter);
    container->DoCommand(42, &record);
  });
  EXPECT_EQ(children, 0);
  EXPECT_EQ(SysPopCalls(root_), std::vector<std::string>{});
  ASSERT_EQ(Drive("click " + kMain + "VerdimarkBRadioButton").substr(0, 2), "OK");
  EXPECT_EQ(Functions(), std::vector<DWORD>{FX_HMI_SHOW_VERDIMARKB});
}

TEST_F(BarsFixture, AnEntryTheLibraryLacksIsOneDebugBreakAndTheOthersWork) {
  SystemPopupRecord record{7, 3, u"Low tyre pressure"};
  setenv("HEADUNIT_HIDE_EXPORTS", "TrumoSysPop:HideSystemPopUp", 1);
  const unsigned breaks = hu::DebugBreakCount();
  ui_.Run([&] { utility_->OpenPopUp(kPopupLayerSystem, &record); });
  unsetenv("HEADUNIT_HIDE_EXPORTS");
  EXPECT_EQ(hu::DebugBreakCount(), breaks + 1);
  ui_.Run([&] { utility_->ClosePopUp(kPopupLayerSystem, &record); });
  const std::vector<std::string> calls = SysPopCalls(root_);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "GetObgect out -> 0");
  EXPECT_EQ(calls.back(), "ShowSystemPopUp 41 7 \"Low tyre pressure\" -> 0") << "no hide reaches the library";
  EXPECT_EQ(Get("PopUpContainer/#0/SysPopText", "Text"), "OK Low tyre pressure");
}

// ---- the driving-style popup view ----------------------------------------------------

class PopupViewFixture : public BarsFixture {
 protected:
  void SetUp() override {
    BarsFixture::SetUp();
    DWORD none = static_cast<DWORD>(-1);
    ui_.Run([&] { utility_->OpenPopUp(kPopupLayerDrivingStyle, &none); });
    view_ = dynamic_cast<C_TQV_PopUp*>(utility_->Control(kPopupLayerDrivingStyle));
    ASSERT_NE(view_, nullptr);
  }
  void Send(UINT code, void* parameter) { Command(view_, code, parameter); }
  void Send(UINT code, DWORD value) { Command(view_, code, &value); }
  std::string Panels() {
    std::string shown;
    for (const char* panel : kPanels) {
      if (Get(kView + panel, "Visibility") == "OK Visible") shown += std::string(shown.empty() ? "" : " ") + panel;
    }
    return shown;
  }
  std::string ViewVisibility() {
    XRVisibility visibility = XRVisibility_Collapsed;
    ui_.Run([&] { view_->GetVisibility(&visibility); });
    return visibility == XRVisibility_Visible ? "view" : "no view";
  }

  static constexpr const char* kPanels[kPopupPanelCount] = {
      "TQV_AUX_BR_complex_KO", "TQV_AUX_BR_complex_OK", "TQV_DELAY_complex_KO", "TQV_DELAY_complex_OK",
      "TQV_Stop_approach_complex_KO", "TQV_Stop_approach_complex_OK", "TQV_GSI_complex_KO", "TQV_ACC_STYLE_simplex",
      "TQV_VKR_popup_simplex", "TQV_VKR_HaveABreak", "TQV_GSI_downshift_simplex", "TQV_GSI_upshift_simplex",
      "TQV_Verdimark_RESET", "TQV_RESTORE_factory", "TQV_PopUp_Summary", "TQV_MissionArchive_NA",
      "TQV_MissionArchive_K15OFF_DNL", "TQV_ECO_CC_simplex", "TQV_RemoteCalibrationRebootedNotif",
      "TQV_RemoteCalibrationRebootNotif"};
  inline static const std::string kView = "@TQV_PopUp[0]/";
  C_TQV_PopUp* view_ = nullptr;
};

TEST_F(PopupViewFixture, PanelsShowAndHideByTheirRules) {
  EXPECT_EQ(Panels(), "");
  EXPECT_EQ(view_->CurrentPanel(), -1);
  struct Step {
    UINT code;
    DWORD index;
    bool showView;  // C_UiUtility shows the view before the command
    const char* panels;
    LONG current;
    const char* view;
  } steps[] = {
      {41, 7, false, "TQV_ACC_STYLE_simplex", 7, "view"},
      {41, 3, false, "TQV_DELAY_complex_OK", 3, "view"},
      {41, 25, false, "", -1, "view"},
      {41, 5, false, "TQV_Stop_approach_complex_OK", 5, "view"},
      {42, 6, false, "TQV_Stop_approach_complex_OK", 5, "view"},  // another index: only that panel
      {42, 5, false, "", -1, "no view"},                         // the current one: the view goes too
      {41, 19, true, "TQV_RemoteCalibrationRebootNotif", 19, "view"},
      {42, static_cast<DWORD>(-1), false, "TQV_RemoteCalibrationRebootNotif", 19, "no view"},  // no panel touched
      {41, static_cast<DWORD>(-1), true, "", -1, "view"},
  };
  for (const Step& step : steps) {
    if (step.showView) ui_.Run([&] { view_->Show(true); });
    Send(step.code, step.index);
    const std::string what = std::to_string(step.code) + " " + std::to_string(static_cast<LONG>(step.index));
    EXPECT_EQ(Panels(), step.panels) << what;
    EXPECT_EQ(view_->CurrentPanel(), step.current) << what;
    EXPECT_EQ(ViewVisibility(), step.view) << what;
  }
}

TEST_F(PopupViewFixture, InstrumentClusterTextsAndTheSummaryTexts) {
  struct Case {
    DWORD textIndex;
    std::u16string text;
  } cases[] = {{11, u"Shift up"},
               {12, u"Shift down"},
               {1, u"Use aux brake"},
               {13, u"Use cruise       control"},  // padded to the cluster's lines of 17
               {14, u""},
               {0, u""}};
  for (const Case& c : cases) {
    HmiPopupTextRequest request{};
    request.textIndex = c.textIndex;
    std::fill(std::begin(request.text), std::end(request.text), u'x');
    Send(VIEW_CMD_POPUP_FILL_TEXT, &request);
    EXPECT_EQ(std::u16string(request.text), c.text) << c.textIndex;
    EXPECT_EQ(request.found, 1u) << c.textIndex;
  }
  const std::wstring sixty(60, L't');
  Send(VIEW_CMD_POPUP_TITLE, const_cast<wchar_t*>(sixty.c_str()));
  EXPECT_EQ(Get(kView + "TQV_SummaryTitle", "Text"), "OK " + std::string(49, 't'));
  Send(VIEW_CMD_POPUP_TEXT, const_cast<wchar_t*>(L"Mission ended"));
  EXPECT_EQ(Get(kView + "TQV_SummaryContent", "Text"), "OK Mission ended");
  // Without a parameter the pending text stays: the content is written again.
  Send(VIEW_CMD_POPUP_TEXT, nullptr);
  EXPECT_EQ(Get(kView + "TQV_SummaryContent", "Text"), "OK Mission ended");
  LONG gear = 3;
  Send(kCmdPopupUpshiftText, &gear);
  EXPECT_EQ(Get(kView + "TQV_Upshift_ICText", "Text"), "OK Shift up");
}

TEST_F(PopupViewFixture, ButtonsAndTheSummaryTouchRaiseTheirFunctions) {
  Send(41, kPopupPanelResetQuestion);
  ASSERT_EQ(Drive("click " + kView + "TQV_Verdimark_RESET_Yes").substr(0, 2), "OK");
  ASSERT_EQ(Drive("click " + kView + "TQV_Verdimark_RESET_No").substr(0, 2), "OK");
  Send(41, kPopupPanelFactoryQuestion);
  ASSERT_EQ(Drive("click " + kView + "TQV_TQV_RESTORE_factory_Yes").substr(0, 2), "OK");
  ASSERT_EQ(Drive("click " + kView + "TQV_RESTORE_factory_No").substr(0, 2), "OK");
  // The touch counts only on the summary note; the rectangle is collapsed
  // with its panel, so it is touched through its mouse event.
  Send(41, kPopupPanelSummary);
  ASSERT_EQ(Drive("click " + kView + "TQV_TouchMe").substr(0, 2), "OK");
  EXPECT_EQ(Functions(), (std::vector<DWORD>{FX_HMI_POPUP_BUTTON_1, FX_HMI_POPUP_BUTTON_2, FX_HMI_POPUP_BUTTON_3,
                                             FX_HMI_POPUP_BUTTON_4, FX_HMI_TQV_POPUP_HIDDEN}));
  hmitest::ClearPresenterJournal();
  ui_.Run([&] { view_->SetPresenter(nullptr); });
  ASSERT_EQ(Drive("click " + kView + "TQV_TouchMe").substr(0, 2), "OK");
  Send(41, kPopupPanelResetQuestion);
  ASSERT_EQ(Drive("click " + kView + "TQV_Verdimark_RESET_Yes").substr(0, 2), "OK");
  EXPECT_EQ(Functions(), std::vector<DWORD>{}) << "no presenter";
  ui_.Run([&] { view_->SetPresenter(&presenter_); });
  // The summary note's rectangle while another panel is current.
  Send(41, 7);
  ui_.Run([&] {
    XRPtr<IXRUIElement> touch;
    ASSERT_EQ(static_cast<ITqvControl*>(view_)->FindName<IXRUIElement>(L"TQV_TouchMe", &touch), S_OK);
    touch->SetVisibility(XRVisibility_Visible);
  });
  ui_.Run([&] {
    XRPtr<IXRUIElement> summary;
    ASSERT_EQ(static_cast<ITqvControl*>(view_)->FindName<IXRUIElement>(L"TQV_PopUp_Summary", &summary), S_OK);
    summary->SetVisibility(XRVisibility_Visible);
  });
  ASSERT_EQ(Drive("click " + kView + "TQV_TouchMe").substr(0, 2), "OK");
  EXPECT_EQ(Functions(), std::vector<DWORD>{}) << "not the summary's turn";
}

// The slot texts come from the writable language document: a count is put
// in only where "%d" stands, and nothing else is read as a format.
class PopupFormatFixture : public PopupViewFixture {
 protected:
  void PrepareRoot() override {
    const auto document = root_ / "user/TQV_Pelmaris/Config/App_EN_UK.xaml";
    std::string text = hmitest::ReadFile(document);
    const std::string from = ">Shift down<";
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), ">Down %s %n %x %d %d %% %<");
    std::ofstream(document, std::ios::binary | std::ios::trunc) << text;
  }
};

TEST_F(PopupFormatFixture, CommandFortyThreePutsTheValueOnlyWhereTheCountStands) {
  LONG gear = 4;
  Send(kCmdPopupDownshiftText, &gear);
  EXPECT_EQ(Get(kView + "TQV_Downshift_ICText", "Text"), "OK Down %s %n %x 4 %d % %");
}

TEST(PopupFormat, TheFirstCountAndDoublePercentOnly) {
  struct Case {
    const wchar_t* text;
    LONG value;
    const wchar_t* expected;
  } cases[] = {
      {L"Shift down %d", 3, L"Shift down 3"},
      {L"%d%%", -12, L"-12%"},
      {L"%s %n %x %p", 5, L"%s %n %x %p"},
      {L"%d %d", 1, L"1 %d"},
      {L"100%", 7, L"100%"},
      {L"", 7, L""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatCountText(c.text, c.value), c.expected) << c.text;
}

}  // namespace
