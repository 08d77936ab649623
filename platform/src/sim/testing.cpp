/*
 * Gives tests a throwaway device root, a way to find helper programs and a polling wait. The root
 * lives as long as its object: the constructor remembers the current root and switches to a
 * temporary folder, and the destructor switches back before deleting it. Nested objects must
 * therefore end in reverse order.
 */
#include <platform/testing.h>

#include <platform/kernel.h>

#include <cstdlib>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace hu {

TempDeviceRoot::TempDeviceRoot() {
  previous_ = DeviceRoot();
  std::string pattern = (fs::temp_directory_path() / "hu-root-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  path_ = made ? fs::path(made) : fs::temp_directory_path() / ("hu-root-" + std::to_string(getpid()));
  SetDeviceRoot(path_);
  path_ = DeviceRoot();
}

TempDeviceRoot::~TempDeviceRoot() {
  DetachKernelTable();  // leaves no shared memory behind
  SetDeviceRoot(previous_);
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path TestProgram(const std::string& name) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec).parent_path();
  for (const fs::path& dir : {self, self.parent_path() / "bin", self.parent_path() / "tests"}) {
    if (fs::exists(dir / name, ec)) return dir / name;
  }
  if (const char* bin = std::getenv("HEADUNIT_BINPATH")) {
    if (fs::exists(fs::path(bin) / name, ec)) return fs::path(bin) / name;
  }
  // Nothing was found; the caller still gets a path, which need not exist.
  return self / name;
}

bool WaitUntil(const std::function<bool()>& done, int hostMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(hostMs);
  // The condition runs before the deadline check, so it is tried at least once even with hostMs 0.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace hu
