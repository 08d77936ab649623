// The main page's bars as the driver and the presenters meet them: the
// main page built as the HMI presenter builds it on a UI thread of the
// test, the real bars, a recording presenter; clicks through the XAML test
// driver, commands as the presenters send them.
#include <gtest/gtest.h>
#include <hmi/bars.h>
#include <hmi/system_popup.h>
#include <hmi/ui_utility.h>
#include <platform/debug.h>
#include <platform/testing.h>
#include <platform/xamlruntime.h>
#include <tqv/ids.h>
#include <trucomm3p/trucomm3p.h>
#include <xaml/xr_test.h>

#include <cstdlib>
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

}  // namespace
