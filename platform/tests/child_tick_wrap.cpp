// Runs a 50 ms window timer until five ticks after the tick wrapped (at
// most 100 ticks) and prints the tick of every WM_TIMER; the timer test
// starts it with the tick shifted just below its wrap.
#include <platform/win32.h>

#include <cstdio>

namespace {

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

int main() {
  WNDCLASS wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = L"TickWrap";
  if (!RegisterClass(&wc)) return 2;
  HWND hwnd = CreateWindow(L"TickWrap", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd || SetTimer(hwnd, 1, 50, nullptr) != 1) return 3;
  std::printf("start %u\n", GetTickCount());
  MSG m;
  DWORD previous = GetTickCount();
  int afterWrap = -1;
  for (int ticks = 0; ticks < 100 && afterWrap < 5 && GetMessage(&m, nullptr, 0, 0) > 0;) {
    if (m.message == WM_TIMER) {
      std::printf("tick %u\n", m.time);
      if (afterWrap >= 0) ++afterWrap;
      if (afterWrap < 0 && m.time < previous) afterWrap = 0;
      previous = m.time;
      ++ticks;
    }
    DispatchMessage(&m);
  }
  return 0;
}
