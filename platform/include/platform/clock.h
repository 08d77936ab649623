// The layer's clock: UTC, the 32-bit millisecond tick and every time-out of
// every facility go through hu::Clock, so a test can run time faster
// (HEADUNIT_TIME_SCALE=k) or shift the tick towards its wrap
// (HEADUNIT_TICK_OFFSET=ms). All processes of one machine share the tick
// base (the monotonic clock). Thread-safe.
#pragma once

#include <platform/types.h>

#include <chrono>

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
  // Host deadline of a layer time-out; INFINITE gives time_point::max().
  static steady::time_point Deadline(DWORD ms);
  // Host duration of a layer time-out in milliseconds (at least 1 for ms>0).
  static int64_t HostMs(DWORD ms);
  // Sleeps a layer duration.
  static void SleepMs(DWORD ms);
};

// SYSTEMTIME <-> 100 ns since 1601 without the Win32 BOOL wrapping.
uint64_t SystemTimeToTicks(const SYSTEMTIME& st);
SYSTEMTIME TicksToSystemTime(uint64_t ft);

}  // namespace hu
