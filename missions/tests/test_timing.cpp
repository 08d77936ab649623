// Mission timing through the time presenter with its daemon thread on
// manual time; the time sources are scripted functions 102 and 117.
#include <mission_time.h>

#include "mission_fixture.h"

namespace missiontest {
namespace {

// Drives a SystemTimePresenter through its message and function entry points and checks the
// archived mission and fragment records, the result codes and the debug lines. The fixture starts
// the module before each test and stops it afterwards, while a manual clock decides how much time
// passes. Time sources answer through the callback of FxRecorder, so a test can script GPS time or
// leave it out. Mission tests start a mission, advance the clock, end it and read the record back
// by its number. Fragment tests do the same through requests that name mission, instance and
// fragment.
SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms = 0) {
  SYSTEMTIME time{};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  time.wSecond = second;
  time.wMilliseconds = ms;
  return time;
}

// Builds the expected line from a record's own time, so a match ties the log to the archive.
// Numbers are not zero-padded and milliseconds are left out: 08:05:03.250 gives "8:5:3".
std::wstring TimeLine(const wchar_t* which, DWORD mission, const SYSTEMTIME& t) {
  return hu::ms_wformat(L"(MTimeRecordArchive) INFO - Mission %d %s: %d/%d/%d @ %d:%d:%d\r\n", mission, which, t.wDay,
                        t.wMonth, t.wYear, t.wHour, t.wMinute, t.wSecond);
}

class Timing : public ::testing::Test {
 protected:
  // The callback is set before the module starts, so the presenter's requests for time reach the
  // recorder from the first refresh on.
  void SetUp() override {
    FxRecorder::Reset();
    hu::DebugCapture::Start();
    presenter_.Init(nullptr);
    presenter_.SetCallback(FxRecorder::Callback);
    ASSERT_EQ(presenter_.HandleMessage(TM_INT_STARTMODULE, 0), TM_SUCCESS);
  }
  // The module is stopped first, and the recorder is cleared after that. A test that stops the
  // module itself must start it again for this stop to succeed.
  void TearDown() override {
    EXPECT_EQ(presenter_.HandleMessage(TM_INT_STOPMODULE, 0), TM_SUCCESS);
    FxRecorder::Reset();
  }

  // The id travels as the address of the by-value parameter, which is valid until HandleMessage
  // returns.
  DWORD StartMission(DWORD id) { return presenter_.HandleMessage(TM_INT_TIME_STARTMISSION, reinterpret_cast<LPARAM>(&id)); }
  DWORD EndMission() { return presenter_.HandleMessage(TM_INT_TIME_ENDMISSION, 0); }
  // Clearing the record first keeps values of an earlier read from satisfying the checks; the
  // identifier is the sole input.
  DWORD MissionRecord(DWORD id, MissionTimingRecord* record) {
    *record = MissionTimingRecord{};
    record->identifier = id;
    return presenter_.HandleFunction(FX_MISSIONTIME_GET_MISSIONRECORD, record);
  }
  TimeReferenceRecord Reference(DWORD* answer) {
    TimeReferenceRecord reference{};
    *answer = presenter_.HandleFunction(FX_MISSIONTIME_GET_TIMEREFERENCE, &reference);
    return reference;
  }

  // Declared before the presenter, so the clock is constructed first and destroyed last, and the
  // presenter lives entirely on manual time.
  hu::ManualClock clock_{5000, At(2026, 3, 9, 8, 30, 0)};
  SystemTimePresenter presenter_;
};

TEST_F(Timing, AMissionRecordHoldsItsDurationAndAStartTimeDerivedFromTheEnd) {
  DWORD answer = 0;
  (void)Reference(&answer);
  EXPECT_EQ(answer, TM_ERR_GENERIC_ERROR);  // no refresh yet: kind 0

  ASSERT_TRUE(clock_.Advance(1000));  // the first refresh
  const TimeReferenceRecord reference = Reference(&answer);
  EXPECT_EQ(answer, TM_SUCCESS);
  ASSERT_EQ(StartMission(7), TM_SUCCESS);
  // The refresh thread rests meanwhile, so the hour passes in one step; the
  // end takes the current time of the last refresh.
  ASSERT_EQ(presenter_.HandleMessage(TM_INT_STOPMODULE, 0), TM_SUCCESS);
  // 3,600,000 + 120,000 + 5,000 + 250 ms, which gives every duration field below days its own
  // nonzero value.
  ASSERT_TRUE(clock_.Advance(3725250));  // 1 h 2 min 5.25 s
  ASSERT_EQ(EndMission(), TM_SUCCESS);
  // Running again before the reads, as TearDown expects to stop a started module.
  ASSERT_EQ(presenter_.HandleMessage(TM_INT_STARTMODULE, 0), TM_SUCCESS);

  MissionTimingRecord record;
  ASSERT_EQ(MissionRecord(7, &record), TM_SUCCESS);
  EXPECT_EQ(record.valid, 1u);
  EXPECT_EQ(record.referenceKind, UTR_SYSTEM_TIME);
  EXPECT_EQ(record.endTick - record.startTick, 3725250u);
  EXPECT_EQ(record.duration.days, 0);
  EXPECT_EQ(record.duration.hours, 1);
  EXPECT_EQ(record.duration.minutes, 2);
  EXPECT_EQ(record.duration.seconds, 5);
  EXPECT_EQ(record.duration.milliseconds, 250);
  // System time ticks are 100 ns units, so 3,725,250 ms times 10,000 gives 37,252,500,000.
  EXPECT_EQ(hu::SystemTimeToTicks(record.endTime) - hu::SystemTimeToTicks(record.startTime), 37252500000ull);
  // The end time is the current time of the last refresh.
  EXPECT_EQ(hu::SystemTimeToTicks(record.endTime), hu::SystemTimeToTicks(reference.currentTime));

  EXPECT_EQ(tqvtest::CountDebugText(TimeLine(L"start", 7, record.startTime)), 1u);
  EXPECT_EQ(tqvtest::CountDebugText(TimeLine(L"end", 7, record.endTime)), 1u);
  EXPECT_EQ(tqvtest::CountDebugText(
                L"(MTimeRecordArchive) INFO - Mission 7 duration: 0 Days, 1:2:5.250 (hh:mm:ss.ms).\r\n"),
            1u);
}

// Each mission ends before the next starts, because a start is refused while another is active.
// The sixth record pushes out mission 1 and leaves 2 to 6.
TEST_F(Timing, TheArchiveKeepsTheLastFiveMissions) {
  for (DWORD id = 1; id <= 6; ++id) {
    ASSERT_EQ(StartMission(id), TM_SUCCESS);
    ASSERT_TRUE(clock_.Advance(1500));
    ASSERT_EQ(EndMission(), TM_SUCCESS);
  }
  MissionTimingRecord record;
  EXPECT_EQ(MissionRecord(1, &record), TM_ERR_GENERIC_ERROR);
  for (DWORD id = 2; id <= 6; ++id) EXPECT_EQ(MissionRecord(id, &record), TM_SUCCESS) << id;
}

TEST_F(Timing, StartAndEndOutOfTurnAreRefusedWithTheirLines) {
  EXPECT_EQ(EndMission(), TM_ERR_MISSION_RECORD_NOT_CLOSED);
  EXPECT_EQ(tqvtest::CountDebugText(
                L"(DT Daemon) ERROR - Received End Mission Notification but no mission was active...\r\n"),
            1u);

  // This start succeeds after the refused end, so the refusal left no mission active.
  ASSERT_EQ(StartMission(3), TM_SUCCESS);
  ASSERT_TRUE(clock_.Advance(2000));
  // A running mission read as if it ended now; its validity stays as archived.
  MissionTimingRecord timing{};
  timing.identifier = 3;
  ASSERT_EQ(presenter_.HandleFunction(FX_MISSIONTIME_GET_MISSIONTIMING, &timing), TM_SUCCESS);
  EXPECT_EQ(timing.duration.seconds, 2);
  EXPECT_EQ(timing.valid, 0u);
  // An unknown id gets an error code and a line of its own, while mission 3 goes on running.
  timing.identifier = 99;
  EXPECT_EQ(presenter_.HandleFunction(FX_MISSIONTIME_GET_MISSIONTIMING, &timing), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(tqvtest::CountDebugText(L"(DT Daemon) ERROR - No record found for mission id 99\r\n"), 1u);
  ASSERT_EQ(EndMission(), TM_SUCCESS);
  // Mission 3 is still archived: refused, but the mission is active and its
  // end closes the old record again.
  EXPECT_EQ(StartMission(3), TM_ERR_MISSION_RECORD_NOT_OPENED);
  EXPECT_EQ(tqvtest::CountDebugText(
                L"(MTimeRecordArchive) ERROR - A record is already present into the archive for mission with ID 3\r\n"),
            1u);
  // The code equals that of the refused restart above, so the debug line is what tells an active
  // mission from an id already archived.
  EXPECT_EQ(StartMission(4), TM_ERR_MISSION_RECORD_NOT_OPENED);
  EXPECT_EQ(tqvtest::CountDebugText(
                L"(DT Daemon) ERROR - Received Start Mission Notification but mission was already active...\r\n"),
            1u);
  ASSERT_TRUE(clock_.Advance(3000));
  EXPECT_EQ(EndMission(), TM_SUCCESS);
  MissionTimingRecord record;
  ASSERT_EQ(MissionRecord(3, &record), TM_SUCCESS);
  // 2000 ms before the first end plus 3000 ms after it: the refused restart kept the original
  // start tick, and the second end moved the end tick.
  EXPECT_EQ(record.endTick - record.startTick, 5000u);
}

TEST_F(Timing, GpsTimeWinsAndIsCarriedOnByTheTicksWhenItIsLost) {
  // Atomic because the test changes it while the presenter's daemon thread may read it through the
  // script.
  std::atomic<bool> gps{false};
  // Half an hour ahead of the manual clock's starting time, so a match cannot come from system
  // time.
  const SYSTEMTIME gpsTime = At(2026, 3, 9, 9, 0, 0);
  FxRecorder::Script(FX_GPS_GET_UTCTIME, [&](void* parameter) {
    if (!gps) return TM_ERR_GENERIC_ERROR;
    *static_cast<SYSTEMTIME*>(parameter) = gpsTime;
    return TM_SUCCESS;
  });
  ASSERT_TRUE(clock_.Advance(40000));
  DWORD answer = 0;
  EXPECT_EQ(Reference(&answer).referenceKind, UTR_SYSTEM_TIME);
  EXPECT_GT(FxRecorder::CountOf(FX_CAN_GET_TACHOGRAPHTIME), 0u);  // asked, never answered

  gps = true;
  ASSERT_TRUE(clock_.Advance(1000));
  TimeReferenceRecord reference = Reference(&answer);
  EXPECT_EQ(answer, TM_SUCCESS);
  EXPECT_EQ(reference.referenceKind, UTR_GPS_TIME);
  EXPECT_EQ(hu::SystemTimeToTicks(reference.currentTime), hu::SystemTimeToTicks(gpsTime));

  gps = false;
  ASSERT_TRUE(clock_.Advance(3000));
  reference = Reference(&answer);
  EXPECT_EQ(reference.referenceKind, UTR_GPS_TIME);
  // 3000 ms times 10,000 ticks: the last GPS time moves on with the clock, and the kind stays GPS
  // although system time is available.
  EXPECT_EQ(hu::SystemTimeToTicks(reference.currentTime) - hu::SystemTimeToTicks(gpsTime), 3000ull * 10000);
}

// Missions 12 and 17 both leave remainder 2 when divided by 5, so the second start takes location
// [2][0] from the first.
TEST_F(Timing, FragmentSlotsAreSharedByMissionsFiveApart) {
  FragmentTimingRequest first{12, 1, 6};
  ASSERT_EQ(presenter_.HandleFunction(FX_MISSIONTIME_START_FRAGMENTRECORD, &first), TM_SUCCESS);
  EXPECT_EQ(tqvtest::CountDebugText(L"(MTimeRecordArchive) INFO - AddTHFragmentTimeDataRecord - Mission 12, "
                                    L"Fragment 6, Instance 1 - Assigned Fragment location [2][0].\r\n"),
            1u);
  FragmentTimingRequest second{17, 1, 1};
  ASSERT_EQ(presenter_.HandleFunction(FX_MISSIONTIME_START_FRAGMENTRECORD, &second), TM_SUCCESS);

  FragmentTimingQuery query{first, {}};
  // A nonzero fill proves that the failing read itself clears the record; the comparison below
  // would otherwise pass on untouched memory.
  std::memset(&query.record, 0xA5, sizeof query.record);
  EXPECT_EQ(presenter_.HandleFunction(FX_MISSIONTIME_GET_FRAGMENTRECORD, &query), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(tqvtest::CountDebugText(L"(MTimeRecordArchive) ERROR - Mission 12, Fragment 6, Instance 1 - Fragment "
                                    L"is not present at the expected location [2][0].\r\n"),
            1u);
  const MissionTimingRecord zero{};
  EXPECT_EQ(std::memcmp(&query.record, &zero, sizeof zero), 0);

  // The slot's own fragment closes and reads back.
  ASSERT_TRUE(clock_.Advance(2500));
  EXPECT_EQ(presenter_.HandleFunction(FX_MISSIONTIME_END_FRAGMENTRECORD, &second), TM_SUCCESS);
  query.fragment = second;
  ASSERT_EQ(presenter_.HandleFunction(FX_MISSIONTIME_GET_FRAGMENTRECORD, &query), TM_SUCCESS);
  // The identifier is 1 and not the mission number 17.
  EXPECT_EQ(query.record.identifier, 1u);
  EXPECT_EQ(query.record.valid, 1u);
  EXPECT_EQ(query.record.duration.seconds, 2);
  EXPECT_EQ(query.record.duration.milliseconds, 500);

  // Same mission and fragment as the first request, with instance 2 instead of 1, so the instance
  // alone causes the refusal.
  FragmentTimingRequest badInstance{12, 2, 6};
  EXPECT_EQ(presenter_.HandleFunction(FX_MISSIONTIME_START_FRAGMENTRECORD, &badInstance), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(presenter_.HandleFunction(FX_MISSIONTIME_START_FRAGMENTRECORD, nullptr), TM_ERR_MISSING_ARGUMENT);
}

}  // namespace
}  // namespace missiontest
