// The update transfer without the line: firmware images and their checks,
// the send thread driven by a recorder standing in for Framelink's Send,
// the receiving object's limits, the ready checks and the CAB installer on
// a device root. What needs a scaled clock runs in panelwire_child.
#include "test_support.h"

#include <panelwire/comm_protocol.h>
#include <panelwire/mmi_update.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

// Drives MMIUpdate in both directions, and the package checks around it. The sending tests write
// an image below the device root, start it with SendFile and read from Recorder what would have
// gone to the line; a hook plays the unit by calling Response and Accept. The receiving tests
// build payloads by hand and feed them to MMIUpdate objects. The running transfer and the recorder
// are reached through static calls, so code in the same process shares them. Cases that need their
// own environment go through RunChild, which gives back a wait status and the captured output.
extern char** environ;

namespace {

using namespace pwtest;
using MMI::CommProtocol;
using MMI::FirmwareHeader;
using MMI::MMIUpdate;
using TAVRIS::CMuxInfo;

// Runs panelwire_child with extra environment entries; its stdout and exit
// status. The child is bounded by `ms` of host time.
std::pair<int, std::string> RunChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                     int ms) {
  // posix_spawn takes arrays of pointers, so the strings are copied first and must not change
  // until the call. Both arrays end with a null entry, which marks their length.
  std::vector<std::string> envCopy;
  for (char** e = environ; *e; ++e) envCopy.emplace_back(*e);
  envCopy.insert(envCopy.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = hu::TestProgram("panelwire_child").string();
  std::vector<std::string> argCopy = args;
  std::vector<char*> argv{program.data()};
  for (std::string& a : argCopy) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  // A status of -1 stands for a child that never started. WIFEXITED is false for it on Linux, so a
  // caller cannot take it for exit code 0.
  if (pipe(fds) != 0) return {-1, ""};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);  // only as stdout, so nothing it starts holds it
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go before the loop: while it is open, read never sees the end of
  // the output and the loop would last until the deadline.
  close(fds[1]);
  std::string out;
  if (spawned == 0) {
    // One deadline covers the whole run, so a child that keeps printing does not extend it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[256];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fds[0], POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        // Reached on a timeout or a poll error. The pid still belongs to the child, because only
        // the waitpid below reaps it; the status then tells of a signal instead of an exit code.
        kill(pid, SIGKILL);
        break;
      }
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
  }
  close(fds[0]);
  int status = -1;
  if (spawned == 0) waitpid(pid, &status, 0);
  return {status, out};
}

// ---- the image's sums ---------------------------------------------------------------

TEST(FirmwareSums, CrcAndChecksumFollowTheImageFormat) {
  const uint32_t* t = FirmwareHeader::CrcTable();
  EXPECT_EQ(t[0], 0u);
  EXPECT_EQ(t[1], 0xF6DC4190u);
  EXPECT_EQ(t[128], 0xF49DEBD0u);
  EXPECT_EQ(t[255], 0x58E94D60u);
  // The test's own bit-by-bit table agrees.
  EXPECT_EQ(CrcEntry(1), 0xF6DC4190u);
  EXPECT_EQ(CrcEntry(255), 0x58E94D60u);

  // WordChecksum is the negated sum of the little-endian words, modulo 2^32. For {1, 2, 3, 4, 5}
  // the words are 0x04030201 and 5, so the result is 0 - 0x04030206 = 0xFBFCFDFA. The CRC of a
  // single word is the word itself, and it stays 0 when there is no whole word.
  struct Row {
    Bytes payload;
    uint32_t crc;
    uint32_t checksum;
  } const rows[] = {
      {{0, 1, 2, 3, 4, 5, 6, 7}, 0x549A0C97u, 0u - 0x03020100u - 0x07060504u},
      {{1, 2, 3, 4}, 0x04030201u, 0u - 0x04030201u},
      {{1, 2, 3, 4, 5}, 0x04030201u, 0u - 0x04030201u - 5u},  // a short last word: zeros, no CRC round
      {{9, 9}, 0u, 0u - 0x0909u},
      {{}, 0u, 0u},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(FirmwareHeader::Crc(r.payload.data(), r.payload.size()), r.crc);
    EXPECT_EQ(FirmwareHeader::WordChecksum(r.payload.data(), r.payload.size()), r.checksum);
  }
  const Bytes big = Pattern(4000, 3);
  EXPECT_EQ(FirmwareHeader::Crc(big.data(), big.size()), ImageCrc(big));
}

// ---- sending firmware -----------------------------------------------------------------

class FirmwareSend : public DeviceRootTest {
 protected:
  // CommProtocol is one shared instance, so setting the function here redirects whatever the send
  // thread queues.
  FirmwareSend() { CommProtocol::getInstance()->Outgoing().SetSendFunction(Recorder::Send); }
  // A hook left in place would go on answering the transfers of the next test.
  ~FirmwareSend() override { Recorder::Get().SetHook(nullptr); }
};

// One way to damage a good image. With fixCheckByte the check byte is recomputed after the damage,
// so the refusal has to come from the named check and not from the check byte.
struct ImageCase {
  const char* name;
  std::function<void(Bytes&)> spoil;
  bool fixCheckByte;
};

// Each row damages a fresh copy of one good image. The refusal must come from SendFile itself and
// leave no transfer marked as running.
TEST_F(FirmwareSend, InvalidImagesAreRefusedWithNothingSent) {
  const Image good = MakeImage(Pattern(4000, 5));
  const ImageCase cases[] = {
      {"check byte", [](Bytes& b) { b[72] ^= 1; }, false},
      {"magic", [](Bytes& b) { b[0] = '2'; }, true},
      {"size", [](Bytes& b) { b.push_back(0); }, true},
      {"word checksum", [](Bytes& b) { b[8] ^= 1; }, true},
      {"crc", [](Bytes& b) { b[12] ^= 1; }, true},
      {"word at 40", [](Bytes& b) { b[41] = 1; }, true},
      {"word at 57", [](Bytes& b) { b[60] = 1; }, true},
      {"byte 73", [](Bytes& b) { b[73] = 0x9E; }, true},
      {"md5", [](Bytes& b) { b[31] ^= 1; }, true},
      {"header only", [](Bytes& b) { b.resize(80); }, true},
      {"short", [](Bytes& b) { b.resize(50); }, false},
      {"not whole words",
       [](Bytes& b) {
         // Takes a whole new image with 4001 payload bytes, one more than 1000 words. Its header
         // comes from MakeImage, so no check byte has to be fixed afterwards.
         const Image odd = MakeImage(Pattern(4001, 5));
         b = odd.bytes;
       },
       false},
  };
  for (const ImageCase& c : cases) {
    Bytes bytes = good.bytes;
    c.spoil(bytes);
    if (c.fixCheckByte) FixCheckByte(bytes);
    WriteBytes(root_ / "SD Card/Tallyrun-A.hbin", bytes);
    EXPECT_FALSE(MMIUpdate::SendFile(L"\\SD Card\\Tallyrun-A.hbin", true)) << c.name;
    EXPECT_FALSE(MMIUpdate::SkxUpdateInProgress()) << c.name;
  }
  EXPECT_FALSE(MMIUpdate::SendFile(L"\\SD Card\\missing.hbin", true));
  WriteBytes(root_ / "SD Card/Tallyrun-A.hbin", good.bytes);
  EXPECT_FALSE(MMIUpdate::SendFile(L"\\SD Card\\Tallyrun-A.hbin", false));  // only firmware has a start
  // Messages leave on another thread, so a transfer started by mistake gets 200 ms to show before
  // the recorder is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(Recorder::Get().Messages().empty());

  // The same image unspoilt starts a transfer.
  ASSERT_TRUE(MMIUpdate::SendFile(L"\\SD Card\\Tallyrun-A.hbin", true));
  ASSERT_TRUE(Recorder::Get().WaitCount(1, 20000));
  EXPECT_EQ(Recorder::Get().Messages()[0].cmd, Cmd('$', 'D'));
  EXPECT_EQ(Recorder::Get().Messages()[0].ch, 7);
}

// Linux thread ids of the "MMIUpdate Send Thread" lines, in order.
std::vector<pid_t> SendThreadIds() {
  std::vector<pid_t> ids;
  const std::wregex line(L"HN MMI: Thread ID: 0x([0-9A-F]{8}) = MMIUpdate Send Thread\r\n");
  for (const hu::DebugLine& l : hu::DebugCapture::Lines()) {
    std::wsmatch m;
    if (std::regex_match(l.text, m, line)) ids.push_back(static_cast<pid_t>(std::stoul(m[1].str(), nullptr, 16)));
  }
  return ids;
}

// Linux keeps a folder for each live thread of the process here, so no handle to the thread is
// needed.
bool ThreadAlive(pid_t tid) { return fs::exists("/proc/self/task/" + std::to_string(tid)); }

// The text of a start message, made of KEY=value fields divided by semicolons, begins after four
// other bytes. The message must hold at least those four.
std::string StartText(const Sent& s) { return std::string(s.data.begin() + 4, s.data.end()); }

// The first transfer is held at its unanswered start while a second one begins. The recorder must
// then show the first start followed by the complete second transfer.
TEST_F(FirmwareSend, ASecondSendStopsTheFirstWhoseThreadEndsByItself) {
  const Image first = MakeImage(Pattern(4000, 1));
  const Image second = MakeImage(Pattern(2400, 2));
  WriteBytes(root_ / "SD Card/Tallyrun-A-1.hbin", first.bytes);
  WriteBytes(root_ / "SD Card/Tallyrun-B-2.hbin", second.bytes);

  ASSERT_TRUE(MMIUpdate::SendFile(L"\\SD Card\\Tallyrun-A-1.hbin", true));
  // The recorded start proves that the first thread is running, so its id can be read from the
  // debug lines.
  ASSERT_TRUE(Recorder::Get().WaitCount(1, 20000));
  ASSERT_EQ(SendThreadIds().size(), 1u);
  const pid_t firstThread = SendThreadIds()[0];
  EXPECT_TRUE(ThreadAlive(firstThread));  // waiting for the unit's answer

  // From now on the unit answers every message of the second transfer.
  Recorder::Get().SetHook([](const Sent& s) {
    if (s.cmd == Cmd('$', 'D') || s.cmd == Cmd('$', 'F')) MMIUpdate::Response(0);
    if (s.cmd == Cmd('$', 'E')) MMIUpdate::Accept(static_cast<unsigned>(s.data[0] | s.data[1] << 8));
  });
  ASSERT_TRUE(MMIUpdate::SendFile(L"\\SD Card\\Tallyrun-B-2.hbin", true));
  // SendFile waited for the first thread's object, which is signalled as its
  // function returns; the Linux thread leaves /proc a moment later. That the
  // first transfer sent nothing more shows in the messages below.
  EXPECT_TRUE(WaitFor([&] { return !ThreadAlive(firstThread); }, 20000));
  ASSERT_TRUE(WaitFor([] { return !MMIUpdate::SkxUpdateInProgress(); }, 20000));
  // The last message may still be on its way through the outgoing queue;
  // then a while in which no further one may come.
  ASSERT_TRUE(Recorder::Get().WaitCount(5, 20000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const std::vector<Sent> sent = Recorder::Get().Messages();
  std::vector<std::pair<uint16_t, size_t>> seen;
  for (const Sent& s : sent) seen.emplace_back(s.cmd, s.data.size());
  // A wrong count has to stop the test here, because the lines below index up to sent[4].
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_NE(StartText(sent[0]).find("FIRMWARE_SIZE=4000;"), std::string::npos);
  EXPECT_NE(StartText(sent[1]).find("FIRMWARE_SIZE=2400;"), std::string::npos);
  // The B comes from between the dashes of the file name Tallyrun-B-2.
  EXPECT_NE(StartText(sent[1]).find(";SOFTWARE_PART=B;"), std::string::npos);
  // The 2400 payload bytes go out as 2000 and 400, each chunk with its two-byte number in front,
  // which makes 2002 and 402.
  const std::vector<std::pair<uint16_t, size_t>> expected{{Cmd('$', 'D'), sent[0].data.size()},
                                                           {Cmd('$', 'D'), sent[1].data.size()},
                                                           {Cmd('$', 'E'), 2002},
                                                           {Cmd('$', 'E'), 402},
                                                           {Cmd('$', 'F'), 5}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(sent[4].data[4], 0);  // every chunk answered
  EXPECT_EQ(SendThreadIds().size(), 2u);
}

// A refused start does not hold back the first chunk, but the refusal of that chunk ends the
// transfer. 4000 bytes would take two chunks of 2000, so three messages in all show that the
// second was not sent.
TEST_F(FirmwareSend, ARefusedStartStillSendsTheFirstChunkThenEnds) {
  const Image image = MakeImage(Pattern(4000, 1));
  WriteBytes(root_ / "user/DUNVEL/Temp/Tallyrun.hbin", image.bytes);
  // The unit refuses the start and the chunk that comes all the same.
  Recorder::Get().SetHook([](const Sent& s) { MMIUpdate::Response(s.cmd == Cmd('$', 'F') ? 0 : 1); });
  ASSERT_TRUE(MMIUpdate::SendFile(L"\\user\\DUNVEL\\Temp\\Tallyrun.hbin", true));
  ASSERT_TRUE(WaitFor([] { return !MMIUpdate::SkxUpdateInProgress(); }, 20000));
  const std::vector<Sent> sent = Recorder::Get().Messages();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].cmd, Cmd('$', 'E'));
  // For this image, which lies in the Temp folder and has no dashes in its name, the field reads
  // FromMMI.
  EXPECT_NE(StartText(sent[0]).find(";SOFTWARE_PART=FromMMI;"), std::string::npos);
  EXPECT_EQ(sent[2].cmd, Cmd('$', 'F'));
  // The same 0 as after a complete transfer, so this byte does not tell that the unit refused.
  EXPECT_EQ(sent[2].data[4], 0);
}

// The time scale is handed over in the environment of the child alone, so the clock of this
// process stays as it is.
TEST_F(FirmwareSend, WithoutAnAnswerToTheStartTheSenderGivesUpAfter20Seconds) {
  const Image image = MakeImage(Pattern(4000, 1));
  WriteBytes(root_ / "SD Card/Tallyrun-X-y.hbin", image.bytes);
  const auto [status, out] =
      RunChild({"send-no-answer", "\\SD Card\\Tallyrun-X-y.hbin"}, {"HEADUNIT_TIME_SCALE=100"}, 30000);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  unsigned ended = 0, elapsed = 0, count = 0, first = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "ended %u elapsed %u sent %u first 0x%X", &ended, &elapsed, &count, &first), 4)
      << out;
  EXPECT_EQ(ended, 1u);
  // 19900 leaves 100 ms of play below the 20 seconds.
  EXPECT_GE(elapsed, 19900u);  // layer milliseconds
  EXPECT_EQ(count, 1u);        // the start, and no chunk
  // '$' is 0x24 and 'D' is 0x44, so this is Cmd('$', 'D') with the first character in the low
  // byte.
  EXPECT_EQ(first, 0x4424u);
}

// ---- receiving --------------------------------------------------------------------------

CMuxInfo Message(uint16_t cmd, Bytes& payload) {
  return CMuxInfo{7, cmd, static_cast<uint16_t>(payload.size()), payload.data()};
}

// Builds a start of 45 bytes: id and size as little-endian words at 0 and 4, the name at 32 to 40
// and two digits at 41 and 42. The default name fills its nine bytes exactly; a longer one is cut,
// a shorter one is followed by zeros.
Bytes Start(uint32_t id, uint32_t size, const std::string& name = "MMI_ABCDE") {
  Bytes m(45, 0);
  PutLe32(m, 0, id);
  PutLe32(m, 4, size);
  for (size_t i = 0; i < name.size() && i < 9; ++i) m[32 + i] = static_cast<uint8_t>(name[i]);
  m[41] = '0';
  m[42] = '1';
  return m;
}

using Receiving = DeviceRootTest;

TEST_F(Receiving, RefusesShortStartsZeroFieldsAndASecondTransfer) {
  Bytes shortStart = Start(7, 1000);
  // One byte less than Start builds is already too short.
  shortStart.resize(44);
  EXPECT_FALSE(MMIUpdate(Message(Cmd('$', 'A'), shortStart), false).IsOK());
  Bytes zeroId = Start(0, 1000), zeroSize = Start(7, 0), good = Start(7, 1000);
  EXPECT_FALSE(MMIUpdate(Message(Cmd('$', 'A'), zeroId), false).IsOK());
  EXPECT_FALSE(MMIUpdate(Message(Cmd('$', 'A'), zeroSize), false).IsOK());
  // The payload is good here; the command alone causes the refusal.
  EXPECT_FALSE(MMIUpdate(Message(Cmd('$', 'D'), good), false).IsOK());

  {
    // The object holds the mark of a running transfer for as long as it lives. The block ends that
    // life, and only then can `after` start.
    MMIUpdate active(Message(Cmd('$', 'A'), good), false);
    ASSERT_TRUE(active.IsOK());
    {
      MMIUpdate second(Message(Cmd('$', 'A'), good), false);
      EXPECT_FALSE(second.IsOK());
    }
    // The refused one did not clear the mark of the one that runs.
    MMIUpdate third(Message(Cmd('$', 'A'), good), false);
    EXPECT_FALSE(third.IsOK());
    EXPECT_TRUE(active.IsOK());
  }
  MMIUpdate after(Message(Cmd('$', 'A'), good), false);
  EXPECT_TRUE(after.IsOK());
}

TEST_F(Receiving, ProgressOfALargePackageDoesNotOverflow) {
  WriteSystemIni("disk_free_bytes=1000000000000\n");
  constexpr uint32_t kSize = 50000000;
  Bytes start = Start(7, kSize);
  MMIUpdate transfer(Message(Cmd('$', 'A'), start), false);
  ASSERT_TRUE(transfer.IsOK());
  Bytes chunk(2 + 60000, 0x5A);
  for (uint16_t n = 0; n < 730; ++n) {  // 43.8 MB: beyond what a 32-bit percent holds
    // The chunk number goes in low byte first, and Next answers with the number it acknowledges.
    chunk[0] = static_cast<uint8_t>(n);
    chunk[1] = static_cast<uint8_t>(n >> 8);
    ASSERT_EQ(transfer.Next(Message(Cmd('$', 'D'), chunk)), n);
  }
  // 730 chunks of 60000 bytes are 43,800,000; times 100 and divided by 50,000,000 that is 87.6,
  // cut to 87. In 32 bits the product 4,380,000,000 would wrap to 85,032,704 and give 1.
  EXPECT_EQ(transfer.GetProgress(), 87);
  Bytes empty{0xDA, 0x02};  // chunk 730 without bytes: acknowledged, not advanced
  EXPECT_EQ(transfer.Next(Message(Cmd('$', 'D'), empty)), 730);
  EXPECT_EQ(transfer.Next(Message(Cmd('$', 'D'), empty)), 730);
  // 0x02DC is 732 while 730 is still due. The gap ends the transfer, so the progress falls to 0
  // and even the right number is refused afterwards.
  Bytes future{0xDC, 0x02, 1};
  EXPECT_EQ(transfer.Next(Message(Cmd('$', 'D'), future)), -1);
  EXPECT_EQ(transfer.GetProgress(), 0);
  EXPECT_EQ(transfer.Next(Message(Cmd('$', 'D'), empty)), -1);  // for good
}

// ---- ready packages ------------------------------------------------------------------------

struct ReadyCase {
  const char* name;
  std::vector<const char*> files;    // created with one byte
  std::vector<const char*> folders;  // created empty
  bool update;
  bool skx;
  const wchar_t* skxFile;
};

// Names match without regard to case, a folder with a fitting name does not count, and an image in
// the Temp folder goes before one on the card. Without an image the path is empty.
TEST(ReadyPackages, AreFoundInTheInstallFolderThenOnTheCard) {
  const ReadyCase cases[] = {
      {"nothing", {}, {}, false, false, L""},
      {"mmi on card", {"SD Card/MMI_a.cab"}, {}, true, false, L""},
      {"mmi in temp", {"user/DUNVEL/Temp/mmi_b.CAB"}, {}, true, false, L""},
      {"folder only", {}, {"user/DUNVEL/Temp/MMI_x.cab"}, false, false, L""},
      {"image both",
       {"SD Card/Tallyrun-1.hbin", "user/DUNVEL/Temp/Tallyrun-2.hbin"},
       {},
       false,
       true,
       L"\\user\\DUNVEL\\Temp\\Tallyrun-2.hbin"},
      {"image card", {"SD Card/Tallyrun-1.hbin"}, {}, false, true, L"\\SD Card\\Tallyrun-1.hbin"},
  };
  for (const ReadyCase& c : cases) {
    // A new root for each row, so that files of an earlier row cannot be found.
    hu::TempDeviceRoot root;
    for (const char* f : c.files) WriteBytes(root / f, {1});
    for (const char* d : c.folders) fs::create_directories(root / d);
    EXPECT_EQ(MMIUpdate::HasUpdate(), c.update) << c.name;
    EXPECT_EQ(MMIUpdate::HasSkxUpdate(), c.skx) << c.name;
    EXPECT_EQ(MMIUpdate::GetSkxFile(), c.skxFile) << c.name;
  }
}

class ThirdParty : public DeviceRootTest {
 protected:
  // Puts a shell script in the installer's place. The stream is a temporary that closes at the end
  // of its statement, so the script is completely written before anything runs it.
  void Installer(const std::string& body) {
    const fs::path p = root_ / "Windows/wceload.exe";
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all);
  }
  std::string Calls() { return ReadText(root_ / "calls.txt"); }
  // The base class is constructed first, so root_ can be used here. The scripts need the host
  // path, not the device path.
  std::string calls_ = (root_ / "calls.txt").string();
};

// -1 means that there is nothing to install, both when the folder is gone and when it holds only
// an MMI_ package.
TEST_F(ThirdParty, NothingToInstallWithoutTheFolderOrAPackage) {
  fs::remove_all(root_ / "user/DUNVEL/Temp");
  EXPECT_EQ(MMIUpdate::HasThirdPartyUpdate(), -1);
  WriteBytes(root_ / "user/DUNVEL/Temp/MMI_a.cab", {1});
  EXPECT_EQ(MMIUpdate::HasThirdPartyUpdate(), -1);
}

TEST_F(ThirdParty, APackageIsMovedAndInstalledWithItsQuotedPath) {
  fs::create_directories(root_ / "tmp");
  WriteBytes(root_ / "user/DUNVEL/Temp/TRM_0001.cab", {1, 2, 3});
  // printf with %s records the backslashes of the argument unchanged. The exit code 3 must come
  // back as the result.
  Installer("printf '%s\\n' \"$1\" >> '" + calls_ + "'\nexit 3\n");
  EXPECT_EQ(MMIUpdate::HasThirdPartyUpdate(), 3);
  EXPECT_EQ(ReadBytes(root_ / "tmp/ToUpdate/TRM_0001.cab"), (Bytes{1, 2, 3}));
  EXPECT_FALSE(fs::exists(root_ / "user/DUNVEL/Temp/TRM_0001.cab"));
  // The quotes are part of the argument that the installer receives, and the path names the place
  // the package was moved to.
  EXPECT_EQ(Calls(), "\"\\tmp\\ToUpdate\\TRM_0001.cab\"\n");
}

TEST_F(ThirdParty, FailuresAreNeverReportedAsInstalled) {
  fs::create_directories(root_ / "tmp/ToUpdate");
  // A target already waiting: the move fails.
  WriteBytes(root_ / "user/DUNVEL/Temp/TRM_0002.cab", {1});
  WriteBytes(root_ / "tmp/ToUpdate/TRM_0002.cab", {2});
  // This installer would end with 0, so any other result shows that its success was not reported.
  Installer("exit 0\n");
  EXPECT_EQ(MMIUpdate::HasThirdPartyUpdate(), 25235);
  EXPECT_TRUE(fs::exists(root_ / "user/DUNVEL/Temp/TRM_0002.cab"));

  // No installer at all.
  fs::remove(root_ / "user/DUNVEL/Temp/TRM_0002.cab");
  fs::remove(root_ / "Windows/wceload.exe");
  WriteBytes(root_ / "user/DUNVEL/Temp/TRM_0003.cab", {1});
  const char* binPath = std::getenv("HEADUNIT_BINPATH");
  const std::string saved = binPath ? binPath : "";
  // The variable belongs to the whole process, so it is changed for this one call and set again
  // afterwards.
  setenv("HEADUNIT_BINPATH", root_.path().c_str(), 1);
  EXPECT_NE(MMIUpdate::HasThirdPartyUpdate(), 0);
  setenv("HEADUNIT_BINPATH", saved.c_str(), 1);
}

TEST_F(ThirdParty, AnInstallerThatDoesNotEndInTimeIsAFailure) {
  fs::create_directories(root_ / "tmp");
  WriteBytes(root_ / "user/DUNVEL/Temp/TRM_0004.cab", {1});
  const std::string pidFile = (root_ / "installer.pid").string();
  // exec keeps the process id of the shell, so the file names the sleep itself. Its output goes to
  // /dev/null because an inherited stdout would keep RunChild's pipe open after the child has
  // ended.
  Installer("echo $$ > '" + pidFile + "'\nexec sleep 20 </dev/null >/dev/null 2>&1\n");
  const auto [status, out] = RunChild({"third-party"}, {"HEADUNIT_TIME_SCALE=1000"}, 20000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_EQ(out, "result 258\n");
  // It was left running; this test ends it.
  const std::string pid = ReadText(pidFile);
  // std::stoi throws on empty text, which is what a script that never ran would leave. It stops at
  // the newline that echo adds.
  if (!pid.empty()) kill(static_cast<pid_t>(std::stoi(pid)), SIGKILL);
}

// The channel layer's exit handler stops its threads after the main
// thread's own destructors ran; a program that waited on its main thread
// still ends with its exit code.
TEST(ProgramExit, AProgramUsingTheChannelLayerThatWaitedOnItsMainThreadExitsWith0) {
  hu::TempDeviceRoot root;
  const auto [status, out] = RunChild({"wait-and-return"}, {}, 20000);
  // A crash while the program is ending shows as a signal and not as an exit code, so both are
  // checked and the signal is printed.
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(out, "wait 258\n");
}

}  // namespace
