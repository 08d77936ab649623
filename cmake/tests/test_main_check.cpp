// Tests of the test programs' own main, run only by test_main_check.cmake,
// which picks them by name and looks at how the program ends: a run with a
// skipped test, one with a failure too, one with a test that hangs
// (holding the output with a process it started), one that hangs in a
// static destructor at the program's exit, and one that leaves a process
// running whose parent has ended.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

extern char** environ;

namespace {

// A thread left waiting, which the destructor of a static object joins at
// the program's exit: the exit never ends.
struct LeftWaiting {
  std::promise<void> never;
  std::thread waiter{[done = never.get_future()] { done.wait(); }};
  ~LeftWaiting() { waiter.join(); }
};

}  // namespace

// In the order they run.
TEST(MainCheck, Passes) { EXPECT_EQ(1 + 1, 2); }

TEST(MainCheck, Hangs) {
  char sleep[] = "sleep";
  char seconds[] = "600";
  char* argv[] = {sleep, seconds, nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  std::this_thread::sleep_for(std::chrono::hours(1));
  waitpid(child, nullptr, 0);
}

// Starts `sleep` through a shell that ends at once, as a double-forked
// program does: the sleep's parent is gone, and it holds the output. Its
// process id is printed for the check.
TEST(MainCheck, LeavesAProcess) {
  char shell[] = "sh";
  char command[] = "-c";
  char script[] = "sleep 120 & echo \"left process $!\"";
  char* argv[] = {shell, command, script, nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawnp(&child, "sh", nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
}

TEST(MainCheck, HangsAtExit) { static LeftWaiting waiting; }

// Dies by an abort after LeavesAProcess, as a program does at a fault that
// a sanitizer reports.
TEST(MainCheck, Aborts) { std::abort(); }

TEST(MainCheck, Skips) { GTEST_SKIP() << "skipped on purpose"; }

TEST(MainCheck, Fails) { ADD_FAILURE() << "failed on purpose"; }
