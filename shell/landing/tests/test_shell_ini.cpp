// "Shell.ini": how its bytes are read into lines and values, and what each
// line does to the model and the module list of the home logic.
#include "landing_logic.h"
#include "shell_ini.h"

#include <panelcore/model.h>

#include <platform/registry.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace MMI {
namespace {

using Values = std::vector<std::wstring>;

// One case: the raw bytes of a file and the lines expected from it, with the name used as the
// test's name.
struct ParseRow {
  const char* name;
  std::string bytes;
  std::vector<ShellIniLine> lines;
};

class ShellIniParse : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ShellIniParse, ReadsKeysAndValuesAsWritten) {
  const std::vector<ShellIniLine> got = ParseShellIni(GetParam().bytes);
  // Stops on a different number of lines, as the loop would otherwise index past the end of the
  // shorter expected list.
  ASSERT_EQ(got.size(), GetParam().lines.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].key, GetParam().lines[i].key) << i;
    EXPECT_EQ(got[i].values, GetParam().lines[i].values) << i;
  }
}

// A semicolon ends a value rather than separating two: ";" is one empty value, and "a;b;" gives
// two values, not three. In the long row, "A=" and 509 times x make 511 characters, which fill one
// piece; "B=2" is then read as the next line. The names may hold only letters, digits and
// underscores, since they become part of the test names.
INSTANTIATE_TEST_SUITE_P(
    Rows, ShellIniParse,
    ::testing::Values(
        ParseRow{"NothingAfterTheEqualsSignIsSkipped", "Debug=\n", {}},
        ParseRow{"ASingleSemicolonIsOneEmptyValue", "Debug=;\n", {{L"Debug", Values{L""}}}},
        ParseRow{"EmptyValuesBetweenSemicolonsStay", "M=a.dll;;;1\n", {{L"M", Values{L"a.dll", L"", L"", L"1"}}}},
        ParseRow{"ATrailingSemicolonAddsNothing", "M=a;b;\n", {{L"M", Values{L"a", L"b"}}}},
        ParseRow{"ASecondEqualsSignCutsTheRest", "K=a;b=c;d\n", {{L"K", Values{L"a", L"b"}}}},
        ParseRow{"NoTrimmingAndCaseKept", " debug = true \n", {{L" debug ", Values{L" true "}}}},
        ParseRow{"CommentsEmptyLinesAndLinesWithoutEqualsAreSkipped", ";x=1\n\nplain\nA=1",
                 {{L"A", Values{L"1"}}}},
        ParseRow{"CrLfReadsAsLf", "A=1;2\r\nB=x\r\n", {{L"A", Values{L"1", L"2"}}, {L"B", Values{L"x"}}}},
        ParseRow{"ALoneCarriageReturnIsText", "A=1\r2\n", {{L"A", Values{L"1\r2"}}}},
        ParseRow{"Windows1252Bytes", "C=\\caf\xE9\x80\n", {{L"C", Values{L"\\caf\u00E9\u20AC"}}}},
        // A line longer than the reader's buffer goes on as a line of its own.
        ParseRow{"LongLinesAreReadInPieces", "A=" + std::string(509, 'x') + "B=2\n",
                 {{L"A", Values{std::wstring(509, L'x')}}, {L"B", Values{L"2"}}}}),
    [](const ::testing::TestParamInfo<ParseRow>& info) { return std::string(info.param.name); });

// ---- what the lines do, through the home logic's reading ----

class ShellIniApply : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ / "user/DUNVEL/Apps/MMI");
    std::filesystem::create_directories(root_ / "user/DUNVEL/Logs");
    // One probe library is copied under two names, so a file can list two modules.
    for (const char* name : {"Settings", "Diagnose"}) {
      std::filesystem::copy_file(LANDING_PROBE_LIBRARY, root_ / ("user/DUNVEL/Apps/MMI/" + std::string(name) + ".dll"));
    }
    // A failed ASSERT in SetUp keeps the test's body from running.
    ASSERT_EQ(ERROR_SUCCESS, hu::RegWriteDword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostravelt\\ThirdPartyApp\\HARBINET",
                                               L"WhoControlsTheSystemTime", 1));
    model = Model::getInstance();
    model->SetCodeBase(L"\\user\\DUNVEL\\Apps\\MMI\\");
  }
  // Written in binary so that line ends reach the parser exactly as given. Each call makes a new
  // LandingLogic with its own module list, but the Model stays the same, so settings from an
  // earlier read remain until a line changes them.
  bool Read(const std::string& text) {
    std::ofstream(root_ / "user/DUNVEL/Apps/MMI/Shell.ini", std::ios::binary) << text;
    logic = std::make_unique<LandingLogic>();
    return logic->readShellIni();
  }
  std::string Log() {
    std::ifstream in(root_ / "user/DUNVEL/Logs/LogFile.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Members are destroyed in reverse order, so logic goes before the device root it was loaded
  // from.
  hu::TempDeviceRoot root_;
  Model* model = nullptr;
  std::unique_ptr<LandingLogic> logic;
};

TEST_F(ShellIniApply, DebugLines) {
  ASSERT_TRUE(Read("Debug=true\nDebug=\n"));
  EXPECT_TRUE(model->useDebugMode()) << "an empty Debug line is skipped";
  // Unlike "Debug=", this line has one value, an empty one. It is therefore applied, and as it is
  // not "true" it turns the mode off.
  ASSERT_TRUE(Read("Debug=;\n"));
  EXPECT_FALSE(model->useDebugMode());
}

TEST_F(ShellIniApply, CmuxLogIsSetAndAnnouncedAlsoWhenOff) {
  // Switched on first, so that the false checked below can only come from the ini line.
  model->enableCmuxLog(true);
  ASSERT_TRUE(Read("EnableCmuxLog=false\n"));
  EXPECT_FALSE(model->cmuxLogEnabled());
  EXPECT_NE(Log().find("Landing: Enabling CMUX debug log"), std::string::npos);
}

TEST_F(ShellIniApply, ExitNeedsTrueAndTheBypassASecondTrue) {
  // The first value "True" fails the comparison, so the correct second value has no effect either.
  ASSERT_TRUE(Read("EnableExit=True;true\n"));
  EXPECT_FALSE(model->exitMenuItemEnabled()) << "compared exactly";
  ASSERT_TRUE(Read("EnableExit=true\n"));
  EXPECT_TRUE(model->exitMenuItemEnabled());
  EXPECT_FALSE(model->bypassLauncherEnabled());
  EXPECT_NE(Log().find("Enabling exit menu item, bypass launcher on exit = 0"), std::string::npos);
  ASSERT_TRUE(Read("EnableExit=true;true\n"));
  EXPECT_TRUE(model->bypassLauncherEnabled());
  EXPECT_NE(Log().find("Enabling exit menu item, bypass launcher on exit = 1"), std::string::npos);
}

TEST_F(ShellIniApply, TimeSetsTheClockAndAShortTimeLineIsIgnored) {
  const uint64_t before = model->getUtcNow();
  ASSERT_TRUE(Read("Time=2024;3\n"));
  // The difference is unsigned: a clock set back would wrap to a huge number, so this catches a
  // jump in either direction.
  EXPECT_LT(model->getUtcNow() - before, 600000000ull) << "a short line changed the clock";
  ASSERT_TRUE(Read("Time=2024;3;4;5;6;7\n"));
  // The ini line runs from year to second, getTicks takes the same parts from second to year.
  const uint64_t set = model->getTicks(7, 6, 5, 4, 3, 2024);
  EXPECT_LT(model->getUtcNow() - set, 600000000ull);
  model->AddLog(std::wstring(L"Test"), L"after");
  // The stamp shows day, month and hour: 04-03 05. The text stops after the first digit of the
  // minute, so it still matches if the minute 06 has turned to 07.
  EXPECT_NE(Log().find("04-03 05:0"), std::string::npos) << Log();
}

TEST_F(ShellIniApply, CustomerFolderGetsOneBackslash) {
  // With or without a backslash at its end, the folder gives the same path.
  for (const char* line : {"Customer=\\data\n", "Customer=\\data\\\n"}) {
    ASSERT_TRUE(Read(line));
    EXPECT_EQ(model->GetCustomerFilePath(), L"\\data\\Customer\\") << line;
  }
}

TEST_F(ShellIniApply, ModuleLinesLoadTheLibraryWithMaskAndNoDriving) {
  ASSERT_TRUE(Read("Shell=Settings\nSettings=Settings.dll;x;1A;1\nDiagnose=Diagnose.dll;x;;1\n"));
  ASSERT_EQ(logic->getModules().size(), 2u);
  BaseApp* settings = logic->getModules()[0];
  BaseApp* diagnose = logic->getModules()[1];
  EXPECT_TRUE(settings->GetNoDriving());
  EXPECT_TRUE(diagnose->GetNoDriving());
  // The mask is read as hexadecimal, and a module goes off only when its whole mask is set in the
  // applications word. 0x1A covers the mask 1A, so Settings is off; 0x0A below lacks the bit 0x10,
  // so it is on again. Mask 0 never switches a module off.
  model->SetApplications(0x1A);
  EXPECT_FALSE(settings->IsEnabled());
  EXPECT_TRUE(diagnose->IsEnabled()) << "an empty mask stays 0";
  model->SetApplications(0x0A);
  EXPECT_TRUE(settings->IsEnabled());
  EXPECT_EQ(logic->getStartModule(), SETTINGSID);
  // The code base already ends in a backslash and another is put before the file name, hence the
  // two in the logged path.
  EXPECT_NE(Log().find("Loaded library: \\user\\DUNVEL\\Apps\\MMI\\\\Settings.dll"), std::string::npos);
}

TEST_F(ShellIniApply, CrLfFileLoadsAsItsLfTwin) {
  // Both lines end in a value that matters: a carriage return left on "1" or "true" would spoil
  // the flag or the exact comparison.
  ASSERT_TRUE(Read("Settings=Settings.dll;x;1A;1\r\nEnableExit=true;true\r\n"));
  ASSERT_EQ(logic->getModules().size(), 1u);
  EXPECT_TRUE(logic->getModules()[0]->GetNoDriving());
  EXPECT_TRUE(model->bypassLauncherEnabled());
}

TEST_F(ShellIniApply, AMissingFileOrLibraryFails) {
  // Read is not used here because it would create the file. Removing a file that is not there is
  // no error.
  std::filesystem::remove(root_ / "user/DUNVEL/Apps/MMI/Shell.ini");
  logic = std::make_unique<LandingLogic>();
  EXPECT_FALSE(logic->readShellIni());
  EXPECT_NE(Log().find("Unable to open INI file"), std::string::npos);
  // The failing second line makes the whole read return false, yet Settings, loaded before it,
  // stays in the list.
  EXPECT_FALSE(Read("Settings=Settings.dll\nLogin=Login.dll\nDiagnose=Diagnose.dll\n"));
  EXPECT_EQ(logic->getModules().size(), 1u) << "lines after a failing one are not read";
  EXPECT_NE(Log().find("Application not found, file: \\user\\DUNVEL\\Apps\\MMI\\\\Login.dll"), std::string::npos);
}

}  // namespace
}  // namespace MMI
