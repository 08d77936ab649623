// The bound of a test program's exit (platform/tests/exit_watch.cpp), used
// by the shared test main (failure_summary.cpp) on the program's main
// thread.
#pragma once

#include <string>

namespace hu_test {

// The number of seconds in the environment variable `name`, or 0 when it is
// not set (a value that is not a positive number is named on stderr).
long SecondsFromEnvironment(const char* name);

// When CTest gives HU_TEST_EXIT_BOUND (seconds), before the tests run:
// makes the program the reaper of the processes its tests leave, which it
// ends at its exit, and arms TestsEnded. Not in a death test's child.
void WatchExit(int argc, char** argv);

// When the tests have run, the last being `lastTest`: starts
// hu_test_exit_watch, which ends the program, naming it and that test, when
// it has not ended HU_TEST_EXIT_BOUND seconds later.
void TestsEnded(const std::string& lastTest);

}  // namespace hu_test
