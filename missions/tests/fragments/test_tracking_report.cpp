// The mission tracking report on the manual clock: a recording function
// 103 gives the GPS samples, the report file is read back from the device
// root.
#include "fragments_fixture.h"
#include "mission_fragment_info_module.h"

#include <tqv/shared_types.h>

#include <platform/clock.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using fragtest::FragmentsTest;

// The times below follow from this period: samples fall at 5, 10, 15 and 20 seconds, and the
// fourth one completes a batch.
constexpr DWORD kPeriodSeconds = 5;
// Fields are seconds since 1970, latitude, longitude, altitude and satellites, closed by a
// semicolon. 86400 is exactly one day, the time that SecondDayOf1970 gives.
constexpr char kRecord[] = "86400,45.123456,9.123456,120.500000,7;";

SYSTEMTIME SecondDayOf1970() {
  SYSTEMTIME utc{};
  utc.wYear = 1970;
  utc.wMonth = 1;
  utc.wDay = 2;
  return utc;
}

// The mask says which fields are valid. As the table below shows, 16 stands for the time, 8 for
// the satellites, 4 for the altitude and 3 for the position pair, so 31 means all of them.
GpsTrackingRecord GoodSample(uint8_t mask = 31, int32_t satellites = 7) {
  GpsTrackingRecord sample{};
  sample.latitude = 45.123456;
  sample.longitude = 9.123456;
  sample.altitude = 120.5f;
  sample.satellites = satellites;
  sample.utc = SecondDayOf1970();
  sample.fixQuality = 1;
  sample.valid = mask;
  return sample;
}

TEST(TrackingRecord, EachMaskHasItsFormat) {
  // A field whose bit is missing leaves its place empty but keeps its comma. For example 19 = 16 +
  // 3 prints time and position and leaves altitude and satellites blank. Half a position (2), no
  // bits (0) and an unknown bit (63) give no text at all.
  const std::pair<uint8_t, const char*> rows[] = {
      {31, kRecord},
      {16, "86400,,,,;"},
      {3, ",45.123456,9.123456,,;"},
      {7, ",45.123456,9.123456,120.500000,;"},
      {8, ",,,,7;"},
      {11, ",45.123456,9.123456,,7;"},
      {15, ",45.123456,9.123456,120.500000,7;"},
      {19, "86400,45.123456,9.123456,,;"},
      {23, "86400,45.123456,9.123456,120.500000,;"},
      {24, "86400,,,,7;"},
      {27, "86400,45.123456,9.123456,,7;"},
      {2, ""},
      {0, ""},
      {63, ""},
  };
  // The mask is printed as an int, since a uint8_t would appear in the failure message as a
  // character.
  for (const auto& [mask, text] : rows) EXPECT_EQ(FormatTrackingSample(GoodSample(mask)), text) << int(mask);
  EXPECT_EQ(std::string(kRecord).size(), 38u);

  // One second before 1970 would be -1. The formatter gives 0 instead, the same as for the first
  // second of 1970 below.
  GpsTrackingRecord early = GoodSample(16);
  early.utc = {1969, 12, 3, 31, 23, 59, 59, 0};
  EXPECT_EQ(FormatTrackingSample(early), "0,,,,;");
  early.utc = {1970, 1, 4, 1, 0, 0, 0, 0};
  EXPECT_EQ(FormatTrackingSample(early), "0,,,,;");
}

// The scripted GPS answer and the test body share next_, answer_ and ticks_, with lock_ held by
// the script and by Feed. A test reads ticks_ without the lock after Advance has returned.
class TrackingReportTest : public FragmentsTest {
 protected:
  TrackingReportTest() {
    callback_.Script(FX_GPS_GET_TRACKINGRECORD, [this](void* parameter) -> DWORD {
      auto* request = static_cast<SignalValueRequest*>(parameter);
      std::lock_guard<std::mutex> hold(lock_);
      // The tick is noted before any check, so refused and failing requests count as sampling
      // attempts too.
      ticks_.push_back(GetTickCount());
      if (request->size != sizeof(GpsTrackingRecord) || request->id != 0) return TM_ERR_GENERIC_ERROR;
      if (answer_ != TM_SUCCESS) return answer_;
      std::memcpy(request->buffer, &next_, sizeof next_);
      return TM_SUCCESS;
    });
    std::filesystem::create_directories(root_ / "tmp");
    module_.SetCallback(&fragtest::RecordingCallback::Call);
  }
  // The script uses members that are declared after module_ and so are destroyed before it.
  // Sampling has to be stopped here, while they all still exist.
  ~TrackingReportTest() override {
    if (module_.IsTrackingRunning()) {
      EXPECT_EQ(module_.StopTrackingSamplingThreads(), TM_SUCCESS);
    }
  }

  // The period must be set first: without one, starting the threads is refused, as
  // ConfigurationStartAndStopAnswers shows.
  void Start() {
    ASSERT_EQ(module_.SetTrackingPeriod(kPeriodSeconds), TM_SUCCESS);
    ASSERT_EQ(module_.StartTrackingSamplingThreads(), TM_SUCCESS);
  }
  // Sample and answer change together under the lock, so no request can get the new sample with
  // the old answer. They stay in force until the next Feed.
  void Feed(GpsTrackingRecord sample, DWORD answer = TM_SUCCESS) {
    std::lock_guard<std::mutex> hold(lock_);
    next_ = sample;
    answer_ = answer;
  }
  void StartMission(DWORD mission) {
    ASSERT_EQ(module_.StartTrackingMission(mission), TM_SUCCESS);
    // Advancing by zero passes no time, so the first sample still falls a full period after the
    // mission start.
    ASSERT_TRUE(clock_.Advance(0));
  }
  // The mission number goes in through the same record that brings the report back.
  TrackingReportRecord Report(DWORD mission, DWORD expectedAnswer = TM_SUCCESS) {
    TrackingReportRecord record{};
    record.missionNumber = mission;
    EXPECT_EQ(module_.GetTrackingReport(&record), expectedAnswer);
    return record;
  }
  static std::string Records(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += kRecord;
    return text;
  }

  hu::ManualClock clock_;
  MissionFragmentInfoModule module_;
  std::mutex lock_;
  GpsTrackingRecord next_ = GoodSample();
  DWORD answer_ = TM_SUCCESS;
  std::vector<DWORD> ticks_;
};

// In 22 seconds samples fall at 5, 10, 15 and 20; the fifth would need 25. The report is unknown
// before the mission starts, then has its file name at once with a count of 0.
TEST_F(TrackingReportTest, MissionOfTwentyTwoSecondsGivesFourRecordsOnePeriodApart) {
  Start();
  Report(12, TM_ERR_NO_TRACKING_REPORT);
  const DWORD startTick = GetTickCount();
  StartMission(12);
  TrackingReportRecord record = Report(12);
  EXPECT_EQ(record.sampleCount, 0u);
  EXPECT_STREQ(record.fileName, "\\tmp\\MST_Report_M12.dat");

  ASSERT_TRUE(clock_.Advance(22000));
  ASSERT_EQ(module_.EndTrackingMission(), TM_SUCCESS);
  EXPECT_EQ(ReadDeviceFile("tmp/MST_Report_M12.dat"), Records(4));
  record = Report(12);
  EXPECT_EQ(record.sampleCount, 4u);
  EXPECT_STREQ(record.fileName, "\\tmp\\MST_Report_M12.dat");
  ASSERT_EQ(ticks_.size(), 4u);
  // Offsets from the start tick must be 5000, 10000, 15000 and 20000, which rules out both drift
  // and an immediate first sample.
  for (size_t i = 0; i < ticks_.size(); ++i) EXPECT_EQ(ticks_[i] - startTick, 5000u * (i + 1));

  // No mission, no samples.
  ASSERT_TRUE(clock_.Advance(20000));
  EXPECT_EQ(ticks_.size(), 4u);
  EXPECT_EQ(module_.GetTrackingReport(nullptr), TM_ERR_MISSING_ARGUMENT);
}

// Samples are held back until four are together. At 15 seconds three are waiting and the file
// reads empty, at 20 all four are written, and at 30 two more wait.
TEST_F(TrackingReportTest, BatchIsWrittenAtTheFourthSampleAndTheRestAtTheEnd) {
  Start();
  StartMission(3);
  ASSERT_TRUE(clock_.Advance(15000));
  EXPECT_EQ(ReadDeviceFile("tmp/MST_Report_M3.dat"), "");
  ASSERT_TRUE(clock_.Advance(5000));
  EXPECT_EQ(ReadDeviceFile("tmp/MST_Report_M3.dat"), Records(4));
  EXPECT_EQ(Report(3).sampleCount, 4u);
  ASSERT_TRUE(clock_.Advance(10000));
  // Six samples have been taken, but the count follows what has been written, so it stays at 4
  // until the mission ends.
  EXPECT_EQ(Report(3).sampleCount, 4u);
  // The end returns only once the last samples are in the closed file,
  // so whoever copies the report next sees all six.
  ASSERT_EQ(module_.EndTrackingMission(), TM_SUCCESS);
  EXPECT_EQ(ReadDeviceFile("tmp/MST_Report_M3.dat"), Records(6));
  EXPECT_EQ(Report(3).sampleCount, 6u);
}

// Four attempts, one per period: the first two are dropped, the third counts without adding text,
// the fourth writes the time alone. That gives four ticks, two counted samples and one record.
// Each Feed comes before the Advance whose last moment takes the sample.
TEST_F(TrackingReportTest, PoorSamplesAreDiscardedAndUnprintableOnesCounted) {
  Start();
  StartMission(4);
  Feed(GoodSample(31, 2));  // too few satellites
  ASSERT_TRUE(clock_.Advance(5000));
  Feed(GoodSample(), TM_ERR_GPS_NO_FIX_QUALITY);
  ASSERT_TRUE(clock_.Advance(5000));
  Feed(GoodSample(2));  // longitude only: nothing to write, still a sample
  ASSERT_TRUE(clock_.Advance(5000));
  Feed(GoodSample(16));
  ASSERT_TRUE(clock_.Advance(5000));
  ASSERT_EQ(module_.EndTrackingMission(), TM_SUCCESS);
  EXPECT_EQ(ticks_.size(), 4u);
  EXPECT_EQ(ReadDeviceFile("tmp/MST_Report_M4.dat"), "86400,,,,;");
  EXPECT_EQ(Report(4).sampleCount, 2u);
}

TEST_F(TrackingReportTest, MissionNumberKeepsItsFirstReportForTheRun) {
  Start();
  StartMission(7);
  ASSERT_TRUE(clock_.Advance(5000));
  ASSERT_EQ(module_.EndTrackingMission(), TM_SUCCESS);
  ASSERT_EQ(ReadDeviceFile("tmp/MST_Report_M7.dat"), Records(1));
  // The file is removed so that a second report for mission 7 would show up as a new file.
  std::filesystem::remove(root_ / "tmp/MST_Report_M7.dat");

  // The repeated number is still answered with TM_SUCCESS. The refusal shows only in the absent
  // file and in the count, which keeps the value of the first run.
  StartMission(7);
  ASSERT_TRUE(clock_.Advance(5000));
  ASSERT_EQ(module_.EndTrackingMission(), TM_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(root_ / "tmp/MST_Report_M7.dat"));
  EXPECT_EQ(Report(7).sampleCount, 1u);

  // The sample of the refused mission waited in the queue for the next file.
  StartMission(8);
  // One new sample at 5 seconds plus the one left over from the refused mission make the two
  // records expected below.
  ASSERT_TRUE(clock_.Advance(5000));
  ASSERT_EQ(module_.EndTrackingMission(), TM_SUCCESS);
  EXPECT_EQ(ReadDeviceFile("tmp/MST_Report_M8.dat"), Records(2));
}

// Stop depends on the configuration: without a period it succeeds with nothing to do, with a
// period but no running threads it is an error. The period cannot be changed while sampling runs.
TEST_F(TrackingReportTest, ConfigurationStartAndStopAnswers) {
  EXPECT_EQ(module_.StopTrackingSamplingThreads(), TM_SUCCESS);  // not configured
  EXPECT_EQ(module_.StartTrackingSamplingThreads(), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(module_.StartTrackingMission(1), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(module_.SetTrackingPeriod(0), TM_ERR_TRACKING_ZERO_PERIOD);
  ASSERT_EQ(module_.SetTrackingPeriod(kPeriodSeconds), TM_SUCCESS);
  EXPECT_EQ(module_.StopTrackingSamplingThreads(), TM_ERR_TRACKING_SAMPLER_NOT_STARTED);
  ASSERT_EQ(module_.StartTrackingSamplingThreads(), TM_SUCCESS);
  EXPECT_TRUE(module_.IsTrackingRunning());
  EXPECT_EQ(module_.SetTrackingPeriod(10), TM_ERR_TRACKING_SAMPLER_STARTED);
  EXPECT_EQ(module_.StopTrackingSamplingThreads(), TM_SUCCESS);
  EXPECT_FALSE(module_.IsTrackingRunning());
  EXPECT_EQ(module_.StopTrackingSamplingThreads(), TM_ERR_TRACKING_SAMPLER_NOT_STARTED);
  // Stopped threads leave the configuration: a new start runs again.
  ASSERT_EQ(module_.StartTrackingSamplingThreads(), TM_SUCCESS);
  StartMission(2);
  ASSERT_TRUE(clock_.Advance(5000));
  ASSERT_EQ(module_.EndTrackingMission(), TM_SUCCESS);
  EXPECT_EQ(Report(2).sampleCount, 1u);
}

}  // namespace
