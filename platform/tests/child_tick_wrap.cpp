// Runs a 50 ms window timer until five ticks after the tick wrapped (at
// most 100 ticks) and prints the tick of every WM_TIMER; the timer test
// starts it. Before the layer's clock is first read, the child sets
// HEADUNIT_TICK_OFFSET so that its tick starts argv[1] ms (default 500)
// below the wrap, whatever time its own start took.
#include <platform/win32.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t beforeWrap = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 500;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);  // the tick's base, as the clock reads it
  const uint64_t raw = uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
  const uint64_t offset = (0x100000000ull - (raw & 0xFFFFFFFFu) - beforeWrap) & 0xFFFFFFFFu;
  setenv("HEADUNIT_TICK_OFFSET", std::to_string(offset).c_str(), 1);
  const DWORD start = GetTickCount();
  WNDCLASS wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = L"TickWrap";
  if (!RegisterClass(&wc)) return 2;
  HWND hwnd = CreateWindow(L"TickWrap", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd || SetTimer(hwnd, 1, 50, nullptr) != 1) return 3;
  std::printf("start %u\n", start);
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
