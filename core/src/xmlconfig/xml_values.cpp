// Conversions with the Microsoft C library's meanings. The host library
// differs (64-bit long, hexadecimal and "inf" in wcstod, a locale decimal
// point), so these read the text themselves or go through the layer.
#include <tqv/xml_values.h>

#include <platform/text.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <locale.h>
#include <string>

// Converts XML text into fixed-size fields, integers, reals and hexadecimal words. XmlToInteger,
// XmlToReal and XmlToHex first pass the text through CopyXmlText into a local buffer, so null
// reads as empty and overlong text is cut before conversion. Reals then go through MsWcstod, which
// gathers plain decimal characters for StrtodC, and hexadecimal text goes through CopyToNarrow.
void CopyXmlText(wchar_t* dst, size_t chars, const wchar_t* text) {
  if (dst == nullptr || chars == 0) return;
  size_t n = 0;
  if (text != nullptr) {
    // One place is kept for the terminator: with chars 4, "abcde" is stored as "abc".
    while (n + 1 < chars && text[n] != L'\0') {
      dst[n] = text[n];
      ++n;
    }
  }
  for (size_t i = n; i < chars; ++i) dst[i] = L'\0';
}

LONG XmlToInteger(const wchar_t* text) {
  wchar_t scratch[kXmlTextChars];
  CopyXmlText(scratch, text);
  return _wtol(scratch);
}

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

// strtod of the "C" locale, whatever the process locale is.
double StrtodC(const char* text) {
  // Created on the first call and kept for all later ones.
  static locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(text, nullptr, c);
}

}  // namespace

// Without any digit the result is 0 and end stays at the start of the text, even if blanks or a
// sign were passed. "0x10" stops at the x and gives 0.
double MsWcstod(const wchar_t* text, wchar_t** end) {
  if (end != nullptr) *end = const_cast<wchar_t*>(text);
  if (text == nullptr) return 0.0;
  const wchar_t* p = text;
  while (IsBlank(*p)) ++p;
  std::string number;
  if (*p == L'+' || *p == L'-') number += static_cast<char>(*p++);
  size_t digits = 0;
  while (IsDigit(*p)) {
    number += static_cast<char>(*p++);
    ++digits;
  }
  if (*p == L'.') {
    number += '.';
    ++p;
    while (IsDigit(*p)) {
      number += static_cast<char>(*p++);
      ++digits;
    }
  }
  if (digits == 0) return 0.0;
  if (*p == L'e' || *p == L'E') {
    // The exponent is looked at ahead of p and taken only if a digit follows: "2e+" gives 2 with
    // end at the e, "2e+3" gives 2000.
    const wchar_t* q = p + 1;
    std::string exponent = "e";
    if (*q == L'+' || *q == L'-') exponent += static_cast<char>(*q++);
    if (IsDigit(*q)) {
      while (IsDigit(*q)) exponent += static_cast<char>(*q++);
      number += exponent;
      p = q;
    }
  }
  if (end != nullptr) *end = const_cast<wchar_t*>(p);
  return StrtodC(number.c_str());
}

double XmlToReal(const wchar_t* text) {
  wchar_t scratch[kXmlTextChars];
  CopyXmlText(scratch, text);
  return MsWcstod(scratch, nullptr);
}

DWORD XmlToHex(const wchar_t* text) {
  wchar_t scratch[kXmlTextChars];
  CopyXmlText(scratch, text);
  char narrow[kXmlTextChars];
  // Text that cannot be converted to narrow characters reads as 0.
  if (!CopyToNarrow(narrow, sizeof narrow, scratch)) return 0;
  return hu::strtoul(narrow, nullptr, 16);
}

bool XmlIsKeyword(const wchar_t* text, const wchar_t* keyword) {
  if (text == nullptr || keyword == nullptr) return false;
  return std::wcscmp(text, keyword) == 0;
}

bool CopyToNarrow(char* buffer, size_t size, const wchar_t* text) {
  if (buffer == nullptr || size == 0) return false;
  std::memset(buffer, 0, size);
  if (text == nullptr) return false;
  int bytes = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
  // Length -1 includes the terminator, so even an empty text converts to one byte and counts as
  // success.
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, bytes, nullptr, nullptr) > 0) return true;
  std::memset(buffer, 0, size);  // no half-converted text stays behind
  return false;
}
