// The run of a test program's tests (platform/tests/failure_summary.cpp).
#pragma once

namespace hu_test {

// The exit status of a run in which tests were skipped and none failed;
// CTest reports it as skipped.
inline constexpr int kSkippedExit = 77;

// Runs the tests as GoogleTest's main does (its flags from the command
// line), ending with 0 when all passed, kSkippedExit when some were skipped
// and none failed, and 1 on a failure. A program with a main of its own
// returns what this returns.
int RunAllTests(int& argc, char** argv);

}  // namespace hu_test
