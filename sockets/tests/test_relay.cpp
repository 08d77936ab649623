// The relay over the real link: Sockbench opens the multiplexer to the unit
// and starts Framehub; clients are sockclient processes (time-outs 100 times
// shorter) and the raw mailbox peer in this process.
#include "socket_test_support.h"

#include <algorithm>

namespace {

using namespace socktest;

constexpr uint16_t kAnswer = Cmd('!', '@');
constexpr uint16_t kOpen = Cmd('$', 'A');
constexpr uint16_t kSend = Cmd('$', 'C');
constexpr uint16_t kData = Cmd('$', 'D');
constexpr uint16_t kStatusQuery = Cmd('?', 'E');
constexpr uint16_t kStatusAnswer = Cmd('!', 'E');
constexpr uint16_t kSms = Cmd('$', 'F');
constexpr uint16_t kSmsAck = Cmd('!', 'F');
constexpr uint16_t kVehicleAnswer = Cmd('!', 'B');
constexpr uint16_t kVehicleData = Cmd('$', 'B');
constexpr uint16_t kClosedNotice = 0xFF00;
// Waits of sockclient are in its layer time, 100 times faster.
const std::string kEventWait = " 3000000";

class Relay : public SocketService {
 protected:
  // The raw client's next message that satisfies `want` (channel notices
  // relayed before it are skipped).
  std::optional<rawpeer::Block> TakeMatching(rawpeer::Peer& client, const std::function<bool(const rawpeer::Block&)>& want,
                                             int messages = 20) {
    for (int i = 0; i < messages; ++i) {
      auto b = client.Take(10000);
      if (!b) return std::nullopt;
      if (want(*b)) return b;
    }
    return std::nullopt;
  }
  std::vector<rawpeer::Block> Drain(rawpeer::Peer& client) {
    std::vector<rawpeer::Block> all;
    while (auto b = client.Take(300)) all.push_back(*b);
    return all;
  }
};

long SabmsOf(Unit& unit, int dlci) {
  const std::vector<int> sabms = unit.Sabms();
  return std::count(sabms.begin(), sabms.end(), dlci);
}

// A vehicle record of `count` fields: field n holds n, except the GPRS
// value (field 20) and the trip state (field 23) given.
Bytes VehicleRecord(int count, int gprs, int trip) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    if (n > 1) text += ",";
    text += std::to_string(n == 20 ? gprs : n == 23 ? trip : n);
  }
  return Text(text);
}

TEST_F(Relay, OpensTheChannelsAndAsksForTripDataOnceForTheServersLife) {
  Unit& unit = StartUnit();
  RelayUp();
  std::vector<int> sabms = unit.Sabms();
  EXPECT_EQ(0, sabms.front());
  std::sort(sabms.begin(), sabms.end());
  EXPECT_EQ((std::vector<int>{0, 3, 12, 13, 16}), sabms);
  ASSERT_TRUE(hu::WaitUntil([&] { return unit.Payloads(3, kOpen).size() == 1; }));
  EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF, 0xFF}), unit.Payloads(3, kOpen)[0]);
  const auto order = unit.Order();
  EXPECT_LT(std::find(order.begin(), order.end(), std::make_pair('S', 3)),
            std::find(order.begin(), order.end(), std::make_pair('M', 3)));

  // Stop and Start of the server, then Close and Open of the port with the
  // server started again: channel 3 is opened anew, never asked again.
  for (const char* click : {"1000", "1000", "1001", "1001", "1000", "1000"}) {
    EXPECT_EQ("OK", Simctl("Sockbench", std::string("dialog click ") + click));
  }
  EXPECT_EQ("Close", Simctl("Sockbench", "dialog get 1001"));
  EXPECT_EQ("Stop Server", Simctl("Sockbench", "dialog get 1000"));
  ASSERT_TRUE(hu::WaitUntil([&] { return SabmsOf(unit, 3) >= 3; }, 20000));
  unit.Send(3, kVehicleData, Text("1,2"));
  EXPECT_FALSE(hu::WaitUntil([&] { return unit.Payloads(3, kOpen).size() > 1; }, 1000));
}

TEST_F(Relay, ChannelThreeRelaysOnlyVehicleRecordsAndClosedChannelsAreReopened) {
  Unit& unit = StartUnit();
  RelayUp();
  rawpeer::Peer client(false, 0);
  ASSERT_TRUE(client.claimed());
  client.Attach();
  unit.Send(3, Cmd('$', 'C'), Text("x"));
  unit.Send(3, kVehicleAnswer, Text("1,2,3"));
  unit.Send(3, kVehicleData, Text("4,5"));
  unit.Disconnect(3);
  unit.Disconnect(12);
  unit.Send(16, kData, Text("end"));
  ASSERT_TRUE(hu::WaitUntil([&] { return SabmsOf(unit, 12) == 2; }));
  EXPECT_TRUE(hu::WaitUntil([&] { return SabmsOf(unit, 3) == 2; }));

  // Each channel is delivered by a thread of its own: the order holds
  // within a channel only.
  std::map<int, std::vector<uint16_t>> seen;
  const auto complete = [&] { return seen[3].size() >= 2 && !seen[12].empty() && !seen[16].empty(); };
  for (int i = 0; i < 30 && !complete(); ++i) {
    auto b = client.Take(10000);
    ASSERT_TRUE(b);
    EXPECT_EQ(0xFFFFFFFFu, b->id);
    EXPECT_EQ(kAnswer, b->respCmd);
    if (b->cmd != 0xFF01) seen[b->ch].push_back(b->cmd);  // the opening notices of 16, 13, 12
  }
  for (const rawpeer::Block& b : Drain(client)) {
    if (b.cmd != 0xFF01) seen[b.ch].push_back(b.cmd);
  }
  EXPECT_EQ((std::vector<uint16_t>{kVehicleAnswer, kVehicleData}), seen[3]);
  EXPECT_EQ(std::vector<uint16_t>{kClosedNotice}, seen[12]);
  EXPECT_EQ(std::vector<uint16_t>{kData}, seen[16]);
}

TEST_F(Relay, MessagesRelayedBeforeAClientAttachesReachItInOrder) {
  Unit& unit = StartUnit();
  RelayUp();
  Program& a = Client();  // slot 0: it sees when the server has relayed them all
  EXPECT_EQ("init -1", Call(a, "init"));
  for (int trip = 1; trip <= 5; ++trip) unit.Send(3, kVehicleData, VehicleRecord(23, 0, trip));
  ASSERT_TRUE(hu::WaitUntil([&] { return Call(a, "trip") == "trip 0 5"; }));
  rawpeer::Peer client(false, 1);  // slot 1 attaches only now
  ASSERT_TRUE(client.claimed());
  client.Attach();
  std::vector<Bytes> records;
  for (int i = 0; i < 20 && records.size() < 5; ++i) {
    auto b = client.Take(10000);
    ASSERT_TRUE(b);
    if (b->ch == 3) records.push_back(b->payload);
  }
  ASSERT_EQ(5u, records.size());
  for (int trip = 1; trip <= 5; ++trip) EXPECT_EQ(VehicleRecord(23, 0, trip), records[trip - 1]);
}

TEST_F(Relay, RequestsReachTheUnitOnlyOnOpenRelayedChannels) {
  Unit& unit = StartUnit();
  unit.Refuse(13, true);
  RelayUp();
  rawpeer::Peer client(false, 0);
  client.Attach();
  Drain(client);  // the opening notices
  struct Case {
    uint8_t ch;
    bool reachesUnit;
  };
  for (const Case c : {Case{13, false}, Case{0, false}, Case{7, false}, Case{16, true}}) {
    SCOPED_TRACE(c.ch);
    const size_t before = unit.Messages().size();
    ASSERT_TRUE(client.Send(0x1234, 0x4521, c.ch, Cmd('?', 'E'), {0x04}));
    if (c.reachesUnit) {
      ASSERT_TRUE(hu::WaitUntil([&] { return unit.Payloads(16, kStatusQuery).size() == 1; }));
      EXPECT_EQ(Bytes{0x04}, unit.Payloads(16, kStatusQuery)[0]);
      continue;
    }
    auto b = client.Take(10000);
    ASSERT_TRUE(b);
    EXPECT_EQ(0x1234u, b->id);
    EXPECT_EQ(0x4521, b->respCmd);
    EXPECT_EQ(16, b->ch);
    EXPECT_EQ(kAnswer, b->cmd);
    EXPECT_EQ(Bytes{0xFE}, b->payload);
    EXPECT_EQ(before, unit.Messages().size());
  }
}

TEST_F(Relay, StartAndStopEventsAndLinkStatus) {
  Unit& unit = StartUnit();
  Bench();
  Program& a = Client();
  EXPECT_EQ("cmux 0", Call(a, "cmux"));  // no server object yet: at once
  EXPECT_EQ("hold 0", Call(a, "hold TQV_CMUX_START_PROCESS"));
  EXPECT_EQ("hold 0", Call(a, "hold TQV_CMUX_STOP_PROCESS"));
  EXPECT_EQ("OK", Simctl("Sockbench", "dialog set 1002 COM3"));
  EXPECT_EQ("OK", Simctl("Sockbench", "dialog click 1001"));
  EXPECT_EQ("wait 258", Call(a, "wait TQV_CMUX_START_PROCESS 0"));
  EXPECT_EQ("OK", Simctl("Sockbench", "dialog click 1000"));
  EXPECT_EQ("wait 0", Call(a, "wait TQV_CMUX_START_PROCESS 0"));
  EXPECT_EQ("wait 258", Call(a, "wait TQV_CMUX_STOP_PROCESS 0"));
  ASSERT_TRUE(hu::WaitUntil([&] { return unit.Sabms().size() >= 5; }, 20000));
  unit.Answer(kOpen, 12, Cmd('!', 'A'), {});
  EXPECT_EQ("cmux 1", Call(a, "cmux"));
  EXPECT_EQ("OK", Simctl("Sockbench", "dialog click 1000"));
  EXPECT_EQ("wait 0", Call(a, "wait TQV_CMUX_STOP_PROCESS 0"));
}

TEST_F(Relay, SocketOpenMapsTheUnitsAnswerAndBelongsToOneProcess) {
  Unit& unit = StartUnit();
  RelayUp();
  Program& a = Client();
  Program& b = Client();
  const Bytes request{0x04, 0x02, 0x50, 0x00, 0x50, 0x00, 0x68, 0x6F, 0x73, 0x74};
  struct Case {
    Bytes answer;  // empty: no answer
    std::string result;
  };
  for (const Case& c : {Case{{0x04, 0x01}, "open -1"}, Case{{0x04, 0x02}, "open -3"}, Case{{}, "open -2"},
                        Case{{0x04, 0x00}, "open 0"}}) {
    SCOPED_TRACE(c.result);
    if (c.answer.empty()) {
      unit.Silence(kOpen, 16);
    } else {
      unit.Answer(kOpen, 16, kAnswer, c.answer);
    }
    const size_t before = unit.Payloads(16, kOpen).size();
    EXPECT_EQ(c.result, Call(a, "open 2 0 80 80 host"));
    ASSERT_EQ(before + 1, unit.Payloads(16, kOpen).size());
    EXPECT_EQ(request, unit.Payloads(16, kOpen).back());
  }
  // A holds socket 2 now: B is refused at once, nothing on the wire.
  const size_t requests = unit.Payloads(16, kOpen).size();
  EXPECT_EQ("open -3", Call(b, "open 2 0 80 80 host"));
  for (const char* bad : {"open 2 0 65536 80 host", "open 2 0 80 65536 host", "open 2 0 80 0 host",
                          "open 5 0 80 80 host", "open 1 2 80 80 host"}) {
    EXPECT_EQ("open -1", Call(b, bad)) << bad;
  }
  EXPECT_EQ(requests, unit.Payloads(16, kOpen).size());
  unit.Answer(kOpen, 16, kAnswer, {0x05, 0x00});
  EXPECT_EQ("open 0", Call(b, "open 3 1 0 443 h"));  // source port 0 accepted; UDP
  EXPECT_EQ((Bytes{0x05, 0x01, 0x00, 0x00, 0xBB, 0x01, 0x68}), unit.Payloads(16, kOpen).back());

  // Status: 2 stays held, an unknown byte is -2, closed gives the socket up.
  for (const auto& [answer, result] : std::vector<std::pair<Bytes, std::string>>{
           {{0x04, 0x02}, "status 2"}, {{0x04, 0x07}, "status -2"}, {{0x04, 0x00}, "status 0"}}) {
    unit.Answer(kStatusQuery, 16, kStatusAnswer, answer);
    EXPECT_EQ(result, Call(a, "status 2"));
    EXPECT_EQ(Bytes{0x04}, unit.Payloads(16, kStatusQuery).back());
  }
  unit.Answer(kOpen, 16, kAnswer, {0x04, 0x00});
  EXPECT_EQ("open 0", Call(b, "open 2 0 80 80 host"));  // released by A's closed status

  // Closing: only the holder; its socket is free after the unit's 0 or 2.
  EXPECT_EQ("close -3", Call(a, "close 2"));
  unit.Answer(Cmd('$', 'B'), 16, kAnswer, {0x04, 0x01});
  EXPECT_EQ("close -1", Call(b, "close 2"));  // refused: still B's
  EXPECT_EQ("open -3", Call(a, "open 2 0 80 80 host"));
  unit.Answer(Cmd('$', 'B'), 16, kAnswer, {0x04, 0x00});
  EXPECT_EQ("close 0", Call(b, "close 2"));
  EXPECT_EQ(Bytes{0x04}, unit.Payloads(16, Cmd('$', 'B')).back());
  // A is sent B's refused close too and would take it for its own open
  // while it is still on its way: a status round trip comes after it.
  unit.Answer(kStatusQuery, 16, kStatusAnswer, {0x03, 0x00});
  EXPECT_EQ("status 0", Call(a, "status 1"));
  EXPECT_EQ("open 0", Call(a, "open 2 0 80 80 host"));
}

TEST_F(Relay, SocketDataIsStoredAcknowledgedAndSentByTheHolder) {
  Unit& unit = StartUnit();
  RelayUp();
  Program& a = Client();
  Program& b = Client();
  unit.Answer(kOpen, 16, kAnswer, {0x04, 0x00});
  ASSERT_EQ("open 0", Call(a, "open 2 0 80 80 host"));
  EXPECT_EQ("init -1", Call(b, "init"));  // B's library is up, without trip state

  unit.Send(16, kData, {0x04, 0x03, 0x00, 0x61, 0x62, 0x63});
  EXPECT_EQ("wait 0", Call(a, "wait TQV_CMUX_DATA_ON_SOCKET2" + kEventWait));
  EXPECT_EQ("wait 0", Call(a, "wait TQV_CMUX_UDP_TCP_PACKET_RECEIVED" + kEventWait));
  EXPECT_EQ("recv 0 3 616263", Call(a, "recv 2 1500"));
  EXPECT_EQ("recv 0 0 -", Call(a, "recv 2 1500"));
  EXPECT_EQ("recv -1 1499 -", Call(a, "recv 2 1499"));
  ASSERT_TRUE(hu::WaitUntil([&] { return unit.Payloads(16, kAnswer).size() == 1; }));
  EXPECT_EQ((Bytes{0x04, 0x00}), unit.Payloads(16, kAnswer)[0]);  // A's only: B holds nothing

  // A length that does not fit is ignored; of 51 packets the newest 50 stay.
  unit.Send(16, kData, {0x04, 0x05, 0x00, 0x61});
  // One at a time: each packet after the previous one's acknowledgement.
  for (size_t i = 0; i < 51; ++i) {
    unit.Send(16, kData, {0x04, 0x01, 0x00, static_cast<uint8_t>(i)});
    ASSERT_TRUE(hu::WaitUntil([&] { return unit.Payloads(16, kAnswer).size() == 2 + i; })) << i;
  }
  EXPECT_EQ("recv 0 1 01", Call(a, "recv 2 1500"));
  for (int i = 2; i < 51; ++i) Call(a, "recv 2 1500");
  EXPECT_EQ("recv 0 0 -", Call(a, "recv 2 1500"));
  EXPECT_FALSE(hu::WaitUntil([&] { return unit.Payloads(16, kAnswer).size() > 52; }, 300));

  // Sending: 1460 bytes go out as 1463, 1461 are refused, a lost socket is given up.
  unit.Answer(kSend, 16, kAnswer, {0x04, 0x00});
  EXPECT_EQ("sendn 0", Call(a, "sendn 2 1460"));
  ASSERT_EQ(1u, unit.Payloads(16, kSend).size());
  const Bytes sent = unit.Payloads(16, kSend)[0];
  ASSERT_EQ(1463u, sent.size());
  EXPECT_EQ((Bytes{0x04, 0xB4, 0x05, 0x00, 0x01}), Bytes(sent.begin(), sent.begin() + 5));
  EXPECT_EQ("sendn -1", Call(a, "sendn 2 1461"));
  EXPECT_EQ("send -2", Call(b, "send 2 00"));  // not B's
  unit.Answer(kSend, 16, kAnswer, {0x04, 0x02});
  EXPECT_EQ("send -3", Call(a, "send 2 00"));
  EXPECT_EQ("send -2", Call(a, "send 2 00"));  // given up
  // B is sent A's answer 2 too and would take it for its own open while it is
  // still on its way: a status round trip on the same channel comes after it.
  unit.Answer(kStatusQuery, 16, kStatusAnswer, {0x03, 0x00});
  EXPECT_EQ("status 0", Call(b, "status 1"));
  EXPECT_EQ("open 0", Call(b, "open 2 0 80 80 host"));
}

TEST_F(Relay, SocketOfAKilledHolderIsFreeForTheNextProcess) {
  Unit& unit = StartUnit();
  RelayUp();
  unit.Answer(kOpen, 16, kAnswer, {0x04, 0x00});
  Program& a = Client();
  ASSERT_EQ("open 0", Call(a, "open 2 0 80 80 host"));
  Kill(a);
  Program& d = Client();
  EXPECT_EQ("open 0", Call(d, "open 2 0 80 80 host"));
  EXPECT_EQ(2u, unit.Payloads(16, kOpen).size());
}

TEST_F(Relay, SmsReachesEveryClientAndWaitsForABigEnoughBuffer) {
  Unit& unit = StartUnit();
  RelayUp();
  Program& a = Client();
  Program& b = Client();
  Call(a, "init");
  Call(b, "init");
  Bytes sms = Text("+4912345");
  for (uint8_t c : Bytes{0x00, 0x05, 0x00}) sms.push_back(c);
  for (uint8_t c : Text("hello")) sms.push_back(c);
  unit.Send(16, kSms, sms);
  ASSERT_TRUE(hu::WaitUntil([&] { return unit.Payloads(16, kSmsAck).size() == 2; }));
  EXPECT_EQ(Bytes{0x00}, unit.Payloads(16, kSmsAck)[0]);
  EXPECT_EQ("wait 0", Call(a, "wait TQV_CMUX_SMS_RECEIVED" + kEventWait));
  EXPECT_EQ("sms 0 8 2B34393132333435 5 68656C6C6F", Call(a, "sms 255 160"));
  EXPECT_EQ("sms -1 7 - 160 -", Call(b, "sms 7 160"));
  EXPECT_EQ("sms 0 8 2B34393132333435 5 68656C6C6F", Call(b, "sms 255 160"));
  EXPECT_EQ("sms 0 0 - 0 -", Call(b, "sms 255 160"));
}

TEST_F(Relay, TripStateAndUnitFlagsAndGprsFromTheUnitsRecords) {
  Unit& unit = StartUnit();
  RelayUp();
  Program& a = Client();
  EXPECT_EQ("trip -1 0", Call(a, "trip"));
  struct Step {
    int trip;
    const char* event;  // set by this record
  };
  for (const Step s : {Step{0, nullptr}, Step{1, "START"}, Step{0, "END"}, Step{2, "START"}, Step{0, "START"}}) {
    SCOPED_TRACE(s.trip);
    unit.Send(3, kVehicleAnswer, VehicleRecord(23, 7, s.trip));
    ASSERT_TRUE(hu::WaitUntil([&] { return Call(a, "trip") == "trip 0 " + std::to_string(s.trip); }));
    for (const char* e : {"START", "END"}) {
      const bool expected = s.event && std::string(s.event) == e;
      EXPECT_EQ(expected ? "wait 0" : "wait 258",
                Call(a, std::string("wait TQV_CMUX_") + e + "_OF_TRIP " + (expected ? "3000000" : "0")))
          << e;
    }
  }
  // GPRS: the MSISDN from "!A", the operator from the answer "$E", the
  // value from the last vehicle record; fewer than 20 fields make it -2.
  unit.Send(13, Cmd('!', 'A'), Text("a,b,+4917012345"));
  unit.Answer(Cmd('?', 'A'), 13, Cmd('$', 'E'), Text("OperatorX"));
  EXPECT_EQ("gprs 7 9 4F70657261746F7258 11 2B34393137303132333435", Call(a, "gprs 64 64"));
  unit.Send(3, kVehicleData, VehicleRecord(19, 7, 0));
  ASSERT_TRUE(hu::WaitUntil([&] { return Call(a, "gprs 64 64").rfind("gprs -2 ", 0) == 0; }));
  EXPECT_EQ("gprs -1 8 - 64 -", Call(a, "gprs 8 64"));  // the operator name does not fit

  // Unit flags: field 25 = 5 gives 1, 0, 1, 1; the thirteenth is 1.
  unit.Answer(Cmd('?', 'B'), 13, Cmd('!', 'B'), Text("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,5"));
  std::string flags = "01000000000000000100000001000000";
  for (int i = 4; i < 19; ++i) flags += i == 12 ? "01000000" : "00000000";
  EXPECT_EQ("pset 0 " + flags, Call(a, "pset"));
}

}  // namespace
