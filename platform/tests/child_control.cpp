// A process serving a control target "child": "pid" answers its process id,
// "quit" ends it. Writes <root>/ready.<pid> once it serves, and gives up
// after 120 s (a guard only: the test kills the children it leaves) so a
// test on a loaded machine never sees it leave early.
#include <platform/root.h>
#include <platform/sim.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

int main() {
  std::atomic<bool> quit{false};
  hu::RegisterControlTarget("child", [&](const std::string& verb, const std::string&) -> std::string {
    if (verb == "pid") return std::to_string(getpid());
    if (verb == "quit") {
      quit = true;
      return "OK";
    }
    return "ERROR unknown verb";
  });
  std::ofstream(hu::DeviceRoot() / ("ready." + std::to_string(getpid()))) << "ready\n";
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!quit && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Let the answer to "quit" leave before the socket closes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return 0;
}
