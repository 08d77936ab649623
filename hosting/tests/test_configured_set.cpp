// The shipped configuration set configures the driving-style library
// without a refusal: in the real shell with the real configuration module,
// and in the program itself. Copies of the set that do not fit show how
// the module and the binding behave then.
#include "hosting_fixture.h"
#include "shell_fixture.h"

#include <tqv/algo_requests.h>

#include <fstream>
#include <iterator>

namespace hostingtest {
namespace {

using tqvtest::AlgorithmModule;
using tqvtest::Configuration;
using tqvtest::ShellRunner;

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void EditConfig(const ShellRunner& shell, const std::string& file, const std::string& from, const std::string& to) {
  const std::filesystem::path path = shell.Root() / "user/TQV_Pelmaris/Config" / file;
  std::string text = Slurp(path);
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

DWORD Word(DWORD function) {
  DWORD word = 0xDEAD;
  EXPECT_EQ(CMainApplication::CallFunction(function, &word), TM_SUCCESS) << function;
  return word;
}

std::vector<VarX> Copy(DWORD function, DWORD count, DWORD expected = TM_SUCCESS) {
  return CopyListThrough(CMainApplication::CallFunction, function, count, expected);
}

std::vector<std::wstring> ModuleLines() {
  std::vector<std::wstring> lines = DebugLinesStartingWith(kBindingPrefix);
  for (const std::wstring& line : DebugLinesStartingWith(L"(CTQVPresenter)")) lines.push_back(line);
  return lines;
}

TEST(ConfiguredSet, TheShippedSetFitsTheLibrary) {
  ShellRunner shell(Configuration::Real, AlgorithmModule::Real);
  shell.Start();
  EXPECT_TRUE(hu::MessageBoxRecords().empty());
  for (const WordAnswer& row : kShippedSetWords) EXPECT_EQ(Word(row.function), row.value) << row.function;
  EXPECT_EQ(ModuleLines(), std::vector<std::wstring>{});
  // Every list took the library's type check.
  for (const VarX& input : Copy(FX_TQV_GET_LIST_IN, 33)) EXPECT_EQ(input.valid, 1u);
  for (const VarX& parameter : Copy(FX_TQV_GET_LIST_PARAMETERS, 6)) EXPECT_EQ(parameter.valid, 1u);
  EXPECT_EQ(Word(FX_TQV_GETSCORELISTSIZE), 8u);  // the summary's scores are mission outputs
  shell.Stop();
}

TEST(ConfiguredSet, ThirtyTwoInputsLeaveTheModuleConfiguredAndTheLibraryRefusesItsSteps) {
  ShellRunner shell(Configuration::Real, AlgorithmModule::Real);
  EditConfig(shell, "ConnectionsConfig.xml", "    <parameter id=\"10000\" dataType=\"DOUBLE\"/>\r\n  </connection>",
             "  </connection>");
  shell.Start();
  EXPECT_EQ(Word(FX_TQV_IS_INITIALIZED), 1u);
  hu::DebugCapture::Clear();
  EXPECT_EQ(CMainApplication::CallFunction(FX_TQV_EXTRA_STEP, nullptr), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(ModuleLines(), std::vector<std::wstring>{std::wstring(kBindingPrefix) +
                                                      L"ERROR - TQV_Step failed...GetLastError from DLL : "
                                                      L"SIZE_VAR_X_IN\r\n"});
  // The library's size is not the list's: copies stay within what was built.
  EXPECT_EQ(Word(FX_TQV_GET_LISTSIZE_IN), 33u);
  Copy(FX_TQV_GET_LIST_IN, 33, TM_ERR_LIST_COUNT_MISMATCH);
  Copy(FX_TQV_GET_LIST_IN, 32);
  shell.Stop();
}

TEST(ConfiguredSet, AUintInputWhereTheLibraryExpectsADoubleStopsTheSetupSilently) {
  ShellRunner shell(Configuration::Real, AlgorithmModule::Real);
  EditConfig(shell, "ConnectionsConfig.xml", "\"3\" dataType=\"DOUBLE\"", "\"3\" dataType=\"UINT\"");
  shell.Start();
  EXPECT_EQ(Word(FX_TQV_IS_INITIALIZED), 1u);
  EXPECT_EQ(ModuleLines(), std::vector<std::wstring>{});
  // The library wrote its own type into input 4; the check stopped there,
  // before the parameters were looked at.
  EXPECT_EQ(Copy(FX_TQV_GET_LIST_IN, 33)[4].typeCode, static_cast<uint32_t>(TYPE_VAL_DOUBLE));
  for (const VarX& parameter : Copy(FX_TQV_GET_LIST_PARAMETERS, 6)) EXPECT_EQ(parameter.valid, 0u);
  shell.Stop();
}

// The program on a fresh head unit's root: no error of the algorithm module.
TEST(ConfiguredSet, TheProgramConfiguresTheLibraryAtStartUp) {
  hu::TempDeviceRoot root;
  const std::string install = std::string("bash '") + TQV_INSTALL_CONFIG + "' '" + root.path().string() + "'";
  ASSERT_EQ(std::system(install.c_str()), 0);
  bool up = false;
  const std::string text = tqvtest::RunProgramUntil(root.path(), tqvtest::kInitializationCompletedLine,
                                                    tqvtest::kProgramStartMs, &up);
  ASSERT_TRUE(up) << text;
  EXPECT_EQ(text.find("(CTQVPresenter) ERROR"), std::string::npos) << text;
  EXPECT_EQ(text.find("(AlgorithmModule - TQV DLL) ERROR"), std::string::npos) << text;
}

}  // namespace
}  // namespace hostingtest
