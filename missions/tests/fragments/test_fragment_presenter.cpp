// MissionFragmentInfoPresenter on the manual clock: its configuration from
// the data logger's instance list (function 132) and the tracking period
// (function 26), the start and stop answers, the mission messages driving
// the tracking report, and its function table.
#include "fragments_fixture.h"
#include "mission_fragment_info_presenter.h"

#include <tqv/config_records.h>
#include <tqv/shared_types.h>

#include <platform/clock.h>
#include <platform/text.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using fragtest::FragmentsTest;

constexpr char kNoConfiguration[] =
    "(MFIP) WARNING - Fragment handling part has not been initialized as no configuration is available.\r\n";

// Prepares a device on which everything succeeds; a test then changes single answers through the
// atomic members. The scripts capture this object, so they may run only while its members exist.
class FragmentPresenterTest : public FragmentsTest {
 protected:
  FragmentPresenterTest() {
    // With no block stored, this address makes the device identifier "2S".
    WriteSystemIni("bt_addr=100\n");
    // The tracking report is written into this directory of the device root.
    std::filesystem::create_directories(root_ / "tmp");
    // Lists one entry by default; instances_ sets how many count. The list is filled even when the
    // answer is a failure, so the presenter has to go by the answer.
    callback_.Script(FX_RESAMPLER_GET_CONFIG, [this](void* parameter) -> DWORD {
      auto* list = static_cast<LoggerInstanceList*>(parameter);
      hu::ToUtf16LE(L"TimeHistory", list->entries[0].name, kLoggerNameChars);
      list->count = instances_;
      return loggerAnswer_.load();
    });
    callback_.Script(FX_GETCONFIG_VALUEITEMS, [this](void* parameter) -> DWORD {
      static_cast<InfoValueItem*>(parameter)->info = period_;
      return periodAnswer_.load();
    });
    for (DWORD function : {FX_MISSIONTIME_START_FRAGMENTRECORD, FX_MISSIONTIME_END_FRAGMENTRECORD,
                           FX_MISSIONTIME_GET_FRAGMENTRECORD}) {
      callback_.Script(function, [](void*) -> DWORD { return TM_SUCCESS; });
    }
    callback_.Script(FX_GPS_GET_POSITIONSNAPSHOT, [this](void* parameter) -> DWORD {
      auto* snapshot = fragtest::RequestedValue<GpsPositionSnapshot>(parameter);
      if (snapshot == nullptr) return TM_ERR_LIST_COUNT_MISMATCH;
      // The nth read gives latitude 45 + n, so a record shows how many reads were made; the
      // odometer script does the same from 100.
      snapshot->latitude = 45.0 + ++positions_;
      return TM_SUCCESS;
    });
    callback_.Script(FX_CAN_GET_ODOMETRY, [this](void* parameter) -> DWORD {
      auto* value = fragtest::RequestedValue<double>(parameter);
      if (value == nullptr) return TM_ERR_MISSING_ARGUMENT;
      *value = 100.0 + ++odometry_;
      return TM_SUCCESS;
    });
    // Good fixes for the tracking report, time only after the first second of 1970.
    callback_.Script(FX_GPS_GET_TRACKINGRECORD, [](void* parameter) -> DWORD {
      auto* sample = static_cast<GpsTrackingRecord*>(static_cast<SignalValueRequest*>(parameter)->buffer);
      // Midnight of 2 January 1970, which is 86400 seconds after the start of that year; the
      // report test expects this number.
      sample->utc = {1970, 1, 0, 2, 0, 0, 0, 0};
      sample->satellites = 7;
      sample->fixQuality = 1;
      // Only the time and the satellite count are marked valid, so the fields between them stay
      // empty in the report.
      sample->valid = GPS_TRACK_UTC | GPS_TRACK_SATELLITES;
      return TM_SUCCESS;
    });
  }
  // Deinit must run here, while every member is alive. The scripts read the atomics, which are
  // declared after presenter_ and therefore destroyed before it.
  ~FragmentPresenterTest() override { presenter_.Deinit(); }

  // A failed ASSERT leaves only this helper, not the calling test, which would go on with an
  // uninitialized presenter.
  void Init() {
    presenter_.SetCallback(&fragtest::RecordingCallback::Call);
    ASSERT_EQ(presenter_.Init(nullptr), TM_SUCCESS);
  }
  DWORD Message(UINT message, LPARAM data = 0) { return presenter_.HandleMessage(message, data); }
  // Without a result pointer the request carries null, which suits start, end and clear; the
  // details function refuses it.
  DWORD Fragment(DWORD function, DWORD mission, DWORD fragment, FragmentInfoRecord* result = nullptr) {
    FragmentRequestRecord request{0, 0, mission, fragment, result};
    return presenter_.HandleFunction(function, &request);
  }

  hu::ManualClock clock_;
  MissionFragmentInfoPresenter presenter_;
  // Atomic so that a script may read them on another thread while the test sets them.
  std::atomic<DWORD> loggerAnswer_{TM_SUCCESS}, periodAnswer_{TM_SUCCESS};
  std::atomic<uint8_t> instances_{1};
  std::atomic<LONG> period_{1};
  std::atomic<int> positions_{0}, odometry_{0};
};

// The answers scripted for one configuration and what must follow from them. Where started is 0
// the start is not tried and startFragment is not looked at.
struct ConfigureCase {
  const char* name;
  DWORD loggerAnswer;
  uint8_t instances;
  DWORD periodAnswer;
  LONG period;
  DWORD configured;  // Configure's answer
  DWORD started;     // the start's answer (0: not started)
  DWORD startFragment;  // function 72 after the start
  bool warned;
};

// Runs every row on the same presenter, from Init to Deinit, so a row must leave nothing behind
// that changes the next one.
TEST_F(FragmentPresenterTest, ConfigurationDecidesWhichPartsStart) {
  const ConfigureCase cases[] = {
      {"everything", TM_SUCCESS, 1, TM_SUCCESS, 1, TM_SUCCESS, TM_SUCCESS, TM_SUCCESS, false},
      // Without data logger the fragment part stays off and the rest runs.
      {"no logger", TM_ERR_GENERIC_ERROR, 1, TM_SUCCESS, 1, TM_SUCCESS, TM_SUCCESS, TM_ERR_GENERIC_ERROR, true},
      {"stealth logger", TM_ERR_DATALOG_EMPTYCONFIG, 1, TM_SUCCESS, 1, TM_SUCCESS, TM_SUCCESS, TM_ERR_GENERIC_ERROR,
       true},
      // A list without instance fails the configuration before function 26.
      {"empty list", TM_SUCCESS, 0, TM_SUCCESS, 1, TM_ERR_GENERIC_ERROR, 0, 0, false},
      // Configure answers function 26's answer.
      {"no tracking item", TM_SUCCESS, 1, TM_ERR_GENERIC_ERROR, 1, TM_ERR_GENERIC_ERROR, 0, 0, false},
      // Period 0: no tracking, so the start fails while every other part runs.
      {"period 0", TM_SUCCESS, 1, TM_SUCCESS, 0, TM_SUCCESS, TM_ERR_GENERIC_ERROR, TM_SUCCESS, false},
  };
  for (const ConfigureCase& c : cases) {
    SCOPED_TRACE(c.name);
    hu::DebugCapture::Clear();
    loggerAnswer_ = c.loggerAnswer;
    instances_ = c.instances;
    periodAnswer_ = c.periodAnswer;
    period_ = c.period;
    Init();
    // The callback counts over all rows, so the reads of this row are the difference from here. An
    // empty instance list must end the configuration with no read of the period.
    const size_t periodReads = callback_.Count(FX_GETCONFIG_VALUEITEMS);
    EXPECT_EQ(Message(TM_INT_CONFIGUREMODULE), c.configured);
    EXPECT_EQ(Logged(kNoConfiguration), c.warned);
    EXPECT_EQ(callback_.Count(FX_GETCONFIG_VALUEITEMS) - periodReads, c.instances == 0 ? 0u : 1u);
    if (c.started != 0) {
      EXPECT_EQ(Message(TM_INT_STARTMODULE), c.started);
      EXPECT_EQ(Fragment(FX_MISSIONFRAGMENT_STARTFRAGMENT, 3, 1), c.startFragment);
      // The reset succeeds in the period 0 row too: the start answered an error there, but this
      // part is running, and the stop below succeeds as well.
      EXPECT_EQ(presenter_.HandleFunction(FX_MISSIONFRAGMENT_RESET_VERDIMARKB, nullptr), TM_SUCCESS);
      EXPECT_EQ(Message(TM_INT_STARTMODULE), TM_ERR_GENERIC_ERROR);  // running already
      EXPECT_EQ(Message(TM_INT_STOPMODULE), TM_SUCCESS);
      EXPECT_EQ(presenter_.HandleFunction(FX_MISSIONFRAGMENT_RESET_VERDIMARKB, nullptr),
                TM_ERR_VERDIMARKB_NOT_RUNNING);
    }
    // Holds for both kinds of row: those stopped just above and those never started.
    EXPECT_EQ(Message(TM_INT_STOPMODULE), TM_ERR_GENERIC_ERROR);  // nothing runs
    presenter_.Deinit();
  }
}

TEST_F(FragmentPresenterTest, FragmentsThroughThePresenterFunctions) {
  Init();
  ASSERT_EQ(Message(TM_INT_CONFIGUREMODULE), TM_SUCCESS);
  ASSERT_EQ(Message(TM_INT_STARTMODULE), TM_SUCCESS);
  ASSERT_EQ(Fragment(FX_MISSIONFRAGMENT_STARTFRAGMENT, 7, 1), TM_SUCCESS);
  FragmentInfoRecord record{};
  ASSERT_EQ(Fragment(FX_MISSIONFRAGMENT_GET_FRAGMENTDETAILS, 7, 1, &record), TM_SUCCESS);
  EXPECT_EQ(record.driverPending, 1u);
  // No time has passed on the manual clock, so nothing has been sampled yet and the position is
  // still zero.
  EXPECT_EQ(record.position.latitude, 0.0);
  EXPECT_EQ(hu::WideToUtf8(record.deviceId), "2S");

  // Three seconds bring three samples: latitude 45 + 3 = 48, and odometer values 101, 102 and 103,
  // of which the record keeps the first and the latest.
  ASSERT_TRUE(clock_.Advance(3000));
  ASSERT_EQ(Fragment(FX_MISSIONFRAGMENT_GET_FRAGMENTDETAILS, 7, 1, &record), TM_SUCCESS);
  EXPECT_EQ(record.position.latitude, 48.0);
  EXPECT_EQ(record.odometerStart, 101.0);
  EXPECT_EQ(record.odometerLatest, 103.0);

  ASSERT_EQ(Fragment(FX_MISSIONFRAGMENT_ENDFRAGMENT, 7, 1), TM_SUCCESS);
  // Time goes on after the end, but the latest odometer value must stay at 103.
  ASSERT_TRUE(clock_.Advance(2000));
  FragmentInfoRecord frozen{};
  ASSERT_EQ(Fragment(FX_MISSIONFRAGMENT_GET_FRAGMENTDETAILS, 7, 1, &frozen), TM_SUCCESS);
  EXPECT_EQ(frozen.odometerLatest, 103.0);
  // An ended fragment still occupies its mission and fragment number, so starting it again is
  // refused. Clearing removes it, after which its details are no longer found.
  EXPECT_EQ(Fragment(FX_MISSIONFRAGMENT_STARTFRAGMENT, 7, 1), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(Fragment(FX_MISSIONFRAGMENT_CLEARFRAGMENT, 7, 1), TM_SUCCESS);
  EXPECT_EQ(Fragment(FX_MISSIONFRAGMENT_GET_FRAGMENTDETAILS, 7, 1, &frozen), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(Message(TM_INT_STOPMODULE), TM_SUCCESS);
}

// The end of a mission returns once the report holds every sample taken,
// so the summary, which hears the end after this presenter, copies it whole.
TEST_F(FragmentPresenterTest, MissionMessagesDriveTheTrackingReport) {
  Init();
  ASSERT_EQ(Message(TM_INT_CONFIGUREMODULE), TM_SUCCESS);
  ASSERT_EQ(Message(TM_INT_STARTMODULE), TM_SUCCESS);
  TrackingReportRecord report{};
  // The mission number is an input: it selects the report asked for.
  report.missionNumber = 12;
  EXPECT_EQ(presenter_.HandleFunction(FX_MISSIONFRAGMENT_GET_TRACKINGREPORT, &report), TM_ERR_NO_TRACKING_REPORT);

  const DWORD mission = 12;
  // The mission messages answer an error even though they are acted on, so their effect is checked
  // through the report and not through the answer.
  EXPECT_EQ(Message(TM_INT_STARTMISSION, reinterpret_cast<LPARAM>(&mission)), TM_ERR_GENERIC_ERROR);
  // At a period of one second the samples fall at 1000 and 2000 ms; the remaining 500 ms add none.
  // Being fewer than a batch, they reach the file only because the end of the mission writes out
  // what is left.
  ASSERT_TRUE(clock_.Advance(2500));  // two samples, below a batch
  EXPECT_EQ(Message(TM_INT_ENDMISSION), TM_ERR_GENERIC_ERROR);
  ASSERT_EQ(presenter_.HandleFunction(FX_MISSIONFRAGMENT_GET_TRACKINGREPORT, &report), TM_SUCCESS);
  EXPECT_EQ(report.sampleCount, 2u);
  EXPECT_STREQ(report.fileName, "\\tmp\\MST_Report_M12.dat");
  // Two equal samples, each with the time, three empty fields and seven satellites, closed by a
  // semicolon.
  EXPECT_EQ(ReadDeviceFile("tmp/MST_Report_M12.dat"), "86400,,,,7;86400,,,,7;");
  EXPECT_EQ(Message(TM_INT_STOPMODULE), TM_SUCCESS);
}

TEST_F(FragmentPresenterTest, FunctionTable) {
  StoreEolBlock("ZZZDEMTRK00000042", "         ", 1);
  // Without module (before Init) its own functions answer 1245.
  for (DWORD function : {70u, 71u, 72u, 73u, 74u, 75u, 76u, 85u, 86u, 87u, 88u}) {
    DWORD word = 0;
    EXPECT_EQ(presenter_.HandleFunction(function, &word), TM_ERR_NO_MODEL) << function;
  }
  Init();
  // The summary's functions and the rest of the range are not this presenter's.
  for (DWORD function = FX_MISSIONDRIVER_FIRST; function <= FX_MISSIONDRIVER_LAST + 1; ++function) {
    const bool own = (function >= 70 && function <= 76) || function >= 85;
    if (!own || function > FX_MISSIONDRIVER_LAST) {
      // A buffer that is not null makes sure the refusal comes from the function number and not
      // from a missing argument.
      DWORD scratch[64] = {};
      EXPECT_EQ(presenter_.HandleFunction(function, scratch), TM_NOT_MINE) << function;
    }
  }
  // These need a record to fill. The Verdimark-B reset is not among them, as it takes no argument
  // and is called with null elsewhere in these tests.
  for (DWORD function : {74u, 75u, 76u, 86u, 87u, 88u}) {
    EXPECT_EQ(presenter_.HandleFunction(function, nullptr), TM_ERR_MISSING_ARGUMENT) << function;
  }
  FragmentInfoRecord device{};
  EXPECT_EQ(presenter_.HandleFunction(FX_MISSIONFRAGMENT_GET_DEVICEID, &device), TM_SUCCESS);
  EXPECT_EQ(hu::WideToUtf8(device.deviceId), "ZZZDEMTRK00000042");
  // Both functions must hand out the same block here.
  for (DWORD function : {FX_MISSIONFRAGMENT_GET_EOLDATA, FX_MISSIONFRAGMENT_GET_EOLDATA_CHECKED}) {
    EolDataRecord block{};
    EXPECT_EQ(presenter_.HandleFunction(function, &block), TM_SUCCESS);
    EXPECT_EQ(std::string(block.vin, kEolVinBytes), "ZZZDEMTRK00000042");
  }
  DWORD flag = 0;
  EXPECT_EQ(presenter_.HandleFunction(FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG, &flag), TM_SUCCESS);
  EXPECT_EQ(flag, 1u);
  // Verdimark-B before the start.
  EXPECT_EQ(presenter_.HandleFunction(FX_MISSIONFRAGMENT_RESET_VERDIMARKB, nullptr), TM_ERR_VERDIMARKB_NOT_RUNNING);
  VerdimarkBInfo info{};
  EXPECT_EQ(presenter_.HandleFunction(FX_MISSIONFRAGMENT_GET_VERDIMARKB_INFO, &info), TM_ERR_VERDIMARKB_NOT_VALID);
  // Fragments before the configuration: no instance.
  FragmentInfoRecord record{};
  EXPECT_EQ(Fragment(FX_MISSIONFRAGMENT_STARTFRAGMENT, 1, 1), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(Fragment(FX_MISSIONFRAGMENT_GET_FRAGMENTDETAILS, 1, 1, &record), TM_ERR_GENERIC_ERROR);
  // The missing result pointer is reported although there is no instance either, so the argument
  // is checked first.
  EXPECT_EQ(Fragment(FX_MISSIONFRAGMENT_GET_FRAGMENTDETAILS, 1, 1), TM_ERR_MISSING_ARGUMENT);
  // Other module messages are refused.
  EXPECT_EQ(Message(TM_INT_KEYON), TM_ERR_GENERIC_ERROR);
}

}  // namespace
