// The canbus tool as a program of its own: replay pacing and order across
// interfaces, a refused log that plays nothing, a broadcast transfer as one
// record, the transmit mailbox that install-config declares, and a log
// written by python-can.
#include "can_test_support.h"

#include <canbus/canbus.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace {

using can_test::RunTool;
using hu::can::Bus;

// Microseconds of a dump line's "(sec.usec)".
uint64_t StampOf(const std::string& line) {
  // The fraction is read as a whole number, which is right only with all six digits:
  // "(100.300000)" gives 100300000, but "(100.3)" would give 100000003. Text that does not match
  // yields 0.
  unsigned long long sec = 0, usec = 0;
  std::sscanf(line.c_str(), "(%llu.%llu)", &sec, &usec);
  return sec * 1000000 + usec;
}

class CanbusTool : public ::testing::Test {
 protected:
  // The unnamed stream is destroyed at the end of its statement, so the file is flushed and closed
  // before a tool is started on the returned path.
  std::string WriteLog(const std::string& name, const std::string& content) {
    const std::filesystem::path path = root_ / name;
    std::ofstream(path) << content;
    return path.string();
  }
  hu::TempDeviceRoot root_;
};

TEST_F(CanbusTool, ReplayPlaysEachFrameInOrderNoEarlierThanItsOffset) {
  can_test::J1939 j1939;
  ASSERT_TRUE(j1939.complete());
  const DWORD h = j1939.open(J1939_OPEN_MODE);
  DWORD speedBox = 0, engineBox = 0;
  // Both mailboxes exist before the replay starts, so no frame can pass before somebody listens.
  // Number 0 is the interface fed by hs1, number 1 the one fed by hs2.
  ASSERT_EQ(j1939.add(h, 0, 0x18FEF100, 1, 8, &speedBox), CAN_OK);
  ASSERT_EQ(j1939.add(h, 1, 0x0CF00400, 1, 8, &engineBox), CAN_OK);

  // The frames lie 0, 0.3 and 0.6 s after the first. At speed 2 these offsets halve to 0, 150000
  // and 300000 microseconds, the bounds checked below. Only the middle line carries a direction
  // mark, yet the dump shows R for each of them.
  const std::string log = WriteLog("drive.log",
                                   "(100.000000) can0 18FEF100#01\n"
                                   "(100.300000) can1 0CF00400#02 R\n"
                                   "(100.600000) can0 18FEF100#03\n");
  const can_test::ToolRun run = RunTool("canbus", {"replay", log, "--speed", "2"});
  ASSERT_EQ(run.exitCode, 0) << run.output;

  const std::vector<std::string> hs1 = hu::can::DumpLines(Bus::Hs1, false);
  const std::vector<std::string> hs2 = hu::can::DumpLines(Bus::Hs2, false);
  ASSERT_EQ(hs1.size(), 2u);
  ASSERT_EQ(hs2.size(), 1u);
  EXPECT_NE(hs1[0].find(" hs1 18FEF100#01 R"), std::string::npos) << hs1[0];
  EXPECT_NE(hs2[0].find(" hs2 0CF00400#02 R"), std::string::npos) << hs2[0];
  EXPECT_NE(hs1[1].find(" hs1 18FEF100#03 R"), std::string::npos) << hs1[1];
  const uint64_t t0 = StampOf(hs1[0]);
  // Only lower bounds are checked: a busy machine may play a frame late, but never early.
  EXPECT_GE(StampOf(hs2[0]), t0 + 150000);
  EXPECT_GE(StampOf(hs1[1]), t0 + 300000);
  EXPECT_GE(StampOf(hs1[1]), StampOf(hs2[0]));

  // Delivered to this process too, by its receive thread, which may still
  // be behind the tool: the last frame of each mailbox.
  const auto lastByte = [&](DWORD box) {
    BYTE buf[8] = {};
    WORD n = 0;
    return j1939.read(h, box, buf, 0, &n) == CAN_OK ? int{buf[0]} : -1;
  };
  EXPECT_TRUE(hu::WaitUntil([&] { return lastByte(speedBox) == 0x03; })) << lastByte(speedBox);
  EXPECT_TRUE(hu::WaitUntil([&] { return lastByte(engineBox) == 0x02; })) << lastByte(engineBox);
  j1939.close(h);
}

TEST_F(CanbusTool, LogWithABadLinePlaysNothingAndExits2) {
  // The first line is good and the second has a lone digit. The empty dump below shows that the
  // whole log is checked before its first frame is played.
  const std::string log = WriteLog("bad.log", "(1.0) can0 18FEF100#01\n(1.1) can0 18FEF100#0\n");
  const can_test::ToolRun run = RunTool("canbus", {"replay", log});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.output.find(log + ":2: odd number of data digits"), std::string::npos) << run.output;
  EXPECT_TRUE(hu::can::DumpLines(Bus::Hs1, false).empty());

  EXPECT_EQ(RunTool("canbus", {"replay", log, "--map", "can0=hs9"}).exitCode, 2);
  // The frame lacks its '#', which counts as a usage error. The missing file in the next check is
  // a failure to open instead, hence exit code 1.
  EXPECT_EQ(RunTool("canbus", {"inject", "hs1", "18FEF100"}).exitCode, 2);
  EXPECT_EQ(RunTool("canbus", {"replay", (root_ / "missing.log").string()}).exitCode, 1);
}

TEST_F(CanbusTool, BroadcastTransferArrivesAsOneRecord) {
  can_test::J1939 j1939;
  const DWORD h = j1939.open(J1939_OPEN_MODE);
  DWORD box = 0;
  ASSERT_EQ(j1939.add(h, 1, 0x18FECA00, 1, 20, &box), CAN_OK);
  // The first line announces the transfer: 20 marks a broadcast, 1200 is the size 0x0012 = 18 with
  // the low byte first, 03 the packet count, and CAFE00 the PGN 0xFECA, also low byte first. Three
  // packets of 7 bytes carry 21, so the last 3 are FF padding.
  const std::string log = WriteLog("dm1.log",
                                   "(1.000) vcan3 1CECFF00#20120003FFCAFE00\n"
                                   "(1.010) vcan3 1CEBFF00#0100010203040506\n"
                                   "(1.020) vcan3 1CEBFF00#020708090A0B0C0D\n"
                                   "(1.030) vcan3 1CEBFF00#030E0F1011FFFFFF\n");
  ASSERT_EQ(RunTool("canbus", {"replay", log, "--map", "vcan3=hs2"}).exitCode, 0);
  // Four lines were replayed but one record reached the bus; neither the announcement nor the
  // single packets appear there.
  EXPECT_EQ(hu::can::DumpLines(Bus::Hs2, false).size(), 1u);
  EXPECT_EQ(j1939.wait(h, &box, 1, nullptr, 20000), 0u);
  BYTE buf[20];
  WORD n = 0;
  ASSERT_EQ(j1939.read(h, box, buf, 0, &n), CAN_OK);
  ASSERT_EQ(n, 18);  // the announced size; the padding of the last packet is not part of it
  for (BYTE i = 0; i < 18; ++i) EXPECT_EQ(buf[i], i);
  j1939.close(h);
}

TEST_F(CanbusTool, FollowingDumpShowsRecordsAsTheyCome) {
  // Injected before Dump is called, so the output must hold what the bus carried earlier as well
  // as what arrives during the wait.
  hu::can::FrameText f{0x123, false, {0x42}};
  ASSERT_TRUE(hu::can::Inject(Bus::Ls, f));
  std::ostringstream out;
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    hu::can::FrameText g{0x124, false, {0x43}};
    hu::can::Inject(Bus::Ls, g);
  });
  // The second frame comes after about 100 ms, well inside the 1500 ms time-out that lets this
  // call return.
  hu::can::Dump(Bus::Ls, false, true, 1500, out);
  later.join();
  const std::string text = out.str();
  EXPECT_NE(text.find(" ls 123#42 R\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" ls 124#43 R\n"), std::string::npos) << text;
}

TEST_F(CanbusTool, InstallConfigDeclaresTransmitMailbox14AndKeepsAnExistingDeclaration) {
  const std::string script = CAN_INSTALL_CONFIG;
  // The single quotes keep paths with spaces in one piece. Only standard output is discarded, so
  // the script's error messages still show in the test log.
  ASSERT_EQ(std::system(("bash '" + script + "' '" + root_.path().string() + "' >/dev/null").c_str()), 0);
  const std::filesystem::path ini = root_ / ".sim/can/j1939api.ini";
  std::ifstream in(ini);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[txmailbox]\n14=hs1:18FF8117\n"), std::string::npos) << text.str();

  // Opening for output empties the file, so the declaration just installed is replaced by a
  // different one before the script runs again.
  std::ofstream(ini) << "[txmailbox]\n14=hs2:18FF0000\n";
  ASSERT_EQ(std::system(("bash '" + script + "' '" + root_.path().string() + "' >/dev/null").c_str()), 0);
  std::ifstream again(ini);
  std::stringstream kept;
  kept << again.rdbuf();
  // Compared as a whole, not searched: a second declaration added next to the existing one would
  // fail here too.
  EXPECT_EQ(kept.str(), "[txmailbox]\n14=hs2:18FF0000\n");
}

TEST_F(CanbusTool, ReplaysALogWrittenByPythonCan) {
  if (std::system("/usr/bin/python3 -c 'import can' 2>/dev/null") != 0) GTEST_SKIP() << "python3-can is not installed";
  const std::filesystem::path log = root_ / "python.log";
  // Five messages go in and three should be played. The remote frame and the error frame carry
  // nothing to replay. The FD frame with 12 bytes must survive whole, and its channel, given as
  // the number 1, must end up on hs2 like can1.
  const std::string script =
      "import can\n"
      "w = can.CanutilsLogWriter('" + log.string() + "')\n"
      "w.on_message_received(can.Message(timestamp=10.0, arbitration_id=0x18FEF100, data=[1,2,3], channel='can0'))\n"
      "w.on_message_received(can.Message(timestamp=10.05, arbitration_id=0x123, is_extended_id=False, is_remote_frame=True, channel='can2'))\n"
      "w.on_message_received(can.Message(timestamp=10.1, arbitration_id=0x7FF, is_extended_id=False, data=[0xAB], channel='can2', is_rx=False))\n"
      "w.on_message_received(can.Message(timestamp=10.15, arbitration_id=0x1CECFF00, data=[1], is_error_frame=True, channel='can0'))\n"
      "w.on_message_received(can.Message(timestamp=10.2, arbitration_id=0x0CF00400, is_fd=True, bitrate_switch=True, data=list(range(12)), channel=1))\n"
      "w.stop()\n";
  const std::filesystem::path py = root_ / "write_log.py";
  std::ofstream(py) << script;
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + py.string() + "'").c_str()), 0);

  // The log spans 0.2 s, which speed 10 shortens to about 0.02 s.
  const can_test::ToolRun run = RunTool("canbus", {"replay", log.string(), "--speed", "10"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::vector<std::string> hs1 = hu::can::DumpLines(Bus::Hs1, false);
  const std::vector<std::string> hs2 = hu::can::DumpLines(Bus::Hs2, false);
  const std::vector<std::string> ls = hu::can::DumpLines(Bus::Ls, false);
  ASSERT_EQ(hs1.size(), 1u);
  ASSERT_EQ(hs2.size(), 1u);
  ASSERT_EQ(ls.size(), 1u);
  EXPECT_NE(hs1[0].find(" hs1 18FEF100#010203 R"), std::string::npos) << hs1[0];
  EXPECT_NE(hs2[0].find(" hs2 0CF00400#000102030405060708090A0B R"), std::string::npos) << hs2[0];
  // This message was logged as sent (is_rx=False), yet the replay puts it on the bus as a received
  // one, so the dump marks it R.
  EXPECT_NE(ls[0].find(" ls 7FF#AB R"), std::string::npos) << ls[0];
}

}  // namespace
