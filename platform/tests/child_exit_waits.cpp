// Helper of the exit tests: a program whose exit handler, like a library
// stopping its threads, runs after main returned (so after the main
// thread's own destructors) and still waits and sends. Main waits on an
// event with a time-out first, so the main thread has a wait state.
//   wait: the exit handler stops a worker thread and waits for it.
//   send: the exit handler first sends a message to the worker's window.
// Prints what the exit handler's calls answered.
#include <platform/win32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr LRESULT kAnswer = 4711;

HANDLE g_stop = nullptr;
HANDLE g_ready = nullptr;
HANDLE g_worker = nullptr;
HWND g_window = nullptr;
bool g_send = false;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER) return kAnswer;
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Serves its window until told to stop.
DWORD WINAPI Worker(LPVOID) {
  g_window = CreateWindow(L"ExitWaits", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  SetEvent(g_ready);
  for (;;) {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    if (WaitForSingleObject(g_stop, 5) == WAIT_OBJECT_0) break;
  }
  DestroyWindow(g_window);
  return 0;
}

void StopAtExit() {
  if (g_send) std::printf("send %ld\n", static_cast<long>(SendMessage(g_window, WM_USER, 0, 0)));
  SetEvent(g_stop);
  std::printf("wait %u\n", static_cast<unsigned>(WaitForSingleObject(g_worker, 20000)));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "wait") != 0 && std::strcmp(argv[1], "send") != 0)) {
    std::fprintf(stderr, "usage: child_exit_waits wait|send\n");
    return 64;
  }
  g_send = std::strcmp(argv[1], "send") == 0;
  WNDCLASS wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = L"ExitWaits";
  if (!RegisterClass(&wc)) return 2;
  g_stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  g_ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  g_worker = CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr);
  if (!g_stop || !g_ready || !g_worker || WaitForSingleObject(g_ready, 20000) != WAIT_OBJECT_0) return 3;
  // After the layer's own exit handlers exist, so this one runs first.
  std::atexit(StopAtExit);

  HANDLE never = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (WaitForSingleObject(never, 10) != WAIT_TIMEOUT) return 4;
  MSG m;
  PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);  // the main thread's queue exists too
  std::printf("main returns\n");
  return 0;
}
