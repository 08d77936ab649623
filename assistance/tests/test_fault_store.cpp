// The fault store over "/user/PVN/Dm1.db": a scripted run of DM1 messages
// with the file compared byte for byte after each, the full store, long
// and short DM1s, the order, and loading; the bus messages' decoders.
#include <assistance/bus_messages.h>
#include <assistance/fault_store.h>

#include <platform/testing.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class FaultStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(root_ / "user/PVN"); }

  std::string FileText() const {
    std::ifstream in(root_ / "user/PVN/Dm1.db", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void WriteFile(const std::string& text) const {
    std::ofstream(root_ / "user/PVN/Dm1.db", std::ios::binary) << text;
  }
  static FaultContext At(int second, double odometer, double engine = 0) {
    FaultContext c;
    c.now.wYear = 2026;
    c.now.wMonth = 3;
    c.now.wDay = 4;
    c.now.wHour = 5;
    c.now.wMinute = 6;
    c.now.wSecond = static_cast<WORD>(second);
    c.odometer = odometer;
    for (double& v : c.engineValues) v = engine;
    return c;
  }
  bool Dm1(const std::vector<BYTE>& bytes, const FaultContext& context) {
    return store_.ProcessDm1(bytes.data(), bytes.size(), context);
  }
  // A DM1 with the amber lamp and the given DTCs (SPN byte, ECU byte, FMI, OC).
  static std::vector<BYTE> Amber(const std::vector<std::vector<BYTE>>& dtcs) {
    std::vector<BYTE> bytes = {0x04, 0xFF};
    for (const auto& d : dtcs) bytes.insert(bytes.end(), d.begin(), d.end());
    return bytes;
  }

  hu::TempDeviceRoot root_;
  FaultStore store_;
};

TEST_F(FaultStoreTest, ScriptedDm1sLeaveTheFileByteForByte) {
  struct Step {
    std::vector<BYTE> dm1;
    FaultContext context;
    bool changed;
    std::string file;
  };
  const std::vector<Step> steps = {
      // Amber lamp, one DTC: SPN 100, ECU 0x21, FMI 3, OC 5, CM 1.
      {Amber({{100, 0x21, 0xE3, 0x85}}), At(1, 1234.5678, 1.5), true,
       "1\r\n1|33|100|3|5|20260304050601|1234.57|1|1|1.5|1.5|1.5|1.5\r\n"},
      // The same again: the record stands, counter 1.
      {Amber({{100, 0x21, 0x03, 0x05}}), At(2, 1300), false,
       "1\r\n1|33|100|3|5|20260304050601|1234.57|1|1|1.5|1.5|1.5|1.5\r\n"},
      // No lamps, byte 3 that ECU: inactive.
      {{0x00, 0xFF, 0x00, 0x21, 0x00, 0x00}, At(3, 1400), true,
       "1\r\n1|33|100|3|5|20260304050601|1234.57|0|1|1.5|1.5|1.5|1.5\r\n"},
      // A clearing message again rewrites the file (counted as a change).
      {{0x00, 0xFF, 0x00, 0x21, 0x00, 0x00}, At(4, 1400), true,
       "1\r\n1|33|100|3|5|20260304050601|1234.57|0|1|1.5|1.5|1.5|1.5\r\n"},
      // Back: counter 2, a new sequence number, the return's time and values.
      {Amber({{100, 0x21, 0x03, 0x06}}), At(5, 1500, 2), true,
       "1\r\n2|33|100|3|6|20260304050605|1500|1|2|2|2|2|2\r\n"},
      // Malfunction lamp only: its DTC bytes are no codes, and the ECU's
      // code is not among them, so it is cleared.
      {{0xC0, 0xFF, 7, 0x21, 1, 1}, At(6, 1600), true,
       "1\r\n2|33|100|3|6|20260304050605|1500|0|2|2|2|2|2\r\n"},
      // Shorter than 4 bytes: nothing.
      {{0x04, 0xFF, 0x00}, At(7, 1600), false, "1\r\n2|33|100|3|6|20260304050605|1500|0|2|2|2|2|2\r\n"},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(Dm1(steps[i].dm1, steps[i].context), steps[i].changed) << "step " << i;
    EXPECT_EQ(FileText(), steps[i].file) << "step " << i;
  }
}

TEST_F(FaultStoreTest, LongDm1CarriesEveryCodeAndAtMostForty) {
  // 14 bytes: three DTCs of ECU 0x21 in one message.
  ASSERT_TRUE(Dm1(Amber({{1, 0x21, 1, 1}, {2, 0x21, 2, 1}, {3, 0x21, 3, 1}}), At(1, 10)));
  std::vector<FaultRecord> records = store_.Records();
  ASSERT_EQ(records.size(), 3u);
  // Sorted: the highest sequence number first.
  EXPECT_EQ(records[0].spn, 3u);
  EXPECT_EQ(records[0].sequence, 3u);
  EXPECT_EQ(records[2].spn, 1u);

  std::vector<std::vector<BYTE>> many;
  for (int i = 0; i < 41; ++i) many.push_back({static_cast<BYTE>(100 + i), 0x30, 0, 1});
  ASSERT_TRUE(Dm1(Amber(many), At(2, 10)));
  records = store_.Records();
  EXPECT_EQ(records.size(), 43u);  // 40 new ones; the three of 0x21 stay
  for (const FaultRecord& r : records) EXPECT_NE(r.spn, 140u);
}

TEST_F(FaultStoreTest, FullStoreReplacesTheOldestInactiveElseTheOldestActive) {
  // 100 active codes, each of its own ECU, so no message clears another.
  for (int ecu = 0; ecu < kMaxFaultRecords; ++ecu) ASSERT_TRUE(Dm1(Amber({{1, static_cast<BYTE>(ecu), 0, 1}}), At(1, 10)));
  ASSERT_EQ(store_.Records().size(), 100u);
  ASSERT_EQ(store_.Records().back().sequence, 1u);

  // All active: the oldest active one (ECU 0, sequence 1) goes.
  ASSERT_TRUE(Dm1(Amber({{1, 200, 0, 1}}), At(2, 10)));
  std::vector<FaultRecord> records = store_.Records();
  ASSERT_EQ(records.size(), 100u);
  EXPECT_EQ(records.front().ecuId, 200);
  EXPECT_EQ(records.back().ecuId, 1);

  // ECU 50 cleared: its code is the oldest inactive and goes next, though
  // older active codes remain.
  ASSERT_TRUE(Dm1({0x00, 0xFF, 0, 50, 0, 0}, At(3, 10)));
  ASSERT_TRUE(Dm1(Amber({{1, 201, 0, 1}}), At(4, 10)));
  records = store_.Records();
  ASSERT_EQ(records.size(), 100u);
  for (const FaultRecord& r : records) EXPECT_NE(r.ecuId, 50);
  EXPECT_EQ(records.back().ecuId, 1);
  EXPECT_EQ(records.front().ecuId, 201);
}

TEST_F(FaultStoreTest, SortPutsActiveFirstThenHigherSequenceKeepingEqualKeysInOrder) {
  WriteFile(
      "4\r\n"
      "5|1|10|0|0|20260101000000|1|0|1|0|0|0|0\r\n"
      "2|1|11|0|0|20260101000000|1|1|1|0|0|0|0\r\n"
      "7|1|12|0|0|20260101000000|1|1|1|0|0|0|0\r\n"
      "9|1|13|0|0|20260101000000|1|0|1|0|0|0|0\r\n");
  store_.Load();
  EXPECT_EQ(store_.SequenceCounter(), 9u);
  // A new code of ECU 2 (byte 3) changes the store: it is sorted and saved.
  ASSERT_TRUE(Dm1(Amber({{14, 2, 0, 1}}), At(1, 10)));
  std::vector<DWORD> order;
  for (const FaultRecord& r : store_.Records()) order.push_back(r.sequence);
  EXPECT_EQ(order, (std::vector<DWORD>{10, 7, 2, 9, 5}));
}

TEST_F(FaultStoreTest, LoadingStopsAtABadLineAndCapsTheCount) {
  struct Case {
    std::string file;
    size_t records;
  };
  const std::string good = "1|1|10|0|0|20260101000000|1|1|1|0|0|0|0\r\n";
  std::string many = "150\r\n";
  for (int i = 0; i < 150; ++i) many += good;
  const std::vector<Case> cases = {
      {many, 100},
      {"5\r\n" + good + good + "3|1|10|0|0|2026AB01000000|1|1|1|0|0|0|0\r\n" + good, 2},
      {"5\r\n" + good + good + "3|1|10|0|0\r\n" + good, 2},
      {"3\r\n" + good, 1},
      {"x\r\n" + good, 0},
      {"2\r\n1|1|10|0|0|" + std::string(300, '1') + "|1|1|1|0|0|0|0\r\n", 0},
  };
  for (const Case& c : cases) {
    WriteFile(c.file);
    store_.Load();
    EXPECT_EQ(store_.Records().size(), c.records) << c.file.substr(0, 80);
  }
  std::filesystem::remove(root_ / "user/PVN/Dm1.db");
  store_.Load();
  EXPECT_TRUE(store_.Records().empty());
  EXPECT_EQ(store_.SequenceCounter(), 0u);
  EXPECT_TRUE(store_.Clear());
  EXPECT_EQ(FileText(), "0\r\n");
}

TEST_F(FaultStoreTest, SavedStoreLoadsBackTheSame) {
  ASSERT_TRUE(Dm1(Amber({{1, 0x21, 0x1F, 0x7F}, {250, 0x21, 4, 0x80}}), At(59, 21055406.0, -273)));
  const std::string saved = FileText();
  FaultStore other;
  other.Load();
  ASSERT_EQ(other.Records().size(), 2u);
  ASSERT_TRUE(other.Save());
  EXPECT_EQ(FileText(), saved);
  EXPECT_EQ(other.SequenceCounter(), 2u);
}

// ---- bus messages -------------------------------------------------------------

TEST(BusMessages, DecodersOfTheMonitorsMessages) {
  const BYTE eec1[8] = {0, 0, 0x7D + 10, 0x40, 0x1F, 0, 0, 0};  // torque 10 %, speed 0x1F40/8 = 1000 rpm
  double value = 0;
  ASSERT_TRUE(ReadEngineValue(kVehicleParams[0], eec1, 8, &value));
  EXPECT_DOUBLE_EQ(value, 1000);
  ASSERT_TRUE(ReadEngineValue(kVehicleParams[1], eec1, 8, &value));
  EXPECT_DOUBLE_EQ(value, 10);
  EXPECT_FALSE(ReadEngineValue(kVehicleParams[0], eec1, 4, &value));
  const BYTE et1[8] = {130, 0, 0x40, 0x2B, 0, 0, 0, 0};  // 90 degC, 0x2B40/32 - 273 = 73
  ASSERT_TRUE(ReadEngineValue(kVehicleParams[3], et1, 8, &value));
  EXPECT_DOUBLE_EQ(value, 73);

  const BYTE vdhr[8] = {0x80, 0x84, 0x1E, 0x00, 0, 0, 0, 0};  // 2000000 x 0.005
  ASSERT_TRUE(VdhrDistanceKm(vdhr, 8, &value));
  EXPECT_DOUBLE_EQ(value, 10000);
  const BYTE notAvailable[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  EXPECT_FALSE(VdhrDistanceKm(notAvailable, 8, &value));

  const BYTE tco1Card[8] = {0, 0x10, 0, 0, 0, 0, 0x00, 0x04};  // card, 4.0 km/h
  const BYTE tco1None[8] = {0, 0xCF, 0, 0, 0, 0, 0xFF, 0xFF};
  EXPECT_TRUE(Tco1CardPresent(tco1Card, 8));
  EXPECT_FALSE(Tco1CardPresent(tco1None, 8));
  ASSERT_TRUE(Tco1SpeedKmh(tco1Card, 8, &value));
  EXPECT_DOUBLE_EQ(value, 4.0);
  EXPECT_FALSE(Tco1SpeedKmh(tco1None, 8, &value));
  EXPECT_FALSE(Tco1SpeedKmh(tco1Card, 7, &value));
  const BYTE ccvs[8] = {0, 0x80, 0x02, 0, 0, 0, 0, 0};  // 2.5 km/h
  ASSERT_TRUE(CcvsSpeedKmh(ccvs, 8, &value));
  EXPECT_DOUBLE_EQ(value, 2.5);
}

TEST(BusMessages, MovingKeepsItsValueBetweenOneAndTheThreshold) {
  struct Row {
    double kmh;
    bool before, after;
  };
  for (const Row& r : {Row{4.0, false, true}, Row{3.0, true, true}, Row{3.0, false, false}, Row{1.0, true, false},
                       Row{1.01, true, true}, Row{250.0, false, true}}) {
    EXPECT_EQ(ApplyMovingSpeed(r.kmh, 4.0, r.before), r.after) << r.kmh << " " << r.before;
  }
}

TEST(BusMessages, DriverIdentifierIsTheTextBeforeTheFirstStar) {
  auto id = [](const std::string& message, std::string* out) {
    return DriverIdFromDi(reinterpret_cast<const BYTE*>(message.data()), message.size(), out);
  };
  std::string out;
  ASSERT_TRUE(id("DRV123*X", &out));
  EXPECT_EQ(out, "DRV123");
  ASSERT_TRUE(id(std::string(30, 'A') + "*" + std::string(9, 'B'), &out));
  EXPECT_EQ(out, std::string(30, 'A'));
  ASSERT_TRUE(id(std::string(255, 'C') + "*", &out));
  EXPECT_EQ(out.size(), 255u);
  out = "kept";
  EXPECT_FALSE(id(std::string(256, 'C') + "*", &out));
  EXPECT_FALSE(id("NOSTAR", &out));
  EXPECT_EQ(out, "kept");
  ASSERT_TRUE(id("*", &out));
  EXPECT_EQ(out, "");
}

}  // namespace
