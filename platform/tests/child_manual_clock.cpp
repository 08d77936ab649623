// Runs on manual time (the clock test starts it with HEADUNIT_MANUAL_CLOCK=1)
// with a 1000 ms window timer: prints "start <tick>", then "tick <time>" for
// each WM_TIMER, and ends after argv[1] ticks (default 3). Only
// `simctl child_manual_clock clock advance <ms>` moves its time; a host-time
// watchdog ends it should the test never get that far.
#include "window_test_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
  const int wanted = argc > 1 ? std::atoi(argv[1]) : 3;
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(120));
    _exit(4);
  }).detach();
  hu::test::Handler proc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); };
  HWND hwnd = hu::test::MakeWindow(&proc);
  if (!hwnd || SetTimer(hwnd, 1, 1000, nullptr) != 1) return 3;
  std::printf("start %u\n", GetTickCount());
  std::fflush(stdout);
  MSG m;
  for (int ticks = 0; ticks < wanted && GetMessage(&m, nullptr, 0, 0) > 0;) {
    if (m.message == WM_TIMER) {
      std::printf("tick %u\n", m.time);
      std::fflush(stdout);
      ++ticks;
    }
    DispatchMessage(&m);
  }
  return 0;
}
