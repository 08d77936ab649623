// The mailbox: its block layout and protocol against the raw peer, its
// queue, and its slots when processes come, die and come back. The
// endpoint itself is linked in here for the white-box cases; clients are
// sockclient processes (time-outs 100 times shorter).
#include "socket_test_support.h"

#include "cmux_event_mailbox.h"
#include "tqv_manager.h"

#include <chrono>

namespace {

using namespace socktest;

constexpr uint16_t kAnswer = Cmd('!', '@');

// A server owner whose endpoints the test reaches; it records what they
// dispatch.
class RecordingOwner : public CmuxEventOwner {
 public:
  ~RecordingOwner() override { StopEndpoints(); }
  LONG OnNamedEvent(const TAVRIS::CMuxInfo& info, uint32_t, uint16_t) override {
    std::lock_guard<std::mutex> g(lock);
    seen.push_back(info.cmd);
    return 7;
  }
  CmuxEventMailbox& Endpoint(int i) { return *m_mailboxes[static_cast<size_t>(i)]; }
  void Start() { StartEndpoints(); }
  std::mutex lock;
  std::vector<uint16_t> seen;
};

TAVRIS::CMuxInfo Info(uint16_t cmd, std::vector<uint8_t>& payload, size_t length) {
  return TAVRIS::CMuxInfo{16, cmd, static_cast<uint16_t>(length), length ? payload.data() : nullptr};
}

class Mailbox : public SocketService {};

TEST_F(Mailbox, RequestBlockIsBigEndianAndOnlyTheOwnIdAnswersIt) {
  rawpeer::Peer server(true, 0);
  server.Attach();
  Program& client = Client();
  hu_test::WriteLine(client.child, "open 2 0 80 80 host");
  auto request = server.Receive(20000);
  ASSERT_TRUE(request);
  ASSERT_NE(0u, request->id);
  const Bytes id(request->raw.begin(), request->raw.begin() + 4);
  Bytes expected = id;
  for (uint8_t b : Bytes{0x40, 0x21, 0x10, 0x41, 0x24, 0x00, 0x0A, 0x04, 0x02, 0x50, 0x00, 0x50, 0x00, 0x68, 0x6F, 0x73, 0x74}) {
    expected.push_back(b);
  }
  EXPECT_EQ(expected, request->raw);
  EXPECT_FALSE(server.Receive(0));  // "FULL" released once
  server.Clear();
  ASSERT_TRUE(server.Send(0xFFFFFFFF, kAnswer, 16, kAnswer, {0x04, 0x00}));
  EXPECT_EQ("open 0", Next(client));

  // The same process keeps its id; an answer for another id is not taken.
  hu_test::WriteLine(client.child, "status 2");
  auto status = server.Take(20000);
  ASSERT_TRUE(status);
  EXPECT_EQ(request->id, status->id);
  ASSERT_TRUE(server.Send(request->id + 1, Cmd('!', 'E'), 16, Cmd('!', 'E'), {0x04, 0x02}));
  EXPECT_EQ("status -2", Next(client));
}

TEST_F(Mailbox, OneMessageIsInFlightPerDirection) {
  rawpeer::Peer server(true, 0);
  server.Attach();
  Program& client = Client(1);  // real time: the requests wait while the peer looks
  hu_test::WriteLine(client.child, "par open 1 0 80 80 a | open 2 0 80 80 b | open 3 0 80 80 c");
  std::vector<uint8_t> sockets;
  for (int i = 0; i < 3; ++i) {
    auto b = server.Receive(20000);
    ASSERT_TRUE(b);
    sockets.push_back(b->payload.at(0));
    EXPECT_FALSE(server.Receive(200));  // the next waits for "EMPTY"
    EXPECT_EQ(b->raw, server.Peek()->raw);  // not overwritten meanwhile
    server.Clear();
  }
  std::sort(sockets.begin(), sockets.end());
  EXPECT_EQ((std::vector<uint8_t>{3, 4, 5}), sockets);
  for (uint8_t s : sockets) ASSERT_TRUE(server.Send(0xFFFFFFFF, kAnswer, 16, kAnswer, {s, 0x00}));
  std::vector<std::string> lines;
  for (int i = 0; i < 4; ++i) lines.push_back(Next(client));
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ((std::vector<std::string>{"open 0", "open 0", "open 0", "par done"}), lines);
}

TEST_F(Mailbox, WriteAndReadRules) {
  RecordingOwner owner;  // workers not started: the test calls the endpoint
  CmuxEventMailbox& server = owner.Endpoint(0);
  ASSERT_EQ(0, server.Slot());
  EXPECT_EQ(1, owner.Endpoint(1).Slot());
  EXPECT_EQ(-1, CmuxEventMailbox(false, nullptr).Slot());  // a third server endpoint finds no slot
  rawpeer::Peer client(false, 0);
  std::vector<uint8_t> payload(2000, 0x5A);
  struct Case {
    size_t length;
    bool withPayload;
    LONG result;
    size_t carried;  // payload bytes found in the block; 0: block free
  };
  for (const Case c : {Case{1989, true, 0, 1989}, Case{1990, true, -4, 0}, Case{5, false, -4, 0}, Case{0, false, 0, 0}}) {
    SCOPED_TRACE(c.length);
    auto info = Info(kAnswer, payload, c.length);
    if (!c.withPayload) info.pData = nullptr;
    EXPECT_EQ(c.result, server.WriteCmuxEvent(c.result == 0 ? 0x1234 : 0x1234, info, kAnswer));
    auto block = client.Peek();
    EXPECT_EQ(c.result == 0 ? 0x1234u : 0u, block->id);
    EXPECT_EQ(c.carried, block->payload.size() * (block->id != 0));
    if (block->id) {
      EXPECT_EQ(-3, server.WriteCmuxEvent(0x99, Info(kAnswer, payload, 1), kAnswer));  // not free
      client.Clear();
    }
  }
  // id 0x1234, "!@" and length 300 as big-endian bytes.
  ASSERT_EQ(0, server.WriteCmuxEvent(0x1234, Info(kAnswer, payload, 300), kAnswer));
  const Bytes raw = client.Peek()->raw;
  ASSERT_EQ(311u, raw.size());
  EXPECT_EQ((Bytes{0x00, 0x00, 0x12, 0x34, 0x40, 0x21, 0x10, 0x40, 0x21, 0x01, 0x2C}), Bytes(raw.begin(), raw.begin() + 11));
  client.Clear();

  // Reading: a free block signalled dispatches nothing; a length past the
  // block's end is dropped and the block freed.
  EXPECT_EQ(-2, server.ReadCmuxEvent());
  client.WriteHeaderOnly(0x55, 3000);
  EXPECT_EQ(-2, server.ReadCmuxEvent());
  EXPECT_TRUE(owner.seen.empty());
  ASSERT_TRUE(client.Send(0x55, kAnswer, 16, Cmd('$', 'D'), {1, 2, 3}, 0));
  EXPECT_EQ(7, server.ReadCmuxEvent());
  EXPECT_EQ(std::vector<uint16_t>{Cmd('$', 'D')}, owner.seen);
}

TEST_F(Mailbox, QueueHolds240UntilAClientAttachesAndDropsWhatCannotFit) {
  auto owner = std::make_unique<RecordingOwner>();
  rawpeer::Peer client(false, 0);  // present, not reading yet
  owner->Start();
  CmuxEventMailbox& server = owner->Endpoint(0);
  std::vector<uint8_t> big(2000, 1);
  EXPECT_EQ(0, server.QueueCmuxEvent(0xFFFFFFFF, Info(kAnswer, big, 2000), kAnswer));
  EXPECT_EQ(1u, server.OversizeDrops());
  for (int i = 0; i < 241; ++i) {
    std::vector<uint8_t> n{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
    EXPECT_EQ(0, server.QueueCmuxEvent(0xFFFFFFFF, Info(kAnswer, n, 2), kAnswer));
  }
  client.Attach();
  for (int i = 0; i < 240; ++i) {
    auto b = client.Take(20000);
    ASSERT_TRUE(b) << i;
    ASSERT_EQ((Bytes{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}), b->payload);
  }
  EXPECT_FALSE(client.Take(300));

  // Destroying endpoints whose workers wait ends them at once by their stop
  // event, well before their 10 s idle wait (a loaded machine may be slow).
  const auto start = std::chrono::steady_clock::now();
  owner.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(UnitRecords, FieldsCountEmptyOnesAndNumbersReadLeadingDigits) {
  const std::string text = "12abc,,-7,+3x,";
  const auto fields = SplitFields(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  ASSERT_EQ(5u, fields.size());
  struct Case {
    size_t field;
    int number;
  };
  for (const Case c : {Case{0, 12}, Case{1, 0}, Case{2, -7}, Case{3, 3}, Case{4, 0}}) {
    EXPECT_EQ(c.number, FieldNumber(fields[c.field])) << c.field;
  }
  EXPECT_EQ(2147483647, FieldNumber("99999999999"));
  EXPECT_EQ(1u, SplitFields(nullptr, 0).size());
}

// Slots and dead processes, with Sockbench as the server and the unit
// answering the link-status request on channel 12.
class Slots : public SocketService {
 protected:
  Unit& UnitAnsweringLinkStatus() {
    Unit& unit = StartUnit();
    unit.Answer(Cmd('$', 'A'), 12, Cmd('!', 'A'), {});
    unit.Answer(Cmd('$', 'A'), 16, kAnswer, {0x04, 0x00});
    return unit;
  }
  size_t LinkRequests() { return unit_->Payloads(12, Cmd('$', 'A')).size(); }
};

TEST_F(Slots, AThirdClientIsInertAndAKilledClientsSlotAndSocketGoToTheNext) {
  UnitAnsweringLinkStatus();
  RelayUp();
  Program& a = Client();
  Program& b = Client();
  EXPECT_EQ("cmux 1", Call(a, "cmux"));
  EXPECT_EQ("open 0", Call(a, "open 2 0 80 80 host"));
  EXPECT_EQ("cmux 1", Call(b, "cmux"));
  Program& c = Client(100);
  EXPECT_EQ("cmux -1", Call(c, "cmux"));  // no slot: its request goes nowhere
  EXPECT_EQ(2u, LinkRequests());

  Kill(a);  // idle, after answered requests
  Program& d = Client();
  EXPECT_EQ("cmux 1", Call(d, "cmux"));
  EXPECT_EQ(3u, LinkRequests());
  EXPECT_EQ("open 0", Call(d, "open 2 0 80 80 host"));  // A's socket came back
  EXPECT_EQ(2u, unit_->Payloads(16, Cmd('$', 'A')).size());
}

// The server hands every unit message to every client, so answers to other
// clients' requests keep arriving while a client asks: none may undo its
// own request (turn an answered request into "no answer", or drop its
// answer).
TEST_F(Slots, AnswersForOtherClientsNeverUndoARequest) {
  UnitAnsweringLinkStatus();
  RelayUp();
  Program& a = Client();
  Program& b = Client();
  std::atomic<bool> stop{false};
  std::thread chatter([&] {
    while (!stop) {
      unit_->Send(12, Cmd('!', 'A'), {});
      Sleep(10);
    }
  });
  for (int round = 0; round < 40 && !HasFailure(); ++round) {
    hu_test::WriteLine(a.child, "cmux");
    hu_test::WriteLine(b.child, "cmux");
    EXPECT_EQ("cmux 1", Next(a)) << round;
    EXPECT_EQ("cmux 1", Next(b)) << round;
  }
  stop = true;
  chatter.join();
}

TEST_F(Slots, AnIdleClientIsAnsweredByARestartedServer) {
  UnitAnsweringLinkStatus();
  Program& bench = RelayUp();
  Program& a = Client();
  EXPECT_EQ("cmux 1", Call(a, "cmux"));
  Kill(bench);
  RelayUp();
  EXPECT_EQ("cmux 1", Call(a, "cmux"));
  EXPECT_EQ(2u, LinkRequests());
}

TEST_F(Slots, ClientsStartedBeforeAndAfterTheServerBothTalkAndASecondServerRelaysNothing) {
  UnitAnsweringLinkStatus();
  Program& early = Client();
  EXPECT_EQ("cmux 0", Call(early, "cmux"));
  RelayUp();
  Program& late = Client();
  EXPECT_EQ("cmux 1", Call(early, "cmux"));
  EXPECT_EQ("cmux 1", Call(late, "cmux"));

  // A second Sockbench of the root starts its server without the port: its
  // endpoints find no server slot.
  Program& second = Start("Sockbench");
  const std::string name = "Sockbench." + std::to_string(second.child.pid);
  ASSERT_TRUE(hu::WaitUntil([&] { return Simctl(name, "dialog get 1000") == "Start Server"; }, 20000));
  EXPECT_EQ("OK", Simctl(name, "dialog click 1000"));
  EXPECT_EQ("cmux 1", Call(late, "cmux"));
  EXPECT_EQ(3u, LinkRequests());  // each request reached the unit once
}

}  // namespace
