// Watchdog timers: one layer thread per started timer, waiting on the
// layer's clock for a refresh that restarts its count.
#include <platform/watchdog.h>

#include <platform/debug.h>
#include <platform/injection.h>
#include <platform/kernel.h>
#include <platform/root.h>
#include <platform/sim.h>
#include <platform/text.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

constexpr char kStandIn[] = "watchdog";
constexpr char kCreate[] = "CreateWatchDogTimer";
constexpr char kStart[] = "StartWatchDogTimer";
constexpr char kStop[] = "StopWatchDogTimer";
constexpr char kRefresh[] = "RefreshWatchDogTimer";
constexpr int kAbortExitCode = 134;

std::string Hex(DWORD value) { return hu::JournalHex(value); }
// Only the low 32 bits of a handle appear in the journal.
std::string HandleText(HANDLE h) { return Hex(static_cast<DWORD>(reinterpret_cast<uintptr_t>(h))); }

// Allocated once and never deleted, so the rules remain usable by threads still running while
// static objects are destroyed at exit.
hu::InjectedResults& Injected() {
  static auto* rules = new hu::InjectedResults(hu::InjectedResults::NamedEntries({kCreate, kStart, kStop, kRefresh}),
                                               hu::InjectedResults::ParseNumber, "entry", "result");
  return *rules;
}

// The control target and the rules of <root>/.sim/watchdog/fail, once.
void Prepare() {
  // Each exported call comes through here first, so rules from the fail file already apply to the
  // very first call.
  static std::once_flag once;
  std::call_once(once, [] {
    hu::RegisterControlTarget(kStandIn, [](const std::string& verb, const std::string& args) {
      return Injected().Control(verb, args).value_or("ERROR unknown verb (fail, delay, clear)");
    });
    Injected().ApplyFailFile(kStandIn);
  });
}

// Reads the environment anew at each expiry; only the exact lower-case value counts, and an unset
// variable means no abort.
bool AbortOnExpiry() {
  const char* setting = std::getenv("HEADUNIT_WATCHDOG");
  return setting != nullptr && std::string(setting) == "abort";
}

// One timer behind a handle. Start creates a thread that runs Count; Start on a running timer and
// Refresh signal the wake event to restart the count, while StopThread sets stopping and signals
// the same event to end it. The lock guards thread and threadId; Count never takes it and reads
// only the atomic flag, the event and constant fields.
class WatchDog : public hu::HandleObject {
 public:
  WatchDog(std::string name, DWORD period, DWORD wait, DWORD action)
      : name(std::move(name)), period(period), wait(wait), action(action),
        wake(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {}
  ~WatchDog() override {
    // Count waits on the event, so the thread is stopped before the event is closed.
    StopThread();
    if (wake != nullptr) CloseHandle(wake);
  }
  void OnClose() override { StopThread(); }

  bool Start() {
    std::lock_guard<std::mutex> hold(lock);
    if (thread != nullptr) {
      SetEvent(wake);  // a running timer starts counting anew
      return true;
    }
    // Cleared before the thread exists; a flag left set by an earlier stop would make Count return
    // at once.
    stopping = false;
    thread = CreateThread(nullptr, 0, Run, this, 0, &threadId);
    return thread != nullptr;
  }
  bool Refresh() {
    std::lock_guard<std::mutex> hold(lock);
    if (thread == nullptr) return false;
    SetEvent(wake);
    return true;
  }
  // Answers false if no thread was started or it was already stopped. A timer that has expired
  // still has its thread, so stopping it succeeds.
  bool Stop() {
    {
      std::lock_guard<std::mutex> hold(lock);
      if (thread == nullptr) return false;
    }
    StopThread();
    return true;
  }

  const std::string name;
  const DWORD period;
  const DWORD wait;
  const DWORD action;

 private:
  void StopThread() {
    HANDLE running = nullptr;
    DWORD runningId = 0;
    {
      std::lock_guard<std::mutex> hold(lock);
      // Taking the handle and clearing the field under the lock lets just one of several
      // concurrent callers wait for the thread and close it.
      running = thread;
      runningId = threadId;
      thread = nullptr;
      stopping = true;
    }
    if (running == nullptr) return;
    // The flag is already set here, so the woken thread sees it and leaves instead of counting
    // again.
    SetEvent(wake);
    // A thread waiting for its own end would never return, so that case skips the wait.
    if (GetCurrentThreadId() != runningId) WaitForSingleObject(running, INFINITE);
    CloseHandle(running);
  }

  static DWORD WINAPI Run(LPVOID self) {
    static_cast<WatchDog*>(self)->Count();
    return 0;
  }

  // Counts the period, then the wait; a refresh starts the period again.
  // After an expiry the timer counts again from the next refresh.
  void Count() {
    bool armed = true;
    while (!stopping) {
      // Period and wait form a single timeout: 1000 and 500 expire 1500 ms after the last refresh.
      // Once expired, the thread waits without limit, so one missed refresh is reported once.
      const DWORD woke = WaitForSingleObject(wake, armed ? period + wait : INFINITE);
      if (stopping) break;
      if (woke == WAIT_OBJECT_0) {
        armed = true;
        continue;
      }
      armed = false;
      Expire();
    }
  }

  void Expire() {
    hu::Journal(kStandIn, "expired", name + " action=" + std::to_string(action), "");
    const std::string line = "watchdog " + name + " expired, action " + std::to_string(action) + "\r\n";
    OutputDebugStringW(hu::Utf8ToWide(line).c_str());
    // _exit runs no exit handlers or static destructors, so the journal entry and debug line come
    // first. Other actions are only reported.
    if (AbortOnExpiry() && (action == WDOG_KILL_PROCESS || action == WDOG_RESET_DEVICE)) _exit(kAbortExitCode);
  }

  std::mutex lock;
  HANDLE wake;
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  std::atomic<bool> stopping{false};
};

std::shared_ptr<WatchDog> WatchDogOf(HANDLE h) { return h == nullptr ? nullptr : hu::ReferenceHandleAs<WatchDog>(h); }

// Journals a BOOL call; an injected result answers without acting.
template <class Act>
BOOL Call(const char* entry, HANDLE watchdog, DWORD flags, Act act) {
  Prepare();
  const std::string args = "h=" + HandleText(watchdog) + " flags=" + Hex(flags);
  if (auto injected = Injected().Take(entry)) {
    hu::Journal(kStandIn, entry, args, std::to_string(*injected) + " injected");
    return static_cast<BOOL>(*injected);
  }
  // This reference keeps the timer alive through act, even if another thread closes the handle
  // meanwhile.
  std::shared_ptr<WatchDog> dog = WatchDogOf(watchdog);
  BOOL result = FALSE;
  if (dog == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
  } else {
    result = act(*dog) ? TRUE : FALSE;
  }
  hu::Journal(kStandIn, entry, args + (dog ? " " + dog->name : std::string()), std::to_string(result));
  return result;
}

}  // namespace

HANDLE CreateWatchDogTimer(LPCWSTR name, DWORD periodMs, DWORD waitMs, DWORD defaultAction, DWORD param,
                           DWORD flags) {
  Prepare();
  const std::string text = name != nullptr ? hu::WideToUtf8(name) : std::string();
  const std::string args = "\"" + text + "\" " + std::to_string(periodMs) + " " + std::to_string(waitMs) + " " +
                           std::to_string(defaultAction) + " " + Hex(param) + " " + Hex(flags);
  if (auto injected = Injected().Take(kCreate)) {
    hu::Journal(kStandIn, kCreate, args, "null injected");
    // Here an injected value becomes the last error, not the result: 8 gives a null handle with
    // last error 8.
    SetLastError(*injected);
    return nullptr;
  }
  // A zero wait is accepted, but a zero period is not. The param and flags values are only
  // journaled.
  if (name == nullptr || periodMs == 0 || defaultAction > WDOG_RESET_DEVICE) {
    hu::Journal(kStandIn, kCreate, args, "null");
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The new timer has no thread yet; counting begins with StartWatchDogTimer.
  HANDLE h = hu::InsertHandle(std::make_shared<WatchDog>(text, periodMs, waitMs, defaultAction));
  hu::Journal(kStandIn, kCreate, args, HandleText(h));
  return h;
}

BOOL StartWatchDogTimer(HANDLE watchdog, DWORD flags) {
  return Call(kStart, watchdog, flags, [](WatchDog& dog) { return dog.Start(); });
}

BOOL StopWatchDogTimer(HANDLE watchdog, DWORD flags) {
  return Call(kStop, watchdog, flags, [](WatchDog& dog) { return dog.Stop(); });
}

BOOL RefreshWatchDogTimer(HANDLE watchdog, DWORD flags) {
  return Call(kRefresh, watchdog, flags, [](WatchDog& dog) { return dog.Refresh(); });
}
