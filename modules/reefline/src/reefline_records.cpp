/*
 * Converts the trailer channel's bytes to records, entered temperatures to the outgoing payload,
 * and event and mode codes to display texts. The readers check pointer and length once and then
 * take fields at fixed offsets through two small helpers. The text functions first choose a rule
 * by trailer type and then index a language list with a bounds check. Nothing here keeps state, so
 * results depend on the arguments alone.
 */
#include "reefline_records.h"

#include <panelwire/mmi_utils.h>

#include <cmath>
#include <cwctype>

int32_t BytesToSignedInt(const uint8_t* buffer, int offset, int count) {
  int64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | buffer[offset + i];
  // Bytes 9C FF first read as 65436, and taking off 65536 gives -100. The limit below 8 keeps the
  // shift under 64 bits, beyond which it is undefined.
  if (count > 0 && count < 8 && buffer[offset + count - 1] >= 128) value -= int64_t{1} << (8 * count);
  return static_cast<int32_t>(value);
}

namespace {

// The marker for no temperature is not singled out: 32767 becomes 3276.7, which the caller has to
// recognise.
float Tenths(const uint8_t* data, int offset) {
  return static_cast<float>(BytesToSignedInt(data, offset, 2)) / 10.0f;
}

uint32_t Unsigned(const uint8_t* data, int offset, int count) {
  return static_cast<uint32_t>(MMI::BytesToInt(data, offset, count));
}

void PutShort(std::vector<uint8_t>& out, int16_t value) {
  const auto bits = static_cast<uint16_t>(value);
  out.push_back(static_cast<uint8_t>(bits & 0xFF));
  out.push_back(static_cast<uint8_t>(bits >> 8));
}

}  // namespace

// On false the record is left untouched. Bytes beyond the record size are ignored.
bool ReadTrailerRecord(const uint8_t* data, int length, TrailerRecord& record) {
  if (data == nullptr || length < TrailerRecord::kSize) return false;
  record.id = Unsigned(data, 0, 4);
  record.status = data[4];
  record.typeByte = data[5];
  record.mode = data[6];
  record.validConfig = data[7] != 0;
  record.supply = Tenths(data, 8);
  record.returnTemp = Tenths(data, 10);
  record.setpoint = Tenths(data, 12);
  record.lowerBand = Tenths(data, 14);
  record.upperBand = Tenths(data, 16);
  record.alarms = Unsigned(data, 18, 2);
  record.lastReport = Unsigned(data, 20, 4);
  return true;
}

int TrailerTypeOf(uint8_t typeByte) {
  const int make = typeByte & 0x0F;
  // 0x12 gives 2 + 2 = 4, while 0x22 stays 2.
  if ((typeByte >> 4) == 1 && (make == 2 || make == 3)) return make + 2;
  return make;
}

bool ReadTrailerEventRecord(const uint8_t* data, int length, TrailerEventRecord& record) {
  if (data == nullptr || length < TrailerEventRecord::kSize) return false;
  record.id = Unsigned(data, 0, 4);
  record.code = Unsigned(data, 4, 4);
  record.time = Unsigned(data, 8, 4);
  record.temperature = Tenths(data, 12);
  record.secondTemperature = Tenths(data, 14);
  return true;
}

// Codes from 26 up have category 0, so in the view they pass only the filter that shows
// everything.
int EventCategory(uint32_t code) {
  if (code <= 15) return 1;
  if ((code >= 16 && code <= 19) || (code >= 23 && code <= 25)) return 2;
  if (code >= 20 && code <= 22) return 3;
  return 0;
}

std::optional<float> ParseTemperatureBox(const std::wstring& text) {
  std::string number;
  size_t i = 0;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) number.push_back(static_cast<char>(text[i++]));
  size_t digits = 0;
  while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
    number.push_back(static_cast<char>(text[i++]));
    ++digits;
  }
  if (i < text.size() && (text[i] == L',' || text[i] == L'.')) {
    number.push_back('.');
    ++i;
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
      number.push_back(static_cast<char>(text[i++]));
      ++digits;
    }
  }
  // The digit count turns away a lone sign or separator, and the position check turns away
  // trailing text such as "12a". "5," and ",5" pass, as 5 and 0.5.
  if (digits == 0 || i != text.size()) return std::nullopt;
  return std::strtof(number.c_str(), nullptr);
}

std::optional<int16_t> EnteredTenths(float value, bool celsius) {
  const float tenths = celsius ? value * 10.0f : (value - 32.0f) / 1.8f * 10.0f;
  const float whole = celsius ? std::trunc(tenths) : std::round(tenths);
  // Written as a negated range so that NaN fails too, since comparisons with NaN are false.
  if (!(whole >= -32768.0f && whole <= 32767.0f)) return std::nullopt;
  return static_cast<int16_t>(whole);
}

// A good payload has 4 + 3 * 2 = 10 bytes. One value that does not fit discards the whole message,
// so callers test for an empty result.
std::vector<uint8_t> BuildConfigPayload(uint32_t id, float lowerBand, float upperBand, float setpoint, bool celsius) {
  std::vector<uint8_t> out;
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(id >> shift));
  for (float value : {lowerBand, upperBand, setpoint}) {
    const std::optional<int16_t> tenths = EnteredTenths(value, celsius);
    if (!tenths) return {};
    PutShort(out, *tenths);
  }
  return out;
}

namespace {

// Entry `index` of the list, or nothing when the list is too short.
const std::wstring* Entry(const std::vector<std::wstring>& list, uint32_t index) {
  return index < list.size() ? &list[index] : nullptr;
}

const std::wstring* EventEntry(const ReeferTexts& texts, uint32_t code, int type) {
  // Checked before the type, so these codes share one list for all trailer types.
  if (code >= 16 && code <= 31) return Entry(texts.events, code - 16);
  if (type == 1 && code <= 16) return Entry(texts.alarms, code);
  if (type == 2) {
    // For this type code 0 takes its text from entry 16, not entry 0.
    if (code == 0) return Entry(texts.alarms, 16);
    // Bit n of the mask says whether code n has a text. Bits 3, 4, 8 and 14 are clear, so those
    // codes end up as unknownEvent.
    if (code <= 15 && (0xBEE7u >> code & 1u) != 0) return Entry(texts.alarms, code);
    return nullptr;
  }
  if (type == 4 && code <= 15) return Entry(texts.dc500Alarms, code);
  return nullptr;
}

}  // namespace

std::wstring EventText(const ReeferTexts& texts, uint32_t code, int type) {
  const bool numbered = (type == 3 || type == 5) && !(code >= 16 && code <= 31);
  // Numbering starts at 1, so code 0 reads "Alarm 1". Widening to 64 bits keeps the largest code
  // from wrapping to 0.
  if (numbered) return L"Alarm " + std::to_wstring(static_cast<uint64_t>(code) + 1);
  const std::wstring* entry = EventEntry(texts, code, type);
  return entry ? *entry : texts.unknownEvent;
}

std::wstring ModeText(const ReeferTexts& texts, int mode, int type) {
  const std::wstring* entry = nullptr;
  // Bit 0 is dropped and the next three bits are the index: mode 11 gives entry 5.
  if (type == 1 || type == 2) entry = Entry(texts.modes, static_cast<uint32_t>((mode >> 1) & 7));
  // Mode 5 gives 2 + 1, shown as "Mode 3".
  if (type == 3 || type == 5) return L"Mode " + std::to_wstring(((mode >> 1) & 0x7F) + 1);
  if (type == 4) entry = Entry(texts.dc500Modes, static_cast<uint32_t>(mode & 1));
  return entry ? *entry : std::wstring();
}
