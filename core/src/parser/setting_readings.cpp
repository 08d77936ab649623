// Readings of the engine-map and tau texts.
#include "setting_readings.h"

#include <tqv/xml_values.h>

#include <algorithm>
#include <cwchar>
#include <new>
#include <string>

namespace {

// Turns the map and tau texts into numbers. ReadMapRows cuts its text at separators and converts
// pieces of limited length to integers, while both tau readers copy a bounded piece and let
// ReadNumber decide whether a number starts there. Each text is measured with wcsnlen, so one
// without a terminator is read only up to its character limit.
constexpr size_t kMapPieceChars = 9;

bool IsMapSeparator(wchar_t c) { return c == L',' || c == L';'; }

// Reads a number at the start of `piece`; false when none starts there.
bool ReadNumber(const std::wstring& piece, double* value) {
  wchar_t* end = nullptr;
  double number = MsWcstod(piece.c_str(), &end);
  if (end == piece.c_str()) return false;
  *value = number;
  return true;
}

}  // namespace

bool ReadMapRows(const wchar_t* text, size_t width, std::vector<EngineMapRow>& rows) {
  rows.clear();
  if (text == nullptr || width == 0 || width > EngineMapRow{}.size()) return false;
  size_t length = wcsnlen(text, kPqmTextChars);
  EngineMapRow row{};
  size_t counted = 0;
  size_t start = 0;
  try {
    for (size_t i = 0; i < length; ++i) {
      if (!IsMapSeparator(text[i])) continue;
      // A longer piece is cut but still counts as one value: "1234567890" is converted as
      // 123456789.
      std::wstring piece(text + start, std::min(i - start, kMapPieceChars));
      row[counted++] = XmlToInteger(piece.c_str());
      start = i + 1;
      // With width 2, "1,2;3,4;" gives two rows but "1,2;3,4" only the first.
      if (counted < width) continue;
      rows.push_back(row);
      row = EngineMapRow{};
      counted = 0;
    }
  } catch (const std::bad_alloc&) {
    rows.clear();
    return false;
  }
  return !rows.empty();
}

bool ReadTauList(const wchar_t* text, double (&values)[kTauValueCapacity], DWORD* count) {
  *count = 0;
  if (text == nullptr) return false;
  size_t length = wcsnlen(text, kTauTextChars);
  if (length == 0) return false;
  size_t start = 0;
  // One step past the last character closes the final piece: for "5;7", i reaches 3 and "7" is
  // read.
  for (size_t i = 0; i <= length; ++i) {
    if (i < length && text[i] != L';') continue;
    double number = 0.0;
    if (ReadNumber(std::wstring(text + start, i - start), &number)) {
      if (*count == kTauValueCapacity) return false;
      values[(*count)++] = number;
    }
    start = i + 1;
  }
  return true;
}

bool ReadTauValue(const wchar_t* text, double* value) {
  if (text == nullptr) return false;
  return ReadNumber(std::wstring(text, wcsnlen(text, kXmlTextChars - 1)), value);
}
