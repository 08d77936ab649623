// The field values of the macros: their texts and numbers, the value
// blocks of the job messages in both directions and the starting values of
// a reply form. They read the store's format lists and the model only.
#include <workflow/macro_store.h>

#include <modules/module_text.h>
#include <panelcore/model.h>
#include <panelcore/trailer.h>
#include <panelwire/mmi_utils.h>

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <limits>

namespace MMI {

namespace {

constexpr EventType kEventError = static_cast<EventType>(1);
constexpr int kSecondsPerDay = 86400;

std::wstring NumberText(int32_t number) { return IntToWideString(number); }

// An exponent of zero or less leaves 1. Eighteen is the largest exponent whose result still fits
// int64_t.
int64_t PowerOfTen(int exponent) {
  int64_t power = 1;
  while (exponent-- > 0) power *= 10;
  return power;
}

// The leading decimal number of the text ("." or "," marking the
// decimals), scaled exactly by 10^decimals; further digits are dropped and
// a text without a number gives 0. Saturates at the 64-bit range.
int64_t ScaledDecimal(const std::string& text, int decimals) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // Either sign moves the index on, but only '-' sets the flag.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Below this limit value * 10 + 9 still fits int64_t. Once value reaches it, further digits are
  // passed over, which leaves a number far beyond any 32-bit field limit for the caller to clamp.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 10 - 10;
  int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (value < kLimit) value = value * 10 + (text[i] - '0');
    ++i;
  }
  int taken = 0;
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && taken < decimals) {
      if (value < kLimit) value = value * 10 + (text[i] - '0');
      ++i;
      ++taken;
    }
  }
  // Missing decimals are filled with zeros: "3.5" with three decimals arrives here as 35 with one
  // taken and becomes 3500.
  for (; taken < decimals; ++taken)
    if (value < kLimit) value *= 10;
  return negative ? -value : value;
}

// The bytes a fixed-width type reads from a received value.
int ValueWidth(int type) {
  switch (type) {
    case MACRO_FIELD_NUMBER: return 4;
    case MACRO_FIELD_DATE: return 2;
    case MACRO_FIELD_TIME: return 3;
    case MACRO_FIELD_DATETIME: return 4;
    case MACRO_FIELD_CHOICE:
    case MACRO_FIELD_CHECK: return 1;
    // Types without a fixed width give 0, so the width check in decodeFieldValues accepts any size
    // for them.
    default: return 0;
  }
}

// Stores the lowest byte first and drops whatever lies above the given byte count. The time 86399
// (0x1517F) in three bytes becomes 7F 51 01.
void PutNumber(uint8_t* buffer, int at, uint32_t number, int bytes) {
  for (int i = 0; i < bytes; ++i) buffer[at + i] = static_cast<uint8_t>(number >> (8 * i));
}

}  // namespace

// An index past the end falls back to the first format, so the list must hold at least one entry.
// The returned reference points into the list and lasts only as long as that entry does.
const std::wstring& MacroDefinitionStore::formatOf(const std::vector<std::wstring>& list, uint8_t index) const {
  return index < list.size() ? list[index] : list[0];
}

// Derives the text from value.number, following value.definition, which must be set before the
// call. Types that carry their own text (text, label, digits) pass through unchanged. The result
// is true on every path, also when a choice is not found.
bool MacroDefinitionStore::formatFieldValue(const MacroTextDefinition* texts, MacroFieldValue& value) {
  const MacroFieldDefinition& field = value.definition;
  switch (field.type) {
    case MACRO_FIELD_NUMBER: {
      double x = value.number;
      // The number is held scaled: 1234 with two decimals is shown as 12.34.
      if (field.decimals != 0) x /= static_cast<double>(PowerOfTen(field.decimals));
      wchar_t text[64];
      std::swprintf(text, 64, L"%.*f", static_cast<int>(field.decimals), x);
      value.text = text;
      break;
    }
    case MACRO_FIELD_DATE:
    case MACRO_FIELD_TIME:
    case MACRO_FIELD_DATETIME: {
      // An empty value has no moment to show, so its text stays as it is.
      if (value.isEmpty()) break;
      uint64_t ticks;
      const std::wstring* format;
      // For the three date and time types field.decimals is not a count of decimals but the index
      // into the matching format list. A date counts days from kBaseTicks, a time counts seconds
      // of the day.
      if (field.type == MACRO_FIELD_DATE) {
        ticks = model->addTicks(kBaseTicks, 0, 0, 0, value.number);
        format = &formatOf(dateFormats, field.decimals);
      } else if (field.type == MACRO_FIELD_TIME) {
        ticks = model->addTicks(kBaseTicks, value.number, 0, 0, 0);
        format = &formatOf(timeFormats, field.decimals);
      } else {
        // Only the date-time is shifted by the timezone, because its number counts UTC seconds, as
        // MACRO_DEFAULT_NOW fills it in. parseFieldValue takes the same shift off again.
        ticks = model->addTicks(kBaseTicks, value.number, model->getTimezone(), 0, 0);
        format = &formatOf(dateTimeFormats, field.decimals);
      }
      value.text = model->getTimeString(ticks, *format);
      break;
    }
    case MACRO_FIELD_CHOICE: {
      if (value.number > 0 && texts != nullptr) {
        // For a choice, minimum is the 1-based place of its first text and maximum the number of
        // texts. Minimum 3 and maximum 4 search the indexes 2 to 5. The 64-bit sums keep extreme
        // limits from overflowing.
        const int64_t first = static_cast<int64_t>(field.minimum) - 1;
        for (int64_t i = std::max<int64_t>(first, 0); i < first + field.maximum; ++i) {
          // The definition may name more texts than the list holds; the search ends with the list.
          if (i >= static_cast<int64_t>(texts->fieldTexts.size())) break;
          if (texts->fieldTexts[i].code == value.number) {
            value.text = texts->fieldTexts[i].text;
            return true;
          }
        }
      }
      // A number that matches no code, and zero itself, becomes "nothing chosen", so number and
      // text never disagree.
      value.number = 0;
      value.text.clear();
      break;
    }
    case MACRO_FIELD_CHECK:
      value.text = NumberText(value.number);
      break;
    default:
      break;
  }
  return true;
}

// The reverse of formatFieldValue: reads the number from the text, forces it into the field's
// range and writes the text anew. Returns false when the number had to be moved. With two decimals
// and a maximum of 1000, "12.5" becomes 1250, is cut to 1000, and the text changes to "10.00".
// Minimum and maximum are therefore in scaled units.
bool MacroDefinitionStore::parseFieldValue(const MacroTextDefinition* texts, MacroFieldValue& value) {
  const MacroFieldDefinition& field = value.definition;
  int64_t number = 0;
  switch (field.type) {
    case MACRO_FIELD_NUMBER:
      // An empty text counts as 0 and still goes through the range check, so with a minimum of 5
      // it ends as 5 and returns false.
      if (!value.text.empty()) number = ScaledDecimal(WideToNarrow(value.text), field.decimals);
      break;
    case MACRO_FIELD_DATE:
      if (!value.text.empty()) {
        const uint64_t ticks = model->ParseDateTime(value.text, formatOf(dateFormats, field.decimals));
        // The span is in seconds; the division keeps whole days and drops a time of day.
        number = model->getTimeSpan(ticks, kBaseTicks) / kSecondsPerDay;
      }
      break;
    case MACRO_FIELD_TIME:
      if (!value.text.empty()) {
        const SYSTEMTIME time = model->ParseToDateTime(value.text, formatOf(timeFormats, field.decimals));
        // 13:45:10 gives (13 * 60 + 45) * 60 + 10 = 49510.
        number = (time.wHour * 60 + time.wMinute) * 60 + time.wSecond;
      }
      break;
    case MACRO_FIELD_DATETIME:
      if (!value.text.empty()) {
        uint64_t ticks = model->ParseDateTime(value.text, formatOf(dateTimeFormats, field.decimals));
        // The user types local time; taking the timezone off gives the UTC seconds that are stored
        // and sent.
        ticks = model->addTicks(ticks, 0, -model->getTimezone(), 0, 0);
        number = model->getTimeSpan(ticks, kBaseTicks);
      }
      break;
    // This type has no text to parse; its number only passes the range check.
    case MACRO_FIELD_FOURBYTES:
      number = value.number;
      break;
    default:
      // Text, label, digits, choice and check values are left untouched and count as within range.
      return true;
  }
  // The comparison runs on 64 bits before the narrowing cast, so a very long row of digits ends at
  // the maximum instead of wrapping to some other number.
  bool within = true;
  if (number < field.minimum) {
    number = field.minimum;
    within = false;
  } else if (number > field.maximum) {
    number = field.maximum;
    within = false;
  }
  value.number = static_cast<int32_t>(number);
  // The text is rebuilt from the final number, so the user sees the value that was kept, not the
  // one typed.
  formatFieldValue(texts, value);
  return within;
}

// Reads a run of fields, each an id byte followed by its value, from start up to length. The
// definition gives each value's type and size, so an unknown id ends the decoding: nothing in the
// data tells where the next field begins. On false, the fields decoded before the error stay in
// out.
bool MacroDefinitionStore::decodeFieldValues(const MacroDefinition* definition, const MacroTextDefinition* texts,
                                             const uint8_t* data, int length, int start, MacroFieldValues* out) {
  if (definition == nullptr || texts == nullptr || data == nullptr || out == nullptr) return false;
  // A field needs its id and at least one value byte. A block too short for that holds no values,
  // which is not an error.
  if (start < 0 || start + 1 >= length) return true;
  int o = start;
  for (;;) {
    const uint8_t id = data[o];
    const int at = o + 1;
    MacroFieldDefinition field;
    if (!definition->getField(id, field)) {
      model->AddEvent(kEventError, "Macros", "Field %d not found in macro %d.%d", id, definition->number,
                      definition->version);
      return false;
    }
    // The low four bits of lengths tell how the value ends: 0 means after a zero byte, 15 after a
    // byte with an F in either half, and 1 to 14 is a fixed number of bytes.
    const int delimiting = field.lengths & 0x0F;
    int size;
    if (delimiting == 0 || delimiting == 15) {
      int end = at;
      while (end < length) {
        // end moves past the byte before it is tested, so size includes the terminator.
        const uint8_t byte = data[end++];
        if (delimiting == 0 ? byte == 0 : ((byte >> 4) == 0xF || (byte & 0xF) == 0xF)) break;
      }
      size = end - at;
    } else {
      size = delimiting;
    }
    // A value shorter than its type's width is as short as one past the block.
    if (at + size > length || size < ValueWidth(field.type)) {
      model->AddEvent(kEventError, "Macro", "Field %d macro %d.%d, not enough data ofs=%d", id, definition->number,
                      definition->version, at);
      return false;
    }
    MacroFieldValue value;
    value.definition = field;
    switch (field.type) {
      case MACRO_FIELD_NUMBER:
      case MACRO_FIELD_DATE:
      case MACRO_FIELD_TIME:
      case MACRO_FIELD_CHOICE:
      case MACRO_FIELD_CHECK:
        value.number = BytesToInt(data, at, ValueWidth(field.type));
        break;
      case MACRO_FIELD_DATETIME:
        value.number = BytesToInt(data, at, 4);
        // The zone byte is optional: a value of four bytes leaves the zone at its default.
        if (size >= 5) value.zone = data[at + 4];
        break;
      case MACRO_FIELD_TEXT:
      case MACRO_FIELD_LABEL:
        // The last byte of the value is taken as the terminator and left out; a size of 1 is an
        // empty text.
        if (size >= 2) value.text = NarrowToWide(std::string(reinterpret_cast<const char*>(data + at), size - 1));
        break;
      // Two digits per byte, high half first, closed by an F: 12 3F gives "123" and 12 FF gives
      // "12". A half from A to E, or no F within the value, rejects the block.
      case MACRO_FIELD_DIGITS: {
        bool closed = false;
        for (int i = 0; i < size * 2 && !closed; ++i) {
          const int digit = (i % 2 == 0) ? data[at + i / 2] >> 4 : data[at + i / 2] & 0xF;
          if (digit <= 9) {
            value.text.push_back(static_cast<wchar_t>(L'0' + digit));
            continue;
          }
          if (digit != 0xF) break;
          closed = true;
        }
        if (!closed) {
          model->AddEvent(kEventError, "Macro", "Field %d macro %d.%d invalid BCD data ofs=%d", id, definition->number,
                          definition->version, at);
          return false;
        }
        break;
      }
      default:
        break;
    }
    out->set(id, value);
    // Steps by the declared size, not by the bytes read, so surplus bytes of a longer fixed value
    // are skipped.
    o = at + size;
    // A single byte left over cannot hold a field and is ignored.
    if (length - o < 2) return true;
  }
}

// Runs the same walk as the writing call but without a buffer, so the two agree on the size.
// Digits are checked only while writing, so the result here is never -1.
int MacroDefinitionStore::encodedFieldValuesLength(const MacroDefinition* definition,
                                                   const MacroTextDefinition* texts, const MacroFieldValues* values) {
  if (definition == nullptr || texts == nullptr || values == nullptr) return 0;
  return encodeValues(definition, values, nullptr, 0);
}

// The buffer must have room for start plus encodedFieldValuesLength bytes. The result is the
// number of bytes written, not the end offset.
int MacroDefinitionStore::encodeFieldValues(const MacroDefinition* definition, const MacroTextDefinition* texts,
                                            const MacroFieldValues* values, uint8_t* buffer, int start) {
  if (definition == nullptr || texts == nullptr || values == nullptr || buffer == nullptr) return 0;
  return encodeValues(definition, values, buffer, start);
}

// Writes the value block into buffer from start, or only counts its bytes
// when buffer is null; -1 after a digit string with another character.
int MacroDefinitionStore::encodeValues(const MacroDefinition* definition, const MacroFieldValues* values,
                                       uint8_t* buffer, int start) {
  int o = start;
  for (const auto& [id, field] : definition->fields) {
    MacroFieldValue value;
    // Missing and empty values are left out together with their id byte, so the receiver does not
    // see the field at all.
    if (!values->get(id, value) || value.isEmpty()) continue;
    if (buffer) buffer[o] = id;
    ++o;
    switch (field.type) {
      case MACRO_FIELD_NUMBER:
      case MACRO_FIELD_FOURBYTES:
        if (buffer) PutNumber(buffer, o, value.number, 4);
        o += 4;
        break;
      case MACRO_FIELD_DATE:
        // Two bytes carry day numbers up to 65535.
        if (buffer) PutNumber(buffer, o, value.number, 2);
        o += 2;
        break;
      case MACRO_FIELD_TIME:
        // The last second of a day, 86399, needs 17 bits, so three bytes are enough.
        if (buffer) PutNumber(buffer, o, value.number, 3);
        o += 3;
        break;
      case MACRO_FIELD_DATETIME:
        if (buffer) {
          PutNumber(buffer, o, value.number, 4);
          // Writes the model's current timezone, not the zone a received value came with. A
          // timezone of 60 gives 60 / 30 * 4 = 8; a remainder below 30 is dropped.
          buffer[o + 4] = static_cast<uint8_t>((model->getTimezone() / 30) * 4);
        }
        // The offset moves outside the buffer test here and in the other cases; otherwise counting
        // and writing would give different lengths.
        o += 5;
        break;
      case MACRO_FIELD_CHOICE:
      case MACRO_FIELD_CHECK:
        if (buffer) buffer[o] = static_cast<uint8_t>(value.number);
        o += 1;
        break;
      case MACRO_FIELD_TEXT:
      case MACRO_FIELD_LABEL: {
        // Converted in the counting pass too, because the narrow text need not have as many bytes
        // as the wide one has characters.
        const std::string text = WideToNarrow(value.text);
        if (buffer) {
          std::copy(text.begin(), text.end(), buffer + o);
          buffer[o + text.size()] = 0;
        }
        o += static_cast<int>(text.size()) + 1;
        break;
      }
      case MACRO_FIELD_DIGITS: {
        const size_t count = value.text.size();
        if (buffer) {
          for (size_t i = 0; i < count; ++i) {
            const wchar_t c = value.text[i];
            if (c < L'0' || c > L'9') {
              model->AddLog("macros", "Invalid BCD field %d in macro %d.%d", id, definition->number,
                            definition->version);
              return -1;
            }
            const uint8_t digit = static_cast<uint8_t>(c - L'0');
            // The high half assigns the whole byte and so clears old buffer content; the low half
            // can then simply be or-ed in. Swapping the two would mix in leftovers.
            if (i % 2 == 0)
              buffer[o + i / 2] = static_cast<uint8_t>(digit << 4);
            else
              buffer[o + i / 2] |= digit;
          }
          // An odd count closes in the free low half ("123" is 12 3F); an even count needs a full
          // FF byte ("12" is 12 FF).
          if (count % 2 == 1)
            buffer[o + count / 2] |= 0x0F;
          else
            buffer[o + count / 2] = 0xFF;
        }
        // Room for the closing F is included: four digits and five digits both take three bytes.
        o += static_cast<int>(count / 2) + 1;
        break;
      }
      default:
        break;
    }
  }
  return o - start;
}

// Fills the value from the field's default source. A source not listed here leaves the value as it
// came in.
void MacroDefinitionStore::applyDefaultSource(const MacroFieldDefinition& field, MacroFieldValue& value) {
  switch (field.defaultSource) {
    case MACRO_DEFAULT_MINIMUM:
    case MACRO_DEFAULT_MAXIMUM:
      value.number = field.defaultSource == MACRO_DEFAULT_MINIMUM ? field.minimum : field.maximum;
      value.text = NumberText(value.number);
      break;
    case MACRO_DEFAULT_NOW: {
      // The clock is read once and cut to the field's type: 90000 seconds after kBaseTicks is day
      // 1 for a date and 3600 for a time. Only a text field gets its text here.
      const uint64_t now = model->getUtcNow();
      const int64_t seconds = model->getTimeSpan(now, kBaseTicks);
      if (field.type == MACRO_FIELD_DATE)
        value.number = static_cast<int32_t>(seconds / kSecondsPerDay);
      else if (field.type == MACRO_FIELD_TIME)
        value.number = static_cast<int32_t>(seconds % kSecondsPerDay);
      else if (field.type == MACRO_FIELD_TEXT)
        value.text = model->getTimeString(now, L"dd-MM-yy HH:mm:ss");
      else
        value.number = static_cast<int32_t>(seconds);
      break;
    }
    case MACRO_DEFAULT_ODOMETER:
      value.number = model->getOdoMeter();
      value.text = NumberText(value.number);
      break;
    case MACRO_DEFAULT_FUEL:
      value.number = model->getFuelUsed();
      value.text = NumberText(value.number);
      break;
    case MACRO_DEFAULT_TRAILER1:
    case MACRO_DEFAULT_TRAILER2: {
      const int index = field.defaultSource == MACRO_DEFAULT_TRAILER1 ? 0 : 1;
      // The trailer's place, 1 or 2, is set even when no such trailer is present; the text then
      // stays empty.
      value.number = index + 1;
      Trailer* trailer = nullptr;
      if (model->GetTrailerCount() > index && model->GetTrailerByIndex(index, &trailer) && trailer)
        value.text = trailer->GetID();
      break;
    }
    case MACRO_DEFAULT_TRAILER1_TEMP:
    case MACRO_DEFAULT_TRAILER2_TEMP: {
      const int index = field.defaultSource == MACRO_DEFAULT_TRAILER1_TEMP ? 0 : 1;
      Trailer* trailer = nullptr;
      if (!model->GetTrailerByIndex(index, &trailer) || trailer == nullptr) break;
      const float temperature = trailer->GetReturnTemp();
      value.text = model->TempToString(temperature);
      // The text is set before this test, so an unknown temperature still shows the model's
      // wording for it while the number stays unset.
      if (temperature == Model::GetUnknownTemp()) break;
      // Temperatures come in tenths; scaling the float itself would lose
      // one unit for tenths that float holds just below (0.7 -> 6).
      const int64_t tenths = std::llround(static_cast<double>(temperature) * 10.0);
      const int decimals = field.decimals > 9 ? 9 : field.decimals;
      // Turns tenths into the field's own scale: -18.5 degrees is -185 tenths and with two
      // decimals -185 * 100 / 10 = -1850. Without decimals the division cuts toward zero, giving
      // -18.
      value.number = static_cast<int32_t>(tenths * PowerOfTen(decimals) / 10);
      break;
    }
    default:
      break;
  }
}

// Gives out one value for each field of the reply's definition. The prefill decides where it
// starts: from a field of the received job or from the field's default source.
bool MacroDefinitionStore::buildInitialValues(const MacroDefinition* definition, const MacroTextDefinition* texts,
                                              const MacroPrefill* prefill, const MacroFieldValues* received,
                                              MacroFieldValues* out) {
  if (definition == nullptr || texts == nullptr || prefill == nullptr || received == nullptr || out == nullptr)
    return false;
  for (const auto& [id, field] : definition->fields) {
    MacroFieldValue value;
    const int32_t source = prefill->getSource(id);
    // A source of zero or more is the id of a received field. If the job did not bring that field,
    // the value stays blank; the default source is not tried instead.
    if (source >= 0) {
      MacroFieldValue from;
      if (received->get(source, from)) {
        // Both are copied because decodeFieldValues fills the number for some types and the text
        // for others.
        value.text = from.text;
        value.number = from.number;
      }
    } else {
      applyDefaultSource(field, value);
    }
    // The definition is the reply's own, never the received field's, so the limits and format of
    // the reply apply.
    value.definition = field;
    MacroFieldPosition position;
    // A field without a position stays in the values; MacroView does not draw it.
    if (texts->getFieldPosition(id, position)) {
      value.x = position.x;
      value.line = position.line;
      value.width = position.width;
    }
    out->set(id, value);
  }
  return true;
}

}  // namespace MMI
