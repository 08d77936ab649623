// The warnings module loaded by the harness's host: warnings handed over
// through the export AddWarning as the home screen does, the buttons of
// the page, the unread counter of the model after every step, and the
// delete question answered through Postbag with the host's relay on.
#include <modhost/module_host.h>
#include <modhost/page_picture.h>

#include <panelcore/model.h>

#include <xaml/xr_test.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Lines = std::vector<std::string>;

class WarningsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("HEADUNIT_ROOT");
    host_ = std::make_unique<modhost::ModuleHost>();
    ASSERT_TRUE(host_->Error().empty()) << host_->Error();
    host_->OverrideAppName(MMI::REEFLINEID, L"Reefline");
    host_->OverrideAppName(MMI::WAYLINEID, L"Wayline");
    ASSERT_NE(host_->Load(L"Warnings"), nullptr) << host_->Error();
    add_ = reinterpret_cast<PFN_AddWarning>(GetProcAddressW(host_->Find(L"Warnings")->library, L"AddWarning"));
    ASSERT_NE(add_, nullptr);
    host_->Log().Take();
  }
  void TearDown() override { host_.reset(); }

  void Add(MMI::ModuleID module, const std::wstring& text) {
    add_(module, text);
    host_->Settle();
  }
  static std::string Get(const std::string& element, const std::string& property,
                         const std::string& page = "Warnings") {
    const std::string answer = hu::xaml::Command("get " + element + " " + property + " host=" + page);
    if (answer == "OK") return "";
    return answer.rfind("OK ", 0) == 0 ? answer.substr(3) : "<missing>";
  }
  bool Visible(const std::string& element) { return Get(element, "Visibility") == "Visible"; }
  void Click(const std::string& element, const std::string& page = "Warnings") {
    ASSERT_EQ(hu::xaml::Command("click " + element + " host=" + page).substr(0, 2), "OK") << element;
    host_->Settle();
  }
  static int Unread() { return MMI::Model::getInstance()->getNumberOfUnreadWarnings(); }

  std::unique_ptr<modhost::ModuleHost> host_;
  PFN_AddWarning add_ = nullptr;
};

TEST_F(WarningsTest, AWarningBecomesTheFirstRowWithItsModulesIconAndTime) {
  for (const char* button : {"pbDetails", "pbGoto", "pbDelete", "pbPrev", "pbNext", "pbCancel", "pnlWarningTxt"}) {
    EXPECT_FALSE(Visible(button)) << button;
  }
  const uint64_t added = MMI::Model::getInstance()->getUtcNow();
  Add(MMI::REEFLINEID, L"x");
  EXPECT_EQ(Unread(), 1);
  for (const char* button : {"pbDetails", "pbGoto", "pbDelete"}) EXPECT_TRUE(Visible(button)) << button;

  Click("pbDetails");
  EXPECT_EQ(Get("txtWarning", "Text"), "x");
  EXPECT_NE(Get("pbIcon", "Source").find("itemReefline.png"), std::string::npos);
  MMI::Model* model = MMI::Model::getInstance();
  const std::wstring time = model->getLocalTimeString(added, model->getTimeFormat(true));
  EXPECT_FALSE(time.empty());
  EXPECT_EQ(Get("lblView", "Text"), hu::WideToUtf8(time));
  EXPECT_FALSE(Visible("pnlWarnings"));
  EXPECT_TRUE(Visible("pnlWarningTxt") && Visible("pbCancel") && !Visible("pbDetails"));
  EXPECT_EQ(Unread(), 0);

  Click("pbGoto");
  EXPECT_EQ(host_->Log().Take(), Lines{"appchange target=6 flag=0"});
}

TEST_F(WarningsTest, AModuleTheHostDoesNotKnowGetsTheUnknownIcon) {
  Add(static_cast<MMI::ModuleID>(17), L"who");
  Click("pbDetails");
  EXPECT_NE(Get("pbIcon", "Source").find("itemUnknown.png"), std::string::npos);
}

// Each step, then the unread counter, the detail shown and the step buttons.
TEST_F(WarningsTest, TheUnreadCounterFollowsEveryStep) {
  struct Step {
    const char* action;  // "add:<text>", a button, or "answer:<wParam>"
    int unread;
    const char* shown;  // txtWarning, "" when not checked
    bool prev, next;
  };
  // A new row goes in at 0 and the selection stays with its row.
  const Step steps[] = {
      {"add:a", 1, "", false, false},
      {"add:b", 2, "", false, false},
      {"add:c", 3, "", false, false},      // rows c b a, "a" selected
      {"pbDetails", 2, "a", true, false},
      {"pbCancel", 2, "", false, false},
      {"pbDetails", 2, "a", true, false},  // opened twice: counted once
      {"pbPrev", 1, "b", true, true},
      {"pbPrev", 0, "c", false, true},
      {"pbNext", 0, "b", true, true},
      {"answer:0", 0, "b", true, true},      // the question's second button
      {"answer:2125", 0, "", false, false},  // deletes read "b"; rows c a, "c" selected
      {"add:d", 1, "", false, false},        // rows d c a
      {"answer:2125", 1, "", false, false},  // deletes read "c"; "d" selected
      {"answer:2125", 0, "", false, false},  // deletes unread "d"
      {"pbDetails", 0, "a", false, false},
      {"answer:2125", 0, "", false, false},  // the last one
      {"answer:2125", 0, "", false, false},  // nothing left: nothing happens
  };
  for (const Step& step : steps) {
    const std::string action = step.action;
    SCOPED_TRACE(action);
    if (action.rfind("add:", 0) == 0) {
      Add(MMI::WAYLINEID, hu::Utf8ToWide(action.substr(4)));
    } else if (action.rfind("answer:", 0) == 0) {
      host_->Post(MMI::WARNINGSID, MMI::MSG_POPUPRESULT, std::stoul(action.substr(7)));
    } else {
      Click(action);
    }
    EXPECT_EQ(Unread(), step.unread);
    if (*step.shown) {
      EXPECT_EQ(Get("txtWarning", "Text"), step.shown);
    }
    EXPECT_EQ(Visible("pbPrev"), step.prev);
    EXPECT_EQ(Visible("pbNext"), step.next);
  }
  EXPECT_FALSE(Visible("pbDetails") || Visible("pbGoto") || Visible("pbDelete"));
}

TEST_F(WarningsTest, DeleteAsksTheQuestionAsAnUntimedPopup) {
  host_->SetRelay(false);
  Add(MMI::REEFLINEID, L"x");
  Click("pbDelete");
  EXPECT_EQ(host_->Log().Take(),
            Lines{"popup module=5 category=4 priority=0 window=view icon=\"\\\\popupWarnings.png\" title=\"Warnings\" "
                  "text=\"Delete warning message?\" buttons=3 values=84d,0,0 countdown=0 urgent=0"});
  EXPECT_EQ(Unread(), 1);  // asking deletes nothing
}

TEST_F(WarningsTest, WarningsStillListedAtUnloadingAreFreed) {
  Add(MMI::REEFLINEID, L"one");
  Add(MMI::WAYLINEID, L"two");
  EXPECT_TRUE(host_->Close());  // the leak checker names a reference left behind
}

TEST_F(WarningsTest, ThePageWithTwoWarningsMatchesItsGolden) {
  Add(MMI::REEFLINEID, L"Reefer temperature above the set point");
  Add(MMI::WAYLINEID, L"No-entry zone ahead: Old town");
  const auto picture = host_->Root() / "warnings.png";
  ASSERT_EQ(modhost::RenderPage("Warnings", picture), "");
  const modhost::PictureComparison compared =
      modhost::ComparePage("Warnings", picture, std::filesystem::path(WARNINGS_GOLDEN) / "warnings_page.png");
  EXPECT_TRUE(compared.same) << compared.differingPixels << " pixels differ " << compared.problem;
}

// With Postbag loaded and the relay on, as the home screen runs them.
TEST_F(WarningsTest, APopupWithAPriorityShowsInPostbagAndItsDeleteQuestionDeletes) {
  ASSERT_NE(host_->Load(L"Postbag"), nullptr) << host_->Error();
  ASSERT_NE(host_->Load(L"MMITest"), nullptr) << host_->Error();
  host_->showPopup(MMI::MMITESTID, static_cast<MMI::WarningMsgCategory>(1), static_cast<MMI::warningPriority>(2),
                   host_->ViewWindow(MMI::MMITESTID), L"\\popupMMITest.png", L"MMITest", L"Brake check due",
                   static_cast<MMI::PostbagButtons>(0), 1, 0, 0, 0, static_cast<MMI::PostbagUrgent>(0));
  host_->Tick(1);
  EXPECT_EQ(Get("lblBody", "Text", "Postbag"), "Brake check due");
  EXPECT_EQ(Unread(), 1);
  Click("Button1", "Postbag");

  Click("pbDetails");
  EXPECT_EQ(Get("txtWarning", "Text"), "Brake check due");
  EXPECT_NE(Get("pbIcon", "Source").find("itemMMITest.png"), std::string::npos);
  Click("pbDelete");
  host_->Tick(1);
  EXPECT_EQ(Get("lblBody", "Text", "Postbag"), "Delete warning message?");
  EXPECT_EQ(Get("Button2Grid", "Visibility", "Postbag"), "Visible");
  Click("Button1", "Postbag");
  EXPECT_FALSE(Visible("pbDetails"));
  EXPECT_FALSE(Visible("pnlWarningTxt"));
}

}  // namespace
