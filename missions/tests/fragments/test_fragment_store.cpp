// The fragment store on the manual clock: a one-instance logger list, the
// time records, position, driver, odometry and fuel scripted through the
// recording callback.
#include "fragments_fixture.h"
#include "mission_fragment_info_module.h"

#include <tqv/mission_timing.h>
#include <tqv/shared_types.h>

#include <platform/clock.h>
#include <platform/text.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

using fragtest::FragmentsTest;

// One usable entry at index 0. The list is value-initialised, so every later entry keeps an empty
// name, and LoggerListIsChecked relies on that when it raises count to 2.
LoggerInstanceList OneInstance() {
  LoggerInstanceList list{};
  hu::ToUtf16LE(L"TH_1Hz", list.entries[0].name, kLoggerNameChars);
  list.entries[0].parameter = 1;
  list.count = 1;
  return list;
}

// Each test starts with a configured module whose callback is scripted with counters: every
// reading gives a different value, so the numbers in a record tell which reading filled it. The
// counters and timeAnswer_ are atomic because the test body reads or changes them while the
// updater may be calling the scripts.
class FragmentStoreTest : public FragmentsTest {
 protected:
  FragmentStoreTest() {
    WriteSystemIni("bt_addr=100\n");
    // Start and end of the time record share timeAnswer_, and so does the query below, so one
    // assignment makes the whole time service fail.
    for (DWORD function : {FX_MISSIONTIME_START_FRAGMENTRECORD, FX_MISSIONTIME_END_FRAGMENTRECORD}) {
      callback_.Script(function, [this](void*) -> DWORD { return timeAnswer_.load(); });
    }
    // SYSTEMTIME has the day of the week as its third field, so these values read as Monday 14
    // December 2026, 10:00 to 11:00, and not as the first of the month.
    callback_.Script(FX_MISSIONTIME_GET_FRAGMENTRECORD, [this](void* parameter) -> DWORD {
      auto* query = static_cast<FragmentTimingQuery*>(parameter);
      // A refusal leaves the query untouched. The fragment must then report timesValid as 0.
      if (timeAnswer_ != TM_SUCCESS) return timeAnswer_;
      query->record.startTime = {2026, 12, 1, 14, 10, 0, 0, 0};
      query->record.endTime = {2026, 12, 1, 14, 11, 0, 0, 0};
      return TM_SUCCESS;
    });
    callback_.Script(FX_GPS_GET_POSITIONSNAPSHOT, [this](void* parameter) -> DWORD {
      auto* snapshot = fragtest::RequestedValue<GpsPositionSnapshot>(parameter);
      if (snapshot == nullptr) return TM_ERR_LIST_COUNT_MISMATCH;
      // The counter is raised before it is added: the first reading gives 46, the third 48. The
      // latitude therefore also tells how many positions were taken.
      snapshot->latitude = 45.0 + ++positions_;
      return TM_SUCCESS;
    });
    // A dummy driver first, then the real one.
    callback_.Script(FX_DRIVERID_GET_DRIVERID, [this](void* parameter) -> DWORD {
      auto* request = static_cast<SignalValueRequest*>(parameter);
      EXPECT_EQ(request->size, 160u);
      if (++drivers_ == 1) return TM_ERR_DUMMY_DRIVER;
      // Twelve characters are copied without a terminator. The store has to cut the identifier at
      // the asterisk, which leaves "DRV1234" with a length of 7.
      std::memcpy(request->buffer, "DRV1234*tail", 12);
      return TM_SUCCESS;
    });
    // No odometry at the first reading, then 100, 101, ...
    callback_.Script(FX_CAN_GET_ODOMETRY, [this](void* parameter) -> DWORD {
      auto* value = fragtest::RequestedValue<double>(parameter);
      if (value == nullptr) return TM_ERR_MISSING_ARGUMENT;
      const int reading = ++odometry_;
      if (reading == 1) return TM_ERR_CAN_NO_VALID_VALUE;
      *value = 98.0 + reading;
      return TM_SUCCESS;
    });
    // Fuel has no failing first reading, unlike odometry. It falls 49, 48, 47, so start and latest
    // value can be told apart after three readings.
    callback_.Script(FX_CAN_GET_FUELLEVEL, [this](void* parameter) -> DWORD {
      auto* value = fragtest::RequestedValue<double>(parameter);
      if (value == nullptr) return TM_ERR_MISSING_ARGUMENT;
      *value = 50.0 - ++fuel_;
      return TM_SUCCESS;
    });
    module_.SetCallback(&fragtest::RecordingCallback::Call);
    const LoggerInstanceList list = OneInstance();
    // A constructor cannot use ASSERT_EQ, which returns from the function on failure, so a refused
    // configuration is reported here and the test body still runs.
    EXPECT_EQ(module_.ConfigureFragmentPart(&list), TM_SUCCESS);
  }

  // The result pointer defaults to null for start, end and clear, which need no record back. The
  // instance defaults to 0, the single one configured.
  FragmentRequestRecord Request(DWORD mission, DWORD fragment, FragmentInfoRecord* result = nullptr,
                                DWORD instance = 0) {
    return {0, instance, mission, fragment, result};
  }
  // The record is zeroed first, so after an expected failure the caller gets zeros instead of
  // stale bytes. The request points at this local record and is used up before the copy is
  // returned.
  FragmentInfoRecord Details(DWORD mission, DWORD fragment, DWORD expected = TM_SUCCESS) {
    FragmentInfoRecord record{};
    const FragmentRequestRecord request = Request(mission, fragment, &record);
    EXPECT_EQ(module_.GetFragmentDetails(&request), expected);
    return record;
  }
  DWORD Start(DWORD mission, DWORD fragment) {
    const FragmentRequestRecord request = Request(mission, fragment);
    return module_.StartFragment(&request);
  }
  // A failing ASSERT_TRUE leaves this helper and not the calling test, so later expectations still
  // run and may fail as a consequence.
  void Seconds(DWORD count) { ASSERT_TRUE(clock_.Advance(1000 * count)); }

  // The clock is declared before the module, so it is constructed first and destroyed last, and
  // the module has it for its whole life.
  hu::ManualClock clock_;
  MissionFragmentInfoModule module_;
  std::atomic<DWORD> timeAnswer_{TM_SUCCESS};
  std::atomic<int> positions_{0}, drivers_{0}, odometry_{0}, fuel_{0};
};

// The updater is not started here, so the record shows what StartFragment alone puts in: times and
// device identifier are present, while position, driver and odometer wait for readings.
TEST_F(FragmentStoreTest, NewFragmentHoldsZerosDriverPendingAndTheDeviceIdentifier) {
  ASSERT_EQ(Start(5, 1), TM_SUCCESS);
  const FragmentInfoRecord record = Details(5, 1);
  EXPECT_EQ(record.driverPending, 1u);
  EXPECT_EQ(record.odometerStartTaken, 0u);
  EXPECT_EQ(record.position.latitude, 0.0);
  EXPECT_EQ(record.driverId[0], '\0');
  EXPECT_EQ(hu::WideToUtf8(record.deviceId), "2S");
  EXPECT_EQ(record.deviceValid, 1u);
  EXPECT_EQ(record.timesValid, 1u);
  EXPECT_EQ(record.startTime.wHour, 10);
  EXPECT_EQ(record.endTime.wHour, 11);
}

// One reading of each kind falls in each second. The first meets the dummy driver and the missing
// odometry, the next two bring real values, and ending the fragment must stop all further
// readings.
TEST_F(FragmentStoreTest, UpdaterFillsTheCurrentFragmentUntilItEnds) {
  ASSERT_EQ(module_.StartMissionFragmentModelUpdaterThreads(), TM_SUCCESS);
  EXPECT_EQ(module_.StartMissionFragmentModelUpdaterThreads(), TM_ERR_GENERIC_ERROR);
  ASSERT_EQ(Start(5, 1), TM_SUCCESS);
  Seconds(1);
  FragmentInfoRecord record = Details(5, 1);
  EXPECT_EQ(record.driverPending, 1u);  // a dummy driver
  EXPECT_EQ(record.driverIdLength, 0u);
  EXPECT_EQ(record.odometerStartTaken, 0u);  // no odometry yet
  // Three readings have now been made: latitude 45 + 3 = 48, odometry 100 at the second and 101 at
  // the third, fuel from 49 down to 47.
  Seconds(2);
  record = Details(5, 1);
  EXPECT_EQ(record.position.latitude, 48.0);
  EXPECT_EQ(record.driverPending, 0u);
  EXPECT_STREQ(record.driverId, "DRV1234");
  EXPECT_EQ(record.driverIdLength, 7u);
  EXPECT_EQ(record.odometerStartTaken, 1u);
  EXPECT_EQ(record.odometerStart, 100.0);  // the first successful reading
  EXPECT_EQ(record.odometerLatest, 101.0);
  EXPECT_EQ(record.fuelStart, 49.0);
  EXPECT_EQ(record.fuelLatest, 47.0);
  EXPECT_EQ(drivers_.load(), 2);  // never asked again once real

  const FragmentRequestRecord end = Request(5, 1);
  ASSERT_EQ(module_.EndFragment(&end), TM_SUCCESS);
  // Time goes on after the end, so an updater that still wrote to the fragment would change the
  // record or raise positions_ above 3.
  Seconds(3);
  const FragmentInfoRecord frozen = Details(5, 1);
  EXPECT_EQ(std::memcmp(&frozen, &record, sizeof record), 0);
  EXPECT_EQ(positions_.load(), 3);
  EXPECT_EQ(module_.StopMissionFragmentModelUpdaterThreads(), TM_SUCCESS);
}

// A mission and fragment pair can be started once until it is cleared. After the clear, both
// look-up and a second clear fail, which shows that the entry is really gone.
TEST_F(FragmentStoreTest, StartClearAndLookUpAnswers) {
  ASSERT_EQ(Start(5, 1), TM_SUCCESS);
  EXPECT_EQ(Start(5, 1), TM_ERR_GENERIC_ERROR);
  EXPECT_TRUE(Logged("(MFIP) ERROR - FX_MISSIONFRAGMENT_STARTFRAGMENT - Mission Fragment Not started (MID 5, FID 1, "
                     "InstID 0)\r\n"));
  const FragmentRequestRecord clear = Request(5, 1);
  EXPECT_EQ(module_.ClearFragment(&clear), TM_SUCCESS);
  Details(5, 1, TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(module_.ClearFragment(&clear), TM_ERR_GENERIC_ERROR);
  EXPECT_TRUE(Logged("(MFIP) ERROR - Mission Fragment Not cleared (MID 5, FID 1, InstID 0)\r\n"));

  // The fragment was cleared above, yet the answer is the missing argument and not the generic
  // error, so the result pointer is checked before the look-up.
  const FragmentRequestRecord noResult = Request(5, 1);
  EXPECT_EQ(module_.GetFragmentDetails(&noResult), TM_ERR_MISSING_ARGUMENT);
  const FragmentRequestRecord otherInstance = Request(5, 1, nullptr, 1);
  EXPECT_EQ(module_.StartFragment(&otherInstance), TM_ERR_GENERIC_ERROR);  // one instance configured
  EXPECT_EQ(module_.StartFragment(nullptr), TM_ERR_MISSING_ARGUMENT);
}

// A failing time service costs the fragment its times but not its life: start and end still
// succeed. The two log lines carry different prefixes, and both are matched as they stand.
TEST_F(FragmentStoreTest, TimeRecordFailuresAreLoggedAndTheFragmentGoesOn) {
  timeAnswer_ = TM_ERR_GENERIC_ERROR;
  ASSERT_EQ(Start(6, 2), TM_SUCCESS);
  EXPECT_TRUE(Logged("(MFIP) ERROR - FX_MISSIONFRAGMENT_STARTFRAGMENT - Mission Fragment Time Record Data Not traced "
                     "(MID 6, FID 2, InstID 0)\r\n"));
  const FragmentRequestRecord end = Request(6, 2);
  EXPECT_EQ(module_.EndFragment(&end), TM_SUCCESS);
  EXPECT_TRUE(Logged("(MissionFragmentInfoPresenter) ERROR - FX_MISSIONFRAGMENT_ENDFRAGMENT - Mission Fragment Time "
                     "Record Data Not traced (MID 6, FID 2, InstID 0)\r\n"));
  EXPECT_EQ(Details(6, 2).timesValid, 0u);
}

// A plain TEST with its own device root, because the fixture has already configured its module and
// a module accepts a configuration once.
TEST(FragmentConfiguration, LoggerListIsChecked) {
  hu::TempDeviceRoot root;
  MissionFragmentInfoModule module;
  EXPECT_EQ(module.ConfigureFragmentPart(nullptr), TM_ERR_MISSING_ARGUMENT);
  LoggerInstanceList list = OneInstance();
  // An empty list has an error code of its own. The other malformed lists below share the generic
  // one.
  list.count = 0;
  EXPECT_EQ(module.ConfigureFragmentPart(&list), TM_ERR_FRAGMENTS_NO_INSTANCE);
  list.count = 3;  // more than the list holds
  EXPECT_EQ(module.ConfigureFragmentPart(&list), TM_ERR_GENERIC_ERROR);
  list.count = 2;  // the second name is empty
  EXPECT_EQ(module.ConfigureFragmentPart(&list), TM_ERR_GENERIC_ERROR);
  for (char16_t& c : list.entries[1].name) c = u'x';  // not terminated
  EXPECT_EQ(module.ConfigureFragmentPart(&list), TM_ERR_GENERIC_ERROR);
  // None of the refused lists may leave a partial configuration behind, and without a
  // configuration the updater must not start.
  EXPECT_FALSE(module.IsFragmentPartConfigured());
  EXPECT_EQ(module.StartMissionFragmentModelUpdaterThreads(), TM_ERR_GENERIC_ERROR);
  // A terminator at index 49 turns the run of x into a valid name of 49 characters, so the same
  // list of two is now accepted.
  list.entries[1].name[49] = u'\0';
  EXPECT_EQ(module.ConfigureFragmentPart(&list), TM_SUCCESS);
  EXPECT_EQ(module.ConfigureFragmentPart(&list), TM_ERR_FRAGMENTS_CONFIGURED);
}

}  // namespace
