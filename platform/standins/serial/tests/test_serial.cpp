// The serial port stand-in on a pseudo-terminal: octets pass unchanged,
// read time-outs, line settings, modem lines, pacing, stall and the
// arrival and removal of the port under <root>/dev.
#include <platform/testing.h>
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

long long MsSince(Steady::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - t).count();
}

// A pseudo-terminal whose slave is <root>/dev/COM3; the test is the peer on
// the master side.
class SerialPty : public ::testing::Test {
 protected:
  void SetUp() override {
    int slave = -1;
    ASSERT_EQ(openpty(&master_, &slave, nullptr, nullptr, nullptr), 0);
    slavePath_ = ttyname(slave);
    close(slave);  // the port opens it again by name
    // The master side in raw mode too, so the test sees octets as written.
    termios tio{};
    tcgetattr(master_, &tio);
    cfmakeraw(&tio);
    tcsetattr(master_, TCSANOW, &tio);
    fs::create_directories(root_ / "dev");
    fs::create_symlink(slavePath_, root_ / "dev/COM3");
    hu::SerialStall("COM3", false);
    hu::SerialPace("COM3", false);
    hu::SerialSetInputs("COM3", true, true, true);
  }
  void TearDown() override {
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
    if (master_ >= 0) close(master_);
  }

  // Opened with the driver's settings: 100 ms first-octet wait, 100 ms writes.
  HANDLE OpenPort() {
    port_ = CreateFileW(L"\\$device\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port_ == INVALID_HANDLE_VALUE) return port_;
    COMMTIMEOUTS t{MAXDWORD, MAXDWORD, 100, 0, 100};
    SetCommTimeouts(port_, &t);
    DCB dcb{};
    GetCommState(port_, &dcb);
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    EXPECT_TRUE(SetCommState(port_, &dcb));
    return port_;
  }

  std::vector<unsigned char> ReadMaster(size_t want, int ms = 20000) {
    std::vector<unsigned char> got;
    const auto end = Steady::now() + std::chrono::milliseconds(ms);
    while (got.size() < want && Steady::now() < end) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      unsigned char buf[4096];
      ssize_t n = read(master_, buf, std::min(sizeof buf, want - got.size()));
      if (n > 0) got.insert(got.end(), buf, buf + n);
    }
    return got;
  }

  std::string Journal() {
    std::ifstream in(root_ / ".sim/serial/calls.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  hu::TempDeviceRoot root_;
  int master_ = -1;
  std::string slavePath_;
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

TEST_F(SerialPty, EveryOctetPassesUnchangedInBothDirections) {
  ASSERT_NE(OpenPort(), INVALID_HANDLE_VALUE);
  std::vector<unsigned char> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);

  DWORD written = 0;
  ASSERT_TRUE(WriteFile(port_, all.data(), 256, &written, nullptr));
  EXPECT_EQ(written, 256u);
  EXPECT_EQ(ReadMaster(256), all);

  ASSERT_EQ(write(master_, all.data(), 256), 256);
  std::vector<unsigned char> got;
  const auto end = Steady::now() + std::chrono::seconds(20);
  while (got.size() < 256 && Steady::now() < end) {
    unsigned char buf[512];
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(port_, buf, sizeof buf, &read, nullptr));
    got.insert(got.end(), buf, buf + read);
  }
  EXPECT_EQ(got, all);
  // Nothing was echoed back to the peer.
  EXPECT_TRUE(ReadMaster(1, 200).empty());
}

TEST_F(SerialPty, ReadWaitsForTheFirstOctetOnlyUpToItsTimeOut) {
  ASSERT_NE(OpenPort(), INVALID_HANDLE_VALUE);
  unsigned char buf[64];
  DWORD read = 99;
  auto start = Steady::now();
  ASSERT_TRUE(ReadFile(port_, buf, sizeof buf, &read, nullptr));
  const long long idle = MsSince(start);
  EXPECT_EQ(read, 0u);
  EXPECT_GE(idle, 90);
  EXPECT_LE(idle, 10000);  // late on a loaded machine, never endless

  // Octets already there (or the first one arriving) end the read at once:
  // with a time-out far beyond any scheduling delay, a read that returns
  // well within it did not wait for it.
  COMMTIMEOUTS t{MAXDWORD, MAXDWORD, 20000, 0, 100};
  ASSERT_TRUE(SetCommTimeouts(port_, &t));
  ASSERT_EQ(write(master_, "\x41\x54\x0D", 3), 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  start = Steady::now();
  ASSERT_TRUE(ReadFile(port_, buf, sizeof buf, &read, nullptr));
  EXPECT_LT(MsSince(start), 10000);
  ASSERT_EQ(read, 3u);
  EXPECT_EQ(buf[2], 0x0D);
}

TEST_F(SerialPty, LineSettingsAreAppliedOrRefused) {
  ASSERT_NE(OpenPort(), INVALID_HANDLE_VALUE);
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port_, &dcb));
  dcb.BaudRate = 57600;
  dcb.ByteSize = 7;
  dcb.Parity = EVENPARITY;
  dcb.StopBits = TWOSTOPBITS;
  ASSERT_TRUE(SetCommState(port_, &dcb));
  DCB back{};
  ASSERT_TRUE(GetCommState(port_, &back));
  EXPECT_EQ(back.BaudRate, 57600u);
  EXPECT_EQ(back.ByteSize, 7);
  EXPECT_EQ(back.Parity, EVENPARITY);
  EXPECT_EQ(back.StopBits, TWOSTOPBITS);
  termios tio{};
  const int fd = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  tcgetattr(fd, &tio);
  close(fd);
  EXPECT_EQ(cfgetospeed(&tio), B57600);
  // A pseudo-terminal keeps 8 bits without parity whatever is asked; the
  // rate and the raw flags are what it shows.
  EXPECT_FALSE(tio.c_lflag & (ECHO | ICANON | ISIG));
  EXPECT_FALSE(tio.c_iflag & (ICRNL | IXON));
  EXPECT_FALSE(tio.c_oflag & OPOST);

  struct Bad {
    DWORD baud;
    BYTE size, parity, stop;
    bool ctsFlow;
  } const bad[] = {{12345, 8, 0, 0, false}, {115200, 6, 0, 0, false}, {115200, 8, 3, 0, false},
                   {115200, 8, 0, 1, false}, {115200, 8, 0, 0, true}};
  for (const Bad& b : bad) {
    DCB d = back;
    d.BaudRate = b.baud;
    d.ByteSize = b.size;
    d.Parity = b.parity;
    d.StopBits = b.stop;
    d.fOutxCtsFlow = b.ctsFlow;
    SetLastError(0);
    EXPECT_FALSE(SetCommState(port_, &d)) << b.baud;
    EXPECT_EQ(GetLastError(), 87u);
  }
  ASSERT_TRUE(GetCommState(port_, &back));
  EXPECT_EQ(back.BaudRate, 57600u);
}

TEST_F(SerialPty, ModemLinesOfAPseudoTerminalAreSimulated) {
  ASSERT_NE(OpenPort(), INVALID_HANDLE_VALUE);
  DWORD status = 0;
  ASSERT_TRUE(GetCommModemStatus(port_, &status));
  EXPECT_EQ(status, MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON);
  EXPECT_EQ(hu::RunControlCommand("serial COM3 modem cts=0 dsr=1 rlsd=1"), "OK");
  ASSERT_TRUE(GetCommModemStatus(port_, &status));
  EXPECT_EQ(status, MS_DSR_ON | MS_RLSD_ON);

  // The driver's settings: DTR off, RTS on; then each escape switches one.
  EXPECT_FALSE(hu::SerialLines("COM3").dtr);
  EXPECT_TRUE(hu::SerialLines("COM3").rts);
  ASSERT_TRUE(EscapeCommFunction(port_, SETDTR));
  ASSERT_TRUE(EscapeCommFunction(port_, CLRRTS));
  EXPECT_TRUE(hu::SerialLines("COM3").dtr);
  EXPECT_FALSE(hu::SerialLines("COM3").rts);
  const std::string journal = Journal();
  EXPECT_NE(journal.find(" DTR COM3 off -> 1"), std::string::npos) << journal;
  EXPECT_NE(journal.find(" RTS COM3 on -> 1"), std::string::npos);
  EXPECT_NE(journal.find(" DTR COM3 on -> 1"), std::string::npos);
  EXPECT_NE(journal.find(" RTS COM3 off -> 1"), std::string::npos);
  EXPECT_FALSE(EscapeCommFunction(port_, 99));
}

TEST_F(SerialPty, MissingPortAnswersFileNotFound) {
  SetLastError(0);
  HANDLE h = CreateFileW(L"\\$device\\COM4", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), 2u);
  EXPECT_FALSE(SetupComm(reinterpret_cast<HANDLE>(0x1234), 1024, 1024));
  EXPECT_EQ(GetLastError(), 6u);
}

TEST_F(SerialPty, PacedWritesMoveAtTheLineRate) {
  ASSERT_NE(OpenPort(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(hu::RunControlCommand("serial pace COM3 on"), "OK");
  std::vector<unsigned char> got;
  std::thread drain([&] { got = ReadMaster(11520, 20000); });
  std::vector<unsigned char> data(11520, 0x5A);
  const auto start = Steady::now();
  size_t sent = 0;
  while (sent < data.size() && MsSince(start) < 20000) {
    DWORD written = 0;
    const auto call = Steady::now();
    ASSERT_TRUE(WriteFile(port_, data.data() + sent, static_cast<DWORD>(data.size() - sent), &written, nullptr));
    // Within the 100 ms write time-out about 1152 octets move; a call that a
    // loaded machine wakes late may move more, never faster than the line
    // (11.52 octets a millisecond) plus the 16-octet FIFO.
    EXPECT_LE(written, 32 + (MsSince(call) + 5) * 12) << "in " << MsSince(call) << " ms";
    sent += written;
  }
  const long long took = MsSince(start);
  drain.join();
  EXPECT_EQ(sent, data.size());
  EXPECT_EQ(got.size(), data.size());
  // Never faster than the line; a loaded machine may make it late.
  EXPECT_GE(took, 950);
  EXPECT_LE(took, 15000);
}

TEST_F(SerialPty, StalledWritesAcceptNothingAndTimeOut) {
  ASSERT_NE(OpenPort(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(hu::RunControlCommand("serial stall COM3 on"), "OK");
  DWORD written = 99;
  const auto start = Steady::now();
  ASSERT_TRUE(WriteFile(port_, "abc", 3, &written, nullptr));
  EXPECT_EQ(written, 0u);
  EXPECT_GE(MsSince(start), 90);
  hu::SerialStall("COM3", false);
  ASSERT_TRUE(WriteFile(port_, "abc", 3, &written, nullptr));
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(ReadMaster(3).size(), 3u);
}

// Reads one device notification; answers "+COM3" or "-COM3", or "" on time-out.
std::string NextNotice(HANDLE queue) {
  unsigned char buf[160];
  DWORD read = 0, flags = 0;
  if (!ReadMsgQueue(queue, buf, sizeof buf, &read, 20000, &flags)) return "";
  DWORD attached = 0, nameBytes = 0;
  std::memcpy(&attached, buf + 4, 4);
  std::memcpy(&nameBytes, buf + 8, 4);
  std::string name;
  for (DWORD i = 0; i + 1 < nameBytes / 2; ++i) name += static_cast<char>(buf[12 + 2 * i]);
  return (attached ? "+" : "-") + name;
}

TEST_F(SerialPty, ArrivalAndRemovalOfThePortAreAnnounced) {
  MSGQUEUEOPTIONS options{sizeof(MSGQUEUEOPTIONS), 0, 0, 160, TRUE};
  HANDLE queue = CreateMsgQueue(nullptr, &options);
  ASSERT_NE(queue, nullptr);
  fs::remove(root_ / "dev/COM3");
  HANDLE notes = RequestDeviceNotifications(&kSerialDeviceClass, queue, TRUE);
  ASSERT_NE(notes, nullptr);
  fs::create_symlink(slavePath_, root_ / "dev/COM3");
  EXPECT_EQ(NextNotice(queue), "+COM3");
  fs::remove(root_ / "dev/COM3");
  EXPECT_EQ(NextNotice(queue), "-COM3");
  StopDeviceNotifications(notes);
  CloseMsgQueue(queue);
}

}  // namespace
