// The MMI as a black box: a fresh device root made by scripts/install-mmi
// with the probe plug-in under the names a test needs, the telematics unit
// on a pseudo-terminal linked as <root>/dev/COM20 (the socket tests'
// independent multiplexer peer), and Startup as a process of its own with
// the environment install-mmi prints. What the MMI did is read from its
// log, the debug output, the probe journals and the stand-ins' journals.
#pragma once

#include <platform/registry.h>
#include <platform/testing.h>
#include <platform/win32.h>

#include "child_process.h"
#include "socket_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace mmitest {

inline std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Whether the texts appear in this order (each after the one before).
inline bool InOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& part : parts) {
    const size_t found = text.find(part, at);
    if (found == std::string::npos) return false;
    at = found + part.size();
  }
  return true;
}

inline size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class Mmi : public ::testing::Test {
 protected:
  // A bound for what a loaded machine needs, not a pace.
  static constexpr int kWaitMs = 60000;

  void TearDown() override {
    if (startup_.pid > 0) {
      kill(startup_.pid, SIGKILL);
      Reap();
    }
  }

  // Installs the MMI with "Shell.ini" and the probe under each name.
  void Install(const std::string& shellIni, const std::vector<std::string>& modules = {}) {
    const auto ini = root_ / "Shell.ini.test";
    std::ofstream(ini, std::ios::binary) << shellIni;
    std::vector<std::string> args{std::string(LANDING_SOURCE_DIR) + "/scripts/install-mmi", "--root",
                                  root_.path().string(), "--build-dir", LANDING_BUILD_DIR, "--shell-ini",
                                  ini.string()};
    for (const std::string& m : modules) {
      args.push_back("--module");
      args.push_back(m);
    }
    hu_test::Child c = hu_test::StartProgram("/bin/bash", args);
    for (std::string line; !(line = hu_test::ReadLine(c, kWaitMs)).empty();) {
      line.erase(line.find_last_not_of("\n") + 1);
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string value = line.substr(eq + 1);
      if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
      environment_.push_back(line.substr(0, eq) + "=" + value);
    }
    int status = hu_test::Reap(c);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "install-mmi failed";
    ASSERT_EQ(environment_.size(), 4u);
  }
  void RemoveShellIni() { std::filesystem::remove(root_ / "user/DUNVEL/Apps/MMI/Shell.ini"); }
  void ProbeOptions(const std::string& name, const std::string& options) {
    std::filesystem::create_directories(root_ / ".sim/probe");
    std::ofstream(root_ / (".sim/probe/" + name + ".ini")) << options;
  }
  socktest::Unit& StartUnit() {
    unit_ = std::make_unique<socktest::Unit>(root_ / "dev/COM20");
    EXPECT_TRUE(unit_->ok());
    return *unit_;
  }

  // Startup with the installed environment; the layer's time runs `scale`
  // times faster.
  void Start(int scale = 10, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = extra;
    env.push_back("HEADUNIT_TIME_SCALE=" + std::to_string(scale));
    for (const std::string& e : environment_) env.push_back(e);
    startup_ = hu_test::StartProgram("Startup", {}, env);
    ASSERT_GT(startup_.pid, 0);
    // Its standard output is read to the end, so it never blocks on it.
    const int out = startup_.out;
    drained_ = false;
    drain_ = std::thread([this, out] {
      char buffer[4096];
      while (read(out, buffer, sizeof buffer) > 0) {
      }
      drained_ = true;
    });
  }
  // The exit status once Startup has ended, or -1 after the bound.
  int WaitExit(int ms = kWaitMs) {
    int status = 0;
    const bool ended = hu::WaitUntil([&] { return waitpid(startup_.pid, &status, WNOHANG) == startup_.pid; }, ms);
    if (!ended) return -1;
    startup_.pid = -1;
    Reap();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string Log() const { return ReadText(root_ / "user/DUNVEL/Logs/LogFile.txt"); }
  bool WaitLog(const std::string& text, int ms = kWaitMs) const {
    return hu::WaitUntil([&] { return Log().find(text) != std::string::npos; }, ms);
  }
  std::string Debug() const {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(root_ / ".sim/debug")) all += ReadText(entry.path());
    return all;
  }
  std::vector<std::string> Journal(const std::string& probe) const {
    return Lines(ReadText(root_ / (".sim/probe/" + probe + ".log")));
  }
  std::string HeadUnit() const { return ReadText(root_ / ".sim/trucomm3p/calls.log"); }
  std::string Launches() const { return ReadText(root_ / ".sim/launcher/runs.log"); }

  // One command of Startup's control socket; its answer.
  std::string Simctl(const std::string& command) {
    std::vector<std::string> args{"Startup"};
    std::istringstream words(command);
    for (std::string w; words >> w;) args.push_back(w);
    hu_test::Child c = hu_test::StartProgram("simctl", args, environment_);
    std::string out;
    for (std::string line; !(line = hu_test::ReadLine(c, kWaitMs)).empty();) out += line;
    hu_test::Reap(c);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  hu::TempDeviceRoot root_;
  std::vector<std::string> environment_;
  std::unique_ptr<socktest::Unit> unit_;
  hu_test::Child startup_;

 private:
  // The update installer the close-down started keeps trying while there
  // is no package, holding Startup's output open: it goes with the test.
  void EndInstallers() {
    const std::string mark = "HEADUNIT_ROOT=" + root_.path().string() + '\0';
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::error_code ec;
      if (std::filesystem::read_symlink(entry.path() / "exe", ec).filename() != "Ignition") continue;
      if (ReadText(entry.path() / "environ").find(mark) == std::string::npos) continue;
      const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
      if (pid > 0) kill(pid, SIGKILL);
    }
  }
  void Reap() {
    if (startup_.pid > 0) waitpid(startup_.pid, nullptr, 0);
    // The launcher may still be on its way to the installer.
    while (drain_.joinable() && !drained_) {
      EndInstallers();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (drain_.joinable()) drain_.join();
    if (startup_.out >= 0) close(startup_.out);
    startup_ = hu_test::Child{};
  }
  std::thread drain_;
  std::atomic<bool> drained_{false};
};

}  // namespace mmitest
