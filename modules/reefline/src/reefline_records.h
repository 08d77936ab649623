// The trailer channel's records as the unit sends them, and the setpoint
// and band message the MMI sends back. Integers are little-endian;
// temperatures are signed tenths of a degree Celsius, 32767 meaning none;
// times are seconds since 2002-01-01 00:00:00 UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The signed little-endian integer of `count` bytes at `offset` (two's
// complement: a last byte of 128 or more takes 2^(8 count) off).
int32_t BytesToSignedInt(const uint8_t* buffer, int offset, int count);

// "!A" / "$A".
struct TrailerRecord {
  static constexpr int kSize = 24;
  uint32_t id = 0;
  int status = 0;
  uint8_t typeByte = 0;  // low nibble make, high nibble variant
  int mode = 0;
  bool validConfig = false;
  float supply = 0, returnTemp = 0, setpoint = 0, lowerBand = 0, upperBand = 0;
  uint32_t alarms = 0;
  uint32_t lastReport = 0;
};
// False for a payload shorter than the record.
bool ReadTrailerRecord(const uint8_t* data, int length, TrailerRecord& record);
// The trailer type of the type byte: its low nibble, except that variant 1
// turns makes 2 and 3 into types 4 and 5.
int TrailerTypeOf(uint8_t typeByte);

// "!C" / "$C".
struct TrailerEventRecord {
  static constexpr int kSize = 16;
  uint32_t id = 0;
  uint32_t code = 0;
  uint32_t time = 0;
  float temperature = 0;
  float secondTemperature = 0;  // shown for code 21
};
bool ReadTrailerEventRecord(const uint8_t* data, int length, TrailerEventRecord& record);
// 1 reefer (0-15), 2 telematics unit (16-19, 23-25), 3 MMI (20-22), 0 none.
int EventCategory(uint32_t code);

// A configuration box's text as a number: optional sign, digits, optional
// fraction after "," or "."; nothing else. Empty for anything else.
std::optional<float> ParseTemperatureBox(const std::wstring& text);
// The "$D" payload: id, lower band, upper band, setpoint, each value in
// tenths of a degree Celsius. In Celsius the value times 10 (single
// precision) is truncated toward zero; values entered in Fahrenheit are
// converted back and rounded to the nearest tenth. Empty when a value does
// not fit the 16 bits of its field.
std::vector<uint8_t> BuildConfigPayload(uint32_t id, float lowerBand, float upperBand, float setpoint, bool celsius);
// Tenths of a degree Celsius of a value shown in the unit of the settings;
// empty when they do not fit 16 bits.
std::optional<int16_t> EnteredTenths(float value, bool celsius);

// The language lists the event and mode texts come from, each split at ","
// (an empty piece counts as an entry).
struct ReeferTexts {
  std::vector<std::wstring> modes, events, alarms, dc500Alarms, dc500Modes;
  std::wstring unknownEvent;
};
// The text of an event code for a trailer type; UnknownEvent where no rule
// applies or the list has no entry for the code.
std::wstring EventText(const ReeferTexts& texts, uint32_t code, int type);
// The text of a mode byte for a trailer type; empty where no rule applies
// or the list has no entry for the mode.
std::wstring ModeText(const ReeferTexts& texts, int mode, int type);
