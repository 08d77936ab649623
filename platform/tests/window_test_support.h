// Test windows whose procedure is a lambda, for the window, message and
// timer tests.
#pragma once

#include <platform/win32.h>

#include <functional>

namespace hu::test {

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

inline LRESULT CALLBACK LambdaProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Handler* fn = nullptr;
  if (msg == WM_CREATE) {
    fn = static_cast<Handler*>(reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams);
  } else {
    fn = reinterpret_cast<Handler*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  }
  return fn && *fn ? (*fn)(hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

// A top-level window on the calling thread; its procedure is *fn, which
// must outlive the window. The user data holds fn from WM_CREATE's return.
inline HWND MakeWindow(Handler* fn, DWORD style = WS_POPUP) {
  WNDCLASS wc{};
  wc.lpfnWndProc = LambdaProc;
  wc.lpszClassName = L"HuTestWindow";
  (void)RegisterClass(&wc);  // the second registration answers 1410
  HWND hwnd = CreateWindow(L"HuTestWindow", L"test", style, 0, 0, 100, 50, nullptr, nullptr, nullptr, fn);
  if (hwnd) SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(fn));
  return hwnd;
}

}  // namespace hu::test
