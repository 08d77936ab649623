// The parse of the whole configuration set: the order of the files, the
// code of the first failing step, COM of the parsing thread, and whether
// data logging and transmission agree.
#include "parser_fixture.h"

#include <thread>

namespace {

// Runs the configuration parse against prepared files and compares its return code, log lines and
// filled records with what each case expects. One list of step names yields the success lines of a
// full parse and, cut off at the broken step, those of a failed one. The COM test calls the parser
// on threads of its own, because COM is initialised per thread. The agreement test pairs a logging
// file with a transmission file that may contradict it, and the last test follows the module's
// instance pointer.
const std::vector<std::wstring> kStepNames = {
    L"TauConfig", L"TQVInfoConfig", L"InputDataConfig", L"ConnectionConfig",  L"DataLoggingConfig", L"TQVHMIConfig",
    L"PQMConfig", L"TXRXConfig",    L"VehicleConfig",   L"UserSettingConfig", L"ServiceConfig"};

std::wstring Succeeded(const std::wstring& name) {
  return L"DEBUG TQV PARSER INFO :  Parsing File " + name + L" Succeed\r\n";
}

// Success and error lines of a step both contain "Parsing File", so both are kept in log order,
// while other output cannot disturb the exact comparisons.
std::vector<std::wstring> ParseLines() {
  std::vector<std::wstring> out;
  for (const std::wstring& line : Lines()) {
    if (line.find(L"Parsing File") != std::wstring::npos) out.push_back(line);
  }
  return out;
}

using ParseAllTest = ParserTest;

TEST_F(ParseAllTest, TheConfigurationSetParsesFileByFileInItsOrder) {
  EXPECT_EQ(Parse(), TM_SUCCESS);
  std::vector<std::wstring> expected;
  for (const std::wstring& name : kStepNames) expected.push_back(Succeeded(name));
  // Comparing the whole list catches a missing, repeated or reordered step as well as a failed
  // one.
  EXPECT_EQ(ParseLines(), expected);
  EXPECT_FALSE(hu::DebugCapture::Contains(L"DataLogging disabled"));

  // Every record is filled; without end-of-line files nothing is overridden.
  EXPECT_EQ(records_.tau->id, 9032);
  ASSERT_NE(records_.signalTable.signals, nullptr);
  ASSERT_NE(records_.connections->next, nullptr);
  ASSERT_NE(records_.dataLogging->next, nullptr);
  EXPECT_EQ(std::wstring(records_.hmi->idd), L"A");
  EXPECT_EQ(records_.engineMaps->id, 9016);
  EXPECT_EQ(records_.defaultSettings->id, 905);
  EXPECT_EQ(records_.userSettings, nullptr);
  EXPECT_EQ(records_.service.items->id, 5001);
  // An ASSERT, because the next check reads through this pointer and must not run when it is null.
  ASSERT_NE(records_.vehicle->next, nullptr);
  EXPECT_EQ(records_.vehicle->next->value, 18000.0f);
  EXPECT_EQ(records_.vkrEnable, 1u);  // no RLI_A12C: the driver-attention function is on
}

struct BrokenFile {
  const char* file;
  DWORD code;
  size_t step;  // index in kStepNames
};

class BrokenFileStopsTheParse : public ParserTest, public ::testing::WithParamInterface<BrokenFile> {};

TEST_P(BrokenFileStopsTheParse, WithItsStepsCodeAndNothingAfterIt) {
  const BrokenFile& row = GetParam();
  // The tag is never closed, so the file exists but is not well-formed XML.
  WriteConfig(row.file, "<broken");
  EXPECT_EQ(Parse(), row.code);
  std::vector<std::wstring> expected;
  // For step 3 this expects TauConfig, TQVInfoConfig and InputDataConfig to succeed, followed by
  // the error of ConnectionConfig: four lines, and any line of a later step would break the
  // equality.
  for (size_t i = 0; i < row.step; ++i) expected.push_back(Succeeded(kStepNames[i]));
  expected.push_back(ParserError(L"ERROR - Parsing File " + kStepNames[row.step] + L" Error"));
  EXPECT_EQ(ParseLines(), expected);
  if (row.step == 0) {  // nothing after the tau file was read
    EXPECT_EQ(records_.signalTable.signals, nullptr);
    EXPECT_EQ(records_.information.summaryItems, nullptr);
    EXPECT_EQ(records_.service.items->id, 0);
  }
}

// Some files are named differently from their step: HmiConfig.xml belongs to TQVHMIConfig and
// DefaultSettings.xml to UserSettingConfig. Codes repeat as well, 1254 at steps 1 and 5 and 1259
// at steps 9 and 10, so the log line is what identifies the step.
INSTANTIATE_TEST_SUITE_P(
    Steps, BrokenFileStopsTheParse,
    ::testing::Values(BrokenFile{"TauConfig.xml", 1257, 0}, BrokenFile{"TQVInfoConfig.xml", 1254, 1},
                      BrokenFile{"InputDataConfig.xml", 1250, 2}, BrokenFile{"ConnectionsConfig.xml", 1253, 3},
                      BrokenFile{"DataLoggingConfig.xml", 1251, 4}, BrokenFile{"HmiConfig.xml", 1254, 5},
                      BrokenFile{"PQMConfig.xml", 1258, 6}, BrokenFile{"TXRXConfig.xml", 1252, 7},
                      BrokenFile{"VehicleConfig.xml", 1249, 8}, BrokenFile{"DefaultSettings.xml", 1259, 9},
                      BrokenFile{"ServiceConfig.xml", 1259, 10}));

// A thread whose COM another owner initialised is refused, and its COM is
// left as that owner set it.
TEST_F(ParseAllTest, AThreadWithCOMAlreadyInitialisedIsRefusedAndKeepsItsCount) {
  for (DWORD model : {COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED}) {
    hu::DebugCapture::Clear();
    DWORD result = 0;
    int before = -1;
    int after = -1;
    // A new thread for each model starts without COM of its own, so S_OK below shows that the
    // owner made the first initialisation, not a repeated one.
    std::thread owner([&] {
      EXPECT_EQ(CoInitializeEx(nullptr, model), S_OK);
      before = hu::ComInitCount();
      result = parser_.ParseAll();
      // Taken before CoUninitialize, so a difference from the first count could come only from
      // ParseAll.
      after = hu::ComInitCount();
      CoUninitialize();
      EXPECT_EQ(hu::ComExtraUninitializeCount(), 0);
    });
    // The results and the captured lines are read after the join, when the thread can no longer
    // change them.
    owner.join();
    EXPECT_EQ(result, TM_ERR_PARSE_COM) << model;
    EXPECT_EQ(after, before) << model;
    EXPECT_EQ(Lines(), std::vector<std::wstring>{ParserError(L"Error Load Parsing File")}) << model;
  }
}

// ---- data logging and transmission --------------------------------------------------------

constexpr char kOneInstance[] =
    "<DataLoggingConfig><instance instanceName=\"T\" fragmentSize=\"4096\" flushPeriod=\"60\">"
    "<sampling id=\"2\" cycletime=\"1000\" length=\"16\"/></instance></DataLoggingConfig>";
constexpr char kNoInstance[] = "<DataLoggingConfig/>";

// Builds one medium element with a content entry per id, in the given order; an empty list gives a
// medium without content.
std::string Medium(const std::string& type, const std::vector<int>& contents) {
  std::string xml = "<medium mediaType=\"" + type + "\" URL=\"u\" Compression=\"0\" QueueSize=\"5\">";
  for (int id : contents) xml += "<content id=\"" + std::to_string(id) + "\"/>";
  return xml + "</medium>";
}

struct Agreement {
  const char* name;
  const char* dataLogging;
  std::string media;
  DWORD code;
  size_t disabledLines;
};

class AgreementCheck : public ParserTest, public ::testing::WithParamInterface<Agreement> {};

TEST_P(AgreementCheck, DecidesTheParse) {
  const Agreement& row = GetParam();
  WriteConfig("DataLoggingConfig.xml", row.dataLogging);
  WriteConfig("TXRXConfig.xml", "<TXRXConfig>" + row.media + "</TXRXConfig>");
  EXPECT_EQ(Parse(), row.code);
  // The rows expect this line twice when a parse without instances passes, but once when the
  // mismatch stops it.
  EXPECT_EQ(CountLine(ParserError(L"DataLogging disabled")), row.disabledLines);
  EXPECT_EQ(CountLine(ParserError(L"Error DataLogging and TXRX have an incorrect configuration")),
            row.code == TM_SUCCESS ? 0u : 1u);
}

// Content 8002 is what decides these rows: it must be carried when an instance exists and must be
// absent when none does. Swapping the media order shows that the check looks past the first
// medium.
INSTANTIATE_TEST_SUITE_P(
    Media, AgreementCheck,
    ::testing::Values(
        Agreement{"SampledAndCarried", kOneInstance, Medium("USB", {8000}) + Medium("GPRS", {8001, 8002}), 1174, 0},
        Agreement{"SampledButNotCarried", kOneInstance, Medium("GPRS", {8000, 8001}), 1251, 0},
        // Without time history no medium may carry it, first or last.
        Agreement{"NotSampledCarriedFirst", kNoInstance, Medium("GPRS", {8002}) + Medium("USB", {8000}), 1251, 1},
        Agreement{"NotSampledCarriedLast", kNoInstance, Medium("USB", {8000}) + Medium("GPRS", {8002}), 1251, 1},
        Agreement{"NotSampledNotCarried", kNoInstance, Medium("USB", {8000}) + Medium("GPRS", {8001}), 1174, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParserInstance, IsTheModuleSetUntilItGoes) {
  EXPECT_EQ(ParserModule::Instance(), nullptr);
  {
    ParserModule module;
    ParserModule::SetInstance(&module);
    EXPECT_EQ(ParserModule::Instance(), &module);
  }
  // The module went out of scope without a call to SetInstance, so its destruction has to clear
  // the pointer.
  EXPECT_EQ(ParserModule::Instance(), nullptr);
}

}  // namespace
