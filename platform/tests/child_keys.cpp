// A program with a main window and an accelerator table (Ctrl+A -> 40002,
// Ctrl+Q -> 1) running the usual loop: accelerators first, then dispatch.
// Prints "command <n>" per WM_COMMAND and ends after command 1. Writes
// <root>/ready.<pid> once it serves keys, and gives up after 20 s.
#include <platform/win32.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr UINT_PTR kGiveUpTimer = 99;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND:
      std::printf("command %u\n", static_cast<unsigned>(LOWORD(wParam)));
      std::fflush(stdout);
      if (LOWORD(wParam) == 1) PostQuitMessage(0);
      return 0;
    case WM_TIMER:
      PostQuitMessage(3);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

int main() {
  WNDCLASS wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = L"KeysMain";
  if (!RegisterClass(&wc)) return 2;
  HWND hwnd = CreateWindow(L"KeysMain", L"keys", WS_POPUP, 0, 0, 800, 480, nullptr, nullptr, nullptr, nullptr);
  const ACCEL table[] = {{FVIRTKEY | FCONTROL, 'A', 40002}, {FVIRTKEY | FCONTROL, 'Q', 1}};
  HACCEL accel = CreateAcceleratorTable(table, 2);
  if (!hwnd || !accel) return 2;
  SetTimer(hwnd, kGiveUpTimer, 20000, nullptr);
  std::ofstream(hu::DeviceRoot() / ("ready." + std::to_string(getpid()))) << "ready\n";
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0) > 0) {
    if (!TranslateAccelerator(m.hwnd, accel, &m)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  return static_cast<int>(m.wParam);
}
