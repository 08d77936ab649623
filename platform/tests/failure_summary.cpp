// Linked into every test program: repeats the program's failures at its
// end. A test that runs the system's programs has their logs amid its own
// lines, and a shortened copy of a failed test's output (its head and its
// tail, as a CI page shows it) would otherwise lose the lines that say
// what failed.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Enough of a message to say what failed; a long one is a dump.
constexpr size_t kMessageChars = 2000;

class FailureSummary : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& test) override {
    const std::lock_guard<std::mutex> hold(lock_);
    current_ = std::string(test.test_suite_name()) + "." + test.name();
  }

  void OnTestEnd(const ::testing::TestInfo& /*test*/) override {
    const std::lock_guard<std::mutex> hold(lock_);
    current_ = "(between tests)";
  }

  // Assertions may fail on other threads than the test's own. GoogleTest
  // holds its own lock here, so the test's name comes from OnTestStart.
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.failed()) return;
    std::string where = result.file_name() != nullptr ? result.file_name() : "(unknown file)";
    where += ":" + std::to_string(result.line_number());
    std::string message = result.message();
    if (message.size() > kMessageChars) message = message.substr(0, kMessageChars) + "...";
    const std::lock_guard<std::mutex> hold(lock_);
    failures_.push_back(current_ + " at " + where + "\n" + message);
  }

  void OnTestProgramEnd(const ::testing::UnitTest& /*unit*/) override {
    const std::lock_guard<std::mutex> hold(lock_);
    if (failures_.empty()) return;
    std::printf("\nFailures of this run (%zu):\n", failures_.size());
    for (const std::string& failure : failures_) std::printf("- %s\n", failure.c_str());
    std::fflush(stdout);
  }

 private:
  std::mutex lock_;
  std::string current_ = "(before the tests)";
  std::vector<std::string> failures_;
};

// Registered before main runs the tests; GoogleTest owns the listener.
struct Registration {
  Registration() { ::testing::UnitTest::GetInstance()->listeners().Append(new FailureSummary()); }
} g_registration;

}  // namespace
