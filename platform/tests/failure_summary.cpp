// Linked into every test program, around GoogleTest's run of its tests:
//
// - It repeats the program's failures, and names its skipped tests, at its
//   end. A test that runs the system's programs has their logs amid its own
//   lines, and a shortened copy of a failed test's output (its head and its
//   tail, as a CI page shows it) would otherwise lose the lines that say
//   what failed.
// - A watchdog holds each test to its own bound. CTest runs several tests
//   in one process (cmake/HuTestGroups.cmake) and gives the process their
//   bounds' sum, so a test that hangs would be noticed late, and one that
//   overran its bound would pass beside quick neighbours. The bound, in
//   seconds, comes in HU_TEST_BOUND (CTest sets it; without it there is no
//   watchdog, as under a debugger). A test that runs past it ends the
//   program, and the processes it started, with the test's name on stderr.
//   The stretches before the first test and after each one (a suite's
//   set-up and tear-down) have the same bound. The watchdog ends when the
//   tests have run, before the program's exit (static destructors, the leak
//   check): under ThreadSanitizer a process whose threads still run sleeps
//   a second at its exit. The exit has a bound of its own (exit_watch.cpp).
// - RunAllTests ends with kSkippedExit when tests were skipped and none
//   failed, which CTest reports as skipped (SKIP_RETURN_CODE).
#include "run_tests.h"
#include "exit_watch.h"
#include "process_tree.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Enough of a message to say what failed; a long one is a dump.
constexpr size_t kMessageChars = 2000;

// How often the watchdog looks at the clock: a hung test ends at most this
// much after its bound.
constexpr int kWatchdogLookMs = 200;

class RunReport {
 public:
  explicit RunReport(long boundSeconds) : bound_(boundSeconds) {
    if (bound_ == 0) return;
    Arm("the start of the program, before its first test");
    // A process that forks keeps the lock usable in its child.
    static RunReport* forking = this;
    pthread_atfork([] { forking->lock_.lock(); }, [] { forking->lock_.unlock(); },
                   [] { forking->lock_.unlock(); });
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) {
      std::perror("watchdog: eventfd");
      return;
    }
    // It takes none of the signals sent to the process, which a program
    // may wait for on a thread of its own.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    watchdog_ = std::thread([this] { Watch(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  // Ends the watchdog; the report is never destroyed, so nothing else does.
  void Stop() {
    if (!watchdog_.joinable()) return;
    const uint64_t one = 1;
    if (write(wake_, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) std::perror("watchdog: wake");
    watchdog_.join();
  }

  void OnTestStart(const ::testing::TestInfo& test) {
    std::string name = test.test_suite_name();
    name += '.';
    name += test.name();
    const std::lock_guard<std::mutex> hold(lock_);
    current_ = name;
    last_ = name;
    ArmLocked(name);
  }

  std::string LastTest() {
    const std::lock_guard<std::mutex> hold(lock_);
    return last_;
  }

  void OnTestEnd(const ::testing::TestInfo& test) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (test.result()->Skipped()) skipped_.push_back(current_ + skipReason_);
    skipReason_.clear();
    ArmLocked("the stretch after " + current_);
    current_ = "(between tests)";
  }

  // Assertions may fail on other threads than the test's own. GoogleTest
  // holds its own lock here, so the test's name comes from OnTestStart.
  void OnTestPartResult(const ::testing::TestPartResult& result) {
    std::string message = result.message();
    if (message.size() > kMessageChars) message = message.substr(0, kMessageChars) + "...";
    if (result.skipped()) {
      const std::lock_guard<std::mutex> hold(lock_);
      if (!message.empty()) skipReason_ = ": " + message;
      return;
    }
    if (!result.failed()) return;
    std::string where = result.file_name() != nullptr ? result.file_name() : "(unknown file)";
    where += ':';
    where += std::to_string(result.line_number());
    const std::lock_guard<std::mutex> hold(lock_);
    failures_.push_back(current_ + " at " + where + "\n" + message);
  }

  void OnTestProgramEnd(const ::testing::UnitTest& /*unit*/) {
    const std::lock_guard<std::mutex> hold(lock_);
    PrintLocked();
  }

 private:
  void Arm(const std::string& what) {
    const std::lock_guard<std::mutex> hold(lock_);
    ArmLocked(what);
  }

  void ArmLocked(const std::string& what) {
    watched_ = what;
    deadline_ = Clock::now() + std::chrono::seconds(bound_);
  }

  void PrintLocked() {
    if (!skipped_.empty()) {
      std::printf("\nSkipped in this run (%zu):\n", skipped_.size());
      for (const std::string& skip : skipped_) std::printf("- %s\n", skip.c_str());
    }
    if (!failures_.empty()) {
      std::printf("\nFailures of this run (%zu):\n", failures_.size());
      for (const std::string& failure : failures_) std::printf("- %s\n", failure.c_str());
    }
    std::fflush(stdout);
  }

  [[noreturn]] void Overrun() {
    // The lock is held: no test starts or ends meanwhile.
    std::fprintf(stderr,
                 "\n*** Watchdog: %s has run past its bound of %ld s; the test program ends here, with the "
                 "processes it started.\n",
                 watched_.c_str(), bound_);
    std::fflush(stderr);
    const std::vector<pid_t> started = hu_test::Descendants(getpid());
    for (const pid_t pid : started) kill(pid, SIGKILL);
    failures_.push_back(watched_ + " ran past its bound of " + std::to_string(bound_) + " s");
    PrintLocked();
    std::_Exit(1);
  }

  void Watch() {
    for (;;) {
      pollfd stop{wake_, POLLIN, 0};
      if (poll(&stop, 1, kWatchdogLookMs) > 0) return;
      const std::lock_guard<std::mutex> hold(lock_);
      if (Clock::now() >= deadline_) Overrun();
    }
  }

  const long bound_;
  std::mutex lock_;
  std::string current_ = "(before the tests)";
  std::string last_ = "(none: no test ran)";
  std::string skipReason_;
  std::vector<std::string> failures_;
  std::vector<std::string> skipped_;
  std::string watched_;
  Clock::time_point deadline_ = Clock::time_point::max();
  int wake_ = -1;
  std::thread watchdog_;
};

// What GoogleTest holds: it deletes its listeners with its registry at the
// program's exit, and the report, which the watchdog reads, lives on.
class Forwarder : public ::testing::EmptyTestEventListener {
 public:
  explicit Forwarder(RunReport& report) : report_(report) {}
  void OnTestStart(const ::testing::TestInfo& test) override { report_.OnTestStart(test); }
  void OnTestEnd(const ::testing::TestInfo& test) override { report_.OnTestEnd(test); }
  void OnTestPartResult(const ::testing::TestPartResult& result) override { report_.OnTestPartResult(result); }
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override { report_.OnTestProgramEnd(unit); }

 private:
  RunReport& report_;
};

// Registered before main runs the tests; the report is never deleted.
RunReport& Report() {
  static RunReport* const report = new RunReport(hu_test::SecondsFromEnvironment("HU_TEST_BOUND"));
  return *report;
}

struct Registration {
  Registration() { ::testing::UnitTest::GetInstance()->listeners().Append(new Forwarder(Report())); }
} g_registration;

}  // namespace

namespace hu_test {

int RunAllTests(int& argc, char** argv) {
  WatchExit(argc, argv);
  // The watchdog is a thread: a death test's child starts the program anew
  // rather than forking a process with threads (a flag given overrides).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  TestsEnded(Report().LastTest());
  Report().Stop();
  if (result == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) return kSkippedExit;
  return result;
}

}  // namespace hu_test
