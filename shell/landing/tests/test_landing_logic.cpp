// The home screen's entry object and host answers, in this process.
#include <landing/landing_app.h>

#include "landing_logic.h"

#include <panelcore/model.h>

#include <platform/testing.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace MMI {
namespace {

// Installs the probe library under the name Settings.dll in a temporary device root, but no
// Shell.ini; a test that needs one writes it itself. The code base is set in SetUp because Model
// is a shared instance and each test has its own root.
class LandingHost : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ / "user/DUNVEL/Apps/MMI");
    std::filesystem::create_directories(root_ / "user/DUNVEL/Logs");
    std::filesystem::copy_file(LANDING_PROBE_LIBRARY, root_ / "user/DUNVEL/Apps/MMI/Settings.dll");
    Model::getInstance()->SetCodeBase(L"\\user\\DUNVEL\\Apps\\MMI\\");
  }
  std::string Log() {
    // A log that does not exist yet reads as an empty string, so a missing line shows up as npos
    // in the find checks.
    std::ifstream in(root_ / "user/DUNVEL/Logs/LogFile.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  hu::TempDeviceRoot root_;
};

TEST_F(LandingHost, RunWithoutInitializeFailsAndStillEvaluatesTheLauncher) {
  EXPECT_EQ(LandingApp::getInstance().Run(), static_cast<long>(E_FAIL));
  const std::string log = Log();
  EXPECT_NE(log.find("Landing: Start launcher? (1)"), std::string::npos) << log;
  EXPECT_NE(log.find("Landing: Started launcher"), std::string::npos) << "written also without the file";
}

TEST_F(LandingHost, AnswersForTheHomeScreenLoadedAndUnknownModules) {
  // The temporary stream closes at the end of this statement, so the line is on disk before
  // readShellIni opens the file.
  std::ofstream(root_ / "user/DUNVEL/Apps/MMI/Shell.ini") << "Settings=Settings.dll;x;1;0\n";
  LandingLogic logic;
  ASSERT_TRUE(logic.readShellIni());
  IMMIAppNotification& host = logic;
  EXPECT_TRUE(host.IsAppEnabled(LANDINGID));
  EXPECT_FALSE(host.IsAppEnabled(DIAGNOSEID));
  EXPECT_EQ(host.getAppName(WAYLINEID), L"Unknown");
  EXPECT_EQ(host.getTranslatedAppName(WAYLINEID), L"Unknown");
  // Before its logic is loaded the module answers the framework's
  // defaults, so it is found under no module number yet.
  EXPECT_EQ(logic.findModule(SETTINGSID), nullptr);
  EXPECT_EQ(logic.getModules().size(), 1u);
  // The ini line gave the module the mask 1. Setting the same bit in the applications word
  // switches the module off.
  Model::getInstance()->SetApplications(0x1);
  EXPECT_FALSE(logic.getModules()[0]->IsEnabled());
}

}  // namespace
}  // namespace MMI
