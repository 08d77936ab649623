// The popup module loaded by the harness's host: records handed over
// through the export AddMessage as the home screen does, ticks of manual
// time, clicks on the page, and the answers posted to a window of the test.
#include <modhost/module_host.h>
#include <modhost/page_picture.h>

#include <panelcore/base_app.h>
#include <panelcore/model.h>

#include <platform/text.h>
#include <xaml/xr_test.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every test gets its own host with Postbag freshly loaded and a window to receive answers, so no
// queue or shown record carries over from one test to the next.
class PostbagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("HEADUNIT_ROOT");
    host_ = std::make_unique<modhost::ModuleHost>();
    ASSERT_TRUE(host_->Error().empty()) << host_->Error();
    ASSERT_NE(host_->Load(L"Postbag"), nullptr) << host_->Error();
    add_ = reinterpret_cast<PFN_AddMessage>(GetProcAddressW(host_->Find(L"Postbag")->library, L"AddMessage"));
    ASSERT_NE(add_, nullptr);
    // The class name stays registered for the process, so registering it again in a later test can
    // fail; that result is ignored and the window's creation is what counts.
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = L"PostbagTestWindow";
    (void)RegisterClass(&wc);
    window_ = CreateWindow(L"PostbagTestWindow", L"asker", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    // Drops the lines logged while loading, so that a test compares just those it caused.
    host_->Log().Take();
  }
  void TearDown() override {
    // The host goes first: records still held by the module may point to window_, which must
    // outlive them.
    host_.reset();
    if (window_) DestroyWindow(window_);
  }

  // The tests fill this by position, so the order of the fields matters: {L"ask", 0, 0, 2, true}
  // is untimed, not urgent, has button set 2 and answers to the test window.
  struct Spec {
    std::wstring header;
    int countdown = 0;
    int urgent = 0;
    int buttons = 0;
    bool withWindow = false;
    std::wstring icon = L"\\popupMMITest.png";
  };
  // Built as the home screen builds it and handed over on this thread.
  LRESULT Add(const Spec& spec) {
    auto* record = new MMI::PostbagData;
    record->name = spec.header;
    record->text = L"body of " + spec.header;
    record->buttons = static_cast<MMI::PostbagButtons>(spec.buttons);
    // Three different values let the answer tell which button was pressed.
    record->value1 = 0x11;
    record->value2 = 0x22;
    record->value3 = 0x33;
    record->countdown = spec.countdown;
    record->urgent = static_cast<MMI::PostbagUrgent>(spec.urgent);
    record->window = spec.withWindow ? window_ : nullptr;
    record->icon = spec.icon;
    // The module owns the record from this call on and may already have deleted it on return, so
    // it is not read again.
    const LRESULT result = add_(record);
    host_->Settle();
    return result;
  }
  // A bare "OK" is an empty value and "OK text" yields the text. Any other answer becomes
  // "<missing>", so a failed query cannot pass for an empty property.
  static std::string Get(const std::string& element, const std::string& property) {
    const std::string answer = hu::xaml::Command("get " + element + " " + property + " host=Postbag");
    if (answer == "OK") return "";
    return answer.rfind("OK ", 0) == 0 ? answer.substr(3) : "<missing>";
  }
  std::string Shown() { return Get("lblHeader", "Text"); }
  void Click(const std::string& element) {
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // line.
    ASSERT_EQ(hu::xaml::Command("click " + element + " host=Postbag").substr(0, 2), "OK");
    host_->Settle();
  }
  // The answers posted to the test window so far: (wParam, lParam).
  std::vector<std::pair<WPARAM, LPARAM>> Answers() {
    // The loop empties the window's queue, so a second call returns just the answers posted since;
    // other messages are removed and dropped.
    std::vector<std::pair<WPARAM, LPARAM>> out;
    MSG msg;
    while (PeekMessage(&msg, window_, 0, 0, PM_REMOVE)) {
      if (msg.message == MMI::MSG_POPUPRESULT) out.emplace_back(msg.wParam, msg.lParam);
    }
    return out;
  }
  std::vector<std::string> Log() { return host_->Log().Take(); }

  std::unique_ptr<modhost::ModuleHost> host_;
  PFN_AddMessage add_ = nullptr;
  HWND window_ = nullptr;
};

using Lines = std::vector<std::string>;

// With 5 the countdown runs 5, 4, 3, 2, 1 and ends at the fourth tick. With 1 the first tick gives
// 0, which also counts as ended.
TEST_F(PostbagTest, ATimedRecordShownAtOnceEndsWhenItsCountdownReachesOne) {
  // countdown -> ticks it stays (1 and 2 both end at the first tick)
  const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {5, 4}};
  for (const auto& [countdown, ticks] : cases) {
    SCOPED_TRACE(countdown);
    ASSERT_EQ(Add({L"timed", countdown}), 0);
    EXPECT_EQ(Shown(), "timed");
    EXPECT_EQ(Get("lblBody", "Text"), "body of timed");
    const Lines first = Log();
    // Asked for once; afterwards the popup module is the front one.
    EXPECT_TRUE(first.empty() || first == Lines{"appchange target=13 flag=0"});
    // One tick short of the end the record is still shown and the host has been asked for nothing.
    host_->Tick(ticks - 1);
    EXPECT_EQ(Log(), Lines{});
    host_->Tick(1);
    EXPECT_EQ(Log(), Lines{"appchange target=17 flag=0"});
    // With nothing shown and nothing queued, further ticks must not ask for the previous module
    // again.
    host_->Tick(3);
    EXPECT_EQ(Log(), Lines{});
  }
}

TEST_F(PostbagTest, TheFirstRecordBringsThePopupModuleForward) {
  Add({L"first", 5});
  EXPECT_EQ(Log(), Lines{"appchange target=13 flag=0"});
}

TEST_F(PostbagTest, QueuedNormalRecordsFollowInTheOrderAddedOnePerPress) {
  Add({L"shown"});
  for (const wchar_t* header : {L"n1", L"n2", L"n3"}) Add({header});
  Log();
  host_->Tick(10);  // untimed: ticks change nothing
  EXPECT_EQ(Shown(), "shown");
  for (const char* next : {"n1", "n2", "n3"}) {
    Click("Button1");
    EXPECT_EQ(Shown(), next);
  }
  // One popup replaced the other while the module was in front, so the host was not asked to
  // change anything.
  EXPECT_EQ(Log(), Lines{});
  Click("Button1");
  EXPECT_EQ(Log(), Lines{"appchange target=17 flag=0"});
  EXPECT_EQ(Answers(), (std::vector<std::pair<WPARAM, LPARAM>>{}));  // no window: only dismissed
}

// The shown record has countdown 0 and stays through all the ticks, so just the queued one can run
// out.
TEST_F(PostbagTest, ATimedRecordQueuedBehindAnotherGetsTwoMoreAndExpiresUnseen) {
  Add({L"shown"});
  Add({L"timed", 3});
  host_->Tick(3);  // 5 -> 2: still queued
  Add({L"after"});
  host_->Tick(1);  // 2 -> 1: destroyed unseen
  Click("Button1");
  EXPECT_EQ(Shown(), "after");
  // Had the timed record still been queued it would come before "after".
}

// The first record goes back to the front of the normal queue when urgent1 arrives, while urgent2
// has to wait behind urgent1. Each press then takes from the urgent, the timed and last the normal
// queue.
TEST_F(PostbagTest, UrgentRecordsInterruptAndGoBeforeEverythingQueued) {
  Add({L"normal"});
  Add({L"timed", 20});
  Add({L"urgent1", 0, 1});
  EXPECT_EQ(Shown(), "urgent1");
  Add({L"urgent2", 0, 1});
  EXPECT_EQ(Shown(), "urgent1");
  Click("Button1");
  EXPECT_EQ(Shown(), "urgent2");
  Click("Button1");
  EXPECT_EQ(Shown(), "timed");
  Click("Button1");
  EXPECT_EQ(Shown(), "normal");  // the interrupted one, shown again
}

TEST_F(PostbagTest, AnInterruptedTimedRecordGoesBackWithoutTheExtraTwo) {
  Add({L"timed", 5});
  host_->Tick(2);  // 5 -> 3
  Add({L"urgent", 0, 1});
  // Had two been added on going back, the countdown would be 3 + 2 = 5 here and 3 after the last
  // tick, and the record would not end.
  host_->Tick(1);  // queued 3 -> 2
  Click("Button1");
  EXPECT_EQ(Shown(), "timed");
  Log();
  host_->Tick(1);  // shown 2 -> 1: ends
  EXPECT_EQ(Log(), Lines{"appchange target=17 flag=0"});
}

TEST_F(PostbagTest, ButtonsPostTheirValueToTheRecordsWindow) {
  const std::pair<const char*, WPARAM> cases[] = {{"Button1", 0x11}, {"Button2", 0x22}, {"Button3", 0x33}};
  for (const auto& [button, value] : cases) {
    SCOPED_TRACE(button);
    // Set 2 makes all three buttons visible. Each click empties the module again, so the next
    // record is shown at once.
    Add({L"ask", 0, 0, 2, true});
    Click(button);
    EXPECT_EQ(Answers(), (std::vector<std::pair<WPARAM, LPARAM>>{{value, 0}}));
  }
}

// The cases share one page and depend on their order: 5 expects visible grids after 4 and
// collapsed ones after 0.
TEST_F(PostbagTest, TheButtonSetShowsAndCollapsesTheButtonGrids) {
  struct Case {
    int buttons;
    const char* two;
    const char* three;
  };
  // 5 leaves the grids as the record before left them.
  const Case cases[] = {{0, "Collapsed", "Collapsed"}, {1, "Visible", "Collapsed"}, {3, "Visible", "Collapsed"},
                        {2, "Visible", "Visible"},     {4, "Visible", "Visible"},     {5, "Visible", "Visible"},
                        {0, "Collapsed", "Collapsed"}, {5, "Collapsed", "Collapsed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buttons);
    Add({L"set", 0, 0, c.buttons});
    EXPECT_EQ(Get("Button2Grid", "Visibility"), c.two);
    EXPECT_EQ(Get("Button3Grid", "Visibility"), c.three);
    // Dismisses the record; otherwise the next one would wait in the queue and the page would not
    // change.
    Click("Button1");
  }
}

TEST_F(PostbagTest, AShortIconPathShowsTheDefaultIcon) {
  // This path has 4 characters, one fewer than the view accepts.
  const std::pair<std::wstring, std::string> cases[] = {{L"\\a.p", "popupWarnings.png"},
                                                        {L"", "popupWarnings.png"},
                                                        {L"\\popupMMITest.png", "popupMMITest.png"}};
  for (const auto& [icon, shown] : cases) {
    SCOPED_TRACE(shown);
    Spec spec{L"icon"};
    spec.icon = icon;
    Add(spec);
    const std::string source = Get("pApp", "Source");
    // Looks for the file name within the source, so the folder in front of it does not matter.
    EXPECT_NE(source.find(shown), std::string::npos) << source;
    Click("Button1");
  }
}

// At closing the urgent record is shown, the normal queue holds the interrupted one and "normal",
// and the timed queue holds one, so the destructor has both queued and shown records to delete.
TEST_F(PostbagTest, RecordsStillQueuedAtUnloadingAreDestroyedWithTheLogic) {
  Add({L"shown"});
  Add({L"normal"});
  Add({L"timed", 9});
  Add({L"urgent", 0, 1});
  EXPECT_TRUE(host_->Close());  // the sanitizers report what leaks or is freed twice
}

TEST_F(PostbagTest, ThePageWithAThreeButtonPopupMatchesItsGolden) {
  auto* record = new MMI::PostbagData;
  record->name = L"Trailer monitoring";
  record->text = L"The reefer reports a temperature alarm. Stop and check the load?";
  // Set 2 shows both optional grids, so the picture covers all three buttons.
  record->buttons = static_cast<MMI::PostbagButtons>(2);
  add_(record);
  host_->Settle();
  const auto picture = host_->Root() / "postbag.png";
  ASSERT_EQ(modhost::RenderPage("Postbag", picture), "");
  const modhost::PictureComparison compared =
      modhost::ComparePage("Postbag", picture, std::filesystem::path(POSTBAG_GOLDEN) / "postbag_page.png");
  EXPECT_TRUE(compared.same) << compared.differingPixels << " pixels differ " << compared.problem;
}

// The library is loaded without the host's Load, so no PostbagLogic exists and NSAddMessage takes
// its failure path: it deletes the record and returns E_FAIL.
TEST(PostbagNotLoaded, AddMessageReleasesTheRecord) {
  unsetenv("HEADUNIT_ROOT");
  modhost::ModuleHost host;
  ASSERT_TRUE(host.Install(L"Postbag"));
  HMODULE library = LoadLibraryW(L"\\user\\DUNVEL\\Apps\\MMI\\Postbag.dll");
  ASSERT_NE(library, nullptr);
  auto add = reinterpret_cast<PFN_AddMessage>(GetProcAddressW(library, L"AddMessage"));
  ASSERT_NE(add, nullptr);
  auto* record = new MMI::PostbagData;
  record->text = L"nobody shows this";
  EXPECT_EQ(add(record), E_FAIL);  // freed: the leak checker would name it otherwise
  auto getInstance = reinterpret_cast<MMI::BaseApp* (*)()>(GetProcAddressW(library, L"GetInstance"));
  ASSERT_NE(getInstance, nullptr);
  EXPECT_FALSE(getInstance()->Visible());  // no menu entry
  FreeLibrary(library);            // the entry function destroys the object it made
}

}  // namespace
