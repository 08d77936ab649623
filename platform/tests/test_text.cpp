/*
 * Checks the text layer: conversions between wide strings and UTF-16, Windows-1252 and UTF-8, then
 * number parsing and formatting, and bounded copies. The hu:: helpers and the Win32 or C runtime
 * style calls are often run on the same input, so both must agree. Much of it pins edge results:
 * ill-formed input, exact buffer sizes, terminator counting and 32-bit limits.
 */
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(Utf16, RoundTripKeepsSupplementaryCharactersAsSurrogatePairs) {
  const std::wstring text = L"A\u00e9\u20ac\U0001F600z";
  const std::u16string units = hu::ToUtf16LE(text);
  // The pair for U+1F600 comes from 0x1F600 - 0x10000 = 0xF600: the top ten bits 0x3D give 0xD83D,
  // the low ten bits 0x200 give 0xDE00.
  EXPECT_EQ(units, (std::u16string{0x41, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0x7A}));
  EXPECT_EQ(hu::FromUtf16LE(units), text);

  const std::vector<uint8_t> bytes = hu::ToUtf16LEBytes(L"\u20ac\U0001F600");
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}));
  // The count is in 16-bit units, not bytes: 6 bytes are 3 units.
  EXPECT_EQ(hu::FromUtf16LE(bytes.data(), bytes.size() / 2), L"\u20ac\U0001F600");

  // A lone surrogate is no character in either direction.
  EXPECT_EQ(hu::FromUtf16LE(std::u16string{0x41, 0xD800, 0x42}), L"A\ufffdB");
  EXPECT_EQ(hu::ToUtf16LE(std::wstring(1, wchar_t(0xDC00))), std::u16string(1, 0xFFFD));
}

TEST(Utf16, RecordFieldIsCutTerminatedAndZeroFilledWithoutSplittingAPair) {
  uint8_t field[12];
  // The 0xCC fill makes written zeros distinguishable from bytes the call never touched.
  std::memset(field, 0xCC, sizeof field);
  // 5 units leave room for 4: "abc" and the high half of the pair, which
  // must not be kept alone. The field's last 2 bytes stay untouched.
  EXPECT_EQ(hu::ToUtf16LE(L"abc\U0001F600", field, 5), 3u);
  const uint8_t expected[12] = {'a', 0, 'b', 0, 'c', 0, 0, 0, 0, 0, 0xCC, 0xCC};
  EXPECT_EQ(0, std::memcmp(field, expected, sizeof field));
  EXPECT_EQ(hu::FromUtf16LE(field, 5), L"abc");
  // With 6 units the pair fits: 5 units of text plus the terminator. The result leaves out the
  // terminator.
  EXPECT_EQ(hu::ToUtf16LE(L"abc\U0001F600", field, 6), 5u);
  EXPECT_EQ(hu::FromUtf16LE(field, 6), L"abc\U0001F600");

  // Reading stops at the field's end when it holds no terminator.
  const uint8_t full[4] = {'x', 0, 'y', 0};
  EXPECT_EQ(hu::FromUtf16LE(full, 2), L"xy");
}

TEST(Windows1252, EveryHighByteMapsAndRoundTrips) {
  struct Row { unsigned char byte; wchar_t ch; };
  // 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no printable character in this code page. They map to the
  // control code of the same number, which keeps the round trip lossless.
  const Row rows[] = {{0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8F, 0x008F},
                      {0x90, 0x0090}, {0x92, 0x2019}, {0x99, 0x2122}, {0x9D, 0x009D}, {0x9F, 0x0178},
                      {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}};
  for (const Row& r : rows) EXPECT_EQ(hu::AcpToWideChar(r.byte), r.ch) << int(r.byte);

  std::string all;
  // Starts at 1 because the -1 length below ends at the first zero byte. The 255 characters plus
  // the terminator give the expected 256.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::wstring wide = hu::AcpToWide(all);
  EXPECT_EQ(hu::WideToAcp(wide), all);

  wchar_t viaWin32[256] = {};
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, all.c_str(), -1, viaWin32, 256), 256);
  EXPECT_EQ(std::wstring(viaWin32), wide);

  // Omega is not in the code page and becomes '?', while the euro sign has its own byte, 0x80.
  EXPECT_EQ(hu::WideToAcp(L"\u20ac \u03a9 \u00e9"), "\x80 ? \xE9");
}

TEST(Utf8, StrictModeRefusesIllFormedInputAndReplaceModeSubstitutes) {
  EXPECT_EQ(hu::Utf8ToWide("h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", hu::Utf8Mode::Strict),
            std::wstring(L"h\u00e9\u20ac\U0001F600"));
  const char* bad[] = {"\xC3",             // truncated
                       "\xC0\xAF",         // overlong
                       "\xE0\x80\xAF",     // overlong
                       "\xED\xA0\x80",     // surrogate
                       "\xF4\x90\x80\x80", // above 0x10FFFF
                       "a\x80",            // lone continuation
                       "\xFF",
                       "\xE2\x82x"};       // broken sequence
  // Each sequence goes three ways: strict mode yields no value, the default mode puts in U+FFFD,
  // and the Win32 call with MB_ERR_INVALID_CHARS returns 0 and sets the error.
  for (const char* b : bad) {
    EXPECT_FALSE(hu::Utf8ToWide(b, hu::Utf8Mode::Strict).has_value()) << b;
    EXPECT_NE(hu::Utf8ToWide(b).find(L'\ufffd'), std::wstring::npos) << b;
    SetLastError(0);
    wchar_t out[8];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, b, -1, out, 8), 0) << b;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
  }
  EXPECT_EQ(hu::WideToUtf8(L"\u00e9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  // A lone surrogate has no UTF-8 form, so strict mode refuses it in this direction too.
  EXPECT_FALSE(hu::WideToUtf8(std::wstring(1, wchar_t(0xD800)), hu::Utf8Mode::Strict).has_value());
}

TEST(CodePageConversion, FollowsWin32CountRules) {
  // -1: the terminator is converted and counted; size 0 asks.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, nullptr, 0), 3);
  // An explicit count converts just those bytes: three bytes make two characters, with no
  // terminator added.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", 3, nullptr, 0), 2);
  wchar_t w[3] = {L'x', L'x', L'x'};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, w, 3), 3);
  EXPECT_EQ(std::wstring(w), L"h\u00e9");

  SetLastError(0);
  // "abc" with its terminator needs 4 units and only 3 are offered, so the call fails.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 3), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

  char n[8];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u20ac", -1, nullptr, 0, nullptr, nullptr), 4);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u20ac", -1, n, 8, nullptr, nullptr), 4);
  EXPECT_STREQ(n, "\xE2\x82\xAC");

  BOOL used = FALSE;
  // With a count of 2 no terminator is written, which is why the check below builds its string
  // with a length. The flag reports that omega was replaced.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u20ac\u03a9", 2, n, 8, nullptr, &used), 2);
  EXPECT_EQ(std::string(n, 2), "\x80?");
  EXPECT_TRUE(used);

  struct Bad { UINT cp; const char* defaultChar; int srcCount; DWORD error; };
  // Three refusals: a code page that is not supported, a default character together with UTF-8,
  // and a source count of zero.
  const Bad bad[] = {{437, nullptr, -1, ERROR_INVALID_PARAMETER},
                     {CP_UTF8, "?", -1, ERROR_INVALID_PARAMETER},
                     {CP_ACP, nullptr, 0, ERROR_INVALID_PARAMETER}};
  for (const Bad& b : bad) {
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(b.cp, 0, L"a", b.srcCount, n, 8, b.defaultChar, nullptr), 0);
    EXPECT_EQ(GetLastError(), b.error);
  }
}

TEST(Numbers, WtolAndStrtoulSaturateAtThirtyTwoBits) {
  const std::string fifty(50, '9');
  struct Row { std::string text; LONG wtol; ULONG strtoul10; };
  // The unsigned parser negates modulo 2^32, so "-1" gives 0xFFFFFFFF and "-2147483648" gives
  // 2147483648. A magnitude that does not fit saturates to the maximum whatever its sign. The
  // signed parsers clamp to the nearer 32-bit limit.
  const Row rows[] = {
      {"4294967296", INT32_MAX, 0xFFFFFFFFu},
      {fifty, INT32_MAX, 0xFFFFFFFFu},
      {"-" + fifty, INT32_MIN, 0xFFFFFFFFu},
      {"-1", -1, 0xFFFFFFFFu},
      {"2147483647", INT32_MAX, 2147483647u},
      {"2147483648", INT32_MAX, 2147483648u},
      {"-2147483648", INT32_MIN, 2147483648u},
      {"  \t+12abc", 12, 12u},
      {"9510abc", 9510, 9510u},
      {"abc", 0, 0u},
      {"", 0, 0u},
  };
  for (const Row& r : rows) {
    const std::wstring w(r.text.begin(), r.text.end());
    EXPECT_EQ(_wtol(w.c_str()), r.wtol) << r.text;
    EXPECT_EQ(_wtoi(w.c_str()), r.wtol) << r.text;
    EXPECT_EQ(hu::atol(r.text.c_str()), r.wtol) << r.text;
    EXPECT_EQ(hu::strtoul(r.text.c_str(), nullptr, 10), r.strtoul10) << r.text;
    EXPECT_EQ(hu::wcstoul(w.c_str(), nullptr, 10), r.strtoul10) << r.text;
  }
}

TEST(Numbers, StrtoulBaseSixteenAcceptsPrefixAndStopsAtFirstNonDigit) {
  struct Row { const char* text; ULONG value; size_t consumed; };
  // The consumed count includes leading blanks, so " 1f;" gives 3. A prefix with no hex digit
  // after it counts only as the digit 0, hence 1 for "0xg". On overflow the value saturates, but
  // all nine digits are still consumed.
  const Row rows[] = {{"0x1F", 0x1F, 4}, {" 1f;", 0x1F, 3}, {"0X", 0, 1}, {"0xg", 0, 1},
                      {"zz", 0, 0},      {"FFFFFFFF", 0xFFFFFFFFu, 8}, {"100000000", 0xFFFFFFFFu, 9}};
  for (const Row& r : rows) {
    char* end = nullptr;
    EXPECT_EQ(hu::strtoul(r.text, &end, 16), r.value) << r.text;
    EXPECT_EQ(static_cast<size_t>(end - r.text), r.consumed) << r.text;
  }
}

TEST(CRuntime, CaseFoldingCompareAndNumberTexts) {
  EXPECT_EQ(_wcsicmp(L"Hello", L"hELLO"), 0);
  EXPECT_LT(_wcsicmp(L"abc", L"ABD"), 0);
  EXPECT_GT(_stricmp("b", "A"), 0);
  // Only the first four characters count, and "MMI_" equals "mmi_" once folded.
  EXPECT_EQ(_wcsnicmp(L"MMI_x.cab", L"mmi_Y", 4), 0);
  EXPECT_EQ(_strnicmp("abc", "ABX", 3) < 0, true);
  // Only ASCII letters fold (the "C" locale).
  EXPECT_NE(_wcsicmp(L"\u00e9", L"\u00c9"), 0);
  // Both case functions change the buffer in place, so this must be a writable array and not a
  // pointer to a literal.
  wchar_t up[] = L"mixed Case \u00e9";
  EXPECT_STREQ(_wcsupr(up), L"MIXED CASE \u00e9");
  EXPECT_STREQ(_wcslwr(up), L"mixed case \u00e9");

  wchar_t w[40];
  char n[40];
  EXPECT_STREQ(_itow(-42, w, 10), L"-42");
  // Only base 10 writes a minus sign; base 16 shows the 32-bit pattern of -1.
  EXPECT_STREQ(_itow(-1, w, 16), L"ffffffff");
  EXPECT_STREQ(_itoa(255, n, 2), "11111111");
  EXPECT_STREQ(_ultow(4294967295u, w, 10), L"4294967295");
  // The smallest value is written as a subtraction because 9223372036854775808 does not fit in a
  // long long.
  EXPECT_STREQ(_i64tow(-9223372036854775807LL - 1, w, 10), L"-9223372036854775808");

  EXPECT_DOUBLE_EQ(_wtof(L"  -1.5e2x"), -150.0);
  EXPECT_DOUBLE_EQ(_wtof(L"3.25"), 3.25);
  EXPECT_DOUBLE_EQ(_wtof(L"x"), 0.0);
  EXPECT_DOUBLE_EQ(hu::atof("12.5"), 12.5);
}

TEST(CRuntime, BoundedCopiesNeverOverrunAndReportCuts) {
  wchar_t small[4];
  EXPECT_EQ(wcscpy_s(small, 4, L"abc"), 0);
  EXPECT_STREQ(small, L"abc");
  // Four letters and a terminator need 5 units. The copy fails with 34 (ERANGE) and leaves an
  // empty string, not a cut one.
  EXPECT_EQ(wcscpy_s(small, 4, L"abcd"), 34);
  EXPECT_STREQ(small, L"");
  // _TRUNCATE asks for a cut instead: three letters and the terminator are kept, and STRUNCATE
  // reports the loss.
  EXPECT_EQ(wcsncpy_s(small, 4, L"abcdef", _TRUNCATE), STRUNCATE);
  EXPECT_STREQ(small, L"abc");
  EXPECT_EQ(wcsncpy_s(small, 4, L"abcdef", 2), 0);
  EXPECT_STREQ(small, L"ab");
  // "ab" plus "c" plus the terminator fills the 4 units exactly, so the next append must fail.
  EXPECT_EQ(wcscat_s(small, 4, L"c"), 0);
  EXPECT_STREQ(small, L"abc");
  EXPECT_EQ(wcscat_s(small, 4, L"d"), 34);
  EXPECT_EQ(wcscpy_s(small, 4, nullptr), 22);

  char n[5];
  EXPECT_EQ(strcpy_s(n, 5, "abcd"), 0);
  EXPECT_EQ(strcat_s(n, 5, "e"), 34);
  EXPECT_STREQ(n, "");

  wchar_t cch[5];
  EXPECT_EQ(StringCchCopy(cch, 5, L"abcd"), S_OK);
  // Unlike the _s functions above, the StringCch calls keep the part that fits, always terminated,
  // and still report the cut.
  EXPECT_EQ(StringCchCopy(cch, 5, L"abcdefgh"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(cch, L"abcd");
  EXPECT_EQ(StringCchCopy(cch, 5, L"ab"), S_OK);
  EXPECT_EQ(StringCchCat(cch, 5, L"cdef"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(cch, L"abcd");
  EXPECT_EQ(StringCchCopy(cch, 0, L"a"), STRSAFE_E_INVALID_PARAMETER);

  size_t len = 99;
  EXPECT_EQ(StringCchLength(L"abc", 4, &len), S_OK);
  EXPECT_EQ(len, 3u);
  // The limit includes the terminator. None is found in the first 3 units, so the call fails and
  // sets the length to 0.
  EXPECT_EQ(StringCchLength(L"abc", 3, &len), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(len, 0u);
}
