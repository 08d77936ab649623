// Manual time: a process-local clock that moves only when a test (or the
// "clock advance" control verb) advances it, and the bookkeeping of which
// threads are blocked in layer waits, so that Advance releases what falls
// due in time order and returns on a settled process.
#include "clock_internal.h"

#include <platform/sim.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <unistd.h>

namespace hu::manual {
namespace {

// How long (host time) Advance waits for released threads to block again.
constexpr DWORD kDefaultSettleLimitMs = 5000;

struct Waiter {
  bool blocked = false;
  const void* token = nullptr;
  steady::time_point deadline = steady::time_point::max();
  std::function<void()> wake;
};

struct State {
  std::atomic<bool> active{false};
  // Layer time and its start, as steady clock counts (read without the lock).
  std::atomic<steady::rep> now{0};
  std::atomic<steady::rep> origin{0};
  std::atomic<DWORD> startTick{0};
  std::atomic<uint64_t> utcAtOrigin{0};  // moved by SetSystemTime
  std::mutex lock;
  // Signalled when a thread blocks or ends, and at the end: what Advance's
  // settling waits for.
  std::condition_variable changed;
  // Signalled when time moves and at the end: what a Sleep waits for. Apart
  // from `changed`, so that each block does not wake every sleeping thread.
  std::condition_variable moved;
  std::unordered_map<uint32_t, Waiter> threads;
  DWORD settleLimitMs = kDefaultSettleLimitMs;
  std::vector<DWORD> unsettled;
};

State& S() {
  static State* s = new State;  // outlives static destructors and late threads
  return *s;
}

uint32_t Tid() { return static_cast<uint32_t>(gettid()); }

steady::time_point At(steady::rep count) { return steady::time_point(steady::duration(count)); }

steady::rep CountOf(std::chrono::milliseconds ms) {
  return std::chrono::duration_cast<steady::duration>(ms).count();
}

// Drops a counted thread that was never started by CreateThread when it
// ends (threads of CreateThread are dropped by their own end).
struct Membership {
  bool counted = false;
  ~Membership() {
    if (counted) ThreadEnds(Tid());
  }
};
thread_local Membership t_member;

void Activate(DWORD startTick, uint64_t utc) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.active) {
    std::fprintf(stderr, "ManualClock: manual time is already on in this process\n");
    std::abort();
  }
  const steady::rep origin = steady::now().time_since_epoch().count();
  s.origin = origin;
  s.now = origin;
  s.startTick = startTick;
  s.utcAtOrigin = utc;
  s.threads.clear();
  s.unsettled.clear();
  s.settleLimitMs = kDefaultSettleLimitMs;
  s.active.store(true);
}

// Back to real time: every thread blocked on manual time wakes and waits
// again on host time.
void Deactivate() {
  State& s = S();
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    s.active.store(false);
    for (auto& [tid, w] : s.threads) {
      if (w.wake) wakes.push_back(std::move(w.wake));
    }
    s.threads.clear();
    s.changed.notify_all();
    s.moved.notify_all();
  }
  for (auto& wake : wakes) wake();
}

// Waits (host time, until budgetEnd) until every counted thread but the
// caller is blocked; names the ones still running when it gives up.
bool SettleLocked(std::unique_lock<std::mutex>& lock, uint32_t self, steady::time_point budgetEnd) {
  State& s = S();
  auto settled = [&] {
    if (!s.active) return true;
    for (const auto& [tid, w] : s.threads) {
      if (tid != self && !w.blocked) return false;
    }
    return true;
  };
  if (s.changed.wait_until(lock, budgetEnd, settled)) return true;
  s.unsettled.clear();
  std::string names;
  for (const auto& [tid, w] : s.threads) {
    if (tid == self || w.blocked) continue;
    s.unsettled.push_back(tid);
    names += ' ' + std::to_string(tid);
  }
  std::fprintf(stderr, "ManualClock: threads still running %u ms after being released:%s\n", s.settleLimitMs,
               names.c_str());
  return false;
}

std::string ClockCommand(const std::string& verb, const std::string& args) {
  if (verb != "advance") return "ERROR unknown verb";
  if (args.empty() || args.find_first_not_of("0123456789") != std::string::npos || args.size() > 10) {
    return "ERROR usage: clock advance <ms>";
  }
  const unsigned long long ms = std::strtoull(args.c_str(), nullptr, 10);
  if (ms >= INFINITE) return "ERROR usage: clock advance <ms>";
  bool settled = Advance(static_cast<DWORD>(ms));
  std::string answer = "OK " + std::to_string(GetTickCount());
  if (!settled) {
    std::lock_guard<std::mutex> guard(S().lock);
    answer += " unsettled";
    for (DWORD tid : S().unsettled) answer += ' ' + std::to_string(tid);
  }
  return answer;
}

// HEADUNIT_MANUAL_CLOCK=1: the program runs on manual time from its start
// (tick 0 plus HEADUNIT_TICK_OFFSET, the UTC of the moment) and serves
// "clock advance <ms>" on its control socket.
struct StartFromEnvironment {
  StartFromEnvironment() {
    const char* value = std::getenv("HEADUNIT_MANUAL_CLOCK");
    if (!value || std::strcmp(value, "1") != 0) return;
    Activate(0, clock_settings::RealUtcFileTime());
    RegisterControlTarget("clock", ClockCommand);
  }
} g_startFromEnvironment;

}  // namespace

bool Active() { return S().active.load(); }

steady::time_point Now() { return At(S().now.load()); }

DWORD Tick() {
  const State& s = S();
  const uint64_t elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(steady::duration(s.now.load() - s.origin.load())).count();
  return static_cast<DWORD>(s.startTick.load() + elapsedMs);
}

uint64_t UtcFileTime() {
  const State& s = S();
  const uint64_t elapsedNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(steady::duration(s.now.load() - s.origin.load())).count();
  return s.utcAtOrigin.load() + elapsedNs / 100;
}

void SetUtcFileTime(uint64_t ft) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);  // against a concurrent Advance
  s.utcAtOrigin = s.utcAtOrigin.load() + (ft - UtcFileTime());
}

bool Block(const void* token, steady::time_point deadline, std::function<void()> wake) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.active || deadline <= At(s.now.load())) return false;
  Waiter& w = s.threads[Tid()];
  w.blocked = true;
  w.token = token;
  w.deadline = deadline;
  w.wake = std::move(wake);
  t_member.counted = true;
  s.changed.notify_all();
  return true;
}

void Resume() {
  State& s = S();
  if (!s.active) return;
  std::function<void()> gone;  // destroyed after the lock
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.threads.find(Tid());
  if (it == s.threads.end()) return;
  it->second.blocked = false;
  it->second.token = nullptr;
  gone = std::move(it->second.wake);
}

void Release(const void* token) {
  State& s = S();
  if (!s.active) return;
  std::vector<std::function<void()>> gone;
  std::lock_guard<std::mutex> guard(s.lock);
  for (auto& [tid, w] : s.threads) {
    if (!w.blocked || w.token != token) continue;
    w.blocked = false;
    w.token = nullptr;
    gone.push_back(std::move(w.wake));
  }
}

void ThreadStarts(uint32_t tid) {
  State& s = S();
  if (!s.active) return;
  std::lock_guard<std::mutex> guard(s.lock);
  s.threads.try_emplace(tid);
}

void ThreadEnds(uint32_t tid) {
  State& s = S();
  std::function<void()> gone;
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.threads.find(tid);
  if (it == s.threads.end()) return;
  gone = std::move(it->second.wake);
  s.threads.erase(it);
  s.changed.notify_all();
}

void SleepUntil(steady::time_point deadline) {
  State& s = S();
  {
    std::unique_lock<std::mutex> lock(s.lock);
    const uint32_t tid = Tid();
    while (s.active) {
      if (At(s.now.load()) >= deadline) {
        auto it = s.threads.find(tid);
        if (it != s.threads.end()) it->second.blocked = false;
        return;
      }
      Waiter& w = s.threads[tid];
      if (!w.blocked) {
        w.blocked = true;
        w.token = &s;
        w.deadline = deadline;
        w.wake = nullptr;  // Advance signals `moved`
        t_member.counted = true;
        s.changed.notify_all();
      }
      s.moved.wait(lock);
    }
  }
  // Manual time ended during the sleep.
  if (deadline == steady::time_point::max()) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_until(deadline);
}

std::cv_status WaitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, steady::time_point deadline,
                      std::shared_ptr<void> owner, steady::time_point hostLimit) {
  auto hostLimitPassed = [&] {
    return hostLimit != steady::time_point::max() && steady::now() >= hostLimit ? std::cv_status::timeout
                                                                              : std::cv_status::no_timeout;
  };
  if (Active()) {
    std::mutex* mutex = lock.mutex();
    auto wake = [&cv, mutex, owner] {
      { std::lock_guard<std::mutex> passed(*mutex); }  // the waiter is inside wait()
      cv.notify_all();
    };
    if (Block(&cv, deadline, std::move(wake))) {
      if (hostLimit == steady::time_point::max()) {
        cv.wait(lock);
      } else {
        cv.wait_until(lock, hostLimit);
      }
      Resume();
      return hostLimitPassed();
    }
    if (Active()) return std::cv_status::no_timeout;  // due: the caller looks again
  }
  const steady::time_point until = std::min(deadline, hostLimit);
  if (until == steady::time_point::max()) {
    cv.wait(lock);
  } else {
    cv.wait_until(lock, until);
  }
  return hostLimitPassed();
}

bool Advance(DWORD ms) {
  State& s = S();
  const uint32_t self = Tid();
  std::unique_lock<std::mutex> lock(s.lock);
  if (!s.active) return false;
  // Each step has the whole limit to settle: an advance over many periods
  // does as much work as its steps together, which on a loaded machine can
  // take longer than one limit. Once a step did not settle, the rest do not
  // wait again, so a thread that never blocks costs one limit, not one a step.
  const auto budget = std::chrono::milliseconds(s.settleLimitMs);
  s.unsettled.clear();
  const steady::rep target = s.now.load() + CountOf(std::chrono::milliseconds(ms));
  bool settled = SettleLocked(lock, self, steady::now() + budget);
  for (;;) {
    // Step to the earliest deadline of a blocked thread, at most to the target.
    steady::rep next = target;
    for (const auto& [tid, w] : s.threads) {
      if (w.blocked) next = std::min(next, w.deadline.time_since_epoch().count());
    }
    if (next > s.now.load()) s.now = next;
    std::vector<std::function<void()>> wakes;
    for (auto& [tid, w] : s.threads) {
      if (!w.blocked || w.deadline > At(s.now.load())) continue;
      w.blocked = false;
      w.token = nullptr;
      wakes.push_back(std::move(w.wake));
    }
    s.moved.notify_all();  // sleepers without a wake function
    lock.unlock();
    for (auto& wake : wakes) {
      if (wake) wake();
    }
    wakes.clear();
    lock.lock();
    const steady::time_point stepEnd = settled ? steady::now() + budget : steady::now();
    settled = SettleLocked(lock, self, stepEnd) && settled;
    if (!s.active) return false;
    if (s.now.load() >= target) return settled;
  }
}

}  // namespace hu::manual

namespace hu {

ManualClock::ManualClock() {
  manual::Activate(clock_settings::RealTick() - static_cast<DWORD>(clock_settings::TickOffsetMs()),
                   clock_settings::RealUtcFileTime());
}

ManualClock::ManualClock(DWORD startTick, const SYSTEMTIME& startUtc) {
  manual::Activate(startTick, SystemTimeToTicks(startUtc));
}

ManualClock::~ManualClock() { manual::Deactivate(); }

bool ManualClock::Advance(DWORD ms) { return manual::Advance(ms); }

bool ManualClock::WaitBlocked(size_t count) {
  manual::State& s = manual::S();
  const uint32_t self = manual::Tid();
  std::unique_lock<std::mutex> lock(s.lock);
  const auto budgetEnd = Clock::steady::now() + std::chrono::milliseconds(s.settleLimitMs);
  return s.changed.wait_until(lock, budgetEnd, [&] {
    size_t blocked = 0;
    for (const auto& [tid, w] : s.threads) blocked += tid != self && w.blocked;
    return blocked >= count;
  });
}

std::vector<DWORD> ManualClock::Unsettled() const {
  std::lock_guard<std::mutex> guard(manual::S().lock);
  return manual::S().unsettled;
}

void ManualClock::SetSettleLimit(DWORD hostMs) {
  std::lock_guard<std::mutex> guard(manual::S().lock);
  manual::S().settleLimitMs = hostMs;
}

}  // namespace hu
