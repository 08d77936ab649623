// The mission fragments' updater against the real CAN and GPS presenters
// through the router: the position, odometry and fuel level a fragment
// keeps for its time history are the ones the buses and the receiver gave.
#include "dacq_fixture.h"

#include "lfapi_fixture.h"
#include "mission_fragment_info_module.h"

#include <platform/text.h>

#include <cmath>

namespace dacq_test {
namespace {

using hu::can::Bus;
using lfapi_test::Lines;
using lfapi_test::Sentence;

constexpr DWORD kMission = 5;
constexpr DWORD kFragment = 1;

std::string Fix() {
  return Lines({Sentence("GPGGA,101500,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
                Sentence("GPRMC,101500,A,4807.038,N,01131.000,E,022.4,084.4,140524,,"),
                Sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1")});
}

class FragmentReadings : public DacqTest {
 protected:
  // The receiver's fix, then the odometer and the fuel reading (the
  // engine's total fuel used, 0.5 l a step) on the bus.
  void StartDriving() {
    shell_->UseNmea(Fix());
    Start();
    double value = 0;
    ASSERT_TRUE(WaitFor([&] { return Fx(FX_GPS_GET_LATITUDE, 0, &value, 8) == TM_SUCCESS; }, 20000));
    Deliver("18FEC1EE#40787D01FFFFFFFF", FX_CAN_GET_ODOMETRY, 125000000.0);
    Deliver("18FEE900#FFFFFFFF88900500", FX_CAN_GET_FUELLEVEL, 182340.0);
  }
  // Puts a frame on high-speed bus 2 and waits until `function` reads `expected`.
  void Deliver(const std::string& frame, DWORD function, double expected) {
    ASSERT_TRUE(Inject(Bus::Hs2, frame)) << frame;
    double value = 0;
    ASSERT_TRUE(WaitFor([&] { return Fx(function, 0, &value, 8) == TM_SUCCESS && std::abs(value - expected) < 1e-9; },
                        10000))
        << frame;
  }
  FragmentInfoRecord Details() {
    FragmentInfoRecord record{};
    FragmentRequestRecord request{0, 0, kMission, kFragment, &record};
    EXPECT_EQ(module_.GetFragmentDetails(&request), TM_SUCCESS);
    return record;
  }

  MissionFragmentInfoModule module_;
};

TEST_F(FragmentReadings, TheUpdaterTakesPositionOdometryAndFuelFromThePresenters) {
  StartDriving();
  module_.SetCallback(&CMainApplication::CallFunction);
  LoggerInstanceList list{};
  hu::ToUtf16LE(L"TH_1Hz", list.entries[0].name, kLoggerNameChars);
  list.count = 1;
  ASSERT_EQ(module_.ConfigureFragmentPart(&list), TM_SUCCESS);
  ASSERT_EQ(module_.StartMissionFragmentModelUpdaterThreads(), TM_SUCCESS);
  FragmentRequestRecord start{0, 0, kMission, kFragment, nullptr};
  ASSERT_EQ(module_.StartFragment(&start), TM_SUCCESS);

  ASSERT_TRUE(WaitFor(
      [&] {
        const FragmentInfoRecord r = Details();
        return r.position.valid != 0 && r.odometerStartTaken == 1 && r.fuelStartTaken == 1;
      },
      20000));
  FragmentInfoRecord record = Details();
  EXPECT_DOUBLE_EQ(record.position.latitude, 48 + 7.038 / 60);
  EXPECT_DOUBLE_EQ(record.position.longitude, 11 + 31.0 / 60);
  EXPECT_FLOAT_EQ(record.position.altitude, 545.4f);
  EXPECT_EQ(record.position.valid, 0xFu);
  EXPECT_EQ(record.odometerStart, 125000000.0);
  EXPECT_EQ(record.odometerLatest, 125000000.0);
  EXPECT_DOUBLE_EQ(record.fuelStart, 182340.0);
  EXPECT_DOUBLE_EQ(record.fuelLatest, 182340.0);

  // Later readings move only the latest values.
  Deliver("18FEC1EE#41787D01FFFFFFFF", FX_CAN_GET_ODOMETRY, 125000005.0);
  Deliver("18FEE900#FFFFFFFF8B900500", FX_CAN_GET_FUELLEVEL, 182341.5);
  ASSERT_TRUE(
      WaitFor([&] { return Details().fuelLatest > 182340.0 && Details().odometerLatest != 125000000.0; }, 20000));
  record = Details();
  EXPECT_EQ(record.odometerStart, 125000000.0);
  EXPECT_EQ(record.odometerLatest, 125000005.0);
  EXPECT_DOUBLE_EQ(record.fuelStart, 182340.0);
  EXPECT_DOUBLE_EQ(record.fuelLatest, 182341.5);
  EXPECT_EQ(module_.StopMissionFragmentModelUpdaterThreads(), TM_SUCCESS);
}

}  // namespace
}  // namespace dacq_test
