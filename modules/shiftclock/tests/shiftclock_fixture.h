// A harness host with the working-hours module loaded, channel 11 open in
// the unit's status word, and the unit's answers written as text.
#pragma once

#include <modhost/module_host.h>
#include <modhost/script.h>

#include <panelcore/model.h>
#include <xaml/xr_test.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace shiftclocktest {

constexpr int kHoursChannel = 11;

class ShiftclockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("HEADUNIT_ROOT");
    host_ = std::make_unique<modhost::ModuleHost>();
    ASSERT_TRUE(host_->Error().empty()) << host_->Error();
    host_->SetCMuxStatus(0x800);
    ASSERT_NE(host_->Load(L"Shiftclock"), nullptr) << host_->Error();
    host_->Log().Take();
  }
  void TearDown() override { host_.reset(); }

  // A message of the unit with a text payload.
  void Unit(uint16_t cmd, const std::string& text) {
    host_->Inject(kHoursChannel, cmd, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // A person's click on the page, handled before this returns.
  bool Click(const std::string& path) {
    const bool clicked = hu::xaml::Command("click " + path + " host=Shiftclock").rfind("OK", 0) == 0;
    host_->Settle();
    return clicked;
  }
  std::vector<std::string> Take() { return host_->Log().Take(); }
  // Harness commands; their transcript lines.
  std::vector<std::string> Run(const std::string& script) {
    std::istringstream in(script);
    std::ostringstream out, err;
    EXPECT_EQ(modhost::RunScript(*host_, in, out, err), 0) << err.str();
    std::vector<std::string> lines;
    std::istringstream text(out.str());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
  // What the login module writes for a logged-in driver (status 8) or
  // co-driver, each field announced as it would.
  void LogIn(int index, const std::string& name, int status = 8) {
    const std::string d = "driver " + std::to_string(index) + " ";
    Run(d + "seatFlag=" + std::to_string(index) + "\n" + d + "name=" + name + "\n" + d + "loginStatus=" +
        std::to_string(status) + "\n");
    Take();
  }
  std::string Get(const std::string& path, const std::string& property = "Text") {
    const std::vector<std::string> lines = Run("get " + path + " " + property + " host=Shiftclock\n");
    const std::string prefix = "get " + path + "." + property + "=";
    return lines.size() == 1 && lines[0].rfind(prefix, 0) == 0 ? lines[0].substr(prefix.size()) : "<" + (lines.empty() ? std::string("none") : lines[0]) + ">";
  }
  MMI::DriverInfo& Driver(unsigned index) { return *MMI::Model::getInstance()->getDriverInfo(index); }

  std::vector<std::string> LogLines() const {
    std::ifstream in(host_->Root() / "user/DUNVEL/Logs/LogFile.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Open, the two ticks, and both drivers' answers to "?D", "?F", "?G", "?E".
  void Synchronise(const std::string& counters = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
                   const std::string& limits = "270,540,600,45,45,660,0,45,45,360,600,0,3600,2880,780,660",
                   const std::string& margins = "15,30,30,15,15,0,0,0,15") {
    host_->Inject(kHoursChannel, 0xFF01, {});
    host_->Tick(2);
    for (const auto& [cmd, text] : std::vector<std::pair<uint16_t, std::string>>{
             {0x4421, ",1,0,0"}, {0x4621, "," + limits}, {0x4721, "," + margins}, {0x4521, "," + counters}}) {
      Unit(cmd, "1" + text);
      Unit(cmd, "2" + text);
    }
    Take();
  }

  std::unique_ptr<modhost::ModuleHost> host_;
};

}  // namespace shiftclocktest
