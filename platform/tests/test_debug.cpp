/*
 * Checks that debug output, DebugBreak and message boxes work with no debugger or user present.
 * Debug texts go both to an in-memory capture and to a log file under the simulator's folder, and
 * the tests compare the two. Message boxes return at once with an answer taken from a queue, then
 * from an environment variable, then from the first button, and each is recorded. Captures,
 * records and environment variables belong to the whole process, so the tests set or clear them
 * before relying on them.
 */
#include <platform/win32.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// A file that cannot be opened gives empty text, so a missing log shows up as a failed comparison.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Collects standard output only and drops the exit status; callers judge the command by its text.
std::string RunCommand(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return "popen failed";
  std::string out;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

}  // namespace

TEST(DebugOutput, CapturesExactTextsInOrderWithThreadIdAndAppendsTheProgramLog) {
  hu::TempDeviceRoot root;
  hu::DebugCapture::Start();
  OutputDebugStringW(L"(Main) first \u20ac\r\n");
  DWORD otherTid = 0;
  std::thread other([&] {
    otherTid = static_cast<DWORD>(::gettid());
    OutputDebugStringA("(Worker) caf\xE9\r\n");
  });
  // Joining here fixes the order of the three texts and makes otherTid ready to read.
  other.join();
  OutputDebugString(L"no newline");
  // A null text is ignored: four calls before this check leave three lines.
  OutputDebugStringW(nullptr);

  const auto lines = hu::DebugCapture::Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, L"(Main) first \u20ac\r\n");
  EXPECT_EQ(lines[0].threadId, static_cast<DWORD>(::gettid()));
  EXPECT_EQ(lines[1].text, L"(Worker) caf\u00e9\r\n");
  EXPECT_EQ(lines[1].threadId, otherTid);
  EXPECT_NE(otherTid, lines[0].threadId);
  EXPECT_EQ(lines[2].text, L"no newline");

  const auto log = hu::SimFolder("debug") / (hu::ProgramName() + ".log");
  // The log is UTF-8 whatever the call was given: the wide euro sign becomes E2 82 AC, and the
  // ANSI byte E9 becomes C3 A9. Texts are appended as they are, with no newline added after the
  // last.
  EXPECT_EQ(ReadFile(log), "(Main) first \xE2\x82\xAC\r\n(Worker) caf\xC3\xA9\r\nno newline");

  hu::DebugCapture::Clear();
  EXPECT_TRUE(hu::DebugCapture::Lines().empty());
  hu::DebugCapture::Stop();
  OutputDebugStringW(L"after stop\n");
  EXPECT_TRUE(hu::DebugCapture::Lines().empty());
}

TEST(DebugOutput, DebugBreakLogsItsCallerCountsAndReturns) {
  hu::TempDeviceRoot root;
  unsetenv("HEADUNIT_DEBUGBREAK");
  hu::DebugCapture::Start();
  // The count runs on for the whole process, so the test compares it with the value before its own
  // calls.
  const unsigned before = hu::DebugBreakCount();
  DebugBreak();
  DebugBreak();
  EXPECT_EQ(hu::DebugBreakCount(), before + 2);
  const auto lines = hu::DebugCapture::Lines();
  ASSERT_EQ(lines.size(), 2u);
  // rfind with position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(lines[0].text.rfind(L"DebugBreak at ", 0), 0u);
  // The caller is named (a symbol or the program with an offset), not blank.
  EXPECT_GT(lines[0].text.size(), std::wstring(L"DebugBreak at \n").size());
  EXPECT_NE(lines[0].text.find(L"+0x"), std::wstring::npos);
  hu::DebugCapture::Stop();
}

TEST(DebugOutputDeathTest, DebugBreakTrapsOnlyWhenAsked) {
  hu::TempDeviceRoot root;
  // The statement runs in a child process, so neither the variable nor the signal reaches the
  // other tests. If DebugBreak returned, the exit with 0 would fail the test. The last argument is
  // matched against the child's standard error.
  EXPECT_EXIT(
      {
        setenv("HEADUNIT_DEBUGBREAK", "trap", 1);
        DebugBreak();
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGTRAP), "DebugBreak at ");
}

namespace {

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A value set in the surrounding environment would change the default answers.
    unsetenv("HEADUNIT_MSGBOX_ANSWER");
    hu::ClearMessageBoxRecords();
  }
  void TearDown() override { unsetenv("HEADUNIT_MSGBOX_ANSWER"); }
  hu::TempDeviceRoot root_;
};

}  // namespace

TEST_F(MessageBoxTest, AnswersQueuedThenConfiguredThenFirstButtonWithoutBlocking) {
  HWND owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
  hu::QueueMessageBoxAnswer(IDNO);
  // A second answer comes from outside, through simctl and the control socket.
  hu::EnableMessageBoxControl();
  // This thread is blocked until simctl ends, so the command has to be served on another thread.
  // The 2 is queued behind IDNO and is IDCANCEL, the answer to the second box.
  ASSERT_EQ(RunCommand(hu::TestProgram("simctl").string() + " " + hu::ProgramName() + " msgbox answer 2"), "OK\n");
  EXPECT_EQ(MessageBox(owner, L"Delete?", L"TQV", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(MessageBox(owner, L"Again?", L"TQV", MB_OKCANCEL), IDCANCEL);

  setenv("HEADUNIT_MSGBOX_ANSWER", "7", 1);
  // The queue is empty by now, so the configured 7, which is IDNO, is used. The null caption is
  // recorded as "Error".
  EXPECT_EQ(MessageBoxA(nullptr, "caf\xE9", nullptr, MB_YESNO), IDNO);
  unsetenv("HEADUNIT_MSGBOX_ANSWER");

  struct Row { UINT flags; int answer; };
  const Row defaults[] = {{MB_OK | MB_ICONERROR, IDOK}, {MB_OKCANCEL, IDOK}, {MB_YESNO, IDYES},
                          {MB_YESNOCANCEL, IDYES},      {MB_ABORTRETRYIGNORE, IDABORT}, {MB_RETRYCANCEL, IDRETRY}};
  // With nothing queued or configured, the set of buttons in the flags decides the answer.
  for (const Row& r : defaults) EXPECT_EQ(MessageBox(nullptr, L"x", L"y", r.flags), r.answer) << r.flags;

  const auto boxes = hu::MessageBoxRecords();
  ASSERT_EQ(boxes.size(), 3u + std::size(defaults));
  EXPECT_EQ(boxes[0].owner, owner);
  EXPECT_EQ(boxes[0].caption, L"TQV");
  EXPECT_EQ(boxes[0].text, L"Delete?");
  EXPECT_EQ(boxes[0].flags, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(boxes[0].answer, IDNO);
  EXPECT_EQ(boxes[2].text, L"caf\u00e9");
  EXPECT_EQ(boxes[2].caption, L"Error");

  const std::string journal = ReadFile(hu::SimFolder("msgbox") / "calls.log");
  // 0x24 is MB_YESNO, 0x4, together with MB_ICONQUESTION, 0x20; the answer 7 is IDNO.
  EXPECT_NE(journal.find("MessageBox owner=0x1234 flags=0x24 caption=\"TQV\" text=\"Delete?\" -> 7"), std::string::npos)
      << journal;
  EXPECT_NE(journal.find("text=\"caf\xC3\xA9\" -> 7"), std::string::npos) << journal;
}

TEST_F(MessageBoxTest, ControlTargetRefusesBadAnswers) {
  hu::EnableMessageBoxControl();
  EXPECT_EQ(hu::RunControlCommand("msgbox answer yes"), "ERROR answer must be a number 1-7");
  EXPECT_EQ(hu::RunControlCommand("msgbox answer 9"), "ERROR answer must be a number 1-7");
  EXPECT_EQ(hu::RunControlCommand("msgbox press 1"), "ERROR unknown verb");
  // A configured value that is not a number is passed over, and the box falls back to its first
  // button.
  setenv("HEADUNIT_MSGBOX_ANSWER", "junk", 1);
  EXPECT_EQ(MessageBox(nullptr, L"x", L"y", MB_YESNO), IDYES);
}
