// The MMI's clock. Points in time are ticks: unsigned 64-bit counts of
// 100 ns since 0001-01-01 00:00 UTC (FILETIME + 504,911,232,000,000,000).
// TimeManager converts between ticks, the system clock and calendar fields,
// shifts ticks into local time (time zone minutes plus daylight-saving
// hours), formats and parses times with its own pattern language, follows
// the time offset the head unit's shell shows, and sets the system clock
// when this MMI controls it. One per shared model; modules reach it through
// the Model members of the same names. Read by every module's UI thread;
// its fields are guarded, so a change on the home screen's thread never
// tears a format another thread copies.
//
// Pattern language: a format is cut into runs of equal characters; "yy",
// "yyyy", "M", "MM", "d", "dd", "H", "HH", "h", "hh", "m", "mm", "s", "ss",
// "t" and "tt" are fields, any other run is copied as it stands.
#pragma once

#include <panelcore/panelcore_api.h>

#include <platform/win32.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace MMI {

// Ticks from 0001-01-01 to 1601-01-01, the FILETIME origin.
constexpr uint64_t kTicksAtFileTimeOrigin = 504911232000000000ull;
constexpr uint64_t kTicksPerSecond = 10000000ull;
// Seconds from 0001-01-01 to 2002-01-01, the origin of the telematics
// unit's times.
constexpr uint64_t kSecondsTo2002 = 63145440000ull;

class PANELCORE_API TimeManager {
 public:
  TimeManager() = default;
  TimeManager(const TimeManager&) = delete;
  TimeManager& operator=(const TimeManager&) = delete;

  uint64_t getUtcNow() const;
  // t + (days*86400 + hours*3600 + minutes*60 + seconds) * 10^7.
  uint64_t addTicks(uint64_t t, int seconds, int minutes, int hours, int days) const;
  // The ticks of a UTC calendar time; 0 when the fields form no valid date.
  uint64_t getTicks(int second, int minute, int hour, int day, int month, int year) const;
  // (t1 - t2) seconds, or (now - t1) when t2 is 0; truncated toward zero.
  int64_t getTimeSpan(uint64_t t1, uint64_t t2) const;
  // Sets the system clock, only when "WhoControlsTheSystemTime" is 1.
  void setUTC(uint64_t t);

  int getTimezone() const { return timezone.load(); }
  int getDayLight() const { return daylight.load(); }
  void setTimezone(int minutes) { timezone = minutes; }
  void setDaylightSaving(int hours) { daylight = hours; }
  // Long format := f; short := f up to ":ss" (when at position 2 or later).
  void setTimeFormat(const std::wstring& f);
  // Long format := f; short derived from "yyyy-", "yy-" or "-yy", else kept.
  void setDateFormat(const std::wstring& f);
  std::wstring getTimeFormat(bool shortFormat) const;
  std::wstring getDateFormat(bool shortFormat) const;

  // An empty format means the long time format.
  std::wstring formatTime(uint64_t t, const std::wstring& format) const;
  // formatTime of t shifted by the time zone and daylight saving.
  std::wstring getLocalTimeString(uint64_t t, const std::wstring& format) const;
  // Now in the short time format, shifted by the time zone and daylight
  // saving when minutes is -1, else by the given minutes and hours.
  std::wstring getCurrentTimeString(int minutes, int hours) const;
  // The current UTC fields, with those the format names taken from the
  // text when text and format have the same length.
  SYSTEMTIME parseTime(const std::wstring& text, const std::wstring& format) const;
  // The ticks of parseTime; 0 when the fields form no valid date.
  uint64_t ParseDateTime(const std::wstring& text, const std::wstring& format) const;
  // Derives the time zone from the local time the shell shows ("HH:mm" or
  // "hh:mm tt"), rounded to 30 minutes within -719 to 720.
  void keepTimezoneAdjustedToTrumoShell(const std::wstring& clockText);

 private:
  mutable std::mutex formatsLock;
  std::wstring shortTimeFormat = L"HH:mm";
  std::wstring longTimeFormat = L"HH:mm:ss";
  std::wstring longDateFormat = L"dd-MM-yy";
  std::wstring shortDateFormat = L"dd-MM";
  std::atomic<int> timezone{0};
  std::atomic<int> daylight{1};
};

}  // namespace MMI
