// TQV_Pelmaris: the program's entry point hands over to WinMain.
//
// On the host the program is ended by SIGTERM or SIGINT. Both take the
// shut-down path of the exit command (modules stopped, missions ended,
// daemons ended), after which WinMain returns 0. Before the main window
// exists a signal ends the program at once, as by default.
#include <tqv/main_application.h>

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <thread>

namespace {

void WatchTermination(sigset_t signals) {
  int received = 0;
  if (sigwait(&signals, &received) != 0) return;
  CMainApplication* application = CMainApplication::Instance();
  HWND window = application != nullptr ? application->MainWindow() : nullptr;
  if (window == nullptr || !PostMessage(window, WM_CLOSE, FX_INT_REQUEST_SHUTDOWN, 0)) std::_Exit(128 + received);
}

}  // namespace

int main() {
  // Blocked in every thread, taken by the watcher alone.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(WatchTermination, signals).detach();
  return WinMain(GetModuleHandle(static_cast<LPCWSTR>(nullptr)), nullptr, nullptr, SW_SHOW);
}
