/*
 * Supplies the layer's tick count, UTC, deadlines and sleeps, and the Win32 time functions on top
 * of them. Clock's Tick, UtcFileTime, Now and SleepUntil first ask whether manual time is active
 * and use the manual:: hooks if so; otherwise they work from the host clocks. On host time, the
 * scale, tick offset and UTC offset in the process-wide ClockSettings are applied. A deadline has
 * to be passed to SleepUntil in the same time mode in which it was made. SystemTimeToTicks and
 * TicksToSystemTime convert between calendar fields and counts of 100 ns since 1601.
 */
#include "clock_internal.h"

#include <platform/root.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

namespace {

// The distance from 1601-01-01 to 1970-01-01: 134774 days of 86400 seconds, times 10,000,000.
constexpr uint64_t kUnixEpochAs1601 = 116444736000000000ull;  // 100 ns units

struct ClockSettings {
  double scale = 1.0;
  int64_t tickOffsetMs = 0;
  // Atomic because one thread may set the time while others read it; the other two fields don't
  // change once Settings has built the object.
  std::atomic<int64_t> utcOffset{0};  // 100 ns units moved by SetSystemTime
};

std::filesystem::path OffsetFile() { return hu::SimFolder("clock") / "utc-offset"; }

// Built on first use, which C++ makes thread-safe for a local static, and never deleted, so it
// stays usable while other statics are destroyed at exit. Later changes to the environment have no
// effect.
ClockSettings& Settings() {
  static ClockSettings* s = [] {
    auto* c = new ClockSettings;
    if (const char* k = std::getenv("HEADUNIT_TIME_SCALE")) {
      double v = std::atof(k);
      // Only a positive scale is accepted, because time spans are divided by it; unreadable text
      // gives 0 from atof and leaves 1.0.
      if (v > 0) c->scale = v;
    }
    if (const char* o = std::getenv("HEADUNIT_TICK_OFFSET")) c->tickOffsetMs = std::atoll(o);
    std::ifstream in(OffsetFile());
    long long saved = 0;
    // With no file or no number in it, the offset stays 0.
    if (in >> saved) c->utcOffset = saved;
    return c;
  }();
  return *s;
}

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t RealtimeNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Counts years from March, so that a leap day is the last day of its year and month lengths follow
// one formula. For 1970-01-01 the year becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
// 146097 + 135080 - 719468 is 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;  // days since 1970-01-01
}

}  // namespace

namespace hu {

namespace clock_settings {

int64_t TickOffsetMs() { return Settings().tickOffsetMs; }

DWORD RealTick() {
  const ClockSettings& s = Settings();
  int64_t ms = static_cast<int64_t>(static_cast<double>(MonotonicNs()) / 1e6 * s.scale);
  // Going through uint64_t keeps the low 32 bits, so the tick wraps to 0 after 2^32 ms, about 49.7
  // days, and a negative sum wraps as well.
  return static_cast<DWORD>(static_cast<uint64_t>(ms + s.tickOffsetMs));
}

uint64_t RealUtcFileTime() {
  const ClockSettings& s = Settings();
  // Scaled time runs faster from the machine's boot, so every process
  // agrees on it: real time plus the extra the scale adds to the
  // monotonic clock.
  double extraNs = static_cast<double>(MonotonicNs()) * (s.scale - 1.0);
  // At scale 2, one hour after the monotonic clock's start, extraNs is one hour, so UTC is an hour
  // ahead. At scale 1 it is 0.
  int64_t ns = RealtimeNs() + static_cast<int64_t>(extraNs);
  return kUnixEpochAs1601 + static_cast<uint64_t>(ns / 100) + s.utcOffset.load();
}

}  // namespace clock_settings

double Clock::Scale() { return Settings().scale; }

DWORD Clock::Tick() {
  // manual::Tick leaves the offset out, so it is added here; RealTick has already included it.
  if (manual::Active()) return static_cast<DWORD>(uint64_t(manual::Tick()) + uint64_t(Settings().tickOffsetMs));
  return clock_settings::RealTick();
}

uint64_t Clock::UtcFileTime() {
  return manual::Active() ? manual::UtcFileTime() : clock_settings::RealUtcFileTime();
}

void Clock::SetUtcFileTime(uint64_t ft) {
  if (manual::Active()) {
    manual::SetUtcFileTime(ft);  // this process's own time: nothing is kept
    return;
  }
  ClockSettings& s = Settings();
  // The old offset has to be cleared before UtcFileTime is read, because the new one replaces it.
  // With a base time of 1000, an old offset of 50 and a target of 1200, the result is 200; without
  // clearing it would be 150.
  s.utcOffset = 0;
  // The unsigned difference turned into a signed value is negative when the clock is set back.
  int64_t offset = static_cast<int64_t>(ft - UtcFileTime());
  s.utcOffset = offset;
  std::ofstream(OffsetFile(), std::ios::trunc) << offset << '\n';
}

int64_t Clock::HostMs(DWORD ms) {
  if (ms == 0) return 0;
  int64_t host = static_cast<int64_t>(static_cast<double>(ms) / Scale());
  // A wait that isn't zero stays at least 1 ms: 5 ms at scale 10 would otherwise truncate to 0 and
  // become no wait at all.
  return host < 1 ? 1 : host;
}

Clock::steady::time_point Clock::Now() { return manual::Active() ? manual::Now() : steady::now(); }

Clock::steady::time_point Clock::Deadline(DWORD ms) {
  // An infinite wait ignores the start time, so the clock isn't read for it.
  return DeadlineFrom(ms, ms == INFINITE ? steady::time_point{} : steady::now());
}

namespace {
// Works in microseconds so that scaling keeps fractions of a millisecond: 5 ms at scale 10 is 500
// µs.
std::chrono::microseconds HostSpan(DWORD ms) {
  return std::chrono::microseconds(static_cast<int64_t>(static_cast<double>(ms) * 1000.0 / Clock::Scale()));
}
}  // namespace

Clock::steady::time_point DeadlineFrom(DWORD ms, Clock::steady::time_point hostNow) {
  if (ms == INFINITE) return Clock::steady::time_point::max();
  // Manual time isn't scaled, and hostNow plays no part in it.
  if (manual::Active()) return manual::Now() + std::chrono::milliseconds(ms);
  return hostNow + HostSpan(ms);
}

// Stays on the host's steady clock even when manual time is active, though the scale still
// applies.
Clock::steady::time_point Clock::HostDeadline(DWORD ms) {
  if (ms == INFINITE) return steady::time_point::max();
  return steady::now() + HostSpan(ms);
}

void Clock::SleepMs(DWORD ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  SleepUntil(Deadline(ms));
}

void Clock::SleepUntil(steady::time_point deadline) {
  if (manual::Active()) {
    manual::SleepUntil(deadline);
    return;
  }
  // The infinite deadline never comes, so this loop doesn't return; it sleeps in finite slices
  // instead of passing the extreme value to sleep_until.
  if (deadline == steady::time_point::max()) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_until(deadline);
}

// wDayOfWeek is ignored. Dates before 1970 give negative seconds, and the unsigned addition wraps
// back to the right count: 1601-01-01 gives 0.
uint64_t SystemTimeToTicks(const SYSTEMTIME& st) {
  int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
  int64_t secs = days * 86400 + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
  return kUnixEpochAs1601 + static_cast<uint64_t>(secs * 10000000 + int64_t(st.wMilliseconds) * 10000);
}

SYSTEMTIME TicksToSystemTime(uint64_t ft) {
  SYSTEMTIME st{};
  int64_t sinceUnix = static_cast<int64_t>(ft) - static_cast<int64_t>(kUnixEpochAs1601);
  // Both divisions round down, also before 1970, so msOfDay stays within 0 to 86399999. For
  // sinceUnix = -1, ms is -1, days is -1 and msOfDay is 86399999, the last millisecond of
  // 1969-12-31.
  int64_t ms = sinceUnix >= 0 ? sinceUnix / 10000 : -((-sinceUnix + 9999) / 10000);
  int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  int64_t msOfDay = ms - days * 86400000;
  // civil_from_days
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March as 0, the reverse of DaysFromCivil; 10 and 11 are January and
  // February, which belong to the next calendar year, hence the y correction below.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  // days % 7 can be as low as -6, so 11 is added to keep the sum positive. Day 0 gives 4, Thursday
  // with Sunday as 0, and day -1 gives 3.
  st.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  st.wHour = static_cast<WORD>(msOfDay / 3600000);
  st.wMinute = static_cast<WORD>(msOfDay / 60000 % 60);
  st.wSecond = static_cast<WORD>(msOfDay / 1000 % 60);
  st.wMilliseconds = static_cast<WORD>(msOfDay % 1000);
  return st;
}

}  // namespace hu

DWORD GetTickCount() { return hu::Clock::Tick(); }

void GetSystemTime(LPSYSTEMTIME st) {
  if (st) *st = hu::TicksToSystemTime(hu::Clock::UtcFileTime());
}

namespace {
bool Valid(const SYSTEMTIME& st) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes kDays.
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12) return false;
  int dim = kDays[st.wMonth - 1] + (st.wMonth == 2 && IsLeap(st.wYear) ? 1 : 0);
  return st.wDay >= 1 && st.wDay <= dim && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 &&
         st.wMilliseconds < 1000;
}
}  // namespace

BOOL SetSystemTime(const SYSTEMTIME* st) {
  if (!st || !Valid(*st)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  hu::Clock::SetUtcFileTime(hu::SystemTimeToTicks(*st));
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
  if (!st || !ft || !Valid(*st)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint64_t t = hu::SystemTimeToTicks(*st);
  ft->dwLowDateTime = static_cast<DWORD>(t);
  ft->dwHighDateTime = static_cast<DWORD>(t >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
  if (!ft || !st) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint64_t t = (uint64_t(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
  // Counts with the top bit set are refused; TicksToSystemTime works in int64_t and would see them
  // as negative.
  if (t >= 0x8000000000000000ull) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *st = hu::TicksToSystemTime(t);
  return TRUE;
}

// Joins the halves first, so the high word decides and the low word only breaks ties.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  uint64_t x = (uint64_t(a->dwHighDateTime) << 32) | a->dwLowDateTime;
  uint64_t y = (uint64_t(b->dwHighDateTime) << 32) | b->dwLowDateTime;
  return x < y ? -1 : (x > y ? 1 : 0);
}

void GetSystemTimeAsFileTime(LPFILETIME ft) {
  uint64_t t = hu::Clock::UtcFileTime();
  ft->dwLowDateTime = static_cast<DWORD>(t);
  ft->dwHighDateTime = static_cast<DWORD>(t >> 32);
}

// Sleep lives with the threads (threads.cpp): TerminateThread ends a sleeper.
