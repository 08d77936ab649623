// From outside: simctl drives a running program's page through the
// program's control socket.
#include "xaml_test_support.h"

#include <cstdio>

namespace xr_test {
namespace {

std::string Shell(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return {};
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

TEST(XamlDriverProcess, SimctlClicksReadsDumpsAndRendersARunningProgramsPage) {
  hu::TempDeviceRoot root;  // the program inherits it
  std::string program = Quote(hu::TestProgram("xaml_test_host").string()) + "; echo exit $?";
  FILE* child = popen(program.c_str(), "r");
  ASSERT_NE(child, nullptr);
  char line[64] = "";
  ASSERT_NE(std::fgets(line, sizeof line, child), nullptr);
  ASSERT_STREQ(line, "ready\n");
  const std::string simctl = Quote(hu::TestProgram("simctl").string()) + " xaml_test_host xaml ";

  EXPECT_EQ(Shell(simctl + "get Count Text"), "OK 0\n");
  EXPECT_EQ(Shell(simctl + "click Ok"), "OK clicked at 400,20\n");
  EXPECT_EQ(Shell(simctl + "click Ok"), "OK clicked at 400,20\n");
  EXPECT_EQ(Shell(simctl + "get Count Text host=Counter"), "OK 2\n");
  std::string dump = Shell(simctl + "dump");
  EXPECT_EQ(dump.rfind("OK\nGrid visible", 0), 0u) << dump;
  EXPECT_NE(dump.find("\n    Button name=Ok visible opacity=1 enabled box=350,0,100,40 text=\"OK\""), std::string::npos)
      << dump;
  EXPECT_NE(dump.find("TextBlock name=Count visible opacity=1 enabled box=0,40,800,26 text=\"2\""), std::string::npos)
      << dump;
  std::string shot = (root.path() / ".sim/xaml/shot.png").string();
  EXPECT_EQ(Shell(simctl + "render shot.png"), "OK " + shot + " 800x480\n");
  Png png(shot);
  EXPECT_EQ(png.At(720, 420), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(png.At(600, 300), (Pixel{0, 0, 64, 255}));
  EXPECT_EQ(Shell(simctl + "get Nowhere Text"), "ERROR no element named Nowhere in Grid\n");

  EXPECT_EQ(Shell(simctl + "click Quit"), "OK clicked at 400,86\n");
  std::string rest;
  while (std::fgets(line, sizeof line, child)) rest += line;
  pclose(child);
  EXPECT_EQ(rest, "exit 0\n");
}

}  // namespace
}  // namespace xr_test
