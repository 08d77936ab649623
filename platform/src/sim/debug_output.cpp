// Debug output and DebugBreak: stderr, the in-process capture and the
// per-program log below the device root.
#include <platform/debug.h>
#include <platform/format.h>
#include <platform/root.h>
#include <platform/text.h>

#include <atomic>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <unistd.h>

namespace {

constexpr char kDebugBreakText[] = "DebugBreak at ";

// `lock` guards both fields. Stopping only turns `on` off, so the lines taken so far stay readable
// until the next Start or Clear.
struct CaptureState {
  std::mutex lock;
  bool on = false;
  std::vector<hu::DebugLine> lines;
};

// Allocated on first use and never freed, so output from static destructors or threads still
// running at exit finds a live lock.
CaptureState& Capture() {
  static auto* state = new CaptureState;
  return *state;
}

std::atomic<unsigned> g_debugBreaks{0};

// A write may take only part of the bytes, so the loop drops what was taken and goes on. EINTR
// retries; on another error the rest is lost without a report.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void AppendToLog(std::string_view utf8) {
  try {
    const auto path = hu::SimFolder("debug") / (hu::ProgramName() + ".log");
    // Opened anew for each text; O_APPEND puts each write at the current end, so writers sharing
    // the log do not overwrite each other.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    WriteAll(fd, utf8);
    ::close(fd);
  } catch (...) {
    // Debug output never fails its caller.
  }
}

// Stderr and the log are written before the capture lock is taken, so threads printing at once may
// appear there in another order than in the capture. The text is moved last because the conversion
// still needs it.
void Emit(std::wstring text) {
  const std::string utf8 = hu::WideToUtf8(text);
  WriteAll(STDERR_FILENO, utf8);
  AppendToLog(utf8);
  CaptureState& c = Capture();
  std::lock_guard<std::mutex> guard(c.lock);
  if (c.on) c.lines.push_back({static_cast<DWORD>(::gettid()), std::move(text)});
}

std::string Demangled(const char* symbol) {
  int status = 0;
  char* plain = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
  // A C symbol is not a mangled name and fails to demangle; it is then used as it stands.
  std::string out = (status == 0 && plain) ? plain : symbol;
  std::free(plain);
  return out;
}

// "function+0xoffset", else "module+0xoffset", else the address.
std::string DescribeAddress(void* address) {
  char hex[32];
  Dl_info info{};
  if (::dladdr(address, &info) != 0) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    if (info.dli_sname && info.dli_saddr) {
      // The offset counts from the symbol's start: address 0x5010 in a function at 0x5000 gives
      // "+0x10".
      std::snprintf(hex, sizeof hex, "+0x%zx", static_cast<size_t>(at - reinterpret_cast<uintptr_t>(info.dli_saddr)));
      return Demangled(info.dli_sname) + hex;
    }
    if (info.dli_fname && info.dli_fbase) {
      const char* slash = std::strrchr(info.dli_fname, '/');
      std::snprintf(hex, sizeof hex, "+0x%zx", static_cast<size_t>(at - reinterpret_cast<uintptr_t>(info.dli_fbase)));
      return std::string(slash ? slash + 1 : info.dli_fname) + hex;
    }
  }
  std::snprintf(hex, sizeof hex, "%p", address);
  return hex;
}

}  // namespace

void OutputDebugStringW(LPCWSTR text) {
  if (text == nullptr) return;
  Emit(text);
}

void OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  Emit(hu::AcpToWide(text));
}

// Must not be inlined: the return address would then belong to the caller's caller. Execution goes
// on after the message unless HEADUNIT_DEBUGBREAK is "trap".
__attribute__((noinline)) void DebugBreak() {
  void* caller = __builtin_return_address(0);
  g_debugBreaks.fetch_add(1);
  Emit(hu::AcpToWide(std::string(kDebugBreakText) + DescribeAddress(caller) + "\n"));
  const char* mode = std::getenv("HEADUNIT_DEBUGBREAK");
  if (mode && std::strcmp(mode, "trap") == 0) std::raise(SIGTRAP);
}

namespace hu {

void DebugCapture::Start() {
  CaptureState& c = Capture();
  std::lock_guard<std::mutex> guard(c.lock);
  c.on = true;
  c.lines.clear();
}

void DebugCapture::Stop() {
  CaptureState& c = Capture();
  std::lock_guard<std::mutex> guard(c.lock);
  c.on = false;
}

void DebugCapture::Clear() {
  CaptureState& c = Capture();
  std::lock_guard<std::mutex> guard(c.lock);
  c.lines.clear();
}

// Returns a copy made under the lock, so the caller can walk it while other threads keep printing.
std::vector<DebugLine> DebugCapture::Lines() {
  CaptureState& c = Capture();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.lines;
}

// Looks within one captured text at a time; a part split over two output calls is not found.
bool DebugCapture::Contains(const std::wstring& part) {
  CaptureState& c = Capture();
  std::lock_guard<std::mutex> guard(c.lock);
  for (const DebugLine& line : c.lines) {
    if (line.text.find(part) != std::wstring::npos) return true;
  }
  return false;
}

unsigned DebugBreakCount() { return g_debugBreaks.load(); }

}  // namespace hu

void hu::DebugPrintf(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::wstring line = hu::ms_vwformat(format, args);
  va_end(args);
  OutputDebugStringW(line.c_str());
}
