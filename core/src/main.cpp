// TQV_Pelmaris: the program's entry point hands over to WinMain. SIGTERM
// and SIGINT end the program as its own shut-down request does: a watcher
// thread (never a signal handler) posts WM_CLOSE with 6 to the main window,
// the shut-down runs on the main thread and the program exits with 0.
#include <tqv/main_application.h>

#include <csignal>
#include <pthread.h>
#include <thread>

namespace {

constexpr wchar_t kSignalReceived[] = L"(TQV_Pelmaris) INFO - Signal %d received, shutting down.\r\n";
constexpr wchar_t kSignalIgnored[] =
    L"(TQV_Pelmaris) WARNING - Signal %d received while shutting down, ignored.\r\n";
// How often the watcher looks for the main window when a signal comes
// before it exists.
constexpr DWORD kWindowPollMs = 50;

void WriteLine(LPCWSTR format, int signal) {
  wchar_t line[128];
  hu::ms_snwprintf(line, sizeof line / sizeof line[0], format, signal);
  line[sizeof line / sizeof line[0] - 1] = L'\0';
  OutputDebugStringW(line);
}

// The first signal raises the shut-down; every later one is only logged.
[[noreturn]] void WatchSignals(sigset_t signals) {
  bool stopping = false;
  for (;;) {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0) continue;
    if (stopping) {
      WriteLine(kSignalIgnored, signal);
      continue;
    }
    stopping = true;
    WriteLine(kSignalReceived, signal);
    HWND mainWindow = nullptr;
    while ((mainWindow = CMainApplication::Instance() != nullptr ? CMainApplication::Instance()->MainWindow()
                                                                  : nullptr) == nullptr) {
      Sleep(kWindowPollMs);
    }
    PostMessage(mainWindow, WM_CLOSE, FX_INT_REQUEST_SHUTDOWN, 0);
  }
}

}  // namespace

int main() {
  // Before any thread starts, so every thread inherits the mask and only
  // the watcher takes these signals.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(WatchSignals, signals).detach();

  return WinMain(GetModuleHandle(static_cast<LPCWSTR>(nullptr)), nullptr, nullptr, SW_SHOW);
}
