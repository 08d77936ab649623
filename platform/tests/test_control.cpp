/*
 * Exercises a program's control channel, both by direct calls in the same process and through the
 * simctl command run as a child process. The in-process tests register handlers by target name and
 * pass command lines to RunControlCommand. The others run simctl, judge its exit code and standard
 * output, and then look at the effect on sockets, events, the registry file or the power state.
 * Registered targets belong to the whole process, so the fixture removes them after each test,
 * while its temporary device root holds the files and sockets.
 */
#include <platform/kernel.h>
#include <platform/msgqueue.h>
#include <platform/registry.h>
#include <platform/sim.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// exitCode stays -1 when the pipe could not be made or the program did not exit normally, for
// instance when a signal ended it. 127 is what the child returns when execv fails.
struct Outcome {
  int exitCode = -1;
  std::string out;
};

// Runs a program with arguments and collects its standard output.
Outcome RunProgram(const fs::path& program, const std::vector<std::string>& args) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  pid_t pid = fork();
  // In the child the write end becomes descriptor 1. Both original descriptors are then closed, so
  // the program inherits the pipe only as its standard output.
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only if execv failed. _exit leaves without running the exit handlers and stream
    // flushes copied from the test process.
    _exit(127);
  }
  // The parent must drop its own write end, or the read loop below would never see the end of the
  // output. Reading to the end before waitpid matters too: a child that fills the pipe blocks
  // until someone reads, and would never exit.
  close(pipeFds[1]);
  Outcome r;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

Outcome Simctl(const std::vector<std::string>& args) { return RunProgram(hu::TestProgram("simctl"), args); }

class ControlTest : public ::testing::Test {
 protected:
  // Runs before root_ is destroyed, so the targets go while the device root still exists. Tests
  // that never registered these names, or already removed them, pass through here as well.
  void TearDown() override {
    hu::UnregisterControlTarget("echo");
    hu::UnregisterControlTarget("boom");
  }
  hu::TempDeviceRoot root_;
};

// The answer joins verb and arguments with a bar, so a test can see where the command line was
// split.
void RegisterEcho() {
  hu::RegisterControlTarget("echo", [](const std::string& verb, const std::string& args) {
    return verb + "|" + args;
  });
}

// Each row is a whole command line: target, verb, then the rest as arguments. Blanks around the
// parts are dropped but the one inside the arguments stays, so the first row gives "say|hello
// world". Target names are case-sensitive, an empty line names no target, and an exception thrown
// by a handler comes back as ERROR with its message.
TEST_F(ControlTest, CommandsReachTheirTargetInProcess) {
  RegisterEcho();
  hu::RegisterControlTarget("boom", [](const std::string&, const std::string&) -> std::string {
    throw std::runtime_error("bad state");
  });
  struct Row {
    const char* line;
    const char* answer;
  } rows[] = {
      {"echo say  hello world\n", "say|hello world"},
      {"echo ping", "ping|"},
      {"  echo\tverb\targ ", "verb|arg"},
      {"nobody ping", "ERROR unknown target"},
      {"Echo ping", "ERROR unknown target"},
      {"", "ERROR unknown target"},
      {"boom now", "ERROR bad state"},
  };
  for (const Row& r : rows) EXPECT_EQ(hu::RunControlCommand(r.line), r.answer) << "line '" << r.line << "'";
  hu::UnregisterControlTarget("echo");
  EXPECT_EQ(hu::RunControlCommand("echo ping"), "ERROR unknown target");
}

// A handler may be a library's code, and the library goes after it
// unregisters: unregistering waits for the call running the handler, and
// the handler is gone when it returns.
TEST_F(ControlTest, UnregisteringWaitsForTheCallRunningTheHandler) {
  // Both are manual-reset and start unsignalled. entered tells the test that the handler is
  // running; release holds it there until the test has looked at the unregistering thread.
  HANDLE entered = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> returned{false};
  std::atomic<bool> destroyed{false};
  struct Mark {
    std::atomic<bool>* destroyed;
    ~Mark() { *destroyed = true; }
  };
  auto mark = std::make_shared<Mark>(Mark{&destroyed});
  hu::RegisterControlTarget("echo", [mark, entered, release, &returned](const std::string& verb, const std::string&) {
    SetEvent(entered);
    WaitForSingleObject(release, INFINITE);
    returned = true;
    return verb;
  });
  mark.reset();
  std::string answer;
  // Needs its own thread, because the handler blocks inside this call until release is set.
  std::thread call([&] { answer = hu::RunControlCommand("echo slow"); });
  ASSERT_EQ(WaitForSingleObject(entered, 10000), WAIT_OBJECT_0);
  std::atomic<bool> unregistered{false};
  bool handlerEndedFirst = false;
  bool handlerGone = false;
  std::thread unregister([&] {
    hu::UnregisterControlTarget("echo");
    // Copied straight after the unregister call returns, so it records whether the handler had
    // already got past its wait at that moment.
    handlerEndedFirst = returned;
    handlerGone = destroyed;
    unregistered = true;
  });
  // Unregistering must not end while the call runs.
  EXPECT_FALSE(hu::WaitUntil([&] { return unregistered.load(); }, 200));
  // Neither thread can finish before this: the call waits for release, and unregistering waits for
  // the call. The plain variables the threads write are read only after the joins.
  SetEvent(release);
  call.join();
  unregister.join();
  EXPECT_EQ(answer, "slow");
  EXPECT_TRUE(handlerEndedFirst);
  EXPECT_TRUE(handlerGone);
  EXPECT_EQ(hu::RunControlCommand("echo ping"), "ERROR unknown target");
  CloseHandle(entered);
  CloseHandle(release);
}

TEST_F(ControlTest, SimctlDrivesTheProgramThroughItsSocket) {
  RegisterEcho();
  // The socket is named after the program and is there once a target is registered.
  fs::path socket = root_ / ".sim/ctl/platform_control.sock";
  EXPECT_TRUE(fs::is_socket(socket));

  Outcome hello = Simctl({"platform_control", "echo", "say", "hello"});
  EXPECT_EQ(hello.exitCode, 0);
  EXPECT_EQ(hello.out, "say|hello\n");
  Outcome unknown = Simctl({"platform_control", "nobody", "ping"});
  EXPECT_EQ(unknown.exitCode, 0);
  EXPECT_EQ(unknown.out, "ERROR unknown target\n");
  // No program of this name serves here, so simctl fails and prints nothing. An unknown target is
  // a different case: the program did answer, so simctl exits with 0 and prints the ERROR text.
  Outcome absent = Simctl({"no_such_program", "echo", "ping"});
  EXPECT_NE(absent.exitCode, 0);
  EXPECT_EQ(absent.out, "");

  hu::UnregisterControlTarget("echo");
  EXPECT_FALSE(fs::exists(socket)) << "the socket closes with its last target";
  EXPECT_NE(Simctl({"platform_control", "echo", "ping"}).exitCode, 0);
}

// Starts child_control and waits until it serves; kills at the end of the
// test whatever it started and nobody waited for, so a failed test leaves
// no child behind (the child's own give-up is only a last guard).
class Children {
 public:
  ~Children() {
    for (pid_t pid : started_) {
      // WNOHANG gives 0 only for a child that is still running. One that has ended is reaped by
      // this call, and one the test already waited for gives -1, so neither is sent a signal.
      if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  }

  pid_t Start(const fs::path& root) {
    pid_t pid = fork();
    if (pid == 0) {
      fs::path child = hu::TestProgram("child_control");
      execl(child.c_str(), child.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Stored before the wait below, so that the destructor also cleans up a child that never gets
    // ready.
    started_.push_back(pid);
    // Generous: sanitizer start-up on a loaded machine is slow.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The child reports with a file whose name ends in its own pid, so the file of an earlier
    // child cannot be taken for this one's.
    while (!fs::exists(root / ("ready." + std::to_string(pid))) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(root / ("ready." + std::to_string(pid)))) << "child " << pid << " never served";
    return pid;
  }

 private:
  std::vector<pid_t> started_;
};

// The first instance owns the plain name child_control. While it lives, a second one serves under
// that name with its pid added, so both can be addressed.
TEST_F(ControlTest, SecondInstanceServesPidSocketAndStaleSocketIsReclaimed) {
  Children children;
  pid_t first = children.Start(root_.path());
  pid_t second = children.Start(root_.path());
  EXPECT_EQ(Simctl({"child_control", "child", "pid"}).out, std::to_string(first) + "\n");
  std::string secondName = "child_control." + std::to_string(second);
  EXPECT_EQ(Simctl({secondName, "child", "pid"}).out, std::to_string(second) + "\n");

  // A killed first instance leaves its socket file; the next one takes it over.
  kill(first, SIGKILL);
  // Reaping makes sure the first instance has ended before the third starts; otherwise the third
  // could still find the plain name in use.
  waitpid(first, nullptr, 0);
  EXPECT_TRUE(fs::exists(root_ / ".sim/ctl/child_control.sock"));
  pid_t third = children.Start(root_.path());
  EXPECT_EQ(Simctl({"child_control", "child", "pid"}).out, std::to_string(third) + "\n");

  for (pid_t pid : {second, third}) {
    // The third instance took over the plain name, while the second keeps the name with its pid.
    std::string name = pid == third ? "child_control" : secondName;
    EXPECT_EQ(Simctl({name, "child", "quit"}).out, "OK\n");
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

}  // namespace

namespace {

TEST_F(ControlTest, SimctlSetsAndResetsNamedEventsWithTheirDatum) {
  // The first event is consumed by a successful wait. The second starts signalled, so that a reset
  // by simctl can be seen.
  HANDLE autoReset = CreateEvent(nullptr, FALSE, FALSE, L"HNIF_VRQEvt_Test");
  HANDLE manual = CreateEvent(nullptr, TRUE, TRUE, L"HNIF_Manual_Test");
  ASSERT_NE(autoReset, nullptr);
  ASSERT_NE(manual, nullptr);

  Outcome set = Simctl({"event", "set", "HNIF_VRQEvt_Test", "0x2A"});
  EXPECT_EQ(set.exitCode, 0);
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
  // 0x2A is 42. The datum can still be read after the wait has consumed the signal.
  EXPECT_EQ(GetEventData(autoReset), 42u);
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT) << "set once, consumed once";

  EXPECT_EQ(Simctl({"event", "reset", "HNIF_Manual_Test"}).exitCode, 0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

  // Exit code 1 means that the event does not exist, 2 that the command is malformed: a negative
  // datum, one that needs more than 32 bits, a datum given to reset, or an unknown verb.
  struct Row {
    std::vector<std::string> args;
    int exitCode;
  } refused[] = {
      {{"event", "set", "NoSuchEvent"}, 1},
      {{"event", "set", "HNIF_VRQEvt_Test", "-1"}, 2},
      {{"event", "set", "HNIF_VRQEvt_Test", "0x100000000"}, 2},
      {{"event", "reset", "HNIF_Manual_Test", "5"}, 2},
      {{"event", "pulse", "HNIF_Manual_Test"}, 2},
  };
  for (const Row& r : refused) EXPECT_EQ(Simctl(r.args).exitCode, r.exitCode) << r.args[1] << " " << r.args.back();
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT) << "refused commands change nothing";
  EXPECT_FALSE(OpenEvent(EVENT_ALL_ACCESS, FALSE, L"NoSuchEvent")) << "simctl never creates an event";
  CloseHandle(autoReset);
  CloseHandle(manual);
}

// Run any number of times on one root, the command leaves one section of
// its key, with the key's other values and the last value set.
TEST_F(ControlTest, SimctlSetsARegistryValueInItsKeyAsOftenAsItRuns) {
  std::filesystem::create_directories(root_ / "registry");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before simctl opens it.
  std::ofstream(root_ / "registry/HKLM.reg") << "[SOFTWARE\\Maker\\App]\n\"Other\"=\"kept\"\n\"On\"=dword:00000000\n";
  // The runs change the value, change it again, and then repeat the same value.
  for (const char* value : {"1", "0x2A", "0x2A"}) {
    EXPECT_EQ(Simctl({"registry", "dword", "SOFTWARE\\Maker\\App", "On", value}).exitCode, 0) << value;
  }
  EXPECT_EQ(Simctl({"registry", "dword", "SOFTWARE\\Maker\\App", "On", "-1"}).exitCode, 2);
  EXPECT_EQ(Simctl({"registry", "text", "SOFTWARE\\Maker\\App", "On", "1"}).exitCode, 2);

  std::ifstream in(root_ / "registry/HKLM.reg");
  const std::string store((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t sections = 0;
  // Counts the key's header in the raw text, because reading the values back might not reveal a
  // duplicated section.
  for (size_t at = store.find("[SOFTWARE\\Maker\\App]"); at != std::string::npos;
       at = store.find("[SOFTWARE\\Maker\\App]", at + 1)) {
    ++sections;
  }
  EXPECT_EQ(sections, 1u) << store;
  DWORD on = 0;
  std::wstring other;
  EXPECT_EQ(hu::RegReadDword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Maker\\App", L"On", on), ERROR_SUCCESS);
  EXPECT_EQ(on, 42u);
  EXPECT_EQ(hu::RegReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Maker\\App", L"Other", other), ERROR_SUCCESS);
  EXPECT_EQ(other, L"kept");
}

}  // namespace

namespace {

TEST_F(ControlTest, SimctlSystemPowerReachesRegisteredQueues) {
  // A queue opened for reading, with room for 4 messages of at most 256 bytes, the size of record
  // below.
  MSGQUEUEOPTIONS options{sizeof(MSGQUEUEOPTIONS), 0, 4, 256, TRUE};
  HANDLE queue = CreateMsgQueue(nullptr, &options);
  ASSERT_NE(queue, nullptr);
  HANDLE notifications = RequestPowerNotifications(queue, POWER_NOTIFY_ALL);
  ASSERT_NE(notifications, nullptr);

  Outcome power = Simctl({"system", "power", "0x10060"});
  EXPECT_EQ(power.exitCode, 0);
  unsigned char record[256];
  DWORD read = 0, flags = 0;
  ASSERT_TRUE(ReadMsgQueue(queue, record, sizeof record, &read, 20000, &flags));
  ASSERT_GE(read, 12u);
  // Joins four bytes, lowest first. The top byte is cast before its shift by 24 so that it cannot
  // run into the sign bit of int. The bytes 60 00 01 00 give 0x60 | 1 << 16, which is 0x10060.
  auto u32 = [&](int at) { return record[at] | record[at + 1] << 8 | record[at + 2] << 16 | DWORD(record[at + 3]) << 24; };
  EXPECT_EQ(u32(4), 0x10060u);
  DWORD state = 0;
  wchar_t name[32];
  EXPECT_EQ(GetSystemPowerState(name, 32, &state), 0u);
  EXPECT_EQ(state, 0x10060u);

  // A negative number, a word that is no number and a value of more than 32 bits are refused as
  // malformed commands.
  for (const char* bad : {"-5", "power!", "0x1FFFFFFFF"}) EXPECT_EQ(Simctl({"system", "power", bad}).exitCode, 2) << bad;
  EXPECT_EQ(Simctl({"system", "sleep", "1"}).exitCode, 2);
  StopPowerNotifications(notifications);
  CloseMsgQueue(queue);
}

}  // namespace
