// The GPS presenter through the router, with the shipped configuration set
// and a receiver replayed from an NMEA file: which function answers what,
// with the size rules before the buffer check.
#include "dacq_fixture.h"

#include "lfapi_fixture.h"

#include <cstring>

namespace dacq_test {
namespace {

using lfapi_test::Lines;
using lfapi_test::Sentence;

// Rows of the shipped signal table.
constexpr DWORD kLatitudeRow = 151;
constexpr DWORD kElevationRow = 154;

// Builds one epoch in which only the GSA sentence varies. Its mode digit tells the receiver's fix
// type, 3 for a 3D fix and 2 for a 2D one, while position, course and time stay the same, so a
// different answer between two tests comes from the fix type alone.
std::string Fix(int gsaMode) {
  return Lines({Sentence("GPGGA,101500,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
                Sentence("GPRMC,101500,A,4807.038,N,01131.000,E,022.4,084.4,140524,,"),
                Sentence("GPGSA,A," + std::to_string(gsaMode) + ",04,05,,09,12,,,24,,,,,2.5,1.3,2.1")});
}

class GpsPresenter : public DacqTest {
 protected:
  // Starts with the receiver's fix and waits until the monitor stored it.
  void StartWithFix(int gsaMode) {
    // The track has to be in place before Start. Latitude then serves as the sign that a report
    // was stored, because its getter answers not valid until the monitor has kept one.
    shell_->UseNmea(Fix(gsaMode));
    Start();
    double latitude = 0;
    ASSERT_TRUE(WaitFor([&] { return Fx(FX_GPS_GET_LATITUDE, 0, &latitude, 8) == TM_SUCCESS; }, 20000));
  }
};

// One request and the answer expected for it; with buffer false a null pointer goes out together
// with the given size.
struct RequestCase {
  const char* name;
  DWORD function;
  DWORD signal;  // for function 0
  DWORD size;
  bool buffer;
  DWORD answer;
};

TEST_F(GpsPresenter, SizeRulesComeBeforeTheBufferAndTheGetter) {
  StartWithFix(3);
  // The refusal code depends on the function. Elevation gives the no-buffer code both for a wrong
  // size (4 or 6) and for a missing buffer at size 5, whereas latitude tells the two apart: size 7
  // is a count mismatch, size 8 without a buffer is not. Satellites without a buffer answers with
  // a third code, the missing argument.
  const RequestCase cases[] = {
      {"latitude by signal, size 8", FX_DACQ_GET_SIGNALVALUE, kLatitudeRow, 8, true, TM_SUCCESS},
      {"an id nobody knows", FX_DACQ_GET_SIGNALVALUE, 500, 8, true, TM_NOT_MINE_2},
      {"elevation size 4", FX_GPS_GET_ELEVATION, 0, 4, true, TM_ERR_LIST_NO_BUFFER},
      {"elevation size 6", FX_GPS_GET_ELEVATION, 0, 6, true, TM_ERR_LIST_NO_BUFFER},
      {"elevation size 5 without buffer", FX_GPS_GET_ELEVATION, 0, 5, false, TM_ERR_LIST_NO_BUFFER},
      {"vertical dilution size 3", FX_GPS_GET_VGDOP, 0, 3, true, TM_ERR_LIST_COUNT_MISMATCH},
      {"satellites without buffer", FX_GPS_GET_SATELLITES, 0, 4, false, TM_ERR_MISSING_ARGUMENT},
      {"latitude without buffer", FX_GPS_GET_LATITUDE, 0, 8, false, TM_ERR_LIST_NO_BUFFER},
      {"latitude size 7", FX_GPS_GET_LATITUDE, 0, 7, true, TM_ERR_LIST_COUNT_MISMATCH},
      {"UTC size 15", FX_GPS_GET_UTC, 0, 15, true, TM_ERR_LIST_COUNT_MISMATCH},
      {"fix quality size 0", FX_GPS_GET_FIXQUALITY, 0, 0, true, TM_ERR_LIST_COUNT_MISMATCH},
      {"snapshot size 48", FX_GPS_GET_POSITIONSNAPSHOT, 0, 48, true, TM_ERR_LIST_COUNT_MISMATCH},
      {"tracking record size 40", FX_GPS_GET_TRACKINGRECORD, 0, 40, true, TM_ERR_LIST_COUNT_MISMATCH},
      {"tracking record size 48", FX_GPS_GET_TRACKINGRECORD, 0, 48, true, TM_SUCCESS},
      {"a function of the range nobody serves", 107, 0, 8, true, TM_NOT_MINE},
  };
  for (const RequestCase& c : cases) {
    // 64 bytes hold the largest size asked for, 48, so an accepted request stays inside the
    // buffer.
    BYTE buffer[64] = {};
    EXPECT_EQ(Fx(c.function, c.signal, c.buffer ? buffer : nullptr, c.size), c.answer) << c.name;
  }
  // A null record is refused with a different code by each entry: latitude expects a request
  // record around its buffer, while the UTCTIME function is handed the SYSTEMTIME itself.
  EXPECT_EQ(CMainApplication::CallFunction(FX_GPS_GET_LATITUDE, nullptr), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(CMainApplication::CallFunction(FX_GPS_GET_UTCTIME, nullptr), TM_ERR_MISSING_ARGUMENT);
}

TEST_F(GpsPresenter, ASignalValueOfAGpsRowIsTheGpsPresentersAfterTheCanHalfDeclined) {
  StartWithFix(3);
  SignalValueRequest request{SIGNAL_ID_BASE + kLatitudeRow, nullptr, 0, 8};
  double latitude = 0;
  request.buffer = &latitude;
  // Calling the CAN presenter directly shows the step the router hides: it declines the id with
  // TM_NOT_MINE_2, and the same request sent through the router then succeeds.
  EXPECT_EQ(shell_->Facade()->CanPresenter()->HandleFunction(FX_DACQ_GET_SIGNALVALUE, &request), TM_NOT_MINE_2);
  EXPECT_EQ(CMainApplication::CallFunction(FX_DACQ_GET_SIGNALVALUE, &request), TM_SUCCESS);
  EXPECT_DOUBLE_EQ(latitude, 48 + 7.038 / 60);

  // A floating-point value: the stored float at size 5, widened at size 8.
  BYTE stored[8];
  // The 0xEE fill shows how much is written: at size 5 the float takes bytes 0 to 3 and byte 4
  // keeps its fill.
  std::memset(stored, 0xEE, sizeof stored);
  ASSERT_EQ(Fx(FX_GPS_GET_ELEVATION, 0, stored, 5), TM_SUCCESS);
  float elevation = 0;
  std::memcpy(&elevation, stored, 4);
  EXPECT_EQ(elevation, 545.4f);
  EXPECT_EQ(stored[4], 0xEE);
  double widened = 0;
  ASSERT_EQ(Fx(FX_DACQ_GET_SIGNALVALUE, kElevationRow, &widened, 8), TM_SUCCESS);
  // The expected value is the float widened, about 545.400024, because the stored value was
  // already rounded to a float; comparing with the double 545.4 would fail.
  EXPECT_EQ(widened, static_cast<double>(545.4f));

  // The function nobody serves passes both presenters.
  EXPECT_EQ(shell_->Facade()->CanPresenter()->HandleFunction(107, &request), TM_NOT_MINE);
  EXPECT_EQ(shell_->Facade()->GpsPresenter()->HandleFunction(107, &request), TM_NOT_MINE);
}

TEST_F(GpsPresenter, TheSnapshotWritesItsFixIndicatorAndLeavesTheLastWord) {
  StartWithFix(3);
  GpsPositionSnapshot snapshot;
  std::memset(&snapshot, 0xEE, sizeof snapshot);
  ASSERT_EQ(Fx(FX_GPS_GET_POSITIONSNAPSHOT, 0, &snapshot, sizeof snapshot), TM_SUCCESS);
  // All four low bits are set here since this RMC sentence carries a course, 084.4, which makes
  // the heading valid beside latitude, longitude and altitude.
  EXPECT_EQ(snapshot.valid, 0xFu);
  EXPECT_EQ(snapshot.fixType, 2u);
  EXPECT_EQ(snapshot.fixIndicator, 1u);
  EXPECT_EQ(snapshot.reserved, 0xEEEEEEEEu);
  EXPECT_FLOAT_EQ(snapshot.heading, 84.4f);
  SYSTEMTIME utc{};
  ASSERT_EQ(CMainApplication::CallFunction(FX_GPS_GET_UTCTIME, &utc), TM_SUCCESS);
  EXPECT_EQ(utc.wYear, 2024);
  EXPECT_EQ(utc.wHour, 10);
  EXPECT_EQ(utc.wMinute, 15);
}

TEST_F(GpsPresenter, ATwoDimensionalFixHasNoUtcTime) {
  StartWithFix(2);
  SYSTEMTIME utc{};
  // The RMC sentence still carries a valid time, so both UTC functions refuse because of the fix
  // type and not for lack of data.
  EXPECT_EQ(Fx(FX_GPS_GET_UTC, 0, &utc, sizeof utc), TM_ERR_GPS_NO_3D_FIX);
  EXPECT_EQ(CMainApplication::CallFunction(FX_GPS_GET_UTCTIME, &utc), TM_ERR_GPS_NO_3D_FIX);
  GpsPositionSnapshot snapshot{};
  ASSERT_EQ(Fx(FX_GPS_GET_POSITIONSNAPSHOT, 0, &snapshot, sizeof snapshot), TM_SUCCESS);
  EXPECT_EQ(snapshot.fixIndicator, 2u);
}

TEST_F(GpsPresenter, MissionStartAndEndAreAnsweredAndChangeNothing) {
  StartWithFix(3);
  const DWORD errorBefore = shell_->Facade()->GpsPresenter()->Module()->GPSMod_GetLastError();
  for (DWORD message : {TM_INT_STARTMISSION, TM_INT_ENDMISSION}) {
    DWORD record[2] = {message, 7};  // delivered to every subscriber on this thread
    EXPECT_EQ(CMainApplication::CallFunction(FX_INT_DISPATCHMESSAGE, record), TM_SUCCESS) << message;
  }
  double latitude = 0;
  EXPECT_EQ(Fx(FX_GPS_GET_LATITUDE, 0, &latitude, 8), TM_SUCCESS);
  // The last error is compared with the value read before the dispatch, so a handler that failed
  // quietly or restarted the monitor with an error would show up here.
  EXPECT_EQ(shell_->Facade()->GpsPresenter()->Module()->GPSMod_GetLastError(), errorBefore);
  EXPECT_EQ(shell_->Facade()->GpsPresenter()->HandleMessage(TM_INT_STARTMISSION, 0), TM_SUCCESS);
  // Other message numbers get a generic error when handed straight to the presenter; only the
  // mission messages are expected to succeed.
  EXPECT_EQ(shell_->Facade()->GpsPresenter()->HandleMessage(1124, 0), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(shell_->Facade()->GpsPresenter()->HandleMessage(1700, 0), TM_ERR_GENERIC_ERROR);
}

}  // namespace
}  // namespace dacq_test
