// The C-runtime helpers the system uses on text, with the Windows names,
// 32-bit widths and "C" locale rules whatever the host locale.
#include <platform/text.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <locale.h>

namespace {

constexpr int kEinval = 22;
constexpr int kErange = 34;

template <class C>
bool IsBlank(C c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <class C>
int DigitValue(C c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a') + 10;
  if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A') + 10;
  // 99 is above the largest base, 36, so the digit loop stops at any other character, the
  // terminator included.
  return 99;
}

// What strtoul/strtol share: blanks, sign, base prefix, digits. The
// magnitude saturates at `limit`.
struct Parsed {
  uint64_t magnitude = 0;
  bool negative = false;
  bool overflow = false;
  // False when no digit was read; end then stays at the start of the text.
  bool any = false;
};

template <class C>
Parsed ParseInteger(const C* text, C** end, int base, uint64_t limit) {
  Parsed p;
  // Set first, so refused arguments and text without digits leave end at the very start, before
  // any blanks or sign.
  if (end) *end = const_cast<C*>(text);
  if (text == nullptr || base < 0 || base == 1 || base > 36) return p;
  const C* s = text;
  while (IsBlank(*s)) ++s;
  if (*s == '+' || *s == '-') p.negative = (*s++ == '-');
  // The prefix counts only if a hex digit follows: 0x1F skips to 1F, while 0xg reads the single
  // digit 0 and ends at the x. Each test runs only if the one before matched, so the look-ahead
  // never passes the terminator.
  if ((base == 0 || base == 16) && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && DigitValue(s[2]) < 16) {
    s += 2;
    base = 16;
  } else if (base == 0) {
    base = s[0] == '0' ? 8 : 10;
  }
  for (; DigitValue(*s) < base; ++s) {
    p.any = true;
    // Cannot wrap in 64 bits: the callers' limits fit in 32 bits and the base is at most 36.
    const uint64_t next = p.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(DigitValue(*s));
    if (p.overflow || next > limit) {
      // Digits past the limit are still consumed, so end lands after the whole number.
      p.overflow = true;
      p.magnitude = limit;
    } else {
      p.magnitude = next;
    }
  }
  if (p.any && end) *end = const_cast<C*>(s);
  return p;
}

template <class C>
ULONG StrToUl(const C* text, C** end, int base) {
  const Parsed p = ParseInteger(text, end, base, 0xFFFFFFFFull);
  if (p.overflow) return 0xFFFFFFFFu;
  const auto v = static_cast<ULONG>(p.magnitude);
  // A minus sign wraps modulo 2^32: -1 gives 0xFFFFFFFF. Overflow was answered above, whatever the
  // sign.
  return p.negative ? static_cast<ULONG>(0u - v) : v;
}

template <class C>
LONG StrToL(const C* text, C** end, int base) {
  // The limit is one above the largest positive LONG so that -2147483648 parses without overflow.
  // It is answered as INT32_MIN directly, since 0x80000000 has no positive LONG to negate; the
  // same magnitude without a sign gives INT32_MAX.
  const Parsed p = ParseInteger(text, end, base, 0x80000000ull);
  if (p.negative) return p.magnitude >= 0x80000000ull ? INT32_MIN : -static_cast<LONG>(p.magnitude);
  return p.magnitude > 0x7FFFFFFFull ? INT32_MAX : static_cast<LONG>(p.magnitude);
}

locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

double AsciiToDouble(const char* text) {
  if (text == nullptr) return 0.0;
  // strtod follows the current locale's decimal point; passing the C locale keeps 1.5 readable
  // under a host locale that writes 1,5.
  return strtod_l(text, nullptr, CLocale());
}

template <class C>
C Lower(C c) {
  // ASCII letters only; accented ones pass unchanged, so their two cases compare as different.
  return (c >= 'A' && c <= 'Z') ? static_cast<C>(c - 'A' + 'a') : c;
}

template <class C>
C Upper(C c) {
  return (c >= 'a' && c <= 'z') ? static_cast<C>(c - 'a' + 'A') : c;
}

template <class C>
int CompareNoCase(const C* a, const C* b, size_t count) {
  using U = std::make_unsigned_t<C>;
  for (size_t i = 0; i < count; ++i) {
    // Unsigned, so that char values of 0x80 and up sort after ASCII where char is signed.
    const auto x = static_cast<U>(Lower(a[i]));
    const auto y = static_cast<U>(Lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
    // Both are equal here, so one zero ends both strings; this is what stops the calls made with
    // an unlimited count.
    if (x == 0) return 0;
  }
  return 0;
}

template <class C>
C* MapInPlace(C* text, C (*map)(C)) {
  if (text == nullptr) return text;
  for (C* p = text; *p; ++p) *p = map(*p);
  return text;
}

template <class C>
C* UnsignedToText(uint64_t value, bool negative, C* buffer, int radix) {
  if (buffer == nullptr) return buffer;
  if (radix < 2 || radix > 36) {
    buffer[0] = 0;
    return buffer;
  }
  // Room for 64 binary digits, the longest result. Digits are produced lowest first and copied out
  // backwards.
  C digits[66];
  int n = 0;
  do {
    const int d = static_cast<int>(value % static_cast<uint64_t>(radix));
    digits[n++] = static_cast<C>(d < 10 ? '0' + d : 'a' + d - 10);
    value /= static_cast<uint64_t>(radix);
  } while (value != 0);
  C* out = buffer;
  if (negative) *out++ = '-';
  while (n > 0) *out++ = digits[--n];
  *out = 0;
  return buffer;
}

template <class C>
C* SignedToText(int64_t value, C* buffer, int radix, uint64_t width_mask) {
  // Only radix 10 shows a sign. Elsewhere the two's complement bits are printed, cut to the
  // caller's width: -1 in radix 16 with the 32-bit mask gives ffffffff, not sixteen f's.
  // Subtracting from 0 in unsigned arithmetic also handles INT64_MIN, which has no positive
  // counterpart.
  if (radix == 10 && value < 0) return UnsignedToText(0ull - static_cast<uint64_t>(value), true, buffer, radix);
  return UnsignedToText(static_cast<uint64_t>(value) & width_mask, false, buffer, radix);
}

template <class C>
size_t BoundedLength(const C* text, size_t max) {
  size_t n = 0;
  while (n < max && text[n] != 0) ++n;
  return n;
}

template <class C>
errno_t CopyS(C* dst, size_t size, const C* src, size_t count) {
  if (dst == nullptr || size == 0) return kEinval;
  if (src == nullptr) {
    dst[0] = 0;
    return count == 0 ? 0 : kEinval;
  }
  // With _TRUNCATE the length need only be known up to size: reaching it already means the text
  // does not fit with its terminator.
  const size_t len = BoundedLength(src, count == _TRUNCATE ? size : count);
  if (len >= size) {
    if (count == _TRUNCATE) {
      // Size 4 and abcd keep abc plus the terminator. Without _TRUNCATE the same copy empties dst
      // and returns kErange instead.
      std::memcpy(dst, src, (size - 1) * sizeof(C));
      dst[size - 1] = 0;
      return STRUNCATE;
    }
    dst[0] = 0;
    return kErange;
  }
  std::memcpy(dst, src, len * sizeof(C));
  dst[len] = 0;
  return 0;
}

template <class C>
errno_t CatS(C* dst, size_t size, const C* src) {
  if (dst == nullptr || size == 0) return kEinval;
  const size_t used = BoundedLength(dst, size);
  // used == size means dst has no terminator within its size, so there is no end to append to.
  if (src == nullptr || used == size) {
    dst[0] = 0;
    return kEinval;
  }
  // Count -2 means no practical limit yet differs from _TRUNCATE, so a text that does not fit
  // fails instead of being cut. CopyS then empties only the tail, and the next line clears the
  // whole of dst.
  const errno_t rc = CopyS(dst + used, size - used, src, static_cast<size_t>(-2));
  if (rc != 0) dst[0] = 0;
  return rc;
}

template <class C>
HRESULT CchCopy(C* dst, size_t cch, const C* src, size_t count) {
  if (dst == nullptr || cch == 0 || cch > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  if (src == nullptr) {
    dst[0] = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  const size_t len = BoundedLength(src, count);
  // Unlike the failing case of CopyS, too long a text is cut and still reported: cch 4 and abcdef
  // leave abc and the insufficient-buffer code.
  const size_t n = len < cch ? len : cch - 1;
  std::memmove(dst, src, n * sizeof(C));
  dst[n] = 0;
  return n == len ? S_OK : STRSAFE_E_INSUFFICIENT_BUFFER;
}

template <class C>
HRESULT CchCat(C* dst, size_t cch, const C* src) {
  if (dst == nullptr || cch == 0 || cch > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  const size_t used = BoundedLength(dst, cch);
  if (used == cch || src == nullptr) return STRSAFE_E_INVALID_PARAMETER;
  // The remaining room includes the terminator of dst, which the first copied character
  // overwrites. An append that is too long keeps what fits.
  return CchCopy(dst + used, cch - used, src, static_cast<size_t>(-1));
}

template <class C>
HRESULT CchLength(const C* text, size_t max, size_t* length) {
  if (length) *length = 0;
  if (text == nullptr || max == 0 || max > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  const size_t n = BoundedLength(text, max);
  // No terminator was found within max, so the text is refused and length stays 0.
  if (n == max) return STRSAFE_E_INVALID_PARAMETER;
  if (length) *length = n;
  return S_OK;
}

}  // namespace

namespace hu {

ULONG strtoul(const char* text, char** end, int base) { return StrToUl(text, end, base); }
ULONG wcstoul(const wchar_t* text, wchar_t** end, int base) { return StrToUl(text, end, base); }
LONG strtol(const char* text, char** end, int base) { return StrToL(text, end, base); }
LONG wcstol(const wchar_t* text, wchar_t** end, int base) { return StrToL(text, end, base); }
LONG atol(const char* text) { return StrToL(text, static_cast<char**>(nullptr), 10); }
int atoi(const char* text) { return StrToL(text, static_cast<char**>(nullptr), 10); }
double atof(const char* text) { return AsciiToDouble(text); }

}  // namespace hu

LONG _wtol(const wchar_t* text) { return StrToL(text, static_cast<wchar_t**>(nullptr), 10); }
int _wtoi(const wchar_t* text) { return StrToL(text, static_cast<wchar_t**>(nullptr), 10); }

double _wtof(const wchar_t* text) {
  if (text == nullptr) return 0.0;
  // Only ASCII can belong to a number; the rest ends it.
  std::string ascii;
  for (const wchar_t* p = text; *p > 0 && *p < 0x80; ++p) ascii.push_back(static_cast<char>(*p));
  return AsciiToDouble(ascii.c_str());
}

int _wcsicmp(const wchar_t* a, const wchar_t* b) { return CompareNoCase(a, b, static_cast<size_t>(-1)); }
int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count) { return CompareNoCase(a, b, count); }
int _stricmp(const char* a, const char* b) { return CompareNoCase(a, b, static_cast<size_t>(-1)); }
int _strnicmp(const char* a, const char* b, size_t count) { return CompareNoCase(a, b, count); }

wchar_t* _wcsupr(wchar_t* text) { return MapInPlace(text, &Upper<wchar_t>); }
wchar_t* _wcslwr(wchar_t* text) { return MapInPlace(text, &Lower<wchar_t>); }
char* _strupr(char* text) { return MapInPlace(text, &Upper<char>); }
char* _strlwr(char* text) { return MapInPlace(text, &Lower<char>); }

// int and LONG are widened to 64 bits first, so the mask drops the sign-extended upper half.
wchar_t* _itow(int value, wchar_t* buffer, int radix) { return SignedToText(value, buffer, radix, 0xFFFFFFFFull); }
char* _itoa(int value, char* buffer, int radix) { return SignedToText(value, buffer, radix, 0xFFFFFFFFull); }
wchar_t* _ltow(LONG value, wchar_t* buffer, int radix) { return SignedToText(value, buffer, radix, 0xFFFFFFFFull); }
char* _ltoa(LONG value, char* buffer, int radix) { return SignedToText(value, buffer, radix, 0xFFFFFFFFull); }
wchar_t* _ultow(ULONG value, wchar_t* buffer, int radix) { return UnsignedToText(value, false, buffer, radix); }
char* _ultoa(ULONG value, char* buffer, int radix) { return UnsignedToText(value, false, buffer, radix); }
wchar_t* _i64tow(int64_t value, wchar_t* buffer, int radix) { return SignedToText(value, buffer, radix, ~0ull); }
wchar_t* _ui64tow(uint64_t value, wchar_t* buffer, int radix) { return UnsignedToText(value, false, buffer, radix); }

errno_t wcscpy_s(wchar_t* dst, size_t size, const wchar_t* src) { return CopyS(dst, size, src, static_cast<size_t>(-2)); }
// The caller's count reaches CopyS as it is, so _TRUNCATE asks for cutting here.
errno_t wcsncpy_s(wchar_t* dst, size_t size, const wchar_t* src, size_t count) { return CopyS(dst, size, src, count); }
errno_t wcscat_s(wchar_t* dst, size_t size, const wchar_t* src) { return CatS(dst, size, src); }
errno_t strcpy_s(char* dst, size_t size, const char* src) { return CopyS(dst, size, src, static_cast<size_t>(-2)); }
errno_t strncpy_s(char* dst, size_t size, const char* src, size_t count) { return CopyS(dst, size, src, count); }
errno_t strcat_s(char* dst, size_t size, const char* src) { return CatS(dst, size, src); }

HRESULT StringCchCopyW(wchar_t* dst, size_t cch, const wchar_t* src) { return CchCopy(dst, cch, src, static_cast<size_t>(-1)); }
HRESULT StringCchCopyA(char* dst, size_t cch, const char* src) { return CchCopy(dst, cch, src, static_cast<size_t>(-1)); }
HRESULT StringCchCopyNW(wchar_t* dst, size_t cch, const wchar_t* src, size_t count) { return CchCopy(dst, cch, src, count); }
HRESULT StringCchCatW(wchar_t* dst, size_t cch, const wchar_t* src) { return CchCat(dst, cch, src); }
HRESULT StringCchCatA(char* dst, size_t cch, const char* src) { return CchCat(dst, cch, src); }
HRESULT StringCchLengthW(const wchar_t* text, size_t max, size_t* length) { return CchLength(text, max, length); }
HRESULT StringCchLengthA(const char* text, size_t max, size_t* length) { return CchLength(text, max, length); }
