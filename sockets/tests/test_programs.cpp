// Sockbench and Sockprobe driven through their dialogs ("dialog" verbs of
// simctl), with the unit on COM3. Sockprobe runs on time 100 times faster,
// so its one-second status timer ticks every 10 ms.
#include "socket_test_support.h"

#include <fstream>
#include <iterator>
#include <regex>

namespace {

using namespace socktest;

constexpr uint16_t kAnswer = Cmd('!', '@');

class Programs : public SocketService {
 protected:
  std::vector<std::string> Lines(const std::string& program, int id) {
    std::vector<std::string> lines;
    std::istringstream in(Simctl(program, "dialog list " + std::to_string(id)));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  size_t Count(const std::vector<std::string>& lines, const std::string& pattern) {
    const std::regex re(pattern);
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, re); }));
  }
  bool ClientSlotTaken() {
    HANDLE claim = hu::OpenExistingMutex(L"CMUX_EVENT_CLIENT_ID_0MUTEX");
    if (claim) CloseHandle(claim);
    return claim != nullptr;
  }
};

TEST_F(Programs, SockbenchListsComPortsAndReportsAPortThatDoesNotOpen) {
  ASSERT_EQ(ERROR_SUCCESS, hu::RegWriteString(HKEY_LOCAL_MACHINE, L"Drivers\\Active\\02", L"FullName", L"COM5:"));
  ASSERT_EQ(ERROR_SUCCESS, hu::RegWriteString(HKEY_LOCAL_MACHINE, L"Drivers\\Active\\03", L"Name", L"USB1:"));
  Bench();
  EXPECT_EQ("COM3\nCOM5", Simctl("Sockbench", "dialog list 1002"));
  EXPECT_EQ("COM3", Simctl("Sockbench", "dialog get 1002"));
  EXPECT_EQ("OK", Simctl("Sockbench", "dialog close"));
  EXPECT_EQ(hu_test::EndOf(hu_test::Reap(owned_.back()->child)), "exit 0");

  // No COM port at all: Open has no port to open.
  for (const wchar_t* key : {L"Drivers\\Active\\01", L"Drivers\\Active\\02"}) {
    ASSERT_EQ(ERROR_SUCCESS, hu::RegWriteString(HKEY_LOCAL_MACHINE, key, L"Name", L"USB0:"));
  }
  Bench();
  EXPECT_EQ("", Simctl("Sockbench", "dialog list 1002"));
  EXPECT_EQ("OK", Simctl("Sockbench", "dialog click 1001"));
  EXPECT_EQ("Open", Simctl("Sockbench", "dialog get 1001"));
  std::ifstream journal(root_ / ".sim/msgbox/calls.log");
  const std::string calls((std::istreambuf_iterator<char>(journal)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, calls.find("Cannot open CMUX")) << calls;
  EXPECT_NE(std::string::npos, calls.find("Framehub Test App")) << calls;
  EXPECT_EQ("OK", Simctl("Sockbench", "dialog close"));
  EXPECT_EQ(hu_test::EndOf(hu_test::Reap(owned_.back()->child)), "exit 0");
}

TEST_F(Programs, SockprobeOpensSendsPollsReceivesAndFollowsTheServer) {
  Unit& unit = StartUnit();
  unit.Answer(Cmd('$', 'A'), 16, kAnswer, {0x04, 0x00});
  unit.Answer(Cmd('$', 'C'), 16, kAnswer, {0x04, 0x00});
  unit.Answer(Cmd('?', 'E'), 16, Cmd('!', 'E'), {0x04, 0x02});
  RelayUp();
  Start("Sockprobe", {"HEADUNIT_TIME_SCALE=10"});  // a second is 100 ms, an answer may take 10 s
  ASSERT_TRUE(hu::WaitUntil([&] { return Simctl("Sockprobe", "dialog get 1005") == "1"; }, 20000));
  EXPECT_EQ("0", Simctl("Sockprobe", "dialog get 1007"));
  EXPECT_EQ("192.0.2.1", Simctl("Sockprobe", "dialog get 1011"));

  EXPECT_EQ("OK", Simctl("Sockprobe", "dialog click 1000"));
  EXPECT_EQ(std::vector<std::string>{"Socket(2) opened"}, Lines("Sockprobe", 1006));
  EXPECT_EQ("OK", Simctl("Sockprobe", "dialog set 1016 3"));
  EXPECT_EQ("OK", Simctl("Sockprobe", "dialog click 1001"));
  EXPECT_EQ(4u, Count(Lines("Sockprobe", 1006), R"(Send data to socket\(2\) in \d+\.\d\d seconds)"));
  EXPECT_EQ(4u, unit.Payloads(16, Cmd('$', 'C')).size());
  Bytes sent{0x04, 0x2B, 0x00};
  for (uint8_t c : Text("http://192.0.2.1/FrontEndBasicAuth/conv.ccp")) sent.push_back(c);
  EXPECT_EQ(sent, unit.Payloads(16, Cmd('$', 'C'))[0]);
  // Status at ticks 0, 10, ..., 110; tick 120 ends the timer.
  ASSERT_TRUE(hu::WaitUntil([&] { return unit.Payloads(16, Cmd('?', 'E')).size() == 12; }, 30000));
  EXPECT_FALSE(hu::WaitUntil([&] { return unit.Payloads(16, Cmd('?', 'E')).size() > 12; }, 2500));
  EXPECT_EQ(12u, Count(Lines("Sockprobe", 1006), R"(Socket\(2\) status=2)"));

  // A packet stops the timer and is shown.
  EXPECT_EQ("OK", Simctl("Sockprobe", "dialog click 1012"));
  EXPECT_EQ("OK", Simctl("Sockprobe", "dialog set 1016 0"));
  EXPECT_EQ("OK", Simctl("Sockprobe", "dialog click 1001"));
  unit.Send(16, Cmd('$', 'D'), {0x04, 0x03, 0x00, 0x61, 0x62, 0x63});
  ASSERT_TRUE(hu::WaitUntil([&] { return Count(Lines("Sockprobe", 1006), "Socket 2 received string:abc") == 1; }));
  const std::vector<std::string> lines = Lines("Sockprobe", 1006);
  EXPECT_EQ(1u, Count(lines, "Event received: TQV_CMUX_UDP_TCP_PACKET_RECEIVED"));
  EXPECT_EQ(1u, Count(lines, "Socket 2 received data:61 62 63 "));
  const size_t polls = unit.Payloads(16, Cmd('?', 'E')).size();
  EXPECT_FALSE(hu::WaitUntil([&] { return unit.Payloads(16, Cmd('?', 'E')).size() > polls; }, 2500));

  // The server's stop unloads the library (its slot frees); a button loads it again.
  EXPECT_TRUE(ClientSlotTaken());
  EXPECT_EQ("OK", Simctl("Sockbench", "dialog click 1000"));
  ASSERT_TRUE(hu::WaitUntil([&] { return !ClientSlotTaken(); }));
  // The server sets the stop once per endpoint (two): the probe's listener
  // sees it once, or twice when it woke between the two, maybe a moment later.
  const auto stops = [&] { return Count(Lines("Sockprobe", 1006), "Event received: TQV_CMUX_STOP_PROCESS"); };
  EXPECT_GE(stops(), 1u);
  EXPECT_LE(stops(), 2u);
  EXPECT_EQ("OK", Simctl("Sockprobe", "dialog set 1015 -1"));
  const auto otherLines = [&] {
    const std::vector<std::string> lines = Lines("Sockprobe", 1006);
    return lines.size() - Count(lines, "Event received: TQV_CMUX_STOP_PROCESS");
  };
  const size_t shown = otherLines();
  EXPECT_EQ("OK", Simctl("Sockprobe", "dialog click 1013"));  // a negative socket does nothing
  EXPECT_EQ(shown, otherLines());
  EXPECT_FALSE(ClientSlotTaken());
  EXPECT_EQ("OK", Simctl("Sockprobe", "dialog set 1015 2"));
  EXPECT_EQ("OK", Simctl("Sockprobe", "dialog click 1013"));
  EXPECT_TRUE(ClientSlotTaken());
  EXPECT_EQ("OK", Simctl("Sockprobe", "dialog close"));
  EXPECT_EQ(hu_test::EndOf(hu_test::Reap(owned_.back()->child)), "exit 0");
}

}  // namespace
