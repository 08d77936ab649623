// The HMI facade in the running shell (its window on the main thread) and
// on its own: the window procedure's order of tests, Command's rules, the
// head unit's notices through the TruComm3P stand-in, close and clean-up.
#include <gtest/gtest.h>
#include <hmi/hmi_facade.h>
#include <hmi/trucomm_client.h>
#include <platform/sim.h>

#include "hmi_test_support.h"
#include "shell_fixture.h"

namespace {

using hmitest::PresenterCall;
using hmitest::PresenterCalls;
using hmitest::RecordingPresenter;

// Checks CHmiModuleFacade through presenters that write their calls into a journal, so that
// receiver, order and thread can be read back afterwards. The fixture gives the shell a factory
// for the facade, starts the shell, and the tests then drive the facade by window messages, by
// Command and by the application's CallFunction. The last two tests build the facade without a
// shell. The journal is shared, so it has to be cleared before the step whose calls are counted.
constexpr char kHmi[] = "C_HMI_Presenter";
constexpr char kInterface[] = "C_InterfacePresenter";

// Recording presenters that accept the framework's module messages.
class RecordingFactory : public CHmiPresenterFactory {
 public:
  CBasePresenter* NewHmiPresenter() override { return hmi = Accepting(kHmi); }
  CBasePresenter* NewInterfacePresenter() override { return iface = Accepting(kInterface); }
  // Both pointers are borrowed: the facade deletes the presenters, so after WM_CLOSE or
  // DestroyPresenters they dangle and must not be used.
  RecordingPresenter* hmi = nullptr;
  RecordingPresenter* iface = nullptr;

 private:
  static RecordingPresenter* Accepting(const char* name) {
    auto* presenter = new RecordingPresenter(name);
    // The answers are set at creation because the presenters come into being while the shell
    // starts, before a test can reach them. A later AnswerMessage for the same message replaces
    // the answer, which the failing start below relies on.
    for (UINT message : {TM_INT_CONFIGUREMODULE, TM_INT_STARTMODULE, TM_INT_STOPMODULE}) {
      presenter->AnswerMessage(message, TM_SUCCESS);
    }
    return presenter;
  }
};

class HmiFacadeInShell : public ::testing::Test {
 protected:
  void SetUp() override {
    hmitest::ClearPresenterJournal();
    // Has to come before Start, which gets the facade from this factory.
    hu::SetFacadeFactory(FACADE_HMI, [this] { return new CHmiModuleFacade(factory_); });
    shell_.Start();
    facade_ = dynamic_cast<CHmiModuleFacade*>(shell_.App()->Facade(FACADE_HMI));
    ASSERT_NE(facade_, nullptr);
    window_ = facade_->FacadeWindow();
    // Drops what start-up wrote, so that the tests count only their own calls.
    hmitest::ClearPresenterJournal();
  }

  // Declared before shell_ and so destroyed after it, since the shell's facade was built on this
  // factory.
  RecordingFactory factory_;
  tqvtest::ShellRunner shell_;
  CHmiModuleFacade* facade_ = nullptr;
  HWND window_ = nullptr;
};

// One message and its expected delivery. The field value is read only for wParamKind 0, and the
// delivered fields only when receiver is set.
struct WindowCase {
  const char* what;
  UINT message;
  int wParamKind;  // 0 the value, 1 the interface presenter, 2 a pointer the facade does not own
  WPARAM value;
  LPARAM lParam;
  LRESULT answer;
  const char* receiver;  // null: nobody
  DWORD deliveredId;
  LPARAM deliveredData;
};

// Outside 1125 to 5118 the interface presenter gets wParam as its data: 1124 with wParam 9 arrives
// as id 1124, data 9. Inside the range wParam is the receiver's address and lParam the data, so
// 1125 with lParam 77 arrives as data 77. WM_TIMER also lies below 1125 but goes to the HMI
// presenter, so it must be told apart before the range rule applies.
TEST_F(HmiFacadeInShell, TheWindowProcedureRoutesEachKindOfMessage) {
  // Its address stands for a presenter the facade never made, so the facade has to compare
  // pointers before it calls through one.
  int foreign = 0;
  const WindowCase cases[] = {
      {"below the module range", 1124, 0, 9, 0, 0, kInterface, 1124, 9},
      {"above the module range", 5119, 0, 9, 0, 0, kInterface, 5119, 9},
      {"first module message", 1125, 1, 0, 77, TM_SUCCESS, kInterface, 1125, 77},
      {"last module message", 5118, 1, 0, 78, TM_SUCCESS, kInterface, 5118, 78},
      {"module message for a stranger", 1500, 2, 0, 79, 0, nullptr, 0, 0},
      {"timer", WM_TIMER, 0, 1030, 0, TM_SUCCESS, kHmi, WM_TIMER, 1030},
  };
  for (const WindowCase& c : cases) {
    hmitest::ClearPresenterJournal();
    const WPARAM wParam = c.wParamKind == 1   ? reinterpret_cast<WPARAM>(factory_.iface)
                          : c.wParamKind == 2 ? reinterpret_cast<WPARAM>(&foreign)
                                              : c.value;
    EXPECT_EQ(SendMessage(window_, c.message, wParam, c.lParam), c.answer) << c.what;
    const auto delivered = PresenterCalls("HandleMessage");
    if (c.receiver == nullptr) {
      EXPECT_TRUE(delivered.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(delivered.size(), 1u) << c.what;
    EXPECT_EQ(delivered[0].presenter, c.receiver) << c.what;
    EXPECT_EQ(delivered[0].id, c.deliveredId) << c.what;
    EXPECT_EQ(delivered[0].data, c.deliveredData) << c.what;
    // SendMessage runs the window procedure on the thread that owns the window, whichever thread
    // sends.
    EXPECT_EQ(delivered[0].threadId, shell_.ShellThreadId()) << c.what;
  }
}

TEST_F(HmiFacadeInShell, CommandsAndFunctionsGoToTheHmiPresenterFirst) {
  // An error from the HMI presenter ends the command: it becomes the answer, and the interface
  // presenter is not asked.
  factory_.hmi->AnswerMessage(TM_INT_STARTMODULE, TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(facade_->Command(FX_INT_STARTPRESENTER, nullptr), TM_ERR_GENERIC_ERROR);
  EXPECT_TRUE(PresenterCalls("HandleMessage", kInterface).empty());
  EXPECT_EQ(PresenterCalls("HandleMessage", kHmi).size(), 1u);

  hmitest::ClearPresenterJournal();
  EXPECT_EQ(facade_->Command(FX_INT_CONFIGUREPRESENTER, nullptr), TM_SUCCESS);
  EXPECT_EQ(PresenterCalls("HandleMessage", kInterface).at(0).id, TM_INT_CONFIGUREMODULE);

  // A function neither serves, then one the interface presenter serves,
  // then one the HMI presenter serves.
  factory_.iface->AnswerFunction(FX_HMI_REQUEST_NAVIGATION, TM_SUCCESS);
  factory_.hmi->AnswerFunction(FX_HMI_BACK, 1260);
  hmitest::ClearPresenterJournal();
  EXPECT_EQ(shell_.App()->CallFunction(FX_HMI_SHOW_VKR, nullptr), TM_NOT_MINE);
  // TM_NOT_MINE is the answer only after both presenters have been asked.
  EXPECT_EQ(PresenterCalls("HandleFunction").size(), 2u);
  EXPECT_EQ(facade_->Command(FX_HMI_REQUEST_NAVIGATION, nullptr), TM_SUCCESS);
  hmitest::ClearPresenterJournal();
  // The HMI presenter's 1260 comes back unchanged and, not being TM_NOT_MINE, stops the search
  // there.
  EXPECT_EQ(facade_->Command(FX_HMI_BACK, nullptr), 1260u);
  EXPECT_TRUE(PresenterCalls("HandleFunction", kInterface).empty());
}

TEST_F(HmiFacadeInShell, TheHeadUnitsNoticesReachTheInterfacePresenter) {
  TruCommClient client;
  client.ClientInitIPC(nullptr, window_, 3);
  // 0x5414 is 21524, above the module range, so the window procedure hands it to the interface
  // presenter with the 5 as data.
  EXPECT_EQ(hu::RunControlCommand("trucomm3p post 0x5414 5"), "OK");
  ASSERT_TRUE(tqvtest::WaitFor([] { return !PresenterCalls("HandleMessage", kInterface).empty(); }));
  const PresenterCall notice = PresenterCalls("HandleMessage", kInterface).front();
  EXPECT_EQ(notice.id, 0x5414u);
  EXPECT_EQ(notice.data, 5);
  EXPECT_EQ(notice.threadId, shell_.ShellThreadId());
}

TEST_F(HmiFacadeInShell, CloseEndsTheMainLoopAndDeletesThePresentersHmiFirst) {
  // The presenters must be gone when SendMessage returns, as the journal is read at once; only the
  // end of the loop is waited for.
  EXPECT_EQ(SendMessage(window_, WM_CLOSE, 0, 0), static_cast<LRESULT>(TM_SUCCESS));
  const auto deleted = PresenterCalls("Deleted");
  ASSERT_EQ(deleted.size(), 2u);
  EXPECT_EQ(deleted[0].presenter, kHmi);
  EXPECT_EQ(deleted[1].presenter, kInterface);
  EXPECT_EQ(deleted[0].threadId, shell_.ShellThreadId());
  // The quit message went to the window's own thread: the shell's loop ends.
  EXPECT_TRUE(tqvtest::WaitFor([this] { return shell_.LoopEnded(); }));
}

TEST(HmiFacade, DestroyingPresentersTwiceIsHarmless) {
  hmitest::ClearPresenterJournal();
  RecordingFactory factory;
  {
    CHmiModuleFacade facade(factory);
    facade.DestroyPresenters();
    // With the destructor at the end of the block this makes three clean-ups, yet each presenter
    // may be deleted only once.
    facade.DestroyPresenters();
    EXPECT_EQ(facade.Command(FX_INT_STARTPRESENTER, nullptr), TM_ERR_GENERIC_ERROR);
    EXPECT_EQ(facade.Command(FX_HMI_BACK, nullptr), TM_NOT_MINE);
  }
  EXPECT_EQ(PresenterCalls("Deleted").size(), 2u);
  EXPECT_EQ(PresenterCalls("Deleted").front().presenter, kHmi);
}

TEST(HmiFacade, InitAnswersTheErrorWhenItsClassCannotBeRegistered) {
  hmitest::ClearPresenterJournal();
  WNDCLASS taken = {};
  taken.lpfnWndProc = DefWindowProc;
  taken.lpszClassName = L"__HMIEAPPLICATION_WINDOW_CLASS__";
  // Holding the name first makes the facade's own registration fail, so Init must stop before it
  // creates a window or initialises a presenter.
  ASSERT_NE(RegisterClass(&taken), 0);
  RecordingFactory factory;
  {
    CHmiModuleFacade facade(factory);
    EXPECT_EQ(facade.Init(nullptr), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    EXPECT_EQ(facade.FacadeWindow(), nullptr);
  }
  // The registration outlasts the test, and a later Init in this process would fail on it.
  UnregisterClass(L"__HMIEAPPLICATION_WINDOW_CLASS__", nullptr);
  EXPECT_TRUE(PresenterCalls("Init").empty());
}

}  // namespace
