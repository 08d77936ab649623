// Field values: value blocks in both directions, texts and numbers, and the
// starting values of a reply form.
#include "macro_fixture.h"

#include <panelcore/trailer.h>

namespace macrotest {
namespace {

using MMI::MacroDefinition;
using MMI::MacroFieldDefinition;
using MMI::MacroFieldValue;
using MMI::MacroFieldValues;
using MMI::MacroTextDefinition;

// The remaining arguments default to 0, so a definition without limits or decimals reads 0 there.
// What `decimals` does depends on the type: on a number it scales the value, on a date or time it
// selects the format.
MacroFieldDefinition Field(uint8_t id, MMI::MacroFieldType type, uint8_t lengths, int32_t minimum = 0,
                           int32_t maximum = 0, uint8_t decimals = 0) {
  MacroFieldDefinition field;
  field.id = id;
  field.type = type;
  field.lengths = lengths;
  field.minimum = minimum;
  field.maximum = maximum;
  field.decimals = decimals;
  return field;
}

// Number and text are stored as given and nothing checks that they agree. A test may therefore
// pass a number without its text, or a stale text that the store has to replace.
MacroFieldValue Value(const MacroFieldDefinition& field, int32_t number, std::wstring text = L"") {
  MacroFieldValue value;
  value.definition = field;
  value.number = number;
  value.text = std::move(text);
  return value;
}

// Macro 1.2 with one field or more of each type, built anew for each test, so a test may change
// `definition_` or `texts_` without affecting the next one. The "1.2" in the expected log lines is
// its number and version.
class MacroValuesTest : public MacroStoreTest {
 protected:
  void SetUp() override {
    MacroStoreTest::SetUp();
    store_ = MMI::MacroDefinitionStore::getInstance();
    definition_.number = 0x01;
    definition_.version = 0x02;
    // Id 7 is left undefined on purpose: the decoding test uses it as the unknown field. Field 8
    // has minimum 2 and maximum 2 yet accepts codes 2 and 3, so its maximum is not the highest
    // code.
    for (const MacroFieldDefinition& field :
         {Field(1, MMI::MACRO_FIELD_NUMBER, 0x04, -100000, 100000, 2), Field(2, MMI::MACRO_FIELD_TEXT, 0x00),
          Field(3, MMI::MACRO_FIELD_DIGITS, 0x0F), Field(4, MMI::MACRO_FIELD_DATE, 0x02),
          Field(5, MMI::MACRO_FIELD_TIME, 0x03), Field(6, MMI::MACRO_FIELD_DATETIME, 0x05),
          Field(8, MMI::MACRO_FIELD_CHOICE, 0x01, 2, 2), Field(9, MMI::MACRO_FIELD_FOURBYTES, 0x04),
          Field(10, MMI::MACRO_FIELD_CHECK, 0x01, 0, 1), Field(11, MMI::MACRO_FIELD_NUMBER, 0x02)})
      definition_.fields[field.id] = field;
    texts_.fieldTexts = {{L"Red", 1}, {L"Green", 2}, {L"Blue", 3}, {L"Grey", 4}};
    texts_.positions[2] = {30, 1, 90};
  }

  // Encodes at offset 1 and leaves only the encoded bytes in `out`. On a negative result `out`
  // keeps its full 64 bytes, so callers must check the result before comparing.
  int Encode(const MacroFieldValues& values, Bytes& out) {
    // The encoder is given no buffer size, so a block has to fit in the 63 bytes after the offset;
    // the longest here is 29. The filler makes bytes that were not written stand out.
    out.assign(64, 0xAA);
    const int written = store_->encodeFieldValues(&definition_, &texts_, &values, out.data(), 1);
    if (written >= 0) {
      EXPECT_EQ(store_->encodedFieldValuesLength(&definition_, &texts_, &values), written)
          << "the length function counts what is written";
    }
    // The result does not count the skipped first byte: with 4 written, bytes 1 to 4 are kept.
    if (written >= 0) out = Bytes(out.begin() + 1, out.begin() + 1 + written);
    return written;
  }

  MacroDefinition definition_;
  MacroTextDefinition texts_;
};

TEST_F(MacroValuesTest, EncodesEachTypeByteExact) {
  SetTimezone(60);
  MacroFieldValues values;
  values.set(1, Value(definition_.fields[1], -1234, L"-12.34"));
  values.set(2, Value(definition_.fields[2], 0, L"Ab"));
  values.set(4, Value(definition_.fields[4], 0x0102));
  values.set(5, Value(definition_.fields[5], 0x030201));
  values.set(6, Value(definition_.fields[6], 0x04030201));
  values.set(8, Value(definition_.fields[8], 3, L"Blue"));
  values.set(9, Value(definition_.fields[9], 7));
  values.set(10, Value(definition_.fields[10], 0));  // empty: left out
  Bytes out;
  // Ids included: number 5, text 4 with its zero, date 3, time 4, date-time 6, choice 2, four
  // bytes 5, together 29.
  ASSERT_EQ(Encode(values, out), 29);
  // Numbers go out low byte first: -1234 is 0xFFFFFB2E, hence 2E FB FF FF. The 0x08 after the
  // date-time is the zone byte for 60 minutes.
  EXPECT_EQ(out, (Bytes{1, 0x2E, 0xFB, 0xFF, 0xFF, 2, 'A', 'b', 0, 4, 0x02, 0x01, 5, 0x01, 0x02, 0x03, 6, 0x01, 0x02,
                        0x03, 0x04, 0x08, 8, 3, 9, 7, 0, 0, 0}));

  // The zone byte counts 4 for each whole half hour: 60 minutes give 8, -90 give -12 (0xF4), and
  // 45 give 4 because the odd 15 minutes are dropped.
  const struct {
    int timezone;
    uint8_t zone;
  } zones[] = {{60, 0x08}, {-90, 0xF4}, {45, 0x04}, {0, 0x00}};
  for (const auto& z : zones) {
    SetTimezone(z.timezone);
    MacroFieldValues one;
    one.set(6, Value(definition_.fields[6], 1));
    ASSERT_EQ(Encode(one, out), 6);
    // Byte 0 is the id and bytes 1 to 4 the number, which leaves the zone at 5.
    EXPECT_EQ(out[5], z.zone) << z.timezone;
  }
}

// A nibble F closes the digits. An odd count has room for it in the last byte (0x3F); an even
// count needs an extra 0xFF, so "1234" takes three bytes after the id.
TEST_F(MacroValuesTest, DigitStringsEncodeTwoToAByteAndRefuseOtherCharacters) {
  const struct {
    const wchar_t* digits;
    int written;
    Bytes bytes;
  } cases[] = {
      {L"1234", 4, {3, 0x12, 0x34, 0xFF}},
      {L"123", 3, {3, 0x12, 0x3F}},
      {L"7", 2, {3, 0x7F}},
      {L"12a", -1, {}},
  };
  for (const auto& c : cases) {
    MacroFieldValues values;
    values.set(3, Value(definition_.fields[3], 0, c.digits));
    Bytes out;
    ASSERT_EQ(Encode(values, out), c.written) << hu::WideToUtf8(c.digits);
    // After a refusal `out` still holds the whole work buffer, so there is nothing to compare.
    if (c.written > 0) {
      EXPECT_EQ(out, c.bytes);
    }
  }
  EXPECT_TRUE(Logged("macros: Invalid BCD field 3 in macro 1.2"));
  MacroFieldValues values;
  // A missing definition or text definition gives 0, not -1, and the null output is not touched.
  EXPECT_EQ(store_->encodeFieldValues(nullptr, &texts_, &values, nullptr, 0), 0);
  EXPECT_EQ(store_->encodedFieldValuesLength(&definition_, nullptr, &values), 0);
}

TEST_F(MacroValuesTest, DecodesValueBlocksAndStopsAtTheFirstBadValue) {
  // The offset in the messages is the index of the value's first byte, just after its id. Field 11
  // has lengths 0x02, yet three bytes are too few: lengths does not shorten the read of a number.
  // A lone id at the end is no error and adds no value.
  const struct {
    const char* what;
    Bytes block;
    bool answer;
    size_t values;
    const char* logged;
  } cases[] = {
      {"every kind",
       {0xEE, 1, 0x2E, 0xFB, 0xFF, 0xFF, 2, 'H', 'i', 0, 3, 0x12, 0x3F, 6, 1, 0, 0, 0, 0xF4, 8, 2, 4, 0x0A, 0x00},
       true, 6, nullptr},
      {"digits without their closing nibble", {0xEE, 3, 0x12, 0x34}, false, 0,
       "Macro: Field 3 macro 1.2 invalid BCD data ofs=2"},
      {"unknown id after a good value", {0xEE, 10, 1, 7, 0}, false, 1, "Macros: Field 7 not found in macro 1.2"},
      {"number past the block", {0xEE, 1, 0x01, 0x02}, false, 0, "Macro: Field 1 macro 1.2, not enough data ofs=2"},
      {"number shorter than its type", {0xEE, 11, 0x01, 0x02, 0x05}, false, 0,
       "Macro: Field 11 macro 1.2, not enough data ofs=2"},
      {"text up to the end without a zero", {0xEE, 2, 'A', 'B'}, true, 1, nullptr},
      {"nothing after the start", {0xEE, 1}, true, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MacroFieldValues out;
    EXPECT_EQ(store_->decodeFieldValues(&definition_, &texts_, c.block.data(), static_cast<int>(c.block.size()), 1,
                                        &out),
              c.answer);
    // Values decoded before the bad one stay in the result: field 10 is kept when the unknown id 7
    // follows it.
    EXPECT_EQ(out.values.size(), c.values);
    if (c.logged) {
      EXPECT_TRUE(Logged(c.logged)) << c.logged;
    }
  }

  // The ids ascend here, unlike in "every kind", where 4 follows 8, so the block can be compared
  // byte for byte after encoding.
  const Bytes block{0xEE, 1, 0x2E, 0xFB, 0xFF, 0xFF, 2, 'H', 'i', 0, 3, 0x12, 0x3F, 6, 1, 0, 0, 0, 0xF4, 8, 2};
  MacroFieldValues out;
  ASSERT_TRUE(store_->decodeFieldValues(&definition_, &texts_, block.data(), static_cast<int>(block.size()), 1, &out));
  MacroFieldValue value;
  ASSERT_TRUE(out.get(1, value));
  EXPECT_EQ(value.number, -1234);
  EXPECT_EQ(value.definition.decimals, 2);
  ASSERT_TRUE(out.get(2, value));
  EXPECT_EQ(value.text, L"Hi");
  ASSERT_TRUE(out.get(3, value));
  EXPECT_EQ(value.text, L"123");
  ASSERT_TRUE(out.get(6, value));
  EXPECT_EQ(value.number, 1);
  EXPECT_EQ(value.zone, 0xF4);
  ASSERT_TRUE(out.get(8, value));
  EXPECT_EQ(value.number, 2);
  EXPECT_EQ(value.x, 0);  // positions are not set here
  // Without a text definition decoding fails, even for input that is otherwise accepted.
  EXPECT_FALSE(store_->decodeFieldValues(&definition_, nullptr, block.data(), 3, 1, &out));

  // Encoding what was decoded gives the block back.
  Bytes again(block.size());
  ASSERT_EQ(store_->encodeFieldValues(&definition_, &texts_, &out, again.data(), 1),
            static_cast<int>(block.size()) - 1);
  // At -90 minutes the encoder's zone byte is 0xF4, the same as in the block; before this only the
  // length is compared.
  SetTimezone(-90);
  ASSERT_EQ(store_->encodeFieldValues(&definition_, &texts_, &out, again.data(), 1),
            static_cast<int>(block.size()) - 1);
  // Byte 0 lies before the offset: it is 0xEE in the block and still 0 in the copy.
  EXPECT_EQ(Bytes(again.begin() + 1, again.end()), Bytes(block.begin() + 1, block.end()));
}

TEST_F(MacroValuesTest, TextsAndNumbersConvertWithinTheLimits) {
  // With two decimals the number and its limits are in hundredths, so 1 to 100000 means 0.01 to
  // 1000.00.
  const MacroFieldDefinition amount = Field(1, MMI::MACRO_FIELD_NUMBER, 4, 1, 100000, 2);
  MacroFieldValue value = Value(amount, 1234);
  store_->formatFieldValue(&texts_, value);
  EXPECT_EQ(value.text, L"12.34");

  // 0.57 and 1.13 guard against binary rounding: 0.57 * 100 falls just below 57 in a double, and
  // cutting it off would give 56. Further decimals are dropped, not rounded, and a comma works as
  // the decimal point.
  const struct {
    const wchar_t* text;
    int32_t number;
    bool answer;
    const wchar_t* shown;
  } parses[] = {
      {L"12.345", 1234, true, L"12.34"}, {L"0.57", 57, true, L"0.57"},   {L"1.13", 113, true, L"1.13"},
      {L"12,5", 1250, true, L"12.50"},   {L"", 1, false, L"0.01"},       {L"abc", 1, false, L"0.01"},
      {L"-3", 1, false, L"0.01"},        {L"99999", 100000, false, L"1000.00"},
  };
  for (const auto& p : parses) {
    value = Value(amount, 0, p.text);
    EXPECT_EQ(store_->parseFieldValue(&texts_, value), p.answer) << hu::WideToUtf8(p.text);
    EXPECT_EQ(value.number, p.number) << hu::WideToUtf8(p.text);
    // The text is rewritten on failure too. "99999" would be 9999900, so it is clamped to 100000
    // and shown as 1000.00; unreadable text falls back to the minimum.
    EXPECT_EQ(value.text, p.shown) << hu::WideToUtf8(p.text);
  }

  // Choices: codes among the field's entries only (entries 2 and 3 here).
  const struct {
    int32_t code;
    int32_t number;
    const wchar_t* text;
  } choices[] = {{3, 3, L"Blue"}, {2, 2, L"Green"}, {1, 0, L""}, {4, 0, L""}, {0, 0, L""}};
  for (const auto& c : choices) {
    value = Value(definition_.fields[8], c.code, L"stale");
    // Codes 1 and 4 have texts but lie outside the field's range: both number and stale text are
    // cleared, and the call still succeeds.
    EXPECT_TRUE(store_->formatFieldValue(&texts_, value));
    EXPECT_EQ(value.number, c.number);
    EXPECT_EQ(value.text, c.text);
  }
  value = Value(definition_.fields[10], 1);
  store_->formatFieldValue(&texts_, value);
  EXPECT_EQ(value.text, L"1");

  // Dates and times round-trip through their formats, date-time in local time.
  SetTimezone(60);
  // Day 0 is 2002-01-01, so 366 is 2 January 2003. The format without seconds uses 3720, because
  // 3723 would not survive the round trip. The date-time is 01:00 UTC on day 1, shown an hour
  // later.
  const struct {
    MacroFieldDefinition field;
    int32_t number;
    const wchar_t* text;
  } times[] = {
      {Field(4, MMI::MACRO_FIELD_DATE, 2, 0, 65535, 0), 366, L"02-01-03"},
      {Field(4, MMI::MACRO_FIELD_DATE, 2, 0, 65535, 2), 366, L"01/02/03"},
      {Field(5, MMI::MACRO_FIELD_TIME, 3, 0, 86399, 0), 3723, L"01:02:03"},
      {Field(5, MMI::MACRO_FIELD_TIME, 3, 0, 86399, 1), 3720, L"01:02"},
      {Field(6, MMI::MACRO_FIELD_DATETIME, 5, 0, 2147483647, 0), 86400 + 3600, L"02-01-02 02:00:00"},
  };
  for (const auto& t : times) {
    value = Value(t.field, t.number);
    store_->formatFieldValue(&texts_, value);
    EXPECT_EQ(value.text, t.text) << t.number;
    // Cleared so that the number can only come back from the text.
    value.number = 0;
    EXPECT_TRUE(store_->parseFieldValue(&texts_, value));
    EXPECT_EQ(value.number, t.number) << hu::WideToUtf8(t.text);
  }
  value = Value(Field(4, MMI::MACRO_FIELD_DATE, 2, 0, 65535, 0), 0);
  store_->formatFieldValue(&texts_, value);
  EXPECT_EQ(value.text, L"");  // an empty value stays empty
}

TEST_F(MacroValuesTest, InitialValuesComeFromThePrefillElseTheDefaultSources) {
  model_->setOdoMeter(123456);
  model_->setFuelUsed(789);
  auto* first = new MMI::Trailer();
  first->SetID(L"TR-1");
  first->SetReturnTemp(0.7f);
  ASSERT_TRUE(model_->AddTrailer(first));
  auto* second = new MMI::Trailer();  // its temperature unknown
  second->SetID(L"TR-2");
  ASSERT_TRUE(model_->AddTrailer(second));

  MacroDefinition reply;
  reply.number = 0x82;
  reply.version = 1;
  // Each field gets the limits -5 to 50. The odometer's 123456 is expected unchanged, so these
  // limits do not clamp a default.
  auto add = [&](uint8_t id, MMI::MacroFieldType type, MMI::MacroDefaultSource source, uint8_t decimals = 0) {
    MacroFieldDefinition field = Field(id, type, 4, -5, 50, decimals);
    field.defaultSource = source;
    reply.fields[id] = field;
  };
  add(1, MMI::MACRO_FIELD_TEXT, MMI::MACRO_DEFAULT_ODOMETER);  // filled by the prefill
  add(2, MMI::MACRO_FIELD_NUMBER, MMI::MACRO_DEFAULT_MINIMUM);
  add(3, MMI::MACRO_FIELD_NUMBER, MMI::MACRO_DEFAULT_MAXIMUM);
  add(4, MMI::MACRO_FIELD_NUMBER, MMI::MACRO_DEFAULT_ODOMETER);
  add(5, MMI::MACRO_FIELD_NUMBER, MMI::MACRO_DEFAULT_FUEL);
  add(6, MMI::MACRO_FIELD_TEXT, MMI::MACRO_DEFAULT_TRAILER1);
  add(7, MMI::MACRO_FIELD_TEXT, MMI::MACRO_DEFAULT_TRAILER2);
  add(8, MMI::MACRO_FIELD_NUMBER, MMI::MACRO_DEFAULT_TRAILER1_TEMP, 2);
  add(9, MMI::MACRO_FIELD_NUMBER, MMI::MACRO_DEFAULT_TRAILER2_TEMP);
  add(12, MMI::MACRO_FIELD_DATETIME, MMI::MACRO_DEFAULT_NOW);
  add(13, MMI::MACRO_FIELD_DATE, MMI::MACRO_DEFAULT_NOW);
  add(14, MMI::MACRO_FIELD_TIME, MMI::MACRO_DEFAULT_NOW);
  add(15, MMI::MACRO_FIELD_NUMBER, MMI::MACRO_DEFAULT_NONE);
  add(16, MMI::MACRO_FIELD_NUMBER, MMI::MACRO_DEFAULT_NONE);  // prefilled from a field not received

  MMI::MacroPrefill prefill;
  // Maps a reply field to the received field that fills it: 1 takes field 2, while 16 names field
  // 30, which was not received, and so starts empty.
  prefill.sources = {{1, 2}, {16, 30}};
  MacroFieldValues received;
  received.set(2, Value(definition_.fields[2], 5, L"Dock 4"));
  // Keyed by the reply's field id. Field 1 must take this position and not that of its source,
  // field 2, which SetUp placed at x 30.
  texts_.positions[1] = {60, 2, 120};

  MacroFieldValues out;
  ASSERT_TRUE(store_->buildInitialValues(&reply, &texts_, &prefill, &received, &out));
  // 2024-01-01 12:00:00 UTC, the harness's start.
  const int64_t now = 8035LL * 86400 + 12 * 3600;
  // The same moment gives 694267200 seconds for the date-time, day 8035 for the date and 43200
  // seconds for the time, with the texts left empty. Field 8 expects 70 although 0.7f lies just
  // below 0.7. A null text is checked after the loop or not at all.
  const struct {
    int id;
    int32_t number;
    const wchar_t* text;
  } expected[] = {
      {1, 5, L"Dock 4"}, {2, -5, L"-5"}, {3, 50, L"50"}, {4, 123456, L"123456"}, {5, 789, L"789"},
      {6, 1, L"TR-1"},   {7, 2, L"TR-2"}, {8, 70, nullptr}, {9, 0, nullptr},
      {12, static_cast<int32_t>(now), L""}, {13, 8035, L""}, {14, 12 * 3600, L""}, {15, 0, L""}, {16, 0, L""},
  };
  for (const auto& e : expected) {
    MacroFieldValue value;
    ASSERT_TRUE(out.get(e.id, value)) << e.id;
    EXPECT_EQ(value.number, e.number) << e.id;
    if (e.text) {
      EXPECT_EQ(value.text, e.text) << e.id;
    }
    // A prefilled value keeps the reply field's definition: field 1 reports id 1, not the 2 of its
    // source.
    EXPECT_EQ(value.definition.id, e.id);
  }
  MacroFieldValue value;
  out.get(8, value);
  EXPECT_EQ(value.text, model_->TempToString(0.7f));
  out.get(1, value);
  EXPECT_EQ(value.x, 60);
  EXPECT_EQ(value.line, 2);
  EXPECT_EQ(value.width, 120);

  // The unknown temperature starts with number 0 and its text.
  out.get(9, value);
  EXPECT_EQ(value.text, model_->TempToString(MMI::Model::GetUnknownTemp()));

  // A null prefill is refused; it does not count as an empty one that leaves everything to the
  // default sources.
  EXPECT_FALSE(store_->buildInitialValues(&reply, &texts_, nullptr, &received, &out));
}

}  // namespace
}  // namespace macrotest
