// Unit conversions, consumption and the date and time texts against
// reference values, with the log lines they write.
#include <gtest/gtest.h>
#include <hmi/conversions.h>
#include <platform/debug.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

struct NumberCase {
  const char* what;
  std::function<double()> compute;
  double expected;
};

TEST(Conversions, NumbersMatchTheReferenceValues) {
  const NumberCase cases[] = {
      {"km to miles", [] { return C_MRepConvUtils::KmToMiles(100); }, 62.1371},
      {"distance, system 0", [] { return C_MRepConvUtils::ConvertDistance(100, 0); }, 100},
      {"distance, system 1", [] { return C_MRepConvUtils::ConvertDistance(100, 1); }, 62.1371192237},
      {"distance, system 2", [] { return C_MRepConvUtils::ConvertDistance(100, 2); }, 62.1372736650},
      {"distance, system 3", [] { return C_MRepConvUtils::ConvertDistance(100, 3); }, 0},
      {"consumption, UK gallons", [] { return C_MRepConvUtils::ConvertFuelConsumption(30, 1); }, 9.416031211},
      {"consumption, US gallons", [] { return C_MRepConvUtils::ConvertFuelConsumption(30, 2); }, 7.840486558},
      {"consumption 0", [] { return C_MRepConvUtils::ConvertFuelConsumption(0, 1); }, 0},
      {"consumption, metric", [] { return C_MRepConvUtils::ConvertFuelConsumption(30, 0); }, 30},
      {"delta, end below start", [] { return C_MRepConvUtils::CalculateDelta(5000, 3000); }, 0},
      {"delta", [] { return C_MRepConvUtils::CalculateDelta(3000, 5000); }, 2},
      {"no distance", [] { return C_MRepConvUtils::CalculateFuelConsumptionL100Km(0, 100, 160); }, 0},
  };
  for (const NumberCase& c : cases) {
    EXPECT_NEAR(c.compute(), c.expected, 1e-6) << c.what;
  }
}

TEST(Conversions, ConsumptionLogsItsResultOrWhyThereIsNone) {
  hu::DebugCapture::Start();
  EXPECT_DOUBLE_EQ(C_MRepConvUtils::CalculateFuelConsumptionL100Km(200, 100, 160), 30);
  EXPECT_DOUBLE_EQ(C_MRepConvUtils::CalculateFuelConsumptionL100Km(200, 160, 160), 0);
  const auto lines = hu::DebugCapture::Lines();
  hu::DebugCapture::Stop();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text,
            L"C_MRepConvUtils - Distance 200.0, Fuel@Start 100.000000, Fuel@End 160.000000. Resulting Fuel "
            L"Consumption l/100Km is 30.000000\r\n");
  EXPECT_EQ(lines[1].text,
            L"C_MRepConvUtils::CalculateFuelConsumptionL100Km -> dblEndFuel is lower or equal to dblStartFuel\r\n");
}

struct TextCase {
  bool date;
  WORD hour, minute;
  DWORD format;
  size_t size;
  int answer;
  const wchar_t* text;
};

TEST(Conversions, DatesAndTimesInEveryFormat) {
  const TextCase cases[] = {
      {true, 0, 0, 0, 32, 1, L"28/11/2012"},  {true, 0, 0, 1, 32, 1, L"11/28/2012"},
      {true, 0, 0, 2, 32, 1, L"2012/28/11"},  {true, 0, 0, 3, 32, 1, L"2012/11/28"},
      {true, 0, 0, 4, 32, 1, L""},            {true, 0, 0, 0, 5, 0, nullptr},
      {false, 0, 5, 0, 32, 1, L"00:05"},      {false, 0, 5, 1, 32, 1, L"12:05 a.m."},
      {false, 13, 30, 0, 32, 1, L"13:30"},    {false, 13, 30, 1, 32, 1, L"01:30 p.m."},
      {false, 12, 0, 1, 32, 1, L"12:00 p.m."}, {false, 13, 30, 4, 32, 1, L""},
      {false, 13, 30, 0, 5, 0, nullptr},
  };
  for (const TextCase& c : cases) {
    SYSTEMTIME when{};
    when.wYear = 2012;
    when.wMonth = 11;
    when.wDay = 28;
    when.wHour = c.hour;
    when.wMinute = c.minute;
    WCHAR text[32];
    std::fill(std::begin(text), std::end(text), L'x');
    const int answer = c.date ? C_MRepConvUtils::FormatDate(text, c.size, &when, c.format)
                              : C_MRepConvUtils::FormatTime(text, c.size, &when, c.format);
    EXPECT_EQ(answer, c.answer) << (c.date ? "date" : "time") << " format " << c.format << " size " << c.size;
    if (c.text != nullptr) {
      EXPECT_EQ(std::wstring(text), c.text);
    }
  }
  WCHAR text[8];
  EXPECT_EQ(C_MRepConvUtils::FormatDate(text, 8, nullptr, 0), 0);
  EXPECT_EQ(C_MRepConvUtils::FormatTime(nullptr, 8, nullptr, 0), 0);
}

}  // namespace
