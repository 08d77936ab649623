// Starts a watchdog timer (name, period, action from the arguments) and
// never refreshes it; prints "alive" after three periods when the process
// still runs.
#include <platform/win32.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const DWORD period = static_cast<DWORD>(std::atoi(argv[1]));
  const DWORD action = static_cast<DWORD>(std::atoi(argv[2]));
  HANDLE dog = CreateWatchDogTimer(L"child", period, 0, action, 0, 0);
  if (dog == nullptr || !StartWatchDogTimer(dog, 0)) {
    std::printf("failed\n");
    return 3;
  }
  std::printf("started\n");
  std::fflush(stdout);
  Sleep(3 * period);
  std::printf("alive\n");
  std::fflush(stdout);
  CloseHandle(dog);
  return 0;
}
