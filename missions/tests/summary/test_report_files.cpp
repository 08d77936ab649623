// The summary and event report files, byte for byte, through the real
// writers under a temporary device root with the data logger, settings
// and tracking functions scripted.
#include "summary_fixture.h"

#include "report_writer.h"

#include <platform/clock.h>
#include <platform/debug.h>

#include <cstring>
#include <fstream>
#include <functional>

namespace summarytest {
namespace {

// Checks the files that WriteSummaryReport and WriteEventReport leave on disk, the QueueElement
// they fill and the debug lines they log. The tests script the device functions through
// FxRecorder, hand a record to a writer, then compare the folder listing and the content with
// literal text. kSampleName and kSampleRecord are the shared summary baseline. The record text
// stops just before the scores, so a test adds the score list and the closing separators itself.
// Scripts and folders must be in place before the writer is called.
constexpr char kSampleName[] = "S_A1B2C3_M12_2024-03-05T081502Z_P37";
constexpr char kSampleRecord[] =
    "S01||A1B2C3|5.9.3.9_175_143|12|20240305070000|20240305081502|45.000000|9.000000|120.500000|90.000000|1|123456|"
    "37|DRV001|1|123400|50.000000|40.500000|";

// Replaces only the first match, so callers pass neighbouring fields as context: "|1|" alone would
// hit an earlier field than "|DRV001|1|". Text that is not found fails the test and comes back
// unchanged, so a stale pattern cannot pass unnoticed.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class ReportFiles : public ::testing::Test {
 protected:
  // Google Test builds a new fixture for each test, so each one gets its own Harness.
  // SummaryVariants runs many cases on one Harness and therefore resets folder, log and scripts
  // itself.
  Harness harness_;
};

TEST_F(ReportFiles, SummaryIsWrittenByteExactAndQueuedUnderItsName) {
  MissionSummaryRecord record = SampleRecord();
  QueueElement queue{};
  ASSERT_EQ(WriteSummaryReport(FxRecorder::Callback, Device(L"A1B2C3"), &record, {DoubleScore(401, 72.0)}, &queue),
            TM_SUCCESS);

  // Comparing the whole listing also proves that no second or temporary file stays behind.
  EXPECT_EQ(FilesIn(harness_.SummaryFolder()), std::vector<std::string>{kSampleName});
  const std::string content = ReadFile(harness_.SummaryFolder() / kSampleName);
  EXPECT_EQ(content, std::string(kSampleRecord) + "S401=72.000000;|||");
  // 149 characters of kSampleRecord, 15 of "S401=72.000000;" and 3 closing separators.
  EXPECT_EQ(content.size(), 167u);
  // The queue holds the device path with backslashes, not the path under the temporary root where
  // the test reads the file.
  EXPECT_EQ(std::wstring(queue.filePath), L"\\tmp\\SUMMARY\\S_A1B2C3_M12_2024-03-05T081502Z_P37");
  EXPECT_EQ(std::wstring(queue.fileName), L"S_A1B2C3_M12_2024-03-05T081502Z_P37");
  EXPECT_EQ(std::wstring(queue.label), L"0");
  EXPECT_EQ(queue.missionNumber, 12u);
  EXPECT_EQ(queue.reportType, REPORT_TYPE_SUMMARY);
  // The element ends with counter 0 although the file name carries P37, so the number cannot be
  // taken from this field after the writer returns.
  EXPECT_EQ(queue.programCounter, 0u);
  EXPECT_EQ(queue.sequenceNumber, 0u);
  EXPECT_EQ(CountDebug(L"(DAVE) INFO - Formatting the destination file name. Valid Timing data using new timing "
                       L"mechanism.\r\n"),
            1u);
}

// One variant of the summary: what the test changes, and the name, content
// and debug line it expects (empty: not checked).
struct SummaryVariant {
  const char* label;
  // Runs after the defaults are scripted, so besides changing the three arguments it can replace
  // an FxRecorder script.
  std::function<void(MissionSummaryRecord&, ReportDevice&, std::vector<VarX>&)> arrange;
  std::string name;
  std::string content;
  std::wstring line;
};

TEST_F(ReportFiles, SummaryVariants) {
  const std::string base = kSampleRecord;
  const std::string sixty(60, 'D');
  const SummaryVariant variants[] = {
      {"score of -1000",
       [](auto&, auto&, auto& scores) { scores = {DoubleScore(401, -1000.0)}; },
       kSampleName, base + "|||", L""},
      {"score not valid",
       [](auto&, auto&, auto& scores) { scores = {DoubleScore(401, 72.0, 0)}; },
       kSampleName, base + "|||", L""},
      {"integer scores print their slot's word",
       [](auto&, auto&, auto& scores) {
         VarX u8{}, u16{}, u32{};
         // Each score fills only the slot of its own type: 7, 65535 and 4000000000. Reading the
         // wrong slot would print 0. The last value is above 2147483647, so it also shows that the
         // 32-bit slot is printed as unsigned.
         u8 = {501, TYPE_VAL_UINT8, 1, 7, {}, 0, {}, 0, 0.0};
         u16 = {502, TYPE_VAL_UINT16, 1, 0, {}, 65535, {}, 0, 0.0};
         u32 = {503, TYPE_VAL_UINT32, 1, 0, {}, 0, {}, 4000000000u, 0.0};
         scores = {u8, u16, u32};
       },
       kSampleName, base + "S501=7;S502=65535;S503=4000000000;|||", L""},
      {"device not valid",
       [](auto&, auto& device, auto&) { device = Device(nullptr); },
       "S_0_M12_2024-03-05T081502Z_P37", Replaced(base, "S01||A1B2C3|", "S01||0|") + "S401=72.000000;|||",
       L"(DAVE) WARNING - Pelmaris Device ID is invalid, setting it to its default value.\r\n"},
      {"driver pending",
       [](auto& record, auto&, auto&) { record.driverPending = 1; },
       kSampleName, Replaced(base, "|DRV001|", "|0|") + "S401=72.000000;|||", L""},
      {"driver with a field separator",
       [](auto& record, auto&, auto&) {
         // The separator would shift every later field if it were copied into the record, so the
         // expected text has "0" in place of the whole identification.
         std::memset(record.driverId, 0, sizeof(record.driverId));
         std::memcpy(record.driverId, "AB|CD", 5);
         record.driverIdLength = 5;
       },
       kSampleName, Replaced(base, "|DRV001|", "|0|") + "S401=72.000000;|||", L""},
      {"driver with a control character",
       [](auto& record, auto&, auto&) {
         std::memcpy(record.driverId, "AB\nCD", 5);
         record.driverIdLength = 5;
       },
       kSampleName, Replaced(base, "|DRV001|", "|0|") + "S401=72.000000;|||", L""},
      {"driver of 60 characters",
       [&sixty](auto& record, auto&, auto&) {
         // Copies 60 characters without a terminator, so the length field alone marks the end. The
         // expected record keeps the first 49 of them.
         std::memcpy(record.driverId, sixty.data(), sixty.size());
         record.driverIdLength = 60;
       },
       kSampleName, Replaced(base, "|DRV001|", std::string("|").append(sixty, 0, 49).append("|")) + "S401=72.000000;|||", L""},
      {"program counter unavailable",
       [](auto&, auto&, auto&) { FxRecorder::Answer(FX_HISTORY_GET_NEXT_PROGRAMID, TM_ERR_GENERIC_ERROR); },
       "S_A1B2C3_M12_2024-03-05T081502Z_P0", Replaced(base, "|37|DRV001|", "|0|DRV001|") + "S401=72.000000;|||",
       L""},
      {"popup flag unavailable",
       [](auto&, auto&, auto&) { FxRecorder::Script(FX_SETTINGS_GET_DSPOPUPS_ENABLED, WordAnswer(1, 1177)); },
       kSampleName, Replaced(base, "|DRV001|1|", "|DRV001|2|") + "S401=72.000000;|||", L""},
      {"no tracking report",
       [](auto&, auto&, auto&) {}, kSampleName, base + "S401=72.000000;|||",
       L"(DAVE) WARNING - Tracking report has not been found for MID 12\r\n"},
      {"empty tracking report",
       [](auto&, auto&, auto&) {
         // Answers success but leaves the record as it was, which takes the "Empty" warning path
         // instead of the "not found" one. The report text is the same in both cases.
         FxRecorder::Script(FX_MISSIONFRAGMENT_GET_TRACKINGREPORT, [](void*) { return TM_SUCCESS; });
       },
       kSampleName, base + "S401=72.000000;|||", L"(DAVE) WARNING - Tracking file is Empty\r\n"},
  };
  for (const SummaryVariant& variant : variants) {
    SCOPED_TRACE(variant.label);
    // The listing is compared as a whole, so the file of the previous variant has to go first. The
    // log is cleared for the same reason: its lines are expected exactly once.
    std::filesystem::remove_all(harness_.SummaryFolder());
    std::filesystem::create_directories(harness_.SummaryFolder());
    hu::DebugCapture::Clear();
    // The counter moves on with use, so without this second scripting later variants would not get
    // P37.
    ScriptProgramCounter(37);
    FxRecorder::Script(FX_SETTINGS_GET_DSPOPUPS_ENABLED, WordAnswer(1));
    FxRecorder::Answer(FX_MISSIONFRAGMENT_GET_TRACKINGREPORT, TM_ERR_NO_TRACKING_REPORT);
    MissionSummaryRecord record = SampleRecord();
    ReportDevice device = Device(L"A1B2C3");
    std::vector<VarX> scores = {DoubleScore(401, 72.0)};
    // Has to come after the defaults above. Placed before them, the variants for the program
    // counter, the popup flag and the tracking report would be overwritten and would test the
    // plain case.
    variant.arrange(record, device, scores);
    QueueElement queue{};

    ASSERT_EQ(WriteSummaryReport(FxRecorder::Callback, device, &record, scores, &queue), TM_SUCCESS);
    EXPECT_EQ(FilesIn(harness_.SummaryFolder()), std::vector<std::string>{variant.name});
    EXPECT_EQ(ReadFile(harness_.SummaryFolder() / variant.name), variant.content);
    if (!variant.line.empty()) {
      EXPECT_EQ(CountDebug(variant.line), 1u);
    }
  }
}

TEST_F(ReportFiles, SummaryWithoutValidTimingCarriesTheMomentOfWriting) {
  // Fixes the current time so that the expected name and fields can be written out as literals.
  hu::ManualClock clock(1000, Utc(2025, 1, 2, 3, 4, 5));
  MissionSummaryRecord record = SampleRecord();
  // With this flag off the record's own times are ignored: the name and both the start and end
  // fields take the clock's time, giving 20250102030405 twice instead of 07:00:00 and 08:15:02.
  record.timingValid = 0;
  QueueElement queue{};
  ASSERT_EQ(WriteSummaryReport(FxRecorder::Callback, Device(L"A1B2C3"), &record, {}, &queue), TM_SUCCESS);

  const std::string name = "S_A1B2C3_M12_2025-01-02T030405Z_P37";
  EXPECT_EQ(FilesIn(harness_.SummaryFolder()), std::vector<std::string>{name});
  EXPECT_NE(ReadFile(harness_.SummaryFolder() / name).find("|12|20250102030405|20250102030405|"), std::string::npos);
  EXPECT_EQ(CountDebug(L"(DAVE) WARNING - Formatting the destination file name. No Valid Timing data, using old "
                       L"timing mechanism.\r\n"),
            1u);
}

TEST_F(ReportFiles, TrackingReportIsAppendedAsItStandsAndThenDeleted) {
  // The second sample has empty fields, which shows that the text is copied and not parsed and
  // formatted again. Binary mode keeps the bytes on disk equal to this string.
  const std::string samples = "86400,45.123456,9.123456,120.500000,7;86401,,,,;";
  std::ofstream(harness_.Root() / "tmp/MST_Report_M12.dat", std::ios::binary) << samples;
  // Plays the provider of the tracking report: the mission number comes in with the request, the
  // sample count and the file name go out.
  FxRecorder::Script(FX_MISSIONFRAGMENT_GET_TRACKINGREPORT, [](void* parameter) {
    auto* tracking = static_cast<TrackingReportRecord*>(parameter);
    EXPECT_EQ(tracking->missionNumber, 12u);
    tracking->sampleCount = 2;
    std::strcpy(tracking->fileName, "\\tmp\\MST_Report_M12.dat");
    return TM_SUCCESS;
  });
  MissionSummaryRecord record = SampleRecord();
  QueueElement queue{};
  ASSERT_EQ(WriteSummaryReport(FxRecorder::Callback, Device(L"A1B2C3"), &record, {DoubleScore(401, 72.0)}, &queue),
            TM_SUCCESS);

  // The samples stand between the first and the second of the three closing separators, the place
  // that is empty in the other summaries.
  EXPECT_EQ(ReadFile(harness_.SummaryFolder() / kSampleName),
            std::string(kSampleRecord) + "S401=72.000000;|" + samples + "||");
  EXPECT_FALSE(std::filesystem::exists(harness_.Root() / "tmp/MST_Report_M12.dat"));
}

TEST_F(ReportFiles, SummaryThatCannotBeCreatedLeavesNoFileAndKeepsTheTrackingReport) {
  std::filesystem::remove_all(harness_.SummaryFolder());
  // A plain file where the folder should be makes creating the report fail.
  std::ofstream(harness_.SummaryFolder()) << "not a folder";
  std::ofstream(harness_.Root() / "tmp/MST_Report_M12.dat") << "1,2,3,4,5;";
  FxRecorder::Script(FX_MISSIONFRAGMENT_GET_TRACKINGREPORT, [](void* parameter) {
    auto* tracking = static_cast<TrackingReportRecord*>(parameter);
    tracking->sampleCount = 1;
    std::strcpy(tracking->fileName, "\\tmp\\MST_Report_M12.dat");
    return TM_SUCCESS;
  });
  MissionSummaryRecord record = SampleRecord();
  QueueElement queue{};
  EXPECT_EQ(WriteSummaryReport(FxRecorder::Callback, Device(L"A1B2C3"), &record, {}, &queue), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(CountDebug(L"(DAVE) ERROR - Failed to flush the buffer content to the destination file.\r\n"), 1u);
  // The name is taken from the queue element, so this also checks that the log and the element
  // agree on it after a failed write.
  EXPECT_EQ(CountDebug(L"(DAVE) ERROR - The mission summary \\tmp\\SUMMARY\\" + std::wstring(queue.fileName) +
                       L" could not be written (error 3).\r\n"),
            1u);
  EXPECT_EQ(ReadFile(harness_.SummaryFolder()), "not a folder");
  // SUMMARY is the plain file here. The tracking report must survive, since it is deleted only
  // once its samples are in a written summary.
  EXPECT_EQ(FilesIn(harness_.Root() / "tmp"), (std::vector<std::string>{"EVENT", "MST_Report_M12.dat", "SUMMARY"}));
}

TEST_F(ReportFiles, MissingPointersAnswerMissingArgument) {
  MissionSummaryRecord record = SampleRecord();
  QueueElement queue{};
  EXPECT_EQ(WriteSummaryReport(FxRecorder::Callback, Device(L"A1B2C3"), nullptr, {}, &queue),
            TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(WriteSummaryReport(FxRecorder::Callback, Device(L"A1B2C3"), &record, {}, nullptr),
            TM_ERR_MISSING_ARGUMENT);
  // Counted before the event call below, so nothing that call logs can enter these totals.
  EXPECT_EQ(CountDebug(L"(DAVE) ERROR - Received input pointer for report details is NULL.\r\n"), 1u);
  EXPECT_EQ(CountDebug(L"(DAVE) ERROR - Received input pointer for mission header details is NULL.\r\n"), 1u);
  // The event writer answers a null record with the generic error, unlike the summary writer. A
  // null queue element is accepted there, as TwoEventsOfTheSameTimeGetTheirOwnNames shows.
  EXPECT_EQ(WriteEventReport(FxRecorder::Callback, Device(L"A1B2C3"), nullptr, &queue), TM_ERR_GENERIC_ERROR);
  EXPECT_TRUE(FilesIn(harness_.SummaryFolder()).empty());
}

// Starts from the sample record and changes what an event fixes at its own moment. The end time
// serves as the event time: 07:30:15 appears in the file name, in the header and in the event
// block. The position is written twice, the speed only in the block.
MissionSummaryRecord FrozenEvent() {
  MissionSummaryRecord record = SampleRecord();
  record.eventId = 690;
  record.endTime = Utc(2024, 3, 5, 7, 30, 15);
  record.position.latitude = 45.5;
  record.position.longitude = 9.25;
  record.speed = 72.5;
  return record;
}

TEST_F(ReportFiles, EventIsWrittenByteExact) {
  ScriptProgramCounter(38);
  const MissionSummaryRecord record = FrozenEvent();
  QueueElement queue{};
  ASSERT_EQ(WriteEventReport(FxRecorder::Callback, Device(L"A1B2C3"), &record, &queue), TM_SUCCESS);

  const std::string name = "E_A1B2C3_M12_2024-03-05T073015Z_P38";
  EXPECT_EQ(FilesIn(harness_.EventFolder()), std::vector<std::string>{name});
  // The header ends after the popup flag, without the three fields that follow it in a summary.
  // One comma-separated block closed by a semicolon comes next.
  EXPECT_EQ(ReadFile(harness_.EventFolder() / name),
            "E01||A1B2C3|5.9.3.9_175_143|12|20240305070000|20240305073015|45.500000|9.250000|120.500000|90.000000|1|"
            "123456|38|DRV001|1|690,20240305073015,45.500000,9.250000,1,72.500000;");
  EXPECT_EQ(std::wstring(queue.filePath), L"\\tmp\\EVENT\\" + std::wstring(queue.fileName));
  EXPECT_EQ(queue.reportType, REPORT_TYPE_EVENT);
  EXPECT_EQ(queue.missionNumber, 12u);
  EXPECT_EQ(std::wstring(queue.label), L"0");
}

TEST_F(ReportFiles, EventThatCannotBeWrittenNamesItsFileAndError) {
  ScriptProgramCounter(38);
  std::filesystem::remove_all(harness_.EventFolder());
  std::ofstream(harness_.EventFolder()) << "not a folder";
  const MissionSummaryRecord record = FrozenEvent();
  QueueElement queue{};
  EXPECT_EQ(WriteEventReport(FxRecorder::Callback, Device(L"A1B2C3"), &record, &queue), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(CountDebug(L"(DAVE) ERROR - The event report \\tmp\\EVENT\\E_A1B2C3_M12_2024-03-05T073015Z_P38 could "
                       L"not be written (error 3).\r\n"),
            1u);
  // The writer must not delete or replace what it finds in place of its folder.
  EXPECT_EQ(ReadFile(harness_.EventFolder()), "not a folder");
}

// Both calls pass the same record, so only the program counter, 38 and then 39, keeps the second
// file from taking the name of the first.
TEST_F(ReportFiles, TwoEventsOfTheSameTimeGetTheirOwnNames) {
  ScriptProgramCounter(38);
  const MissionSummaryRecord record = FrozenEvent();
  ASSERT_EQ(WriteEventReport(FxRecorder::Callback, Device(nullptr), &record, nullptr), TM_SUCCESS);
  ASSERT_EQ(WriteEventReport(FxRecorder::Callback, Device(nullptr), &record, nullptr), TM_SUCCESS);
  const std::vector<std::string> names = FilesIn(harness_.EventFolder());
  EXPECT_EQ(names, (std::vector<std::string>{"E_0_M12_2024-03-05T073015Z_P38", "E_0_M12_2024-03-05T073015Z_P39"}));
  EXPECT_EQ(ReadFile(harness_.EventFolder() / names[0]).substr(0, 7), "E01||0|");
}

}  // namespace
}  // namespace summarytest
