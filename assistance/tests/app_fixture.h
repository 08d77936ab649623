// Parvanet's application object in this process: a device root from
// scripts/install-assistance, the manual clock, and the program's start-up
// and XAML loop on a UI thread of their own (where the object is made and
// destroyed). The test drives it from the main thread.
#pragma once

#include <assistance/assistance_app.h>

#include <canbus/canbus.h>

#include <platform/testing.h>
#include <platform/win32.h>
#include <xaml/xr_test.h>

#include <gtest/gtest.h>

#include "text_files.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace pvnapp {

using pvntest::Count;
using pvntest::ReadText;

inline std::string Get(const std::string& path, const std::string& property) {
  return hu::xaml::Command("get " + path + " " + property);
}
inline bool Visible(const std::string& path) { return Get(path, "Visibility") == "OK Visible"; }

class AppTest : public ::testing::Test {
 protected:
  static constexpr int kWaitMs = 20000;

  void SetUp() override { Install("--active 1"); }
  void TearDown() override { Stop(); }

  void Install(const std::string& options) {
    const std::string command = std::string("'") + HU_SOURCE_DIR + "/scripts/install-assistance' --root '" +
                                root_.path().string() + "' " + options + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // A text of the English language file replaced before the start.
  void SetLanguageText(const std::string& key, const std::string& text) {
    const std::filesystem::path file = root_ / "user/PVN/PVN_EN_UK.xaml";
    std::string xaml = ReadText(file);
    const std::string open = "<clr:String x:Key=\"" + key + "\">";
    const size_t at = xaml.find(open);
    ASSERT_NE(at, std::string::npos);
    const size_t end = xaml.find("</clr:String>", at);
    xaml.replace(at + open.size(), end - at - open.size(), text);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << xaml;
  }

  // Starts the program on the UI thread; `before` runs on the new object
  // first. True once it waits for the head unit (start-up done).
  bool Launch(std::function<void(AssistanceApp&)> before = {}) {
    const size_t started = Count(HeadUnit(), "WaitMeForShutdown");
    ui_ = std::thread([this, before] {
      AssistanceApp app;
      if (before) before(app);
      app_ = &app;
      result_ = app.Run(GetModuleHandle(static_cast<LPCWSTR>(nullptr)));
      ended_ = true;
      while (!release_) Sleep(0);
      app_ = nullptr;
    });
    if (!hu::WaitUntil([&] { return ended_ || Count(HeadUnit(), "WaitMeForShutdown") > started; }, kWaitMs) ||
        ended_) {
      return false;
    }
    // A driver command runs on the UI thread inside its loop: what the
    // start-up wrote is seen from here on.
    return hu::xaml::Command("hosts").rfind("OK", 0) == 0;
  }

  // Ends the XAML loop; the object goes with the UI thread.
  void Stop() {
    if (!ui_.joinable()) return;
    if (!ended_ && app_ != nullptr) app_.load()->Host()->EndDialog(0);
    hu::WaitUntil([&] { return ended_.load(); }, kWaitMs);
    release_ = true;
    ui_.join();
  }

  // The program ended and started again in the same root.
  bool Restart() {
    Stop();
    ended_ = false;
    release_ = false;
    return Launch();
  }

  AssistanceApp& App() { return *app_.load(); }

  std::string HeadUnit() const { return ReadText(root_ / ".sim/trucomm3p/calls.log"); }
  std::string Power() const { return ReadText(root_ / ".sim/power/calls.log"); }
  std::string Registry() const { return ReadText(root_ / "registry/HKLM.reg"); }

  // Puts a frame ("0CFE6CEE#...") on the first high-speed bus again and
  // again until `done`: the monitor takes only every n-th frame of a kind.
  bool FramesUntil(const std::string& text, const std::function<bool()>& done) {
    hu::can::FrameText frame;
    std::string reason;
    if (!hu::can::ParseFrameText(text, &frame, &reason)) return false;
    return hu::WaitUntil([&] { return hu::can::Inject(hu::can::Bus::Hs1, frame) && done(); }, kWaitMs);
  }
  static bool Click(const std::string& name) { return hu::xaml::Command("click " + name).rfind("OK", 0) == 0; }
  bool WaitState(int state) {
    return hu::WaitUntil([&] { return App().CurrentState() == state; }, kWaitMs);
  }

  // Advances manual time and lets every thread settle.
  void Advance(DWORD ms) { ASSERT_TRUE(clock_.Advance(ms)); }

  hu::TempDeviceRoot root_;
  hu::ManualClock clock_;
  std::thread ui_;
  std::atomic<AssistanceApp*> app_{nullptr};
  std::atomic<bool> ended_{false};
  std::atomic<bool> release_{false};
  std::atomic<int> result_{-1};
};

}  // namespace pvnapp
