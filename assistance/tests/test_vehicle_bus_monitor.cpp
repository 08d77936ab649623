// The vehicle bus monitor against the j1939api stand-in: its filters, the
// values of the main loop (odometer, card, identification request), the
// DM1 and identification threads, the moving check and the minute without
// messages. Frames are put on the buses in process; each step waits until
// the monitor has read its frame. Runs on a scaled clock (its own main).
#include <assistance/vehicle_bus_monitor.h>

#include "can_test_support.h"

#include <canbus/canbus.h>
#include <platform/sim.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

class BusMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(root_ / "user/PVN"); }
  void TearDown() override {
    monitor_.Stop();
  }

  bool Init(VehicleBusMonitor& monitor) {
    BusMonitorLinks links;
    links.position = &position_;
    links.positionLock = &positionLock_;
    links.speedThreshold = 4.0;
    return monitor.Init(nullptr, links);
  }
  void StartMonitor() {
    ASSERT_TRUE(Init(monitor_));
    ASSERT_TRUE(monitor_.Start());
  }
  // Reads of a row's filter the stand-in journalled.
  size_t Reads(int row) const {
    const std::string mailbox = "mailbox=" + hu::JournalHex(monitor_.Filter(row)) + " ";
    size_t n = 0;
    for (const std::string& c : can_test::JournalCalls("j1939api", "7:read")) n += c.find(mailbox) != std::string::npos;
    return n;
  }
  // Waits of the bus loop (the only caller of the many-filter wait) that
  // ended without a message.
  static size_t BusLoopTimeouts() {
    size_t n = 0;
    for (const std::string& c : can_test::JournalCalls("j1939api", "4:wait")) {
      n += c.ends_with("-> " + std::to_string(CAN_WAIT_TIMEOUT));
    }
    return n;
  }
  // Puts a frame on a bus and waits until the monitor read it.
  void Frame(const char* bus, int row, const std::string& frame, int times = 1) {
    for (int i = 0; i < times; ++i) {
      const size_t before = Reads(row);
      hu::can::FrameText f;
      std::string reason;
      ASSERT_TRUE(hu::can::ParseFrameText(frame, &f, &reason)) << reason;
      ASSERT_TRUE(hu::can::Inject(*hu::can::ParseBus(bus), f));
      ASSERT_TRUE(hu::WaitUntil([&] { return Reads(row) > before; })) << frame;
    }
  }
  std::string FileText(const char* name) const {
    std::ifstream in(root_ / "user/PVN" / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  hu::TempDeviceRoot root_;
  PositionRecord position_;
  std::mutex positionLock_;
  VehicleBusMonitor monitor_;
};

TEST_F(BusMonitorTest, SecondInitReusesTheSevenFilters) {
  ASSERT_TRUE(Init(monitor_));
  const std::vector<std::string> adds = can_test::JournalCalls("j1939api", "21:add");
  ASSERT_EQ(adds.size(), 7u);
  EXPECT_NE(adds[5].find("bus=1 id=0x18FECA21 ext=1 len=8 -> 0"), std::string::npos) << adds[5];
  EXPECT_NE(adds[0].find("bus=0 id=" + hu::JournalHex(0x0CF00400) + " ext=1 len=8 -> 0"), std::string::npos) << adds[0];
  VehicleBusMonitor again;
  ASSERT_TRUE(Init(again));
  EXPECT_EQ(can_test::JournalCalls("j1939api", "21:add").size(), 7u);
  for (int row = 0; row < kBusRowCount; ++row) EXPECT_EQ(again.Filter(row), monitor_.Filter(row)) << row;
}

TEST_F(BusMonitorTest, InitFailsWithoutAChannel) {
  can_test::J1939 loaded;  // its control target exists while it is loaded
  ASSERT_EQ(hu::RunControlCommand("j1939api fail 1 invalid"), "OK");
  EXPECT_FALSE(Init(monitor_));
  EXPECT_FALSE(monitor_.Start());
}

TEST_F(BusMonitorTest, TenthDistanceFrameGivesTheOdometerAndOneSave) {
  StartMonitor();
  Frame("hs1", kRowVdhr, "18FEC1EE#80841E0000000000", 9);
  EXPECT_EQ(monitor_.CurrentOdometer(), -1);
  EXPECT_FALSE(std::filesystem::exists(root_ / "user/PVN/PVNData.db"));
  Frame("hs1", kRowVdhr, "18FEC1EE#80841E0000000000");
  ASSERT_TRUE(hu::WaitUntil([&] { return monitor_.CurrentOdometer() == 10000; }));
  EXPECT_EQ(monitor_.ActivationOdometer(), 10000);
  ASSERT_TRUE(hu::WaitUntil([&] { return FileText("PVNData.db").find("LastOdometer|10000.000000") != std::string::npos; }));
  // Later frames change the odometer but save nothing.
  std::filesystem::remove(root_ / "user/PVN/PVNData.db");
  Frame("hs1", kRowVdhr, "18FEC1EE#A0841E0000000000", 10);
  ASSERT_TRUE(hu::WaitUntil([&] { return monitor_.CurrentOdometer() > 10000; }));
  EXPECT_EQ(monitor_.ActivationOdometer(), 10000);
  EXPECT_FALSE(std::filesystem::exists(root_ / "user/PVN/PVNData.db"));
  // Not available: ignored.
  Frame("hs1", kRowVdhr, "18FEC1EE#FFFFFFFF00000000", 10);
  EXPECT_GT(monitor_.CurrentOdometer(), 10000);
}

TEST_F(BusMonitorTest, EngineValuesChangeOnlyWithTheHundredthFrame) {
  StartMonitor();
  Frame("hs1", kRowEec1, "0CF00400#0000870019000000", 99);  // torque 10 %, 800 rpm
  double values[kEngineValueCount];
  monitor_.EngineValues(values);
  EXPECT_EQ(values[0], 0);
  Frame("hs1", kRowEec1, "0CF00400#0000870019000000");
  ASSERT_TRUE(hu::WaitUntil([&] {
    monitor_.EngineValues(values);
    return values[0] == 800;
  }));
  EXPECT_EQ(values[1], 10);
}

TEST_F(BusMonitorTest, CardRequestsTheIdentificationAndTheIdentifierFollows) {
  StartMonitor();
  const size_t timeoutsBeforeTheCard = BusLoopTimeouts();
  Frame("hs1", kRowTco1, "0CFE6CEE#0010000000000000", 10);
  ASSERT_TRUE(hu::WaitUntil([&] { return monitor_.CardPresent(); }));
  // The monitor marks the card before it releases the semaphore: wait for the
  // release itself (for 20 s of host time: the clock runs a hundred times faster).
  EXPECT_EQ(WaitForSingleObject(monitor_.CardSemaphore(), 2000000), WAIT_OBJECT_0);
  ASSERT_TRUE(hu::WaitUntil([] { return !can_test::JournalCalls("j1939api", "16:send").empty(); }));
  EXPECT_NE(can_test::JournalCalls("j1939api", "16:send")[0].find("bus=0 id=0x18EAEE41 len=3 -> 0"), std::string::npos);
  const can_test::ToolRun dump = can_test::RunTool("canbus", {"dump", "hs1", "--sent"});
  EXPECT_NE(dump.output.find("18EAEE41#6BFE00"), std::string::npos) << dump.output;

  Frame("hs1", kRowDi, "18FE6BEE#4452563132332A58");  // "DRV123*X"
  ASSERT_TRUE(hu::WaitUntil([&] { return monitor_.DriverId() == "DRV123"; }));
  // Likewise the identifier is stored before its semaphore is released.
  EXPECT_EQ(WaitForSingleObject(monitor_.DriverIdSemaphore(), 2000000), WAIT_OBJECT_0);
  // Ten more card frames: the card was there, no second release. Unless the
  // bus loop's minute without vehicle messages ran out since the card came
  // (0.6 s of host time at this program's scale, which a loaded machine can
  // spend on the steps above): then the card was marked absent, and its
  // return is rightly released again.
  Frame("hs1", kRowTco1, "0CFE6CEE#0010000000000000", 10);
  const bool releasedAgain = WaitForSingleObject(monitor_.CardSemaphore(), 0) == WAIT_OBJECT_0;
  if (BusLoopTimeouts() == timeoutsBeforeTheCard) {
    EXPECT_FALSE(releasedAgain);
  }
  // A 40-byte identification (one record) and one without "*".
  std::string di = "18FE6BEE#";
  for (int i = 0; i < 30; ++i) di += "41";
  di += "2A";
  for (int i = 0; i < 9; ++i) di += "42";
  Frame("hs1", kRowDi, di);
  ASSERT_TRUE(hu::WaitUntil([&] { return monitor_.DriverId() == std::string(30, 'A'); }));
  Frame("hs1", kRowDi, "18FE6BEE#4E4F53544152");
  EXPECT_EQ(monitor_.DriverId(), std::string(30, 'A'));
  // The card out: the identifier goes.
  Frame("hs1", kRowTco1, "0CFE6CEE#0000000000000000", 10);
  ASSERT_TRUE(hu::WaitUntil([&] { return !monitor_.CardPresent(); }));
  EXPECT_EQ(monitor_.DriverId(), "");
}

TEST_F(BusMonitorTest, LongDm1OnTheSecondBusReachesTheFaultFile) {
  StartMonitor();
  // Amber lamp, three DTCs of ECU 0x21: 14 bytes, one record.
  Frame("hs2", kRowDm1, "18FECA21#04FF642103056521030566210305");
  ASSERT_TRUE(hu::WaitUntil([&] { return monitor_.Faults().Records().size() == 3; }));
  ASSERT_TRUE(hu::WaitUntil([&] { return FileText("Dm1.db").rfind("3\r\n", 0) == 0; }));
  EXPECT_TRUE(monitor_.ClearFaults(kFaultFile) == 0);
  EXPECT_EQ(FileText("Dm1.db"), "0\r\n");
}

TEST_F(BusMonitorTest, MovingFollowsTachographElseWheelSpeed) {
  ASSERT_TRUE(Init(monitor_));  // no threads: the check reads the filters itself
  struct Row {
    const char* tco1;  // null: none sent
    const char* ccvs;
    bool moving;
  };
  const Row rows[] = {
      {"0CFE6CEE#0000000000000004", nullptr, true},   // 4.0
      {"0CFE6CEE#0000000000000003", nullptr, true},   // 3.0 keeps it
      {"0CFE6CEE#0000000000000001", nullptr, false},  // 1.0
      {"0CFE6CEE#0000000000000003", nullptr, false},
      {"0CFE6CEE#000000000000FFFF", "18FEF100#0000050000000000", true},  // TCO1 not valid: CCVS 5.0
      {"0CFE6CEE#00000000000000", "18FEF100#0000010000000000", false},   // 7 bytes: CCVS 1.0
      {"0CFE6CEE#000000000000FFFF", "18FEF100#00FFFF0000000000", false}, // neither valid
  };
  can_test::J1939 j1939;
  const DWORD handle = j1939.open(J1939_OPEN_MODE);
  for (const Row& r : rows) {
    for (const char* frame : {r.tco1, r.ccvs}) {
      if (!frame) continue;
      hu::can::FrameText f;
      std::string reason;
      ASSERT_TRUE(hu::can::ParseFrameText(frame, &f, &reason));
      ASSERT_TRUE(hu::can::Inject(hu::can::Bus::Hs1, f));
      // Pending in its filter before the check reads it (layer time: 20 s
      // of host time at this program's scale of 100).
      EXPECT_EQ(j1939.waitOne(handle, monitor_.Filter(frame == r.tco1 ? kRowTco1 : kRowCcvs), 2000000), 0u)
          << frame;
    }
    EXPECT_EQ(monitor_.IsMoving(), r.moving) << (r.tco1 ? r.tco1 : "") << " " << (r.ccvs ? r.ccvs : "");
  }
}

TEST_F(BusMonitorTest, AMinuteWithoutVehicleMessagesClearsTheCardFlag) {
  StartMonitor();
  Frame("hs1", kRowTco1, "0CFE6CEE#0010000000000000", 10);
  ASSERT_TRUE(hu::WaitUntil([&] { return monitor_.CardPresent(); }));
  // 60 s of layer time (0.6 s on this clock).
  ASSERT_TRUE(hu::WaitUntil([&] { return !monitor_.CardPresent(); }, 20000));
  EXPECT_GE(BusLoopTimeouts(), 1u);  // the stand-in journals the wait before the loop sees it
}

TEST_F(BusMonitorTest, PausedMonitorReadsNothing) {
  ASSERT_TRUE(Init(monitor_));
  ASSERT_TRUE(monitor_.Start());
  monitor_.Pause();
  // The pause counts from the loop's next turn: a wait in progress ends
  // first. A frame ends it at once (and may still be read), so that no
  // late wake-up from its minute's end can read the frame below.
  hu::can::FrameText f;
  std::string reason;
  ASSERT_TRUE(hu::can::ParseFrameText("18FEC1EE#80841E0000000000", &f, &reason));
  ASSERT_TRUE(hu::can::Inject(hu::can::Bus::Hs1, f));
  Sleep(70000);
  const size_t before = can_test::JournalCalls("j1939api", "7:read").size();
  ASSERT_TRUE(hu::can::Inject(hu::can::Bus::Hs1, f));
  Sleep(20000);
  EXPECT_EQ(can_test::JournalCalls("j1939api", "7:read").size(), before);
}

}  // namespace
