/*
 * Stateless conversions for the reports: distances and fuel consumption into the chosen unit
 * system, differences between two counter readings, and dates and times as text. Numeric functions
 * answer 0 for unusable input or an unknown unit system, so a caller can't tell that from a true
 * zero. The formatters return 1 or 0 and treat an unknown format as success with an empty text.
 */
#include <hmi/conversions.h>

#include <platform/format.h>

#include <cstring>

#include "hmi_texts.h"

namespace {

constexpr double kMilesPerKm = 0.621371;
// The two mile-based systems use slightly different divisors.
constexpr double kKmPerMileSystem1 = 1.609344;
constexpr double kKmPerMileSystem2 = 1.60934;
// Litres per 100 km and miles per gallon are reciprocal, so one factor divided by the consumption
// converts: 5 l/100 km gives about 56.5 mpg (UK) or 47.0 mpg (US).
constexpr double kMpgUkFactor = 282.48093633;
constexpr double kMpgUsFactor = 235.21459675;
constexpr size_t kLogLineChars = 260;

// A buffer that is too small makes StringCchPrintfW fail, so a truncated text is reported as 0
// although the buffer holds its terminated beginning.
int Written(HRESULT hr) { return SUCCEEDED(hr) ? 1 : 0; }

}  // namespace

double C_MRepConvUtils::KmToMiles(double km) { return km * kMilesPerKm; }

double C_MRepConvUtils::ConvertDistance(double km, DWORD unitSystem) {
  switch (unitSystem) {
    case 0: return km;
    case 1: return km / kKmPerMileSystem1;
    case 2: return km / kKmPerMileSystem2;
    default: return 0;
  }
}

double C_MRepConvUtils::ConvertFuelConsumption(double litresPer100Km, DWORD unitSystem) {
  switch (unitSystem) {
    case 0: return litresPer100Km;
    // The test keeps a zero consumption from dividing by zero; negative input gives 0 as well.
    case 1: return litresPer100Km > 0 ? kMpgUkFactor / litresPer100Km : 0;
    case 2: return litresPer100Km > 0 ? kMpgUsFactor / litresPer100Km : 0;
    default: return 0;
  }
}

// The result is in thousands of the input unit: 12000 to 15500 gives 3.5. Equal or falling
// readings give 0, never a negative distance.
double C_MRepConvUtils::CalculateDelta(double startValue, double endValue) {
  return endValue > startValue ? (endValue - startValue) / 1000 : 0;
}

double C_MRepConvUtils::CalculateFuelConsumptionL100Km(double distanceKm, double startFuel, double endFuel) {
  // Written as a negated comparison so that NaN is rejected along with zero and negative
  // distances.
  if (!(distanceKm > 0)) return 0;
  if (!(endFuel > startFuel)) {
    OutputDebugStringW(hmi_text::kEndFuelNotAboveStart);
    return 0;
  }
  // For example, 50 km with the fuel reading going from 10 to 13 gives 3 / 50 * 100 = 6 l/100 km.
  const double result = (endFuel - startFuel) / distanceKm * 100;
  WCHAR line[kLogLineChars];
  // A formatting failure costs just the debug line; the result is returned either way.
  if (SUCCEEDED(StringCchPrintfW(line, kLogLineChars, hmi_text::kFuelConsumptionLine, distanceKm, startFuel, endFuel,
                                 result))) {
    OutputDebugStringW(line);
  }
  return result;
}

int C_MRepConvUtils::FormatDate(WCHAR* text, size_t size, const SYSTEMTIME* date, DWORD dateFormat) {
  if (text == nullptr || size == 0 || date == nullptr) return 0;
  // Clearing first is what leaves an empty string for an unknown dateFormat, which still returns
  // 1. `size` counts characters, hence the multiplication.
  std::memset(text, 0, size * sizeof(WCHAR));
  const int day = date->wDay, month = date->wMonth, year = date->wYear;
  switch (dateFormat) {
    case 0: return Written(StringCchPrintfW(text, size, hmi_text::kDateFormat, day, month, year));
    case 1: return Written(StringCchPrintfW(text, size, hmi_text::kDateFormat, month, day, year));
    case 2: return Written(StringCchPrintfW(text, size, hmi_text::kDateFormat, year, day, month));
    case 3: return Written(StringCchPrintfW(text, size, hmi_text::kDateFormat, year, month, day));
    default: return 1;
  }
}

int C_MRepConvUtils::FormatTime(WCHAR* text, size_t size, const SYSTEMTIME* time, DWORD timeFormat) {
  if (text == nullptr || size == 0 || time == nullptr) return 0;
  std::memset(text, 0, size * sizeof(WCHAR));
  const int hour = time->wHour, minute = time->wMinute;
  switch (timeFormat) {
    case 0: return Written(StringCchPrintfW(text, size, hmi_text::kTime24Format, hour, minute));
    case 1: {
      // Midnight and noon both read 12 on this clock: hour 0 becomes 12, 12 stays 12 and 15
      // becomes 3. The half of the day is taken from the original hour.
      const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
      const WCHAR* half = hour < 12 ? hmi_text::kAnteMeridiem : hmi_text::kPostMeridiem;
      return Written(StringCchPrintfW(text, size, hmi_text::kTime12Format, hour12, minute, half));
    }
    default: return 1;
  }
}
