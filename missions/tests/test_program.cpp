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

TEST(Program, ThePlatformStartsAndEndsAMissionWhileTheIgnitionIsOn) {
  hu::TempDeviceRoot root;
  ASSERT_EQ(RunCommand({"bash", TQV_INSTALL_CONFIG, root.path().string()}), 0);
  InstallExtendedCalibration(root.path());
  const std::string simctl = hu::TestProgram("simctl").string();
  const std::string canbus = hu::TestProgram("canbus").string();

  const std::string program = hu::TestProgram("TQV_Pelmaris").string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t child = 0;
  // The program's clock runs ten times faster: its CAN threads stop sooner.
  setenv("HEADUNIT_TIME_SCALE", "10", 1);
  const int spawned = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ);
  unsetenv("HEADUNIT_TIME_SCALE");
  ASSERT_EQ(spawned, 0);
  const auto log = root.path() / ".sim/debug/TQV_Pelmaris.log";
  const auto logHolds = [&](const std::string& line) {
    return tqvtest::WaitFor([&] { return Slurp(log).find(line) != std::string::npos; }, 20000);
  };
  EXPECT_TRUE(logHolds("(MissionIDModel) INFO - Extended Mission Detection Criteria received...\r\n"));
  EXPECT_TRUE(logHolds(tqvtest::kInitializationCompletedLine));
  EXPECT_TRUE(logHolds("(MissionIDModel) INFO - VRQ Trigger based flag has been set to ENABLED state.\r\n"));

  // Ignition off: the platform is not heard.
  EXPECT_EQ(RunCommand({simctl, "event", "set", "HNIF_VRQEvt_StartMission"}), 0);
  EXPECT_TRUE(logHolds("(VRQ Mission Daemon) WARNING - Event will be ignored as we are in K15 OFF.\r\n"));

  // Ignition on (the "KeyOnOff" signal, bits 0 and 1 of 18FF0A17, at 1).
  const auto keyOnHeard = [&] {
    return Slurp(log).find("(VRQ Mission Daemon) INFO - K15 ON detected.") != std::string::npos;
  };
  for (int frame = 0; frame < 50 && !keyOnHeard(); ++frame) {
    EXPECT_EQ(RunCommand({canbus, "inject", "hs1", "18FF0A17#FDFFFFFFFFFFFFFF"}), 0);
    tqvtest::WaitFor(keyOnHeard, 100);
  }
  ASSERT_TRUE(keyOnHeard());
  EXPECT_EQ(RunCommand({simctl, "event", "set", "HNIF_VRQEvt_StartMission"}), 0);
  EXPECT_TRUE(logHolds("(VRQ Mission Daemon) INFO - Received 'Mission started' event from VRQ...\r\n"));
  EXPECT_TRUE(logHolds("(MissionIDModel) INFO - Mission started...\r\n"));
  EXPECT_EQ(RunCommand({simctl, "event", "set", "HNIF_VRQEvt_StopMission"}), 0);
  EXPECT_TRUE(logHolds("(VRQ Mission Daemon) INFO - Stopping current mission...\r\n"));
  EXPECT_TRUE(logHolds("(MTimeRecordArchive) INFO - Mission 1 duration: "));
  EXPECT_TRUE(logHolds("(MissionIDModel) INFO - Mission stopped...\r\n"));

  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string text = Slurp(log);
  EXPECT_NE(text.find("(VRQ Mission Daemon) INFO - Received shutdown command...\r\n"), std::string::npos);
  EXPECT_NE(text.find("(MissionIDModel) INFO - VRQ Trigger based flag has been set to DISABLED state.\r\n"),
            std::string::npos);
  // Nobody holds the platform's events any more.
  EXPECT_EQ(RunCommand({simctl, "event", "set", "HNIF_VRQEvt_StopMission"}), 1);
}

// The replayed demo drive, twice on one root, on a clock ten times faster
// for the program and the tools the script starts.
TEST(Program, TheDemoDriveMakesOneMissionFromKeyOnToKeyOffNumberedAcrossRuns) {
  hu::TempDeviceRoot root;
  const auto out = root.path() / ".sim/demo-drive.txt";
  const auto log = root.path() / ".sim/debug/TQV_Pelmaris.log";
  for (DWORD mission = 1; mission <= 2; ++mission) {
    SCOPED_TRACE(mission);
    std::filesystem::create_directories(out.parent_path());
    const std::string command = "HEADUNIT_TIME_SCALE=10 python3 '" HU_SOURCE_DIR "/scripts/demo-drive' --build-dir '" +
                                std::string(HU_BUILD_DIR) + "' --root '" + root.path().string() + "' > '" +
                                out.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string printed = Slurp(out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
    EXPECT_NE(printed.find("(MissionIDModel) INFO - Mission started..."), std::string::npos) << printed;
    EXPECT_NE(printed.find("tmp/MID.bin"), std::string::npos) << printed;
    EXPECT_NE(printed.find("tmp/TQVStateBuff.dat"), std::string::npos) << printed;

    // The log of this run only: the previous run's lines come first.
    std::string text = Slurp(log);
    const size_t runStart = text.rfind("(TQV Initialization) - INFO - This is TQV");
    ASSERT_NE(runStart, std::string::npos);
    text = text.substr(runStart);
    const std::string number = std::to_string(mission);
    const std::vector<std::string> inOrder = {
        "################## KEY ON EVENT ##################\r\n",
        "(MissionIDPresenter) INFO - New mission is going to start right now...\r\n",
        "(MissionIDModel) INFO - Mission started...\r\n",
        "################## KEY OFF EVENT ##################\r\n",
        // The time presenter closes the record while the end is announced,
        // before the model logs the stop.
        "(MTimeRecordArchive) INFO - Mission " + number + " start: ",
        "(MTimeRecordArchive) INFO - Mission " + number + " end: ",
        "(MTimeRecordArchive) INFO - Mission " + number + " duration: ",
        "(MissionIDModel) INFO - Mission stopped...\r\n",
    };
    size_t previous = 0;
    for (const std::string& line : inOrder) {
      const size_t at = text.find(line, previous);
      ASSERT_NE(at, std::string::npos) << line << "\n" << text;
      previous = at;
    }
    const MidFile mid = ReadMid(root.path());
    EXPECT_EQ(mid.identifier, mission + 1);
    EXPECT_TRUE(mid.crcHolds);
    // The driving-style run of the mission saved the library's state.
    EXPECT_EQ(std::filesystem::file_size(root.path() / "tmp/TQVStateBuff.dat"), 204848u);
  }
}

}  // namespace
}  // namespace missiontest
