// The configuration module's start: the calibration record restored on the
// main thread, the parse and merge on the parser thread, function 8 and the
// start of the other modules on that thread; the facade's rules and the
// router's view of the module.
#include "configuration_fixture.h"

#include <missions/fragment_records.h>
#include <platform/debug.h>
#include <platform/text.h>

#include <array>
#include <memory>

namespace configtest {
namespace {

// Starts the whole program on a temporary device root and checks what the start leaves behind: the
// calibration file, the captured debug lines, the values served by function number, and a journal
// that notes the thread of each call or message. A test writes or edits its input files before
// Start, because the restore and the parse read them during the start. The journal and the debug
// text are the evidence for order and threads. The last group leaves the program out and drives a
// configuration facade directly, with presenters whose answers are scripted.
const std::wstring kDefaultLine =
    L"(XMLParser) INFO - Using default values for Remote Calibration affected parameters.\r\n";
const std::wstring kReceivedLine = L"(XMLParser) INFO - Remote Calibration data successfully deseralized.\r\n";
const std::wstring kUnreadableLine =
    L"(XMLParser) ERROR - An error occurred trying to deserialize Remote Calibration data.\r\n";
const std::wstring kNoMergeLine =
    L"(XMLParser) INFO - No merge procedure will be performed based on the localConfigPriority flag value.\r\n";

// The record a first start writes: marker, version 5.9.3.9, flags 0, an
// empty block and its CRC.
std::string DefaultCalibrationFile() {
  // The pieces add up to fixed offsets: 32 marker characters of two bytes give 64, four zero bytes
  // reach 68, the four version words reach 84, the two flags 92, the 76-byte block 168, and the
  // CRC ends the file at 172.
  std::string bytes;
  for (char c : std::string("_.-^-._REMOTE_CALIBRATION_.-^-._")) bytes += {c, '\0'};
  bytes.append(4, '\0');
  for (char version : {5, 9, 3, 9}) bytes += {version, '\0', '\0', '\0'};
  bytes.append(8 + 76, '\0');
  // Appending a plain literal works here because none of the four bytes is zero; the zero runs
  // above need append with a count.
  bytes += "\x72\x48\x23\x33";
  return bytes;
}

// Builds a stored record with chosen block words and received flag. The version words stay zero,
// and the restore still accepts such a record as readable.
std::string CalibrationFile(const std::array<uint32_t, 4>& words, uint32_t received) {
  RemoteCalibrationRecord record{};
  PlaceRecordMarker(record.marker, kRemoteCalibrationMarker);
  for (size_t i = 0; i < words.size(); ++i) record.block.words[i].Set(words[i]);
  record.received.Set(received);
  // The CRC covers the bytes in front of it, so it has to be computed after the marker, the words
  // and the received flag are in place. A field set later would make the stored value stale.
  record.crc.Set(Crc32Compute(&record, offsetof(RemoteCalibrationRecord, crc)));
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

TEST(ConfigurationStart, FirstStartWritesTheDefaultRecordMergesItAndStartsTheModulesOnTheParserThread) {
  RealShell shell;
  shell.Start();
  // A message box is how a failed parse shows itself, so the test stops here instead of reporting
  // a string of follow-up failures.
  ASSERT_TRUE(hu::MessageBoxRecords().empty());

  EXPECT_EQ(shell.Read("tmp/RemoteCalibration.bin"), DefaultCalibrationFile());
  EXPECT_EQ(CountDebugText(kDefaultLine), 1u);
  // The default block switches GPRS summary and events, the archive and the
  // extended trigger off; the USB medium keeps its identifiers.
  EXPECT_EQ(MediumContents(L"GPRS"), (std::vector<LONG>{8005, 8006, 8002}));
  EXPECT_EQ(MediumContents(L"USB"), (std::vector<LONG>{8000, 8001, 8002}));
  EXPECT_EQ(Word(FX_GETCONFIG_OFFBOARDARCHIVE), 0u);
  EXPECT_EQ(Word(FX_GETCONFIG_VRQBASEDTRIGGER), 0u);
  EXPECT_EQ(Word(FX_GETCONFIG_TELEMATICSERVICES), 1u);  // what function 88 reported

  // The data logger lists the configured instance for the mission fragments.
  LoggerInstanceList loggers{};
  EXPECT_EQ(CMainApplication::CallFunction(FX_RESAMPLER_GET_CONFIG, &loggers), TM_SUCCESS);
  EXPECT_EQ(loggers.count, 1u);
  EXPECT_EQ(loggers.entries[0].parameter, 0u);
  EXPECT_EQ(hu::FromUtf16LE(loggers.entries[0].name, kLoggerNameChars), L"TimeHistory");

  const auto journal = hu::placeholder::Journal();
  // Function 88 went through the mission presenters in turn, on one thread.
  const auto flag = EntriesOf(journal, Call::Function, FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG);
  ASSERT_FALSE(flag.empty());
  // The journal keeps call order, so the last entry is the presenter whose answer ended the
  // search.
  EXPECT_EQ(flag.back().name, "MissionFragmentInfoPresenter");
  // The thread of the first function 88 call serves as the reference for the checks below; it has
  // to differ from the shell's own thread.
  const DWORD parserThread = flag[0].threadId;
  EXPECT_NE(parserThread, shell.ShellThreadId());
  // Every other module was configured and started inside function 8 on the
  // parser thread, and the HMI heard that initialisation is complete.
  for (UINT message : {TM_INT_CONFIGUREMODULE, TM_INT_STARTMODULE}) {
    const auto entries = EntriesOf(journal, Call::Message, message);
    // Without this check the loop below would pass on an empty journal.
    EXPECT_FALSE(entries.empty());
    for (const JournalEntry& entry : entries) EXPECT_EQ(entry.threadId, parserThread) << entry.name;
  }
  const auto ready = EntriesOf(journal, Call::Function, FX_HMI_INIT_COMPLETED);
  ASSERT_FALSE(ready.empty());
  EXPECT_EQ(ready.back().threadId, parserThread);
  // The merge ran on the parser thread, before function 8.
  for (const hu::DebugLine& line : hu::DebugCapture::Lines()) {
    // rfind with start position 0 matches only at the beginning, so this selects the lines that
    // start with the merge's prefix.
    if (line.text.rfind(L"(FillSettings)", 0) == 0) {
      EXPECT_EQ(line.threadId, parserThread);
    }
    // The restore logs on the shell's thread, unlike the merge that uses its result.
    if (line.text == kDefaultLine) {
      EXPECT_EQ(line.threadId, shell.ShellThreadId());
    }
  }
}

TEST(ConfigurationStart, TheStoredRecordDecidesTheMerge) {
  // Each row gives a file, the one line the restore must log, and the merged values. In the second
  // row word 0 is 1 and keeps 8000, word 1 is 0 and turns 8001 into 8006, word 2 is 0 and clears
  // the archive, and word 3 is 1 and sets the trigger. The short row is cut at 100 bytes: the
  // block begins at 92, so words 0 and 1 survive and words 2 and 3 count as 0.
  const struct {
    const char* name;
    std::string file;
    const std::wstring* line;
    std::vector<LONG> gprs;
    DWORD archive, trigger;
  } rows[] = {
      {"received, all on", CalibrationFile({1, 1, 1, 1}, 1), &kReceivedLine, {8000, 8001, 8002}, 1, 1},
      {"received, reporting off", CalibrationFile({1, 0, 0, 1}, 1), &kReceivedLine, {8000, 8006, 8002}, 0, 1},
      // A short record is reported; what was read of it (words 0 and 1) is merged.
      {"short", CalibrationFile({1, 1, 1, 1}, 1).substr(0, 100), &kUnreadableLine, {8000, 8001, 8002}, 0, 0},
  };
  for (const auto& row : rows) {
    // A new shell for each row gives it a root and a start of its own. Two rows expect the same
    // line exactly once, so captured text must not carry over between them.
    RealShell shell;
    shell.Write("tmp/RemoteCalibration.bin", row.file);
    shell.Start();
    EXPECT_TRUE(hu::MessageBoxRecords().empty()) << row.name;
    EXPECT_EQ(CountDebugText(*row.line), 1u) << row.name;
    EXPECT_EQ(MediumContents(L"GPRS"), row.gprs) << row.name;
    EXPECT_EQ(Word(FX_GETCONFIG_OFFBOARDARCHIVE), row.archive) << row.name;
    EXPECT_EQ(Word(FX_GETCONFIG_VRQBASEDTRIGGER), row.trigger) << row.name;
    EXPECT_EQ(shell.Read("tmp/RemoteCalibration.bin"), row.file) << "the restore never rewrites: " << row.name;
  }
}

TEST(ConfigurationStart, LocalPriorityKeepsTheConfigurationAsParsed) {
  RealShell shell;
  // Item 5005 is the local priority flag. With 1 the merge is skipped, so the shipped GPRS
  // contents and the archive value 1 stay, where the default record would have given 8005, 8006
  // and 0.
  shell.EditConfig("ServiceConfig.xml", R"(id="5005" value="0")", R"(id="5005" value="1")");
  shell.Start();
  ASSERT_TRUE(hu::MessageBoxRecords().empty());
  EXPECT_EQ(CountDebugText(kNoMergeLine), 1u);
  EXPECT_TRUE(LinesStartingWith(L"(FillSettings)").empty());
  EXPECT_EQ(MediumContents(L"GPRS"), (std::vector<LONG>{8000, 8001, 8002}));
  EXPECT_EQ(Word(FX_GETCONFIG_OFFBOARDARCHIVE), 1u);
  EXPECT_EQ(Word(FX_GETCONFIG_LOCALCONFIGPRIORITY), 1u);
}

TEST(ConfigurationStart, AFailedFunction88IsTheParseResultAndEndsTheModules) {
  RealShell shell;
  // The answer is scripted before Start because function 88 is called during the start.
  // TM_NOT_MINE_2 is taken as a final result here and does not pass as an unanswered call.
  hu::placeholder::SetFunctionAnswer("MissionFragmentInfoPresenter", FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG,
                                     TM_NOT_MINE_2);
  shell.Start();
  // The failure is found on another thread, so the end of the program is waited for before the
  // boxes are read.
  ASSERT_TRUE(WaitFor([] { return CMainApplication::ShuttingDown(); }));
  const auto boxes = hu::MessageBoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"ERROR WHILE PARSING CONFIG FILES");
  // Nothing was parsed.
  EXPECT_TRUE(LinesStartingWith(L"DEBUG TQV PARSER INFO").empty());
  for (DWORD id : {FX_GETCONFIG_TXRX, FX_REMOTECALIB_GET, FX_SETTINGS_GET_TXENABLED}) {
    // One zeroed buffer of 512 bytes serves as the argument of three functions that expect
    // different structures.
    DWORD scratch[128] = {};
    EXPECT_EQ(CMainApplication::CallFunction(id, scratch), TM_ERR_GENERIC_ERROR) << id;
  }
}

TEST(ConfigurationStart, FunctionsWithoutPresenterBreakAndAnswerNotMine) {
  RealShell shell;
  shell.Start();
  for (DWORD id : {13u, 19u, 46u}) {
    // The break counter keeps growing, so it is read anew before each call and compared with
    // exactly one more.
    const unsigned before = hu::DebugBreakCount();
    EXPECT_EQ(CMainApplication::CallFunction(id, nullptr), TM_NOT_MINE) << id;
    EXPECT_EQ(hu::DebugBreakCount(), before + 1) << id;
  }
  // Served functions break nothing.
  const unsigned before = hu::DebugBreakCount();
  EXPECT_EQ(Word(FX_GETCONFIG_POLLINGSUMMARY), 15u);
  EXPECT_EQ(hu::DebugBreakCount(), before);
}

TEST(ConfigurationStart, FlagFunctionsWithoutVariableAnswer1194WithTheirLines) {
  RealShell shell;
  shell.Start();
  // A null argument gives an error answer and one log line naming the value that was asked for.
  EXPECT_EQ(CMainApplication::CallFunction(FX_GETCONFIG_VRQBASEDTRIGGER, nullptr), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(CountDebugText(L"(XMLParserModel) ERROR - An error occurred trying to retrieve the VRQBasedTrigger "
                           L"value.\r\n"),
            1u);
  EXPECT_EQ(CMainApplication::CallFunction(FX_GETCONFIG_LOCALCONFIGPRIORITY, nullptr), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(CountDebugText(L"(XMLParserModel) ERROR - An error occurred trying to retrieve the Local Config "
                           L"Priority Flag value.\r\n"),
            1u);
}

TEST(ConfigurationStart, DriverAttentionOffInTheEndOfLineDataAnswers1325) {
  const struct {
    // The file holds a single byte, 0 or 1. It is built with a count because a literal holding
    // just a zero byte would convert to an empty string.
    std::string rli;
    DWORD answer;
    DWORD vkrDisabled;
  } rows[] = {{std::string(1, '\0'), TM_ERR_VKR_DISABLED, 1}, {std::string(1, '\1'), TM_SUCCESS, 0}};
  for (const auto& row : rows) {
    RealShell shell;
    shell.Write("user/diag/RLI_A12C.bin", row.rli);
    shell.Start();
    VkrModuleSettings settings{};
    // The shipped connections are complete either way.
    EXPECT_EQ(CMainApplication::CallFunction(FX_GETCONFIG_VKRMODULE, &settings), row.answer);
    // Called after both answers, so that the error row also gives back whatever the call attached
    // to the structure.
    FreeSettings(&settings);
    SettingsBlock block{};
    EXPECT_EQ(CMainApplication::CallFunction(FX_SETTINGS_GET_SETTINGSBLOCK, &block), TM_SUCCESS);
    EXPECT_EQ(block.VkrDisabled, row.vkrDisabled);
  }
}

// The facade's rules over scripted presenters.
class FacadeRules : public ::testing::Test {
 protected:
  // Answers scripted by an earlier test would otherwise still apply, since the script is shared by
  // the whole process.
  void SetUp() override {
    hu::placeholder::ResetScript();
    hu::DebugCapture::Start();
  }
  hu::TempDeviceRoot root_;
};

// The parser presenter is asked first. For function 20 it answers TM_NOT_MINE_2, which is final,
// so the 4242 of the settings presenter is not reached. For 28 it answers TM_NOT_MINE and the call
// moves on to 4343. The settings presenter's configure error is swallowed: the command still
// answers TM_SUCCESS.
TEST_F(FacadeRules, OnlyNotMinePassesOnAndOnlyTheSettingsPresenterIsConfigured) {
  hu::placeholder::SetMessageAnswer("SettingsPresenter", TM_INT_CONFIGUREMODULE, TM_ERR_GENERIC_ERROR);
  hu::placeholder::SetFunctionAnswer("XMLParserPresenter", 20, TM_NOT_MINE_2);
  hu::placeholder::SetFunctionAnswer("XMLParserPresenter", 28, TM_NOT_MINE);
  hu::placeholder::SetFunctionAnswer("SettingsPresenter", 20, 4242);
  hu::placeholder::SetFunctionAnswer("SettingsPresenter", 28, 4343);
  std::unique_ptr<CBaseModuleFacade> facade(tqvtest::NewScriptedConfigurationFacade());
  EXPECT_EQ(facade->Command(FX_INT_CONFIGUREPRESENTER, nullptr), TM_SUCCESS);
  const auto configured = EntriesOf(hu::placeholder::Journal(), Call::Message, TM_INT_CONFIGUREMODULE);
  ASSERT_EQ(configured.size(), 1u);
  EXPECT_EQ(configured[0].name, "SettingsPresenter");
  EXPECT_EQ(facade->Command(20, nullptr), TM_NOT_MINE_2);
  EXPECT_EQ(facade->Command(28, nullptr), 4343u);
}

TEST_F(FacadeRules, AStartNeedsBothPresenters) {
  // A missing presenter and one that refuses its start message look the same from outside: a
  // generic error and one debug break.
  const struct {
    const char* missing;
    const char* failing;
    DWORD answer;
    unsigned breaks;
  } rows[] = {
      {nullptr, nullptr, TM_SUCCESS, 0},
      {"SettingsPresenter", nullptr, TM_ERR_GENERIC_ERROR, 1},
      {nullptr, "SettingsPresenter", TM_ERR_GENERIC_ERROR, 1},
  };
  for (const auto& row : rows) {
    // Each row starts from an empty script; otherwise the missing presenter of the second row
    // would also be missing in the third.
    hu::placeholder::ResetScript();
    if (row.missing != nullptr) hu::placeholder::SetMissingPresenter(row.missing);
    if (row.failing != nullptr) {
      hu::placeholder::SetMessageAnswer(row.failing, TM_INT_STARTMODULE, TM_ERR_GENERIC_ERROR);
    }
    std::unique_ptr<CBaseModuleFacade> facade(tqvtest::NewScriptedConfigurationFacade());
    const unsigned before = hu::DebugBreakCount();
    EXPECT_EQ(facade->Command(FX_INT_STARTPRESENTER, nullptr), row.answer);
    EXPECT_EQ(hu::DebugBreakCount() - before, row.breaks);
    // Configuring never fails, even without the settings presenter.
    EXPECT_EQ(facade->Command(FX_INT_CONFIGUREPRESENTER, nullptr), TM_SUCCESS);
  }
}

}  // namespace
}  // namespace configtest
