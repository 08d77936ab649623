// The MMI clock: ticks, the pattern language, parsing, the time zone that
// follows the shell's clock text, and the gated system clock.
#include "panelcore_fixture.h"

#include <panelcore/time_manager.h>
#include <platform/clock.h>

namespace panelcoretest {
namespace {

using MMI::TimeManager;

// Checks TimeManager on a clock that the tests set by hand: turning calendar fields into ticks,
// formatting and parsing them, shifting by zone and daylight, and setting the time. Ticks are
// units of 100 ns counted from the start of year 1, so this constant is one second; 0 is the
// answer for fields that form no date. formatTime shows ticks as given, and the zone enters only
// through the local and current time strings. setUTC moves the clock only if a registry flag
// grants it.
constexpr uint64_t kSecond = 10000000ull;
constexpr uint64_t kTicks2002 = 631454400000000000ull;

// On manual time: what a test sets is what the clock reads, however long
// the machine takes between the two.
class Clock : public PanelcoreTest {
 protected:
  // Declared before clock, so it is in place when the TimeManager is built and outlives it.
  hu::ManualClock manual_;
  TimeManager clock;
};

TEST_F(Clock, TicksCountFromTheYearOne) {
  SetClock(1601, 1, 1, 0, 0, 0);
  const uint64_t now = clock.getUtcNow();
  // The number is the distance in ticks from year 1 to 1601, the year from which Windows file
  // times count.
  EXPECT_GE(now, 504911232000000000ull);
  EXPECT_LT(now, 504911232000000000ull + kSecond);

  EXPECT_EQ(clock.getTicks(0, 0, 0, 1, 1, 2002), kTicks2002);
  // The arguments run from seconds up to the year: 9 + 5 * 60 = 309 seconds.
  EXPECT_EQ(clock.getTicks(9, 5, 0, 15, 3, 2013) - clock.getTicks(0, 0, 0, 15, 3, 2013), 309 * kSecond);
  // Fields that form no date.
  EXPECT_EQ(clock.getTicks(0, 0, 0, 1, 13, 2002), 0u);
  EXPECT_EQ(clock.getTicks(0, 0, 0, 0, 1, 2002), 0u);
  EXPECT_EQ(clock.getTicks(0, 0, 0, 29, 2, 2013), 0u);
  // Cut to 16 bits, 65537 would be month 1.
  EXPECT_EQ(clock.getTicks(0, 0, 0, 1, 65537, 2002), 0u);  // not wrapped into January
  EXPECT_EQ(clock.getTicks(-1, 0, 0, 1, 1, 2002), 0u);
}

TEST_F(Clock, AddingAndSpanningTicks) {
  const uint64_t t = kTicks2002;
  // 300 minutes are 18000 seconds of 10000000 ticks each.
  EXPECT_EQ(clock.addTicks(t, 0, 300, 0, 0), t + 180000000000ull);
  // One of each unit: 1 + 60 + 3600 + 86400 = 90061 seconds.
  EXPECT_EQ(clock.addTicks(t, 1, 1, 1, 1), t + 90061 * kSecond);
  EXPECT_EQ(clock.addTicks(t, 0, 0, 0, -1), t - 86400 * kSecond);
  // Days beyond the range of 32-bit products still add exactly.
  EXPECT_EQ(clock.addTicks(t, 0, 0, 0, 30000), t + 30000ull * 86400 * kSecond);

  EXPECT_EQ(clock.getTimeSpan(t + 5 * kSecond, t), 5);
  EXPECT_EQ(clock.getTimeSpan(t, t + 5 * kSecond), -5);
  // One tick short of six seconds counts as five.
  EXPECT_EQ(clock.getTimeSpan(t + 6 * kSecond - 1, t), 5);
  EXPECT_EQ(clock.getTimeSpan(t, t + 6 * kSecond - 1), -5);  // toward zero
  SetClock(2002, 1, 1, 0, 1, 40);
  // With 0 as the second argument the span runs from t to the current time, here 1 minute 40
  // seconds. It is positive although t comes first, the reverse of the form with two times.
  const int64_t sinceT = clock.getTimeSpan(t, 0);
  EXPECT_GE(sinceT, 100);
  EXPECT_LE(sinceT, 101);
}

struct FormatCase {
  const wchar_t* format;
  int hour, minute, second;
  const wchar_t* expected;
};

TEST_F(Clock, FormatsRunsOfThePatternLanguage) {
  // A run of letters is replaced only at a length the pattern language knows: yyy, MMM, ddd and a
  // single y come out unchanged, as separators do. On the 12-hour clock hour 0 shows as 12 AM and
  // hour 12 as 12 PM, and a single t gives just A or P.
  const FormatCase cases[] = {
      {L"dd-MM-yy HH:mm:ss", 0, 5, 9, L"15-03-13 00:05:09"},
      {L"h:mm tt", 0, 5, 9, L"12:05 AM"},
      {L"hh:mm tt", 12, 30, 0, L"12:30 PM"},
      {L"h:mm t", 13, 30, 0, L"1:30 P"},
      {L"hh:mm t", 11, 59, 0, L"11:59 A"},
      {L"yyyy/M/d H:m:s", 7, 5, 9, L"2013/3/15 7:5:9"},
      {L"yyy MMM ddd y", 7, 5, 9, L"yyy MMM ddd y"},
      {L"dd.MM. HH_mm", 23, 0, 0, L"15.03. 23_00"},
      {L"", 0, 5, 9, L"00:05:09"},  // the long time format
  };
  for (const FormatCase& c : cases) {
    const uint64_t t = clock.getTicks(c.second, c.minute, c.hour, 15, 3, 2013);
    EXPECT_EQ(clock.formatTime(t, c.format), c.expected) << c.format;
  }
  // Ticks before 1601 format from an all-zero calendar.
  EXPECT_EQ(clock.formatTime(5, L"dd-MM-yy yyyy HH:mm"), L"00-00-00 0000 00:00");
  EXPECT_EQ(clock.formatTime(clock.getTicks(0, 0, 0, 1, 1, 2005), L"yy|yyyy"), L"05|2005");
}

TEST_F(Clock, LocalTimeShiftsByZoneAndDaylight) {
  // 22:30 plus 60 zone minutes and one daylight hour is 00:30 of the next day, and so of the next
  // year.
  const uint64_t t = clock.getTicks(0, 30, 22, 31, 12, 2012);
  clock.setTimezone(60);
  clock.setDaylightSaving(1);
  EXPECT_EQ(clock.getLocalTimeString(t, L"dd-MM HH:mm"), L"01-01 00:30");
  EXPECT_EQ(clock.formatTime(t, L"dd-MM HH:mm"), L"31-12 22:30");

  SetClock(2012, 12, 12, 21, 33, 24);
  // -1 asks for the stored zone and daylight: 21:33 + 2 h = 23:33. Other arguments replace both,
  // so -30 and 0 give 21:03, and 0 and 3 give 00:33.
  EXPECT_EQ(clock.getCurrentTimeString(-1, 0), L"23:33");
  EXPECT_EQ(clock.getCurrentTimeString(-30, 0), L"21:03");
  EXPECT_EQ(clock.getCurrentTimeString(0, 3), L"00:33");
}

TEST_F(Clock, TimeAndDateFormatsDeriveTheirShortForms) {
  const struct {
    const wchar_t* format;
    const wchar_t* shortFormat;
  } times[] = {{L"HH:mm:ss", L"HH:mm"}, {L"hh:mm:ss tt", L"hh:mm"}, {L"HH:mm", L"HH:mm"}, {L"H:ss", L"H:ss"}};
  // The short form ends after the minutes and so loses tt as well; H:ss has no minutes and stays
  // whole.
  for (const auto& c : times) {
    clock.setTimeFormat(c.format);
    EXPECT_EQ(clock.getTimeFormat(false), c.format);
    EXPECT_EQ(clock.getTimeFormat(true), c.shortFormat) << c.format;
  }

  const struct {
    const wchar_t* format;
    const wchar_t* shortFormat;
  } dates[] = {{L"yyyy-MM-dd", L"MM-dd"},
               {L"yy-MM-dd", L"MM-dd"},
               {L"dd-MM-yyyy", L"dd-MM"},
               {L"dd.MM.yyyy", L"dd-MM"},  // no rule: the previous short date stays
               {L"MM/dd-yy", L"MM/dd"},
               {L"-yy.MM", L"MM/dd"}};
  // The order of the rows matters, because dd.MM.yyyy and -yy.MM expect the short form left by the
  // row before them.
  for (const auto& c : dates) {
    clock.setDateFormat(c.format);
    EXPECT_EQ(clock.getDateFormat(false), c.format);
    EXPECT_EQ(clock.getDateFormat(true), c.shortFormat) << c.format;
  }
}

TEST_F(Clock, ParsingSetsTheNamedFieldsOfTheCurrentTime) {
  SetClock(2014, 6, 7, 8, 9, 10);
  // Fields the format does not name come from the clock, so 07:45 pm becomes 19:45:10 on 7 June
  // 2014. With am, hour 12 turns into 0; with pm it stays 12. Letters in place of digits read as 0
  // and do not spoil the other fields, as xx:30 shows.
  const struct {
    const wchar_t* text;
    const wchar_t* format;
    WORD year, month, day, hour, minute, second;
  } cases[] = {
      {L"07:45 pm", L"hh:mm tt", 2014, 6, 7, 19, 45, 10},
      {L"12:10 am", L"hh:mm tt", 2014, 6, 7, 0, 10, 10},
      {L"12:10 pm", L"hh:mm tt", 2014, 6, 7, 12, 10, 10},
      {L"07:45 PM", L"hh:mm tt", 2014, 6, 7, 7, 45, 10},  // only lower case is afternoon
      {L"7:45p", L"h:mmt", 2014, 6, 7, 19, 45, 10},
      {L"7:45", L"HH:mm", 2014, 6, 7, 8, 9, 10},  // lengths differ: now
      {L"15-03-13", L"dd-MM-yy", 2013, 3, 15, 8, 9, 10},
      {L"2001.02.03 04:05:06", L"yyyy.MM.dd HH:mm:ss", 2001, 2, 3, 4, 5, 6},
      {L"xx:30", L"HH:mm", 2014, 6, 7, 0, 30, 10},
  };
  for (const auto& c : cases) {
    const SYSTEMTIME st = clock.parseTime(c.text, c.format);
    EXPECT_EQ((std::vector<WORD>{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond}),
              (std::vector<WORD>{c.year, c.month, c.day, c.hour, c.minute, c.second}))
        << c.text << " as " << c.format;
  }
  // The division drops any part of a second, which the format does not name.
  EXPECT_EQ(clock.ParseDateTime(L"01-01-02 00:00:00", L"dd-MM-yy HH:mm:ss") / kSecond * kSecond, kTicks2002);
  EXPECT_EQ(clock.ParseDateTime(L"15-13-13", L"dd-MM-yy"), 0u);
}

// A UTC time, the clock text the shell shows at that moment, and the zone in minutes that follows
// from the two.
struct ShellCase {
  WORD utcHour, utcMinute;
  const wchar_t* shellText;
  int expected;
};

TEST_F(Clock, TimeZoneFollowsTheShellClockInHalfHours) {
  // 14:10 is 76 minutes ahead of 12:54, a remainder of 16 over 60, and goes up to 90; 14:09 is 75
  // ahead and goes down to 60. 01:00 against 23:00 is -22 hours and is taken as +2, that is 120.
  const ShellCase cases[] = {
      {12, 54, L"14:10", 90},  {12, 54, L"14:09", 60},     // a remainder of 15 rounds down
      {23, 0, L"01:00", 120},  {1, 0, L"23:00", -120},     // across midnight either way
      {12, 0, L"00:00", 720},  {12, 0, L"23:30", 690},     // 720 stays, 690 does not fold
      {12, 54, L"02:10 pm", 90}, {0, 0, L"12:00 am", 0},
  };
  for (const ShellCase& c : cases) {
    SetClock(2013, 3, 15, c.utcHour, c.utcMinute, 0);
    // Start from a zone other than the expected one, since an unchanged zone would trace no line.
    clock.setTimezone(c.expected == 0 ? 30 : 0);
    const int previous = clock.getTimezone();
    // The whole capture is compared with one line, so what earlier cases traced has to go first.
    hu::DebugCapture::Clear();
    clock.keepTimezoneAdjustedToTrumoShell(c.shellText);
    EXPECT_EQ(clock.getTimezone(), c.expected) << c.shellText;
    wchar_t line[160];
    std::swprintf(line, 160,
                  L"HN MMI: local time offset has changed from %d to %d. calling TimeManager::setTimezone()\r\n",
                  previous, c.expected);
    EXPECT_EQ(DebugLines(), std::vector<std::wstring>{line}) << c.shellText;
  }
}

TEST_F(Clock, AnUnchangedOrUnreadableShellClockLeavesTheZone) {
  SetClock(2013, 3, 15, 12, 0, 0);
  clock.setTimezone(60);
  clock.setDaylightSaving(1);
  // The shell is 60 minutes ahead, equal to the zone by itself. The daylight hour is not added for
  // the comparison, or this would look like a change from 120.
  clock.keepTimezoneAdjustedToTrumoShell(L"13:00");
  EXPECT_EQ(clock.getTimezone(), 60);
  EXPECT_EQ(clock.getDayLight(), 1);
  EXPECT_TRUE(DebugLines().empty());

  clock.setTimezone(0);
  // A one-digit hour is not accepted; read as 01:00 it would have moved the zone to -660.
  clock.keepTimezoneAdjustedToTrumoShell(L"1:00");
  EXPECT_EQ(clock.getTimezone(), 0);
  EXPECT_EQ(DebugLines(), std::vector<std::wstring>{L"HN MMI: TRUMO time format not recognized\r\n"});
}

// The control flag is read once per process: one scenario per test case.
TEST_F(Clock, SetUtcMovesTheClockWhenTheMmiControlsIt) {
  ASSERT_EQ(hu::RegWriteDword(HKEY_LOCAL_MACHINE, kHarbinetKey, L"WhoControlsTheSystemTime", 1), ERROR_SUCCESS);
  SetClock(2012, 1, 1, 0, 0, 0);
  const uint64_t target = clock.getTicks(0, 0, 10, 5, 5, 2020);
  clock.setUTC(target);
  // The difference is unsigned, so a clock still short of the target wraps to a huge value and
  // fails as well.
  EXPECT_LT(clock.getUtcNow() - target, kSecond);

  // Never read again: a later 0 does not stop it, and the line comes once.
  ASSERT_EQ(hu::RegWriteDword(HKEY_LOCAL_MACHINE, kHarbinetKey, L"WhoControlsTheSystemTime", 0), ERROR_SUCCESS);
  clock.setUTC(kTicks2002);
  EXPECT_LT(clock.getUtcNow() - kTicks2002, kSecond);
  EXPECT_EQ(DebugLines(), std::vector<std::wstring>{L"HN MMI: The HN MMI is controlling the system time.\r\n"});
}

TEST_F(Clock, SetUtcLeavesTheClockWhenTheMmiDoesNotControlIt) {
  ASSERT_EQ(hu::RegWriteDword(HKEY_LOCAL_MACHINE, kHarbinetKey, L"WhoControlsTheSystemTime", 0), ERROR_SUCCESS);
  SetClock(2012, 1, 1, 0, 0, 0);
  clock.setUTC(clock.getTicks(0, 0, 10, 5, 5, 2020));
  // The second call shows that the line is traced once, not per call.
  clock.setUTC(clock.getTicks(0, 0, 10, 5, 5, 2021));
  EXPECT_LT(clock.getUtcNow() - clock.getTicks(0, 0, 0, 1, 1, 2012), kSecond);
  EXPECT_EQ(DebugLines(), std::vector<std::wstring>{L"HN MMI: The HN MMI is NOT controlling the system time.\r\n"});
}

TEST_F(Clock, SetUtcWithoutTheFlagDoesNothing) {
  SetClock(2012, 1, 1, 0, 0, 0);
  clock.setUTC(clock.getTicks(0, 0, 10, 5, 5, 2020));
  EXPECT_LT(clock.getUtcNow() - clock.getTicks(0, 0, 0, 1, 1, 2012), kSecond);
  // A missing flag leaves the clock alone as a 0 does, but without a line.
  EXPECT_TRUE(DebugLines().empty());
}

}  // namespace
}  // namespace panelcoretest
