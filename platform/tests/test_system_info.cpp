/*
 * Checks the system queries (language, version, memory, idle time, Bluetooth address, local time)
 * against the settings in .sim/system.ini. The fixture gives a test its own device root, and
 * WriteIni swaps in a new settings file there. Later queries must answer from the new text within
 * the same process. Without the file, fixed defaults apply.
 */
#include <platform/win32.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class SystemInfoTest : public ::testing::Test {
 protected:
  void WriteIni(const std::string& text) {
    fs::create_directories(root_ / ".sim");
    // Replace the file so the re-read sees a new file even within one tick.
    std::ofstream(root_ / ".sim/system.ini.~new") << text;
    // The rename puts the complete text in place in one step, and keys from an earlier WriteIni
    // are gone afterwards.
    fs::rename(root_ / ".sim/system.ini.~new", root_ / ".sim/system.ini");
  }
  std::wstring Abbrev() {
    wchar_t buf[16] = L"?";
    int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME, buf, 16);
    // The marker text keeps a failed call distinct from any real abbreviation in the comparisons.
    return n > 0 ? std::wstring(buf) : L"<failed>";
  }
  hu::TempDeviceRoot root_;
};

TEST_F(SystemInfoTest, DefaultsWithoutSystemIni) {
  EXPECT_EQ(GetUserDefaultLangID(), 0x409);
  EXPECT_EQ(Abbrev(), L"ENU");
  OSVERSIONINFO v{};
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionEx(&v));
  EXPECT_EQ(v.dwMajorVersion, 6u);
  EXPECT_EQ(v.dwMinorVersion, 0u);
  EXPECT_EQ(v.dwBuildNumber, 0u);
  EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_CE);
  EXPECT_EQ(GetIdleTime(), 0u);
  // The 7 is a sentinel: a failed read must leave the caller's variable as it was.
  BT_ADDR bt = 7;
  EXPECT_EQ(BthReadLocalAddr(&bt), ERROR_SERVICE_NOT_ACTIVE) << "no address is a failure";
  EXPECT_EQ(bt, 7u);
}

TEST_F(SystemInfoTest, AnswersFollowSystemIniAndItsChanges) {
  WriteIni("langid=0x407\nos_build=3115\nmem_avail_kb=20480\nidle_ms=1500\nbt_addr=00:1A:7D:DA:71:13\n");
  EXPECT_EQ(GetUserDefaultLangID(), 0x407);
  EXPECT_EQ(Abbrev(), L"DEU") << "derived from langid";
  OSVERSIONINFO v{};
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionEx(&v));
  EXPECT_EQ(v.dwBuildNumber, 3115u);
  MEMORYSTATUS m{};
  GlobalMemoryStatus(&m);
  // The setting is in KB and the field in bytes, so the shift by 10 brings 20971520 back to 20480.
  EXPECT_EQ(m.dwAvailPhys >> 10, 20480u);
  EXPECT_GE(m.dwTotalPhys, m.dwAvailPhys);
  EXPECT_EQ(GetIdleTime(), 1500u);
  BT_ADDR bt = 0;
  ASSERT_EQ(BthReadLocalAddr(&bt), ERROR_SUCCESS);
  // The first octet of the text is the most significant byte of the number.
  EXPECT_EQ(bt, 0x001A7DDA7113ull);

  // Numbers may also be decimal: 2057 is 0x809, and the address is taken as a plain integer when
  // it has no colons.
  WriteIni("langid=2057\nlang_abbrev=ENG\nbt_addr=12345\n");
  EXPECT_EQ(GetUserDefaultLangID(), 0x809);
  EXPECT_EQ(Abbrev(), L"ENG");
  ASSERT_EQ(BthReadLocalAddr(&bt), ERROR_SUCCESS);
  EXPECT_EQ(bt, 12345u);
}

TEST_F(SystemInfoTest, UnreadableBluetoothAddressesFail) {
  // In order: five octets instead of six, a digit that is not hex, 2^48 (one more than 48 bits
  // hold), a negative number, and no number at all.
  for (const char* text : {"00:1A:7D:DA:71", "00:1A:7D:DA:71:1G", "0x1000000000000", "-1", "nope"}) {
    WriteIni(std::string("bt_addr=") + text + "\n");
    BT_ADDR bt = 7;
    EXPECT_EQ(BthReadLocalAddr(&bt), ERROR_INVALID_DATA) << text;
    EXPECT_EQ(bt, 7u) << text;
  }
}

TEST_F(SystemInfoTest, LocaleInfoBufferRules) {
  WriteIni("lang_abbrev=FRA\n");
  // Size 0 asks for the needed length, which counts the terminator: three letters plus one.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME, nullptr, 0), 4);
  // Three units hold the letters but not the terminator, so the call fails with 122 (insufficient
  // buffer) instead of cutting the text.
  wchar_t small[3] = L"xx";
  SetLastError(0);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME, small, 3), 0);
  EXPECT_EQ(GetLastError(), 122u);
  wchar_t buf[4];
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME, buf, 4), 4);
  EXPECT_STREQ(buf, L"FRA");
  SetLastError(0);
  // An unknown information type gives 1004 (invalid flags), although the buffer would be large
  // enough.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x1234, buf, 4), 0);
  EXPECT_EQ(GetLastError(), 1004u);

  OSVERSIONINFO v{};
  // The size member is an input. The last error is still 1004 from above, so 122 can only come
  // from this call.
  v.dwOSVersionInfoSize = 4;
  EXPECT_FALSE(GetVersionEx(&v));
  EXPECT_EQ(GetLastError(), 122u);
}

TEST_F(SystemInfoTest, LanguageNamesAnswerTheLcidPassed) {
  struct Row {
    const char* ini;
    LCID lcid;
    const wchar_t* name;  // nullptr: fails with 87
  } rows[] = {
      {"", 0x409, L"ENU"},           {"", 0x809, L"ENG"},           {"", 0x407, L"DEU"},
      {"", 0x40C, L"FRA"},           {"", 0x410, L"ITA"},           {"", 0x413, L"NLD"},
      {"", 0x415, L"PLK"},           {"", 0x416, L"PTB"},           {"", 0x816, L"PTG"},
      {"", 0x40A, L"ESP"},           {"", 0xC0A, L"ESN"},           {"", 0x41D, L"SVE"},
      {"", 0x405, L"CSY"},           {"", 0x40E, L"HUN"},           {"", 0x10407, L"DEU"},
      {"", LOCALE_USER_DEFAULT, L"ENU"},
      {"langid=0x40E\n", LOCALE_USER_DEFAULT, L"HUN"},
      {"langid=0x40E\n", LOCALE_SYSTEM_DEFAULT, L"HUN"},
      {"langid=0x40E\n", 0x407, L"DEU"},
      // lang_abbrev names the user's language only.
      {"langid=0x809\nlang_abbrev=GBR\n", LOCALE_USER_DEFAULT, L"GBR"},
      {"langid=0x809\nlang_abbrev=GBR\n", 0x809, L"GBR"},
      {"langid=0x809\nlang_abbrev=GBR\n", 0x409, L"ENU"},
      {"", 0x411, nullptr},
      {"", 0, nullptr},
      {"langid=0x41F\n", LOCALE_USER_DEFAULT, nullptr},
      {"langid=0x41F\nlang_abbrev=TRK\n", LOCALE_USER_DEFAULT, L"TRK"},
  };
  // For 0x10407 only the low 16 bits, 0x407, choose the language; the bits above are a sort order.
  // Error 87 is expected for a language with no known name, unless lang_abbrev supplies one for
  // the user's language.
  for (const Row& r : rows) {
    WriteIni(r.ini);
    wchar_t buf[16] = L"?";
    SetLastError(0);
    const int n = GetLocaleInfoW(r.lcid, LOCALE_SABBREVLANGNAME, buf, 16);
    const std::string what = std::string(r.ini) + " lcid " + std::to_string(r.lcid);
    if (r.name) {
      EXPECT_EQ(n, 4) << what;
      EXPECT_STREQ(buf, r.name) << what;
    } else {
      EXPECT_EQ(n, 0) << what;
      EXPECT_EQ(GetLastError(), 87u) << what;
    }
  }
}

TEST_F(SystemInfoTest, LocalTimeIsUtcPlusTheConfiguredOffset) {
  // The third member is the weekday, so 29 is the day. Adding 60 minutes to 23:30 must carry into
  // 1 March, and subtracting 330 gives 18:00 on the same day.
  SYSTEMTIME utc{2024, 2, 0, 29, 23, 30, 0, 0};  // a leap day, late evening
  ASSERT_TRUE(SetSystemTime(&utc));
  struct Row {
    const char* offset;
    WORD month, day, hour, minute;
  } rows[] = {
      {"tz_offset_min=0", 2, 29, 23, 30},
      {"tz_offset_min=60", 3, 1, 0, 30},
      {"tz_offset_min=-330", 2, 29, 18, 0},
  };
  for (const Row& r : rows) {
    WriteIni(std::string(r.offset) + "\n");
    SYSTEMTIME local{};
    GetLocalTime(&local);
    EXPECT_EQ(local.wYear, 2024) << r.offset;
    EXPECT_EQ(local.wMonth, r.month) << r.offset;
    EXPECT_EQ(local.wDay, r.day) << r.offset;
    EXPECT_EQ(local.wHour, r.hour) << r.offset;
    EXPECT_EQ(local.wMinute, r.minute) << r.offset;
  }
}

}  // namespace
