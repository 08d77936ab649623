// The GPS intermediate driver stand-in: its record, its events and its
// answers. Every test is a process of its own, so each has its own source.
#include <gpsapi/gpsapi.h>

#include "../../lfapi/tests/lfapi_fixture.h"

#include <platform/sim.h>

#include <fstream>

namespace {

using lfapi_test::Lines;
using lfapi_test::Sentence;

// Drives the GPS calls through the C interface and checks three outcomes: the bytes left in a raw
// position record, the state of the event handed to GPSOpenDevice, and the lines written to the
// calls journal. UseNmea writes the sentences to a file and names it in an environment variable,
// which the tests do before they open the device. Prepare then readies a record, GPSGetPosition
// fills it, and Field reads single values back by offset. Failures are injected through a file or
// a control command.
class GpsapiTest : public ::testing::Test {
 protected:
  void UseNmea(const std::string& text) {
    const std::filesystem::path file = root_ / "track.nmea";
    std::ofstream(file, std::ios::binary) << text;
    setenv("HEADUNIT_NMEA", file.c_str(), 1);
  }
  void TearDown() override { unsetenv("HEADUNIT_NMEA"); }

  // The 0xAB fill makes bytes the call did not write recognisable, so a zero read back later was
  // really stored. Version and size go in last because the fill would overwrite them.
  static void Prepare(BYTE (&record)[GPS_POSITION_BYTES], DWORD version = 1, DWORD size = 344) {
    std::memset(record, 0xAB, sizeof record);
    std::memcpy(record + GPS_POS_VERSION, &version, 4);
    std::memcpy(record + GPS_POS_SIZE, &size, 4);
  }
  // Copies instead of casting the pointer, since a byte array promises no alignment for a float or
  // double.
  template <class T>
  static T Field(const BYTE* record, size_t at) {
    T v;
    std::memcpy(&v, record + at, sizeof v);
    return v;
  }

  // Adds one for each line that contains the text, however often it occurs there; a journal that
  // cannot be opened counts as 0.
  static size_t JournalCount(const std::string& part) {
    size_t n = 0;
    std::ifstream in(hu::SimFolder("GPSAPI") / "calls.log");
    for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos;
    return n;
  }

  hu::TempDeviceRoot root_;
};

TEST_F(GpsapiTest, BeforeTheFirstEpochAZeroRecordAndWrongRecordsAnswer87) {
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE device = GPSOpenDevice(event, nullptr, nullptr, 0);  // no receiver: never reports
  ASSERT_NE(device, nullptr);
  BYTE record[GPS_POSITION_BYTES];
  Prepare(record);
  ASSERT_EQ(GPSGetPosition(device, record, 1000, 0), 0u);
  EXPECT_EQ(Field<DWORD>(record, GPS_POS_VALID_MASK), 0u);
  EXPECT_EQ(Field<DWORD>(record, GPS_POS_FIX_QUALITY), 0u);
  EXPECT_EQ(Field<DWORD>(record, GPS_POS_SIZE), 344u);

  struct Row {
    DWORD version, size;
  };
  // Sizes one below and one above 344 show that the size must match exactly, not merely be large
  // enough.
  for (Row row : {Row{1, 343}, Row{1, 345}, Row{2, 344}, Row{0, 0}}) {
    Prepare(record, row.version, row.size);
    EXPECT_EQ(GPSGetPosition(device, record, 1000, 0), 87u) << row.version << " " << row.size;
    EXPECT_EQ(record[20], 0xAB);  // untouched
  }
  EXPECT_EQ(GPSGetPosition(device, nullptr, 1000, 0), 87u);
  // One good call, four bad records and one null record make 6, so refused calls are journalled
  // too. The count comes before the close because later calls would raise it.
  EXPECT_EQ(JournalCount("GPSGetPosition h=") , 6u);
  EXPECT_EQ(JournalCount("age=1000"), 6u);

  EXPECT_EQ(GPSCloseDevice(device), 0u);
  Prepare(record);
  EXPECT_EQ(GPSGetPosition(device, record, 0, 0), 6u);
  EXPECT_EQ(GPSCloseDevice(device), 6u);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(event);
}

TEST_F(GpsapiTest, EachEpochSetsTheEventOnceAndCarriesTheEllipsoidAltitude) {
  // Epoch 1 without a fix, epoch 2 a fix with altitude and separation, one
  // second later.
  UseNmea(Lines({Sentence("GPGGA,120000.00,,,,,0,00,,,M,,M,,"),
                 Sentence("GPGGA,120001.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")}));
  // Auto-reset: a successful wait consumes the signal, so the second wait below needs a second
  // one.
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE device = GPSOpenDevice(event, nullptr, nullptr, 0);
  ASSERT_NE(device, nullptr);
  BYTE record[GPS_POSITION_BYTES];

  ASSERT_EQ(WaitForSingleObject(event, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  Prepare(record);
  ASSERT_EQ(GPSGetPosition(device, record, 1000, 0), 0u);
  EXPECT_EQ(Field<DWORD>(record, GPS_POS_FIX_QUALITY), 0u);
  EXPECT_EQ(Field<DWORD>(record, GPS_POS_VALID_MASK) & GPS_VALID_ALTITUDE_ELLIPSOID, 0u);

  ASSERT_EQ(WaitForSingleObject(event, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  Prepare(record);
  ASSERT_EQ(GPSGetPosition(device, record, 1000, 0), 0u);
  EXPECT_EQ(Field<DWORD>(record, GPS_POS_FIX_QUALITY), 1u);
  EXPECT_NE(Field<DWORD>(record, GPS_POS_VALID_MASK) & GPS_VALID_ALTITUDE_ELLIPSOID, 0u);
  EXPECT_FLOAT_EQ(Field<float>(record, GPS_POS_ALTITUDE), 545.4f);
  EXPECT_FLOAT_EQ(Field<float>(record, GPS_POS_ALTITUDE_ELLIPSOID), 545.4f + 46.9f);
  // NMEA packs degrees and minutes together: 4807.038 is 48 degrees and 7.038 minutes, about
  // 48.1173 degrees.
  EXPECT_DOUBLE_EQ(Field<double>(record, GPS_POS_LATITUDE), 48 + 7.038 / 60);

  // Two epochs, two signals: nothing more comes.
  EXPECT_TRUE(hu::WaitUntil([] { return JournalCount("published 2") == 1; }));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(GPSCloseDevice(device), 0u);
  CloseHandle(event);
}

TEST_F(GpsapiTest, FailLinesInjectFromTheControlTargetAndFromTheFailFile) {
  // The file is read at the first call of the process.
  std::filesystem::create_directories(hu::SimFolder("GPSAPI"));
  std::ofstream(hu::SimFolder("GPSAPI") / "fail") << "fail GPSOpenDevice 5 1 1\n";
  EXPECT_EQ(GPSOpenDevice(nullptr, nullptr, nullptr, 0), nullptr);
  HANDLE device = GPSOpenDevice(nullptr, nullptr, nullptr, 0);
  ASSERT_NE(device, nullptr);

  EXPECT_EQ(hu::RunControlCommand("gpsapi fail GPSGetPosition 31"), "OK");
  BYTE record[GPS_POSITION_BYTES];
  Prepare(record);
  EXPECT_EQ(GPSGetPosition(device, record, 0, 0), 31u);
  EXPECT_EQ(hu::RunControlCommand("gpsapi clear"), "OK");
  // Reuses the record without a new Prepare, so the injected failure must have left its version
  // and size intact.
  EXPECT_EQ(GPSGetPosition(device, record, 0, 0), 0u);
  EXPECT_EQ(GPSCloseDevice(device), 0u);
}

}  // namespace
