// Tests of the test programs' own main, run only by test_main_check.cmake,
// which picks them by name and looks at how the program ends: a run with a
// skipped test, one with a failure too, and one with a test that hangs
// (holding the output with a process it started).
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

extern char** environ;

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

TEST(MainCheck, Skips) { GTEST_SKIP() << "skipped on purpose"; }

TEST(MainCheck, Fails) { ADD_FAILURE() << "failed on purpose"; }
