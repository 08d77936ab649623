/*
 * Exercises the window layer through its Win32 calls: window lifetime and state, the call journal,
 * painting, built-in controls, dialogs, and keys that become commands. Most tests give MakeWindow
 * the address of a local Handler, which then receives the window's messages, so that handler has
 * to outlive the window. Sent messages run inside the sending call, while posted ones wait until a
 * test drains its queue or a modal dialog's loop does so. The dialog tests share the pointer
 * g_run, which has to be set before a dialog is created. The last test drives a separate child
 * program through the simctl tool and judges it by its output.
 */
#include "journal_test_support.h"
#include "window_test_support.h"

#include <platform/testing.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

using hu::test::Handler;
using hu::test::MakeWindow;

namespace {

Handler Default() {
  return [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); };
}

}  // namespace

TEST(Windows, CreateSendsWmCreateInsideTheCallWithUserDataStillZero) {
  struct Seen {
    bool created = false;
    LONG_PTR userDataAtCreate = -1;
    LPVOID param = nullptr;
    std::wstring name;
  } seen;
  // Only a lambda without captures converts to a window procedure, so the procedure reaches the
  // local results through this static pointer.
  static Seen* s_seen;
  s_seen = &seen;
  WNDCLASS wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_CREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCT*>(l);
      s_seen->created = true;
      // Read while CreateWindow is still running, before the caller has a handle with which to set
      // the value.
      s_seen->userDataAtCreate = GetWindowLongPtr(h, GWL_USERDATA);
      s_seen->param = cs->lpCreateParams;
      s_seen->name = cs->lpszName;
      // The creation parameter picks the outcome: the value 1 answers -1 and refuses the window,
      // while another value, such as the address of token, lets it be made.
      return reinterpret_cast<intptr_t>(cs->lpCreateParams) == 1 ? -1 : 0;
    }
    return DefWindowProc(h, m, w, l);
  };
  wc.lpszClassName = L"__CreateProbe__";
  ASSERT_NE(RegisterClass(&wc), 0);
  // Only the case of the name changes; the rest of the class stays as registered, so the failure
  // can come only from the name.
  wc.lpszClassName = L"__createprobe__";
  EXPECT_EQ(RegisterClass(&wc), 0);  // class names ignore case
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  int token = 0;
  HWND hwnd = CreateWindow(L"__CreateProbe__", L"TQV", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, nullptr, &token);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(seen.created);
  EXPECT_EQ(seen.userDataAtCreate, 0);
  EXPECT_EQ(seen.param, &token);
  EXPECT_EQ(seen.name, L"TQV");
  // The user data carries a full pointer.
  const LONG_PTR pointer = static_cast<LONG_PTR>(0x00007F12345678F0ll);
  // The value has bits set above the lower 32. A store cut to 32 bits would give back 0x345678F0
  // and fail the comparison.
  SetWindowLongPtr(hwnd, GWL_USERDATA, pointer);
  EXPECT_EQ(GetWindowLong(hwnd, GWL_USERDATA), pointer);
  EXPECT_TRUE(DestroyWindow(hwnd));

  // -1 from WM_CREATE fails the creation.
  HWND refused = CreateWindow(L"__CreateProbe__", L"x", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              reinterpret_cast<LPVOID>(1));
  EXPECT_EQ(refused, nullptr);
  // Creation also fails for a class that was never registered, this time with its own error code.
  EXPECT_EQ(CreateWindow(L"NoSuchClass", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST(Windows, CloseThroughDefWindowProcDestroysWithWmDestroyToParentAndChild) {
  std::vector<std::pair<HWND, UINT>> log;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    // Only these two messages are logged, so others sent during the teardown don't disturb the
    // expected order.
    if (m == WM_DESTROY || m == WM_CLOSE) log.emplace_back(w, m);
    return DefWindowProc(w, m, wp, lp);
  };
  HWND parent = MakeWindow(&h);
  HWND child = CreateWindow(L"HuTestWindow", L"", WS_CHILD, 0, 0, 5, 5, parent, reinterpret_cast<HMENU>(5), nullptr,
                            &h);
  ASSERT_NE(child, nullptr);
  // Puts the shared handler into the child's user data too, as its WM_DESTROY is expected in the
  // same log.
  SetWindowLongPtr(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&h));
  EXPECT_EQ(GetParent(child), parent);
  // SendMessage returns only after the handler has run. DefWindowProc answers WM_CLOSE by
  // destroying the window, so both handles are already dead on the next lines.
  EXPECT_EQ(SendMessage(parent, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  // The parent hears WM_DESTROY before its child does, and the child gets no WM_CLOSE of its own.
  std::vector<std::pair<HWND, UINT>> expected{{parent, WM_CLOSE}, {parent, WM_DESTROY}, {child, WM_DESTROY}};
  EXPECT_EQ(log, expected);
  EXPECT_FALSE(DestroyWindow(parent));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(Windows, OnlyTheOwningThreadDestroysAWindow) {
  Handler h = Default();
  HWND hwnd = MakeWindow(&h);
  // Starts as TRUE so that the FALSE checked below must have come from the call.
  BOOL fromOther = TRUE;
  DWORD error = 0;
  std::thread([&] {
    fromOther = DestroyWindow(hwnd);
    // The last error is kept per thread, so it has to be fetched here and not after the join.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(fromOther);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST(Windows, StateCallsAreRecorded) {
  Handler h = Default();
  HWND a = MakeWindow(&h);
  HWND b = MakeWindow(&h);
  HWND child = CreateWindow(L"HuTestWindow", L"", WS_CHILD | WS_VISIBLE, 10, 40, 780, 430, a, nullptr, nullptr, &h);

  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);

  // Visibility: a visible child of a hidden window is not visible.
  EXPECT_FALSE(IsWindowVisible(child));
  // ShowWindow answers whether the window was visible before, not whether it worked: FALSE for
  // this first show, TRUE for the hide below.
  EXPECT_FALSE(ShowWindow(a, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_TRUE(ShowWindow(a, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(a));

  RECT r{};
  // SWP_NOSIZE makes the call ignore the two zero sizes, so only the position changes.
  ASSERT_TRUE(SetWindowPos(a, nullptr, 100, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  ASSERT_TRUE(GetWindowRect(child, &r));
  // The child's place is relative to its parent: 100 + 10 = 110 across and 20 + 40 = 60 down.
  EXPECT_EQ(r.left, 110);
  EXPECT_EQ(r.top, 60);
  ASSERT_TRUE(GetClientRect(child, &r));
  // A client rectangle starts at 0,0, so right and bottom equal the width and height given at
  // creation.
  EXPECT_EQ(r.right, 780);
  EXPECT_EQ(r.bottom, 430);

  // Z-order: topmost stays above, NOTOPMOST and BOTTOM move it back.
  ASSERT_TRUE(SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_TRUE(GetWindowLong(a, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // HWND_TOP raises b only among the windows that are not topmost, so a is still the first.
  ASSERT_TRUE(SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(GetWindow(b, GW_HWNDFIRST), a);
  ASSERT_TRUE(SetWindowPos(a, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_FALSE(GetWindowLong(a, GWL_EXSTYLE) & WS_EX_TOPMOST);
  ASSERT_TRUE(SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(GetWindow(b, GW_HWNDLAST), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDPREV), b);

  EXPECT_TRUE(SetForegroundWindow(b));
  EXPECT_EQ(GetForegroundWindow(), b);
  // The answer is the window that was active before; it is b because SetForegroundWindow activated
  // it as well.
  EXPECT_EQ(SetActiveWindow(a), b);
  EXPECT_EQ(GetActiveWindow(), a);

  // EnableWindow answers whether the window was disabled before, so FALSE is the expected result
  // for an enabled one.
  EXPECT_FALSE(EnableWindow(a, FALSE));  // was enabled
  EXPECT_FALSE(IsWindowEnabled(a));
  EXPECT_TRUE(EnableWindow(a, TRUE));  // was disabled

  EXPECT_TRUE(SetWindowText(b, L"HMI"));
  wchar_t text[3];
  // A buffer of 3 holds two characters and the terminator; the count leaves out the terminator.
  EXPECT_EQ(GetWindowText(b, text, 3), 2);  // truncated and terminated
  EXPECT_STREQ(text, L"HM");
  EXPECT_EQ(GetWindowTextLength(b), 3);

  DestroyWindow(a);
  DestroyWindow(b);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST(Windows, PlaceAndStateCallsAreJournalledOneLineEach) {
  // Has to come before the calls under test, because the journal is read back from this root.
  hu::TempDeviceRoot root;
  Handler h = Default();
  HWND a = MakeWindow(&h);
  // The expected list begins with ShowWindow, so neither creation may show up in it.
  CreateWindow(L"HuTestWindow", L"", WS_CHILD, 0, 0, 10, 10, a, nullptr, nullptr, &h);
  EXPECT_FALSE(ShowWindow(a, SW_SHOW));
  EXPECT_TRUE(SetWindowPos(a, HWND_TOPMOST, 10, 20, 300, 200, SWP_NOACTIVATE));
  EXPECT_TRUE(MoveWindow(a, 1, 2, 3, 4, TRUE));
  RECT r{};
  ASSERT_TRUE(GetWindowRect(a, &r));
  // The right edge is x + cx, here 1 + 3 = 4.
  EXPECT_EQ(r.right, 4);  // the state stays queryable
  EXPECT_TRUE(SetForegroundWindow(a));
  EXPECT_EQ(SetActiveWindow(nullptr), a);
  EXPECT_TRUE(UpdateWindow(a));
  EXPECT_TRUE(DestroyWindow(a));  // its child goes with it, unjournalled
  // A call on a destroyed window is still journalled, with result 0 and a dash for the class.
  EXPECT_FALSE(ShowWindow(a, SW_HIDE));

  const std::string self = hu::ProgramName() + " hwnd=" + std::to_string(reinterpret_cast<intptr_t>(a));
  // Each entry gives the call, program and handle, then the arguments, the class and the result
  // after the arrow. Constants appear as numbers: SW_SHOW is 5, HWND_TOPMOST is -1 and
  // SWP_NOACTIVATE is 0x10. The null handle passed to SetActiveWindow also gets a dash for its
  // class.
  const std::vector<std::string> expected{
      "ShowWindow " + self + " cmd=5 class=HuTestWindow -> 0",
      "SetWindowPos " + self + " after=-1 x=10 y=20 cx=300 cy=200 flags=0x10 class=HuTestWindow -> 1",
      "MoveWindow " + self + " x=1 y=2 cx=3 cy=4 class=HuTestWindow -> 1",
      "SetForegroundWindow " + self + " class=HuTestWindow -> 1",
      "SetActiveWindow " + hu::ProgramName() + " hwnd=0 class=- -> " + std::to_string(reinterpret_cast<intptr_t>(a)),
      "UpdateWindow " + self + " class=HuTestWindow -> 1",
      "DestroyWindow " + self + " class=HuTestWindow -> 1",
      "ShowWindow " + self + " cmd=0 class=- -> 0",
  };
  EXPECT_EQ(hu::test::JournalCalls(root / ".sim/windows/calls.log"), expected);
}

TEST(Windows, InvalidatedVisibleWindowGetsOnePaint) {
  int paints = 0;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_PAINT) {
      ++paints;
      PAINTSTRUCT ps;
      // BeginPaint clears the invalid region. Without it WM_PAINT would be due again and again,
      // and the loops below that drain the queue would not end.
      EXPECT_NE(BeginPaint(w, &ps), nullptr);
      EndPaint(w, &ps);
      return 0;
    }
    return DefWindowProc(w, m, wp, lp);
  };
  HWND hwnd = MakeWindow(&h, WS_POPUP | WS_VISIBLE);
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  EXPECT_EQ(paints, 1);  // shown once
  InvalidateRect(hwnd, nullptr, TRUE);
  // The second call adds to the region that is already invalid, so both lead to a single paint.
  InvalidateRect(hwnd, nullptr, TRUE);
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  EXPECT_EQ(paints, 2);
  InvalidateRect(hwnd, nullptr, TRUE);
  // UpdateWindow sends WM_PAINT straight to the procedure, so the count rises without a pump and
  // nothing is left in the queue.
  UpdateWindow(hwnd);  // paints at once
  EXPECT_EQ(paints, 3);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(hwnd);
}

// ---- child controls -----------------------------------------------------------

TEST(Controls, MultilineEditAppendsAtTheEndAndCountsLines) {
  Handler h = Default();
  HWND main = MakeWindow(&h);
  HWND edit = CreateWindow(L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY,
                           10, 40, 780, 430, main, reinterpret_cast<HMENU>(1000), nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  // For a child window the menu argument of CreateWindow carries its control id, which is how
  // GetDlgItem finds it.
  EXPECT_EQ(GetDlgItem(main, 1000), edit);
  EXPECT_EQ(SendMessage(edit, EM_GETLINECOUNT, 0, 0), 1);  // an empty control has one line
  // The printout's append: select the end, replace the selection.
  for (const wchar_t* line : {L"first\r\n", L"second\r\n", L"third"}) {
    SendMessage(edit, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    SendMessage(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line));
  }
  wchar_t text[64];
  // The three pieces have 7 + 8 + 5 = 20 characters, counting each carriage return and line feed;
  // the terminator is not counted.
  EXPECT_EQ(SendMessage(edit, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text)), 20);
  EXPECT_STREQ(text, L"first\r\nsecond\r\nthird");
  EXPECT_EQ(SendMessage(edit, WM_GETTEXTLENGTH, 0, 0), 20);
  EXPECT_EQ(SendMessage(edit, EM_GETLINECOUNT, 0, 0), 3);
  struct Row {
    int line;
    LRESULT index;
  };
  for (Row r : {Row{0, 0}, Row{1, 7}, Row{2, 15}, Row{3, -1}}) {
    EXPECT_EQ(SendMessage(edit, EM_LINEINDEX, static_cast<WPARAM>(r.line), 0), r.index) << "line " << r.line;
  }
  DWORD start = 0, end = 0;
  SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 20u);
  EXPECT_EQ(end, 20u);
  // Trim as the printout does: the text before line 1 (without its last
  // character) becomes one carriage return.
  SendMessage(edit, EM_SETSEL, 0, SendMessage(edit, EM_LINEINDEX, 1, 0) - 1);
  SendMessage(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"\r"));
  SendMessage(edit, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, L"\r\nsecond\r\nthird");
  EXPECT_EQ(SendMessage(edit, EM_LINEINDEX, 1, 0), 2);
  EXPECT_TRUE(SetWindowText(edit, L"x"));
  EXPECT_EQ(GetWindowTextLength(edit), 1);
  DestroyWindow(main);
}

TEST(Controls, ListAndComboBoxesKeepItemsAndSelection) {
  Handler h = Default();
  HWND main = MakeWindow(&h);
  // The class name is given in lower case on purpose or not, it must still be found, as class
  // names ignore case.
  HWND list = CreateWindow(L"listbox", L"", WS_CHILD, 0, 0, 10, 10, main, reinterpret_cast<HMENU>(1), nullptr, nullptr);
  HWND combo = CreateWindow(L"COMBOBOX", L"", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 10, 10, main,
                            reinterpret_cast<HMENU>(2), nullptr, nullptr);
  ASSERT_TRUE(list && combo);
  // Pairs each box with its own message numbers and error value, so that one sequence of checks
  // serves both kinds.
  struct Ops {
    HWND box;
    UINT add, count, getText, setSel, getSel, reset;
    LRESULT err;
  };
  for (const Ops& o : {Ops{list, LB_ADDSTRING, LB_GETCOUNT, LB_GETTEXT, LB_SETCURSEL, LB_GETCURSEL, LB_RESETCONTENT, LB_ERR},
                       Ops{combo, CB_ADDSTRING, CB_GETCOUNT, CB_GETLBTEXT, CB_SETCURSEL, CB_GETCURSEL, CB_RESETCONTENT,
                           CB_ERR}}) {
    EXPECT_EQ(SendMessage(o.box, o.getSel, 0, 0), o.err);
    // Adding answers the index of the new item, so the first gives 0 and the second 1.
    EXPECT_EQ(SendMessage(o.box, o.add, 0, reinterpret_cast<LPARAM>(L"COM1")), 0);
    EXPECT_EQ(SendMessage(o.box, o.add, 0, reinterpret_cast<LPARAM>(L"COM3")), 1);
    EXPECT_EQ(SendMessage(o.box, o.count, 0, 0), 2);
    EXPECT_EQ(SendMessage(o.box, o.setSel, 1, 0), 1);
    EXPECT_EQ(SendMessage(o.box, o.getSel, 0, 0), 1);
    // Only the indexes 0 and 1 exist, so selecting 5 is an error.
    EXPECT_EQ(SendMessage(o.box, o.setSel, 5, 0), o.err);
    wchar_t text[16] = L"";
    EXPECT_EQ(SendMessage(o.box, o.getText, 1, reinterpret_cast<LPARAM>(text)), 4);
    EXPECT_STREQ(text, L"COM3");
    EXPECT_EQ(SendMessage(o.box, o.getText, 2, reinterpret_cast<LPARAM>(text)), o.err);
    // Empties the box and drops its selection, which also lets the text added to the combo box
    // after the loop become item 0.
    EXPECT_EQ(SendMessage(o.box, o.reset, 0, 0), 0);
    EXPECT_EQ(SendMessage(o.box, o.count, 0, 0), 0);
    EXPECT_EQ(SendMessage(o.box, o.getSel, 0, 0), o.err);
  }
  // A combo box shows its selected item as its text.
  SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Deutsch"));
  SendMessage(combo, CB_SETCURSEL, 0, 0);
  wchar_t text[16];
  GetWindowText(combo, text, 16);
  EXPECT_STREQ(text, L"Deutsch");
  DestroyWindow(main);
}

// ---- dialogs ------------------------------------------------------------------

namespace {

constexpr int kEditId = 1001;
// The radio ids have to stay consecutive, because CheckRadioButton is given only the first and
// last id of the range.
constexpr int kRadio1 = 1010, kRadio2 = 1011, kRadio3 = 1012;
constexpr int kCheck = 1020;
constexpr int kList = 1030;

// Item order matters here: WS_GROUP on the first radio button opens a group that runs until the
// check box, which opens the next one. An automatic radio button therefore affects only the three
// radio buttons.
hu::DialogTemplate SettingsDialog() {
  hu::DialogTemplate d;
  d.title = L"Settings";
  d.cx = 300;
  d.cy = 200;
  d.items = {
      {L"EDIT", L"12", kEditId, WS_BORDER, 10, 10, 100, 20},
      {L"BUTTON", L"One", kRadio1, BS_AUTORADIOBUTTON | WS_GROUP, 10, 40, 80, 20},
      {L"BUTTON", L"Two", kRadio2, BS_AUTORADIOBUTTON, 10, 60, 80, 20},
      {L"BUTTON", L"Three", kRadio3, BS_AUTORADIOBUTTON, 10, 80, 80, 20},
      {L"BUTTON", L"Check", kCheck, BS_AUTOCHECKBOX | WS_GROUP, 10, 100, 80, 20},
      {L"LISTBOX", L"", kList, 0, 10, 120, 80, 60},
      {L"BUTTON", L"OK", IDOK, BS_DEFPUSHBUTTON, 200, 170, 40, 20},
  };
  return d;
}

// What one dialog leaves behind for the test to check: the WM_INITDIALOG and WM_COMMAND messages
// in order of arrival, the creation parameter, and the edit text at the moment OK was pressed.
struct DialogRun {
  std::vector<UINT> messages;
  LPARAM initParam = 0;
  bool ownerDisabledInside = false;
  std::wstring editText;
  HWND owner = nullptr;
};
// A dialog procedure is a plain function without captures, so it finds the record of the running
// test here. It points at a local of that test and must be set anew by each test before its dialog
// is made.
DialogRun* g_run = nullptr;

// TRUE tells the dialog code that a message was handled, FALSE leaves it to the default handling.
// WM_CLOSE is not recorded itself and shows up only as the WM_COMMAND it turns into.
INT_PTR CALLBACK SettingsProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      g_run->messages.push_back(msg);
      g_run->initParam = lParam;
      return TRUE;
    case WM_COMMAND:
      g_run->messages.push_back(msg);
      if (LOWORD(wParam) == IDOK) {
        wchar_t text[32];
        GetDlgItemText(dlg, kEditId, text, 32);
        g_run->editText = text;
        // The text is read before this call, while the edit control still exists; 55 becomes the
        // result of DialogBoxParam.
        EndDialog(dlg, 55);
      }
      if (LOWORD(wParam) == IDCANCEL) EndDialog(dlg, IDCANCEL);
      return TRUE;
    case WM_CLOSE:
      return FALSE;  // the default turns it into IDCANCEL
    default:
      return FALSE;
  }
}

}  // namespace

TEST(Dialogs, DialogBoxRunsModallyUntilEndDialog) {
  DialogRun run;
  g_run = &run;
  Handler h = Default();
  HWND owner = MakeWindow(&h);
  run.owner = owner;
  hu::RegisterDialogTemplate(nullptr, MAKEINTRESOURCE(103), SettingsDialog());
  // The dialog's loop serves the thread's other windows too: a message
  // posted to the owner meanwhile runs inside DialogBox and presses OK.
  int ownerMessages = 0;
  // The window was made with the address of h, so assigning a new function here changes what the
  // existing window runs.
  h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_USER) {
      ++ownerMessages;
      run.ownerDisabledInside = !IsWindowEnabled(owner);
      HWND dlg = reinterpret_cast<HWND>(lp);
      SetDlgItemText(dlg, kEditId, L"done");
      // The click sends WM_COMMAND with IDOK to the dialog, which reads the edit text, so the text
      // has to be set first.
      SendMessage(GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0);
    }
    return DefWindowProc(w, m, wp, lp);
  };
  struct Poster {
    static INT_PTR CALLBACK Proc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
      // Posted, not sent: the owner gets it only once the dialog's own loop is running, which is
      // what this test wants to prove.
      if (msg == WM_INITDIALOG) PostMessage(g_run->owner, WM_USER, 0, reinterpret_cast<LPARAM>(dlg));
      return SettingsProc(dlg, msg, wParam, lParam);
    }
  };
  INT_PTR result = DialogBoxParam(nullptr, MAKEINTRESOURCE(103), owner, Poster::Proc, 77);
  EXPECT_EQ(result, 55);
  EXPECT_EQ(ownerMessages, 1);
  EXPECT_EQ(run.initParam, 77);
  EXPECT_TRUE(run.ownerDisabledInside);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(run.editText, L"done");
  ASSERT_FALSE(run.messages.empty());
  EXPECT_EQ(run.messages.front(), static_cast<UINT>(WM_INITDIALOG));
  EXPECT_EQ(GetWindow(owner, GW_CHILD), nullptr);  // the dialog is gone

  // Cleared so that the error checked below must come from the failed DialogBox call.
  SetLastError(0);
  EXPECT_EQ(DialogBox(nullptr, MAKEINTRESOURCE(999), owner, SettingsProc), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  DestroyWindow(owner);
}

TEST(Dialogs, ModelessDialogItemsAnswerTheHelpers) {
  DialogRun run;
  g_run = &run;
  hu::RegisterDialogTemplate(nullptr, nullptr, SettingsDialog());  // the program's one template
  HWND dlg = CreateDialog(nullptr, nullptr, nullptr, SettingsProc);
  ASSERT_NE(dlg, nullptr);
  EXPECT_FALSE(IsWindowVisible(dlg));  // no WS_VISIBLE in the template

  struct IntRow {
    const wchar_t* text;
    BOOL isSigned;
    UINT value;
    BOOL translated;
  };
  // Spaces around a number are accepted, but a minus sign in unsigned mode, trailing letters and
  // empty text are not. 4294967295 is the largest 32-bit value and passes; one more overflows and
  // gives 0 with the flag FALSE.
  for (const IntRow& r : {IntRow{L"12", FALSE, 12, TRUE}, IntRow{L" -5 ", TRUE, static_cast<UINT>(-5), TRUE},
                          IntRow{L"-5", FALSE, 0, FALSE}, IntRow{L"12x", FALSE, 0, FALSE},
                          IntRow{L"4294967295", FALSE, 0xFFFFFFFFu, TRUE}, IntRow{L"4294967296", FALSE, 0, FALSE},
                          IntRow{L"", FALSE, 0, FALSE}}) {
    SetDlgItemText(dlg, kEditId, r.text);
    // Neither TRUE nor FALSE, so a call that leaves the flag unwritten fails the check.
    BOOL translated = -1;
    EXPECT_EQ(GetDlgItemInt(dlg, kEditId, &translated, r.isSigned), r.value) << r.text;
    EXPECT_EQ(translated, r.translated) << r.text;
  }
  EXPECT_TRUE(SetDlgItemInt(dlg, kEditId, static_cast<UINT>(-40), TRUE));
  wchar_t text[16];
  EXPECT_EQ(GetDlgItemText(dlg, kEditId, text, 16), 3u);
  EXPECT_STREQ(text, L"-40");

  EXPECT_TRUE(CheckRadioButton(dlg, kRadio1, kRadio3, kRadio2));
  EXPECT_EQ(IsDlgButtonChecked(dlg, kRadio2), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dlg, kRadio1), static_cast<UINT>(BST_UNCHECKED));
  // A click on an automatic radio button unchecks the rest of its group,
  // not the check box of the next group, and tells the dialog.
  CheckDlgButton(dlg, kCheck, BST_CHECKED);
  // Drops the messages of the setup, so that the list below holds just what the click caused.
  run.messages.clear();
  SendDlgItemMessage(dlg, kRadio3, BM_CLICK, 0, 0);
  EXPECT_EQ(IsDlgButtonChecked(dlg, kRadio3), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dlg, kRadio2), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dlg, kCheck), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(run.messages, std::vector<UINT>{WM_COMMAND});

  SendDlgItemMessage(dlg, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"entry"));
  EXPECT_EQ(SendDlgItemMessage(dlg, kList, LB_GETCOUNT, 0, 0), 1);
  EXPECT_EQ(GetDlgItem(dlg, 4242), nullptr);

  // Commands reach the dialog procedure; WM_CLOSE becomes IDCANCEL.
  run.messages.clear();
  // This id is neither IDOK nor IDCANCEL, so the procedure only records it.
  SendMessage(dlg, WM_COMMAND, 40001, 0);
  SendMessage(dlg, WM_CLOSE, 0, 0);
  EXPECT_EQ(run.messages, (std::vector<UINT>{WM_COMMAND, WM_COMMAND}));
  EXPECT_TRUE(IsWindow(dlg));  // a modeless dialog lives until DestroyWindow
  EXPECT_TRUE(DestroyWindow(dlg));
}

// ---- accelerators and keys ------------------------------------------------------

TEST(Accelerators, InjectedKeysBecomeCommandsThroughTheTable) {
  hu::TempDeviceRoot root;
  std::vector<WORD> commands;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_COMMAND) commands.push_back(LOWORD(wp));
    return DefWindowProc(w, m, wp, lp);
  };
  HWND main = MakeWindow(&h);
  HACCEL table = LoadAccelerators(GetModuleHandle(static_cast<LPCWSTR>(nullptr)), MAKEINTRESOURCE(2));
  ASSERT_NE(table, nullptr);
  // Injected keys need a window to go to; the focus makes it this one.
  SetFocus(main);
  struct Row {
    const char* keys;
    std::vector<WORD> commands;
  };
  // The modifiers have to match exactly: neither a alone nor ctrl+shift+a triggers the entry for
  // ctrl+a. Letter case and spaces in the key text don't matter.
  for (const Row& r : {Row{"ctrl+a", {40002}}, Row{"ctrl+q", {1}}, Row{"a", {}}, Row{"ctrl+shift+a", {}},
                       Row{"CTRL + Q", {1}}}) {
    commands.clear();
    EXPECT_EQ(hu::RunControlCommand(std::string("key ") + r.keys), "OK") << r.keys;
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      // A nonzero answer means the key was already delivered as WM_COMMAND, so it must not be
      // dispatched a second time.
      if (!TranslateAccelerator(m.hwnd, table, &m)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
    }
    EXPECT_EQ(commands, r.commands) << r.keys;
    EXPECT_EQ(GetKeyState(VK_CONTROL) & 0x8000, 0) << r.keys;  // released again
  }
  EXPECT_EQ(hu::RunControlCommand("key ctrl+nosuchkey"), "ERROR no such key or no window");
  EXPECT_TRUE(DestroyAcceleratorTable(table));
  EXPECT_EQ(LoadAccelerators(nullptr, MAKEINTRESOURCE(77)), nullptr);
  DestroyWindow(main);
}

TEST(Accelerators, CommandBarCallsSucceed) {
  Handler h = Default();
  HWND main = MakeWindow(&h);
  HWND bar = CommandBar_Create(nullptr, main, 1);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(CommandBar_InsertMenubar(bar, nullptr, 102, 0));
  EXPECT_TRUE(CommandBar_AddAdornments(bar, 0, 0));
  EXPECT_TRUE(CommandBar_Show(bar, TRUE));
  EXPECT_GT(CommandBar_Height(bar), 0);
  CommandBar_Destroy(bar);
  EXPECT_FALSE(IsWindow(bar));
  DestroyWindow(main);
}

TEST(Accelerators, SimctlKeyReachesTheProgramsAcceleratorTable) {
  hu::TempDeviceRoot root;  // the child inherits it
  std::string command = "'";
  // The quotes keep a path with spaces in one piece. The echo writes the child's exit status into
  // the same pipe, because pclose would report only that of the echo.
  command += hu::TestProgram("child_keys").string() + "'; echo exit $?";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  // Wait for the child to serve keys (it writes ready.<pid>).
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Looks for the prefix only, since the process id that follows is not known here.
  auto ready = [&] {
    for (const auto& e : std::filesystem::directory_iterator(root.path())) {
      if (e.path().filename().string().rfind("ready.", 0) == 0) return true;
    }
    return false;
  };
  while (!ready() && std::chrono::steady_clock::now() < end) Sleep(10);
  std::string simctl = "'";
  simctl += hu::TestProgram("simctl").string() + "' child_keys key ";
  // The order counts: ctrl+q is the last key, and the child is expected to end after its command,
  // which closes the pipe read below.
  for (const char* keys : {"ctrl+a", "ctrl+q"}) {
    FILE* tool = popen((simctl + keys).c_str(), "r");
    ASSERT_NE(tool, nullptr);
    // Starts empty, so a tool that writes nothing fails the comparison instead of leaving the
    // buffer unset.
    char answer[64] = "";
    std::fgets(answer, sizeof answer, tool);
    EXPECT_EQ(pclose(tool), 0);
    EXPECT_STREQ(answer, "OK\n") << keys;
  }
  std::string output;
  char line[128];
  while (std::fgets(line, sizeof line, child)) output += line;
  pclose(child);
  EXPECT_EQ(output, "command 40002\ncommand 1\nexit 0\n");
}
