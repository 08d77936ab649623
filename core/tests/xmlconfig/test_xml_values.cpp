/*
 * Checks the helpers that turn configuration text into integers, hexadecimal numbers, reals,
 * fixed-size wide text and narrow text. The numeric tests run tables of input and expected value,
 * and a failure prints the offending text. Malformed numbers are expected to yield the part read
 * so far, or zero, rather than an error.
 */
#include <tqv/xml_values.h>

#include <platform/text.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <algorithm>
#include <iterator>
#include <string>

namespace {

TEST(XmlValues, IntegersReadTheFirst49CharactersAsTheMicrosoftLibraryDoes) {
  const std::wstring fifty(50, L'1');  // 49 ones overflow: saturates either way
  // 47 zeros and "12" make exactly 49 characters, so the result is 12; reading the 50th would give
  // 129.
  const std::wstring zeros = std::wstring(47, L'0') + L"12" + L"9";  // the 50th digit is cut
  struct Case {
    std::wstring text;
    LONG value;
  } cases[] = {
      {L"9510abc", 9510},
      {L"abc", 0},
      {L"", 0},
      {L"  -12", -12},
      {L"+7", 7},
      {L"4294967295", 2147483647},
      {L"-4294967295", -2147483647 - 1},
      {fifty, 2147483647},
      {zeros, 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XmlToInteger(c.text.c_str()), c.value) << hu::WideToUtf8(c.text);
  }
  // Null stays out of the table because a std::wstring cannot be built from it.
  EXPECT_EQ(XmlToInteger(nullptr), 0);
}

TEST(XmlValues, HexadecimalAcceptsThePrefixAndSaturatesAt32Bits) {
  struct Case {
    const wchar_t* text;
    DWORD value;
  } cases[] = {
      {L"0x18FEF100", 0x18FEF100u}, {L"18FEF100", 0x18FEF100u}, {L"  0X1f", 0x1Fu},    {L"zz", 0u},
      {L"1FFFFFFFFF", 0xFFFFFFFFu}, {L"FFFFFFFF", 0xFFFFFFFFu}, {L"12G4", 0x12u},     {L"", 0u},
  };
  // Reading stops at the first character that is no hex digit, so "12G4" gives 0x12.
  for (const Case& c : cases) {
    EXPECT_EQ(XmlToHex(c.text), c.value) << hu::WideToUtf8(c.text);
  }
}

TEST(XmlValues, RealsTakeTheMicrosoftNotationIndependentOfTheLocale) {
  // A locale with a decimal comma must not change anything.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied, since a later setlocale call may overwrite the string behind the returned pointer.
  std::string saved = previous != nullptr ? previous : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  struct Case {
    const wchar_t* text;
    double value;
  } cases[] = {
      {L"12,5", 12.0}, {L"3.5", 3.5},    {L"0x10", 0.0},   {L"inf", 0.0},     {L"nan", 0.0},
      {L" -2.5e2", -250.0}, {L"1e", 1.0}, {L".5", 0.5},   {L"5.", 5.0},      {L"+1.25E+1x", 12.5},
      {L"", 0.0},      {L"abc", 0.0},    {L"-.e1", 0.0},
  };
  // The expected values are exact in binary, so plain equality works.
  for (const Case& c : cases) {
    EXPECT_EQ(XmlToReal(c.text), c.value) << hu::WideToUtf8(c.text);
  }
  EXPECT_TRUE(std::isinf(XmlToReal(L"1e999")));
  // The locale is process-wide; left changed, it would reach later tests.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(XmlValues, TextCopiesKeep49CharactersAndZeroFill) {
  wchar_t name[kXmlTextChars];
  // Non-zero filler, so a terminator found later must come from the copy.
  std::fill(std::begin(name), std::end(name), L'#');
  const std::wstring sixty(60, L'x');
  CopyXmlText(name, sixty.c_str());
  EXPECT_EQ(std::wstring(name), std::wstring(49, L'x'));
  // Overwrites 49 x's with two characters; the loop then proves that no old tail survives.
  CopyXmlText(name, L"ab");
  EXPECT_EQ(std::wstring(name), L"ab");
  for (size_t i = 2; i < kXmlTextChars; ++i) EXPECT_EQ(name[i], L'\0') << i;
  CopyXmlText(name, nullptr);
  EXPECT_EQ(name[0], L'\0');
}

TEST(XmlValues, KeywordsCompareExactly) {
  EXPECT_TRUE(XmlIsKeyword(L"INT", L"INT"));
  EXPECT_FALSE(XmlIsKeyword(L"int", L"INT"));
  EXPECT_FALSE(XmlIsKeyword(L"INT ", L"INT"));
}

TEST(XmlValues, CopyToNarrowFillsTheAnsiTextOrFailsWhenItDoesNotFit) {
  char buffer[6];
  ASSERT_TRUE(CopyToNarrow(buffer, sizeof buffer, L"caf\u00e9"));
  // The explicit length makes the comparison include both trailing zeros.
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("caf\xE9\0\0", 6));
  EXPECT_TRUE(CopyToNarrow(buffer, sizeof buffer, L"12345"));  // exactly fits with its terminator
  EXPECT_FALSE(CopyToNarrow(buffer, sizeof buffer, L"123456"));
  // The failed copy must also wipe the "12345" left by the previous call.
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(6, '\0'));
  EXPECT_FALSE(CopyToNarrow(buffer, 0, L"1"));
  EXPECT_FALSE(CopyToNarrow(nullptr, 4, L"1"));
}

}  // namespace
