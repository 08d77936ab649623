// The GPS module against the Location Framework stand-in, on manual time:
// what the monitor stores on each path, how it ends, and the start, stop
// and close rules. The GPS record is per process; every test runs in a
// process of its own.
#include <acquisition/gps_module.h>

#include "lfapi_fixture.h"

#include <platform/testing.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

namespace {

using lfapi_test::JournalCalls;
using lfapi_test::JournalCount;
using lfapi_test::Lines;
using lfapi_test::Sentence;

// Two epochs a second apart: the first is published when the module opens
// the framework (before the monitor registers), the second by event.
std::string TwoEpochs(const std::string& second) {
  return Lines({Sentence("GPGGA,120000,4807.000,N,01131.000,E,1,05,1.0,500.0,M,,M,,"), second});
}
const std::string kFullFix = Lines({Sentence("GPGGA,120001,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
                                    Sentence("GPRMC,120001,A,4807.038,N,01131.000,E,022.4,084.4,230394,,"),
                                    Sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1")});

class GpsModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { hu::lfapi::EnsureControlTarget(); }
  void TearDown() override {
    module_.reset();  // closes while the clock still exists
    unsetenv("HEADUNIT_NMEA");
  }
  void UseNmea(const std::string& text) {
    std::ofstream(root_ / "track.nmea", std::ios::binary) << text;
    setenv("HEADUNIT_NMEA", (root_ / "track.nmea").c_str(), 1);
  }
  static std::string Control(const std::string& command) { return hu::RunControlCommand("lfapi " + command); }
  // The module with its monitor registered and waiting.
  void StartMonitor() {
    module_ = std::make_unique<GPSModule>();
    ASSERT_TRUE(module_->GPSMod_IsInitialised());
    // Opening the framework starts the track, whose first epoch is
    // published at once: settled before the monitor registers, so the
    // monitor is announced the epochs after it whatever the scheduling.
    ASSERT_TRUE(clock_.Advance(0));
    ASSERT_TRUE(module_->GPSMod_StartGPSMonitor());
    ASSERT_TRUE(clock_.Advance(0));
  }
  DWORD Latitude(double* value = nullptr) const {
    double v = 0;
    const DWORD answer = module_->GPSMod_GetLatitude(&v);
    if (value) *value = v;
    return answer;
  }
  DWORD Utc() const {
    SYSTEMTIME st{};
    return module_->GPSMod_GetUTCTime(&st);
  }

  hu::TempDeviceRoot root_;
  hu::ManualClock clock_;
  std::unique_ptr<GPSModule> module_;
};

TEST_F(GpsModuleTest, BeforeTheFirstReportValuesAreNotValid) {
  module_ = std::make_unique<GPSModule>();
  ASSERT_TRUE(module_->GPSMod_IsInitialised());
  double d = 0;
  float f = 0;
  DWORD n = 0;
  EXPECT_EQ(module_->GPSMod_GetLatitude(&d), TM_ERR_GPS_NOT_VALID);
  EXPECT_EQ(module_->GPSMod_GetLongitude(&d), TM_ERR_GPS_NOT_VALID);
  for (auto getter : {&GPSModule::GPSMod_GetAltitude, &GPSModule::GPSMod_GetSpeed, &GPSModule::GPSMod_GetHDOP,
                      &GPSModule::GPSMod_GetVDOP, &GPSModule::GPSMod_GetHeading}) {
    EXPECT_EQ((module_.get()->*getter)(&f), TM_ERR_GPS_NOT_VALID);
  }
  EXPECT_EQ(module_->GPSMod_GetSatelliteCount(&n), TM_ERR_GPS_NOT_VALID);
  EXPECT_EQ(Utc(), TM_ERR_GPS_NO_3D_FIX);
  BYTE quality = 0xEE;
  EXPECT_EQ(module_->GPSMod_GetFixQuality(&quality), TM_SUCCESS);
  EXPECT_EQ(quality, 0);
  GpsTrackingRecord track;
  std::memset(&track, 0xEE, sizeof track);
  EXPECT_EQ(module_->GPSMod_GetTrackingRecord(&track), TM_ERR_GPS_NO_FIX_QUALITY);
  EXPECT_EQ(track.valid, 0);
  EXPECT_EQ(module_->GPSMod_GetLatitude(nullptr), TM_ERR_MISSING_ARGUMENT);
}

TEST_F(GpsModuleTest, AReportWithoutValidFieldsIsStoredOnlyWhenFetchedAfterTheQuietTime) {
  // The second epoch holds a 3D fix type but no valid field.
  UseNmea(TwoEpochs(Sentence("GPGGA,120001,,,,,0,,,,,,,,") + "\r\n" + Sentence("GPGSA,A,3,,,,,,,,,,,,,,,")));
  StartMonitor();
  ASSERT_TRUE(clock_.Advance(1000));  // announced: fetched, not stored
  EXPECT_EQ(JournalCount("LocationGetReport"), 1u);
  EXPECT_EQ(Utc(), TM_ERR_GPS_NO_3D_FIX);
  ASSERT_TRUE(clock_.Advance(1700));  // nothing announced for 1700 ms: fetched and stored
  EXPECT_EQ(JournalCount("LocationGetReport"), 2u);
  EXPECT_EQ(Utc(), TM_ERR_GPS_NOT_VALID);  // the fix type is stored, the time is not valid
  GpsPositionSnapshot snapshot{};
  EXPECT_EQ(module_->GPSMod_GetSnapshot(&snapshot), TM_SUCCESS);
  EXPECT_EQ(snapshot.fixType, 2u);
  EXPECT_EQ(snapshot.valid, 0u);
}

// What a failed fetch after an announcement does.
struct FetchCase {
  const char* name;
  DWORD result;     // injected into the fetch after the announcement
  DWORD lastError;  // recorded by the monitor (0: none)
  bool monitorEnds;
};
void PrintTo(const FetchCase& c, std::ostream* os) { *os << c.name; }

class GpsModuleFetch : public GpsModuleTest, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(GpsModuleFetch, StoresNothingAndEndsTheMonitorOnlyForDeviceAndArgumentFailures) {
  const FetchCase& c = GetParam();
  UseNmea(TwoEpochs(Sentence("GPGGA,120001,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")));
  StartMonitor();
  ASSERT_EQ(Control("fail LocationGetReport " + std::to_string(c.result)), "OK");
  ASSERT_TRUE(clock_.Advance(1000));
  EXPECT_EQ(Latitude(), TM_ERR_GPS_NOT_VALID);
  EXPECT_EQ(module_->GPSMod_GetLastError(), c.lastError);
  ASSERT_TRUE(clock_.Advance(1700));  // a monitor that goes on fetches again
  if (c.monitorEnds) {
    EXPECT_EQ(Latitude(), TM_ERR_GPS_NOT_VALID);
    EXPECT_EQ(JournalCount("LocationUnRegisterForReport"), 1u);
    EXPECT_FALSE(module_->GPSMod_StopGPSMonitor());
    EXPECT_EQ(module_->GPSMod_GetLastError(), TM_ERR_GPS_NOT_REGISTERED);
  } else {
    double latitude = 0;
    EXPECT_EQ(Latitude(&latitude), TM_SUCCESS);
    EXPECT_DOUBLE_EQ(latitude, 48 + 7.038 / 60);
    EXPECT_TRUE(module_->GPSMod_StopGPSMonitor());
  }
}

INSTANTIATE_TEST_SUITE_P(Results, GpsModuleFetch,
                         ::testing::Values(FetchCase{"device_gone_55", 55, TM_ERR_GPS_FETCH_UNAVAILABLE, true},
                                           FetchCase{"bad_argument_87", 87, TM_ERR_GPS_FETCH_ARGUMENT, true},
                                           FetchCase{"short_buffer_122", 122, TM_ERR_GPS_FETCH_ARGUMENT, true},
                                           FetchCase{"time_out_1460", 1460, 0, false},
                                           FetchCase{"busy_232", 232, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GpsModuleTest, AStoredFixServesEveryGetterAndTheHeadingFollowsOnlyItsOwnBit) {
  // A valid RMC without a course: everything but the heading.
  UseNmea(TwoEpochs(Sentence("GPGGA,120001,4807.038,N,01131.000,E,2,08,0.9,545.4,M,46.9,M,,") + "\r\n" +
                    Sentence("GPRMC,120001,A,4807.038,S,01131.000,W,022.4,,230394,,") + "\r\n" +
                    Sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1")));
  StartMonitor();
  ASSERT_TRUE(clock_.Advance(1000));
  float heading = -1, vdop = 0, speed = 0;
  EXPECT_EQ(module_->GPSMod_GetHeading(&heading), TM_ERR_GPS_NOT_VALID);
  EXPECT_EQ(heading, -1);
  EXPECT_EQ(module_->GPSMod_GetVDOP(&vdop), TM_SUCCESS);
  EXPECT_FLOAT_EQ(vdop, 2.1f);
  EXPECT_EQ(module_->GPSMod_GetSpeed(&speed), TM_SUCCESS);
  EXPECT_FLOAT_EQ(speed, 22.4f);  // knots, as received
  SYSTEMTIME utc{};
  EXPECT_EQ(module_->GPSMod_GetUTCTime(&utc), TM_SUCCESS);
  EXPECT_EQ(utc.wYear, 1994);
  EXPECT_EQ(utc.wSecond, 1);
  GpsTrackingRecord track{};
  EXPECT_EQ(module_->GPSMod_GetTrackingRecord(&track), TM_SUCCESS);
  EXPECT_EQ(track.fixQuality, 2u);
  EXPECT_EQ(track.valid, GPS_TRACK_LATITUDE | GPS_TRACK_LONGITUDE | GPS_TRACK_ALTITUDE | GPS_TRACK_SATELLITES |
                             GPS_TRACK_UTC);
  EXPECT_EQ(track.satellites, 8u);
  GpsPositionSnapshot snapshot;
  std::memset(&snapshot, 0xEE, sizeof snapshot);
  EXPECT_EQ(module_->GPSMod_GetSnapshot(&snapshot), TM_SUCCESS);
  EXPECT_EQ(snapshot.valid, GPS_SNAPSHOT_LATITUDE | GPS_SNAPSHOT_LONGITUDE | GPS_SNAPSHOT_ALTITUDE);
  EXPECT_EQ(snapshot.fixIndicator, 1u);
  EXPECT_EQ(snapshot.reserved, 0xEEEEEEEEu);  // never written
  EXPECT_EQ(std::memcmp(&snapshot.heading, "\xEE\xEE\xEE\xEE", 4), 0);
}

TEST_F(GpsModuleTest, AStopBeforeTheMonitorRegisteredAnswers1212) {
  ASSERT_EQ(Control("delay LocationRegisterForReport 100"), "OK");
  module_ = std::make_unique<GPSModule>();
  ASSERT_TRUE(module_->GPSMod_StartGPSMonitor());
  EXPECT_FALSE(module_->GPSMod_StopGPSMonitor());
  EXPECT_EQ(module_->GPSMod_GetLastError(), TM_ERR_GPS_NOT_REGISTERED);
  ASSERT_TRUE(clock_.Advance(100));  // it registers now and goes on
  EXPECT_TRUE(module_->GPSMod_StopGPSMonitor());
}

TEST_F(GpsModuleTest, ASecondModuleWhileTheMonitorRunsIsRefusedAndLeavesTheFirstAlone) {
  UseNmea(kFullFix);
  StartMonitor();
  {
    GPSModule second;
    EXPECT_FALSE(second.GPSMod_IsInitialised());
    EXPECT_EQ(second.GPSMod_GetLastError(), TM_ERR_GPS_ALREADY_RUNNING);
    EXPECT_FALSE(second.GPSMod_StartGPSMonitor());
    EXPECT_EQ(second.GPSMod_GetLastError(), TM_ERR_GPS_NOT_STARTED);
  }
  ASSERT_TRUE(clock_.Advance(1700));
  EXPECT_EQ(Latitude(), TM_SUCCESS);  // the first one still fetches
  EXPECT_EQ(JournalCount("LocationClose"), 0u);
}

TEST_F(GpsModuleTest, AFrameworkThatCannotBeOpenedLeavesTheModuleUninitialised) {
  ASSERT_EQ(Control("fail LocationOpen 5"), "OK");
  module_ = std::make_unique<GPSModule>();
  EXPECT_FALSE(module_->GPSMod_IsInitialised());
  EXPECT_EQ(module_->GPSMod_GetLastError(), TM_ERR_GPS_LOCATION_OPEN);
  EXPECT_FALSE(module_->GPSMod_StartGPSMonitor());
  EXPECT_EQ(module_->GPSMod_GetLastError(), TM_ERR_GPS_NOT_STARTED);
  EXPECT_EQ(Latitude(), TM_ERR_GPS_NOT_VALID);
}

TEST_F(GpsModuleTest, CloseUnregistersTheTypeItRegisteredAndClosesTheFramework) {
  StartMonitor();
  module_.reset();
  const std::vector<std::string> calls = JournalCalls();
  size_t unregister = calls.size(), close = calls.size();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].rfind("LocationUnRegisterForReport", 0) == 0) unregister = i;
    if (calls[i].rfind("LocationClose", 0) == 0) close = i;
  }
  ASSERT_LT(unregister, calls.size());
  EXPECT_NE(calls[unregister].find("type=D2CD99C6-9B20-4720-8FCD-2497A09710D1"), std::string::npos)
      << calls[unregister];
  EXPECT_NE(calls[unregister].find("-> 0"), std::string::npos) << calls[unregister];
  EXPECT_LT(unregister, close);
  EXPECT_NE(calls[close].find("-> 0"), std::string::npos);
}

// A worker held inside a fetch beyond the stop's 2700 ms: the close
// unregisters the registered type itself and frees nothing under it.
TEST_F(GpsModuleTest, CloseOfAWorkerStuckInAFetchUnregistersTheRegisteredType) {
  StartMonitor();
  ASSERT_EQ(Control("delay LocationGetReport 5000"), "OK");
  ASSERT_TRUE(clock_.Advance(1700));  // quiet: the worker fetches, held for 5000 ms
  std::thread closer([&] { module_.reset(); });
  ASSERT_TRUE(clock_.WaitBlocked(2));  // the worker in its fetch, the close in its stop
  ASSERT_TRUE(clock_.Advance(2700));  // the stop gives up
  ASSERT_TRUE(clock_.Advance(2300));  // the fetch ends; so does the worker
  closer.join();
  std::string unregistered;
  for (const std::string& c : JournalCalls()) {
    if (c.rfind("LocationUnRegisterForReport", 0) == 0 && unregistered.empty()) unregistered = c;
  }
  EXPECT_NE(unregistered.find("type=D2CD99C6-9B20-4720-8FCD-2497A09710D1"), std::string::npos) << unregistered;
}

TEST_F(GpsModuleTest, AStopWhileTheWorkerWaitsInsideAFetchReturnsWhenTheFetchDoes) {
  StartMonitor();  // no receiver: a quiet fetch waits its whole 2000 ms
  ASSERT_TRUE(clock_.Advance(1700));
  const DWORD start = GetTickCount();
  DWORD stoppedAt = 0;
  bool stopped = false;
  std::thread stopper([&] {
    stopped = module_->GPSMod_StopGPSMonitor();
    stoppedAt = GetTickCount();
  });
  ASSERT_TRUE(clock_.WaitBlocked(2));  // the worker in its fetch, the stop in its wait
  ASSERT_TRUE(clock_.Advance(2000));
  stopper.join();
  EXPECT_TRUE(stopped);
  EXPECT_LE(stoppedAt - start, GPS_STOP_WAIT_MS);
  EXPECT_EQ(stoppedAt - start, 2000u);
}

}  // namespace
