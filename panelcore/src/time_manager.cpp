/*
 * Converts between tick counts, calendar fields and text, and keeps the display formats and the
 * clock offset. Ticks are file time units shifted by kTicksAtFileTimeOrigin; CalendarOf and
 * TicksOf cross over in the two directions. Formatting and parsing share ForEachRun, which cuts a
 * pattern into runs that FormatRun writes and ApplyRun reads. The format strings are shared
 * between threads under formatsLock; the getters take that lock themselves, so code already
 * holding it must not call them.
 */
#include <panelcore/time_manager.h>

#include <mutex>

#include "panelcore_texts.h"
#include "thread_utils.h"

namespace MMI {

namespace {

constexpr int64_t kMinutesPerDay = 1440;

// Calendar fields of ticks; all zero when the ticks lie before 1601 or
// beyond what the system converts.
SYSTEMTIME CalendarOf(uint64_t ticks) {
  SYSTEMTIME st{};
  // Without this test the unsigned subtraction below would wrap to a huge file time.
  if (ticks < kTicksAtFileTimeOrigin) return st;
  const uint64_t fileTime = ticks - kTicksAtFileTimeOrigin;
  const FILETIME ft{static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)};
  if (!FileTimeToSystemTime(&ft, &st)) st = SYSTEMTIME{};
  return st;
}

// 0 when the fields form no valid date.
uint64_t TicksOf(const SYSTEMTIME& st) {
  FILETIME ft{};
  if (!SystemTimeToFileTime(&st, &ft)) return 0;
  return ((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) + kTicksAtFileTimeOrigin;
}

SYSTEMTIME UtcNowFields() {
  SYSTEMTIME st{};
  GetSystemTime(&st);
  return st;
}

// Midnight and noon both show as 12: 0 gives 12, 12 stays 12, 13 gives 1.
int Hour12(int hour) {
  if (hour == 0) return 12;
  return hour > 12 ? hour - 12 : hour;
}

// Calls visit(run, position) for each run of equal characters.
template <class Visit>
void ForEachRun(const std::wstring& format, Visit visit) {
  // "HH:mm" is visited as "HH" at 0, ":" at 2 and "mm" at 3.
  for (size_t start = 0; start < format.size();) {
    size_t end = start + 1;
    while (end < format.size() && format[end] == format[start]) ++end;
    visit(format.substr(start, end - start), start);
    start = end;
  }
}

// A single letter prints without a leading zero, a double one with two digits. Separators and runs
// with no meaning here, such as "MMM", come back unchanged and so appear literally in the text.
std::wstring FormatRun(const std::wstring& run, const SYSTEMTIME& st) {
  const size_t length = run.size();
  auto number = [length](int value) { return hu::ms_wformat(length == 1 ? L"%d" : L"%02d", value); };
  const bool pm = st.wHour >= 12;
  if (run == L"yy") {
    // 2024 is printed in full and loses its first two digits, giving "24"; the year 0 of an
    // all-zero calendar is already "00".
    const std::wstring year = hu::ms_wformat(L"%02d", st.wYear);
    return year.size() > 2 ? year.substr(2) : year;
  }
  if (run == L"yyyy") return hu::ms_wformat(L"%04d", st.wYear);
  if (length <= 2) {
    switch (run[0]) {
      case L'M': return number(st.wMonth);
      case L'd': return number(st.wDay);
      case L'H': return number(st.wHour);
      case L'h': return number(Hour12(st.wHour));
      case L'm': return number(st.wMinute);
      case L's': return number(st.wSecond);
      case L't': return length == 1 ? (pm ? L"P" : L"A") : (pm ? L"PM" : L"AM");
      default: break;
    }
  }
  return run;
}

bool IsPmText(const std::wstring& piece) { return piece == L"pm" || piece == L"p"; }

void ApplyRun(const std::wstring& run, const std::wstring& piece, SYSTEMTIME& st) {
  // _wtol answers 0 for text that does not start with a number. Values are not checked here; a
  // date that cannot exist is turned down later by TicksOf.
  int n = _wtol(piece.c_str());
  if (n == 0 && IsPmText(piece)) n = 12;
  const WORD value = static_cast<WORD>(n);
  if (run == L"yy") {
    st.wYear = static_cast<WORD>(n + 2000);
    return;
  }
  if (run == L"yyyy") {
    st.wYear = value;
    return;
  }
  if (run.size() > 2) return;
  switch (run[0]) {
    case L'M': st.wMonth = value; break;
    case L'd': st.wDay = value; break;
    case L'H':
    case L'h': st.wHour = value; break;
    case L'm': st.wMinute = value; break;
    case L's': st.wSecond = value; break;
    // Corrects the hour already stored, so the hour run must stand before the t run in the format.
    // With "hh:mm tt", "12:30 am" becomes hour 0 and "01:15 pm" hour 13.
    case L't': {
      const bool pm = IsPmText(piece);
      if (st.wHour == 12 && !pm) {
        st.wHour = 0;
      } else if (st.wHour < 12 && pm) {
        st.wHour = static_cast<WORD>(st.wHour + 12);
      }
      break;
    }
    default: break;
  }
}

bool InWordRange(int value) { return value >= 0 && value <= 0xFFFF; }

// "WhoControlsTheSystemTime", read once per process.
bool MmiControlsSystemTime() {
  static std::once_flag once;
  static DWORD flag = 0;
  std::call_once(once, [] {
    DWORD value = 0;
    // On a failed read the flag stays 0 and the call_once is spent: setUTC then does nothing until
    // the process restarts.
    if (hu::RegReadDword(HKEY_LOCAL_MACHINE, texts::kHarbinetKey, texts::kSystemTimeControlValue, value) !=
        ERROR_SUCCESS) {
      return;
    }
    flag = value;
    OutputDebugStringW(formatWide(texts::kSystemTimeControl,
                                  flag == 1 ? texts::kControlsSystemTime : texts::kDoesNotControlSystemTime)
                           .c_str());
  });
  return flag == 1;
}

}  // namespace

uint64_t TimeManager::getUtcNow() const {
  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  return ((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) + kTicksAtFileTimeOrigin;
}

uint64_t TimeManager::addTicks(uint64_t t, int seconds, int minutes, int hours, int days) const {
  // In 64 bits: the same sums as 32-bit products within +-24,855 days,
  // and a defined wrap beyond.
  const int64_t totalSeconds = int64_t(days) * 86400 + int64_t(hours) * 3600 + int64_t(minutes) * 60 + seconds;
  // A negative sum works through unsigned wrap-around: minutes = -60 adds 2^64 minus one hour of
  // ticks, which moves t back by an hour.
  return t + static_cast<uint64_t>(totalSeconds) * kTicksPerSecond;
}

uint64_t TimeManager::getTicks(int second, int minute, int hour, int day, int month, int year) const {
  // Checked before the casts to WORD, which would turn 65537 into a plausible 1. Month 13 passes
  // here but fails in TicksOf; both cases answer 0.
  for (int field : {second, minute, hour, day, month, year}) {
    if (!InWordRange(field)) return 0;
  }
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(minute);
  st.wSecond = static_cast<WORD>(second);
  return TicksOf(st);
}

int64_t TimeManager::getTimeSpan(uint64_t t1, uint64_t t2) const {
  // With t2 given the result is t1 - t2, negative when t1 is the earlier one; t2 = 0 asks for the
  // time passed since t1. The cast back to signed recovers the sign, and the division drops part
  // seconds.
  const uint64_t difference = t2 != 0 ? t1 - t2 : getUtcNow() - t1;
  return static_cast<int64_t>(difference) / static_cast<int64_t>(kTicksPerSecond);
}

void TimeManager::setUTC(uint64_t t) {
  if (!MmiControlsSystemTime()) return;
  const SYSTEMTIME st = CalendarOf(t);
  SetSystemTime(&st);
}

void TimeManager::setTimeFormat(const std::wstring& f) {
  // "HH:mm:ss" has ":ss" at 5, so the short format is "HH:mm"; a format without seconds serves as
  // both.
  const size_t seconds = f.find(L":ss");
  std::lock_guard<std::mutex> hold(formatsLock);
  longTimeFormat = f;
  shortTimeFormat = seconds != std::wstring::npos && seconds >= 2 ? f.substr(0, seconds) : f;
}

void TimeManager::setDateFormat(const std::wstring& f) {
  std::lock_guard<std::mutex> hold(formatsLock);
  longDateFormat = f;
  // The short date is the long one without its year: "yyyy-MM-dd" gives "MM-dd", and "dd-MM-yyyy"
  // gives "dd-MM", as "-yy" also finds a four-digit year.
  if (f.starts_with(L"yyyy-")) {
    shortDateFormat = f.substr(5);
  } else if (f.starts_with(L"yy-")) {
    shortDateFormat = f.substr(3);
  } else if (const size_t year = f.find(L"-yy"); year != std::wstring::npos && year >= 1) {
    shortDateFormat = f.substr(0, year);
  }
}

std::wstring TimeManager::getTimeFormat(bool shortFormat) const {
  std::lock_guard<std::mutex> hold(formatsLock);
  return shortFormat ? shortTimeFormat : longTimeFormat;
}

std::wstring TimeManager::getDateFormat(bool shortFormat) const {
  std::lock_guard<std::mutex> hold(formatsLock);
  return shortFormat ? shortDateFormat : longDateFormat;
}

std::wstring TimeManager::formatTime(uint64_t t, const std::wstring& format) const {
  // Works on a copy, so formatsLock is already free while the text is built.
  const std::wstring pattern = format.empty() ? getTimeFormat(false) : format;
  const SYSTEMTIME st = CalendarOf(t);
  std::wstring text;
  ForEachRun(pattern, [&](const std::wstring& run, size_t) { text += FormatRun(run, st); });
  return text;
}

std::wstring TimeManager::getLocalTimeString(uint64_t t, const std::wstring& format) const {
  // The timezone counts in minutes and the daylight offset in hours, matching the places they take
  // in addTicks.
  return formatTime(addTicks(t, 0, getTimezone(), getDayLight(), 0), format);
}

std::wstring TimeManager::getCurrentTimeString(int minutes, int hours) const {
  // -1 minutes is the mark for the configured offsets, and hours is then ignored.
  const bool configured = minutes == -1;
  const uint64_t now = addTicks(getUtcNow(), 0, configured ? getTimezone() : minutes,
                                configured ? getDayLight() : hours, 0);
  return formatTime(now, getTimeFormat(true));
}

SYSTEMTIME TimeManager::parseTime(const std::wstring& text, const std::wstring& format) const {
  // Fields the format does not name keep the current UTC value; a bare time thus gets today's UTC
  // date.
  SYSTEMTIME st = UtcNowFields();
  // Pieces are cut from the text at the positions of the format, so both must have the same
  // length: "H:mm" reads "9:05" but not "12:05". On a mismatch the current UTC time is the answer,
  // not an error.
  if (text.size() != format.size()) return st;
  ForEachRun(format, [&](const std::wstring& run, size_t position) {
    ApplyRun(run, text.substr(position, run.size()), st);
  });
  return st;
}

uint64_t TimeManager::ParseDateTime(const std::wstring& text, const std::wstring& format) const {
  return TicksOf(parseTime(text, format));
}

void TimeManager::keepTimezoneAdjustedToTrumoShell(const std::wstring& clockText) {
  const wchar_t* format = L"HH:mm";
  if (clockText.size() == 8) {
    format = L"hh:mm tt";
  } else if (clockText.size() != 5) {
    OutputDebugStringW(texts::kShellTimeFormatUnknown);
  }
  const SYSTEMTIME shell = parseTime(clockText, format);
  const SYSTEMTIME utc = UtcNowFields();

  // Only the times of day are compared, so a shell clock past midnight gives a negative
  // difference: 01:00 against 23:00 UTC is -1320, which the next line wraps to 120.
  int64_t offset = (int64_t(shell.wHour) - utc.wHour) * 60 + int64_t(shell.wMinute) - utc.wMinute;
  if (offset < 0) offset = (offset % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay;
  // Nearest half hour; a remainder of exactly 15 rounds down.
  offset = offset / 30 * 30 + (offset % 30 > 15 ? 30 : 0);
  // Folds the upper half of the day to the west: 07:00 against 12:00 UTC is 1140 by now and
  // becomes -300. For valid clock times the result lies between -690 and 720.
  if (offset > 720) offset -= kMinutesPerDay;

  const int previous = getTimezone();
  // Rounding hides the small drift between the two clocks, so repeated calls normally find the
  // same offset and leave the setting alone.
  if (offset != previous) {
    OutputDebugStringW(formatWide(texts::kTimezoneChanged, previous, static_cast<int>(offset)).c_str());
    setTimezone(static_cast<int>(offset));
  }
}

}  // namespace MMI
