// Message queues, power notifications (two real processes) and device
// notifications on <root>/dev/.
#include <platform/clock.h>
#include <platform/kernel.h>
#include <platform/msgqueue.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Built byte by byte, so neither alignment nor host byte order matters: 60 00 01 00 gives 0x10060.
// Widening before the shift keeps the top byte out of a signed int's sign bit.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// UTF-16LE bytes of ASCII text with its terminating 0.
Bytes Utf16z(const std::string& text) {
  // "on" becomes 6F 00 6E 00 00 00, six bytes. Text beyond ASCII would need real conversion.
  Bytes out;
  for (char c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  out.insert(out.end(), {0, 0});
  return out;
}

// The initializer is positional, so the arguments must stay in the structure's field order, with
// its size first.
MSGQUEUEOPTIONS Options(DWORD maxMessages, DWORD maxBytes, BOOL read, DWORD flags = 0) {
  return MSGQUEUEOPTIONS{sizeof(MSGQUEUEOPTIONS), flags, maxMessages, maxBytes, read};
}

// Reads one message or answers an empty vector (last error kept).
Bytes Read(HANDLE q, DWORD ms) {
  // Larger than the biggest message size the queues in these tests allow (160 bytes), so a read
  // does not fail for lack of room.
  Bytes buf(512);
  DWORD got = 0, flags = 0;
  // A timeout and any other failure both give an empty vector; tests use that to show that nothing
  // arrived.
  if (!ReadMsgQueue(q, buf.data(), static_cast<DWORD>(buf.size()), &got, ms, &flags)) return {};
  buf.resize(got);
  return buf;
}

class MsgQueue : public ::testing::Test {
 protected:
  hu::TempDeviceRoot root_;
};

TEST_F(MsgQueue, NamedQueueCarriesMessagesInOrderWithinItsLimits) {
  // Room for three messages of up to 8 bytes, the limits that the checks below run into.
  MSGQUEUEOPTIONS readOpts = Options(3, 8, TRUE);
  MSGQUEUEOPTIONS writeOpts = Options(99, 99, FALSE);  // limits of the existing queue hold
  HANDLE r = CreateMsgQueue(L"Pm", &readOpts);
  ASSERT_NE(nullptr, r);
  HANDLE w = CreateMsgQueue(L"Pm", &writeOpts);
  // Opening an existing queue succeeds and still sets this error, so it must be read before
  // another call can change it.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  // A read handle is signalled only while messages wait, so it times out here and succeeds once
  // the queue is filled.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(r, 0));

  // Eight digits and the terminator make 9 bytes, one over the limit. The writer's own 99 would
  // have let them through.
  char nine[9] = "12345678";
  EXPECT_FALSE(WriteMsgQueue(w, nine, 9, 0, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  for (char c : {'a', 'b', 'c'}) EXPECT_TRUE(WriteMsgQueue(w, &c, 1, 0, c == 'b' ? MSGQUEUE_MSG_ALERT : 0));
  char d = 'd';
  // The three messages above fill the queue, so a fourth with no wait time fails at once.
  EXPECT_FALSE(WriteMsgQueue(w, &d, 1, 0, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), GetLastError());
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(r, 0));

  char small[1];
  DWORD got = 0, flags = 0;
  // A buffer that is too small must leave the message in place: the loop below still reads 'a'
  // first.
  EXPECT_FALSE(ReadMsgQueue(r, small, 0, &got, 0, &flags));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  // 'b' was sent as an alert and keeps its flag, but it does not overtake 'a'.
  for (char expected : {'a', 'b', 'c'}) {
    ASSERT_TRUE(ReadMsgQueue(r, small, 1, &got, 0, &flags));
    EXPECT_EQ(1u, got);
    EXPECT_EQ(expected, small[0]);
    EXPECT_EQ(expected == 'b' ? MSGQUEUE_MSG_ALERT : 0u, flags);
  }
  // A steady clock, so a change of system time cannot upset the measured wait.
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ReadMsgQueue(r, small, 1, &got, 100, &flags));
  EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), GetLastError());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

  // The handle was opened for writing, so reading through it is refused.
  EXPECT_FALSE(ReadMsgQueue(w, small, 1, &got, 0, &flags));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_TRUE(CloseMsgQueue(w));
  // Without ALLOW_BROKEN a reader whose writers are gone is told so.
  EXPECT_FALSE(ReadMsgQueue(r, small, 1, &got, 0, &flags));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED), GetLastError());
  EXPECT_TRUE(CloseMsgQueue(r));
  // The first close ended the handle, so a second one must fail.
  EXPECT_FALSE(CloseMsgQueue(r));
}

TEST_F(MsgQueue, BlockedReaderWakesOnAWriteFromAnotherThread) {
  MSGQUEUEOPTIONS readOpts = Options(0, 16, TRUE, MSGQUEUE_ALLOW_BROKEN);
  MSGQUEUEOPTIONS writeOpts = Options(0, 16, FALSE);
  // Both ends are open before the thread starts, so the writer finds a reader.
  HANDLE r = CreateMsgQueue(L"Wake", &readOpts);
  HANDLE w = CreateMsgQueue(L"Wake", &writeOpts);
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        // Gives the main thread time to block in Read first. If it is slower than that, the
        // message simply waits in the queue and the test still passes.
        Sleep(50);
        char text[] = "late";
        return WriteMsgQueue(static_cast<HANDLE>(p), text, 4, 1000, 0);
      },
      w, 0, nullptr);
  Bytes got = Read(r, 20000);
  EXPECT_EQ((Bytes{'l', 'a', 't', 'e'}), got);
  // The thread uses w, so it must have ended before that handle is closed.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t, 20000));
  CloseHandle(t);
  CloseMsgQueue(w);
  CloseMsgQueue(r);
}

TEST_F(MsgQueue, TheDeviceStartsOnWithItsDisplayOn) {
  WCHAR name[8];
  DWORD flags = 0;
  // Nothing has set a state in this root yet, so the answer is the built-in default.
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetSystemPowerState(name, 8, &flags));
  EXPECT_EQ(0x10070u, flags);
  EXPECT_EQ(std::wstring(L"on"), name);
}

// Stands outside the fixture because system.ini must be in place before the first power call, and
// each case needs a root of its own.
TEST(PowerStateAtStart, SystemIniNamesTheStateOfAFreshRoot) {
  struct Case {
    const char* line;  // null: no system.ini
    DWORD flags;
    const wchar_t* name;
  } cases[] = {
      {nullptr, 0x10070, L"on"},
      {"power_state=0x10060", 0x10060, L"on"},
      {"power_state=0x20000", 0x20000, L"off"},
      // A state without a name is none the device can be in: the default.
      {"power_state=0", 0x10070, L"on"},
      {"power_state=doze", 0x10070, L"on"},
  };
  for (const Case& c : cases) {
    // Built anew on each pass, so neither a file nor a state set by the previous case carries
    // over.
    hu::TempDeviceRoot root;
    if (c.line != nullptr) {
      std::filesystem::create_directories(root / ".sim");
      // The temporary stream closes at the end of the statement, so the file is complete before it
      // is read. The setting sits on the second line, after an unrelated one.
      std::ofstream(root / ".sim/system.ini") << "langid=2057\n" << c.line << "\n";
    }
    WCHAR name[8];
    DWORD flags = 0;
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetSystemPowerState(name, 8, &flags));
    EXPECT_EQ(c.flags, flags) << (c.line ? c.line : "none");
    EXPECT_EQ(std::wstring(c.name), name) << (c.line ? c.line : "none");
  }
}

TEST_F(MsgQueue, PowerTransitionReachesTheQueuesOfTwoProcesses) {
  // Lets the loader find the child's binary when it is started below by its device path.
  setenv("HEADUNIT_BINPATH", hu::TestProgram("child_kernel").parent_path().c_str(), 1);
  MSGQUEUEOPTIONS opts = Options(3, 144, TRUE, MSGQUEUE_ALLOW_BROKEN);
  HANDLE q = CreateMsgQueue(nullptr, &opts);
  HANDLE n = RequestPowerNotifications(q, POWER_NOTIFY_ALL);
  ASSERT_NE(nullptr, n);
  HANDLE ready = CreateSemaphore(nullptr, 0, 10, L"PowerReady");
  PROCESS_INFORMATION children[2];
  for (PROCESS_INFORMATION& pi : children) {
    // CreateProcess takes a writable command line, so each child gets its own buffer instead of a
    // literal.
    std::wstring line = L"power PowerReady";
    ASSERT_TRUE(CreateProcess(L"\\Windows\\child_kernel.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, nullptr, &pi));
  }
  // One wait per child. The state may change only after both have reported ready, or a late one
  // could miss the notification and hang until the timeout.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 15000));

  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), SetSystemPowerState(nullptr, 0x10060, POWER_FORCE));

  Bytes record = Read(q, 20000);
  // Three 32-bit fields make 12 bytes, and "on" with its terminator adds 6. The assertion also
  // protects the indexing below from an empty read.
  ASSERT_EQ(18u, record.size());
  EXPECT_EQ(1u, Le32(&record[0]));
  EXPECT_EQ(0x10060u, Le32(&record[4]));
  // The name length counts bytes, terminator included, not characters.
  EXPECT_EQ(6u, Le32(&record[8]));
  EXPECT_EQ(Utf16z("on"), Bytes(record.begin() + 12, record.end()));
  for (PROCESS_INFORMATION& pi : children) {
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 20000));
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(0x10060u, code);  // the child saw the same record
    CloseHandle(pi.hProcess);
  }
  WCHAR name[8];
  DWORD flags = 0;
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetSystemPowerState(name, 8, &flags));
  EXPECT_EQ(0x10060u, flags);
  EXPECT_EQ(std::wstring(L"on"), name);

  // Stopped notifications receive nothing more.
  EXPECT_TRUE(StopPowerNotifications(n));
  // A real change of state, so an active subscription would have had something to report within
  // the 100 ms.
  SetSystemPowerState(L"suspend", POWER_STATE_SUSPEND, 0);
  EXPECT_TRUE(Read(q, 100).empty());
  CloseHandle(ready);
  CloseMsgQueue(q);
}

TEST_F(MsgQueue, PowerRequirementIsJournalled) {
  // The parameter is not const, hence the cast on the literal.
  HANDLE h = SetPowerRequirement(const_cast<wchar_t*>(L"lbc0:"), D0, POWER_NAME, nullptr, 0);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ReleasePowerRequirement(h));
  // Opened after both calls, so request and release can be found in one read. Searching for
  // substrings leaves the rest of each line free.
  std::ifstream in(root_ / ".sim/power/calls.log");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(std::string::npos, text.str().find("SetPowerRequirement lbc0: D0 0x1"));
  EXPECT_NE(std::string::npos, text.str().find("ReleasePowerRequirement lbc0:"));
}

TEST_F(MsgQueue, SystemPowerStateChangesAreJournalledWithTheirResult) {
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), SetSystemPowerState(nullptr, 0x10070, 0));
  // No name and no flags select no state. The refused call must still be journalled, with its
  // error 87 after the arrow.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), SetSystemPowerState(nullptr, 0, 0));
  std::ifstream in(root_ / ".sim/power/calls.log");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(std::string::npos, text.str().find("SetSystemPowerState null 0x10070 -> 0"));
  EXPECT_NE(std::string::npos, text.str().find("SetSystemPowerState null 0x0 -> 87"));
}

// Expects one device record {size, attached, name bytes, name}.
void ExpectDevice(HANDLE q, bool attached, const std::string& name) {
  // Takes exactly one record off the queue, so calls must follow the order of the events.
  Bytes record = Read(q, 20000);
  Bytes nameBytes = Utf16z(name);
  // For "COM1" this is 12 + 10 = 22 bytes. A timeout gives size 0 and stops here, before the
  // fields are indexed.
  ASSERT_EQ(12 + nameBytes.size(), record.size()) << name;
  EXPECT_EQ(record.size(), Le32(&record[0]));
  EXPECT_EQ(attached ? 1u : 0u, Le32(&record[4])) << name;
  EXPECT_EQ(nameBytes.size(), Le32(&record[8]));
  EXPECT_EQ(nameBytes, Bytes(record.begin() + 12, record.end()));
}

TEST_F(MsgQueue, SerialPortArrivalAndRemovalAreReported) {
  namespace fs = std::filesystem;
  fs::create_directories(root_ / "dev");
  // Present before the request, so it can be reported only as an already existing device.
  std::ofstream(root_ / "dev/COM1").put('x');
  std::ofstream(root_ / "dev/ttyS0").put('x');  // not a serial port name
  MSGQUEUEOPTIONS opts = Options(0, 160, TRUE, MSGQUEUE_ALLOW_BROKEN);
  HANDLE q = CreateMsgQueue(nullptr, &opts);
  // Differs from the serial class in a single bit, which is enough for the request to be refused.
  GUID other = kSerialDeviceClass;
  other.Data1 ^= 1;
  EXPECT_EQ(nullptr, RequestDeviceNotifications(&other, q, TRUE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  HANDLE n = RequestDeviceNotifications(&kSerialDeviceClass, q, TRUE);
  ASSERT_NE(nullptr, n);
  ExpectDevice(q, true, "COM1");

  fs::create_symlink("/dev/null", root_ / "dev/COM3");  // as socat's link appears
  ExpectDevice(q, true, "COM3");
  // Removes the link itself, not its target /dev/null.
  fs::remove(root_ / "dev/COM3");
  ExpectDevice(q, false, "COM3");
  // Nothing is left over, so ttyS0 was not reported and no event came twice.
  EXPECT_TRUE(Read(q, 100).empty());

  EXPECT_TRUE(StopDeviceNotifications(n));
  // A valid port name, so only the stopped subscription explains the silence that follows.
  std::ofstream(root_ / "dev/COM4").put('x');
  EXPECT_TRUE(Read(q, 100).empty());
  CloseMsgQueue(q);
}

}  // namespace
