/*
 * Pins down the printf and scanf families that follow Microsoft's rules where those differ from
 * the C library's. In them %s means text of the function's own width and %S the other width, l is
 * a 32-bit size, and %Lg works on a double. The formatting tests cover whole strings, bounded
 * buffers and files; the scanning tests cover strings and files, including a value written by one
 * family and read back by the other. Several tests select the "C" locale, so the conversion of
 * non-ASCII text cannot lean on the locale.
 */
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

namespace {

// The formatting calls run while a table of rows is built; the loop afterwards only compares the
// results.
struct WideRow { std::wstring got; std::wstring want; };
struct NarrowRow { std::string got; std::string want; };

// The rewind also allows the switch from writing to reading on the same stream. c is an int so
// that the byte 0xFF stays distinct from EOF.
std::string ReadAll(FILE* f) {
  std::rewind(f);
  std::string bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<char>(c));
  return bytes;
}

}  // namespace

TEST(MsPrintf, WideFormatsFollowTheMicrosoftTable) {
  std::setlocale(LC_ALL, "C");
  // Narrow arguments are read as Windows-1252, where the byte 80 is the euro sign. %hd keeps the
  // low 16 bits, so 70000 prints as 70000 - 65536 = 4464. %lu prints -1 as 4294967295, the 32-bit
  // result. A precision also cuts the text put in place of a null pointer, so %.3s gives "(nu".
  const WideRow rows[] = {
      {hu::ms_wformat(L"[%s]", L"w\u00e9\u20ac"), L"[w\u00e9\u20ac]"},
      {hu::ms_wformat(L"[%S]", "n\xE9\x80"), L"[n\u00e9\u20ac]"},
      {hu::ms_wformat(L"[%c|%C]", L'\u20ac', '\xE9'), L"[\u20ac|\u00e9]"},
      {hu::ms_wformat(L"%I64d %I64u %I64x", -5LL, (1ULL << 63) + 1, 0xABCDEF0123ULL),
       L"-5 9223372036854775809 abcdef0123"},
      {hu::ms_wformat(L"%ld %lu %lx %li", -1, -1, 0xFFFFFFFFu, 7), L"-1 4294967295 ffffffff 7"},
      {hu::ms_wformat(L"%d|%u|%hd|%I32d", -1, 3000000000u, 70000, -2), L"-1|3000000000|4464|-2"},
      {hu::ms_wformat(L"%Lg %Lf %Le", 1234567.0, 0.5, 12345.678), L"1.23457e+06 0.500000 1.234568e+04"},
      {hu::ms_wformat(L"%hs|%ls|%ws|%hc|%lc", "h", L"l", L"w", 'x', L'y'), L"h|l|w|x|y"},
      {hu::ms_wformat(L"[%-6s][%6.2s][%*d][%-*d][%.*f][%+05d][%#x][%X]", L"ab", L"xyz", 4, 7, 3, 8, 2, 3.14159,
                      42, 255, 0xBEEFu),
       L"[ab    ][    xy][   7][8  ][3.14][+0042][0xff][BEEF]"},
      {hu::ms_wformat(L"[%s][%S][%.3s]", static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr),
                      static_cast<const wchar_t*>(nullptr)),
       L"[(null)][(null)][(nu]"},
      {hu::ms_wformat(L"100%% %d-%02d-%02dT%02d%02d%02dZ", 2024, 1, 31, 23, 5, 9), L"100% 2024-01-31T230509Z"},
  };
  for (const WideRow& r : rows) EXPECT_EQ(r.got, r.want);
}

TEST(MsPrintf, NarrowFormatsFollowTheMicrosoftTable) {
  std::setlocale(LC_ALL, "C");
  // Here %S takes wide text and turns it into single bytes. The euro sign becomes 80, while the
  // Greek omega has no byte in that code page and becomes a question mark.
  const NarrowRow rows[] = {
      {hu::ms_format("[%s]", "n\xE9"), "[n\xE9]"},
      {hu::ms_format("[%S]", L"w\u00e9\u20ac\u03a9"), "[w\xE9\x80?]"},
      {hu::ms_format("[%c|%C]", 'a', L'\u00e9'), "[a|\xE9]"},
      {hu::ms_format("%I64u,%f,%f,%f,%d;", (1ULL << 63) + 1, 48.5, 9.25, 0.0, 3),
       "9223372036854775809,48.500000,9.250000,0.000000,3;"},
      {hu::ms_format("%ld %lu %lx %li", -1, -1, 0xFFFFFFFFu, 7), "-1 4294967295 ffffffff 7"},
      {hu::ms_format("%Lg|%Lg|%Lg", 0.1, 123456789.0, 1e-5), "0.1|1.23457e+08|1e-05"},
      {hu::ms_format("%hs|%ls", "h", L"l\u00e9"), "h|l\xE9"},
      {hu::ms_format("[%5s][%-3c][%s]", "ab", 'z', static_cast<const char*>(nullptr)), "[   ab][z  ][(null)]"},
  };
  for (const NarrowRow& r : rows) EXPECT_EQ(r.got, r.want);
}

// A refused format makes the number-returning forms answer -1 and the string form answer empty
// text. count staying 0 shows that %n stored nothing, even though "ab" stands before it.
TEST(MsPrintf, PercentNAndUnknownConversionsAreRefused) {
  wchar_t w[16] = L"untouched";
  int count = 0;
  EXPECT_EQ(hu::ms_swprintf(w, L"ab%n", &count), -1);
  EXPECT_EQ(count, 0);
  char n[16];
  EXPECT_EQ(hu::ms_sprintf(n, "x%y"), -1);
  EXPECT_EQ(hu::ms_sprintf(n, "trailing %"), -1);
  EXPECT_EQ(hu::ms_wformat(L"%n", &count), L"");
  EXPECT_EQ(StringCchPrintf(w, 16, L"%n", &count), STRSAFE_E_INVALID_PARAMETER);
}

TEST(MsPrintf, BoundedFormsAnswerMinusOneOrCutAndTerminate) {
  wchar_t w[8];
  // The array form takes the buffer's size from its type, so no size is passed.
  EXPECT_EQ(hu::ms_swprintf(w, L"%d-%s", 42, L"ab"), 5);
  EXPECT_STREQ(w, L"42-ab");
  // The size includes the terminator: 6 is just enough for the five letters of "hello".
  EXPECT_EQ(hu::ms_snwprintf(w, 6, L"%s", L"hello"), 5);
  EXPECT_STREQ(w, L"hello");
  // No room for the terminator: does not fit, still terminated.
  EXPECT_EQ(hu::ms_snwprintf(w, 5, L"%s", L"hello"), -1);
  EXPECT_STREQ(w, L"hell");
  char n[4];
  // The result is cut to three digits plus the terminator, and -1 reports the cut. The exact fit
  // below returns its length, 3.
  EXPECT_EQ(hu::ms_snprintf(n, 4, "%d", 12345), -1);
  EXPECT_STREQ(n, "123");
  EXPECT_EQ(hu::ms_snprintf(n, 4, "%d", 123), 3);

  wchar_t cch[5];
  EXPECT_EQ(StringCchPrintf(cch, 5, L"%d", 1234), S_OK);
  EXPECT_STREQ(cch, L"1234");
  // Too long a result is cut to four digits and reported as an error. The next line checks the
  // numeric value of the same code.
  EXPECT_EQ(StringCchPrintf(cch, 5, L"%d", 123456), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(StringCchPrintf(cch, 5, L"%d", 123456), HRESULT(0x8007007A));
  EXPECT_STREQ(cch, L"1234");
  char ncch[3];
  // The size counts bytes here: two converted letters and the terminator fill the three. A size of
  // 0 leaves no room even for a terminator and is refused as a bad parameter.
  EXPECT_EQ(StringCchPrintf(ncch, 3, "%S", L"\u00e9\u00e9\u00e9"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(ncch, "\xE9\xE9");
  EXPECT_EQ(StringCchPrintf(ncch, 0, "x"), STRSAFE_E_INVALID_PARAMETER);
}

TEST(MsPrintf, FilesGetAnsiBytesWithoutNewlineTranslation) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // Five characters of text and the four of "=5\r\n" make 9. Each becomes one byte in the file, so
  // the count is the same in characters and bytes.
  EXPECT_EQ(hu::ms_fwprintf(f, L"%s=%d\r\n", L"caf\u00e9\u20ac", 5), 9);
  EXPECT_EQ(hu::ms_fprintf(f, "%d|%Lg\r\n", 3, 2.5), 7);
  EXPECT_EQ(ReadAll(f), "caf\xE9\x80=5\r\n3|2.5\r\n");
  std::fclose(f);
}

TEST(MsScanf, ReadsTheMicrosoftTableWideAndNarrow) {
  std::setlocale(LC_ALL, "C");
  int32_t i = 0, l = 0;
  uint32_t x = 0;
  uint64_t big = 0;
  // %ld and %lx store 32 bits here, so their targets are 32-bit integers; %I64u needs a 64-bit
  // one.
  ASSERT_EQ(hu::ms_swscanf(L" 12 -1 ffffffff 9223372036854775809", L"%d %ld %lx %I64u", &i, &l, &x, &big), 4);
  EXPECT_EQ(i, 12);
  EXPECT_EQ(l, -1);
  EXPECT_EQ(x, 0xFFFFFFFFu);
  EXPECT_EQ(big, (1ULL << 63) + 1);

  // %Lg reads a double, %g a float; what %Lg wrote reads back.
  double d = 0;
  float fl = 0;
  // %Lg writes six significant digits, so 1234.5678 becomes 1234.57, and that shorter number is
  // what can be read back.
  const std::wstring written = hu::ms_wformat(L"%Lg|%g", 1234.5678, 0.25);
  ASSERT_EQ(written, L"1234.57|0.25");
  ASSERT_EQ(hu::ms_swscanf(written.c_str(), L"%Lg|%g", &d, &fl), 2);
  EXPECT_DOUBLE_EQ(d, 1234.57);
  EXPECT_FLOAT_EQ(fl, 0.25f);
  double dn = 0;
  ASSERT_EQ(hu::ms_sscanf("-1.5e3", "%Lg", &dn), 1);
  EXPECT_DOUBLE_EQ(dn, -1500.0);

  // %s and %S across widths, non-ASCII under the "C" locale.
  char narrow[16] = {};
  wchar_t wide[16] = {};
  ASSERT_EQ(hu::ms_swscanf(L"caf\u00e9\u20ac next", L"%S", narrow), 1);
  EXPECT_STREQ(narrow, "caf\xE9\x80");
  // In the narrow function %S fills a wide buffer and %s a narrow one, the reverse of the wide
  // call above.
  ASSERT_EQ(hu::ms_sscanf("caf\xE9 x", "%S %s", wide, narrow), 2);
  EXPECT_STREQ(wide, L"caf\u00e9");
  EXPECT_STREQ(narrow, "x");

  wchar_t wc = 0;
  char nc = 0;
  ASSERT_EQ(hu::ms_swscanf(L"\u20acy", L"%c%C", &wc, &nc), 2);
  EXPECT_EQ(wc, L'\u20ac');
  EXPECT_EQ(nc, 'y');

  // Sizes store exactly their width.
  struct { int16_t value; int16_t guard; } h{0, 0x5555};
  ASSERT_EQ(hu::ms_sscanf("-7", "%hd", &h.value), 1);
  EXPECT_EQ(h.value, -7);
  EXPECT_EQ(h.guard, 0x5555);
}

TEST(MsScanf, ScanSetsSplitRecordsAsTheFilesUseThem) {
  char key[16] = {}, value[16] = {};
  // The quotes are ordinary members of the set, so the first field ends at an apostrophe or an
  // equals sign. Without an equals sign the key takes the whole input, the literal then fails to
  // match, and the count is 1.
  ASSERT_EQ(hu::ms_sscanf("Lang=en-GB rest", "%[^'=']=%s", key, value), 2);
  EXPECT_STREQ(key, "Lang");
  EXPECT_STREQ(value, "en-GB");
  EXPECT_EQ(hu::ms_sscanf("noequals", "%[^'=']=%s", key, value), 1);

  wchar_t a[16] = {}, b[16] = {};
  double odo = 0;
  // The second set leaves out only the bar, so the apostrophe in "it's" is kept. With the quoted
  // form used for the first field it would end the text early.
  ASSERT_EQ(hu::ms_swscanf(L"a b|it's|12.5", L"%[^'|']|%[^|]|%Lg", a, b, &odo), 3);
  EXPECT_STREQ(a, L"a b");
  EXPECT_STREQ(b, L"it's");
  EXPECT_DOUBLE_EQ(odo, 12.5);

  char range[8] = {};
  ASSERT_EQ(hu::ms_sscanf("abcd", "%[a-c]", range), 1);
  EXPECT_STREQ(range, "abc");
  // A closing bracket right after the opening one belongs to the set, so this set holds the
  // bracket and x.
  ASSERT_EQ(hu::ms_sscanf("]]x!", "%[]x]", range), 1);
  EXPECT_STREQ(range, "]]x");
  char narrowSet[8] = {};
  // The h makes the wide function store narrow text for a set.
  ASSERT_EQ(hu::ms_swscanf(L"\u00e9t\u00e9.", L"%h[^.]", narrowSet), 1);
  EXPECT_STREQ(narrowSet, "\xE9t\xE9");
}

TEST(MsScanf, CountsWidthsSuppressionEndAndRefusal) {
  int y = 0, mo = 0, dd = 0, hh = 0, mi = 0, ss = 0;
  // The widths alone split the digits, as there are no separators: 4 for the year, then 2 for each
  // other field.
  EXPECT_EQ(hu::ms_sscanf("20240131235959", "%04d%02d%02d%02d%02d%02d", &y, &mo, &dd, &hh, &mi, &ss), 6);
  EXPECT_EQ(y * 10000 + mo * 100 + dd, 20240131);
  EXPECT_EQ(hh * 10000 + mi * 100 + ss, 235959);

  int v = 0, w = 0;
  struct Row { const char* input; const char* format; int result; };
  // -1 means that the input ended before any conversion, or that the format was refused, as with
  // %n. 0 means that input was there but did not match. A value skipped with * is not counted, so
  // "%*d %d" on "1 2" gives 1.
  const Row rows[] = {
      {"", "%d", -1},        {"   ", "%d", -1},     {"abc", "%d", 0},  {"12", "%d %d", 1},
      {"1 2", "%*d %d", 1},  {"1,x", "%d,%d", 1},   {"x", "y%d", 0},   {"5", "%n", -1},
  };
  for (const Row& r : rows) EXPECT_EQ(hu::ms_sscanf(r.input, r.format, &v, &w), r.result) << r.input << " " << r.format;
  // %i takes the base from the prefix: 017 is octal, 15, and 0x10 is hexadecimal, 16.
  EXPECT_EQ(hu::ms_sscanf("0x1F 017 0x10", "%x %i %i", &v, &w, &y), 3);
  EXPECT_EQ(v, 0x1F);
  EXPECT_EQ(w, 017);
  EXPECT_EQ(y, 16);
}

TEST(MsScanf, ReadsFilesLineByLine) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("2\r\n0711223344\nDriver \xE9 7\n42\n", f);
  std::rewind(f);
  int count = 0;
  char phone[20] = {};
  char id[32] = {};
  unsigned next = 0;
  // Blanks in a format match any run of blanks in the input, so this also moves past the line end
  // and the next read starts on the second line.
  ASSERT_EQ(hu::ms_fscanf(f, "%d\r\n", &count), 1);
  EXPECT_EQ(count, 2);
  // %s would stop at the space, so the third line is read with a set that runs to the newline.
  ASSERT_EQ(hu::ms_fscanf(f, "%s\n%[^'\n']", phone, id), 2);
  EXPECT_STREQ(phone, "0711223344");
  EXPECT_STREQ(id, "Driver \xE9 7");
  ASSERT_EQ(hu::ms_fscanf(f, "%u\n", &next), 1);
  EXPECT_EQ(next, 42u);
  EXPECT_EQ(hu::ms_fscanf(f, "%u", &next), -1);

  // Rewinding also clears the end-of-file state left by the failed read above.
  std::rewind(f);
  wchar_t wide[16] = {};
  // Both %s store into the same buffer, so the third word, "Driver", replaces the second.
  ASSERT_EQ(hu::ms_fwscanf(f, L"%d %s %s", &count, wide, wide), 3);
  EXPECT_STREQ(wide, L"Driver");
  std::fclose(f);
}
