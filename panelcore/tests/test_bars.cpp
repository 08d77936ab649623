// The top and bottom bars of a module page as ApplicationStatus fills them:
// images from the two image folders, the head unit's status in the top bar,
// and showing or hiding the bars.
#include "page_fixture.h"

#include <panelcore/application_status.h>

namespace panelcoretest {
namespace {

using MMI::ApplicationStatus;

// kCodeBase already ends in a backslash, so the folder name follows directly, while the file names
// joined on in the tests bring their own leading backslash. Adding a second separator here would
// break every path comparison below.
const std::wstring kImages = std::wstring(kCodeBase) + L"ImagesVGA2";
const std::wstring kHeadUnitImages = std::wstring(kCodeBase) + L"ImagesOV";

// The order is part of the expectations: VisibleSignal reports in it and the tests compare whole
// vectors. For each step the Full image comes before the Empty one.
constexpr const wchar_t* kSignal[] = {L"iconExtSignalAntenna", L"iconExtSignal1Full",  L"iconExtSignal1Empty",
                                      L"iconExtSignal2Full",   L"iconExtSignal2Empty", L"iconExtSignal3Full",
                                      L"iconExtSignal3Empty"};

class Bars : public PageTest {
 protected:
  // The visible ones of the signal elements, in kSignal's order.
  std::vector<std::wstring> VisibleSignal() const {
    // Visible is false for an element the page lacks as well as for a collapsed one, so both are
    // simply left out of the result.
    std::vector<std::wstring> shown;
    for (const wchar_t* element : kSignal) {
      if (Visible(element)) shown.push_back(element);
    }
    return shown;
  }
};

TEST_F(Bars, LoadTopbarLoadsTheModuleIconAndTheStatusIconsFromTheirFolders) {
  Open("module_page.xaml");
  ASSERT_EQ(ApplicationStatus::loadTopbar(MMI::DIAGNOSEID, host(), app_), 0);
  // Source gives an empty string for an image without a bitmap, so an empty path states that
  // nothing was loaded into that element.
  const struct {
    const wchar_t* element;
    std::wstring path;
  } rows[] = {
      {L"pbApp", kImages + L"\\iconDiagnose.png"},
      {L"bottomBackGround", L""},  // the home screen's only
      {L"iconExtSound", kHeadUnitImages + L"\\audio_Off.png"},
      {L"topBackGround", kImages + L"\\topbackground.png"},
      {L"background_Application", kImages + L"\\background_Application.png"},
      {L"iconExtActiveCall", kHeadUnitImages + L"\\activeCall.png"},
      {L"iconExtMissedCall", kHeadUnitImages + L"\\_missedCall.png"},
      {L"iconExtMail", kHeadUnitImages + L"\\sms.png"},
      {L"iconExtBlueTooth", kHeadUnitImages + L"\\bluetooth.png"},
      {L"iconExtSignalAntenna", kHeadUnitImages + L"\\signalStrength.png"},
      {L"iconExtSignal1Empty", kHeadUnitImages + L"\\signalStrength1NoFleg.png"},
      {L"iconExtSignal1Full", kHeadUnitImages + L"\\signalStrength1Fleg.png"},
      {L"iconExtSignal2Empty", kHeadUnitImages + L"\\signalStrength2NoFleg.png"},
      {L"iconExtSignal2Full", kHeadUnitImages + L"\\signalStrength2Fleg.png"},
      {L"iconExtSignal3Empty", kHeadUnitImages + L"\\signalStrength3NoFleg.png"},
      {L"iconExtSignal3Full", kHeadUnitImages + L"\\signalStrength3Fleg.png"},
      {L"iconExtAlarm", kHeadUnitImages + L"\\alarm.png"},
      {L"iconMessage", kImages + L"\\iconMessageNew.png"},
  };
  for (const auto& row : rows) EXPECT_EQ(Source(row.element), row.path) << hu::WideToUtf8(row.element);
  // No updateTopbar call was made here. The label is empty on an untouched page, so this text
  // shows that loadTopbar fills in the status as well as the images.
  EXPECT_EQ(Text(L"lblDateTime"), L"00:00");  // the status follows
}

TEST_F(Bars, TheHomeScreenGetsTheCancelIconAndTheBottomBackground) {
  Open("module_page.xaml");
  // The module ID alone makes the difference: the same page loaded for DIAGNOSEID gets another
  // pbApp image and keeps bottomBackGround empty.
  ASSERT_EQ(ApplicationStatus::loadTopbar(MMI::LANDINGID, host(), app_), 0);
  EXPECT_EQ(Source(L"pbApp"), kImages + L"\\dlgCancel.png");
  EXPECT_EQ(Source(L"bottomBackGround"), kImages + L"\\bottombackground.png");
}

TEST_F(Bars, BeforeAnyHeadUnitAnswerTheTopBarShowsTheStartValues) {
  Open("module_page.xaml");
  // No state is written and updateValues is not called, so the bar can only show the values held
  // from the start.
  ASSERT_EQ(ApplicationStatus::updateTopbar(MMI::DIAGNOSEID, host(), app_), 0);
  // Each text is held by two blocks, the label and its shadow, which must agree.
  for (const wchar_t* text : {L"lblTemperature", L"lblTemperatureShadow"}) EXPECT_EQ(Text(text), L"20.0");
  for (const wchar_t* text : {L"lblDateTime", L"lblDateTimeShadow"}) EXPECT_EQ(Text(text), L"00:00");
  EXPECT_TRUE(Visible(L"iconExtSound"));
  // Each of the three steps shows either its Full or its Empty image. One full and two empty is
  // the same picture that signal=2 gives in the next test.
  EXPECT_EQ(VisibleSignal(), (std::vector<std::wstring>{L"iconExtSignalAntenna", L"iconExtSignal1Full",
                                                        L"iconExtSignal2Empty", L"iconExtSignal3Empty"}));
  for (const wchar_t* icon : {L"iconExtActiveCall", L"iconExtMissedCall", L"iconExtMail", L"iconExtBlueTooth",
                              L"iconExtAlarm", L"iconMessage"}) {
    EXPECT_FALSE(Visible(icon)) << hu::WideToUtf8(icon);
  }
}

TEST_F(Bars, TheTopBarShowsWhatTheHeadUnitReports) {
  Open("module_page.xaml");
  // In these rows the number of full steps is the signal value less one: 4 gives three, 3 gives
  // two and 2 gives one. The value 0 hides the antenna too.
  struct Row {
    const char* state;
    MMI::ModuleID module;
    std::vector<std::wstring> shown;  // of the icons below and the signal elements, in order
  } rows[] = {
      {"mute=1\ncall=1\nsignal=4\n",
       MMI::DIAGNOSEID,
       {L"iconExtSound", L"iconExtActiveCall", L"iconExtSignalAntenna", L"iconExtSignal1Full", L"iconExtSignal2Full",
        L"iconExtSignal3Full"}},
      {"call=2\nmessage=1\nalarm=1\nsignal=2\n",
       MMI::DIAGNOSEID,
       {L"iconExtMissedCall", L"iconExtMail", L"iconExtAlarm", L"iconExtSignalAntenna", L"iconExtSignal1Full",
        L"iconExtSignal2Empty", L"iconExtSignal3Empty"}},
      // No signal information: every signal element goes.
      {"signal=0\n", MMI::DIAGNOSEID, {}},
      // Bluetooth takes the signal's place except on the home screen.
      {"bluetooth=1\nsignal=3\n", MMI::DIAGNOSEID, {L"iconExtBlueTooth"}},
      {"bluetooth=1\nsignal=3\n",
       MMI::LANDINGID,
       {L"iconExtBlueTooth", L"iconExtSignalAntenna", L"iconExtSignal1Full", L"iconExtSignal2Full",
        L"iconExtSignal3Empty"}},
  };
  // Must keep the order used in the rows' shown lists, as the visible names are collected in this
  // order and the signal elements are appended after them.
  const wchar_t* icons[] = {L"iconExtSound",     L"iconExtActiveCall", L"iconExtMissedCall", L"iconExtMail",
                            L"iconExtBlueTooth", L"iconExtAlarm",      L"iconMessage"};
  // All rows run on one page, so each also checks that what the row before lit is collapsed again.
  // The signal=0 row, for example, must clear the seven elements of the row above it.
  for (const Row& row : rows) {
    // Each row's state has to end in a line break, or its last entry would run into the datetime
    // entry added here.
    WriteState(std::string(row.state) + "datetime=14:05\ntemperature=-3.5\n");
    // Has to stand between writing the state and updateTopbar, so that the bar is drawn from this
    // row's values.
    ApplicationStatus::updateValues();
    ASSERT_EQ(ApplicationStatus::updateTopbar(row.module, host(), app_), 0);
    std::vector<std::wstring> shown;
    for (const wchar_t* icon : icons) {
      if (Visible(icon)) shown.push_back(icon);
    }
    for (const std::wstring& signal : VisibleSignal()) shown.push_back(signal);
    EXPECT_EQ(shown, row.shown) << row.state;
    EXPECT_EQ(Text(L"lblDateTimeShadow"), L"14:05");
    EXPECT_EQ(Text(L"lblTemperature"), L"-3.5");
  }
  // Unread messages or jobs of the model light the message icon.
  MMI::Model::getInstance()->setUnreadJob(2);
  // Redrawing is enough here, without updateValues, because the unread count comes from the model
  // and not from the head unit's state.
  ApplicationStatus::updateTopbar(MMI::DIAGNOSEID, host(), app_);
  EXPECT_TRUE(Visible(L"iconMessage"));
}

TEST_F(Bars, WithoutHostOrApplicationNothingIsTouched) {
  Open("module_page.xaml");
  // Only one argument is null in each call, so the check of either one cannot hide a missing check
  // of the other.
  EXPECT_EQ(ApplicationStatus::loadTopbar(MMI::DIAGNOSEID, nullptr, app_), E_FAIL);
  EXPECT_EQ(ApplicationStatus::loadTopbar(MMI::DIAGNOSEID, host(), nullptr), E_FAIL);
  EXPECT_EQ(ApplicationStatus::updateTopbar(MMI::DIAGNOSEID, nullptr, app_), E_FAIL);
  EXPECT_EQ(ApplicationStatus::updateTopbar(MMI::DIAGNOSEID, host(), nullptr), E_FAIL);
  // The empty image and label show that the calls failed before writing to the page, not halfway
  // through.
  EXPECT_EQ(Source(L"pbApp"), L"");
  EXPECT_EQ(Text(L"lblDateTime"), L"");
}

TEST_F(Bars, APageLackingSomeElementsStillGetsTheOthers) {
  Open("sparse_page.xaml");
  // A missing element does not turn the result into a failure: the call still returns 0.
  EXPECT_EQ(ApplicationStatus::loadTopbar(MMI::DIAGNOSEID, host(), app_), 0);
  EXPECT_EQ(Source(L"pbApp"), kImages + L"\\iconDiagnose.png");
  EXPECT_EQ(Source(L"iconExtAlarm"), kHeadUnitImages + L"\\alarm.png");
  EXPECT_EQ(Text(L"lblDateTime"), L"00:00");
  EXPECT_TRUE(Visible(L"iconExtSound"));
}

TEST_F(Bars, BarsAndBottomButtonsAreShownAndCollapsed) {
  Open("module_page.xaml");
  ApplicationStatus::showTopBar(false, host());
  ApplicationStatus::showBottomButtons(false, host());
  // Visible reads the element's own property, which a collapsed parent does not change, so pbApp
  // and btnGlobal must have been collapsed themselves.
  EXPECT_FALSE(Visible(L"pnlTop"));
  EXPECT_FALSE(Visible(L"pbApp"));
  EXPECT_FALSE(Visible(L"btnGlobal"));
  // Hiding the buttons must leave the bottom panel in place; only showBottomBar collapses it.
  EXPECT_TRUE(Visible(L"pnlBottom"));
  ApplicationStatus::showBottomBar(false, host());
  EXPECT_FALSE(Visible(L"pnlBottom"));
  ApplicationStatus::showTopBar(true, host());
  ApplicationStatus::showBottomBar(true, host());
  ApplicationStatus::showBottomButtons(true, host());
  // Showing has to undo all three hiding calls, including the elements that were collapsed one by
  // one.
  for (const wchar_t* element : {L"pnlTop", L"pnlBottom", L"pbApp", L"btnGlobal"}) EXPECT_TRUE(Visible(element));
}

}  // namespace
}  // namespace panelcoretest
