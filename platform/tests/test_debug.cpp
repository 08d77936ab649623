#include <platform/win32.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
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
  other.join();
  OutputDebugString(L"no newline");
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
  const unsigned before = hu::DebugBreakCount();
  DebugBreak();
  DebugBreak();
  EXPECT_EQ(hu::DebugBreakCount(), before + 2);
  const auto lines = hu::DebugCapture::Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text.rfind(L"DebugBreak at ", 0), 0u);
  // The caller is named (a symbol or the program with an offset), not blank.
  EXPECT_GT(lines[0].text.size(), std::wstring(L"DebugBreak at \n").size());
  EXPECT_NE(lines[0].text.find(L"+0x"), std::wstring::npos);
  hu::DebugCapture::Stop();
}

TEST(DebugOutputDeathTest, DebugBreakTrapsOnlyWhenAsked) {
  hu::TempDeviceRoot root;
  EXPECT_EXIT(
      {
        setenv("HEADUNIT_DEBUGBREAK", "trap", 1);
        DebugBreak();
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGTRAP), "DebugBreak at ");
}
