// Sends a message to a window whose thread reads its queue only after a
// while; the windows test runs it with time scaled so that this stall lasts
// longer than the layer's 10 s diagnostic limit, and reads its stderr.
#include <platform/win32.h>

#include <cstdio>
#include <future>
#include <thread>

namespace {

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER) return 4711;
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

int main() {
  WNDCLASS wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = L"Stall";
  if (!RegisterClass(&wc)) return 2;
  std::promise<HWND> made;
  std::thread owner([&] {
    HWND hwnd = CreateWindow(L"Stall", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    made.set_value(hwnd);
    Sleep(40000);  // layer time: well over the diagnostic limit
    MSG m;
    PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);  // serves the waiting send
    DestroyWindow(hwnd);
  });
  HWND hwnd = made.get_future().get();
  LRESULT result = SendMessage(hwnd, WM_USER, 0, 0);
  owner.join();
  std::printf("result %ld\n", static_cast<long>(result));
  return result == 4711 ? 0 : 1;
}
