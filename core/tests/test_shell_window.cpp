// The main window: hiding on WM_CLOSE, the accelerators, the About box and
// a failing start of the program entry.
#include "shell_fixture.h"

#include <thread>

namespace tqvtest {
namespace {

// Must match the identifier of the dialog template in the resources of the running executable,
// from which DialogBox loads it.
constexpr int kAboutDialog = 103;

TEST(MainWindow, CloseWithoutShutDownOnlyHides) {
  ShellRunner shell;
  shell.Start();
  (void)CMainApplication::CallFunction(FX_INT_SHOW_MAINWINDOW, nullptr);
  // The window must be visible first, or finding it hidden after WM_CLOSE would prove nothing.
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(shell.MainWindow()) != FALSE; }));
  // SendMessage returns only after the window procedure has handled the message, so the checks
  // below need no waiting.
  EXPECT_EQ(SendMessage(shell.MainWindow(), WM_CLOSE, 0, 0), static_cast<LRESULT>(TM_SUCCESS));
  EXPECT_FALSE(IsWindowVisible(shell.MainWindow()));
  EXPECT_TRUE(IsWindow(shell.MainWindow()));
  EXPECT_FALSE(shell.LoopEnded());
  // Hiding must not tell the modules to stop.
  EXPECT_TRUE(EntriesOf(hu::placeholder::Journal(), Call::Message, TM_INT_STOPMODULE).empty());
}

TEST(MainWindow, CtrlQDoesNothingAndCtrlAOpensTheCentredAboutBox) {
  ShellRunner shell;
  shell.Start();
  HWND main = shell.MainWindow();
  SetFocus(main);
  const size_t journalBefore = hu::placeholder::Journal().size();

  ASSERT_TRUE(hu::InjectKey("ctrl+q"));
  // A module message posted behind the keys: once it arrived, the keys were
  // handled by the same loop.
  CScriptedPresenter* marker = shell.Presenter(FACADE_ALGORITHM, "CTQVPresenter");
  ASSERT_NE(marker, nullptr);
  constexpr UINT kMarker = 1740;
  // Posted straight to the facade window with the presenter in wParam, past the registry, so no
  // subscription is needed.
  PostMessage(shell.Facade(FACADE_ALGORITHM)->FacadeWindow(), kMarker, reinterpret_cast<WPARAM>(marker), 0);
  ASSERT_TRUE(WaitFor([] { return !EntriesOf(hu::placeholder::Journal(), Call::Message, kMarker).empty(); }));
  EXPECT_FALSE(shell.LoopEnded());
  // A modal box would have disabled the main window, so this also shows that ctrl+q opened none.
  EXPECT_TRUE(IsWindowEnabled(main));
  EXPECT_FALSE(IsWindowVisible(main));
  EXPECT_EQ(hu::placeholder::Journal().size(), journalBefore + 1);  // the marker only

  SetFocus(main);
  ASSERT_TRUE(hu::InjectKey("ctrl+a"));
  // The modal About box disables its owner while it runs.
  ASSERT_TRUE(WaitFor([&] { return !IsWindowEnabled(main); }));
  // The focus is on a control inside the box, so its parent is the box itself.
  HWND dialog = GetParent(GetFocus());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(GetParent(dialog), main);
  RECT owner = {};
  RECT box = {};
  GetClientRect(main, &owner);
  GetWindowRect(dialog, &box);
  const LONG width = box.right - box.left;
  const LONG height = box.bottom - box.top;
  // A client rectangle starts at 0, so `right` is the owner's width. With an owner 800 wide and a
  // box 300 wide, the left edge would be 250; with an owner 100 wide the formula gives -100, which
  // is raised to 0.
  EXPECT_EQ(box.left, std::max<LONG>(0, (owner.right - width) / 2));
  EXPECT_EQ(box.top, std::max<LONG>(0, (owner.bottom - height) / 2));

  PostMessage(dialog, WM_CLOSE, 0, 0);
  // Both conditions matter: the box must be gone and its owner must accept input again.
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog) && IsWindowEnabled(main); }));
  EXPECT_FALSE(shell.LoopEnded());
}

// The About box run by itself: the centring rule for owners of several
// sizes, OK and Cancel leave it open, WM_CLOSE ends it with 16.
TEST(AboutBox, CentresInTheOwnerAndEndsOnlyOnClose) {
  ShellRunner shell;
  shell.Start();
  // Sizes from roomy to small. The odd ones test the rounding: 501 less a box of 300 leaves 201,
  // and the half is cut to 100.
  const struct {
    int ownerWidth, ownerHeight;
  } owners[] = {{800, 480}, {501, 301}, {100, 100}, {241, 121}};
  for (const auto& row : owners) {
    std::atomic<HWND> dialog{nullptr};
    std::atomic<HWND> ownerWindow{nullptr};
    INT_PTR result = 0;
    RECT box = {};
    // DialogBox returns only when the box ends, so it needs a thread of its own. The owner is
    // created there too, since a window's messages are handled by the thread that made it.
    std::thread runner([&] {
      HWND owner = CreateWindow(L"STATIC", L"owner", WS_POPUP, 0, 0, row.ownerWidth, row.ownerHeight, nullptr,
                                nullptr, nullptr, nullptr);
      ownerWindow = owner;
      result = DialogBox(GetModuleHandle(static_cast<LPCWSTR>(nullptr)), MAKEINTRESOURCE(kAboutDialog), owner,
                         AboutDlgProc);
      DestroyWindow(owner);
    });
    // DialogBox disables the owner while the box runs, so a disabled owner signals that it has
    // opened. The handle is tested first because the thread may not have created the window yet.
    ASSERT_TRUE(WaitFor([&] { return ownerWindow.load() && !IsWindowEnabled(ownerWindow); }));
    dialog = GetParent(GetFocus());
      GetWindowRect(dialog, &box);
    RECT client = {};
    GetClientRect(ownerWindow, &client);
    const LONG width = box.right - box.left;
    const LONG height = box.bottom - box.top;
    EXPECT_EQ(box.left, std::max<LONG>(0, (client.right - width) / 2)) << row.ownerWidth;
    EXPECT_EQ(box.top, std::max<LONG>(0, (client.bottom - height) / 2)) << row.ownerHeight;
    // Sent, not posted: both commands have been handled before the next line checks that the box
    // is still there.
    SendMessage(dialog, WM_COMMAND, IDOK, 0);
    SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(IsWindow(dialog));
    PostMessage(dialog, WM_CLOSE, 0, 0);
    // `result` is a plain variable written by the thread, so it may be read only after the join.
    runner.join();
    EXPECT_EQ(result, WM_CLOSE);
  }
}

TEST(ProgramEntry, FailingClassRegistrationReturnsZeroWithoutFacades) {
  hu::TempDeviceRoot root;
  hu::placeholder::ResetScript();
  std::atomic<int> made{0};
  for (size_t i = 0; i < FACADE_COUNT; ++i) {
    const auto index = static_cast<FacadeIndex>(i);
    // Each factory is wrapped: `real` takes the current one before it is replaced, and the wrapper
    // counts the call and passes it on. A start that does reach the facades would thus work
    // normally but leave `made` above 0.
    hu::SetFacadeFactory(index, [&made, real = hu::CurrentFacadeFactory(index)] {
      ++made;
      return real();
    });
  }
  WNDCLASS taken = {};
  taken.lpfnWndProc = DefWindowProc;
  taken.lpszClassName = L"__TQVPELMARIS_WINDOW_CLASS__";
  // Occupies the class name in advance, so that the program's own registration under this name
  // fails.
  ASSERT_NE(RegisterClass(&taken), 0);

  // Starts at -1 so that the expected 0 can only come from WinMain.
  int exitCode = -1;
  std::thread program([&] { exitCode = WinMain(GetModuleHandle(static_cast<LPCWSTR>(nullptr)), nullptr, nullptr, SW_SHOW); });
  program.join();
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(made.load(), 0);
  EXPECT_TRUE(hu::placeholder::Journal().empty());
  delete CMainApplication::Instance();
  // The wrappers hold a reference to the local `made`, so they must be gone before the test
  // returns. The class name is freed for the same reason: both outlast the test within the
  // process.
  hu::ResetFacadeFactories();
  UnregisterClass(L"__TQVPELMARIS_WINDOW_CLASS__", nullptr);
}

}  // namespace
}  // namespace tqvtest
