#include "window_test_support.h"

#include <platform/testing.h>

#include <gtest/gtest.h>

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
  static Seen* s_seen;
  s_seen = &seen;
  WNDCLASS wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_CREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCT*>(l);
      s_seen->created = true;
      s_seen->userDataAtCreate = GetWindowLongPtr(h, GWL_USERDATA);
      s_seen->param = cs->lpCreateParams;
      s_seen->name = cs->lpszName;
      return reinterpret_cast<intptr_t>(cs->lpCreateParams) == 1 ? -1 : 0;
    }
    return DefWindowProc(h, m, w, l);
  };
  wc.lpszClassName = L"__CreateProbe__";
  ASSERT_NE(RegisterClass(&wc), 0);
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
  SetWindowLongPtr(hwnd, GWL_USERDATA, pointer);
  EXPECT_EQ(GetWindowLong(hwnd, GWL_USERDATA), pointer);
  EXPECT_TRUE(DestroyWindow(hwnd));

  // -1 from WM_CREATE fails the creation.
  HWND refused = CreateWindow(L"__CreateProbe__", L"x", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              reinterpret_cast<LPVOID>(1));
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(CreateWindow(L"NoSuchClass", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST(Windows, CloseThroughDefWindowProcDestroysWithWmDestroyToParentAndChild) {
  std::vector<std::pair<HWND, UINT>> log;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_DESTROY || m == WM_CLOSE) log.emplace_back(w, m);
    return DefWindowProc(w, m, wp, lp);
  };
  HWND parent = MakeWindow(&h);
  HWND child = CreateWindow(L"HuTestWindow", L"", WS_CHILD, 0, 0, 5, 5, parent, reinterpret_cast<HMENU>(5), nullptr,
                            &h);
  ASSERT_NE(child, nullptr);
  SetWindowLongPtr(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&h));
  EXPECT_EQ(GetParent(child), parent);
  EXPECT_EQ(SendMessage(parent, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  std::vector<std::pair<HWND, UINT>> expected{{parent, WM_CLOSE}, {parent, WM_DESTROY}, {child, WM_DESTROY}};
  EXPECT_EQ(log, expected);
  EXPECT_FALSE(DestroyWindow(parent));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(Windows, OnlyTheOwningThreadDestroysAWindow) {
  Handler h = Default();
  HWND hwnd = MakeWindow(&h);
  BOOL fromOther = TRUE;
  DWORD error = 0;
  std::thread([&] {
    fromOther = DestroyWindow(hwnd);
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
  EXPECT_FALSE(ShowWindow(a, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_TRUE(ShowWindow(a, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(a));

  RECT r{};
  ASSERT_TRUE(SetWindowPos(a, nullptr, 100, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  ASSERT_TRUE(GetWindowRect(child, &r));
  EXPECT_EQ(r.left, 110);
  EXPECT_EQ(r.top, 60);
  ASSERT_TRUE(GetClientRect(child, &r));
  EXPECT_EQ(r.right, 780);
  EXPECT_EQ(r.bottom, 430);

  // Z-order: topmost stays above, NOTOPMOST and BOTTOM move it back.
  ASSERT_TRUE(SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_TRUE(GetWindowLong(a, GWL_EXSTYLE) & WS_EX_TOPMOST);
  ASSERT_TRUE(SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(GetWindow(b, GW_HWNDFIRST), a);
  ASSERT_TRUE(SetWindowPos(a, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_FALSE(GetWindowLong(a, GWL_EXSTYLE) & WS_EX_TOPMOST);
  ASSERT_TRUE(SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(GetWindow(b, GW_HWNDLAST), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDPREV), b);

  EXPECT_TRUE(SetForegroundWindow(b));
  EXPECT_EQ(GetForegroundWindow(), b);
  EXPECT_EQ(SetActiveWindow(a), b);
  EXPECT_EQ(GetActiveWindow(), a);

  EXPECT_FALSE(EnableWindow(a, FALSE));  // was enabled
  EXPECT_FALSE(IsWindowEnabled(a));
  EXPECT_TRUE(EnableWindow(a, TRUE));  // was disabled

  EXPECT_TRUE(SetWindowText(b, L"HMI"));
  wchar_t text[3];
  EXPECT_EQ(GetWindowText(b, text, 3), 2);  // truncated and terminated
  EXPECT_STREQ(text, L"HM");
  EXPECT_EQ(GetWindowTextLength(b), 3);

  DestroyWindow(a);
  DestroyWindow(b);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST(Windows, InvalidatedVisibleWindowGetsOnePaint) {
  int paints = 0;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_PAINT) {
      ++paints;
      PAINTSTRUCT ps;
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
  InvalidateRect(hwnd, nullptr, TRUE);
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  EXPECT_EQ(paints, 2);
  InvalidateRect(hwnd, nullptr, TRUE);
  UpdateWindow(hwnd);  // paints at once
  EXPECT_EQ(paints, 3);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(hwnd);
}
