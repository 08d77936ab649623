#include <platform/root.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::mutex& RootLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

fs::path& RootPath() {
  static fs::path* p = new fs::path;
  return *p;
}

fs::path Prepare(const fs::path& wanted) {
  std::error_code ec;
  fs::create_directories(wanted, ec);
  fs::path abs = fs::weakly_canonical(fs::absolute(wanted, ec), ec);
  return abs.empty() ? fs::absolute(wanted) : abs;
}

}  // namespace

namespace hu {

fs::path DeviceRoot() {
  std::lock_guard<std::mutex> guard(RootLock());
  fs::path& root = RootPath();
  if (root.empty()) {
    const char* env = std::getenv("HEADUNIT_ROOT");
    root = Prepare(env && *env ? fs::path(env) : fs::path("headunit-root"));
  }
  return root;
}

void SetDeviceRoot(const fs::path& root) {
  std::lock_guard<std::mutex> guard(RootLock());
  RootPath() = Prepare(root);
  setenv("HEADUNIT_ROOT", RootPath().c_str(), 1);
}

fs::path SimFolder(const std::string& sub) {
  fs::path p = DeviceRoot() / ".sim";
  if (!sub.empty()) p /= sub;
  std::error_code ec;
  fs::create_directories(p, ec);
  return p;
}

// Kept for the process's life: a thread may still load a library (whose
// start-up asks for the name) while the main thread's exit runs destructors.
std::string ProgramName() {
  static const std::string& name = *new std::string([] {
    std::ifstream comm("/proc/self/comm");
    std::string n;
    std::getline(comm, n);
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.empty()) n = exe.stem().string();  // comm is cut at 15 chars
    return n;
  }());
  return name;
}

}  // namespace hu
