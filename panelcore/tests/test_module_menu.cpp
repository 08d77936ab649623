// The global menu and the navigation button of a module page, driven as a
// user presses them: the entries by what the host and the model enable,
// each entry's call to the host (under the view lock but for "Exit"), the
// menu closed by any press, and the navigation request.
#include "module_fixture.h"

namespace panelcoretest {
namespace {

class ModuleMenu : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    if (HasFatalFailure()) return;
    module_ = &Start(L"TestMod");
    module_->probe->onMessage = [this](UINT message, WPARAM, LPARAM) {
      std::lock_guard<std::mutex> hold(messagesLock_);
      if (message == WM_LBUTTONDOWN || message == MMI::MMI_MSG_CLICK) messages_.push_back(message);
      return 0;
    };
    host_->lockProbe = [this] { return module_->view()->LockHeldElsewhere(); };
  }
  void TearDown() override {
    host_->lockProbe = {};
    ModuleTest::TearDown();
  }

  // The texts of the open menu's entries.
  static std::vector<std::string> Entries() {
    std::vector<std::string> texts;
    const int count = std::atoi(Get("menuPopup/#0", "Children").c_str());
    for (int i = 0; i < count; ++i) texts.push_back(Get("menuPopup/#0/#" + std::to_string(i), "Text"));
    return texts;
  }

  std::vector<UINT> Messages() {
    std::lock_guard<std::mutex> hold(messagesLock_);
    return std::exchange(messages_, {});
  }
  size_t MessageCount() {
    std::lock_guard<std::mutex> hold(messagesLock_);
    return messages_.size();
  }

  static bool MenuOpen() { return Driver("find menuPopup").rfind("OK", 0) == 0; }
  // The close a press asks for comes as a posted message, after the press.
  static bool MenuCloses() { return Eventually([] { return !MenuOpen(); }); }

  void EnableEverything() {
    host_->dashboardEnabled = true;
    host_->mmiUpdate = true;
    host_->skxUpdate = true;
    model_->enableExitMenuItem(false);
    model_->setGlobalText(MMI::Model::GLOBAL_TEXT_2, L"Install MMI");
    model_->setGlobalText(MMI::Model::GLOBAL_TEXT_3, L"Send firmware");
  }

  Module* module_ = nullptr;
  std::mutex messagesLock_;
  std::vector<UINT> messages_;
};

TEST_F(ModuleMenu, WithNothingEnabledTheMenuHoldsTheHomeEntryOnly) {
  ASSERT_EQ(Driver("click pbApp").rfind("OK", 0), 0u);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Start"}));
  EXPECT_TRUE(host_->Calls().empty());
}

TEST_F(ModuleMenu, EveryEnabledEntryIsListedInItsPlace) {
  EnableEverything();
  ASSERT_EQ(Driver("click pbApp").rfind("OK", 0), 0u);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Start", "Board", "Install MMI", "Send firmware", "Exit"}));
}

TEST_F(ModuleMenu, EachEntryCallsTheHostAndAnyPressClosesTheMenu) {
  EnableEverything();
  const std::string expected[] = {"notifyAppChange 0 0 locked", "notifyAppChange 9 0 locked", "startMMIUpdate locked",
                                  "startSKXUpdate locked", "exit"};
  for (int entry = 0; entry < 5; ++entry) {
    ASSERT_EQ(Driver("click pbApp").rfind("OK", 0), 0u);
    ASSERT_TRUE(MenuOpen());
    // The press that opened the menu reaches the page as well, its click
    // posted: both are taken before the entry's press.
    ASSERT_TRUE(Eventually([this] { return MessageCount() >= 2; })) << entry;
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_LBUTTONDOWN, MMI::MMI_MSG_CLICK})) << entry;
    ASSERT_EQ(Driver("click menuPopup/#0/#" + std::to_string(entry)).rfind("OK", 0), 0u) << entry;
    EXPECT_EQ(host_->Calls().back(), expected[entry]);
    EXPECT_TRUE(MenuCloses()) << entry;
    EXPECT_TRUE(Eventually([this] { return MessageCount() >= 2; }));
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_LBUTTONDOWN, MMI::MMI_MSG_CLICK})) << entry;
  }
  EXPECT_EQ(host_->Calls().size(), 5u);
}

TEST_F(ModuleMenu, APressElsewhereClosesTheMenu) {
  ASSERT_EQ(Driver("click pbApp").rfind("OK", 0), 0u);
  ASSERT_TRUE(MenuOpen());
  ASSERT_EQ(Driver("click bottomBackGround 400,440").rfind("OK", 0), 0u);
  EXPECT_TRUE(MenuCloses());
  EXPECT_TRUE(host_->Calls().empty());
}

TEST_F(ModuleMenu, TheNavigationButtonAsksForTheNavigationOnlyWhenItIsAvailable) {
  LoadStandIn();
  ASSERT_EQ(Driver("click btnGlobal").rfind("OK", 0), 0u);
  EXPECT_TRUE(host_->Calls().empty());
  WriteState("navigation=1\n");
  MMI::ApplicationStatus::updateValues();
  ASSERT_EQ(Driver("click btnGlobal").rfind("OK", 0), 0u);
  EXPECT_EQ(host_->Calls(), (std::vector<std::string>{"notifyAppChange 20 0"}));
}

}  // namespace
}  // namespace panelcoretest
