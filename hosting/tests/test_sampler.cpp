// The driving-style sampler through the real presenter, module, binding and
// library: its period on the manual clock, the bracket of a run (CSV log,
// state file, tau rewrite), the tau record, the snapshots with the
// mission-identifier latch, and its stop.
#include "mission_fixture.h"

#include <platform/testing.h>
#include <tqv/algo_requests.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace hostingtest {
namespace {

// Neighbouring ticks are subtracted as unsigned DWORDs, so a gap across the tick wrap comes out
// right: 0x3D8 - 0xFFFFFFF0 is 1000. Fewer than two ticks give an empty result.
std::vector<DWORD> Gaps(const std::vector<DWORD>& ticks) {
  std::vector<DWORD> gaps;
  for (size_t i = 1; i < ticks.size(); ++i) gaps.push_back(ticks[i] - ticks[i - 1]);
  return gaps;
}

// Reads the four bytes at offset 16 of the element as a signed integer. The copy through memcpy
// needs neither alignment nor a matching member type.
int32_t Word16(const VarX& element) {
  int32_t word = 0;
  std::memcpy(&word, reinterpret_cast<const BYTE*>(&element) + 16, sizeof word);
  return word;
}

// ---- period ----------------------------------------------------------------------------------

TEST(SamplerPeriod, TheNextWaitIsThePeriodLessOvershootAndWork) {
  // The wait is 1000 minus both numbers, with a floor of 1: 1000 - 20 - 300 gives 680, and 500 +
  // 499 reaches 1 without needing the floor. An early wake-up is not credited as time left, since
  // its wrapped difference counts as an overrun.
  const struct {
    DWORD overshoot;
    DWORD work;
    DWORD next;
  } rows[] = {
      {0, 0, 1000},
      {20, 300, 680},
      {0, 1200, 1},
      {500, 499, 1},
      {0xFFFFFFF6u, 0, 1},  // woke 10 ms early: a huge unsigned overshoot
  };
  for (const auto& row : rows) {
    EXPECT_EQ(NextSamplerTimeout(row.overshoot, row.work), row.next) << row.overshoot << " " << row.work;
  }
}

TEST_F(MissionRun, StepsKeepTheirSecondWhateverTheStepTakes) {
  Configure();
  const struct {
    DWORD stepMs;
    std::vector<DWORD> gaps;
  } rows[] = {
      {300, {1000, 1000, 1000}},
      {1200, {1201, 1201, 1201}},  // an overrun leaves a wait of 1 ms
  };
  // Each row is a run of its own. The gaps are taken from the whole tick record, so Install has to
  // come before the start, or steps of the previous row would be compared.
  for (const auto& row : rows) {
    SteppingLibrary::Install();
    SteppingLibrary::SetDuration(row.stepMs);
    ASSERT_EQ(StartMission(1), TM_SUCCESS);
    // With steps of 1200 ms the ticks fall at 1000, 2201, 3402 and 4603 after the start, which is
    // just enough for the three gaps of that row.
    Advance(5000);
    const std::vector<DWORD> gaps = Gaps(SteppingLibrary::StepTicks());
    // Must stay fatal, because the next line builds a range of this length from the gaps.
    ASSERT_GE(gaps.size(), row.gaps.size()) << row.stepMs;
    EXPECT_EQ(std::vector<DWORD>(gaps.begin(), gaps.begin() + row.gaps.size()), row.gaps) << row.stepMs;
    // The step begun at 4603 still has 803 ms to run when the clock stands at 5000. Advancing by
    // 1300 ms carries it to its end before the mission is ended, and a zero duration keeps the
    // following steps from holding the sampler.
    SteppingLibrary::SetDuration(0);
    Advance(row.stepMs + 100);  // the sampler waits again
    EXPECT_EQ(EndMission(), TM_ERR_GENERIC_ERROR);
  }
}

TEST_F(MissionRun, AStopBeforeTheSecondEndsTheRunWithoutAStep) {
  Configure();
  ASSERT_EQ(StartMission(1), TM_SUCCESS);
  // One millisecond short of the first step, which falls a full period after the start and not at
  // the start itself.
  Advance(999);
  EndMission();
  // Five more periods would expose a sampler that is still running after the stop.
  Advance(5000);
  EXPECT_TRUE(SteppingLibrary::StepTicks().empty());
  EXPECT_EQ(Calls().tauRecords.size(), 1u);  // the end-of-run work ran
}

TEST_F(MissionRun, FiveSecondsAcrossTheTickWrapGiveFiveSteps) {
  // The old clock is destroyed first. Assigning the new one directly would construct it while the
  // old one still exists, so two manual clocks would overlap.
  clock_.reset();
  // Starts 1500 ms before the 32-bit tick count wraps: the first step falls 500 ms before the wrap
  // and the second 500 ms after it.
  clock_ = std::make_unique<hu::ManualClock>(0u - 1500u, SYSTEMTIME{2026, 12, 1, 14, 10, 0, 0, 0});
  Configure();
  ASSERT_EQ(StartMission(1), TM_SUCCESS);
  Advance(5000);
  const std::vector<DWORD> ticks = SteppingLibrary::StepTicks();
  EXPECT_EQ(ticks.size(), 5u);
  EXPECT_EQ(Gaps(ticks), (std::vector<DWORD>{1000, 1000, 1000, 1000}));
}

TEST_F(MissionRun, TenStepsInTenSecondsOfRealTime) {
  // Without the manual clock, the run goes by real time, so this test takes ten seconds.
  clock_.reset();
  Configure();
  ASSERT_EQ(presenter_->HandleMessage(TM_INT_ALGO_STARTMISSION, reinterpret_cast<LPARAM>(&missionId_)), TM_SUCCESS);
  // The extra 50 ms lets the tenth step, due at 10000 ms, happen before the count is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(10000) + std::chrono::milliseconds(50));
  const size_t steps = SteppingLibrary::StepTicks().size();
  EndMission();
  // One step either way is tolerated, because real scheduling can move a step across the edge of
  // the measured time.
  EXPECT_GE(steps, 9u);
  EXPECT_LE(steps, 11u);
}

// ---- the bracket of a run ----------------------------------------------------------------------

TEST_F(MissionRun, TheCsvLogAndTheTauRewriteBracketTheRun) {
  // Three seconds hold three steps but expect a single FX_PRINTOUT_TQV_STEP, so it is requested
  // once per run. It comes with the first step: the run stopped at 0 s lacks it, yet still writes
  // the tau record and then sends the stop.
  const struct {
    const char* name;
    bool csv;
    DWORD seconds;
    std::vector<DWORD> order;
  } rows[] = {
      {"csv on", true, 3, {FX_PRINTOUT_TQV_STEP, FX_WRITE_TAU, FX_PRINTOUT_TQV_STOP}},
      {"stopped before the first step", true, 0, {FX_WRITE_TAU, FX_PRINTOUT_TQV_STOP}},
      {"csv off", false, 3, {FX_WRITE_TAU}},
  };
  for (const auto& row : rows) {
    Renew();
    Configure(row.csv);
    // A file left by the previous row would satisfy the stateFileBeforeTau check, so it is removed
    // before each run.
    DeleteFile(kTqvStateFile);
    ASSERT_EQ(StartMission(42), TM_SUCCESS);
    Advance(row.seconds * 1000);
    EndMission();
    const MissionCalls calls = Calls();
    EXPECT_EQ(calls.order, row.order) << row.name;
    EXPECT_TRUE(calls.stateFileBeforeTau) << row.name;
    if (row.csv && row.seconds > 0) {
      // The size check guards the indexing below. The log receives the address of the model's own
      // identifier, not of a copy, and that address must already hold 42 at the time of the call.
      ASSERT_EQ(calls.addressAt148.size(), 1u);
      EXPECT_EQ(calls.addressAt148[0], Model()->MissionIdAddress());
      EXPECT_EQ(calls.missionIdAt148[0], 42u);
    }
  }
}

// Collects the parts that are closed by a semicolon. "a;b;" gives a and b with from at 4, the
// text's length; "a;b" gives only a, leaves from at 2 of 3 and fails the check. Empty text gives
// no parts and passes.
std::vector<std::wstring> Split(const std::wstring& text) {
  std::vector<std::wstring> parts;
  size_t from = 0;
  for (size_t at = text.find(L';'); at != std::wstring::npos; at = text.find(L';', from)) {
    parts.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  EXPECT_EQ(from, text.size()) << "the text ends with ';'";
  return parts;
}

TEST_F(MissionRun, TheTauRecordCarriesTheLibrarysGearboxDescription) {
  Configure();
  ASSERT_EQ(StartMission(1), TM_SUCCESS);
  Advance(2000);
  EndMission();
  const MissionCalls calls = Calls();
  ASSERT_EQ(calls.tauRecords.size(), 1u);
  const TauParameterRecord& record = calls.tauRecords[0];
  EXPECT_EQ(std::wstring(record.entries[0].idd), L"Gear count");
  EXPECT_EQ(record.entries[0].id, 9032u);
  EXPECT_EQ(std::wstring(record.entries[0].value), L"12");
  EXPECT_EQ(std::wstring(record.entries[1].idd), L"Gearbox ratios");
  EXPECT_EQ(record.entries[1].id, 9001u);
  const std::vector<std::wstring> ratios = Split(record.entries[1].value);
  // One gear count, 24 ratios and 24 reliabilities make up the 49 values that the record builder
  // demands.
  ASSERT_EQ(ratios.size(), 24u);
  // The point and six digits make seven characters: "0.500000" has length 8 and its point at index
  // 1.
  for (const std::wstring& ratio : ratios) EXPECT_EQ(ratio.size() - ratio.find(L'.'), 7u) << ratio;  // six decimals
  EXPECT_EQ(std::wstring(record.entries[2].idd), L"Gearbox ratios reliability");
  EXPECT_EQ(record.entries[2].id, 9031u);
  const std::vector<std::wstring> reliabilities = Split(record.entries[2].value);
  ASSERT_EQ(reliabilities.size(), 24u);
  for (const std::wstring& value : reliabilities) EXPECT_EQ(value.find(L'.'), std::wstring::npos) << value;
}

TEST_F(MissionRun, WithoutTheTauListSizeNoRecordIsWritten) {
  Configure();
  // The size query fails at the end of the run. It must be asked once, without a retry, and the
  // tau write must then be left out altogether.
  FxRecorder::Answer(FX_TQV_GET_LISTSIZE_ENDMISSION_TAU, TM_ERR_GENERIC_ERROR);
  ASSERT_EQ(StartMission(1), TM_SUCCESS);
  Advance(1000);
  EndMission();
  EXPECT_EQ(FxRecorder::CountOf(FX_WRITE_TAU), 0u);
  EXPECT_EQ(FxRecorder::CountOf(FX_TQV_GET_LISTSIZE_ENDMISSION_TAU), 1u);
}

TEST(TauRecord, TheBuilderChecksItsListAndLogsWhatIsWrong) {
  hu::DebugCapture::Start();
  const std::wstring prefix = L"ERROR TQV PARSER MODULE :  ERROR - ";
  // The gear count column shows how far the builder got. With 48 values it is already "3", so that
  // entry is filled before the full count is checked; a zero count or a null pointer is refused
  // before anything is written.
  const struct {
    const char* name;
    DWORD count;
    bool withList;
    bool withRecord;
    DWORD answer;
    std::wstring line;
    std::wstring gearCount;
  } rows[] = {
      {"49 values", 49, true, true, TM_SUCCESS, L"", L"3"},
      {"48 values", 48, true, true, TM_ERR_GENERIC_ERROR, prefix + L"Size VarX is incorrect\r\n", L"3"},
      {"no value", 0, true, true, TM_ERR_GENERIC_ERROR, prefix + L"Size VarX is zero\r\n", L""},
      {"no list", 49, false, true, TM_ERR_GENERIC_ERROR, prefix + L"VarX pointer is Null\r\n", L""},
      {"no record", 49, true, false, TM_ERR_NO_DATA, prefix + L"Tau_Struct is NULL\r\n", L""},
  };
  for (const auto& row : rows) {
    std::vector<VarX> list(49);
    // Element 0 is the gear count, and 2.6 prints as 3. The ratios start at element 1 with 0.5 and
    // 1.0. The reliabilities start at element 25 with 12.5, 13.0 and 13.5, which print as 12, 13
    // and 14, so halves go to the even neighbour.
    for (size_t i = 0; i < list.size(); ++i) list[i].valDouble = i == 0 ? 2.6 : 0.5 * static_cast<double>(i);
    TauParameterRecord record{};
    hu::DebugCapture::Clear();
    EXPECT_EQ(BuildTauRecord(row.withRecord ? &record : nullptr, row.withList ? list.data() : nullptr, row.count),
              row.answer)
        << row.name;
    EXPECT_EQ(DebugLines(), row.line.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{row.line})
        << row.name;
    EXPECT_EQ(std::wstring(record.entries[0].value), row.gearCount) << row.name;
    if (row.answer == TM_SUCCESS) {
      EXPECT_EQ(std::wstring(record.entries[1].value).substr(0, 18), L"0.500000;1.000000;");
      EXPECT_EQ(std::wstring(record.entries[2].value).substr(0, 9), L"12;13;14;");  // 12.5 prints as 12
    } else {
      // The record starts zeroed, so an identifier of 0 proves that a refused list left the ratios
      // entry untouched.
      EXPECT_EQ(record.entries[1].id, 0u) << row.name;
    }
  }
}

// ---- snapshots and the latch ------------------------------------------------------------------

TEST_F(MissionRun, WarmUpStepsPublishNoValueMarksAndTheTripKeepsItsValues) {
  Configure();
  ASSERT_EQ(StartMission(1), TM_SUCCESS);
  Advance(8000);
  EndMission();
  // Releases the snapshots held since the end of mission 1. Without it the warm-up steps of
  // mission 2 would not be published and the old scores would remain.
  ASSERT_EQ(Call(FX_TQV_RESUME_RTEVENTS, nullptr), TM_SUCCESS);
  // A copy of the 54 trip elements is needed because SnapshotForTesting gives access to the
  // model's own array, which later publications may change.
  const std::vector<VarX> trip(Model()->SnapshotForTesting(TqvList::TripOutputs),
                               Model()->SnapshotForTesting(TqvList::TripOutputs) + 54);
  ASSERT_EQ(StartMission(2), TM_SUCCESS);
  for (int step = 1; step <= 5; ++step) {
    Advance(1000);
    EXPECT_EQ(SnapshotDouble(200), -1000.0) << step;
    for (const VarX& score : ScoreList()) {
      EXPECT_EQ(score.valid, 0u);
      EXPECT_EQ(score.valDouble, -1000.0);
    }
    EXPECT_EQ(Word16(Model()->SnapshotForTesting(TqvList::GlobalOutputs)[0]), -1000) << step;
    EXPECT_EQ(std::memcmp(Model()->SnapshotForTesting(TqvList::TripOutputs), trip.data(), 54 * sizeof(VarX)), 0)
        << step;
  }
  // Eight steps of mission 1 and five of mission 2: the no-value marks come from steps that really
  // ran.
  EXPECT_EQ(SteppingLibrary::StepTicks().size(), 8u + 5u);
}

TEST_F(MissionRun, AReaderInATightLoopNeverDelaysAStep) {
  Configure();
  ASSERT_EQ(StartMission(1), TM_SUCCESS);
  std::atomic<bool> done{false};
  std::atomic<size_t> reads{0};
  std::atomic<size_t> tries{0};
  // Only non-fatal checks may stand between here and the join. A fatal one would return from the
  // test with the thread still joinable, and its destructor would terminate the process.
  std::thread reader([&] {
    while (!done) {
      std::vector<VarX> items(8);
      AlgoScoreListRequest request{8, items.data()};
      if (presenter_->HandleFunction(FX_TQV_GETSCORELIST, &request) == TM_SUCCESS) ++reads;
      // Counts failed calls too, so the wait below depends only on the loop running and not on a
      // successful read.
      ++tries;
    }
  });
  // The reader must be in its loop before the steps fall due, not
  // scheduled after them on a loaded machine.
  EXPECT_TRUE(hu::WaitUntil([&] { return tries.load() > 0; }));
  Advance(10000);
  done = true;
  reader.join();
  EXPECT_EQ(Gaps(SteppingLibrary::StepTicks()), std::vector<DWORD>(9, 1000));
  EXPECT_GT(reads.load(), 0u);
}

TEST_F(MissionRun, AnEndedMissionStaysCurrentUntilTheSummaryResumesTheEvents) {
  Configure();
  // The notifier starts with the module, and without it the check on pushed events would prove
  // nothing.
  ASSERT_EQ(StartModule(), TM_SUCCESS);
  ASSERT_EQ(StartMission(7), TM_SUCCESS);
  Advance(7000);
  EndMission();
  const std::vector<VarX> final7 = ScoreList();
  for (const VarX& score : final7) EXPECT_EQ(score.valid, 1u);
  DWORD current = 0;

  SteppingLibrary::SetGlobal(7, 1);  // the high-engine-speed event rises during mission 8
  ASSERT_EQ(StartMission(8), TM_SUCCESS);
  Advance(3000);
  // Seven steps of mission 7 plus three of mission 8. Stepping goes on while the published lists
  // stay frozen.
  EXPECT_EQ(SteppingLibrary::StepTicks().size(), 10u);  // mission 8 is stepped
  const std::vector<VarX> still = ScoreList();
  EXPECT_EQ(std::memcmp(still.data(), final7.data(), final7.size() * sizeof(VarX)), 0);
  ASSERT_EQ(Call(FX_TQV_GET_MISSIONID, &current), TM_SUCCESS);
  EXPECT_EQ(current, 7u);
  EXPECT_TRUE(Calls().pushed.empty());  // no publication reached the notifier

  ASSERT_EQ(Call(FX_TQV_RESUME_RTEVENTS, nullptr), TM_SUCCESS);
  ASSERT_EQ(Call(FX_TQV_GET_MISSIONID, &current), TM_SUCCESS);
  EXPECT_EQ(current, 7u);  // the latch moves at a publication
  Advance(1000);
  ASSERT_EQ(Call(FX_TQV_GET_MISSIONID, &current), TM_SUCCESS);
  EXPECT_EQ(current, 8u);
  EXPECT_EQ(ScoreList()[0].valid, 0u);  // mission 8 is still warming up
  // The event rose while publication was held back, and it is delivered once, at the first
  // publication after the resume.
  ASSERT_EQ(Calls().pushed.size(), 1u);
  EXPECT_EQ(Calls().pushed[0].eventId, 5u);
  EXPECT_EQ(Call(FX_TQV_GET_MISSIONID, nullptr), TM_ERR_MISSING_ARGUMENT);
}

// ---- stop ----------------------------------------------------------------------------------------

TEST_F(MissionRun, AModuleStopEndsTheSamplerAndTheNotifier) {
  Configure();
  ASSERT_EQ(StartModule(), TM_SUCCESS);
  ASSERT_TRUE(Model()->NotifierRunning());
  ASSERT_EQ(StartMission(1), TM_SUCCESS);
  Advance(2000);
  EXPECT_EQ(presenter_->HandleMessage(TM_INT_STOPMODULE, 0), TM_SUCCESS);
  EXPECT_FALSE(Model()->NotifierRunning());
  Advance(3000);
  EXPECT_EQ(SteppingLibrary::StepTicks().size(), 2u);
  // The module stop alone also brings the sampler's end-of-run work, with no end of mission sent.
  EXPECT_EQ(Calls().tauRecords.size(), 1u);
}

// The end-of-run work is held in function 135; the stop gives up after
// 12000 ms, and the next start waits for the late sampler.
TEST_F(MissionRun, ALateSamplerIsWaitedForAndNeverStepsBesideANewOne) {
  Configure();
  // Times from the mission start: the tau write begins at 1000 and the stop gives up at 13000.
  // Held for 13000 ms, the old sampler ends at 14000, within the wait of the next start. Held for
  // 30000 ms, it ends at 31000, after that start has given up by 25000.
  const struct {
    DWORD tauHeldMs;
    DWORD startAnswer;
    size_t newSteps;
  } rows[] = {
      {13000, TM_SUCCESS, 2},
      {30000, TM_ERR_GENERIC_ERROR, 0},
  };
  for (const auto& row : rows) {
    SteppingLibrary::Install();
    const DWORD held = row.tauHeldMs;
    FxRecorder::Script(FX_WRITE_TAU, [held](void*) {
      Sleep(held);
      return TM_SUCCESS;
    });
    ASSERT_EQ(StartMission(1), TM_SUCCESS);
    Advance(1000);
    // Ending the mission blocks until the manual clock moves, so it runs on a thread of its own
    // while this one advances the clock. The start below is handled in the same way.
    LayerThread ending([&] { EndMission(); });
    Advance(12000);
    ending.Join();  // the stop timed out and closed its handles
    DWORD nextId = 2;
    DWORD startAnswer = 0;
    LayerThread starting([&] {
      startAnswer = presenter_->HandleMessage(TM_INT_ALGO_STARTMISSION, reinterpret_cast<LPARAM>(&nextId));
    });
    Advance(12000);
    starting.Join();
    EXPECT_EQ(startAnswer, row.startAnswer) << row.tauHeldMs;
    const size_t before = SteppingLibrary::StepTicks().size();
    Advance(2000);
    EXPECT_EQ(SteppingLibrary::StepTicks().size() - before, row.newSteps) << row.tauHeldMs;
    Advance(20000);  // the late sampler ends
    // Replaces the held tau write with the fixture's usual answers, so that ending the second run
    // does not block.
    ScriptMissionFunctions(presenter_.get());
    EndMission();
    EXPECT_FALSE(SteppingLibrary::Overlapped());
  }
}

}  // namespace
}  // namespace hostingtest
