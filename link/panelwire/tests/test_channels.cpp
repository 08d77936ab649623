// The channel layer without the line: received messages are handed in
// through ReadInfo as Framelink's callback does, and the outgoing thread's
// send function is replaced by a recorder that can hold a message. Each
// test case runs in a process of its own, so each gets a fresh CommProtocol.
#include "test_support.h"

#include <panelwire/comm_protocol.h>

#include <platform/clock.h>

#include <algorithm>
#include <latch>
#include <regex>
#include <set>

namespace {

using namespace pwtest;
using MMI::CommProtocol;
using TAVRIS::CMuxInfo;

// The result points into the caller's payload instead of copying it, so that vector must outlive
// every use of the info. An empty payload gives a null pointer with length 0.
CMuxInfo Info(int ch, uint16_t cmd, Bytes& payload) {
  return CMuxInfo{ch, cmd, static_cast<uint16_t>(payload.size()), payload.empty() ? nullptr : payload.data()};
}

// A reader that records each message with the thread it came on; it can
// be held inside ReadInfo until released.
class Reader : public MMI::CommProtocolReadableBase {
 public:
  struct Got {
    uint16_t cmd;
    Bytes data;
    DWORD thread;
  };
  // The message is recorded and announced before the hold, so WaitCount can see it while the
  // reader is still inside this call. Waiting releases the lock, which lets the test read the
  // record or call Hold(false) meanwhile. The limit of 20 seconds keeps a failed test from hanging
  // its channel thread for good.
  LONG ReadInfo(const CMuxInfo& info) override {
    std::unique_lock<std::mutex> g(lock_);
    got_.push_back({info.cmd, Bytes(info.pData, info.pData + info.length), GetCurrentThreadId()});
    changed_.notify_all();
    if (hold_) changed_.wait_for(g, std::chrono::seconds(20), [&] { return !hold_; });
    return 0;
  }
  void Hold(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    hold_ = on;
    changed_.notify_all();
  }
  // True as soon as at least n messages are there. A test that wants exactly n must also check the
  // size afterwards.
  bool WaitCount(size_t n, int ms) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] { return got_.size() >= n; });
  }
  // Returns a copy taken under the lock, so a test can look through it while the channel threads
  // go on recording.
  std::vector<Got> Got_() {
    std::lock_guard<std::mutex> g(lock_);
    return got_;
  }
  std::vector<uint16_t> Cmds() {
    std::vector<uint16_t> c;
    for (const Got& g : Got_()) c.push_back(g.cmd);
    return c;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Got> got_;
  bool hold_ = false;
};

// Thread ids of the "ChannelQueue" lines of the debug output, in order.
std::vector<DWORD> ChannelThreadIds() {
  // The order matters: the tests use the position in this list as the channel number, so ids[3] is
  // the thread of channel 3.
  std::vector<DWORD> ids;
  const std::wregex line(L"HN MMI: Thread ID: 0x([0-9A-F]{8}) = ChannelQueue\r\n");
  for (const hu::DebugLine& l : hu::DebugCapture::Lines()) {
    std::wsmatch m;
    if (std::regex_match(l.text, m, line)) ids.push_back(static_cast<DWORD>(std::stoul(m[1].str(), nullptr, 16)));
  }
  return ids;
}

using ChannelLayer = DeviceRootTest;

// Two threads race for the first getInstance call. Both must get the same object, and the debug
// output must show one set of threads; a second set would make the list of names too long.
TEST_F(ChannelLayer, FirstInstanceAnnouncesItsThreadsOnceWhicheverThreadAsksFirst) {
  CommProtocol* seen[2] = {};
  std::latch go(2);
  std::thread other([&] {
    // The latch lets neither thread go on until both have arrived, which brings the two first
    // calls as close together as possible.
    go.arrive_and_wait();
    seen[1] = CommProtocol::getInstance();
  });
  go.arrive_and_wait();
  seen[0] = CommProtocol::getInstance();
  other.join();
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(CommProtocol::getInstance(), seen[0]);

  const std::wregex named(L"HN MMI: Thread ID: 0x[0-9A-F]{8} = (ChannelQueue|OutgoingMessageQueueThread)\r\n");
  std::vector<std::wstring> names;
  for (const hu::DebugLine& l : hu::DebugCapture::Lines()) {
    std::wsmatch m;
    if (std::regex_match(l.text, m, named)) names.push_back(m[1].str());
  }
  // The comparison covers order as well as number: 17 channel threads first, the outgoing thread
  // last.
  std::vector<std::wstring> expected(17, L"ChannelQueue");
  expected.push_back(L"OutgoingMessageQueueThread");
  EXPECT_EQ(names, expected);
  const std::vector<DWORD> ids = ChannelThreadIds();
  // A set drops duplicates, so a size of 17 shows that no two channels share a thread.
  EXPECT_EQ(std::set<DWORD>(ids.begin(), ids.end()).size(), 17u);
}

// Checks delivery by channel, the content of the messages and the thread they arrive on. The
// numbers 3 and 8 given to Info are the vehicle and trailer channels subscribed above them.
TEST_F(ChannelLayer, ReadersGetEachMessageOnceOnTheirChannelsOwnThread) {
  CommProtocol* cp = CommProtocol::getInstance();
  Reader a, b;
  EXPECT_FALSE(a.IsEnabled());
  cp->Subscribe(TAVRIS::CMUX_CH_VEHICLE, &a);
  cp->Subscribe(TAVRIS::CMUX_CH_VEHICLE, &a);  // twice: still once
  cp->Subscribe(TAVRIS::CMUX_CH_TRAILER, &b);
  EXPECT_TRUE(a.IsEnabled());

  Bytes p1{1, 2, 3}, p2{}, p3{9};
  cp->ReadInfo(Info(3, Cmd('$', 'A'), p1));
  cp->ReadInfo(Info(8, Cmd('!', 'B'), p3));
  cp->ReadInfo(Info(3, 0xFF01, p2));
  ASSERT_TRUE(a.WaitCount(2, 20000));
  ASSERT_TRUE(b.WaitCount(1, 20000));
  // WaitCount only proves that enough messages came. This pause gives a wrong second delivery,
  // such as one from the double subscription, time to show up in the exact count below.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto got = a.Got_();
  ASSERT_EQ(got.size(), 2u);
  // The first character is the low byte: '$' is 0x24 and 'A' is 0x41, which gives 0x4124.
  EXPECT_EQ(got[0].cmd, 0x4124);
  EXPECT_EQ(got[0].data, p1);
  EXPECT_EQ(got[1].cmd, 0xFF01);
  EXPECT_TRUE(got[1].data.empty());
  EXPECT_EQ(b.Cmds(), (std::vector<uint16_t>{0x4221}));

  // Each channel has its own thread, one of the announced ones, never the
  // caller's.
  const std::vector<DWORD> ids = ChannelThreadIds();
  ASSERT_EQ(ids.size(), 17u);
  EXPECT_EQ(got[0].thread, ids[3]);
  EXPECT_EQ(got[1].thread, ids[3]);
  EXPECT_EQ(b.Got_()[0].thread, ids[8]);
  EXPECT_NE(got[0].thread, GetCurrentThreadId());
}

// The second reader stays subscribed throughout and acts as a witness: once it has a message, the
// channel has worked on it, so a gap in the first reader's list comes from its unsubscription and
// not from a message still on its way.
TEST_F(ChannelLayer, UnsubscribedReadersHearNothingUntilSubscribedAgain) {
  CommProtocol* cp = CommProtocol::getInstance();
  Reader a, other;
  cp->Subscribe(TAVRIS::CMUX_CH_VEHICLE, &a);
  cp->Subscribe(TAVRIS::CMUX_CH_VEHICLE, &other);
  Bytes p{};
  cp->ReadInfo(Info(3, 1, p));
  ASSERT_TRUE(a.WaitCount(1, 20000));

  cp->Unsubscribe(TAVRIS::CMUX_CH_VEHICLE, &a);
  EXPECT_FALSE(a.IsEnabled());
  cp->ReadInfo(Info(3, 2, p));
  // Message 2 must have been handled before the first reader subscribes again, or it could still
  // receive it.
  ASSERT_TRUE(other.WaitCount(2, 20000));
  cp->Subscribe(TAVRIS::CMUX_CH_VEHICLE, &a);
  cp->ReadInfo(Info(3, 3, p));
  ASSERT_TRUE(other.WaitCount(3, 20000));
  ASSERT_TRUE(a.WaitCount(2, 20000));
  EXPECT_EQ(a.Cmds(), (std::vector<uint16_t>{1, 3}));

  // Dropped from the list by a later change, then subscribed afresh.
  Reader late;
  cp->Unsubscribe(TAVRIS::CMUX_CH_VEHICLE, &a);
  cp->Subscribe(TAVRIS::CMUX_CH_VEHICLE, &late);
  cp->ReadInfo(Info(3, 4, p));
  ASSERT_TRUE(late.WaitCount(1, 20000));
  cp->Subscribe(TAVRIS::CMUX_CH_VEHICLE, &a);
  cp->ReadInfo(Info(3, 5, p));
  ASSERT_TRUE(a.WaitCount(3, 20000));
  // Messages 2 and 4 were sent while this reader was unsubscribed. They are lost to it, not
  // delivered later.
  EXPECT_EQ(a.Cmds(), (std::vector<uint16_t>{1, 3, 5}));
  EXPECT_EQ(other.Cmds(), (std::vector<uint16_t>{1, 2, 3, 4, 5}));
}

// Message 1 holds the vehicle channel's thread inside the reader, so message 2 has to wait behind
// it, while message 7 on the trailer channel must still get through.
TEST_F(ChannelLayer, ASlowReaderDelaysOnlyItsOwnChannel) {
  CommProtocol* cp = CommProtocol::getInstance();
  Reader slow, quick;
  cp->Subscribe(TAVRIS::CMUX_CH_VEHICLE, &slow);
  cp->Subscribe(TAVRIS::CMUX_CH_TRAILER, &quick);
  slow.Hold(true);
  Bytes p{};
  cp->ReadInfo(Info(3, 1, p));
  // Makes sure the reader is already held before more is sent; otherwise the test would not show a
  // blocked channel.
  ASSERT_TRUE(slow.WaitCount(1, 20000));
  cp->ReadInfo(Info(3, 2, p));
  cp->ReadInfo(Info(8, 7, p));
  EXPECT_TRUE(quick.WaitCount(1, 20000));
  EXPECT_EQ(slow.Got_().size(), 1u);
  slow.Hold(false);
  EXPECT_TRUE(slow.WaitCount(2, 20000));
}

// ---- the outgoing queue ---------------------------------------------------------------

// Holds the first message handed to Send until released.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool arrived = false;
  bool open = false;
  static Gate& Get() {
    // Never deleted, so the outgoing thread can still use the gate while the process is ending.
    static Gate* g = new Gate;
    return *g;
  }
  // Runs on the outgoing thread in place of the real send function. Only the first message stops
  // here, because arrived stays true afterwards. The lock is given up before the message goes to
  // the recorder.
  static int Send(CMuxInfo* info) {
    Gate& g = Get();
    {
      std::unique_lock<std::mutex> l(g.lock);
      if (!g.arrived) {
        g.arrived = true;
        g.changed.notify_all();
        g.changed.wait_for(l, std::chrono::seconds(20), [&] { return g.open; });
      }
    }
    return Recorder::Send(info);
  }
  bool WaitArrived(int ms) {
    std::unique_lock<std::mutex> l(lock);
    return changed.wait_for(l, std::chrono::milliseconds(ms), [&] { return arrived; });
  }
  void Open() {
    std::lock_guard<std::mutex> l(lock);
    open = true;
    changed.notify_all();
  }
};

// Queues a message whose two bytes hold its index, low byte first, so its place can be checked
// after sending. The bytes are gone when this function returns, so the tests rely on SendCMux
// having taken them over by then.
int Queue(int ch, uint16_t index) {
  Bytes p{static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8)};
  return CommProtocol::getInstance()->SendCMux(Info(ch, Cmd('$', 'B'), p));
}

// Undoes the packing of Queue: index 300 travels as 0x2C, 0x01 and comes back as 0x012C.
uint16_t IndexOf(const Sent& s) { return static_cast<uint16_t>(s.data[0] | s.data[1] << 8); }

// Message 0 is held in the send function while 1 to 4 wait. The five messages of channel 7 are
// queued last, yet must leave right after message 0, and each channel keeps its own order.
TEST_F(ChannelLayer, UpdateChannelMessagesOvertakeTheWaitingOthers) {
  CommProtocol::getInstance()->Outgoing().SetSendFunction(Gate::Send);
  for (uint16_t i = 0; i < 5; ++i) EXPECT_EQ(Queue(3, i), 0);
  // Message 0 must have left the queue before channel 7 is filled, or message 10 could overtake it
  // too and the expected order would not hold.
  ASSERT_TRUE(Gate::Get().WaitArrived(20000));
  for (uint16_t i = 10; i < 15; ++i) EXPECT_EQ(Queue(7, i), 0);
  Gate::Get().Open();
  ASSERT_TRUE(Recorder::Get().WaitCount(10, 20000));
  std::vector<std::pair<int, uint16_t>> order;
  for (const Sent& s : Recorder::Get().Messages()) order.emplace_back(s.ch, IndexOf(s));
  const std::vector<std::pair<int, uint16_t>> expected{{3, 0},  {7, 10}, {7, 11}, {7, 12}, {7, 13},
                                                       {7, 14}, {3, 1},  {3, 2},  {3, 3},  {3, 4}};
  EXPECT_EQ(order, expected);
}

// Message 0 sits in the send function and takes no place in the ring. Of the next 300, messages 1
// to 256 fill it and 257 to 300 are dropped, which makes 44. A dropped message still gives the
// sender 0; only the counter and the debug line tell of it.
TEST_F(ChannelLayer, AFullRingKeepsTheFirst256AndCountsTheDrops) {
  CommProtocol* cp = CommProtocol::getInstance();
  cp->Outgoing().SetSendFunction(Gate::Send);
  EXPECT_EQ(Queue(3, 0), 0);
  ASSERT_TRUE(Gate::Get().WaitArrived(20000));
  for (uint16_t i = 1; i <= 300; ++i) EXPECT_EQ(Queue(3, i), 0);
  EXPECT_EQ(cp->Outgoing().RingB().Dropped(), 44u);
  EXPECT_EQ(cp->Outgoing().RingA().Dropped(), 0u);
  int dropLines = 0;
  for (const hu::DebugLine& l : hu::DebugCapture::Lines()) {
    if (l.text == L"HN MMI: CommProtocol: ring of channel 3 full, message 0x4224 dropped\r\n") ++dropLines;
  }
  EXPECT_EQ(dropLines, 44);

  Gate::Get().Open();
  // 257 is the held message plus the 256 kept in the ring.
  ASSERT_TRUE(Recorder::Get().WaitCount(257, 20000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::vector<Sent> sent = Recorder::Get().Messages();
  ASSERT_EQ(sent.size(), 257u);
  // An unbroken run from 0 to 256 shows that the newest messages were dropped and none of the
  // older ones replaced.
  for (uint16_t i = 0; i < 257; ++i) EXPECT_EQ(IndexOf(sent[i]), i);
}

// ---- digests --------------------------------------------------------------------------

TEST_F(ChannelLayer, DigestsOfFilesAndStreams) {
  const Bytes kb = Pattern(1024, 7);
  const Bytes longer = Pattern(3000, 8);
  WriteBytes(root_ / "tmp/empty.bin", {});
  WriteBytes(root_ / "tmp/abc.txt", {'a', 'b', 'c'});
  WriteBytes(root_ / "tmp/kb.bin", kb);
  WriteBytes(root_ / "tmp/long.bin", longer);
  struct Row {
    const wchar_t* path;
    std::string expected;
  } const files[] = {
      {L"\\tmp\\empty.bin", "d41d8cd98f00b204e9800998ecf8427e"},
      {L"\\tmp\\abc.txt", "900150983cd24fb0d6963f7d28e17f72"},
      {L"\\tmp\\kb.bin", Md5Hex(kb)},
      {L"\\tmp\\long.bin", Md5Hex(longer)},
      {L"\\tmp\\missing.bin", ""},
  };
  for (const Row& r : files) {
    uint8_t digest[16] = {};
    const std::wstring text = CommProtocol::Md5OfFile(r.path, digest);
    EXPECT_EQ(hu::WideToUtf8(text), r.expected) << hu::WideToUtf8(r.path);
    // The missing file is expected to give an empty text, so there is no digest to compare for it.
    if (!r.expected.empty()) {
      EXPECT_EQ(CommProtocol::HexOfDigest(digest), r.expected);
    }
  }

  // A stream from an offset: exactly 1024 octets, an empty range, a range
  // ending inside a block.
  Bytes file(80 + kb.size(), 0xEE);  // sized first: GCC 12 misreads a growing insert
  std::copy(kb.begin(), kb.end(), file.begin() + 80);
  WriteBytes(root_ / "tmp/img.bin", file);
  std::ifstream in(root_ / "tmp/img.bin", std::ios::binary);
  // Offset 80 skips exactly the filler, so the result must equal the digest of the 1024 bytes
  // alone. The same stream serves all three calls, so each has to work from wherever the one
  // before left it.
  EXPECT_EQ(hu::WideToUtf8(CommProtocol::Md5OfStream(in, 80)), Md5Hex(kb));
  EXPECT_EQ(hu::WideToUtf8(CommProtocol::Md5OfStream(in, std::streamoff(file.size()))),
            "d41d8cd98f00b204e9800998ecf8427e");
  // From offset 100, 1004 of the 1104 bytes remain: 15 whole MD5 blocks of 64 and a rest of 44.
  EXPECT_EQ(hu::WideToUtf8(CommProtocol::Md5OfStream(in, 100)), Md5Hex(Bytes(file.begin() + 100, file.end())));
  std::ifstream closed;
  // A stream that was never opened gives an empty text, unlike an empty range, which gives the
  // digest of no bytes.
  EXPECT_TRUE(CommProtocol::Md5OfStream(closed, 0).empty());

  // The values test the formatting: 0x00, 0x01 and 0x0F must keep their leading zero, and bytes
  // from 0x80 up must still give just two lower-case digits.
  const uint8_t digest[16] = {0x00, 0x01, 0x0F, 0x10, 0xA5, 0x5A, 0xF0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0xC3};
  EXPECT_EQ(CommProtocol::HexOfDigest(digest), "00010f10a55af0ff00000000000000c3");
}

}  // namespace

namespace {

// Messages are taken as they come, not at the next 20 ms look: with manual
// time held still, a received and a queued message both go on at once, and
// the layer reports itself settled only once the reader and the send
// function have returned.
std::atomic<int> g_sentCmd{0};
// Called on the outgoing thread while the test reads the value, which is why g_sentCmd is atomic.
int RecordCmd(CMuxInfo* info) {
  g_sentCmd = info->cmd;
  return info->length;
}

TEST_F(ChannelLayer, MessagesGoOnWithoutWaitingForTime) {
  // Manual time is in force before the first getInstance call of this test, and nothing below
  // moves it forward.
  hu::ManualClock clock;
  CommProtocol* cp = CommProtocol::getInstance();
  cp->Outgoing().SetSendFunction(&RecordCmd);
  Reader reader;
  cp->Subscribe(TAVRIS::CMUX_CH_TRACKING, &reader);
  ASSERT_TRUE(clock.Advance(0));
  EXPECT_TRUE(cp->Settled());
  const DWORD start = GetTickCount();

  reader.Hold(true);
  Bytes payload{5};
  cp->ReadInfo(Info(9, Cmd('!', 'T'), payload));
  ASSERT_TRUE(reader.WaitCount(1, 10000));
  EXPECT_FALSE(cp->Settled());  // the channel thread waits for the reader
  reader.Hold(false);
  EXPECT_TRUE(hu::WaitUntil([&] { return cp->Settled(); }));

  cp->SendCMux(Info(9, Cmd('?', 'T'), payload));
  // The command is checked together with Settled, so the wait cannot end on an idle layer that has
  // not yet sent the message.
  EXPECT_TRUE(hu::WaitUntil([&] { return g_sentCmd == Cmd('?', 'T') && cp->Settled(); }));
  EXPECT_EQ(GetTickCount(), start);  // manual time never moved: no 20 ms look was needed
  cp->Unsubscribe(TAVRIS::CMUX_CH_TRACKING, &reader);
}

std::vector<std::pair<int, bool>> g_controls;
int RecordControl(TAVRIS::CMuxChannel channel, bool on) {
  g_controls.emplace_back(channel, on);
  // A recognisable value: getting 42 back from ControlCMux shows that the call reached this
  // function and that its result was passed through.
  return 42;
}

TEST_F(ChannelLayer, ControlGoesToTheReplacedFunctionUntilRestored) {
  CommProtocol* cp = CommProtocol::getInstance();
  cp->SetControlFunction(&RecordControl);
  EXPECT_EQ(cp->ControlCMux(TAVRIS::CMUX_CH_TRACKING, true), 42);
  EXPECT_EQ(cp->ControlCMux(TAVRIS::CMUX_CH_TRAILER, false), 42);
  EXPECT_EQ(g_controls, (std::vector<std::pair<int, bool>>{{9, true}, {8, false}}));
  // Null puts the Framelink function back. The count staying at 2 below shows that the recorder is
  // no longer called.
  cp->SetControlFunction(nullptr);
  EXPECT_NE(cp->ControlCMux(TAVRIS::CMUX_CH_TRACKING, true), 42);  // Framelink, not started
  EXPECT_EQ(g_controls.size(), 2u);
}

}  // namespace
