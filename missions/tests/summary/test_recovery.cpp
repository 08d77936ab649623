// The recovery actions of the mission summary on the manual clock: the
// candidate summaries of a running mission in "\tmp\TQVRecovered\", their
// bookkeeping across cycles and the mission's end, the polling period, and
// the watch of the HMI settings. Every test runs under a watchdog: the
// cycle holds the summary lock while its function 78 comes back through
// the callback on the same thread, so a lock that is not recursive for its
// owner hangs instead of failing.
#include "summary_fixture.h"

#include <platform/clock.h>
#include <platform/debug.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace summarytest {
namespace {

// This matches the 10 minutes that SetUp scripts as the configured polling period; the tests that
// advance by it rely on the two being equal.
constexpr DWORD kPeriodMs = 10 * 60000;
constexpr char kTrackingDevicePath[] = "\\tmp\\MST_Report_M12.dat";

// Ends the process when the test has not finished within 10 s.
class Watchdog {
 public:
  Watchdog()
      : thread_([this] {
          std::unique_lock<std::mutex> lock(lock_);
          // The wait runs on real time, not on the manual clock, so it also fires when the clock
          // itself is stuck. The predicate covers early wake-ups and a test that has finished
          // before the wait begins.
          if (!done_cv_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) {
            std::fprintf(stderr, "watchdog: the test did not end within 10 s (deadlock?)\n");
            // The process ends without running destructors, because those would try to join the
            // very threads that hang.
            _exit(3);
          }
        }) {}
  ~Watchdog() {
    {
      // The flag is set under the lock so that the waiting thread cannot miss it between its check
      // and its wait. The inner block releases the lock before the join; the waiter needs it to
      // wake up, and joining while holding it would block both.
      std::lock_guard<std::mutex> lock(lock_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable done_cv_;
  bool done_ = false;
  // The thread is declared last because members are built in this order: the lock, the condition
  // and the flag must exist before the thread uses them.
  std::thread thread_;
};

class Recovery : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_.ScriptConfiguration({401}, 1);
    FxRecorder::Script(FX_GETCONFIG_POLLINGSUMMARY, WordAnswer(10));
    FxRecorder::Script(FX_TQV_GETSCORELIST, [](void* parameter) {
      static_cast<AlgoScoreListRequest*>(parameter)->items[0] = DoubleScore(401, 72.0);
      return TM_SUCCESS;
    });
    // The timing window ends at the moment of the call, as the timing
    // service answers it.
    for (DWORD function : {FX_MISSIONTIME_GET_MISSIONRECORD, FX_MISSIONTIME_GET_MISSIONTIMING}) {
      FxRecorder::Script(function, [](void* parameter) {
        auto* timing = static_cast<MissionTimingRecord*>(parameter);
        timing->startTime = Utc(2024, 3, 5, 7, 0, 0);
        // The system time follows the manual clock, which starts at 07:00:00. A cycle ten minutes
        // later thus gets an end time of 07:10:00, which the expected file names and contents
        // below build on.
        GetSystemTime(&timing->endTime);
        timing->valid = 1;
        return TM_SUCCESS;
      });
    }
    // Function 74 as the tracking report answers while the test appends to
    // it; it notes what the recovery folder holds while a candidate is made.
    FxRecorder::Script(FX_MISSIONFRAGMENT_GET_TRACKINGREPORT, [this](void* parameter) {
      std::lock_guard<std::mutex> guard(lock_);
      // The folder is noted before the check for an empty report, so a cycle without tracking data
      // is recorded too.
      foldersAtTracking_.push_back(FilesIn(RecoveryFolder()));
      const std::string records = ReadFile(harness_.Root() / "tmp/MST_Report_M12.dat");
      if (records.empty()) return TM_ERR_NO_TRACKING_REPORT;
      auto* tracking = static_cast<TrackingReportRecord*>(parameter);
      // Each record ends with a semicolon, so counting them gives the number of samples. The name
      // below is copied together with its closing zero.
      tracking->sampleCount = static_cast<DWORD>(std::count(records.begin(), records.end(), ';'));
      std::memcpy(tracking->fileName, kTrackingDevicePath, sizeof(kTrackingDevicePath));
      return TM_SUCCESS;
    });
  }

  // Starting is kept out of SetUp so that a test can first replace scripted answers or put a file
  // in the folder's place, as both matter as soon as the presenter is configured or its threads
  // run.
  void Start() {
    ASSERT_EQ(harness_.Configure(), TM_SUCCESS);
    ASSERT_EQ(harness_.Start(), TM_SUCCESS);
    ASSERT_TRUE(harness_.Presenter().RecoveryRunning());
    ASSERT_TRUE(clock_.Advance(0));
  }

  // Manual time in slices the clock settles one by one.
  void Advance(DWORD ms) {
    for (DWORD slice = 0; ms > 0; ms -= slice) {
      // An advance of 12000 ms, for example, is made as 5000, 5000 and 2000. The loop header then
      // takes off the slice chosen here.
      slice = std::min<DWORD>(ms, 5000);
      ASSERT_TRUE(clock_.Advance(slice));
    }
  }

  void AppendTracking(const std::string& record) {
    std::ofstream(harness_.Root() / "tmp/MST_Report_M12.dat", std::ios::app | std::ios::binary) << record;
  }

  std::filesystem::path RecoveryFolder() const { return harness_.Root() / "tmp/TQVRecovered"; }
  std::vector<std::string> Candidates() const { return FilesIn(RecoveryFolder()); }
  std::vector<std::vector<std::string>> FoldersAtTracking() {
    std::lock_guard<std::mutex> guard(lock_);
    return foldersAtTracking_;
  }

  // The watchdog is the first member, so it is built first and destroyed last. A presenter that
  // hangs while the harness is torn down is therefore caught as well.
  Watchdog watchdog_;
  hu::ManualClock clock_{0, Utc(2024, 3, 5, 7, 0, 0)};  // before the presenter's threads wait
  Harness harness_;
  std::mutex lock_;
  std::vector<std::vector<std::string>> foldersAtTracking_;
};

TEST_F(Recovery, EachPeriodReplacesTheCandidateAndTheMissionEndDeletesTheLast) {
  // A driver longer than the summary's 49 characters stays whole here.
  const std::string driver(60, 'D');
  FxRecorder::Script(FX_DRIVERID_GET_DRIVERID, [driver](void* parameter) {
    auto* request = static_cast<SignalValueRequest*>(parameter);
    std::memcpy(request->buffer, (driver + "*").data(), driver.size() + 1);
    return TM_SUCCESS;
  });
  Start();
  harness_.StartMission(12);
  ASSERT_TRUE(clock_.Advance(0));

  std::string tracking;
  for (int cycle = 1; cycle <= 3; ++cycle) {
    SCOPED_TRACE(cycle);
    const std::string record = std::to_string(86400 + cycle) + ",45.123456,9.123456,120.500000,7;";
    AppendTracking(record);
    // The expected text grows with the report: the candidate of cycle 3 holds all three records,
    // not just the one added since the candidate before.
    tracking += record;
    Advance(kPeriodMs);
    const std::string minute = std::to_string(cycle * 10);
    // The minute comes from the cycle, so cycle 2 gives "T072000Z". The ending is "P0" because a
    // candidate carries 0 in place of a program counter.
    const std::string name = "S_A1B2C3_M12_2024-03-05T07" + minute + "00Z_P0";
    ASSERT_EQ(Candidates(), std::vector<std::string>{name});
    EXPECT_EQ(ReadFile(RecoveryFolder() / name),
              "S01||A1B2C3|5.9.3.9_175_143|12|20240305070000|2024030507" + minute +
                  "00|0.000000|0.000000|0.000000|0.000000|0|0|0|" + driver + "|1|0|0.000000|0.000000|S401=72.000000;|" +
                  tracking + "||");
  }
  // The new candidate was written under a temporary name while the one
  // before still stood.
  const auto folders = FoldersAtTracking();
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0], std::vector<std::string>{"S_A1B2C3_M12_2024-03-05T071000Z_P0.~new"});
  // The first candidate is still there under its final name while the second is being written. If
  // the new one failed halfway, a complete candidate would remain.
  EXPECT_EQ(folders[1], (std::vector<std::string>{"S_A1B2C3_M12_2024-03-05T071000Z_P0",
                                                  "S_A1B2C3_M12_2024-03-05T072000Z_P0.~new"}));
  EXPECT_EQ(folders[2], (std::vector<std::string>{"S_A1B2C3_M12_2024-03-05T072000Z_P0",
                                                  "S_A1B2C3_M12_2024-03-05T073000Z_P0.~new"}));
  EXPECT_EQ(ReadFile(harness_.Root() / "tmp/MST_Report_M12.dat"), tracking) << "the candidate keeps the report";
  EXPECT_EQ(FxRecorder::CountOf(FX_HISTORY_GET_NEXT_PROGRAMID), 0u) << "a candidate never takes a program counter";

  harness_.EndMission();
  ASSERT_TRUE(clock_.Advance(0));
  EXPECT_TRUE(Candidates().empty());
  // A further full period is let pass, since a cycle that was still armed would create a candidate
  // again after the deletion.
  Advance(kPeriodMs);
  EXPECT_TRUE(Candidates().empty()) << "no cycle after the mission's end";
}

TEST_F(Recovery, CandidatesAfterAFailedFirstCycleAreStillDeletedAtTheEnd) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  MissionSummaryEventPresenter* presenter = &harness_.Presenter();
  // This script stands in for the presenter's own function. The first call fails and the later
  // ones are handed on to the real presenter, so that just the first cycle is spoiled.
  FxRecorder::Script(FX_MISSIONSUMMARY_GET_MISS_SUMM_HEADER, [calls, presenter](void* parameter) {
    if ((*calls)++ == 0) return TM_ERR_GENERIC_ERROR;
    return presenter->HandleFunction(FX_MISSIONSUMMARY_GET_MISS_SUMM_HEADER, parameter);
  });
  Start();
  harness_.StartMission(12);
  Advance(kPeriodMs);
  EXPECT_TRUE(Candidates().empty());
  EXPECT_EQ(CountDebug(L"(CreateRecoveredMissionSummaryReport) - Cannot retrieve the mission summary header. "
                       L"Candidate mission summary will not be created.\r\n"),
            1u);
  EXPECT_EQ(CountDebug(L"(RecoveryActionsThread) ERROR - An error occurred while creating the recovery mission "
                       L"summary. Cannot complete recovery actions.\r\n"),
            1u);
  // The failed cycle must not end the thread or disturb its record of the last candidate: the
  // second cycle creates one, the third replaces it, and the mission's end finds the one to
  // delete.
  Advance(kPeriodMs);
  EXPECT_EQ(Candidates(), std::vector<std::string>{"S_A1B2C3_M12_2024-03-05T072000Z_P0"});
  Advance(kPeriodMs);
  EXPECT_EQ(Candidates(), std::vector<std::string>{"S_A1B2C3_M12_2024-03-05T073000Z_P0"});
  harness_.EndMission();
  ASSERT_TRUE(clock_.Advance(0));
  EXPECT_TRUE(Candidates().empty());
}

TEST_F(Recovery, ACycleWithoutScoresKeepsThePreviousCandidateAndStillWatchesTheSettings) {
  Start();
  harness_.StartMission(12);
  Advance(kPeriodMs);
  ASSERT_EQ(Candidates(), std::vector<std::string>{"S_A1B2C3_M12_2024-03-05T071000Z_P0"});
  FxRecorder::Answer(FX_TQV_GETSCORELIST, TM_ERR_GENERIC_ERROR);
  // The count is taken just before the failing cycle. One more read afterwards shows that the
  // settings are still checked when the report is given up.
  const size_t settingsReads = FxRecorder::CountOf(FX_SETTINGS_GET_SETTINGSBLOCK);
  Advance(kPeriodMs);
  EXPECT_EQ(Candidates(), std::vector<std::string>{"S_A1B2C3_M12_2024-03-05T071000Z_P0"});
  EXPECT_EQ(CountDebug(L"(VKRAndTQVScoreListContent) - FX_TQV_GETSCORELIST failed.\r\n"), 1u);
  EXPECT_EQ(CountDebug(L"(FillSummaryScoresReportForRecoveryActions) - Item with ID #401 has not been found.\r\n"), 1u);
  EXPECT_EQ(CountDebug(L"(RecoveryActionsThread) ERROR - An error occurred while filling the scores report for "
                       L"recovery actions. Recovered report will not be generated...\r\n"),
            1u);
  EXPECT_EQ(FxRecorder::CountOf(FX_SETTINGS_GET_SETTINGSBLOCK), settingsReads + 1);
  harness_.EndMission();
  ASSERT_TRUE(clock_.Advance(0));
  // The name of the candidate from the first cycle has to survive the failed second one, or the
  // mission's end could not delete it.
  EXPECT_TRUE(Candidates().empty());
}

TEST_F(Recovery, ChangedSettingsAreSavedOnceAndUnchangedOnesNever) {
  // Function 34 gives the same block twice, then a changed one twice.
  auto reads = std::make_shared<std::atomic<int>>(0);
  FxRecorder::Script(FX_SETTINGS_GET_SETTINGSBLOCK, [reads](void* parameter) {
    SettingsBlock block{};
    // Reads 1 and 2 give 0, reads 3 and 4 give 1, so the one difference appears at the third
    // cycle.
    block.DsPopupOnScreen = (*reads)++ < 2 ? 0 : 1;
    *static_cast<SettingsBlock*>(parameter) = block;
    return TM_SUCCESS;
  });
  FxRecorder::Answer(FX_SETTINGS_SAVE, TM_SUCCESS);
  Start();
  harness_.StartMission(12);
  // These are running totals. The first read causes no save, the third sees a change and saves,
  // and the fourth finds the block equal to the one just saved, so the total stays at 1.
  const size_t expectedSaves[] = {0, 0, 1, 1};
  for (size_t cycle = 0; cycle < std::size(expectedSaves); ++cycle) {
    SCOPED_TRACE(cycle + 1);
    Advance(kPeriodMs);
    EXPECT_EQ(FxRecorder::CountOf(FX_SETTINGS_SAVE), expectedSaves[cycle]);
  }
  EXPECT_EQ(FxRecorder::CountOf(FX_SETTINGS_GET_SETTINGSBLOCK), 4u);
}

struct PollingCase {
  const char* label;
  DWORD answer;  // function 39's
  DWORD minutes;  // what it writes
  size_t failureLines;
  DWORD expectedMinutes;
};

TEST_F(Recovery, PollingPeriodComesFromTheConfigurationOrIsTenMinutes) {
  const PollingCase cases[] = {
      {"function 39 fails", TM_ERR_GENERIC_ERROR, 25, 1, 10},
      {"item absent: nothing written", TM_SUCCESS, 0, 0, 10},
      {"configured", TM_SUCCESS, 15, 0, 15},
  };
  for (const PollingCase& c : cases) {
    SCOPED_TRACE(c.label);
    FxRecorder::Script(FX_GETCONFIG_POLLINGSUMMARY, WordAnswer(c.minutes, c.answer));
    Start();
    EXPECT_EQ(CountDebug(L"(MissionSummaryInfo) ERROR - FX_GETCONFIG_POLLINGSUMMARY failed, setting the default "
                         L"polling period...\r\n"),
              c.failureLines);
    harness_.StartMission(12);
    // The clock stops one second short of the period to show that no candidate comes early; the
    // last second then brings it.
    Advance(c.expectedMinutes * 60000 - 1000);
    EXPECT_TRUE(Candidates().empty());
    Advance(1000);
    EXPECT_EQ(Candidates().size(), 1u);
    harness_.EndMission();
    ASSERT_TRUE(clock_.Advance(0));
    // All cases share one harness, so each must leave it as it found it: the mission's end removes
    // the candidate, the stop allows the next start, and clearing the debug lines keeps the counts
    // of the cases apart.
    ASSERT_EQ(harness_.Presenter().HandleMessage(TM_INT_STOPMODULE, 0), TM_SUCCESS);
    hu::DebugCapture::Clear();
  }
}

TEST_F(Recovery, WithoutDeviceIdentifierOrTimingTheCandidateTakesItsDefaults) {
  FxRecorder::Answer(FX_MISSIONFRAGMENT_GET_DEVICEID, TM_ERR_GENERIC_ERROR);
  FxRecorder::Answer(FX_MISSIONTIME_GET_MISSIONTIMING, TM_ERR_GENERIC_ERROR);
  FxRecorder::Answer(FX_SETTINGS_GET_DSPOPUPS_ENABLED, TM_ERR_GENERIC_ERROR);
  Start();
  harness_.StartMission(12);
  Advance(kPeriodMs);
  // The missing device identifier becomes "0" in both the name and the report. Without mission
  // timing, the cycle's own moment, 07:10:00, is used for the start and the end.
  const std::string name = "S_0_M12_2024-03-05T071000Z_P0";
  ASSERT_EQ(Candidates(), std::vector<std::string>{name});
  EXPECT_EQ(ReadFile(RecoveryFolder() / name),
            "S01||0|5.9.3.9_175_143|12|20240305071000|20240305071000|0.000000|0.000000|0.000000|0.000000|0|0|0|0|1|0|"
            "0.000000|0.000000|S401=72.000000;|||")
      << "both times are the moment of the cycle; the popup flag stays 1";
  EXPECT_EQ(CountDebug(L"(DAVE) WARNING - FX_MISSIONSUMMARY_GET_MISS_SUMM_HEADER 4 "
                       L"CreateMissionSummaryReportForRecoveryActions - No Valid Timing data.\r\n"),
            1u);
}

TEST_F(Recovery, WithoutItsFolderTheThreadEndsAndWritesNothing) {
  // The file is put in place before the start because the recovery thread prepares its folder
  // itself once it runs.
  std::ofstream(RecoveryFolder()) << "a file where the folder belongs";
  Start();
  harness_.StartMission(12);
  Advance(kPeriodMs);
  size_t lines = 0;
  for (const hu::DebugLine& line : hu::DebugCapture::Lines()) {
    // The error code in the middle of the line depends on the system, so only the text before and
    // after it is compared.
    lines += line.text.starts_with(L"(RecoveryActionsThread) ERROR - Cannot recover a valid folder for my task. Bad "
                                   L"error with GLE Code #") &&
             line.text.ends_with(L". Closing...\r\n");
  }
  EXPECT_EQ(lines, 1u);
  EXPECT_EQ(FxRecorder::CountOf(FX_MISSIONSUMMARY_GET_MISS_SUMM_HEADER), 0u) << "no cycle ran";
  EXPECT_EQ(ReadFile(RecoveryFolder()), "a file where the folder belongs");
  EXPECT_EQ(harness_.Presenter().HandleMessage(TM_INT_STOPMODULE, 0), TM_SUCCESS) << "an ended thread stops cleanly";
}

TEST_F(Recovery, StopEndsTheThreadAndAnswersAsTheOthers) {
  Start();
  EXPECT_EQ(harness_.Presenter().HandleMessage(TM_INT_STOPMODULE, 0), TM_SUCCESS);
  EXPECT_FALSE(harness_.Presenter().RecoveryRunning());
  EXPECT_EQ(harness_.Presenter().HandleMessage(TM_INT_STOPMODULE, 0), TM_ERR_GENERIC_ERROR);
  // The first stop logs no error; this one line comes from the second stop, which finds no
  // recovery thread to shut down.
  EXPECT_EQ(CountDebug(L"(MissionSummaryInfo) ERROR - An error occurred trying to shut-down the recovery actions "
                       L"manager thread...\r\n"),
            1u);
}

}  // namespace
}  // namespace summarytest
