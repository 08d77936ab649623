// MissionSummaryEventPresenter through its messages and functions: start
// checks, missions, freezes and tokens, the pending list, the refresh on
// the manual clock and the end-of-mission sequence with its real report.
#include "summary_fixture.h"

#include <platform/clock.h>
#include <platform/debug.h>

#include <cstring>
#include <fstream>
#include <mutex>

namespace summarytest {
namespace {

std::string MessageBoxLog(const hu::TempDeviceRoot& root) { return ReadFile(root / ".sim/msgbox/calls.log"); }

// Each wide character is cut to one byte, which keeps the text intact as long as it is plain
// ASCII, as the box texts below are.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// ---- start ------------------------------------------------------------------------------------------

TEST(SummaryStart, MatchingSizesStartAllThreeThreads) {
  Harness harness;
  // Five configured items stand against a score list size of 5, so the size check passes and the
  // start can go on to the threads.
  harness.ScriptConfiguration({250, 251, 252, 253, 254}, 5);
  ASSERT_EQ(harness.Configure(), TM_SUCCESS);
  EXPECT_EQ(harness.Start(), TM_SUCCESS);
  EXPECT_TRUE(harness.Presenter().UpdaterRunning());
  EXPECT_TRUE(harness.Presenter().HandlerRunning());
  EXPECT_TRUE(harness.Presenter().RecoveryRunning());
  // A second start is refused while the threads run, and a second stop once they are gone. Starts
  // and stops have to come in pairs.
  EXPECT_EQ(harness.Presenter().HandleMessage(TM_INT_STARTMODULE, 0), TM_ERR_GENERIC_ERROR) << "already running";
  EXPECT_EQ(harness.Presenter().HandleMessage(TM_INT_STOPMODULE, 0), TM_SUCCESS);
  EXPECT_FALSE(harness.Presenter().UpdaterRunning());
  EXPECT_FALSE(harness.Presenter().HandlerRunning());
  EXPECT_FALSE(harness.Presenter().RecoveryRunning());
  EXPECT_EQ(harness.Presenter().HandleMessage(TM_INT_STOPMODULE, 0), TM_ERR_GENERIC_ERROR) << "nothing runs";
}

struct StartCheck {
  const char* label;
  std::vector<LONG> items;
  DWORD tqvAnswer;  // function 183's answer
  DWORD expected;
  std::wstring box;
};

TEST(SummaryStart, SizeChecksRefuseTheStartWithTheirBox) {
  // The first case has six items against a known size of 5. The second has a matching number of
  // items, but function 183 fails and no other size is given, so there is nothing to compare with
  // and a different error results.
  const StartCheck checks[] = {
      {"one item too many", {1, 2, 3, 4, 5, 6}, TM_SUCCESS, TM_ERR_SUMMARY_SCORE_MISMATCH,
       L"Mission Summary Module: Cannot start this module due to score size mismatch. Check XML configuration "
       L"(coherence for scores into ConnectionConfig.xml and TQVInfoConfig.xml).\r\n"},
      {"no size known", {1, 2, 3, 4, 5}, TM_ERR_TQV_NO_SCORELIST, TM_ERR_SUMMARY_NO_SCORELIST,
       L"Mission Summary Module: Cannot start this module due to score list unavailability. Check XML "
       L"configuration (ConnectionConfig.xml and TQVInfoConfig.xml).\r\n"},
  };
  for (const StartCheck& check : checks) {
    SCOPED_TRACE(check.label);
    Harness harness;
    harness.ScriptConfiguration(check.items, 5);
    // This comes after ScriptConfiguration so that the case's own answer is the one in force when
    // the presenter asks for the size.
    FxRecorder::Script(FX_TQV_GETSCORELISTSIZE, WordAnswer(5, check.tqvAnswer));
    ASSERT_EQ(harness.Configure(), TM_SUCCESS);
    EXPECT_EQ(harness.Start(), check.expected);
    EXPECT_FALSE(harness.Presenter().UpdaterRunning());
    EXPECT_FALSE(harness.Presenter().HandlerRunning());
    EXPECT_FALSE(harness.Presenter().RecoveryRunning());
    const std::string log = MessageBoxLog(harness.Root());
    EXPECT_NE(log.find("Error"), std::string::npos) << log;
    // The first 90 characters reach past "score size mismatch" and "score list unavailability",
    // which is where the two boxes differ. The rest of the text and its line end are not compared.
    EXPECT_NE(log.find(Narrow(check.box).substr(0, 90)), std::string::npos) << log;
  }
}

TEST(SummaryStart, OnlyTheDriverAttentionSizeCountsWhenItAloneIsKnown) {
  Harness harness;
  // The third argument is the size of the driver attention list. With the driving style size
  // unavailable, the two items are compared with that 2 alone and the start succeeds; the "no size
  // known" case above fails because neither list gives a size.
  harness.ScriptConfiguration({300, 301}, 0, 2);
  FxRecorder::Answer(FX_TQV_GETSCORELISTSIZE, TM_ERR_TQV_NO_SCORELIST);
  ASSERT_EQ(harness.Configure(), TM_SUCCESS);
  EXPECT_EQ(harness.Start(), TM_SUCCESS);
}

TEST(SummaryStart, UnconfiguredPresenterRefusesWork) {
  Harness harness;
  harness.ScriptConfiguration({1}, 0);  // no items counted: the sizes agree
  FxRecorder::Answer(FX_GETCONFIG_CONNECTIONITEMS, TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(harness.Configure(), TM_ERR_GENERIC_ERROR);
  // The sizes would agree, so this refusal comes from the failed configuration and not from the
  // size check.
  EXPECT_EQ(harness.Start(), TM_ERR_SUMMARY_NOT_INITIALIZED);
  DWORD word = 690;
  EXPECT_EQ(harness.Call(FX_MISSIONSUMMARY_FREEZE_EVT_INFO, &word), TM_ERR_SUMMARY_NOT_INITIALIZED);
  EXPECT_EQ(harness.Call(FX_MISSIONSUMMARY_GET_MISSIONID, &word), TM_ERR_SUMMARY_NOT_INITIALIZED);
  EXPECT_EQ(harness.Presenter().HandleMessage(TM_INT_STOPMODULE, 0), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(harness.Presenter().HandleMessage(1124, 0), TM_ERR_GENERIC_ERROR);
  // A function number the presenter does not handle is answered with TM_NOT_MINE even while it is
  // unconfigured; the functions above, which it does handle, report the missing initialization
  // instead.
  EXPECT_EQ(harness.Call(FX_MISSIONSUMMARY_GET_MISSIONID - 4, &word), TM_NOT_MINE);
}

TEST(SummaryStart, VersionsAreAskedOnceInTheLifeOfThePresenter) {
  Harness harness;
  harness.ScriptConfiguration({250}, 1);
  ASSERT_EQ(harness.Configure(), TM_SUCCESS);
  ASSERT_EQ(harness.Start(), TM_SUCCESS);
  harness.StartMission(1);
  harness.EndMission();
  harness.StartMission(2);
  // Two missions have been started by now, yet each version was asked for once. The record of
  // mission 2 below still carries both builds, so they are kept by the presenter across missions.
  EXPECT_EQ(FxRecorder::CountOf(FX_TQV_GET_VERSION), 1u);
  EXPECT_EQ(FxRecorder::CountOf(FX_VKR_GET_VERSION), 1u);
  MissionSummaryRecord record{};
  // The mission number is the input of the call: the caller sets it in the record, and the same
  // record comes back filled.
  record.missionId = 2;
  ASSERT_EQ(harness.Call(FX_MISSIONSUMMARY_GET_MISS_SUMM_HEADER, &record), TM_SUCCESS);
  EXPECT_EQ(record.tqvBuild, 175u);
  EXPECT_EQ(record.vkrBuild, 143u);
  EXPECT_EQ(std::wstring(record.appVersion), L"5.9.3.9");
  EXPECT_EQ(std::wstring(record.deviceId), L"A1B2C3");
  EXPECT_EQ(record.driverPending, 1u);
  EXPECT_EQ(record.timingValid, 0u) << "no timing answered";
}

// ---- records, freezes and tokens ---------------------------------------------------------------

class SummaryFunctions : public ::testing::Test {
 protected:
  // The presenter is configured but not started, so no refresh or end-of-mission thread works in
  // the background. Records, freezes and tokens have to work without the threads; a test that
  // needs them starts them itself.
  void SetUp() override {
    harness_.ScriptConfiguration({401}, 1);
    ASSERT_EQ(harness_.Configure(), TM_SUCCESS);
  }
  // One word serves both ways: it carries the event identifier in and the token out. It is
  // rewritten before each call, so the same variable can be passed again although it still holds
  // the last token.
  DWORD Freeze(DWORD eventId, DWORD* token) {
    *token = eventId;
    return harness_.Call(FX_MISSIONSUMMARY_FREEZE_EVT_INFO, token);
  }
  DWORD Clear(DWORD token) { return harness_.Call(FX_MISSIONSUMMARY_CLEAR_EVT_INFO, &token); }

  Harness harness_;
};

TEST_F(SummaryFunctions, TokensCountAcrossMissionsAndFreezeNeedsAMissionWithARecord) {
  DWORD token = 0;
  // The refused freeze uses up no token, as the first successful one below still gets 0.
  EXPECT_EQ(Freeze(690, &token), TM_ERR_SUMMARY_NO_MISSION);
  EXPECT_EQ(CountDebug(L"(DAVE) ERROR - No valid mission ID to complete FX_MISSIONSUMMARY_FREEZE_EVT_INFO\r\n"), 1u);

  std::vector<DWORD> tokens;
  harness_.StartMission(12);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Freeze(690, &token), TM_SUCCESS);
    tokens.push_back(token);
  }
  harness_.EndMission();
  harness_.StartMission(13);
  ASSERT_EQ(Freeze(640, &token), TM_SUCCESS);
  tokens.push_back(token);
  // Tokens 0 and 1 belong to mission 12, and mission 13 goes on with 2 instead of starting over. A
  // token therefore stays unique across missions.
  EXPECT_EQ(tokens, (std::vector<DWORD>{0, 1, 2}));

  DWORD mission = 13;
  EXPECT_EQ(harness_.Call(FX_MISSIONSUMMARY_DELETE_MISS_SUMM, &mission), TM_SUCCESS);
  EXPECT_EQ(harness_.Call(FX_MISSIONSUMMARY_DELETE_MISS_SUMM, &mission), TM_ERR_SUMMARY_NO_RECORD);
  // Deleting the record does not end the mission. Mission 13 is still current but has no record,
  // which gives TM_NOT_MINE and a debug line, while having no mission at all gives
  // TM_ERR_SUMMARY_NO_MISSION.
  EXPECT_EQ(Freeze(640, &token), TM_NOT_MINE);
  EXPECT_EQ(CountDebug(L"(DAVE) ERROR - Cannot find information for Mission #13\r\n"), 1u);

  harness_.Presenter().HandleMessage(TM_INT_STARTMISSION, 0);
  EXPECT_EQ(Freeze(640, &token), TM_ERR_SUMMARY_NO_MISSION) << "a null start clears the mission";
  EXPECT_EQ(harness_.Call(FX_MISSIONSUMMARY_FREEZE_EVT_INFO, nullptr), TM_ERR_MISSING_ARGUMENT);
}

TEST_F(SummaryFunctions, ClearingTrimsTheFrozenStoreAbove15) {
  harness_.StartMission(12);
  DWORD token = 0;
  for (int i = 0; i < 17; ++i) ASSERT_EQ(Freeze(690, &token), TM_SUCCESS);  // tokens 0 to 16
  // The limit is checked after the asked token has been removed: 17 entries less one leave 16,
  // which is above 15, so the whole store is emptied and token 1 is gone too.
  EXPECT_EQ(Clear(0), TM_SUCCESS);                              // 16 left: all go
  EXPECT_EQ(Clear(1), TM_ERR_SUMMARY_UNKNOWN_TOKEN);

  for (int i = 0; i < 16; ++i) ASSERT_EQ(Freeze(690, &token), TM_SUCCESS);  // tokens 17 to 32
  // The numbering went on at 17 although the store had been emptied. Sixteen entries less one
  // leave exactly 15, which is not above the limit, so the others stay and token 18 can still be
  // cleared below.
  EXPECT_EQ(Clear(17), TM_SUCCESS);                             // 15 left: only 17 goes
  EXPECT_EQ(Clear(17), TM_ERR_SUMMARY_UNKNOWN_TOKEN);
  EXPECT_EQ(Clear(18), TM_SUCCESS);
  EXPECT_EQ(harness_.Call(FX_MISSIONSUMMARY_CLEAR_ALL_EVT_INFO, nullptr), TM_SUCCESS);
  EXPECT_EQ(Clear(19), TM_ERR_SUMMARY_UNKNOWN_TOKEN);
  EXPECT_EQ(harness_.Call(FX_MISSIONSUMMARY_CLEAR_EVT_INFO, nullptr), TM_ERR_MISSING_ARGUMENT);
}

TEST_F(SummaryFunctions, DetailsCarryTheTimingOnlyInTheCopy) {
  harness_.StartMission(12);
  MissionSummaryRecord record{};
  record.missionId = 12;
  ASSERT_EQ(harness_.Call(FX_MISSIONSUMMARY_GET_MISS_SUMM_DETAILS, &record), TM_SUCCESS);
  // Missing timing is no failure of the call: the details are answered and the flag tells that the
  // times are not to be used.
  EXPECT_EQ(record.timingValid, 0u);

  ScriptTiming(Utc(2024, 3, 5, 7, 0, 0), Utc(2024, 3, 5, 8, 15, 2));
  ASSERT_EQ(harness_.Call(FX_MISSIONSUMMARY_GET_MISS_SUMM_DETAILS, &record), TM_SUCCESS);
  EXPECT_EQ(record.timingValid, 1u);
  EXPECT_EQ(record.endTime.wMinute, 15);
  // The window lasts 1 hour, 15 minutes and 2 seconds. The field holds the minutes part, 15, and
  // not the total of 75.
  EXPECT_EQ(record.duration.minutes, 15);
  FxRecorder::Answer(FX_MISSIONTIME_GET_MISSIONRECORD, TM_ERR_GENERIC_ERROR);
  // A fresh record is used because the first one already holds the times; left-over values there
  // would hide whether the store had kept them.
  MissionSummaryRecord again{};
  again.missionId = 12;
  ASSERT_EQ(harness_.Call(FX_MISSIONSUMMARY_GET_MISS_SUMM_DETAILS, &again), TM_SUCCESS);
  EXPECT_EQ(again.timingValid, 0u);
  EXPECT_EQ(again.endTime.wYear, 0) << "the store never keeps timing";

  again.missionId = 99;
  EXPECT_EQ(harness_.Call(FX_MISSIONSUMMARY_GET_MISS_SUMM_HEADER, &again), TM_ERR_SUMMARY_NO_RECORD);
  EXPECT_EQ(harness_.Call(FX_MISSIONSUMMARY_GET_MISS_SUMM_DETAILS, nullptr), TM_ERR_MISSING_ARGUMENT);

  DWORD id = 0;
  FxRecorder::Script(FX_TQV_GET_MISSIONID, WordAnswer(12));
  EXPECT_EQ(harness_.Call(FX_MISSIONSUMMARY_GET_MISSIONID, &id), TM_SUCCESS);
  EXPECT_EQ(id, 12u);
  // The mission number is relayed from the driving style service, but its error is not: the caller
  // gets the presenter's own TM_ERR_SUMMARY_NO_MISSIONID.
  FxRecorder::Answer(FX_TQV_GET_MISSIONID, TM_ERR_TQV_NOT_CONFIGURED);
  EXPECT_EQ(harness_.Call(FX_MISSIONSUMMARY_GET_MISSIONID, &id), TM_ERR_SUMMARY_NO_MISSIONID);
}

TEST_F(SummaryFunctions, ScoreFillTakesDrivingStyleFirstThenDriverAttention) {
  // The presenter is configured a second time, now for three items of which two come from driving
  // style and one from driver attention. The start check passes because 2 + 1 matches the three
  // items.
  harness_.ScriptConfiguration({401, 402, 403}, 2, 1);
  ASSERT_EQ(harness_.Configure(), TM_SUCCESS);
  ASSERT_EQ(harness_.Start(), TM_SUCCESS);
  FxRecorder::Script(FX_TQV_GETSCORELIST, [](void* parameter) {
    auto* request = static_cast<AlgoScoreListRequest*>(parameter);
    EXPECT_EQ(request->capacity, 2u);
    // The scores come in the reverse of the configured order, so they have to be matched by
    // identifier and not by position.
    request->items[0] = DoubleScore(402, 2.0);
    request->items[1] = DoubleScore(401, 1.0);
    return TM_SUCCESS;
  });
  FxRecorder::Script(FX_VKR_GETSCORELIST, [](void* parameter) {
    // This list repeats 402, which driving style has already given, and leaves out 403. A repeated
    // score does not make up for the missing one, so the mission's end reports it.
    static_cast<AlgoScoreListRequest*>(parameter)->items[0] = DoubleScore(402, 9.0);
    return TM_SUCCESS;
  });
  harness_.StartMission(12);
  EXPECT_EQ(harness_.EndMission(), TM_ERR_SUMMARY_SCORE_MISSING) << "403 is in neither list";
  FxRecorder::Script(FX_VKR_GETSCORELIST, [](void* parameter) {
    static_cast<AlgoScoreListRequest*>(parameter)->items[0] = DoubleScore(403, 3.0);
    return TM_SUCCESS;
  });
  harness_.StartMission(13);
  EXPECT_EQ(harness_.EndMission(), TM_SUCCESS);
}

TEST_F(SummaryFunctions, PushWithoutRecordAnswersNotMine) {
  // A null event is answered with TM_NOT_MINE, whereas a real event is accepted even though no
  // mission has been started.
  EXPECT_EQ(harness_.Call(FX_MISSIONSUMMARY_PUSH_RTEVENT, nullptr), TM_NOT_MINE);
  _tagRealTimeEventInfo event{690, 920, 0, 0, 1, 0, 0};
  EXPECT_EQ(harness_.Call(FX_MISSIONSUMMARY_PUSH_RTEVENT, &event), TM_SUCCESS) << "kept while no mission runs";
}

// ---- refresh and mission end on the manual clock ---------------------------------------------------

// A scripted signal function answering from a list of readings, the last
// one repeated.
struct Reading {
  DWORD answer;
  double value;
};
void ScriptReadings(DWORD function, std::vector<Reading> readings) {
  // The position is held through a shared pointer, so that copies of the function count together
  // and the lambda can advance it without being mutable. With two readings A and B, calls 1, 2 and
  // 3 get A, B and B. The list must not be empty, as size() - 1 would then wrap around.
  auto next = std::make_shared<size_t>(0);
  FxRecorder::Script(function, [readings, next](void* parameter) {
    const Reading& reading = readings[std::min(*next, readings.size() - 1)];
    ++*next;
    auto* request = static_cast<SignalValueRequest*>(parameter);
    EXPECT_EQ(request->size, sizeof(double));
    // A failed reading leaves the caller's buffer untouched, so a value the presenter shows after
    // a failure is one it had kept itself.
    if (reading.answer == TM_SUCCESS) std::memcpy(request->buffer, &reading.value, sizeof(double));
    return reading.answer;
  });
}

void ScriptDriver(std::vector<std::pair<DWORD, std::string>> answers) {
  auto next = std::make_shared<size_t>(0);
  FxRecorder::Script(FX_DRIVERID_GET_DRIVERID, [answers, next](void* parameter) {
    const auto& [answer, text] = answers[std::min(*next, answers.size() - 1)];
    ++*next;
    auto* request = static_cast<SignalValueRequest*>(parameter);
    EXPECT_EQ(request->size, kSummaryDriverIdBytes);
    // The text is copied whatever the answer is, with its exact length and without a closing zero.
    // Zeros inside the text go along, and the text must fit into the size checked above.
    std::memcpy(request->buffer, text.data(), text.size());
    return answer;
  });
}

class SummaryMission : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_.ScriptConfiguration({401}, 1);
    ASSERT_EQ(harness_.Configure(), TM_SUCCESS);
    ASSERT_EQ(harness_.Start(), TM_SUCCESS);
    // Advancing by zero moves no time but lets the threads just started settle at their waits, so
    // that the first real step finds them there.
    ASSERT_TRUE(clock_.Advance(0));
    ScriptTiming(Utc(2024, 3, 5, 7, 0, 0), Utc(2024, 3, 5, 8, 15, 2));
    // The end-of-mission sequence asks for the mission number through this function, so it has to
    // match the 12 that the tests start and that Header() asks for.
    FxRecorder::Script(FX_TQV_GET_MISSIONID, WordAnswer(12));
    FxRecorder::Script(FX_TQV_GETSCORELIST, [](void* parameter) {
      static_cast<AlgoScoreListRequest*>(parameter)->items[0] = DoubleScore(401, 72.0);
      return TM_SUCCESS;
    });
    FxRecorder::Script(FX_GPS_GET_POSITIONSNAPSHOT, [](void* parameter) {
      auto* request = static_cast<SignalValueRequest*>(parameter);
      EXPECT_EQ(request->size, sizeof(PositionSnapshot));
      auto* position = static_cast<PositionSnapshot*>(request->buffer);
      position->latitude = 45.0;
      position->longitude = 9.0;
      position->altitude = 120.5f;
      position->heading = 90.0f;
      position->fixIndicator = 1;
      return TM_SUCCESS;
    });
  }

  MissionSummaryRecord Header() {
    MissionSummaryRecord record{};
    record.missionId = 12;
    EXPECT_EQ(harness_.Call(FX_MISSIONSUMMARY_GET_MISS_SUMM_HEADER, &record), TM_SUCCESS);
    return record;
  }

  hu::ManualClock clock_;  // before the presenter's threads wait
  // Members are destroyed in reverse order, so the harness with its presenter goes first and the
  // clock is still there while the threads end.
  Harness harness_;
};

TEST_F(SummaryMission, RefreshTakesFirstAndLastReadingsAndTheDriverOnce) {
  // Each step of 1000 ms below makes one refresh and uses up one reading of each list. The failure
  // comes at a different refresh for each signal: first for the odometer, second for fuel and
  // speed.
  ScriptReadings(FX_CAN_GET_ODOMETRY, {{TM_ERR_CAN_NO_VALID_VALUE, 0}, {TM_SUCCESS, 123400.2}, {TM_SUCCESS, 123456.7}});
  ScriptReadings(FX_CAN_GET_FUELLEVEL, {{TM_SUCCESS, 50.0}, {TM_ERR_CAN_NO_VALID_VALUE, 0}, {TM_SUCCESS, 40.5}});
  ScriptReadings(FX_CAN_GET_VEHICLESPEED, {{TM_SUCCESS, 80.0}, {TM_ERR_GENERIC_ERROR, 0}, {TM_SUCCESS, 72.5}});
  ScriptDriver({{TM_ERR_DUMMY_DRIVER, ""}, {TM_SUCCESS, "DRV001*DRV002*"}, {TM_SUCCESS, "OTHER*"}});
  harness_.StartMission(12);

  ASSERT_TRUE(clock_.Advance(1000));
  MissionSummaryRecord record = Header();
  // The failed first reading must not count as the first value. The first odometer is taken at the
  // second refresh, where it also serves as the last.
  EXPECT_EQ(record.odometerTaken, 0u);
  EXPECT_EQ(record.fuelTaken, 1u);
  EXPECT_EQ(record.firstFuel, 50.0);
  EXPECT_EQ(record.lastFuel, 50.0);
  EXPECT_EQ(record.speedValid, 1u);
  EXPECT_EQ(record.driverPending, 1u) << "a dummy driver keeps it pending";
  EXPECT_EQ(record.position.latitude, 45.0);

  ASSERT_TRUE(clock_.Advance(1000));
  record = Header();
  EXPECT_EQ(record.firstOdometer, 123400.2);
  EXPECT_EQ(record.lastOdometer, 123400.2);
  EXPECT_EQ(record.lastFuel, 50.0) << "a failed reading keeps the last value";
  // Speed is treated differently from fuel: it describes the present moment, so a failed reading
  // makes it invalid instead of keeping the old one in use.
  EXPECT_EQ(record.speedValid, 0u);
  EXPECT_EQ(record.driverPending, 0u);
  EXPECT_EQ(std::string(record.driverId), "DRV001");
  EXPECT_EQ(record.driverIdLength, 6);

  ASSERT_TRUE(clock_.Advance(1000));
  record = Header();
  EXPECT_EQ(record.firstOdometer, 123400.2);
  EXPECT_EQ(record.lastOdometer, 123456.7);
  EXPECT_EQ(record.firstFuel, 50.0);
  EXPECT_EQ(record.lastFuel, 40.5);
  EXPECT_EQ(record.speed, 72.5);
  EXPECT_EQ(record.speedValid, 1u);
  EXPECT_EQ(std::string(record.driverId), "DRV001") << "never replaced within the mission";
  // The dummy driver and the first real one make two requests. Once a driver is taken, the third
  // refresh asks no more, and "OTHER" is never handed out.
  EXPECT_EQ(FxRecorder::CountOf(FX_DRIVERID_GET_DRIVERID), 2u);

  harness_.EndMission();
  // The mission's end has to settle before the calls are counted; otherwise a call still under way
  // would look like a refresh after the end.
  ASSERT_TRUE(clock_.Advance(0));
  const size_t positions = FxRecorder::CountOf(FX_GPS_GET_POSITIONSNAPSHOT);
  ASSERT_TRUE(clock_.Advance(3000));
  EXPECT_EQ(FxRecorder::CountOf(FX_GPS_GET_POSITIONSNAPSHOT), positions) << "no refresh after the mission's end";
  EXPECT_EQ(CountDebug(L"(DAVE) INFO - Received start mission notification...enabling polling mechanism\r\n"), 1u);
  EXPECT_EQ(CountDebug(L"(DAVE) INFO - Received stop mission notification...disabling polling mechanism\r\n"), 1u);
}

TEST_F(SummaryMission, DriverCutByTheDriverPresenterKeepsItsText) {
  // The driver presenter hands its identification with the first "*"
  // already replaced by a zero.
  ScriptDriver({{TM_SUCCESS, std::string("DRV001\0DRV002*", 14)}});
  harness_.StartMission(12);
  ASSERT_TRUE(clock_.Advance(1000));
  const MissionSummaryRecord record = Header();
  EXPECT_EQ(record.driverPending, 0u);
  EXPECT_EQ(std::string(record.driverId), "DRV001");
  EXPECT_EQ(record.driverIdLength, 6);
  // Index 6 is the closing zero and index 7 is where the "D" of the second driver stood in the
  // answer, so this shows that the copy stopped at the zero.
  EXPECT_EQ(record.driverId[7], '\0') << "nothing after the end is kept";
}

TEST_F(SummaryMission, EndWritesTheSummaryInOrderAndResumesEvents) {
  ScriptReadings(FX_CAN_GET_ODOMETRY, {{TM_SUCCESS, 123400.2}, {TM_SUCCESS, 123456.7}});
  ScriptReadings(FX_CAN_GET_FUELLEVEL, {{TM_SUCCESS, 50.0}, {TM_SUCCESS, 40.5}});
  ScriptReadings(FX_CAN_GET_VEHICLESPEED, {{TM_SUCCESS, 0.0}});
  ScriptDriver({{TM_SUCCESS, "DRV001*DRV002*"}});
  // The scripted functions below are called from the presenter's threads while the test body runs
  // on its own, so what they note is shared under this lock.
  std::mutex lock;
  MissionSummaryRecord shown{};
  FxRecorder::Script(FX_HMI_TQV_SUMMARY_MAIN, [&](void* parameter) {
    std::lock_guard<std::mutex> guard(lock);
    shown = *static_cast<MissionSummaryRecord*>(parameter);
    return TM_SUCCESS;
  });
  std::vector<std::string> filesAtQueue;
  FxRecorder::Script(FX_TXRX_QUEUE_FILE, [&](void* parameter) {
    std::lock_guard<std::mutex> guard(lock);
    // The folder is listed at the moment of queueing. Looking after the sequence could not tell
    // whether the file was there before it was queued.
    filesAtQueue = FilesIn(harness_.SummaryFolder());
    EXPECT_EQ(static_cast<QueueElement*>(parameter)->reportType, REPORT_TYPE_SUMMARY);
    return TM_SUCCESS;
  });
  harness_.StartMission(12);
  ASSERT_TRUE(clock_.Advance(2000));
  // Calls made before the mission's end are left out, so the order below covers the end sequence
  // alone.
  const size_t mark = FxRecorder::Calls().size();
  ASSERT_EQ(harness_.EndMission(), TM_SUCCESS);
  ASSERT_TRUE(clock_.Advance(0));

  std::vector<DWORD> order;
  const std::vector<hostingtest::FxCall> calls = FxRecorder::Calls();
  for (size_t i = mark; i < calls.size(); ++i) {
    for (DWORD step : {FX_MISSIONSUMMARY_GET_MISSIONID, FX_MISSIONSUMMARY_GET_MISS_SUMM_DETAILS, FX_HMI_TQV_SUMMARY_MAIN,
                       FX_TXRX_QUEUE_FILE, FX_TQV_RESUME_RTEVENTS, FX_VKR_RESUME_RTEVENTS}) {
      // Other functions may be called in between. The listed steps are the ones whose order is
      // fixed, and a repeated step would show up as an extra entry.
      if (calls[i].function == step) order.push_back(step);
    }
  }
  EXPECT_EQ(order, (std::vector<DWORD>{FX_MISSIONSUMMARY_GET_MISSIONID, FX_MISSIONSUMMARY_GET_MISS_SUMM_DETAILS,
                                       FX_HMI_TQV_SUMMARY_MAIN, FX_TXRX_QUEUE_FILE, FX_TQV_RESUME_RTEVENTS,
                                       FX_VKR_RESUME_RTEVENTS}));
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(shown.newSummary, 1u);
  EXPECT_EQ(shown.missionId, 12u);
  const std::string name = "S_A1B2C3_M12_2024-03-05T081502Z_P37";
  EXPECT_EQ(filesAtQueue, std::vector<std::string>{name}) << "written before it is queued";
  // The odometer readings are cut to whole numbers and not rounded: 123456.7 becomes 123456 and
  // 123400.2 becomes 123400. The last reading comes before the program counter 37, the first one
  // after the driver. The counter and the end time also appear in the file name.
  EXPECT_EQ(ReadFile(harness_.SummaryFolder() / name),
            "S01||A1B2C3|5.9.3.9_175_143|12|20240305070000|20240305081502|45.000000|9.000000|120.500000|90.000000|1|"
            "123456|37|DRV001|1|123400|50.000000|40.500000|S401=72.000000;|||");
}

TEST_F(SummaryMission, FailedMissionIdWritesNothingButResumesEvents) {
  FxRecorder::Answer(FX_TQV_GET_MISSIONID, TM_ERR_TQV_NOT_CONFIGURED);
  harness_.StartMission(12);
  ASSERT_TRUE(clock_.Advance(1000));
  // The end message itself succeeds. The mission number is asked for later in the sequence, so its
  // failure shows in the debug output and not in this answer.
  ASSERT_EQ(harness_.EndMission(), TM_SUCCESS);
  ASSERT_TRUE(clock_.Advance(0));
  EXPECT_EQ(CountDebug(L"(DAVE) ERROR - An error occurred while retrieving the Mission ID. Returned code is 1286.\r\n"),
            1u);
  EXPECT_TRUE(FilesIn(harness_.SummaryFolder()).empty());
  EXPECT_EQ(FxRecorder::CountOf(FX_MISSIONSUMMARY_GET_MISS_SUMM_DETAILS), 0u);
  EXPECT_EQ(FxRecorder::CountOf(FX_TXRX_QUEUE_FILE), 0u);
  // The sequence stops before the details, the report and the queue, but both services must still
  // be told to resume, or their real-time events would stay suspended after a failed summary.
  EXPECT_EQ(FxRecorder::CountOf(FX_TQV_RESUME_RTEVENTS), 1u);
  EXPECT_EQ(FxRecorder::CountOf(FX_VKR_RESUME_RTEVENTS), 1u);
}

TEST_F(SummaryMission, SummaryThatCannotBeWrittenIsNotQueued) {
  std::filesystem::remove_all(harness_.SummaryFolder());
  // A plain file takes the folder's name, so no report can be created below it. The folder has to
  // be removed first, and the temporary stream closes the file at the end of the statement.
  std::ofstream(harness_.SummaryFolder()) << "a file";
  harness_.StartMission(12);
  ASSERT_EQ(harness_.EndMission(), TM_SUCCESS);
  ASSERT_TRUE(clock_.Advance(0));
  EXPECT_EQ(CountDebug(L"(DAVE) ERROR - Failed to flush the buffer content to the destination file.\r\n"), 1u);
  // The failure is logged twice, once by the step that writes the file and once by the step that
  // needed the report. Queueing is skipped, while both resumes still take place.
  EXPECT_EQ(CountDebug(L"(DAVE) ERROR - An error occurred while creating the Mission Summary Report.\r\n"), 1u);
  EXPECT_EQ(FxRecorder::CountOf(FX_TXRX_QUEUE_FILE), 0u);
  EXPECT_EQ(FxRecorder::CountOf(FX_TQV_RESUME_RTEVENTS), 1u);
  EXPECT_EQ(FxRecorder::CountOf(FX_VKR_RESUME_RTEVENTS), 1u);
}

}  // namespace
}  // namespace summarytest
