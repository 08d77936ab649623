// "PVNData.db", "DriverPhone.db" and the VIN: the files as bytes, their
// readers' edge cases, the atomic save under SIGKILL and the dps item.
#include "sample_position.h"

#include <platform/sim.h>
#include <platform/testing.h>
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

class StateFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(root_ / "user/PVN"); }
  std::string Read(const std::string& rel) {
    std::ifstream in(root_ / rel, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void Write(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  hu::TempDeviceRoot root_;
};

TEST_F(StateFilesTest, PositionRecordSavesThePartsLinesAndLoadsEveryField) {
  ASSERT_EQ(SavePositionRecord(SamplePosition()), 0);
  EXPECT_EQ(Read("user/PVN/PVNData.db"),
            "LastGPSFix_Time|20240309070504\r\n"
            "LastGPSFixLat|48.117300\r\n"
            "LastGPSFixLong|-11.516666\r\n"
            "LastGPSFix_Alt|545.500000\r\n"
            "LastGPSFixAltEl|592.250000\r\n"
            "LastGPSFixQuality|2\r\n"
            "OdometerAtLastFix|120000.500000\r\n"
            "OdometerAtServiceActivation|99000.250000\r\n"
            "OwnerNumber|+390612345\r\n"
            "LastOdometer|120001.750000\r\n");
  PositionRecord loaded;
  ASSERT_EQ(LoadPositionRecord(loaded), 0);
  const SYSTEMTIME t = loaded.FixTime();
  EXPECT_EQ(t.wYear, 2024);
  EXPECT_EQ(t.wMonth, 3);
  EXPECT_EQ(t.wDay, 9);
  EXPECT_EQ(t.wHour, 7);
  EXPECT_EQ(t.wMinute, 5);
  EXPECT_EQ(t.wSecond, 4);
  EXPECT_DOUBLE_EQ(loaded.Latitude(), 48.1173);
  EXPECT_DOUBLE_EQ(loaded.Longitude(), -11.516666);
  EXPECT_EQ(loaded.Altitude(), 545.5f);
  EXPECT_EQ(loaded.AltitudeEllipsoid(), 592.25f);
  EXPECT_EQ(loaded.FixQuality(), 2);
  EXPECT_EQ(loaded.odometerAtLastFix, 120000.5);
  EXPECT_EQ(loaded.odometerAtServiceActivation, 99000.25);
  EXPECT_STREQ(loaded.ownerNumber, "+390612345");
  EXPECT_EQ(loaded.currentOdometer, 120001.75);
}

TEST_F(StateFilesTest, PositionRecordReaderEdgeCases) {
  // An empty owner number is the key and "|" alone and loads back empty.
  PositionRecord empty = SamplePosition();
  empty.ownerNumber[0] = '\0';
  ASSERT_EQ(SavePositionRecord(empty), 0);
  EXPECT_NE(Read("user/PVN/PVNData.db").find("\r\nOwnerNumber|\r\nLastOdometer|"), std::string::npos);
  PositionRecord loaded;
  std::strcpy(loaded.ownerNumber, "stale");
  ASSERT_EQ(LoadPositionRecord(loaded), 0);
  EXPECT_STREQ(loaded.ownerNumber, "");

  // Letters in the fix time stop loading there; earlier lines stay.
  Write("user/PVN/PVNData.db", "LastGPSFixQuality|3\nLastGPSFix_Time|2024AB09070504\nLastGPSFixLat|1.5\n");
  PositionRecord stopped;
  EXPECT_EQ(LoadPositionRecord(stopped), -1);
  EXPECT_EQ(stopped.FixQuality(), 3);
  EXPECT_EQ(stopped.Latitude(), 0.0);

  // Without "LastOdometer" the current odometer is not known; LF alone,
  // unknown keys and lines without "|" are fine; numbers and the owner
  // number are cut to their fields.
  Write("user/PVN/PVNData.db", "Other|1\nno bar here\nOdometerAtLastFix|5.5\nOwnerNumber|" + std::string(40, '7') +
                                   "\n");
  PositionRecord partial;
  partial.currentOdometer = 12;
  EXPECT_EQ(LoadPositionRecord(partial), 0);
  EXPECT_EQ(partial.currentOdometer, -1);
  EXPECT_EQ(partial.odometerAtServiceActivation, -1);
  EXPECT_EQ(partial.odometerAtLastFix, 5.5);
  EXPECT_EQ(std::string(partial.ownerNumber), std::string(19, '7'));

  std::filesystem::remove(root_ / "user/PVN/PVNData.db");
  PositionRecord missing;
  EXPECT_EQ(LoadPositionRecord(missing), -1);
  EXPECT_EQ(missing.currentOdometer, -1);
}

TEST_F(StateFilesTest, DriverPhoneTableSlotsIndexAndFile) {
  DriverPhoneTable table;
  table.nextSlot = 99;
  StoreDriverPhone(table, "+3311", "DRIVER-A");
  EXPECT_EQ(table.nextSlot, 0u);
  EXPECT_STREQ(table.slots[99].phone, "+3311");
  StoreDriverPhone(table, "+3312", "DRIVER-B");
  EXPECT_EQ(table.nextSlot, 1u);
  StoreDriverPhone(table, "+3399", "DRIVER-A");  // known: overwritten, index kept
  EXPECT_EQ(table.nextSlot, 1u);
  EXPECT_STREQ(table.slots[99].phone, "+3399");
  ASSERT_NE(FindDriverPhone(table, "DRIVER-B"), nullptr);
  EXPECT_STREQ(FindDriverPhone(table, "DRIVER-B")->phone, "+3312");
  EXPECT_EQ(FindDriverPhone(table, "(null)"), nullptr);
  EXPECT_EQ(FindDriverPhone(table, "DRIVER-C"), nullptr);
  // No number without a driver.
  EXPECT_FALSE(StoreDriverPhone(table, "+3300", ""));
  EXPECT_FALSE(StoreDriverPhone(table, "+3300", nullptr));
  EXPECT_EQ(table.nextSlot, 1u);

  ASSERT_EQ(SaveDriverPhones(table), 0);
  const std::string text = Read("user/PVN/DriverPhone.db");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 201);
  EXPECT_EQ(text.substr(0, 20), "+3312\nDRIVER-B\nna\n(n");
  EXPECT_NE(text.find("+3399\nDRIVER-A\n1\n"), std::string::npos);

  // Unused slots round-trip and match nobody.
  DriverPhoneTable loaded;
  ASSERT_EQ(LoadDriverPhones(loaded), 0);
  EXPECT_EQ(loaded.nextSlot, 1u);
  EXPECT_STREQ(FindDriverPhone(loaded, "DRIVER-A")->phone, "+3399");
  EXPECT_EQ(FindDriverPhone(loaded, "(null)"), nullptr);
  EXPECT_EQ(FindDriverPhone(loaded, ""), nullptr);
  ASSERT_EQ(SaveDriverPhones(loaded), 0);
  EXPECT_EQ(Read("user/PVN/DriverPhone.db"), text);
}

TEST_F(StateFilesTest, DriverPhoneReaderEdgeCases) {
  auto slots = [](int count, const std::string& phone = "+44") {
    std::string text;
    for (int i = 0; i < count; ++i) text += phone + "\nID" + std::to_string(i) + "\r\n";
    return text;
  };
  struct Row {
    const char* name;
    std::string text;
    int result;
  };
  const std::vector<Row> rows = {
      {"ends after slot 50", slots(50), -3},
      {"no index line", slots(100), -3},
      {"index above 99 reads as 0", slots(100) + "150\n", 0},
      {"a 40-character phone line is cut", slots(100, std::string(40, '5')) + "7\n", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Write("user/PVN/DriverPhone.db", row.text);
    DriverPhoneTable table;
    table.nextSlot = 42;
    EXPECT_EQ(LoadDriverPhones(table), row.result);
  }
  Write("user/PVN/DriverPhone.db", slots(100) + "150\n");
  DriverPhoneTable high;
  ASSERT_EQ(LoadDriverPhones(high), 0);
  EXPECT_EQ(high.nextSlot, 0u);
  EXPECT_STREQ(FindDriverPhone(high, "ID7")->phone, "+44");  // "\r" dropped

  Write("user/PVN/DriverPhone.db", slots(100, std::string(40, '5')) + "7\n");
  DriverPhoneTable cut;
  ASSERT_EQ(LoadDriverPhones(cut), 0);
  EXPECT_EQ(std::string(cut.slots[3].phone), std::string(19, '5'));
  EXPECT_EQ(*cut.slots[3].driverId, "ID3");

  // An empty identifier line (an older program stored a number without its
  // driver) is that slot's: the slots after it and the index stay in place.
  std::string blank = "+11\nID0\n+22\n\n";
  for (int i = 2; i < 100; ++i) blank += "+33\nID" + std::to_string(i) + "\n";
  Write("user/PVN/DriverPhone.db", blank + "5\n");
  DriverPhoneTable gap;
  ASSERT_EQ(LoadDriverPhones(gap), 0);
  EXPECT_EQ(gap.nextSlot, 5u);
  EXPECT_STREQ(FindDriverPhone(gap, "ID0")->phone, "+11");
  EXPECT_EQ(*gap.slots[2].driverId, "ID2");
  EXPECT_EQ(*gap.slots[99].driverId, "ID99");
  EXPECT_EQ(FindDriverPhone(gap, ""), nullptr);

  std::filesystem::remove(root_ / "user/PVN/DriverPhone.db");
  DriverPhoneTable missing;
  EXPECT_EQ(LoadDriverPhones(missing), -2);
  std::filesystem::remove_all(root_ / "user/PVN");
  EXPECT_EQ(SaveDriverPhones(missing), -2);
  EXPECT_EQ(SavePositionRecord(PositionRecord{}), -1);
}

TEST_F(StateFilesTest, VinComesFromTheEndOfLineItem) {
  char vin[kVinChars + 1] = {};
  EXPECT_FALSE(ReadVin(vin));  // no item
  std::string item(440, '\0');
  item.replace(45, 17, "TESTVIN0000000017");
  Write("dps/OV/EOLTrumo", item.substr(0, 439));
  EXPECT_FALSE(ReadVin(vin));  // shorter
  Write("dps/OV/EOLTrumo", item);
  ASSERT_TRUE(ReadVin(vin));
  EXPECT_STREQ(vin, "TESTVIN0000000017");
  // The library's control target lives while the library is loaded.
  HMODULE dps = LoadLibrary(L"dps.dll");
  ASSERT_NE(dps, nullptr);
  EXPECT_EQ(hu::RunControlCommand("dps fail DpsReadData 0"), "OK");
  char failed[kVinChars + 1] = {};
  EXPECT_FALSE(ReadVin(failed));
  EXPECT_EQ(hu::RunControlCommand("dps clear"), "OK");
  FreeLibrary(dps);
}

// A child saves two records in turn; SIGKILL at any moment leaves one of
// them whole.
TEST_F(StateFilesTest, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
  PositionRecord a = SamplePosition();
  PositionRecord b = OtherSamplePosition();
  ASSERT_EQ(SavePositionRecord(a), 0);
  const std::string textA = Read("user/PVN/PVNData.db");
  ASSERT_EQ(SavePositionRecord(b), 0);
  const std::string textB = Read("user/PVN/PVNData.db");

  const std::string program = hu::TestProgram("assistance_state_saver").string();
  for (int moment = 0; moment < 20; ++moment) {
    SCOPED_TRACE(moment);
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // Wait until it has saved at least once more, then kill it at a moment
    // that moves through its save loop.
    ASSERT_TRUE(hu::WaitUntil([&] { return std::filesystem::exists(root_ / "user/PVN/saver.started"); }));
    usleep(static_cast<useconds_t>(moment * 397));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string now = Read("user/PVN/PVNData.db");
    EXPECT_TRUE(now == textA || now == textB) << now;
    std::filesystem::remove(root_ / "user/PVN/saver.started");
  }
}

}  // namespace
