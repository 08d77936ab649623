// The channel layer and the update transfer over the real link: Framelink
// on a pseudo-terminal linked as <root>/dev/COM3, the telematics unit
// played by the independent test peer. Channel 7 is served by a small
// stand-in of the home screen's update dispatch, which answers every step
// through CommProtocol::SendCMux as the shell does.
#include "test_support.h"

#include <panelwire/comm_protocol.h>
#include <panelwire/mmi_update.h>

#include "mux_peer.h"

#include <regex>

namespace {

using namespace pwtest;
using MMI::CommProtocol;
using MMI::MMIUpdate;
using TAVRIS::CMuxInfo;

// SABM for DLCI 0: flag F9, address 03, control 3F, length 03 (one octet, 1 << 1 | 1), the octet
// 01, FCS, flag. That makes the 7 octets Start reads. The UA below it has length 01, so no
// information octets.
const Bytes kSabm0Driver{0xF9, 0x03, 0x3F, 0x03, 0x01, 0x6E, 0xF9};
const Bytes kUa0{0xF9, 0x03, 0x73, 0x01, 0xD7, 0xF9};

// Cmd puts its first character in the low byte, so this is 0x4021 and travels as 21 40. The chunk
// answer, 0x4121, travels as 21 41.
constexpr uint16_t kAnswer = Cmd('!', '@');
constexpr uint16_t kChunkAnswer = Cmd('!', 'A');

// The shell's channel-7 dispatch, reduced to what the transfer needs.
class UpdateDispatch : public MMI::CommProtocolReadableBase {
 public:
  // The transfer is ended in the destructor body, while the lock and the progress list declared
  // after it still exist. Member destruction alone would run in reverse order and take those
  // first.
  ~UpdateDispatch() override { transfer_.reset(); }

  // Plays both roles of channel 7. The '$' messages drive a reception held in transfer_, while the
  // '!' messages are the unit's answers to a file the MMI sends and go to MMIUpdate's static entry
  // points. Identifiers without a case are ignored.
  LONG ReadInfo(const CMuxInfo& m) override {
    switch (m.cmd) {
      case Cmd('$', 'A'):
        // The old transfer must be gone before the new one is built. With the assignment alone,
        // make_unique would construct the new transfer while the old one was still alive.
        transfer_.reset();
        transfer_ = std::make_unique<MMIUpdate>(m, false);
        Answer(transfer_->IsOK() ? 0 : 1);
        if (transfer_->IsOK()) {
          // A refused start records no progress, so the progress list begins with the 0 of an
          // accepted transfer.
          Progress(transfer_->GetProgress());
        } else {
          transfer_.reset();
        }
        break;
      case Cmd('$', 'D'):
        if (transfer_ && transfer_->IsOK()) {
          const int r = transfer_->Next(m);
          // A negative result means the chunk was refused. Control then falls through to the
          // general answer 1 below, as it does when no transfer is open, and transfer_ is kept so
          // that later chunks and the end are still put to it.
          if (r >= 0) {
            // The chunk number goes back low byte first: 1 becomes 01 00.
            Bytes n{static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8)};
            Send(kChunkAnswer, n);
            Progress(transfer_->GetProgress());
            break;
          }
        }
        Answer(1);
        break;
      case Cmd('$', 'C'):
        // End runs before the transfer is dropped. Without an open transfer it is not called and
        // the answer is 1, so an end message always gets an answer.
        Answer(transfer_ && transfer_->End(m) ? 0 : 1);
        transfer_.reset();
        break;
      case kAnswer:
        // The length is checked before pData is read. An answer of another size is ignored instead
        // of being read past its end.
        if (m.length == 1) MMIUpdate::Response(m.pData[0]);
        break;
      case kChunkAnswer:
        if (m.length == 2) MMIUpdate::Accept(static_cast<unsigned>(m.pData[0] | m.pData[1] << 8));
        break;
      case TAVRIS::CMUX_CMD_CHANNEL_OPENED:
        opened_ = true;
        break;
      default:
        break;
    }
    return 0;
  }

  // The driver's "channel opened" notice reached the channel's reader.
  bool Opened() const { return opened_; }

  std::vector<int> Progresses() {
    // Progress is recorded while messages are dispatched and read from the test's thread, so the
    // list is copied out under the lock.
    std::lock_guard<std::mutex> g(lock_);
    return progress_;
  }

 private:
  void Answer(uint8_t verdict) {
    Bytes b{verdict};
    Send(kAnswer, b);
  }
  void Send(uint16_t cmd, Bytes& payload) {
    // The message points into the payload and owns nothing, which is why Answer and ReadInfo pass
    // a named buffer that lives until SendCMux has returned.
    CMuxInfo info{TAVRIS::CMUX_CH_UPDATE, cmd, static_cast<uint16_t>(payload.size()), payload.data()};
    CommProtocol::getInstance()->SendCMux(info);
  }
  void Progress(int p) {
    std::lock_guard<std::mutex> g(lock_);
    progress_.push_back(p);
  }

  std::unique_ptr<MMIUpdate> transfer_;
  std::mutex lock_;
  std::vector<int> progress_;
  // Atomic because Start polls it from the test's thread while ReadInfo sets it.
  std::atomic<bool> opened_{false};
};

// Holds both ends of the line: the MMI side through the CommProtocol singleton on COM3, the unit
// side through pty_. A test writes frames as the unit and reads what the MMI puts on the line,
// with dispatch_ in between handling channel 7.
class PeerLink : public DeviceRootTest {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "Storage Card");
    // The pseudo-terminal has to exist before Start opens the port. The base class constructor has
    // already made the dev folder for its link.
    pty_ = std::make_unique<peer::Pty>(root_ / "dev/COM3");
    ASSERT_TRUE(pty_->ok());
    hu::SerialStall("COM3", false);
    hu::SerialSetInputs("COM3", true, true, true);
  }
  void TearDown() override {
    // TearDown also runs when SetUp or Start failed, so the link is shut down only if InitCMux
    // succeeded. The dispatch is unsubscribed first because it dies with the fixture, while the
    // CommProtocol singleton lives on.
    if (started_) {
      CommProtocol::getInstance()->Unsubscribe(TAVRIS::CMUX_CH_UPDATE, &dispatch_);
      CommProtocol::getInstance()->ExitCMux();
    }
  }

  // Init, channel 0 and 7 established by SABM/UA, the dispatch subscribed.
  void Start(bool log) {
    CommProtocol* cp = CommProtocol::getInstance();
    ASSERT_EQ(cp->InitCMux(3, 0, log), 0);
    started_ = true;
    ASSERT_EQ(cp->ControlCMux(TAVRIS::CMUX_CH_CONTROL, true), 0);
    ASSERT_EQ(pty_->Read(7, 20000), kSabm0Driver);
    pty_->Write(kUa0);
    // The status has one bit per channel: 1 is channel 0 alone, and 0x81 further down is bit 0
    // plus bit 7, channels 0 and 7.
    ASSERT_TRUE(WaitFor([&] { return cp->StatusCMux() == 1; }, 20000));
    // Subscribed before the channel is opened, so that the driver's "channel opened" notice finds
    // its reader. Subscribing later could miss it, and the last wait would time out.
    cp->Subscribe(TAVRIS::CMUX_CH_UPDATE, &dispatch_);
    ASSERT_EQ(cp->ControlCMux(TAVRIS::CMUX_CH_UPDATE, true), 0);
    auto f = pty_->ReadFrame(20000);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->dlci, 7);
    ASSERT_EQ(f->control, 0x3F);
    // 0x73 is UA with the final bit, the reply to the SABM with the poll bit (0x3F) just checked.
    pty_->Write(peer::Frame(7, 0x73, {}));
    ASSERT_TRUE(WaitFor([&] { return cp->StatusCMux() == 0x81; }, 20000));
    // The status turns before the driver's notice is delivered; a loaded
    // machine can deliver the unit's first messages ahead of it.
    ASSERT_TRUE(WaitFor([&] { return dispatch_.Opened(); }, 20000));
  }

  void UnitSends(uint16_t cmd, const Bytes& payload) { pty_->Write(peer::Ui(7, cmd, payload, pty_->option0)); }

  // The next UI frame on channel 7: its identifier and payload octets as
  // they travel (identifier low byte first).
  Bytes NextFromMmi(int ms = 20000) {
    // Frames of other channels or types are skipped, and each read gets the full timeout again. An
    // empty result means that no frame came in time, so tests compare against it or stop on it.
    for (;;) {
      auto f = pty_->ReadFrame(ms);
      if (!f) return {};
      // 0x13 is UI (0x03) with the poll/final bit (0x10) set.
      if (f->dlci == 7 && f->control == 0x13) {
        EXPECT_TRUE(f->fcsOk);
        return f->info;
      }
    }
  }

  static Bytes Answer(uint8_t verdict) { return {0x21, 0x40, verdict}; }
  static Bytes ChunkAnswer(uint16_t n) { return {0x21, 0x41, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)}; }

  std::unique_ptr<peer::Pty> pty_;
  UpdateDispatch dispatch_;
  bool started_ = false;
};

// ---- sending on a channel that is not established ------------------------------------------

struct DriverSend {
  static std::vector<int>& Results() {
    // Allocated once and never freed, so the list and its lock stay valid for a sending thread
    // that is still running when static objects are destroyed.
    static auto* r = new std::vector<int>;
    return *r;
  }
  static std::mutex& Lock() {
    static auto* m = new std::mutex;
    return *m;
  }
  static int Send(CMuxInfo* info) {
    // The leading :: picks the driver's function; a plain Send would call this member again
    // without end. The result is stored after the call, so a test has to wait for the count and
    // not for the frame.
    const int r = ::Send(info);
    std::lock_guard<std::mutex> g(Lock());
    Results().push_back(r);
    return r;
  }
};

TEST_F(PeerLink, AMessageOnAChannelNotEstablishedGoesToTheDriverWhichDropsIt) {
  Start(false);
  CommProtocol* cp = CommProtocol::getInstance();
  // Installed after Start, so that the two messages below are what gets counted.
  cp->Outgoing().SetSendFunction(DriverSend::Send);
  Bytes p{1, 2};
  // SendCMux returns 0 for both messages, although channel 5 was never established. The difference
  // shows only in what the driver's Send returns.
  EXPECT_EQ(cp->SendCMux(CMuxInfo{5, Cmd('$', 'A'), 2, p.data()}), 0);
  EXPECT_EQ(cp->SendCMux(CMuxInfo{7, Cmd('!', '@'), 2, p.data()}), 0);
  ASSERT_TRUE(WaitFor(
      [] {
        std::lock_guard<std::mutex> g(DriverSend::Lock());
        return DriverSend::Results().size() == 2;
      },
      3000));
  {
    std::lock_guard<std::mutex> g(DriverSend::Lock());
    std::vector<int> results = DriverSend::Results();
    // Sorted so that the check does not depend on which channel's message reached the driver
    // first.
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<int>{0, 2}));  // channel 5: nothing queued; channel 7: 2 octets
  }
  // "!@" travels as 21 40; nothing of channel 5 reaches the line.
  EXPECT_EQ(NextFromMmi(), (Bytes{0x21, 0x40, 1, 2}));
  EXPECT_TRUE(pty_->Drain(300).empty());
}

// ---- the protocol log --------------------------------------------------------------------

struct LogCase {
  const char* name;
  bool log;
  const char* codeBase;
  const char* logFolder;  // relative to the root
  bool oldFiles;          // a full "LogFileCom.txt" and an older "LogOldCom.txt" exist
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class ProtocolLog : public PeerLink, public ::testing::WithParamInterface<LogCase> {
 protected:
  // Runs after the base constructor has set its default code base and before Start, so the case's
  // value is the one in force when the link comes up.
  ProtocolLog() { setenv("HEADUNIT_CODEBASE", GetParam().codeBase, 1); }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  return lines;
}

TEST_P(ProtocolLog, AfterAnFcsErrorEachReceivedMessageWritesThreeLines) {
  const LogCase& c = GetParam();
  const fs::path folder = root_ / c.logFolder;
  fs::create_directories(folder);
  // One byte more than 1 MiB (1048576 + 1). The rotated case expects this content to end up in
  // LogOldCom.txt, replacing the three bytes written there.
  const Bytes full(1048577, 'x');
  if (c.oldFiles) {
    WriteBytes(folder / "LogFileCom.txt", full);
    WriteBytes(folder / "LogOldCom.txt", Bytes{'o', 'l', 'd'});
  }
  Start(c.log);
  Bytes bad = peer::Ui(7, Cmd('$', 'X'), {1, 2, 3}, pty_->option0);
  // The last octet is the closing flag, so the one before it is the FCS. Changing it leaves the
  // frame's shape intact and makes the checksum wrong.
  bad[bad.size() - 2] ^= 0x55;
  pty_->Write(bad);
  UnitSends(Cmd('$', 'X'), {4});
  UnitSends(Cmd('$', 'Y'), {5});
  // Gives the case without a log time to write something wrongly before absence is checked. The
  // other cases poll for their lines anyway.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));

  const fs::path file = folder / "LogFileCom.txt";
  if (!c.log) {
    EXPECT_FALSE(fs::exists(file)) << c.name;
    // The whole tree is searched, since a log written to some other folder would escape the check
    // above.
    for (const auto& e : fs::recursive_directory_iterator(root_.path())) {
      EXPECT_NE(e.path().filename(), "LogFileCom.txt") << e.path();
    }
    return;
  }
  ASSERT_TRUE(WaitFor([&] { return Lines(ReadText(file)).size() >= 6; }, 20000)) << ReadText(file);
  const std::vector<std::string> lines = Lines(ReadText(file));
  ASSERT_EQ(lines.size(), 6u) << ReadText(file);
  const std::regex stamp(R"(\d\d-\d\d \d\d:\d\d:\d\d CommProtocol: (.*))");
  // Three lines for each of the two good messages. The CRC count is 1 in the first group and 0 in
  // the second, so an error is reported once and not added up. The first line of a group ends in a
  // value the test leaves open, hence the prefix comparison there.
  const char* texts[] = {"last Framelink error = ", "Framelink rxOverflow = 0", "Framelink rxCRCError = 1",
                         "last Framelink error = ", "Framelink rxOverflow = 0", "Framelink rxCRCError = 0"};
  for (size_t i = 0; i < 6; ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, stamp)) << lines[i];
    if (i % 3 == 0) {
      EXPECT_EQ(m[1].str().rfind(texts[i], 0), 0u) << lines[i];
    } else {
      EXPECT_EQ(m[1].str(), texts[i]);
    }
  }
  // The day and month come first, in UTC.
  SYSTEMTIME now;
  GetSystemTime(&now);
  char dayMonth[16];
  std::snprintf(dayMonth, sizeof dayMonth, "%02d-%02d", now.wDay, now.wMonth);
  EXPECT_EQ(lines[0].substr(0, 5), dayMonth);
  if (c.oldFiles) {
    EXPECT_EQ(ReadBytes(folder / "LogOldCom.txt"), full);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProtocolLog,
    ::testing::Values(LogCase{"on", true, "\\user\\DUNVEL\\Apps\\MMI\\", "user/DUNVEL/Logs", false},
                      LogCase{"off", false, "\\user\\DUNVEL\\Apps\\MMI\\", "user/DUNVEL/Logs", false},
                      LogCase{"rotated", true, "\\user\\DUNVEL\\Apps\\MMI\\", "user/DUNVEL/Logs", true},
                      LogCase{"noApps", true, "\\user\\DUNVEL\\MMI\\", "Logs", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- package reception ------------------------------------------------------------------

constexpr uint32_t kPackageSize = 1000;

// Pattern is deterministic for a seed, so each call gives the same bytes and tests can compare
// files with a fresh copy.
Bytes Package() { return Pattern(kPackageSize, 42); }

Bytes StartMessage(uint32_t id, uint32_t size, const Bytes& package, const std::string& name,
                   const std::string& version) {
  // The 45 octets are four 32-bit words (16), the raw MD5 (16), the name (9) and the version (4).
  // Shorter texts are padded with zeros; "MMI_ABCDE" fills its field exactly and has no
  // terminator.
  Bytes m(45, 0);
  PutLe32(m, 0, id);
  PutLe32(m, 4, size);
  PutLe32(m, 8, 0x11111111);
  PutLe32(m, 12, 0x22222222);
  Md5Raw(package.data(), package.size(), &m[16]);
  for (size_t i = 0; i < 9 && i < name.size(); ++i) m[32 + i] = static_cast<uint8_t>(name[i]);
  for (size_t i = 0; i < 4 && i < version.size(); ++i) m[41 + i] = static_cast<uint8_t>(version[i]);
  return m;
}

// Chunk n of the package as split 400 / 400 / 200.
Bytes ChunkMessage(uint16_t n, const Bytes& package) {
  // The number comes first, low byte first, then the data. Chunk 2 covers 800 to 1000. From chunk
  // 3 on both bounds are clamped to 1000, leaving a message with a number and no data.
  Bytes m{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
  const size_t from = std::min<size_t>(n * 400u, package.size());
  const size_t to = std::min<size_t>(from + 400, package.size());
  m.insert(m.end(), package.begin() + static_cast<long>(from), package.begin() + static_cast<long>(to));
  return m;
}

Bytes EndMessage(uint32_t id) {
  Bytes m(4);
  PutLe32(m, 0, id);
  return m;
}

std::vector<fs::path> TmpFiles(const fs::path& root) {
  std::vector<fs::path> found;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().extension() == ".tmp") found.push_back(e.path());
  }
  return found;
}

TEST_F(PeerLink, APackageArrivesInChunksAndBecomesItsFinalFile) {
  // Leftovers of earlier transfers: both .tmp files must be gone at the end, while keep.txt must
  // survive.
  WriteBytes(root_ / "user/DUNVEL/Temp/a.cab.tmp", {1});
  WriteBytes(root_ / "user/DUNVEL/Temp/b.hbin.tmp", {2});
  WriteBytes(root_ / "user/DUNVEL/Temp/keep.txt", {3});
  Start(false);
  const Bytes package = Package();
  struct Step {
    uint16_t cmd;
    Bytes payload;
    Bytes answer;
  } const steps[] = {
      {Cmd('$', 'A'), StartMessage(7, kPackageSize, package, "MMI_ABCDE", "0102"), Answer(0)},
      {Cmd('$', 'D'), ChunkMessage(0, package), ChunkAnswer(0)},
      {Cmd('$', 'D'), ChunkMessage(1, package), ChunkAnswer(1)},
      {Cmd('$', 'D'), ChunkMessage(1, package), ChunkAnswer(1)},
      {Cmd('$', 'D'), ChunkMessage(2, package), ChunkAnswer(2)},
      {Cmd('$', 'C'), EndMessage(7), Answer(0)},
  };
  for (const Step& s : steps) {
    UnitSends(s.cmd, s.payload);
    EXPECT_EQ(NextFromMmi(), s.answer);
  }
  EXPECT_EQ(ReadBytes(root_ / "user/DUNVEL/Temp/MMI_SKX_ABCDE_0102.cab"), package);
  EXPECT_TRUE(TmpFiles(root_.path()).empty());
  EXPECT_TRUE(fs::exists(root_ / "user/DUNVEL/Temp/keep.txt"));
  // The start gives 0 and the chunks 400, 800, 800 and 1000 of 1000 bytes. The repeated chunk 1 is
  // answered again but does not count twice, and the end message adds no entry.
  EXPECT_EQ(dispatch_.Progresses(), (std::vector<int>{0, 40, 80, 80, 100}));
  EXPECT_TRUE(MMIUpdate::HasUpdate());
}

// The unit sends small chunks back-to-back without waiting for the
// answers: far more answers wait at once than the driver's send queue
// holds, and every one still reaches the unit, in order.
TEST_F(PeerLink, ABurstOfSmallChunksIsAnsweredChunkByChunk) {
  Start(false);
  const Bytes package = Package();
  UnitSends(Cmd('$', 'A'), StartMessage(7, kPackageSize, package, "MMI_ABCDE", "0102"));
  // The transfer must be open before the burst, otherwise the chunks would be answered with 1 and
  // not with their numbers.
  ASSERT_EQ(NextFromMmi(), Answer(0));
  constexpr size_t kChunk = 5;
  Bytes burst;
  std::vector<Bytes> expected;
  for (uint16_t n = 0; n * kChunk < package.size(); ++n) {
    Bytes chunk(2 + kChunk);
    chunk[0] = static_cast<uint8_t>(n);
    chunk[1] = static_cast<uint8_t>(n >> 8);
    // Copies five bytes each time without clamping, so kChunk must divide the package size: 1000 /
    // 5 gives chunks 0 to 199, the last one from offset 995.
    std::copy_n(package.begin() + static_cast<long>(n * kChunk), kChunk, chunk.begin() + 2);
    const Bytes frame = peer::Ui(7, Cmd('$', 'D'), chunk, pty_->option0);
    burst.insert(burst.end(), frame.begin(), frame.end());
    expected.push_back(ChunkAnswer(n));
  }
  // At the line's pace (115200 baud: about 115 octets per 10 ms), as a
  // unit on the cable would send them.
  for (size_t at = 0; at < burst.size(); at += 115) {
    pty_->Write(Bytes(burst.begin() + static_cast<long>(at),
                      burst.begin() + static_cast<long>(std::min(at + 115, burst.size()))));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<Bytes> answers;
  // Ends at the expected count or at the first timeout, which NextFromMmi reports as an empty
  // message.
  for (Bytes a = NextFromMmi(); !a.empty(); a = NextFromMmi(20000)) {
    answers.push_back(a);
    if (answers.size() == expected.size()) break;
  }
  EXPECT_EQ(answers.size(), expected.size());
  EXPECT_EQ(CommProtocol::getInstance()->CountsCMux(2), 0);  // nothing lost on the way in
  UnitSends(Cmd('$', 'C'), EndMessage(7));
  EXPECT_EQ(NextFromMmi(), Answer(0));
  EXPECT_EQ(ReadBytes(root_ / "user/DUNVEL/Temp/MMI_SKX_ABCDE_0102.cab"), package);
}

struct PackageCase {
  const char* name;
  std::string packageName;
  std::string version;
  std::string systemIni;
  // Chunk numbers in order, then the end's transfer id; -1 = the chunk
  // with one byte changed.
  std::vector<int> chunks;
  // Zero means that no end message is sent, as in the cases whose start is refused.
  uint32_t endId;
  std::vector<Bytes> answers;  // to the start, each chunk and the end
  const char* finalFile;       // in Temp, or nullptr
};

void PrintTo(const PackageCase& c, std::ostream* os) { *os << c.name; }

class PackageVariants : public PeerLink, public ::testing::WithParamInterface<PackageCase> {};

TEST_P(PackageVariants, AnswersAndLeavesOnlyWhatIsComplete) {
  const PackageCase& c = GetParam();
  if (!c.systemIni.empty()) WriteSystemIni(c.systemIni);
  Start(false);
  const Bytes package = Package();
  UnitSends(Cmd('$', 'A'), StartMessage(7, kPackageSize, package, c.packageName, c.version));
  std::vector<Bytes> got{NextFromMmi()};
  for (int n : c.chunks) {
    Bytes chunk = ChunkMessage(static_cast<uint16_t>(n < 0 ? 1 : n), package);
    // Index 10 lies behind the two number octets, so byte 408 of the package changes while the
    // chunk number stays right. The chunk is accepted with its usual answer, and the damage shows
    // only in the 1 given to the end.
    if (n < 0) chunk[10] ^= 0x01;
    UnitSends(Cmd('$', 'D'), chunk);
    got.push_back(NextFromMmi());
  }
  if (c.endId) {
    UnitSends(Cmd('$', 'C'), EndMessage(c.endId));
    got.push_back(NextFromMmi());
  }
  EXPECT_EQ(got, c.answers);
  EXPECT_TRUE(TmpFiles(root_.path()).empty());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(root_ / "user/DUNVEL/Temp")) left.push_back(e.path().filename());
  if (c.finalFile) {
    EXPECT_EQ(left, std::vector<std::string>{c.finalFile});
    EXPECT_EQ(ReadBytes(root_ / "user/DUNVEL/Temp" / c.finalFile), package);
  } else {
    EXPECT_TRUE(left.empty());
  }
  // Nothing left the folder.
  EXPECT_FALSE(fs::exists(root_ / "x12.cab.tmp"));
  // Two levels up from user/DUNVEL/Temp is user, so this is where "..\..\x12" with version 0102
  // would land if the name were followed.
  EXPECT_FALSE(fs::exists(root_ / "user/x12_0102.cab.tmp"));
}

const Bytes A0{0x21, 0x40, 0}, A1{0x21, 0x40, 1};
const Bytes C0{0x21, 0x41, 0, 0}, C1{0x21, 0x41, 1, 0}, C2{0x21, 0x41, 2, 0};

// The two disk cases pin the limit from both sides: 1000 + 524288 = 525288 free bytes are refused
// and one more is enough. In the gap case chunk 3 after 1 spoils the transfer for good, so even
// chunk 2 and a correct end get 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackageVariants,
    ::testing::Values(
        PackageCase{"gap", "MMI_ABCDE", "0102", "", {0, 1, 3, 2}, 7, {A0, C0, C1, A1, A1, A1}, nullptr},
        PackageCase{"wrongEndId", "MMI_ABCDE", "0102", "", {0, 1, 2}, 8, {A0, C0, C1, C2, A1}, nullptr},
        PackageCase{"changedByte", "MMI_ABCDE", "0102", "", {0, -1, 2}, 7, {A0, C0, C1, C2, A1}, nullptr},
        PackageCase{"thirdParty", "TRM000000", "0001", "", {0, 1, 2}, 7, {A0, C0, C1, C2, A0}, "TRM_0001.cab"},
        PackageCase{"noRoom", "MMI_ABCDE", "0102", "disk_free_bytes=525288\n", {}, 0, {A1}, nullptr},
        PackageCase{"roomEnough", "MMI_ABCDE", "0102", "disk_free_bytes=525289\n", {0, 1, 2}, 7,
                    {A0, C0, C1, C2, A0}, "MMI_SKX_ABCDE_0102.cab"},
        PackageCase{"nameLeavesFolder", "..\\..\\x12", "0102", "", {}, 0, {A1}, nullptr},
        PackageCase{"versionLeavesFolder", "MMI_ABCDE", "a/b:", "", {}, 0, {A1}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- firmware sending ---------------------------------------------------------------------

TEST_F(PeerLink, AFirmwareImageGoesOutChunkByChunkAsTheUnitAnswers) {
  Start(false);
  const Image image = MakeImage(Pattern(4000, 9), "V\x01\0x", -2);
  WriteBytes(root_ / "SD Card/Tallyrun-X-y.hbin", image.bytes);
  // The third field is the day of the week, so this is 6 May 2024, 07:08:09. The transfer id is
  // the plain sum of the date and time fields: 2024 + 5 + 6 + 7 + 8 + 9 = 2059.
  SYSTEMTIME set{2024, 5, 1, 6, 7, 8, 9, 0};
  ASSERT_TRUE(SetSystemTime(&set));
  SYSTEMTIME before;
  GetSystemTime(&before);
  EXPECT_FALSE(MMIUpdate::SkxUpdateInProgress());
  ASSERT_TRUE(MMIUpdate::SendFile(L"\\SD Card\\Tallyrun-X-y.hbin", true));
  SYSTEMTIME after;
  GetSystemTime(&after);

  const Bytes start = NextFromMmi();
  ASSERT_GE(start.size(), 6u);
  EXPECT_EQ(start[0], 0x24);
  EXPECT_EQ(start[1], 0x44);
  const uint32_t id = GetLe32(start, 2);
  auto idOf = [](const SYSTEMTIME& t) {
    return uint32_t(t.wYear) + t.wMonth + t.wDay + t.wHour + t.wMinute + t.wSecond;
  };
  // SendFile takes the time somewhere between the two readings, so either sum is accepted in case
  // the second changed during the call.
  EXPECT_TRUE(id == idOf(before) || id == idOf(after)) << id;
  // The size is that of the payload without the 80-byte header. The compile time -2 is expected
  // sign-extended to 64 bits and printed unsigned, 2^64 - 2.
  const std::string text = "FIRMWARE_SIZE=4000;FIRMWARE_CRC=" + std::to_string(image.crc) +
                           ";FIRMWARE_MD5=" + image.md5 + ";SOFTWARE_PART=X;FIRMWARE_CHECKSUM=" +
                           std::to_string(image.checksum) +
                           ";SOFTWARE_VERSION=V\x01;COMPILE_TIME=18446744073709551614";
  Bytes expectedText(text.begin(), text.end());
  expectedText.push_back(0);
  EXPECT_EQ(Bytes(start.begin() + 6, start.end()), expectedText);
  EXPECT_TRUE(MMIUpdate::SkxUpdateInProgress());

  UnitSends(kAnswer, {0});
  // 4000 bytes make two chunks of 2000, and a third without data follows: for n = 2 the offset is
  // 80 + 4000 = 4080, the image's full length, so both bounds meet.
  for (uint16_t n = 0; n < 3; ++n) {
    const Bytes chunk = NextFromMmi();
    ASSERT_GE(chunk.size(), 4u) << n;
    EXPECT_EQ(chunk[0], 0x24);
    EXPECT_EQ(chunk[1], 0x45);
    EXPECT_EQ(chunk[2] | chunk[3] << 8, n);
    const size_t from = 80 + 2000u * n;
    const Bytes expected(image.bytes.begin() + static_cast<long>(std::min(from, image.bytes.size())),
                         image.bytes.begin() + static_cast<long>(std::min(from + 2000, image.bytes.size())));
    EXPECT_EQ(Bytes(chunk.begin() + 4, chunk.end()), expected) << n;
    if (n == 0) {
      EXPECT_TRUE(pty_->Drain(400).empty());  // nothing more before the answer
    }
    // Echoes the chunk number through the dispatch to MMIUpdate::Accept, which lets the next chunk
    // go, or the end message after the empty one.
    UnitSends(kChunkAnswer, {static_cast<uint8_t>(n), 0});
  }
  const Bytes end = NextFromMmi();
  // "$F", then the id from the start message, low byte first, and one closing zero.
  Bytes expectedEnd{0x24, 0x46, 0, 0, 0, 0, 0};
  PutLe32(expectedEnd, 2, id);
  EXPECT_EQ(end, expectedEnd);
  UnitSends(kAnswer, {0});
  // Polled because the unit's last answer is handled on another thread. Until then the update
  // still counts as in progress.
  EXPECT_TRUE(WaitFor([] { return !MMIUpdate::SkxUpdateInProgress(); }, 20000));
  EXPECT_TRUE(pty_->Drain(300).empty());
}

}  // namespace
