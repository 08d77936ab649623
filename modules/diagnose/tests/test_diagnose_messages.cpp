// The decoders of the unit's message texts and the access code.
#include "diagnose_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Fields = std::vector<std::wstring>;

// Passes the string's own size, so zeros inside the text reach the decoder.
Fields Counted(const std::string& text) {
  return diagnose::SplitCountedFields(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
}
Fields Unit(const std::string& text) {
  return diagnose::SplitUnitFields(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
}

TEST(DiagnoseMessages, CountedFieldsKeepEmptiesAndStopAtZero) {
  EXPECT_EQ(Counted("a,,b,"), (Fields{L"a", L"", L"b", L""}));
  // The explicit length is needed: built from the literal alone, the string would end at the zero
  // and the decoder would not meet it.
  EXPECT_EQ(Counted(std::string("a,b\0,c", 6)), (Fields{L"a", L"b"}));
  EXPECT_EQ(Counted("\x80"), (Fields{L"\u20ac"})) << "Windows-1252";
  EXPECT_EQ(Counted(""), (Fields{L""}));
}

// Byte 0x80 becomes U+0080 here, where the counted split makes it the euro sign. A text of nothing
// but commas yields no fields at all.
TEST(DiagnoseMessages, UnitFieldsDropEmptiesAndMapBytesToTheSameCode) {
  EXPECT_EQ(Unit(",a,,b,"), (Fields{L"a", L"b"}));
  EXPECT_EQ(Unit("\x80\xff"), (Fields{L"\u0080\u00ff"}));
  EXPECT_EQ(Unit(std::string("x\0,y", 4)), (Fields{L"x"}));
  EXPECT_EQ(Unit(",,,"), Fields{});
}

TEST(DiagnoseMessages, NumberFields) {
  // The lowest int is written as a subtraction because 2147483648 does not fit an int before the
  // minus is applied.
  const std::pair<const wchar_t*, int> decimals[] = {
      {L"57", 57}, {L"  -12x", -12}, {L"+7", 7}, {L"", 0}, {L"abc", 0}, {L"99999999999", 2147483647},
      {L"-99999999999", -2147483647 - 1}};
  for (const auto& [text, value] : decimals) EXPECT_EQ(diagnose::DecimalField(text), value) << text;
  EXPECT_EQ(diagnose::HexField(L"1f"), 0x1f);
  EXPECT_EQ(diagnose::HexField(L"zz"), 0);
}

TEST(DiagnoseMessages, UnitTimeMustBeARealTimeInThePattern) {
  for (const wchar_t* valid : {L"240101_120000", L"240229_235959", L"991231_000000"}) {
    EXPECT_TRUE(diagnose::IsUnitTime(valid)) << valid;
  }
  // Besides wrong patterns, these hold one value just out of range for each part, such as month
  // 00, hour 24 and second 60, and 29 February in 2023, which is no leap year.
  for (const wchar_t* invalid : {L"", L"240101_12000", L"240101_1200000", L"2401O1_120000", L"240101-120000",
                                 L"241301_120000", L"240001_120000", L"240230_120000", L"230229_120000",
                                 L"240100_120000", L"240101_240000", L"240101_126000", L"240101_120060"}) {
    EXPECT_FALSE(diagnose::IsUnitTime(invalid)) << invalid;
  }
}

// For 31612345678 the mask keeps 316123 and hides 45678, the same five characters that the code is
// derived from.
TEST(DiagnoseMessages, AccessCodeAndMaskHideTheLastFiveCharacters) {
  EXPECT_EQ(diagnose::MaskMsisdn(L"31612345678"), L"316123 xxxxx");
  EXPECT_EQ(diagnose::MaskMsisdn(L"12345"), L"");
  EXPECT_EQ(diagnose::AccessCodeFromMsisdn(L"12345"), L"");
  const std::wstring code = diagnose::AccessCodeFromMsisdn(L"31612345678");
  EXPECT_EQ(code.size(), 5u);
  EXPECT_NE(code, L"45678");
  // Depends on the hidden characters only.
  EXPECT_EQ(diagnose::AccessCodeFromMsisdn(L"99945678"), code);
  EXPECT_NE(diagnose::AccessCodeFromMsisdn(L"31612345679"), code);
  // No two MSISDN tails of equal digits give equal codes at every position.
  EXPECT_NE(diagnose::AccessCodeFromMsisdn(L"000000000"), diagnose::AccessCodeFromMsisdn(L"000011111"));
}

}  // namespace
