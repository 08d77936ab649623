// The unit's message texts and the access code; see diagnose_messages.h.
#include "diagnose_messages.h"

#include <modules/module_text.h>

#include <climits>
#include <cwchar>
#include <cwctype>

namespace diagnose {
namespace {

// The text ends at the first zero byte or at `length`, whichever comes first, so a message needs
// no terminator. Null or a length of 0 or less gives 0, which spares the callers their own checks.
int TextLength(const uint8_t* bytes, int length) {
  if (bytes == nullptr || length <= 0) return 0;
  int n = 0;
  while (n < length && bytes[n] != 0) ++n;
  return n;
}

constexpr size_t kMaskedCharacters = 5;

}  // namespace

std::vector<std::wstring> SplitCountedFields(const uint8_t* bytes, int length) {
  std::vector<std::wstring> fields;
  SplitToWide(',', bytes, TextLength(bytes, length), fields);
  return fields;
}

std::vector<std::wstring> SplitUnitFields(const uint8_t* bytes, int length) {
  std::vector<std::wstring> fields;
  std::wstring field;
  const int n = TextLength(bytes, length);
  // Runs one step past the text, so the last field is stored without a comma behind it. Empty
  // fields are left out: "a,,b" gives "a" at 0 and "b" at 1.
  for (int i = 0; i <= n; ++i) {
    if (i < n && bytes[i] != ',') {
      field.push_back(static_cast<wchar_t>(bytes[i]));
      continue;
    }
    if (!field.empty()) fields.push_back(field);
    field.clear();
  }
  return fields;
}

// Reads leading spaces, one sign and digits up to the first other character: "12abc" gives 12, and
// a text without digits gives 0.
int DecimalField(const std::wstring& field) {
  size_t i = 0;
  while (i < field.size() && std::iswspace(field[i])) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == L'+' || field[i] == L'-')) negative = field[i++] == L'-';
  long long value = 0;
  for (; i < field.size() && field[i] >= L'0' && field[i] <= L'9'; ++i) {
    value = value * 10 + (field[i] - L'0');
    // Held at INT_MAX + 1 so that long digit strings cannot overflow. Negated, this is exactly
    // INT_MIN; unsigned it is cut to INT_MAX below.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

int HexField(const std::wstring& field) { return HexStringToInt(WideToNarrow(field)); }

bool IsUnitTime(const std::wstring& field) {
  if (field.size() != 13 || field[6] != L'_') return false;
  int digits[12];
  for (int i = 0, k = 0; i < 13; ++i) {
    if (i == 6) continue;
    if (field[i] < L'0' || field[i] > L'9') return false;
    digits[k++] = field[i] - L'0';
  }
  const int year = 2000 + digits[0] * 10 + digits[1];
  const int month = digits[2] * 10 + digits[3];
  const int day = digits[4] * 10 + digits[5];
  const int hour = digits[6] * 10 + digits[7];
  const int minute = digits[8] * 10 + digits[9];
  const int second = digits[10] * 10 + digits[11];
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return false;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  // February gets its 29th day in leap years: "240229_120000" passes, "230229_120000" does not.
  const int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day >= 1 && day <= last;
}

// Each hidden character c at position i (0 to 4) becomes the digit
// ((c - '0') mod 10 × 7 + 3 + i) mod 10: a permutation of the digits that
// differs per position, so the code never equals the hidden digits.
std::wstring AccessCodeFromMsisdn(const std::wstring& msisdn) {
  if (msisdn.size() <= kMaskedCharacters) return {};
  std::wstring code;
  const size_t first = msisdn.size() - kMaskedCharacters;
  for (size_t i = 0; i < kMaskedCharacters; ++i) {
    // The remainder of a negative number is negative in C++, hence the second step: '+' is 43 - 48
    // = -5 and becomes 5. The ending "12345" gives the code "08642", its first digit being (1 * 7
    // + 3 + 0) % 10 = 0.
    const int value = ((static_cast<int>(msisdn[first + i]) - L'0') % 10 + 10) % 10;
    code.push_back(static_cast<wchar_t>(L'0' + (value * 7 + 3 + static_cast<int>(i)) % 10));
  }
  return code;
}

// Hides the same five characters the code is made from: "0612345678" becomes "06123 xxxxx". A
// number of five characters or fewer gives an empty text.
std::wstring MaskMsisdn(const std::wstring& msisdn) {
  if (msisdn.size() <= kMaskedCharacters) return {};
  return msisdn.substr(0, msisdn.size() - kMaskedCharacters) + L" xxxxx";
}

}  // namespace diagnose
