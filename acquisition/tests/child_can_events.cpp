// Helper process of the CAN thread tests: a waiter in another process, as
// the CAN presenter's event thread is.
//   child_can_events NAME...
// Opens each named event by name (retrying while the model has not created
// it yet), prints "ready", then prints the name of every event it receives,
// one line each, until 60 s of layer time pass without one.
#include <platform/clock.h>
#include <platform/kernel.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2 || argc - 1 > MAXIMUM_WAIT_OBJECTS) return 100;
  std::vector<HANDLE> events;
  for (int i = 1; i < argc; ++i) {
    const std::string narrow = argv[i];
    const std::wstring name(narrow.begin(), narrow.end());
    HANDLE e = nullptr;
    for (int attempt = 0; attempt < 200 && !e; ++attempt) {
      e = OpenEvent(EVENT_ALL_ACCESS, FALSE, name.c_str());
      if (!e) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!e) return 2;
    events.push_back(e);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, 60000);
    if (r >= WAIT_OBJECT_0 + events.size()) break;
    std::printf("%s\n", argv[1 + r]);
    std::fflush(stdout);
  }
  return 0;
}
