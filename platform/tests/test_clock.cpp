#include "child_process.h"
#include "window_test_support.h"

#include <platform/testing.h>
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

TEST(Clock, SystemTimeRoundTripsThroughFileTime) {
  struct Row { SYSTEMTIME st; uint64_t ft; };
  const Row rows[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0ull},
      {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
      {{2024, 2, 4, 29, 23, 59, 59, 999}, 0ull},
  };
  for (const Row& r : rows) {
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&r.st, &ft));
    uint64_t t = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    if (r.ft) {
      EXPECT_EQ(t, r.ft);
    }
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, r.st.wYear);
    EXPECT_EQ(back.wMonth, r.st.wMonth);
    EXPECT_EQ(back.wDay, r.st.wDay);
    EXPECT_EQ(back.wDayOfWeek, r.st.wDayOfWeek);
    EXPECT_EQ(back.wHour, r.st.wHour);
    EXPECT_EQ(back.wMilliseconds, r.st.wMilliseconds);
  }
  SYSTEMTIME bad{2023, 2, 0, 29, 0, 0, 0, 0};
  FILETIME ft{};
  EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
}

TEST(Clock, SetSystemTimeMovesOnlyTheLayerOffset) {
  hu::TempDeviceRoot root;
  const uint64_t before = hu::Clock::UtcFileTime();
  SYSTEMTIME st{2031, 7, 0, 15, 10, 20, 30, 0};
  ASSERT_TRUE(SetSystemTime(&st));
  SYSTEMTIME now{};
  GetSystemTime(&now);
  EXPECT_EQ(now.wYear, 2031);
  EXPECT_EQ(now.wMonth, 7);
  EXPECT_EQ(now.wDay, 15);
  EXPECT_EQ(now.wHour, 10);
  hu::Clock::SetUtcFileTime(before);
}

TEST(Clock, SleepWaitsAtLeastItsTime) {
  DWORD t0 = GetTickCount();
  Sleep(50);
  EXPECT_GE(DWORD(GetTickCount() - t0), 50u);
}

// ---- manual time ----------------------------------------------------------

namespace {

constexpr SYSTEMTIME kStartUtc{2030, 1, 2, 1, 0, 0, 0, 0};
constexpr DWORD kPending = 0xDEADu;

class ManualClockTest : public ::testing::Test {
 protected:
  hu::TempDeviceRoot root_;
};

// A thread of CreateThread running one wait and keeping its result.
struct Waiter {
  std::function<DWORD()> wait;
  std::atomic<DWORD> result{kPending};
};

DWORD RunWaiter(LPVOID p) {
  auto* w = static_cast<Waiter*>(p);
  w->result = w->wait();
  return 0;
}

HANDLE StartWaiter(Waiter& w) { return CreateThread(nullptr, 0, RunWaiter, &w, 0, nullptr); }

// A message loop with a 1000 ms window timer (and a thread timer when
// asked) that notes every WM_TIMER: 'W' or 'T' and the message's tick.
struct TimerLoop {
  DWORD threadTimerMs = 0;
  std::mutex lock;
  std::vector<std::pair<char, DWORD>> ticks;

  std::vector<std::pair<char, DWORD>> Ticks() {
    std::lock_guard<std::mutex> guard(lock);
    return ticks;
  }
};

DWORD RunTimerLoop(LPVOID p) {
  auto* loop = static_cast<TimerLoop*>(p);
  hu::test::Handler h = [](HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); };
  HWND hwnd = hu::test::MakeWindow(&h);
  SetTimer(hwnd, 1, 1000, nullptr);
  if (loop->threadTimerMs) SetTimer(nullptr, 0, loop->threadTimerMs, nullptr);
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0) > 0) {
    if (m.message == WM_TIMER) {
      std::lock_guard<std::mutex> guard(loop->lock);
      loop->ticks.emplace_back(m.hwnd ? 'W' : 'T', m.time);
    }
    DispatchMessage(&m);
  }
  DestroyWindow(hwnd);
  return 0;
}

// Runs simctl and answers what it printed.
std::string Simctl(const std::vector<std::string>& args) {
  hu_test::Child child = hu_test::StartProgram("simctl", args);
  std::string out, line;
  while (!(line = hu_test::ReadLine(child, 30000)).empty()) out += line;
  hu_test::Reap(child);
  return out;
}

// Ends a TimerLoop thread and checks that it is gone once settled.
void QuitLoop(hu::ManualClock& clock, HANDLE thread, DWORD tid) {
  PostThreadMessage(tid, WM_QUIT, 0, 0);
  EXPECT_TRUE(clock.Advance(0));
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  CloseHandle(thread);
}

}  // namespace

TEST_F(ManualClockTest, WindowTimerTicksExactlyOncePerAdvanceOfItsPeriod) {
  hu::ManualClock clock(0, kStartUtc);
  const DWORD start = GetTickCount();
  TimerLoop loop;
  DWORD tid = 0;
  HANDLE thread = CreateThread(nullptr, 0, RunTimerLoop, &loop, 0, &tid);
  ASSERT_NE(thread, nullptr);
  for (size_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(clock.Advance(1000));
    EXPECT_EQ(loop.Ticks().size(), i) << "after " << i << " s";
  }
  ASSERT_TRUE(clock.Advance(999));  // nothing before the period is over
  const std::vector<std::pair<char, DWORD>> expected{
      {'W', start + 1000}, {'W', start + 2000}, {'W', start + 3000}};
  EXPECT_EQ(loop.Ticks(), expected);
  QuitLoop(clock, thread, tid);
}

TEST_F(ManualClockTest, OneLongAdvanceReleasesEveryTimerInTimeOrder) {
  hu::ManualClock clock(0, kStartUtc);
  const DWORD start = GetTickCount();
  TimerLoop loop;
  loop.threadTimerMs = 700;
  DWORD tid = 0;
  HANDLE thread = CreateThread(nullptr, 0, RunTimerLoop, &loop, 0, &tid);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(clock.Advance(3000));
  const std::vector<std::pair<char, DWORD>> expected{
      {'T', start + 700},  {'W', start + 1000}, {'T', start + 1400}, {'W', start + 2000},
      {'T', start + 2100}, {'T', start + 2800}, {'W', start + 3000}};
  EXPECT_EQ(loop.Ticks(), expected);
  EXPECT_EQ(GetTickCount() - start, 3000u);
  QuitLoop(clock, thread, tid);
}

TEST_F(ManualClockTest, SleepLoopTurnsOncePerPeriodOnEitherKindOfThread) {
  for (bool layerThread : {true, false}) {
    SCOPED_TRACE(layerThread ? "CreateThread" : "std::thread");
    hu::ManualClock clock(0, kStartUtc);
    struct Loop {
      std::atomic<int> turns{0};
      std::atomic<bool> stop{false};
      void Run() {
        while (!stop) {
          Sleep(100);
          ++turns;
        }
      }
    } loop;
    HANDLE thread = nullptr;
    std::thread foreign;
    if (layerThread) {
      thread = CreateThread(
          nullptr, 0, [](LPVOID p) -> DWORD { static_cast<Loop*>(p)->Run(); return 0; }, &loop, 0, nullptr);
      ASSERT_NE(thread, nullptr);
    } else {
      foreign = std::thread([&] { loop.Run(); });
      ASSERT_TRUE(clock.WaitBlocked(1));  // a foreign thread counts from its first wait
    }
    ASSERT_TRUE(clock.Advance(1000));
    EXPECT_EQ(loop.turns.load(), 10);
    loop.stop = true;
    ASSERT_TRUE(clock.Advance(100));  // the last turn sees the stop and ends
    if (thread) {
      EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
      CloseHandle(thread);
    } else {
      foreign.join();
    }
  }
}

TEST_F(ManualClockTest, EveryKindOfWaitTimesOutOnManualTimeAndReturnsAtOnceWhenSignalled) {
  HANDLE events[3] = {CreateEvent(nullptr, FALSE, FALSE, nullptr), CreateEvent(nullptr, FALSE, FALSE, nullptr),
                      CreateEvent(nullptr, FALSE, FALSE, nullptr)};
  HANDLE mutex = CreateMutex(nullptr, TRUE, nullptr);  // owned by this thread
  HANDLE semaphore = CreateSemaphore(nullptr, 0, 1, nullptr);
  MSGQUEUEOPTIONS readEnd{sizeof(MSGQUEUEOPTIONS), 0, 4, 16, TRUE};
  MSGQUEUEOPTIONS writeEnd{sizeof(MSGQUEUEOPTIONS), 0, 4, 16, FALSE};
  HANDLE queueIn = CreateMsgQueue(L"ManualClockQueue", &readEnd);
  HANDLE queueOut = CreateMsgQueue(L"ManualClockQueue", &writeEnd);
  ASSERT_TRUE(events[0] && events[1] && events[2] && mutex && semaphore && queueIn && queueOut);
  auto readQueue = [&]() -> DWORD {
    char buf[16];
    DWORD read = 0, flags = 0;
    if (ReadMsgQueue(queueIn, buf, sizeof buf, &read, 5000, &flags)) return WAIT_OBJECT_0;
    return GetLastError() == ERROR_TIMEOUT ? WAIT_TIMEOUT : WAIT_FAILED;
  };
  struct Row {
    const char* name;
    std::function<DWORD()> wait;
    std::function<void()> signal;
    DWORD signalled;
  } rows[] = {
      {"event", [&] { return WaitForSingleObject(events[0], 5000); }, [&] { SetEvent(events[0]); }, WAIT_OBJECT_0},
      {"wait-any", [&] { return WaitForMultipleObjects(3, events, FALSE, 5000); }, [&] { SetEvent(events[2]); },
       WAIT_OBJECT_0 + 2},
      {"mutex", [&] { return WaitForSingleObject(mutex, 5000); }, [&] { ReleaseMutex(mutex); }, WAIT_OBJECT_0},
      {"semaphore", [&] { return WaitForSingleObject(semaphore, 5000); },
       [&] { ReleaseSemaphore(semaphore, 1, nullptr); }, WAIT_OBJECT_0},
      {"message queue", readQueue, [&] { WriteMsgQueue(queueOut, const_cast<char*>("x"), 1, 0, 0); },
       WAIT_OBJECT_0},
      {"sleep", [] { Sleep(5000); return DWORD(WAIT_TIMEOUT); }, nullptr, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    hu::ManualClock clock(0, kStartUtc);
    const DWORD start = GetTickCount();
    Waiter timesOut{r.wait};
    HANDLE thread = StartWaiter(timesOut);
    ASSERT_TRUE(clock.Advance(4999));
    EXPECT_EQ(timesOut.result.load(), kPending) << "no host time counts";
    ASSERT_TRUE(clock.Advance(1));
    EXPECT_EQ(timesOut.result.load(), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "the waiter ended before Advance returned";
    CloseHandle(thread);
    if (!r.signal) continue;

    Waiter signalled{r.wait};
    thread = StartWaiter(signalled);
    ASSERT_TRUE(clock.Advance(0));
    r.signal();
    ASSERT_TRUE(clock.Advance(0));
    EXPECT_EQ(signalled.result.load(), r.signalled);
    EXPECT_EQ(GetTickCount() - start, 5000u) << "a signal needs no time";
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  for (HANDLE h : {events[0], events[1], events[2], mutex, semaphore}) CloseHandle(h);
  CloseMsgQueue(queueIn);
  CloseMsgQueue(queueOut);
}

TEST_F(ManualClockTest, UtcMovesWithTheTickAndSetSystemTimeMovesOnlyManualUtc) {
  const uint64_t realBefore = hu::Clock::UtcFileTime();
  {
    hu::ManualClock clock(1000, kStartUtc);
    const DWORD start = GetTickCount();
    SYSTEMTIME now{};
    GetSystemTime(&now);
    EXPECT_EQ(hu::SystemTimeToTicks(now), hu::SystemTimeToTicks(kStartUtc));
    ASSERT_TRUE(clock.Advance(3723004));  // 1 h 2 min 3.004 s
    EXPECT_EQ(GetTickCount() - start, 3723004u);
    GetSystemTime(&now);
    EXPECT_EQ(now.wHour, 1);
    EXPECT_EQ(now.wMinute, 2);
    EXPECT_EQ(now.wSecond, 3);
    EXPECT_EQ(now.wMilliseconds, 4);

    SYSTEMTIME set{2031, 7, 0, 15, 10, 20, 30, 0};
    ASSERT_TRUE(SetSystemTime(&set));
    EXPECT_EQ(GetTickCount() - start, 3723004u) << "the tick is untouched";
    ASSERT_TRUE(clock.Advance(1500));
    GetSystemTime(&now);
    EXPECT_EQ(hu::SystemTimeToTicks(now), hu::SystemTimeToTicks(set) + 15000000ull);
    EXPECT_EQ(now.wDayOfWeek, 2) << "2031-07-15 is a Tuesday";
  }
  const int64_t drift = static_cast<int64_t>(hu::Clock::UtcFileTime() - realBefore);
  EXPECT_LT(std::llabs(drift), 600000000ll) << "real time is back, unmoved by the manual SetSystemTime";
  EXPECT_FALSE(std::filesystem::exists(root_ / ".sim/clock/utc-offset"));
}

TEST_F(ManualClockTest, EachStepOfALongAdvanceHasTheWholeSettleLimit) {
  hu::ManualClock clock(0, kStartUtc);
  clock.SetSettleLimit(2000);
  std::atomic<bool> stop{false};
  std::atomic<int> periods{0};
  struct Worker {
    std::atomic<bool>* stop;
    std::atomic<int>* periods;
  } worker{&stop, &periods};
  HANDLE busy = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto& w = *static_cast<Worker*>(p);
        while (!*w.stop) {
          Sleep(10);
          // Each period works 400 ms of host time: ten of them take twice the limit.
          const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
          while (std::chrono::steady_clock::now() < end) std::this_thread::yield();
          ++*w.periods;
        }
        return 0;
      },
      &worker, 0, nullptr);
  ASSERT_NE(busy, nullptr);
  ASSERT_TRUE(clock.WaitBlocked(1));
  EXPECT_TRUE(clock.Advance(100)) << "ten periods of 400 ms, each within the 2 s limit";
  EXPECT_EQ(periods.load(), 10);
  stop = true;
  clock.SetSettleLimit(20000);
  EXPECT_TRUE(clock.Advance(10));
  EXPECT_EQ(WaitForSingleObject(busy, 20000), WAIT_OBJECT_0);
  CloseHandle(busy);
}

TEST_F(ManualClockTest, AdvanceGivesUpOnAThreadThatNeverWaitsAgainAndNamesIt) {
  hu::ManualClock clock(0, kStartUtc);
  clock.SetSettleLimit(200);
  std::atomic<bool> stop{false};
  DWORD tid = 0;
  HANDLE busy = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        Sleep(100);
        while (!*static_cast<std::atomic<bool>*>(p)) std::this_thread::yield();  // never waits in the layer again
        return 0;
      },
      &stop, 0, &tid);
  ASSERT_NE(busy, nullptr);
  EXPECT_FALSE(clock.Advance(100));
  EXPECT_EQ(clock.Unsettled(), std::vector<DWORD>{tid});
  stop = true;
  clock.SetSettleLimit(20000);  // its end may wait long for a core on a loaded machine
  EXPECT_TRUE(clock.Advance(0)) << "it ended";
  EXPECT_TRUE(clock.Unsettled().empty());
  EXPECT_EQ(WaitForSingleObject(busy, 0), WAIT_OBJECT_0);
  CloseHandle(busy);
}

// A program started with HEADUNIT_MANUAL_CLOCK=1 moves only by
// `simctl <program> clock advance <ms>`; HEADUNIT_TICK_OFFSET shifts its
// tick from 0, here across the wrap.
TEST_F(ManualClockTest, SimctlClockAdvanceStepsAChildProgramsTimer) {
  struct Row {
    const char* offset;
    DWORD start;
  } rows[] = {{"0", 0u}, {"4294965796", 0xFFFFFFFFu - 1499u}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.offset);
    hu_test::Child child = hu_test::StartProgram(
        "child_manual_clock", {"3"}, {"HEADUNIT_MANUAL_CLOCK=1", std::string("HEADUNIT_TICK_OFFSET=") + r.offset});
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(hu_test::ReadLine(child, 30000), "start " + std::to_string(r.start) + "\n");
    for (DWORD i = 1; i <= 3; ++i) {
      const std::string tick = std::to_string(DWORD(r.start + 1000 * i));
      EXPECT_EQ(Simctl({"child_manual_clock", "clock", "advance", "1000"}), "OK " + tick + "\n");
      EXPECT_EQ(hu_test::ReadLine(child, 30000), "tick " + tick + "\n");
      if (i == 1) {
        EXPECT_EQ(Simctl({"child_manual_clock", "clock", "advance", "soon"}), "ERROR usage: clock advance <ms>\n");
      }
    }
    if (HasFailure()) kill(child.pid, SIGKILL);
    const hu_test::Ending ending = hu_test::Finish(child);
    EXPECT_EQ(ending.how, "exit 0") << ending.lastLines;
  }
}
