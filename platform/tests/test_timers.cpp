#include "window_test_support.h"

#include <platform/testing.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

using hu::test::Handler;
using hu::test::MakeWindow;

namespace {

// Pumps the calling thread's queue for `ms` and answers the tick times of
// the WM_TIMER messages with that id.
std::vector<DWORD> PumpTimer(UINT_PTR id, DWORD ms) {
  std::vector<DWORD> ticks;
  const DWORD start = GetTickCount();
  MSG m;
  while (DWORD(GetTickCount() - start) < ms) {
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_TIMER && m.wParam == id) ticks.push_back(m.time);
      DispatchMessage(&m);
    } else {
      Sleep(1);
    }
  }
  return ticks;
}

// Pumps until `count` ticks of timer id arrived or `maxMs` passed (a bound
// for a loaded machine, not a measure); answers the ticks' times.
std::vector<DWORD> PumpTicks(UINT_PTR id, size_t count, DWORD maxMs) {
  std::vector<DWORD> ticks;
  const DWORD start = GetTickCount();
  MSG m;
  while (ticks.size() < count && DWORD(GetTickCount() - start) < maxMs) {
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_TIMER && m.wParam == id) ticks.push_back(m.time);
      DispatchMessage(&m);
    } else {
      Sleep(1);
    }
  }
  return ticks;
}

Handler Default() {
  return [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); };
}

}  // namespace

TEST(Timers, WindowTimerTicksWithItsPeriod) {
  Handler h = Default();
  HWND hwnd = MakeWindow(&h);
  const DWORD armed = GetTickCount();
  ASSERT_EQ(SetTimer(hwnd, 7, 50, nullptr), 7u);
  std::vector<DWORD> ticks = PumpTicks(7, 5, 10000);
  ASSERT_EQ(ticks.size(), 5u);
  EXPECT_GE(DWORD(ticks.front() - armed), 49u);
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(DWORD(ticks[i] - ticks[i - 1]), 45u);
  EXPECT_TRUE(KillTimer(hwnd, 7));
  EXPECT_FALSE(KillTimer(hwnd, 7));
  DestroyWindow(hwnd);
}

TEST(Timers, SettingAnIdAgainRestartsItWithTheNewPeriod) {
  Handler h = Default();
  HWND hwnd = MakeWindow(&h);
  ASSERT_EQ(SetTimer(hwnd, 1, 300, nullptr), 1u);
  EXPECT_TRUE(PumpTimer(1, 150).empty());
  const DWORD rearmed = GetTickCount();
  ASSERT_EQ(SetTimer(hwnd, 1, 300, nullptr), 1u);  // restart: nothing at the old 300 ms mark
  std::vector<DWORD> ticks = PumpTicks(1, 1, 10000);
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_GE(DWORD(ticks[0] - rearmed), 299u);
  ASSERT_EQ(SetTimer(hwnd, 1, 20, nullptr), 1u);  // the new, shorter period applies
  ticks = PumpTicks(1, 4, 10000);
  ASSERT_EQ(ticks.size(), 4u);
  DWORD shortest = 0xFFFFFFFFu;
  for (size_t i = 1; i < ticks.size(); ++i) shortest = std::min(shortest, DWORD(ticks[i] - ticks[i - 1]));
  EXPECT_LT(shortest, 300u) << "still ticking with the old period";
  DestroyWindow(hwnd);
}

TEST(Timers, AtMostOneTickWaitsAndKillTimerDropsIt) {
  Handler h = Default();
  HWND hwnd = MakeWindow(&h);
  ASSERT_EQ(SetTimer(hwnd, 5, 10, nullptr), 5u);
  Sleep(150);  // many periods pass while nobody reads the queue
  MSG m;
  int ticks = 0;
  while (PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) ++ticks;
  EXPECT_EQ(ticks, 1);
  Sleep(50);
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  ASSERT_TRUE(KillTimer(hwnd, 5));
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  DestroyWindow(hwnd);
}

TEST(Timers, TimerOfAWindowTicksOnTheWindowThread) {
  std::promise<HWND> made;
  std::promise<std::thread::id> tickedOn;
  std::thread owner([&] {
    Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
      if (m == WM_TIMER && wp == 9) {
        tickedOn.set_value(std::this_thread::get_id());
        KillTimer(w, 9);
        DestroyWindow(w);
        PostQuitMessage(0);
        return 0;
      }
      return DefWindowProc(w, m, wp, lp);
    };
    made.set_value(MakeWindow(&h));
    MSG m;
    while (GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);  // blocks until the timer is set
  });
  HWND hwnd = made.get_future().get();
  ASSERT_EQ(SetTimer(hwnd, 9, 30, nullptr), 9u);
  auto ticked = tickedOn.get_future();
  ASSERT_EQ(ticked.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(ticked.get(), owner.get_id());
  owner.join();
}

namespace {
std::atomic<int> g_procCalls{0};
std::atomic<UINT_PTR> g_procId{0};
std::thread::id g_procThread;
void CALLBACK CountTicks(HWND hwnd, UINT msg, UINT_PTR id, DWORD) {
  if (hwnd == nullptr && msg == WM_TIMER) {
    g_procId = id;
    g_procThread = std::this_thread::get_id();
    ++g_procCalls;
  }
}
}  // namespace

TEST(Timers, ThreadTimerCallsItsProcedureFromDispatchOnTheSettingThread) {
  const UINT_PTR id = SetTimer(nullptr, 0, 20, CountTicks);
  ASSERT_NE(id, 0u);
  const UINT_PTR second = SetTimer(nullptr, 0, 20, CountTicks);  // every call makes a new timer
  EXPECT_NE(second, id);
  ASSERT_TRUE(KillTimer(nullptr, second));
  for (int i = 0; i < 200 && g_procCalls < 3; ++i) PumpTimer(id, 50);
  EXPECT_GE(g_procCalls.load(), 3);
  EXPECT_EQ(g_procThread, std::this_thread::get_id());
  ASSERT_TRUE(KillTimer(nullptr, id));
  EXPECT_EQ(g_procId.load(), id);
  // A WM_TIMER posted by hand with a pointer is never called as a procedure.
  g_procCalls = 0;
  MSG fake{nullptr, WM_TIMER, id, reinterpret_cast<LPARAM>(&CountTicks), 0, {}};
  DispatchMessage(&fake);
  EXPECT_EQ(g_procCalls.load(), 0);
}

TEST(Timers, KeepTickingAcrossTheTickWrap) {
  // The child shifts its own tick to 2 s below the wrap before its clock
  // starts (the offset is read once per process).
  std::string command = "'";
  command += hu::TestProgram("child_tick_wrap").string() + "' 2000";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string output;
  char line[128];
  while (std::fgets(line, sizeof line, child)) output += line;
  ASSERT_EQ(pclose(child), 0) << output;
  std::istringstream in(output);
  std::string word;
  DWORD value = 0, start = 0;
  std::vector<DWORD> ticks;
  while (in >> word >> value) {
    if (word == "start") {
      start = value;
    } else {
      ticks.push_back(value);
    }
  }
  ASSERT_GE(ticks.size(), 6u) << output;
  EXPECT_GT(start, 0xFFFFFFFFu - 2000u) << output;  // the offset took effect
  bool wrapped = false;
  DWORD previous = start;
  for (DWORD t : ticks) {
    wrapped = wrapped || t < previous;
    // A wrap fault fires at once or stalls for 49 days; a loaded machine
    // may stretch a gap by seconds.
    EXPECT_GE(DWORD(t - previous), 45u) << output;
    EXPECT_LT(DWORD(t - previous), 10000u) << output;
    previous = t;
  }
  EXPECT_TRUE(wrapped) << output;
}
