// Starting, awaiting and tracing the core's threads.
#include "panelcore_fixture.h"

#include "thread_utils.h"

#include <atomic>
#include <chrono>
#include <cwchar>

namespace panelcoretest {
namespace {

using MMI::createNamedThread;
using MMI::waitForThreadExit;

// Checks starting a thread under a name, waiting about a second for its end, and the helpers that
// format and trace text. The thread functions below get their input through the single LPVOID
// argument, either an exit code carried in the pointer itself or the handle of an event. Each test
// closes the thread handles it made, after waiting on them.
class ThreadUtilities : public PanelcoreTest {};

// Written by the new thread and read once its handle is signalled, when the value is sure to be
// there.
std::atomic<DWORD> g_startedId{0};

DWORD ReportOwnId(LPVOID) {
  g_startedId = GetCurrentThreadId();
  return 0;
}

DWORD ExitWith(LPVOID code) { return static_cast<DWORD>(reinterpret_cast<intptr_t>(code)); }

DWORD WaitForStop(LPVOID stop) {
  WaitForSingleObject(static_cast<HANDLE>(stop), INFINITE);
  return 0;
}

TEST_F(ThreadUtilities, ANamedThreadIsAnnouncedWithItsIdAndName) {
  HANDLE thread = createNamedThread(ReportOwnId, nullptr, L"UpdateQueue", 0);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
  CloseHandle(thread);

  wchar_t expected[64];
  std::swprintf(expected, 64, L"HN MMI: Thread ID: 0x%08X = UpdateQueue\r\n", static_cast<unsigned>(g_startedId));
  EXPECT_EQ(DebugLines(), std::vector<std::wstring>{expected});
}

TEST_F(ThreadUtilities, WaitingAnswersByExitCode) {
  EXPECT_EQ(waitForThreadExit(nullptr), 0);
  // A nonzero code such as 5 still counts as success, while -1 gives E_FAIL. ExitWith cuts the
  // pointer-sized -1 to the DWORD 0xFFFFFFFF.
  const struct {
    intptr_t exitCode;
    LONG expected;
  } cases[] = {{5, 0}, {0, 0}, {-1, E_FAIL}};
  for (const auto& c : cases) {
    HANDLE thread = createNamedThread(ExitWith, reinterpret_cast<LPVOID>(c.exitCode), L"Exiting", 0);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(waitForThreadExit(thread), c.expected) << "exit code " << c.exitCode;
    CloseHandle(thread);
  }
}

TEST_F(ThreadUtilities, AThreadThatRunsOnFailsTheWaitAfterASecondAndKeepsRunning) {
  // Manual reset and not signalled at first, so the thread stays in its wait until SetEvent.
  HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = createNamedThread(WaitForStop, stop, L"Busy", 0);
  ASSERT_NE(thread, nullptr);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(waitForThreadExit(thread), E_FAIL);
  const auto waited = std::chrono::steady_clock::now() - start;
  // A little under a second leaves room for timer granularity.
  EXPECT_GE(waited, std::chrono::milliseconds(950));

  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  // The failed wait neither ended the thread nor closed its handle, so a second wait can still
  // succeed.
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  SetEvent(stop);
  EXPECT_EQ(waitForThreadExit(thread), 0);
  CloseHandle(thread);
  CloseHandle(stop);
}

TEST_F(ThreadUtilities, VlogTracesTheText) {
  EXPECT_TRUE(MMI::vlog(L"x"));
  EXPECT_EQ(DebugLines(), std::vector<std::wstring>{L"HN MMI: VLOG: x\r\n"});
}

TEST_F(ThreadUtilities, FormattedTextIsCutToTheBuffer) {
  const std::wstring longText(600, L'a');
  // 511 characters are kept, so the end of the long text and the exclamation mark are lost.
  EXPECT_EQ(MMI::formatWide(L"%s!", longText.c_str()), std::wstring(511, L'a'));
  EXPECT_EQ(MMI::formatWide(L"%s %d", L"Schlie\u00DFen", -3), L"Schlie\u00DFen -3");
}

}  // namespace
}  // namespace panelcoretest
