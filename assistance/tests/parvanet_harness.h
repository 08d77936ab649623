// Parvanet as a black box: a fresh device root made by
// scripts/install-assistance, the program as a process of its own with the
// head unit's stand-ins from build/lib, commands through simctl, and what
// it did read from the stand-ins' journals and the debug output.
#pragma once

#include <platform/testing.h>
#include <platform/win32.h>

#include "child_process.h"
#include "text_files.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pvntest {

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

class Parvanet : public ::testing::Test {
 protected:
  static constexpr int kWaitMs = 20000;

  ~Parvanet() override { Kill(); }

  // scripts/install-assistance on this test's root.
  void Install(const std::string& options = "--active 1") {
    const std::string command = std::string("'") + HU_SOURCE_DIR + "/scripts/install-assistance' --root '" +
                                root_.path().string() + "' " + options;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  void Start(const std::vector<std::string>& environment = {}) {
    environment_ = environment;
    environment_.push_back("HEADUNIT_ROOT=" + root_.path().string());
    program_ = hu_test::StartProgram("Parvanet", {}, environment_);
    ASSERT_GT(program_.pid, 0);
  }

  // Started and waiting for the head unit: WaitMeForShutdown is journalled.
  bool WaitRunning() {
    return hu::WaitUntil([&] { return HeadUnit().find("WaitMeForShutdown") != std::string::npos; }, kWaitMs);
  }

  // The exit status, or -1 when the program did not end in time.
  int WaitExit() {
    int status = 0;
    pid_t done = 0;
    hu::WaitUntil([&] { return (done = waitpid(program_.pid, &status, WNOHANG)) == program_.pid; }, kWaitMs);
    if (done != program_.pid) return -1;
    close(program_.out);
    program_ = hu_test::Child{};
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void Kill() {
    if (program_.pid <= 0) return;
    kill(program_.pid, SIGKILL);
    hu_test::Reap(program_);
  }

  std::string Simctl(const std::string& command) {
    std::vector<std::string> args{"Parvanet"};
    std::istringstream words(command);
    for (std::string w; words >> w;) args.push_back(w);
    hu_test::Child c = hu_test::StartProgram("simctl", args, environment_);
    std::string out;
    for (std::string line; !(line = hu_test::ReadLine(c, kWaitMs)).empty();) out += line;
    hu_test::Reap(c);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // A head-unit message to the program's notice window.
  void Post(unsigned message, unsigned wParam) {
    ASSERT_EQ(Simctl("trucomm3p post " + std::to_string(message) + " " + std::to_string(wParam)), "OK");
  }

  std::string HeadUnit() const { return ReadText(root_ / ".sim/trucomm3p/calls.log"); }
  std::string Popups() const { return ReadText(root_ / ".sim/trumosyspop/calls.log"); }
  std::string Journal(const std::string& standIn) const { return ReadText(root_ / (".sim/" + standIn + "/calls.log")); }
  std::string Debug() const {
    std::string all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root_ / ".sim/debug", ec)) {
      all += ReadText(entry.path());
    }
    return all;
  }
  bool WaitFor(const std::function<bool()>& done) { return hu::WaitUntil(done, kWaitMs); }

  std::string Registry() const { return ReadText(root_ / "registry/HKLM.reg"); }
  void AddRegistry(const std::string& text) {
    std::ofstream(root_ / "registry/HKLM.reg", std::ios::app) << text;
  }

  hu::TempDeviceRoot root_;
  std::vector<std::string> environment_;
  hu_test::Child program_;
};

}  // namespace pvntest
