// Framelink as the channel layer uses it: the built library loaded by name,
// the telematics unit played by an independent peer on a pseudo-terminal
// linked as <root>/dev/COM3. Each test starts and stops the driver; the
// callback records every message with the thread it came on.
#include <framelink/cmux.h>

#include <platform/testing.h>
#include <platform/win32.h>

#include "mux_peer.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using peer::Bytes;
using Steady = std::chrono::steady_clock;

// The library's entry points, looked up by name at run time. The signatures stand here by hand and
// nothing checks them against the library, so a change there has to be repeated here.
struct Api {
  int (*Init)(int, int, CMuxCallback);
  int (*Exit)();
  int (*Send)(TAVRIS::CMuxInfo*);
  int (*Control)(int, int);
  int (*Status)();
  int (*Counts)(int);
  int (*Clear)(int);
  int (*ErrorLog)(unsigned char*);
  int (*GetModem)();
  int (*SetModem)(int);
};

template <class F>
void Bind(HMODULE m, const char* name, F& f) {
  f = reinterpret_cast<F>(GetProcAddress(m, name));
}

const Api& Lib() {
  // Loaded once, on the first call, and kept for the life of the process, so tests in one process
  // share the driver's state. If loading fails every pointer stays null, which SetUp detects
  // through Init.
  static Api api = [] {
    Api a{};
    HMODULE m = LoadLibraryW(L"Framelink");
    if (!m) return a;
    Bind(m, "Init", a.Init);
    Bind(m, "Exit", a.Exit);
    Bind(m, "Send", a.Send);
    Bind(m, "Control", a.Control);
    Bind(m, "Status", a.Status);
    Bind(m, "Counts", a.Counts);
    Bind(m, "Clear", a.Clear);
    Bind(m, "ErrorLog", a.ErrorLog);
    Bind(m, "GetModem", a.GetModem);
    Bind(m, "SetModem", a.SetModem);
    return a;
  }();
  return api;
}

struct Msg {
  int ch;
  uint16_t cmd;
  Bytes data;
  bool operator==(const Msg& o) const { return ch == o.ch && cmd == o.cmd && data == o.data; }
};

// Lets the test framework print readable messages when an expected list and a received one differ.
std::ostream& operator<<(std::ostream& os, const Msg& m) {
  os << "{" << m.ch << ", 0x" << std::hex << m.cmd << std::dec << ",";
  for (uint8_t b : m.data) os << " " << std::hex << int(b) << std::dec;
  return os << "}";
}

// What the callback saw; it can be held on the first UI message of a channel.
struct Recorder {
  // Taken by the methods below and by Callback, which runs on a driver thread. A test that sets
  // holdChannel or reads holding directly has to take it itself.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Msg> messages;
  std::set<std::thread::id> threads;
  // The channel whose first UI message blocks the callback; -1 holds none.
  int holdChannel = -1;
  // Stays true after the first hold until Reset, so later messages of the same channel pass
  // without blocking.
  bool holding = false;
  bool released = false;

  void Reset() {
    std::lock_guard<std::mutex> g(lock);
    messages.clear();
    threads.clear();
    holdChannel = -1;
    holding = released = false;
  }
  size_t Size() {
    std::lock_guard<std::mutex> g(lock);
    return messages.size();
  }
  // Answers true once at least n messages are there, not exactly n, and at once for n = 0.
  // Messages left from an earlier step count as well, which is why the helpers end with Take.
  bool WaitSize(size_t n, int ms) {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, std::chrono::milliseconds(ms), [&] { return messages.size() >= n; });
  }
  std::vector<Msg> Take() {
    std::lock_guard<std::mutex> g(lock);
    std::vector<Msg> out;
    out.swap(messages);
    return out;
  }
  // Sets the flag even when nothing is held, so a hold that starts afterwards ends at once.
  void Release() {
    std::lock_guard<std::mutex> g(lock);
    released = true;
    changed.notify_all();
  }
};

Recorder& Rec() {
  // Never deleted, so a driver thread that is still in the callback while the process ends finds
  // the recorder alive.
  static Recorder* r = new Recorder;
  return *r;
}

// Copies the message, wakes waiting tests and then, for the held channel, blocks the driver's
// calling thread. The wait gives up the lock meanwhile, so the test can look at the recorder and
// call Release.
int Callback(TAVRIS::CMuxInfo* info) {
  Recorder& r = Rec();
  std::unique_lock<std::mutex> g(r.lock);
  r.messages.push_back({info->ch, info->cmd, Bytes(info->pData, info->pData + info->length)});
  r.threads.insert(std::this_thread::get_id());
  r.changed.notify_all();
  // Values from 0xFF00 up are link events such as 0xFF01 for a channel that came up; they must not
  // use up the single hold.
  if (info->ch == r.holdChannel && info->cmd < 0xFF00 && !r.holding) {
    r.holding = true;
    r.changed.wait_for(g, std::chrono::seconds(20), [&] { return r.released; });
  }
  return 0;
}

// The driver's SABM for channel 0 carries one information octet, 0x01. The peer's UA below has
// none, which puts the option at 0 and matches the default of Pty::option0, so ReadFrame checks
// the FCS over the count modulo 256.
const Bytes kSabm0Driver{0xF9, 0x03, 0x3F, 0x03, 0x01, 0x6E, 0xF9};
const Bytes kUa0{0xF9, 0x03, 0x73, 0x01, 0xD7, 0xF9};
const Bytes kSabm0Standard{0xF9, 0x03, 0x3F, 0x01, 0x1C, 0xF9};

// Polls every 5 ms. The last call after the deadline catches a condition that came true during the
// final sleep. The condition may run many times, so one that clears a counter by reading it must
// accept the first value it sees.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  const auto end = Steady::now() + std::chrono::milliseconds(ms);
  while (Steady::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// A missing file gives an empty string, so a test can poll a log that is not written yet. Binary
// mode keeps the CR LF ends that some checks compare.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Link : public ::testing::Test {
 protected:
  // The port link and the log directory have to exist before a test calls Init.
  void SetUp() override {
    fs::create_directories(root_ / "Storage Card");
    pty_ = std::make_unique<peer::Pty>(root_ / "dev/COM3");
    ASSERT_TRUE(pty_->ok());
    ASSERT_NE(Lib().Init, nullptr);
    // A test that fails while the port is stalled never reaches its own call to end the stall, so
    // the simulated port is put into a known state first.
    hu::SerialStall("COM3", false);
    hu::SerialSetInputs("COM3", true, true, true);
    Rec().Reset();
  }
  void TearDown() override {
    // Release comes before Exit: a callback still held would otherwise sit out its 20 second
    // limit. Exit after a test's own Exit does no harm, since a second call also answers 0.
    Rec().Release();
    Lib().Exit();
  }

  // Init, then channel 0 up with the peer's answer.
  void StartLink() {
    ASSERT_EQ(Lib().Init(3, 0, Callback), 0);
    ASSERT_EQ(Lib().Control(0, 1), 0);
    ASSERT_EQ(pty_->Read(7, 20000), kSabm0Driver);
    pty_->Write(kUa0);
    // Status is a mask with one bit per channel, so 1 means channel 0 alone. The event message is
    // awaited separately and then dropped, so that the test starts with an empty recorder.
    ASSERT_TRUE(WaitUntil([] { return Lib().Status() == 1; }, 20000));
    ASSERT_TRUE(Rec().WaitSize(1, 20000));
    Rec().Take();
  }

  // Needs a running link, a closed channel n and an empty recorder, because a leftover message
  // would satisfy the wait below. Opening 5 on top of channel 0 takes Status from 1 to 0x21;
  // comparing the whole mask also shows that no other channel changed.
  void OpenChannel(int n) {
    const int before = Lib().Status();
    ASSERT_EQ(Lib().Control(n, 1), 0);
    auto f = pty_->ReadFrame(20000);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->dlci, n);
    ASSERT_EQ(f->control, 0x3F);
    pty_->Write(peer::Frame(n, 0x73, {}));
    ASSERT_TRUE(WaitUntil([&] { return Lib().Status() == (before | (1 << n)); }, 20000));
    ASSERT_TRUE(Rec().WaitSize(1, 20000));
    Rec().Take();
  }

  // Answers what Send answers: the payload size when accepted, or a code. 0 is ambiguous, since
  // both an unopened channel and an empty payload on an open one give it.
  int SendMsg(int ch, uint16_t cmd, const Bytes& data) {
    TAVRIS::CMuxInfo info{ch, cmd, static_cast<uint16_t>(data.size()), const_cast<uint8_t*>(data.data())};
    return Lib().Send(&info);
  }

  // Declared before pty_ and therefore destroyed after it, so the directory outlives the link that
  // Pty removes from it.
  hu::TempDeviceRoot root_;
  std::unique_ptr<peer::Pty> pty_;
};

TEST_F(Link, StartsSilentAndRepeatsTheSabmUntilTheUnitAnswers) {
  const DWORD t0 = GetTickCount();
  ASSERT_EQ(Lib().Init(3, 0, Callback), 0);
  // Init itself takes at least a second here; the line then stays silent until Control asks for
  // channel 0.
  EXPECT_GE(GetTickCount() - t0, 1000u);
  EXPECT_TRUE(pty_->Drain(300).empty());
  EXPECT_EQ(Lib().Status(), 0);
  ASSERT_EQ(Lib().Control(0, 1), 0);
  ASSERT_EQ(pty_->Read(7, 20000), kSabm0Driver);
  const auto first = Steady::now();
  ASSERT_EQ(pty_->Read(7, 20000), kSabm0Driver);
  // Not before its period; a loaded machine may make it late.
  const double gap = std::chrono::duration<double>(Steady::now() - first).count();
  // Just the lower bound of the repeat period is checked, so a slow machine cannot fail the test.
  EXPECT_GT(gap, 3.0);
  pty_->Write(kUa0);
  ASSERT_TRUE(WaitUntil([] { return Lib().Status() == 1; }, 20000));
  ASSERT_TRUE(Rec().WaitSize(1, 20000));
  EXPECT_EQ(Rec().Take(), (std::vector<Msg>{{0, 0xFF01, {}}}));
  // The callback must not have run on the thread that called Init and Control.
  EXPECT_EQ(Rec().threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(Link, ChannelsOpenOnRequestAndCarryFramedMessages) {
  StartLink();
  const Bytes p{1, 2, 3};
  // The channel is not open yet, so Send answers 0 and nothing reaches the line, neither now nor
  // once the channel is up: the next octets read are the SABM alone.
  EXPECT_EQ(SendMsg(5, 0x4124, p), 0);
  EXPECT_TRUE(pty_->Drain(300).empty());
  ASSERT_EQ(Lib().Control(5, 1), 0);
  ASSERT_EQ(pty_->Read(6, 20000), (Bytes{0xF9, 0x15, 0x3F, 0x01, 0x35, 0xF9}));
  pty_->Write({0xF9, 0x15, 0x73, 0x01, 0xFE, 0xF9});
  ASSERT_TRUE(WaitUntil([] { return Lib().Status() == 0x21; }, 20000));
  ASSERT_TRUE(Rec().WaitSize(1, 20000));
  EXPECT_EQ(Rec().Take(), (std::vector<Msg>{{5, 0xFF01, {}}}));

  EXPECT_EQ(SendMsg(5, 0x4124, p), 3);
  EXPECT_EQ(pty_->Read(11, 20000), (Bytes{0xF9, 0x15, 0x13, 0x0B, 0x24, 0x41, 0x01, 0x02, 0x03, 0x25, 0xF9}));

  struct Row {
    size_t size;
    Bytes lengthOctets;
  } const rows[] = {{125, {0xFF}}, {126, {0x00, 0x01}}, {4080, {0xE4, 0x1F}}};
  for (const Row& r : rows) {
    Bytes payload(r.size);
    // Mixing in the high bits makes neighbouring blocks of 256 differ: index 0 gives 0 and index
    // 256 gives 1. A block that is repeated or moved would show.
    for (size_t i = 0; i < r.size; ++i) payload[i] = static_cast<uint8_t>(i ^ (i >> 8));
    EXPECT_EQ(SendMsg(5, 0x4124, payload), static_cast<int>(r.size));
    // Flag, address, control, length, two octets of cmd, payload, FCS and flag; for 4080 that is
    // 4089.
    const size_t total = 1 + 1 + 1 + r.lengthOctets.size() + 2 + r.size + 2;
    Bytes got = pty_->Read(total, 20000);
    ASSERT_EQ(got.size(), total) << r.size;
    EXPECT_EQ(Bytes(got.begin() + 3, got.begin() + 3 + static_cast<long>(r.lengthOctets.size())), r.lengthOctets);
    // With the option at 0 the FCS of the 4080-octet message covers 4086 modulo 256 = 246 octets;
    // the two shorter ones are covered whole.
    auto f = peer::DecodeFront(got, pty_->option0);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->first.fcsOk);
    EXPECT_EQ(Bytes(f->first.info.begin() + 2, f->first.info.end()), payload) << r.size;
  }
  // An empty payload is still sent: the result counts payload octets and is 0, while a frame with
  // the cmd alone goes out.
  EXPECT_EQ(SendMsg(5, 0x4124, {}), 0);
  EXPECT_EQ(pty_->Read(8, 20000), peer::Ui(5, 0x4124, {}));
}

struct RxRow {
  const char* name;
  Bytes input;
  std::vector<Msg> expected;
  bool fcsError;
  bool leavesAddressState;  // ends with a flag that opens the next frame
};

std::vector<RxRow> RxRows() {
  // The values run from 0x30 to 0x6F, so the long payload holds neither a flag nor a CR.
  Bytes long126(126);
  for (size_t i = 0; i < long126.size(); ++i) long126[i] = static_cast<uint8_t>(0x30 + i % 64);
  // The first two octets of a UI frame become the cmd, low octet first, and the rest is the data:
  // 0x12 0x34 0x56 arrives as cmd 0x3412 with 0x56. Text arrives on channel 0 with cmd 0.
  return {
      {"text", {0x41, 0x54, 0x0D}, {{0, 0, {0x41, 0x54}}}, false, false},
      {"text before a frame",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xF9, 0x15, 0x13, 0x07, 0x21, 0x40, 0x00, 0x06, 0xF9},
       {{0, 0, {0xFF, 0xFF, 0xFF, 0xFF}}, {5, 0x4021, {0x00}}},
       false, false},
      {"UI with C/R set", {0xF9, 0x07, 0x13, 0x07, 0x12, 0x34, 0x56, 0xE2, 0xF9}, {{1, 0x3412, {0x56}}}, false, false},
      {"bad FCS", {0xF9, 0x15, 0x13, 0x07, 0x21, 0x40, 0x00, 0x07, 0xF9}, {}, true, false},
      {"126 octets", peer::Ui(5, 0x4124, long126), {{5, 0x4124, long126}}, false, false},
      {"UIH is text", {0xF9, 0x07, 0xEF, 0x07, 0x12, 0x34, 0x56, 0xD3, 0xF9},
       {{0, 0, {0xEF, 0x07, 0x12, 0x34, 0x56, 0xD3}}}, false, true},
      {"two frames on one flag",
       {0xF9, 0x15, 0x13, 0x07, 0x21, 0x40, 0x00, 0x06, 0xF9, 0x15, 0x13, 0x0B, 0x24, 0x40, 0x78, 0x79, 0x7A, 0xF5, 0xF9},
       {{5, 0x4021, {0x00}}, {0, 0, {0x15, 0x13, 0x0B, 0x24, 0x40, 0x78, 0x79, 0x7A, 0xF5}}},
       false, true},
  };
}

// Octets that take the parser from its address state back to text: an
// invalid header, whose three octets after the address come as text.
const Bytes kResync{0x00, 0x00, 0x00, 0x00, 0x0D};

class LinkReceive : public Link {
 protected:
  // The rows carry frames for channels 1 and 5, so both are opened once and stay open through all
  // rows and cuts.
  void SetUp() override {
    Link::SetUp();
    StartLink();
    OpenChannel(1);
    OpenChannel(5);
  }

  // Writes one row with writer and checks what arrives.
  void Check(const RxRow& row, const std::function<void(const Bytes&)>& writer, const std::string& how) {
    writer(row.input);
    if (row.fcsError) {
      // A bad frame yields no message to wait for, so the error counter is polled instead. Reading
      // Counts(3) clears it, which leaves it at 0 for the next pass.
      EXPECT_TRUE(WaitUntil([] { return Lib().Counts(3) == 1; }, 20000)) << row.name << how;
    } else {
      EXPECT_TRUE(Rec().WaitSize(row.expected.size(), 20000)) << row.name << how;
    }
    // Time for a surplus message to arrive, so that Take would show it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Rec().Take(), row.expected) << row.name << how;
    // Without this the parser would read the first octets of the next row as a header.
    if (row.leavesAddressState) {
      pty_->Write(kResync);
      ASSERT_TRUE(Rec().WaitSize(1, 20000));
      EXPECT_EQ(Rec().Take(), (std::vector<Msg>{{0, 0, {0, 0, 0}}}));
    }
  }
};

TEST_F(LinkReceive, FramesAndTextArriveAsSpecifiedHoweverTheLineCutsThem) {
  for (const RxRow& row : RxRows()) {
    Check(row, [&](const Bytes& b) { pty_->Write(b); }, " whole");
    if (row.fcsError) {
      EXPECT_EQ(Lib().Counts(3), 0);
      unsigned char log[8] = {};
      EXPECT_EQ(Lib().ErrorLog(log), 6);
      EXPECT_EQ(Bytes(log, log + 6), (Bytes{0x15, 0x13, 0x07, 0x06, 0x06, 0x00}));
      // Unlike the counter, the error record survives being read, so a second call answers 6
      // again.
      EXPECT_EQ(Lib().ErrorLog(log), 6);
    } else if (std::string(row.name) == "UIH is text") {
      EXPECT_EQ(Lib().Counts(3), 0);
    }
  }
  for (const RxRow& row : RxRows()) {
    Check(row, [&](const Bytes& b) {
      for (uint8_t o : b) {
        pty_->Write({o});
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }, " octet by octet");
  }
  for (const RxRow& row : RxRows()) {
    if (row.input.size() > 40) continue;  // the long row is covered octet by octet
    // Tries every split into two writes: a row of 9 octets gives 8 cuts. The pause between the
    // writes lets the driver read the halves separately.
    for (size_t cut = 1; cut < row.input.size(); ++cut) {
      Check(row, [&](const Bytes& b) {
        pty_->Write(Bytes(b.begin(), b.begin() + static_cast<long>(cut)));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        pty_->Write(Bytes(b.begin() + static_cast<long>(cut), b.end()));
      }, " cut at " + std::to_string(cut));
    }
  }
}

TEST_F(Link, ResultCodesBeforeAndAfterInit) {
  // A fresh process: nothing has been initialised yet.
  const Api& l = Lib();
  TAVRIS::CMuxInfo info{5, 0x4124, 0, nullptr};
  EXPECT_EQ(l.Send(&info), 0);
  EXPECT_EQ(l.Control(0, 1), 0);
  EXPECT_EQ(l.Status(), 0);
  EXPECT_EQ(l.Counts(0), 0);
  // An unknown counter answers -1 even before Init, where the known one answers 0.
  EXPECT_EQ(l.Counts(7), -1);
  EXPECT_EQ(l.Clear(0), -5);
  unsigned char log[6];
  EXPECT_EQ(l.ErrorLog(log), 0);
  EXPECT_EQ(l.GetModem(), 0);

  EXPECT_EQ(l.Init(0, 0, Callback), 2);
  EXPECT_EQ(l.Init(30, 0, Callback), 2);
  ASSERT_EQ(l.Init(3, 0, Callback), 0);
  // No channel is open yet, so -3 instead of the 0 of an unopened channel shows that the range is
  // checked first. The same holds for the length below, one octet above the 4080 that another test
  // sends.
  for (int ch : {17, -1}) {
    info.ch = ch;
    EXPECT_EQ(l.Send(&info), -3) << ch;
  }
  std::vector<uint8_t> big(4081);
  TAVRIS::CMuxInfo tooLong{0, 0, 4081, big.data()};
  EXPECT_EQ(l.Send(&tooLong), -3);
  EXPECT_EQ(l.Clear(17), -3);
  EXPECT_EQ(l.Clear(-1), -3);
  EXPECT_EQ(l.Control(-1, 1), -3);
  EXPECT_EQ(l.Control(17, 1), -3);
  EXPECT_EQ(l.Exit(), 0);
  EXPECT_EQ(l.Exit(), 0);
  // After Exit, Clear answers as it did before the first Init, and the StartLink below shows that
  // the driver can be started again.
  EXPECT_EQ(l.Clear(0), -5);
  StartLink();
}

TEST_F(Link, ClearZeroRestartsTheLinkAndClearNDropsOnlyItsQueue) {
  StartLink();
  OpenChannel(7);
  OpenChannel(12);
  // Channel 0 and both open channels are reported down in ascending order. The driver then sends
  // the SABM again without a new Control call, but channel 7 has to be opened anew.
  ASSERT_EQ(Lib().Clear(0), 0);
  ASSERT_TRUE(Rec().WaitSize(3, 20000));
  EXPECT_EQ(Rec().Take(), (std::vector<Msg>{{0, 0xFF00, {}}, {7, 0xFF00, {}}, {12, 0xFF00, {}}}));
  EXPECT_EQ(pty_->Read(7, 20000), kSabm0Driver);
  pty_->Write(kUa0);
  ASSERT_TRUE(WaitUntil([] { return Lib().Status() == 1; }, 20000));
  OpenChannel(5);
  OpenChannel(7);
  Rec().Take();

  hu::SerialStall("COM3", true);
  const Bytes big(1000, 0x55);
  ASSERT_EQ(SendMsg(5, 0x4124, big), 1000);
  ASSERT_EQ(SendMsg(5, 0x4124, big), 1000);
  // Both leave the queue: the ring and the transmit buffer hold them.
  ASSERT_TRUE(WaitUntil([] { return Lib().Counts(0) == 0; }, 20000));
  // With the port stalled these four stay queued, two for each channel. Clear(5) takes out its
  // two; the two already past the queue are beyond its reach and still go out first.
  ASSERT_EQ(SendMsg(7, 0x4141, {0x0A}), 1);
  ASSERT_EQ(SendMsg(5, 0x4124, big), 1000);
  ASSERT_EQ(SendMsg(7, 0x4242, {0x0B}), 1);
  ASSERT_EQ(SendMsg(5, 0x4124, big), 1000);
  EXPECT_EQ(Lib().Counts(0), 4);
  EXPECT_EQ(Lib().Clear(5), 0);
  EXPECT_EQ(Lib().Counts(0), 2);
  hu::SerialStall("COM3", false);
  // Collects frames until none arrives for 1500 ms, each as its channel and cmd, the low octet
  // first.
  std::vector<std::pair<int, uint16_t>> frames;
  while (auto f = pty_->ReadFrame(1500)) frames.push_back({f->dlci, static_cast<uint16_t>(f->info[0] | f->info[1] << 8)});
  EXPECT_EQ(frames, (std::vector<std::pair<int, uint16_t>>{{5, 0x4124}, {5, 0x4124}, {7, 0x4141}, {7, 0x4242}}));
}

TEST_F(Link, AFullSendQueueAnswersMinus6AndLosesNothingItAccepted) {
  StartLink();
  OpenChannel(5);
  hu::SerialStall("COM3", true);
  std::vector<Bytes> accepted;
  int rc = 0;
  // 60 is more than the queue takes, so the loop ends at the first refusal.
  for (int i = 0; i < 60; ++i) {
    Bytes payload(1000, static_cast<uint8_t>(i));
    payload[0] = static_cast<uint8_t>(0xA0 + i);
    rc = SendMsg(5, 0x4124, payload);
    if (rc != 1000) break;
    accepted.push_back(payload);
  }
  EXPECT_EQ(rc, -6);
  EXPECT_EQ(Lib().Counts(0), 34);
  // The 34 queued messages, plus up to two that had already left the queue for the ring and the
  // transmit buffer.
  EXPECT_GE(accepted.size(), 34u);
  EXPECT_LE(accepted.size(), 36u);
  hu::SerialStall("COM3", false);
  // What was accepted arrives complete and in order. The final read shows that the refused message
  // was not sent after all.
  for (size_t i = 0; i < accepted.size(); ++i) {
    auto f = pty_->ReadFrame(20000);
    ASSERT_TRUE(f) << i;
    EXPECT_TRUE(f->fcsOk);
    EXPECT_EQ(Bytes(f->info.begin() + 2, f->info.end()), accepted[i]) << i;
  }
  EXPECT_FALSE(pty_->ReadFrame(300));
}

TEST_F(Link, AFullReceiveQueueCountsAndReportsTheLostMessages) {
  StartLink();
  OpenChannel(5);
  {
    std::lock_guard<std::mutex> g(Rec().lock);
    Rec().holdChannel = 5;
  }
  pty_->Write(peer::Ui(5, 0x4124, {1}));
  // The callback has to be blocked before the rest is written, or some messages would be delivered
  // instead of queued and the counts below would not hold.
  ASSERT_TRUE(WaitUntil([] {
    std::lock_guard<std::mutex> g(Rec().lock);
    return Rec().holding;
  }, 20000));
  // 59 messages follow the held one; 51 fit the queue and 8 are lost.
  for (int i = 2; i <= 60; ++i) pty_->Write(peer::Ui(5, 0x4124, {static_cast<uint8_t>(i)}));
  ASSERT_TRUE(WaitUntil([] { return Lib().Counts(1) == 51; }, 20000));
  // The eighth overflow's report follows its count; then a while in which
  // no further message may be queued or counted.
  const fs::path cmuxLog = root_ / "Storage Card/LogFileCMux.txt";
  ASSERT_TRUE(WaitUntil([&] { return ReadText(cmuxLog).find("Overflow=8 channel=5") != std::string::npos; }, 20000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Lib().Counts(1), 51);
  EXPECT_EQ(Lib().Counts(2), 8);
  // Reading the overflow counter clears it.
  EXPECT_EQ(Lib().Counts(2), 0);
  Rec().Release();
  // The held message and the 51 queued ones make 52. They must be numbers 1 to 52, so the newest
  // messages are the ones lost, not the oldest.
  ASSERT_TRUE(Rec().WaitSize(52, 20000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<Msg> got = Rec().Take();
  ASSERT_EQ(got.size(), 52u);
  for (int i = 1; i <= 52; ++i) EXPECT_EQ(got[static_cast<size_t>(i - 1)], (Msg{5, 0x4124, {static_cast<uint8_t>(i)}}));
  const std::string log = ReadText(root_ / "Storage Card/LogFileCMux.txt");
  size_t lines = 0;
  for (size_t at = log.find("Overflow="); at != std::string::npos; at = log.find("Overflow=", at + 1)) ++lines;
  EXPECT_EQ(lines, 8u);
  EXPECT_NE(log.find("CMuxManager WARNING CONFIG Overflow=8 channel=5 length=1\r\n"), std::string::npos);
}

TEST_F(Link, TheUnitsOwnHandshakesAreAnswered) {
  StartLink();
  pty_->Write(peer::Frame(7, 0x3F, {}));
  EXPECT_EQ(pty_->Read(6, 20000), (Bytes{0xF9, 0x1D, 0x73, 0x01, 0xBB, 0xF9}));
  ASSERT_TRUE(Rec().WaitSize(1, 20000));
  EXPECT_EQ(Rec().Take(), (std::vector<Msg>{{7, 0xFF01, {}}}));
  ASSERT_EQ(Lib().Control(7, 0), 0);
  auto disc = pty_->ReadFrame(20000);
  ASSERT_TRUE(disc);
  EXPECT_EQ(disc->control, 0x53);
  pty_->Write(peer::Frame(7, 0x73, {}));
  ASSERT_TRUE(WaitUntil([] { return Lib().Status() == 1; }, 20000));
  // The closing event is not checked, just awaited and dropped, so that it cannot mix with the
  // lists compared later.
  Rec().WaitSize(1, 20000);
  Rec().Take();

  OpenChannel(5);
  // The unit starts channel 0 again while the link is up. The driver answers with a UA, sends a
  // SABM for channel 5 unasked and reports 5 down; Status stays 1 because the peer leaves that
  // SABM unanswered.
  pty_->Write(kSabm0Standard);
  EXPECT_EQ(pty_->Read(6, 20000), kUa0);
  EXPECT_EQ(pty_->Read(6, 20000), (Bytes{0xF9, 0x15, 0x3F, 0x01, 0x35, 0xF9}));
  ASSERT_TRUE(Rec().WaitSize(1, 20000));
  EXPECT_EQ(Rec().Take(), (std::vector<Msg>{{5, 0xFF00, {}}}));
  EXPECT_EQ(Lib().Status(), 1);

  // A UA with no handshake pending (after the deadline lapsed) changes nothing.
  pty_->Write(peer::Frame(9, 0x73, {}));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Lib().Status(), 1);
  // Channel 0 off sends no DISC.
  ASSERT_EQ(Lib().Control(0, 0), 0);
  Bytes after = pty_->Drain(4500);
  // A DISC has its control octet 0x53 two places after the flag. The bound i + 2 also covers an
  // empty or very short capture.
  for (size_t i = 0; i + 2 < after.size(); ++i) EXPECT_FALSE(after[i] == 0xF9 && after[i + 2] == 0x53) << i;
}

TEST_F(Link, ModemLinesFollowSetModemAndThePort) {
  ASSERT_EQ(Lib().Init(3, 0, Callback), 0);
  const std::string journal = ReadText(root_ / ".sim/serial/calls.log");
  EXPECT_NE(journal.find(" DTR COM3 off -> 1"), std::string::npos) << journal;
  EXPECT_NE(journal.find(" RTS COM3 on -> 1"), std::string::npos);
  struct Row {
    int lines;
    bool dtr, rts;
  } const rows[] = {{3, true, true}, {0, false, false}, {2, true, false}, {1, false, true}};
  // Bit 1 (value 2) drives DTR and bit 0 (value 1) drives RTS.
  for (const Row& r : rows) {
    EXPECT_EQ(Lib().SetModem(r.lines), 0);
    EXPECT_EQ(hu::SerialLines("COM3").dtr, r.dtr) << r.lines;
    EXPECT_EQ(hu::SerialLines("COM3").rts, r.rts) << r.lines;
  }
  // All three inputs on give 0x1C; switching the first one off takes away 0x04 and leaves 0x18.
  EXPECT_EQ(Lib().GetModem(), 0x1C);
  hu::SerialSetInputs("COM3", false, true, true);
  EXPECT_EQ(Lib().GetModem(), 0x18);
  pty_->Unlink();
  EXPECT_TRUE(WaitUntil([] { return Lib().GetModem() == -4; }, 30000));
}

TEST_F(Link, ThePortClosesWhenRemovedAndReopensWhenItReturns) {
  ASSERT_EQ(Lib().Init(3, 0, Callback), 0);
  ASSERT_EQ(Lib().Control(0, 1), 0);
  ASSERT_EQ(pty_->Read(7, 20000), kSabm0Driver);
  pty_->Unlink();
  // Waits until the driver has closed the port, so that the second pseudo-terminal meets a reopen
  // and not the old handle.
  ASSERT_TRUE(WaitUntil([&] { return ReadText(root_ / ".sim/serial/calls.log").find(" CloseHandle COM3") !=
                                     std::string::npos; }, 30000));
  EXPECT_EQ(Lib().GetModem(), -4);
  // Needs the Unlink above, since Pty cannot create a link that already exists. The driver repeats
  // its SABM on the new port without another call.
  peer::Pty second(root_ / "dev/COM3");
  ASSERT_TRUE(second.ok());
  Bytes got = second.Read(7, 30000);
  EXPECT_EQ(got, kSabm0Driver);
  EXPECT_EQ(Lib().GetModem(), 0x1C);
}

TEST_F(Link, WithTheComPortGateThePortWaitsForItsArrival) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ostravelt\\ThirdPartyApp\\HARBINET", 0, nullptr, 0, 0,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The value is written before Init and names the same port that Init is given.
  const DWORD port = 3;
  ASSERT_EQ(RegSetValueExW(key, L"ComPort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port), sizeof port),
            ERROR_SUCCESS);
  RegCloseKey(key);
  pty_->Unlink();
  // Init and Control both answer 0 although the port does not exist; GetModem answers -4 until it
  // arrives. The request for channel 0 is kept, and its SABM goes out once the link appears.
  ASSERT_EQ(Lib().Init(3, 0, Callback), 0);
  ASSERT_EQ(Lib().Control(0, 1), 0);
  EXPECT_EQ(Lib().GetModem(), -4);
  peer::Pty arrived(root_ / "dev/COM3");
  ASSERT_TRUE(arrived.ok());
  EXPECT_EQ(arrived.Read(7, 20000), kSabm0Driver);
}

TEST_F(Link, TheLogFileHoldsTheMainLoopsStartAndStop) {
  ASSERT_EQ(Lib().Init(3, 0, Callback), 0);
  const fs::path file = root_ / "Storage Card/LogFileCMux.txt";
  // Exit has to wait for this line, or the loop might be stopped before it logged its start.
  ASSERT_TRUE(WaitUntil([&] { return ReadText(file).find("Main Thread starts running.") != std::string::npos; }, 20000));
  ASSERT_EQ(Lib().Exit(), 0);
  const std::string log = ReadText(file);
  // The match refers into log, so log must stay alive and unchanged while m is used.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("(\\d{12}) TaskManager EVENT DEVELOP Main Thread starts running\\.\r\n")))
      << log;
  EXPECT_NE(log.find(" TaskManager EVENT DEVELOP Main Thread stopped.\r\n"), std::string::npos);
  EXPECT_EQ(log.find("AddTask context=1"), std::string::npos);
  SYSTEMTIME st;
  GetSystemTime(&st);
  char now[40];
  snprintf(now, sizeof now, "%02d%02d%02d%02d%02d%02d", st.wYear % 100, st.wMonth, st.wDay, st.wHour, st.wMinute,
           st.wSecond);
  const std::string stamp = m[1];
  // The stamp is two digits each for year, month, day, hour, minute and second. This counts from
  // the day on: day 02 at 01:00:00 gives 172800 + 3600 = 176400. Year and month are compared as
  // text below.
  auto toSeconds = [](const std::string& t) {
    return std::stoll(t.substr(4, 2)) * 86400 + std::stoll(t.substr(6, 2)) * 3600 + std::stoll(t.substr(8, 2)) * 60 +
           std::stoll(t.substr(10, 2));
  };
  EXPECT_LE(std::llabs(toSeconds(now) - toSeconds(stamp)), 4) << stamp << " " << now;
  EXPECT_EQ(stamp.substr(0, 4), std::string(now).substr(0, 4));
}

// Exit comes before any channel is requested. Three rounds show that each stop leaves the driver
// fit for another Init.
TEST_F(Link, ExitRightAfterInitStopsEveryThread) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Lib().Init(3, 0, Callback), 0);
    EXPECT_EQ(Lib().Exit(), 0);
  }
}

TEST(FramelinkLibrary, OnlyTheTenFunctionsAreExported) {
  const char* env = std::getenv("HEADUNIT_LIBPATH");
  // Without the variable the library is looked for next to the program's directory: for
  // <dir>/bin/test that is <dir>/lib/libFramelink.so.
  fs::path file = env ? fs::path(env) / "libFramelink.so"
                      : fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "lib/libFramelink.so";
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Elf64_Ehdr eh;
  ASSERT_GE(image.size(), sizeof eh);
  std::memcpy(&eh, image.data(), sizeof eh);
  // Copies the header out instead of casting, since an offset in the string need not be aligned
  // for the structure.
  auto section = [&](size_t k) {
    Elf64_Shdr sh;
    std::memcpy(&sh, image.data() + eh.e_shoff + k * eh.e_shentsize, sizeof sh);
    return sh;
  };
  std::set<std::string> names;
  for (size_t k = 0; k < eh.e_shnum; ++k) {
    const Elf64_Shdr sh = section(k);
    if (sh.sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr strings = section(sh.sh_link);
    // Starts at the second entry, because entry 0 of an ELF symbol table is reserved. The
    // section's sh_link gives the table that holds the names.
    for (size_t off = sh.sh_entsize; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sh.sh_entsize) {
      Elf64_Sym sym;
      std::memcpy(&sym, image.data() + sh.sh_offset + off, sizeof sym);
      const int bind = ELF64_ST_BIND(sym.st_info);
      // Leaves out imported and local symbols. Weak ones count, so an inline or template function
      // that leaks out of the library fails the test.
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      names.insert(image.data() + strings.sh_offset + sym.st_name);
    }
  }
  // The sets must be equal, so an additional export fails just like a missing one.
  EXPECT_EQ(names, (std::set<std::string>{"Init", "Exit", "Send", "Control", "Status", "Counts", "Clear", "ErrorLog",
                                          "GetModem", "SetModem"}));
}

}  // namespace
