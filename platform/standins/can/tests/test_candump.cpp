// Reading candump logs: the line forms can-utils and python-can write,
// refused lines with their reasons, interface maps and the reassembly of
// J1939 broadcast transfers.
#include <canbus/candump.h>

#include <gtest/gtest.h>

namespace {

using namespace hu::can;

// One row of the table below. The fields after `kind` are compared only when a line is expected to
// be a frame; other rows fill them with zeros.
struct LineCase {
  const char* line;
  LineKind kind;
  uint64_t stampUs;
  DWORD id;
  bool extended;
  std::vector<BYTE> data;
};

TEST(CandumpLine, FormsOfTheLineTable) {
  // The number of id digits sets the format: 00000123 is extended despite its small value, 800 is
  // too large for three digits, and 1234 and 4000012 have lengths that fit neither form. Fractions
  // are decimal, so 12.5 is 12500000 microseconds, and digits past the sixth are cut: 3.1234567
  // becomes 3123456. After "##" one flag digit precedes the data. 20000080 has SocketCAN's error
  // flag set, so the line is well formed but skipped.
  const LineCase cases[] = {
      {"(1436509052.249713) can0 18FEF100#0102030405060708", LineKind::Frame, 1436509052249713, 0x18FEF100, true,
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"(0.000001) vcan1 123#AB R", LineKind::Frame, 1, 0x123, false, {0xAB}},
      {"(12.5) can2 7FF# T\r", LineKind::Frame, 12500000, 0x7FF, false, {}},
      {"(3.1234567) can0 00000123##1AABB", LineKind::Frame, 3123456, 0x123, true, {0xAA, 0xBB}},
      {"", LineKind::Skip, 0, 0, false, {}},
      {"   \r", LineKind::Skip, 0, 0, false, {}},
      {"(1.0) can0 123#R R", LineKind::Skip, 0, 0, false, {}},
      {"(1.0) can0 123#R3", LineKind::Skip, 0, 0, false, {}},
      {"(1.0) can0 20000080#", LineKind::Skip, 0, 0, false, {}},
      {"1.0 can0 123#11", LineKind::Malformed, 0, 0, false, {}},
      {"(1.) can0 123#11", LineKind::Malformed, 0, 0, false, {}},
      {"(1.0) can0", LineKind::Malformed, 0, 0, false, {}},
      {"(1.0) can0 1234#11", LineKind::Malformed, 0, 0, false, {}},
      {"(1.0) can0 800#11", LineKind::Malformed, 0, 0, false, {}},
      {"(1.0) can0 123#1", LineKind::Malformed, 0, 0, false, {}},
      {"(1.0) can0 123#GG", LineKind::Malformed, 0, 0, false, {}},
      {"(1.0) can0 123#11 X", LineKind::Malformed, 0, 0, false, {}},
      {"(1.0) can0 123#11 R extra", LineKind::Malformed, 0, 0, false, {}},
      {"(1.0) can0 4000012#11", LineKind::Malformed, 0, 0, false, {}},
      {"(1.0) can0 C0000123#11", LineKind::Malformed, 0, 0, false, {}},
  };
  for (const LineCase& c : cases) {
    // Declared inside the loop so that no case can pass on values left by the one before.
    CandumpEntry entry;
    std::string reason;
    EXPECT_EQ(ParseCandumpLine(c.line, &entry, &reason), c.kind) << c.line;
    if (c.kind == LineKind::Malformed) {
      EXPECT_FALSE(reason.empty()) << c.line;
    }
    if (c.kind != LineKind::Frame) continue;
    EXPECT_EQ(entry.stampUs, c.stampUs) << c.line;
    EXPECT_EQ(entry.frame.id, c.id) << c.line;
    EXPECT_EQ(entry.frame.extended, c.extended) << c.line;
    EXPECT_EQ(entry.frame.data, c.data) << c.line;
  }
}

TEST(CandumpLine, LongRecordOfOurOwnDumpReadsBack) {
  // 56 bytes is no length a single CAN or CAN FD frame can have, but a reassembled transfer can.
  // The parser must therefore not limit data to frame sizes, or our own dumps could not be
  // replayed.
  std::string line = "(5.000000) can0 18FECA00#" + std::string(56 * 2, 'A') + " R";
  CandumpEntry entry;
  std::string reason;
  ASSERT_EQ(ParseCandumpLine(line, &entry, &reason), LineKind::Frame) << reason;
  EXPECT_EQ(entry.frame.data.size(), 56u);
}

TEST(InterfaceMapText, ParsesAndRefuses) {
  InterfaceMap map;
  std::string reason;
  ASSERT_TRUE(ParseInterfaceMap("vcan0=ls,can7=hs2", &map, &reason));
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("vcan0"), Bus::Ls);
  EXPECT_EQ(map.at("can7"), Bus::Hs2);
  // The last text starts with a valid pair, but its trailing comma leaves an empty entry, and one
  // bad entry refuses the whole map.
  for (const char* bad : {"", "can0", "can0=hs3", "=hs1", "can0=hs1,"}) {
    EXPECT_FALSE(ParseInterfaceMap(bad, &map, &reason)) << bad;
  }
}

// A broadcast of `size` bytes 0, 1, 2 ... of PGN 0xFECA from source 0x00.
std::string BamLines(WORD size, int packets, double t0) {
  char line[128];
  std::string log;
  // The announced packet count comes from `size`, rounded up: (20 + 6) / 7 = 3. `packets` sets
  // only how many really follow, so a caller can build a transfer that stops early. Size and PGN
  // go out low byte first, so 20 is written 1400.
  snprintf(line, sizeof line, "(%.6f) can0 1CECFF00#20%02X%02X%02XFFCAFE00\n", t0, size & 0xFF, size >> 8,
           (size + 6) / 7);
  log += line;
  BYTE next = 0;
  for (int p = 1; p <= packets; ++p) {
    std::string data;
    for (int i = 0; i < 7; ++i) {
      char b[3];
      // Bytes past `size` become FF padding. With size 20 the third packet holds 14 to 19 and one
      // FF.
      snprintf(b, sizeof b, "%02X", next < size ? next : 0xFF);
      data += b;
      ++next;
    }
    // Packets are numbered from 1 and follow each other at 50 ms, so with t0 = 1.1 the third is
    // stamped 1.250000.
    snprintf(line, sizeof line, "(%.6f) can0 1CEBFF00#%02X%s\n", t0 + 0.05 * p, p, data.c_str());
    log += line;
  }
  return log;
}

TEST(ReplayPlanning, BroadcastTransferBecomesOneRecordWithTheAnnouncedSize) {
  std::string log = "(1.000000) can0 0CF00400#1122334455667788\n" + BamLines(20, 3, 1.1) + "(1.5) can1 123#01\n";
  ReplayPlan plan;
  std::string error;
  ASSERT_TRUE(BuildReplayPlan(log, "bam.log", DefaultInterfaceMap(), &plan, &error)) << error;
  // Six lines give three records: the frame before, the transfer as one, and the frame after.
  ASSERT_EQ(plan.records.size(), 3u);
  const ReplayRecord& bam = plan.records[1];
  // The id is rebuilt from the announced PGN 0xFECA and the source address 00; it is not the id of
  // the packets, which begin with 1C.
  EXPECT_EQ(bam.frame.id, 0x18FECA00u);
  EXPECT_TRUE(bam.frame.extended);
  ASSERT_EQ(bam.frame.data.size(), 20u);
  for (BYTE i = 0; i < 20; ++i) EXPECT_EQ(bam.frame.data[i], i);
  EXPECT_EQ(bam.offsetUs, 250000u);  // at the last packet
  EXPECT_EQ(plan.records[2].bus, Bus::Hs2);
  EXPECT_TRUE(plan.warnings.empty());
}

TEST(ReplayPlanning, IncompleteOrDisorderedTransfersAreDroppedWithAWarning) {
  ReplayPlan plan;
  std::string error;
  // Two of three packets, then the log ends.
  std::string cut = BamLines(20, 3, 1.0);
  // The third packet is stamped 1.0 + 3 * 0.05 = 1.15. Erasing from there to the end leaves the
  // announcement and two packets.
  cut.erase(cut.rfind("(1.15"));
  ASSERT_TRUE(BuildReplayPlan(cut, "cut.log", DefaultInterfaceMap(), &plan, &error)) << error;
  // A broken transfer does not fail the plan: the call above succeeds, and the loss shows only as
  // a warning.
  EXPECT_TRUE(plan.records.empty());
  ASSERT_EQ(plan.warnings.size(), 1u);
  EXPECT_NE(plan.warnings[0].find("incomplete"), std::string::npos);

  // The transfer announces three packets, but the first to arrive has sequence number 02.
  std::string swapped = "(1.0) can0 1CECFF00#2014000300CAFE00\n(1.1) can0 1CEBFF00#0200010203040506\n";
  ASSERT_TRUE(BuildReplayPlan(swapped, "swapped.log", DefaultInterfaceMap(), &plan, &error)) << error;
  EXPECT_TRUE(plan.records.empty());
  // The plan object still held the warning of the log before, so a count of one also shows that
  // each call starts with an empty plan.
  EXPECT_EQ(plan.warnings.size(), 1u);
}

TEST(ReplayPlanning, MalformedLineNamesFileAndLineAndPlansNothing) {
  ReplayPlan plan;
  std::string error;
  EXPECT_FALSE(BuildReplayPlan("(1.0) can0 123#11\n\n(1.1) can0 123#1\n", "bad.log", DefaultInterfaceMap(), &plan,
                               &error));
  EXPECT_EQ(error, "bad.log:3: odd number of data digits");
  EXPECT_TRUE(plan.records.empty());
}

TEST(ReplayPlanning, UnmappedInterfacesAreSkippedAndCounted) {
  ReplayPlan plan;
  std::string error;
  // The default map has no can9. Its line at 1.0 must not set the start of the replay, otherwise
  // the can0 frame at 2.0 would get an offset of one second instead of 0.
  ASSERT_TRUE(BuildReplayPlan("(1.0) can9 123#11\n(2.0) can0 123#22\n(2.5) can9 123#33\n", "m.log",
                              DefaultInterfaceMap(), &plan, &error));
  ASSERT_EQ(plan.records.size(), 1u);
  EXPECT_EQ(plan.records[0].offsetUs, 0u);  // the first played line is the start
  EXPECT_EQ(plan.unmappedLines, 2u);
}

}  // namespace
