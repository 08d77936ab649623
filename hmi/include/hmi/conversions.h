// Unit conversions, consumption figures and the date and time texts of the
// HMI: metric values turned into the units the driver chose on the head
// unit (unit system 0 metric, 1 and 2 the two mile-based systems) and
// dates and times in the head unit's formats. Stateless; callable from
// any thread.
#pragma once

#include <platform/win32.h>

class C_MRepConvUtils {
 public:
  static double KmToMiles(double km);
  // 0: unchanged; 1: km / 1.609344; 2: km / 1.60934; any other system: 0.
  static double ConvertDistance(double km, DWORD unitSystem);
  // 0: unchanged; 1: miles per UK gallon; 2: miles per US gallon (0 for a
  // consumption not above 0); any other system: 0.
  static double ConvertFuelConsumption(double litresPer100Km, DWORD unitSystem);
  // (end - start) / 1000 when end is above start, else 0.
  static double CalculateDelta(double startValue, double endValue);
  // Litres per 100 km over the distance; 0 without distance or fuel used.
  static double CalculateFuelConsumptionL100Km(double distanceKm, double startFuel, double endFuel);
  // Date format 0 day/month/year, 1 month/day/year, 2 year/day/month,
  // 3 year/month/day, others an empty text. 1 when written, 0 when an
  // argument is missing or the text does not fit.
  [[nodiscard]] static int FormatDate(WCHAR* text, size_t size, const SYSTEMTIME* date, DWORD dateFormat);
  // Time format 0 "hh:mm", 1 "hh:mm a.m."/"p.m.", others an empty text.
  [[nodiscard]] static int FormatTime(WCHAR* text, size_t size, const SYSTEMTIME* time, DWORD timeFormat);
};
