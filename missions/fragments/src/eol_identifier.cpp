// The device identifier's texts: see eol_identifier.h.
#include "eol_identifier.h"

#include <algorithm>

namespace {

constexpr char kBase36Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr size_t kBase36MaxDigits = 13;

// A VIN or NIP field is usable only when every byte is A-Z or 0-9: the
// identifier becomes part of report file names, so a field with any other
// byte (blank, separator, dot) counts as not set.
bool IsUsableIdentifier(const char* field, size_t size) {
  return std::all_of(field, field + size, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

int DeviceIdentifierFromEolBlock(const EolDataRecord& block, std::wstring* text) {
  if (IsUsableIdentifier(block.vin, kEolVinBytes)) {
    *text = Widen(std::string(block.vin, kEolVinBytes));
    return 1;
  }
  if (IsUsableIdentifier(block.nip, kEolNipBytes)) {
    *text = Widen(std::string(block.nip, kEolNipBytes));
    return 2;
  }
  return 0;
}

std::string BluetoothAddressToBase36(unsigned long long address) {
  std::string digits;
  do {
    digits.insert(digits.begin(), kBase36Digits[address % 36]);
    address /= 36;
  } while (address != 0 && digits.size() < kBase36MaxDigits);
  return digits;
}

