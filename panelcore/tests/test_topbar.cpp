// The top bar control as a page places it: the pictures its creation
// loads, and what each ITopbar operation shows, answers and logs.
#include "controls_fixture.h"

#include <panelcore/button_list.h>
#include <panelcore/topbar.h>

namespace panelcoretest {
namespace {

// The tests share one pattern: Call runs an operation on the page's thread, Of reads the outcome
// back from the element as text, and NewLogEntries gives what was logged since it was last asked.
class TopbarTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    // A fatal failure in the base set-up ends only that function, so without this check the code
    // below would go on to use a view that may not exist.
    if (HasFatalFailure()) return;
    OnUi([this] {
      view()->KeepPageTopbar();
      bar_ = view()->getTopbar();
    });
    // The check stands outside the lambda because ASSERT only returns from the function it is in;
    // inside, it would leave the lambda and not SetUp.
    ASSERT_NE(bar_, nullptr);
    // Drops what was logged while the page was set up, so a test that compares the log sees just
    // its own entries.
    NewLogEntries();
  }

  // Runs an operation on the page's thread and answers its result.
  HRESULT Call(const std::function<HRESULT(MMI::ITopbar*)>& operation) {
    HRESULT hr = E_FAIL;
    // The lambda captures by reference and hr is returned right after, so OnUi has to come back
    // only once the operation has run.
    OnUi([&] { hr = operation(bar_); });
    return hr;
  }

  // Values come back as text, so tests compare with "56" or "1", and an image without a picture
  // reads "null".
  static std::string Of(const std::string& element, const std::string& property) {
    return Get("topbar/" + element, property);
  }
  // Folder and name are joined without a separator, so the file argument must start with its own
  // backslash.
  std::string Image(const std::string& file) const { return hu::WideToUtf8(Images()) + file; }

  MMI::ITopbar* bar_ = nullptr;  // held by the view
};

TEST_F(TopbarTest, CreationLoadsTheIconPictures) {
  const std::pair<const char*, const char*> icons[] = {
      {"iconNewMessage", "\\iconMessageNew.png"}, {"iconAudio", "\\audio_Off.png"},
      {"iconCall", "\\_missedCall.png"},          {"iconSms", "\\sms.png"},
      {"iconBluetooth", "\\blueTooth.png"},       {"iconSignalAntenna", "\\signalStrength.png"},
      {"iconAlarm", "\\alarm.png"},               {"topBackGround", "\\topBackGround.png"}};
  for (const auto& [element, file] : icons) EXPECT_EQ(Of(element, "Source"), Image(file)) << element;
  EXPECT_EQ(Of("iconMMI1", "Source"), "null");
  EXPECT_EQ(Of("LayoutRoot", "Height"), "56");
}

TEST_F(TopbarTest, OnlyTheTwoApplicationIconsCanBeSet) {
  // 0 and 3 lie just outside the two icons 1 and 2; -1 covers a negative index.
  for (int index : {0, 3, -1}) {
    EXPECT_EQ(Call([&](MMI::ITopbar* bar) { return bar->setMMIIcon(index, L"\\kbOK.png"); }), E_FAIL) << index;
  }
  EXPECT_EQ(Of("iconMMI1", "Source"), "null");
  EXPECT_EQ(Of("iconMMI2", "Source"), "null");
  EXPECT_TRUE(NewLogEntries().empty());

  EXPECT_EQ(Call([](MMI::ITopbar* bar) { return bar->setMMIIcon(2, L"\\kbOK.png"); }), S_OK);
  EXPECT_EQ(Of("iconMMI2", "Source"), Image("\\kbOK.png"));
  // The opacity is set to 0 from outside first, so the 1 read after the next call can only come
  // from setMMIIcon.
  ASSERT_EQ(Driver("set topbar/iconMMI2 Opacity 0"), "OK");
  EXPECT_EQ(Call([](MMI::ITopbar* bar) { return bar->setMMIIcon(2, L""); }), S_OK);
  EXPECT_EQ(Of("iconMMI2", "Opacity"), "1");
  EXPECT_EQ(Of("iconMMI2", "Source"), Image("\\kbOK.png"));
}

TEST_F(TopbarTest, TheSignalLevelPicksTheBars) {
  // bars[k] is the picture expected on iconSignal(k + 1). Level 2 lights bars 1 and 2, and level
  // 7, above the number of bars, lights all three.
  struct Row {
    int level;
    const char* visibility;
    const char* bars[3];
  } rows[] = {
      {0, "Visible", {"\\signalStrength1NoFleg.png", "\\signalStrength2NoFleg.png", "\\signalStrength3NoFleg.png"}},
      {2, "Visible", {"\\signalStrength1Fleg.png", "\\signalStrength2Fleg.png", "\\signalStrength3NoFleg.png"}},
      {7, "Visible", {"\\signalStrength1Fleg.png", "\\signalStrength2Fleg.png", "\\signalStrength3Fleg.png"}},
      // Below 0 the elements collapse and keep their pictures.
      {-1, "Collapsed", {"\\signalStrength1Fleg.png", "\\signalStrength2Fleg.png", "\\signalStrength3Fleg.png"}},
  };
  // The rows run in order on the same bar. The -1 row expects the pictures level 7 left behind, so
  // it has to stay directly after it.
  for (const Row& row : rows) {
    EXPECT_EQ(Call([&](MMI::ITopbar* bar) { return bar->setSignal(row.level); }), S_OK);
    for (const char* element : {"iconSignalAntenna", "iconSignal1", "iconSignal2", "iconSignal3"}) {
      EXPECT_EQ(Of(element, "Visibility"), row.visibility) << row.level << " " << element;
    }
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(Of("iconSignal" + std::to_string(k + 1), "Source"), Image(row.bars[k])) << row.level;
    }
  }
  // The level changes the visibility of the antenna but not its picture, which is still the one
  // loaded at creation.
  EXPECT_EQ(Of("iconSignalAntenna", "Source"), Image("\\signalStrength.png"));
}

TEST_F(TopbarTest, IconsAreCollapsedOrMadeTransparentAsAsked) {
  // Both properties are checked after each call because there are two ways to hide an icon. Where
  // a call takes a second argument, true collapses the icon and false leaves it visible with
  // opacity 0.
  struct Row {
    const char* operation;
    std::function<HRESULT(MMI::ITopbar*)> call;
    const char* element;
    const char* visibility;
    const char* opacity;
  } rows[] = {
      {"setAudio(false, true)", [](MMI::ITopbar* b) { return b->setAudio(false, true); }, "iconAudio", "Collapsed", "1"},
      {"setAudio(true, true)", [](MMI::ITopbar* b) { return b->setAudio(true, true); }, "iconAudio", "Visible", "1"},
      {"setAudio(false, false)", [](MMI::ITopbar* b) { return b->setAudio(false, false); }, "iconAudio", "Visible", "0"},
      {"setBluetooth(false, false)", [](MMI::ITopbar* b) { return b->setBluetooth(false, false); }, "iconBluetooth",
       "Visible", "0"},
      {"setBluetooth(false, true)", [](MMI::ITopbar* b) { return b->setBluetooth(false, true); }, "iconBluetooth",
       "Collapsed", "0"},
      {"setNewMessage(true)", [](MMI::ITopbar* b) { return b->setNewMessage(true); }, "iconNewMessage", "Visible", "0"},
      {"setNewMessage(false)", [](MMI::ITopbar* b) { return b->setNewMessage(false); }, "iconNewMessage", "Visible",
       "1"},
      {"setCall(false)", [](MMI::ITopbar* b) { return b->setCall(false); }, "iconCall", "Visible", "0"},
      {"setCall(true)", [](MMI::ITopbar* b) { return b->setCall(true); }, "iconCall", "Visible", "1"},
      {"setSms(false)", [](MMI::ITopbar* b) { return b->setSms(false); }, "iconSms", "Visible", "0"},
      {"setAlarm(false)", [](MMI::ITopbar* b) { return b->setAlarm(false); }, "iconAlarm", "Visible", "0"},
  };
  // State carries over from row to row: setBluetooth(false, true) expects opacity 0 because the
  // row before it set that, and collapsing leaves the opacity alone. Reordering the rows would
  // change the expected values.
  for (const Row& row : rows) {
    EXPECT_EQ(Call(row.call), S_OK) << row.operation;
    EXPECT_EQ(Of(row.element, "Visibility"), row.visibility) << row.operation;
    EXPECT_EQ(Of(row.element, "Opacity"), row.opacity) << row.operation;
  }
}

TEST_F(TopbarTest, TextsGoToTheirBlocksAndTheMissingShadowIsLogged) {
  EXPECT_EQ(Call([](MMI::ITopbar* bar) { return bar->setDateTime(L"12-12-12 22:30"); }), S_OK);
  EXPECT_EQ(Call([](MMI::ITopbar* bar) { return bar->setTemperature(L"-4.5"); }), S_OK);
  // Reading the log here also empties it, so the entry found below belongs to setAppName alone.
  EXPECT_TRUE(NewLogEntries().empty());
  EXPECT_EQ(Call([](MMI::ITopbar* bar) { return bar->setAppName(L"Diagnose"); }), S_OK);
  // The missing shadow costs one log entry, not the result: setAppName still answers S_OK and
  // lblApp still gets its text.
  EXPECT_EQ(NewLogEntries(), (std::vector<std::string>{"Topbar: setTextBlockText can't find item lblAppShadow"}));
  EXPECT_EQ(Of("lblDateTime", "Text"), "12-12-12 22:30");
  EXPECT_EQ(Of("lblTemperature", "Text"), "-4.5");
  EXPECT_EQ(Of("lblApp", "Text"), "Diagnose");
}

TEST_F(TopbarTest, TheInterfaceQueryAnswersItsOwnIdentifierAndRefusesOthers) {
  // The smart pointers live inside the lambda, so the references they hold are also released on
  // the page's thread.
  OnUi([&] {
    XRPtr<MMI::ITopbar> again;
    EXPECT_EQ(bar_->QueryInterface(MMI::IID_ITopbar, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again.Get(), bar_);
    XRPtr<IXRControl> control;
    EXPECT_EQ(bar_->QueryInterface(IID_IXRControl, reinterpret_cast<void**>(&control)), S_OK);
    EXPECT_EQ(bar_->QueryInterface(MMI::IID_ITopbar, nullptr), E_POINTER);
    void* other = nullptr;
    // The refusal is E_FAIL and not COM's usual E_NOINTERFACE, so a caller that compares with the
    // latter would miss it.
    EXPECT_EQ(bar_->QueryInterface(MMI::IID_IButtonList, &other), E_FAIL);
    EXPECT_EQ(other, nullptr);
  });
}

}  // namespace
}  // namespace panelcoretest
