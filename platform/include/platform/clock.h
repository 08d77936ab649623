// The layer's clock: UTC, the 32-bit millisecond tick and every time-out of
// every facility go through hu::Clock, so a test can run time faster
// (HEADUNIT_TIME_SCALE=k), shift the tick towards its wrap
// (HEADUNIT_TICK_OFFSET=ms) or move time by hand (hu::ManualClock,
// HEADUNIT_MANUAL_CLOCK=1). All processes of one machine share the tick
// base (the monotonic clock); manual time belongs to one process.
// Thread-safe.
#pragma once

#include <platform/types.h>

#include <chrono>
#include <cstddef>
#include <vector>

DWORD GetTickCount();
void GetSystemTime(LPSYSTEMTIME st);
// Moves the layer's UTC offset only (the host clock is never touched).
BOOL SetSystemTime(const SYSTEMTIME* st);
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft);
BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st);
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);
void GetSystemTimeAsFileTime(LPFILETIME ft);
// Sleeps ms of layer time (scaled); Sleep(0) yields.
void Sleep(DWORD ms);

namespace hu {

class Clock {
 public:
  using steady = std::chrono::steady_clock;

  // Layer time runs Scale() times faster than the host's.
  static double Scale();
  // The tick: layer milliseconds since the shared base, plus the offset;
  // wraps at 2^32 (compare with unsigned differences).
  static DWORD Tick();
  // UTC as 100 ns units since 1601-01-01, with the SetSystemTime offset.
  static uint64_t UtcFileTime();
  static void SetUtcFileTime(uint64_t ft);
  // Layer time on the steady clock's scale: the host's steady clock, or
  // manual time while this process runs on it. Compare Deadline with it.
  static steady::time_point Now();
  // Deadline of a layer time-out (Now() + ms of layer time); INFINITE
  // gives time_point::max().
  static steady::time_point Deadline(DWORD ms);
  // Host deadline of a (scaled) time-out that stays on host time even under
  // manual time: waits for host I/O and diagnostics.
  static steady::time_point HostDeadline(DWORD ms);
  // Host duration of a layer time-out in milliseconds (at least 1 for ms>0).
  static int64_t HostMs(DWORD ms);
  // Sleeps a layer duration, or until a Deadline.
  static void SleepMs(DWORD ms);
  static void SleepUntil(steady::time_point deadline);
};

// Manual time, a test facility of one process. While a ManualClock is held
// (or in a program started with HEADUNIT_MANUAL_CLOCK=1: from tick 0, moved
// by `simctl <program> clock advance <ms>`, which answers "OK <tick>"),
// GetTickCount, UTC, Sleep, every time-out of the layer's waits (events,
// mutexes, semaphores, threads, wait-any, message queues, GetMessage), window
// and thread timers, and Clock::Now/Deadline/SleepMs of this process move
// only by Advance. Manual time is per process: a wait still returns at once
// when another process signals its object, but other processes keep real
// time. Host I/O time-outs (serial ports, the control socket) keep real
// time. Construct it before the threads whose waits it should govern start
// waiting; at most one per process.
class ManualClock {
 public:
  // Starts from the tick and UTC of the moment.
  ManualClock();
  // Starts from startTick (HEADUNIT_TICK_OFFSET is added, as to the real
  // tick) and startUtc.
  ManualClock(DWORD startTick, const SYSTEMTIME& startUtc);
  ~ManualClock();  // back to real (or scaled) time
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  // Moves manual time ms forward, releasing every sleep, wait time-out and
  // timer that falls due in time order (a 1000 ms timer ticks three times
  // over Advance(3000)). After each step it waits until the threads it
  // released (and those they woke) are blocked again in a layer wait or
  // sleep, or have ended; threads of CreateThread count from their start,
  // others from their first wait. That settling is bounded by the settle
  // limit of host time: false when a thread still ran then (Unsettled
  // names it). Advance(0) only settles. Timers of a thread that is not
  // waiting (the caller's own) tick when it next reads its queue, once.
  bool Advance(DWORD ms);
  // Waits (bounded by the settle limit) until `count` threads besides the
  // caller are blocked in layer waits: for threads the layer did not start.
  bool WaitBlocked(size_t count);
  // Thread ids still running when the last Advance gave up settling.
  std::vector<DWORD> Unsettled() const;
  // Host milliseconds Advance waits for released threads (default 5000).
  void SetSettleLimit(DWORD hostMs);
};

// SYSTEMTIME <-> 100 ns since 1601 without the Win32 BOOL wrapping.
uint64_t SystemTimeToTicks(const SYSTEMTIME& st);
SYSTEMTIME TicksToSystemTime(uint64_t ft);

}  // namespace hu
