// TQV_Pelmaris as a program: started on a device root laid out by
// scripts/install-config, it parses, merges and starts its modules.
#include "configuration_fixture.h"

namespace configtest {
namespace {

// Runs the built program as a child process on a root filled by the install script, then judges it
// from outside by its debug text and the calibration file it leaves. The install has to succeed
// before the program is launched, and the file is read after the completion line has been seen.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Program, StartsOnAFreshRootParsesMergesAndCompletesItsInitialisation) {
  hu::TempDeviceRoot root;  // the child's root as well
  // The single quotes keep paths with spaces together in the shell.
  const std::string install = std::string("bash '") + TQV_INSTALL_CONFIG + "' '" + root.path().string() + "'";
  ASSERT_EQ(std::system(install.c_str()), 0);
  bool up = false;
  // Returns the text gathered until the completion line appears or the time runs out; up tells
  // which.
  const std::string text = tqvtest::RunProgramUntil(root.path(), tqvtest::kInitializationCompletedLine,
                                                    tqvtest::kProgramStartMs, &up);
  ASSERT_TRUE(up) << text;
  const std::string completed = tqvtest::kInitializationCompletedLine;
  for (const char* file : {"TauConfig", "TQVInfoConfig", "InputDataConfig", "ConnectionConfig", "DataLoggingConfig",
                           "TQVHMIConfig", "PQMConfig", "TXRXConfig", "VehicleConfig", "UserSettingConfig",
                           "ServiceConfig"}) {
    EXPECT_NE(text.find(std::string("DEBUG TQV PARSER INFO :  Parsing File ") + file + " Succeed\r\n"),
              std::string::npos)
        << file;
  }
  for (const char* line :
       {"(XMLParser) INFO - Using default values for Remote Calibration affected parameters.\r\n",
        "(XMLParser) INFO - Performing merge procedure based on the localConfigPriority flag value.\r\n",
        "(FillSettings) INFO - Disabling summary for the GPRS Instance based on 'TQV Service' Remote Calibration "
        "values.\r\n",
        "(FillSettings) INFO - Disabling events for the GPRS Instance based on 'TQV Service' Remote Calibration "
        "values.\r\n",
        "(FillSettings) INFO - Disabling offboard archive based on Remote Calibration values.\r\n",
        "(FillSettings) INFO - Enabling base triggering mode based on Remote Calibration values.\r\n",
        "(XMLParser) INFO - Merge operation successfully completed.\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // The merge comes after the parse and before the modules start.
  EXPECT_LT(text.find("Parsing File ServiceConfig Succeed"), text.find("(FillSettings)"));
  EXPECT_LT(text.find("Merge operation successfully completed"), text.find(completed));

  const std::string calibration = Slurp(root / "tmp/RemoteCalibration.bin");
  // substr throws when its start lies past the end, so the size is settled first.
  ASSERT_EQ(calibration.size(), 172u);
  EXPECT_EQ(calibration.substr(168), "\x72\x48\x23\x33");
  // The explicit length keeps the zero bytes.
  EXPECT_EQ(calibration.substr(68, 16), std::string("\5\0\0\0\x09\0\0\0\3\0\0\0\x09\0\0\0", 16));
}

}  // namespace
}  // namespace configtest
