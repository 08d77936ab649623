// The unit's trailer and event records as bytes, and the "$D" payload built
// from the configuration boxes.
#include "reefline_records.h"

#include <gtest/gtest.h>

namespace {

// BytesToSignedInt takes an offset and a byte count, low byte first. The bytes 0x49, 0xFF form
// 0xFF49 = 65353, and 65353 - 65536 = -183.
TEST(ReeflineRecords, SignedIntegers) {
  const uint8_t bytes[] = {0x49, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(BytesToSignedInt(bytes, 0, 2), -183);
  EXPECT_EQ(BytesToSignedInt(bytes, 2, 2), 32767);
  EXPECT_EQ(BytesToSignedInt(bytes, 4, 2), -32768);
  EXPECT_EQ(BytesToSignedInt(bytes, 6, 4), -1);
  // The sign comes from the top bit of the last byte read, so 0x49 alone stays 73 although it was
  // the low half of a negative number above.
  EXPECT_EQ(BytesToSignedInt(bytes, 0, 1), 0x49);
  EXPECT_EQ(BytesToSignedInt(bytes, 1, 1), -1);
}

// The temperatures and bands travel as signed 16-bit tenths: 0x4c, 0xff is 0xFF4C = -180, which
// reads as -18.0. The "none" marker 32767 is scaled like any other value.
TEST(ReeflineRecords, TrailerRecordFieldsAndTypes) {
  // id 1234, status 3, type 0x12, mode 0x20, valid, supply -18.0, return
  // 32767 (none), setpoint -18.3, bands 2.0 / 3.5, alarms 0x8001, time 86400.
  const std::vector<uint8_t> payload = {0xd2, 0x04, 0x00, 0x00, 0x03, 0x12, 0x20, 0x01, 0x4c, 0xff, 0xff, 0x7f,
                                        0x49, 0xff, 0x14, 0x00, 0x23, 0x00, 0x01, 0x80, 0x80, 0x51, 0x01, 0x00};
  TrailerRecord record;
  // An assertion, so that a refused payload ends the test before the fields of an unfilled record
  // are compared.
  ASSERT_TRUE(ReadTrailerRecord(payload.data(), static_cast<int>(payload.size()), record));
  EXPECT_EQ(record.id, 1234u);
  EXPECT_EQ(record.status, 3);
  EXPECT_EQ(TrailerTypeOf(record.typeByte), 4);
  EXPECT_EQ(record.mode, 0x20);
  EXPECT_TRUE(record.validConfig);
  EXPECT_EQ(record.supply, -18.0f);
  EXPECT_EQ(record.returnTemp, 3276.7f);
  // The comparison is exact, so the scaling has to produce the very float that the literal -18.3f
  // stands for.
  EXPECT_EQ(record.setpoint, -18.3f);
  EXPECT_EQ(record.lowerBand, 2.0f);
  EXPECT_EQ(record.upperBand, 3.5f);
  EXPECT_EQ(record.alarms, 0x8001u);
  EXPECT_EQ(record.lastReport, 86400u);
  // The record takes 24 bytes, and one byte less must be refused.
  EXPECT_FALSE(ReadTrailerRecord(payload.data(), 23, record));

  // The low four bits give the type, except that 0x12 and 0x13 become 4 and 5. The rows 0x11 and
  // 0x22 show that neither half of the byte causes this alone: they stay 1 and 2.
  const struct {
    uint8_t typeByte;
    int type;
  } types[] = {{0x00, 0}, {0x01, 1}, {0x12, 4}, {0x13, 5}, {0x11, 1}, {0x22, 2}, {0x03, 3}, {0x0F, 15}};
  // The cast makes a failure print a number, since a uint8_t would be streamed as a character.
  for (const auto& t : types) EXPECT_EQ(TrailerTypeOf(t.typeByte), t.type) << int(t.typeByte);
}

TEST(ReeflineRecords, EventRecordsAndCategories) {
  // Three 32-bit values come first (id, code, time), then two temperatures in tenths: 0x9c, 0xff
  // is 0xFF9C = -100, so -10.0.
  const std::vector<uint8_t> payload = {0xd2, 0x04, 0, 0, 21, 0, 0, 0, 0x10, 0, 0, 0, 0xff, 0x7f, 0x9c, 0xff};
  TrailerEventRecord record;
  ASSERT_TRUE(ReadTrailerEventRecord(payload.data(), 16, record));
  EXPECT_EQ(record.id, 1234u);
  EXPECT_EQ(record.code, 21u);
  EXPECT_EQ(record.time, 16u);
  EXPECT_EQ(record.temperature, 3276.7f);
  EXPECT_EQ(record.secondTemperature, -10.0f);
  EXPECT_FALSE(ReadTrailerEventRecord(payload.data(), 15, record));

  // The rows sit on the edges of the ranges: 15/16, 19/20, 22/23 and 25/26 are neighbours with
  // different categories. Category 2 occurs on both sides of 3, so a single ascending threshold
  // list would not do.
  const struct {
    uint32_t code;
    int category;
  } codes[] = {{0, 1}, {15, 1}, {16, 2}, {19, 2}, {20, 3}, {22, 3}, {23, 2}, {25, 2}, {26, 0}, {30, 0}};
  for (const auto& c : codes) EXPECT_EQ(EventCategory(c.code), c.category) << c.code;
}

TEST(ReeflineRecords, ConfigurationBoxesToPayload) {
  struct Case {
    const wchar_t *lower, *upper, *setpoint;
    bool celsius;
    // Layout: 32-bit id, then lower band, upper band and setpoint as 16-bit tenths. In the
    // Fahrenheit row -0,9 is (-0.9 - 32) / 1.8 = -18.28, or -182.8 tenths. The expected 0x49, 0xff
    // is -183, so cutting off the fraction would be wrong there.
    std::vector<uint8_t> payload;  // empty: nothing is sent
  } cases[] = {
      // Single precision: -18.3f * 10.0f truncates to -183 (a double would give -182).
      {L"2", L"3,5", L"-18.3", true, {0xd2, 0x04, 0, 0, 0x14, 0x00, 0x23, 0x00, 0x49, 0xff}},
      {L"2", L"12,5", L"+0", true, {0xd2, 0x04, 0, 0, 0x14, 0x00, 0x7d, 0x00, 0x00, 0x00}},
      // Fahrenheit: shown values come back as they were (-18.3 °C shows -0,9).
      {L"35,6", L"37,4", L"-0,9", false, {0xd2, 0x04, 0, 0, 0x14, 0x00, 0x1e, 0x00, 0x49, 0xff}},
      {L"", L"3", L"-18", true, {}},
      {L"2", L"3", L"abc", true, {}},
      {L"2", L"3", L"-", true, {}},
      {L"2", L"3", L"1.2.3", true, {}},
      {L"2", L"3", L" 4", true, {}},
      {L"2", L"3", L"99999", true, {}},
  };
  for (const Case& c : cases) {
    const auto lower = ParseTemperatureBox(c.lower), upper = ParseTemperatureBox(c.upper),
               setpoint = ParseTemperatureBox(c.setpoint);
    std::vector<uint8_t> payload;
    // The condition asks whether each box gave a value, not whether it is non-zero: "+0" parses to
    // 0 and is still sent, as 0x00, 0x00.
    if (lower && upper && setpoint) payload = BuildConfigPayload(1234, *lower, *upper, *setpoint, c.celsius);
    EXPECT_EQ(payload, c.payload) << static_cast<int>(c.celsius) << " " << c.setpoint;
  }
  EXPECT_EQ(ParseTemperatureBox(L"12,5"), 12.5f);
  EXPECT_EQ(ParseTemperatureBox(L".5"), 0.5f);
}

}  // namespace

namespace {

// Each entry ends in its own index, so an expected text such as "ev5" shows which element was
// picked.
std::vector<std::wstring> Numbered(const std::wstring& prefix, int n) {
  std::vector<std::wstring> list;
  for (int i = 0; i < n; ++i) list.push_back(prefix + std::to_wstring(i));
  return list;
}

TEST(ReeflineTexts, EventAndModeTexts) {
  ReeferTexts texts;
  texts.events = Numbered(L"ev", 16);
  texts.alarms = Numbered(L"al", 17);
  texts.dc500Alarms = Numbered(L"dc", 16);
  texts.modes = Numbered(L"mo", 8);
  texts.dc500Modes = {L"cool", L"heat"};
  texts.unknownEvent = L"?";
  // Codes from 16 up index the event list at code - 16 (21 gives ev5). Lower codes are alarms, and
  // their text depends on the type: types 3 and 5 count from one, type 4 has its own list, and
  // code 0 of type 2 uses the extra entry al16.
  const struct {
    uint32_t code;
    int type;
    const wchar_t* text;
  } events[] = {
      {21, 2, L"ev5"},  {31, 4, L"ev15"}, {16, 1, L"ev0"},    {5, 1, L"al5"},  {0, 2, L"al16"},
      {3, 2, L"?"},     {4, 2, L"?"},     {8, 2, L"?"},       {14, 2, L"?"},   {15, 2, L"al15"},
      {0, 3, L"Alarm 1"}, {0, 5, L"Alarm 1"}, {9, 3, L"Alarm 10"}, {7, 4, L"dc7"}, {40, 4, L"?"},
      {3, 0, L"?"},
  };
  for (const auto& e : events) EXPECT_EQ(EventText(texts, e.code, e.type), e.text) << e.code << " " << e.type;

  // Lists shorter than the index: the UnknownEvent text, an empty mode.
  ReeferTexts shortTexts;
  shortTexts.events = {L"only"};
  shortTexts.unknownEvent = L"?";
  // 17 - 16 = 1 is just past the single entry.
  EXPECT_EQ(EventText(shortTexts, 17, 1), L"?");
  EXPECT_EQ(EventText(shortTexts, 2, 1), L"?");
  EXPECT_EQ(ModeText(shortTexts, 0x0E, 1), L"");

  // For types 1 to 3 the mode number is half the byte: 0x0E gives 7, 0x02 gives 1, and 0x04 gives
  // 2, shown as "Mode 3".
  EXPECT_EQ(ModeText(texts, 0x0E, 1), L"mo7");
  EXPECT_EQ(ModeText(texts, 0x02, 2), L"mo1");
  EXPECT_EQ(ModeText(texts, 0x04, 3), L"Mode 3");
  EXPECT_EQ(ModeText(texts, 0x21, 4), L"heat");
  EXPECT_EQ(ModeText(texts, 0x21, 0), L"");
}

}  // namespace

#include "temp_bar_geometry.h"

namespace {

TEST(TempBarGeometry, ExtentAndColourByTemperature) {
  // Container 600 px; label panels 80 px wide at 0, 260 and 520: centres 40, 300, 560.
  const TempBarLayout layout{600, 0, 80, 260, 80, 520, 80};
  // Each limit belongs to a label centre: low to 40, middle to 300, high to 560. The two sides
  // therefore have different scales, 130 px per degree below and about 87 above.
  const float middle = -18.0f, low = -20.0f, high = -15.0f;
  // Reaching a limit already counts as hot or cold. Above the middle the bar may run past the
  // container: -10 is 8 * 260 / 3 + 300 = 993. Below it the left edge stops at 0.
  const struct {
    float t;
    float low, high;
    bool grey;
    TempBarExtent extent;
  } cases[] = {
      {-18.0f, low, high, false, {0, 600, kBarInBand}},
      {-17.9f, low, high, false, {0, 600, kBarInBand}},
      // 260 px per 3 degrees above the middle: -16.5 ends at 130 + 300.
      {-16.5f, low, high, false, {0, 430, kBarNear}},
      // At the high limit the end (560) is within the panel: one pixel past it.
      {-15.0f, low, high, false, {0, 601, kBarHot}},
      {-10.0f, low, high, false, {0, 993, kBarHot}},
      // 260 px per 2 degrees below: -19 starts at 130 + 40.
      {-19.0f, low, high, false, {170, 430, kBarNear}},
      {-20.0f, low, high, false, {40, 560, kBarCold}},
      {-25.0f, low, high, false, {0, 600, kBarCold}},
      // No lower band (low made equal to middle): the whole container.
      {-25.0f, middle, high, false, {0, 600, kBarCold}},
      {-10.0f, low, middle, false, {0, 600, kBarHot}},
      {-16.5f, low, high, true, {0, 430, kBarGrey}},
  };
  for (const auto& c : cases) {
    TempBarExtent extent;
    ASSERT_TRUE(ComputeTempBar(layout, middle, c.low, c.high, c.t, c.grey, extent));
    EXPECT_EQ(extent.left, c.extent.left) << c.t;
    EXPECT_EQ(extent.width, c.extent.width) << c.t;
    EXPECT_EQ(extent.colour, c.extent.colour) << c.t;
  }
  // Recognisable values, to show that a refused layout leaves the caller's extent alone.
  TempBarExtent untouched{7, 8, 9};
  EXPECT_FALSE(ComputeTempBar(TempBarLayout{}, middle, low, high, -16.0f, false, untouched));
  EXPECT_EQ(untouched.left, 7);
}

}  // namespace
