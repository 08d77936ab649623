// The program TQV_Pelmaris seen from outside: a device root laid out by
// scripts/install-config, the platform's events set with simctl, the log in
// <root>/.sim/debug/TQV_Pelmaris.log.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "mission_fixture.h"

extern char** environ;

namespace missiontest {
namespace {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int RunCommand(const std::vector<std::string>& arguments) {
  std::string command;
  for (const std::string& argument : arguments) command += "'" + argument + "' ";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A factory calibration record that switches the platform-triggered
// missions on.
void InstallExtendedCalibration(const std::filesystem::path& root) {
  RemoteCalibrationRecord record{};
  PlaceRecordMarker(record.marker, kRemoteCalibrationMarker);
  record.block.words[kCalibrationTqvService].Set(1);
  record.block.words[kCalibrationExtendedTrigger].Set(1);
  ASSERT_EQ(BinaryRemoteCalibrationDataSerialize(&record, 1, 0), RECORD_OK);
  std::filesystem::rename(root / "tmp/RemoteCalibration.bin", root / "user/TQV_Pelmaris/Config/RemoteCalibration.bin");
}

TEST(Program, ThePlatformIsNotHeardWithTheIgnitionOffAndSigtermEndsItsDaemon) {
  hu::TempDeviceRoot root;
  ASSERT_EQ(RunCommand({"bash", TQV_INSTALL_CONFIG, root.path().string()}), 0);
  InstallExtendedCalibration(root.path());

  const std::string program = hu::TestProgram("TQV_Pelmaris").string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
  const auto log = root.path() / ".sim/debug/TQV_Pelmaris.log";
  const auto logHolds = [&](const std::string& line) {
    return tqvtest::WaitFor([&] { return Slurp(log).find(line) != std::string::npos; }, 20000);
  };
  EXPECT_TRUE(logHolds("(MissionIDModel) INFO - Extended Mission Detection Criteria received...\r\n"));
  EXPECT_TRUE(logHolds("(MissionIDModel) INFO - VRQ Trigger based flag has been set to ENABLED state.\r\n"));

  EXPECT_EQ(RunCommand({hu::TestProgram("simctl").string(), "event", "set", "HNIF_VRQEvt_StartMission"}), 0);
  EXPECT_TRUE(logHolds("(VRQ Mission Daemon) WARNING - Event will be ignored as we are in K15 OFF.\r\n"));

  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string text = Slurp(log);
  EXPECT_NE(text.find("(VRQ Mission Daemon) INFO - Received shutdown command...\r\n"), std::string::npos);
  EXPECT_NE(text.find("(MissionIDModel) INFO - VRQ Trigger based flag has been set to DISABLED state.\r\n"),
            std::string::npos);
  // Nobody holds the platform's events any more.
  EXPECT_EQ(RunCommand({hu::TestProgram("simctl").string(), "event", "set", "HNIF_VRQEvt_StopMission"}), 1);
}

}  // namespace
}  // namespace missiontest
