// Test support of the layer: a temporary device root per test, and a
// watchdog that fails a test instead of letting a deadlock hang CI.
// Used by tests only.
#pragma once

#include <platform/root.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace hu {

// Creates a fresh folder under the system's temporary folder, makes it the
// device root for this process and its children, and removes it again.
class TempDeviceRoot {
 public:
  TempDeviceRoot();
  ~TempDeviceRoot();
  TempDeviceRoot(const TempDeviceRoot&) = delete;
  TempDeviceRoot& operator=(const TempDeviceRoot&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Host path of a device-relative file ("tmp/MID.bin").
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Host path of a helper program of the tests (HEADUNIT_BINPATH, the test's
// own folder, or <build>/bin).
std::filesystem::path TestProgram(const std::string& name);

// Looks at `done` every few milliseconds of host time until it holds or
// `hostMs` have passed; true when it held. For a test that waits for
// another thread or process: the bound is a failure's, not a pace, so
// give it room for a slow, loaded machine.
bool WaitUntil(const std::function<bool()>& done, int hostMs = 10000);

// The next CreateThread of the calling thread fails (NULL, last error 8,
// ERROR_NOT_ENOUGH_MEMORY); later calls and other threads are unaffected.
void FailNextCreateThread();

}  // namespace hu
