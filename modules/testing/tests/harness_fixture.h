// Common ground of the harness tests: a ModuleHost on a fresh device root
// (HEADUNIT_ROOT cleared, so every test gets its own) and the counters of
// the test plug-in MMITest read from its view.
#pragma once

#include <modhost/module_host.h>

#include "mmitest/mmitest.h"

#include <platform/format.h>
#include <xaml/xr_test.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace harnesstest {

class HarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("HEADUNIT_ROOT");
    host_ = std::make_unique<modhost::ModuleHost>();
    ASSERT_TRUE(host_->Error().empty()) << host_->Error();
  }
  void TearDown() override { host_.reset(); }

  LRESULT Count(MMITestCounter counter, MMI::ModuleID id = MMI::MMITESTID) {
    HWND view = host_->ViewWindow(id);
    EXPECT_NE(view, nullptr);
    return view ? SendMessage(view, kMMITestQuery, counter, 0) : -1;
  }

  // Runs the task on the module's UI thread with its page.
  void OnPage(const MMITestTask& task) {
    MMITestTask copy = task;
    SendMessage(host_->ViewWindow(MMI::MMITESTID), kMMITestRun, 0, reinterpret_cast<LPARAM>(&copy));
  }

  std::vector<std::string> LogLines() const {
    std::ifstream in(host_->Root() / "user/DUNVEL/Logs/LogFile.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::unique_ptr<modhost::ModuleHost> host_;
};

}  // namespace harnesstest
