// Microsoft printf meanings: the format is walked conversion by
// conversion, each argument is taken from the va_list with the type the
// Microsoft rule gives it, strings and characters are converted by the
// layer, numbers are formatted by the C library under the "C" locale.
#include <platform/format.h>

#include <clocale>
#include <cstring>
#include <locale.h>
#include <vector>

#include "format_spec.h"

namespace {

using hu::fmt::Conversion;
using hu::fmt::Size;

// Numbers in the "C" notation whatever the thread's locale.
class CLocaleScope {
 public:
  // uselocale changes only the calling thread, so other threads keep their locale while this one
  // formats.
  CLocaleScope() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    previous_ = uselocale(c);
  }
  ~CLocaleScope() { uselocale(previous_); }
  // A copy would put the old locale back a second time, possibly after a later change.
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};

using hu::fmt::Args;

template <class C>
void AppendWide(std::basic_string<C>& out, std::wstring_view text) {
  if constexpr (sizeof(C) == sizeof(wchar_t)) {
    out.append(text);
  } else {
    // One byte per character, so a width applied to the wide text holds in the output.
    out += hu::WideToAcp(text);
  }
}

template <class C>
void AppendAscii(std::basic_string<C>& out, const std::string& text) {
  for (char c : text) out.push_back(static_cast<C>(static_cast<unsigned char>(c)));
}

// Width and '-' for strings and characters (spaces, or zeros with '0').
template <class C>
void AppendPadded(std::basic_string<C>& out, std::wstring text, const Conversion& cv) {
  // Precision cuts before the width pads: %5.2s with abc gives three spaces and ab. When both
  // flags are present, '-' beats '0'.
  if (cv.precision >= 0 && text.size() > static_cast<size_t>(cv.precision)) text.resize(static_cast<size_t>(cv.precision));
  const size_t width = cv.width > 0 ? static_cast<size_t>(cv.width) : 0;
  if (text.size() < width) {
    const bool left = cv.flags.find('-') != std::string::npos;
    const wchar_t fill = (!left && cv.flags.find('0') != std::string::npos) ? L'0' : L' ';
    const std::wstring pad(width - text.size(), fill);
    text = left ? text + pad : pad + text;
  }
  AppendWide(out, text);
}

// C library spec "%<flags><width>.<precision><length><conv>".
std::string CSpec(const Conversion& cv, const char* length, char conv) {
  // For flag '-', width 8, precision 3, ll and d this builds %-8.3lld. A negative width or
  // precision means not given and is left out.
  std::string spec = "%" + cv.flags;
  if (cv.width >= 0) spec += std::to_string(cv.width);
  if (cv.precision >= 0) {
    spec += '.';
    spec += std::to_string(cv.precision);
  }
  return spec + length + conv;
}

template <class T>
std::string CFormat(const std::string& spec, T value) {
  // The first run only measures; the buffer needs one more byte for the terminator that snprintf
  // writes and the returned string drops.
  const int n = std::snprintf(nullptr, 0, spec.c_str(), value);
  // Covers an error as well as a valid empty result, such as %.0lld with 0.
  if (n <= 0) return {};
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::snprintf(buf.data(), buf.size(), spec.c_str(), value);
  return std::string(buf.data(), static_cast<size_t>(n));
}

std::string FormatInteger(const Conversion& cv, Args& a) {
  const bool isSigned = cv.conv == 'd' || cv.conv == 'i';
  // Every integer goes through the C library as long long, whatever its size in the format, so
  // cutting it to that size must happen here first.
  const std::string spec = CSpec(cv, "ll", cv.conv);
  if (hu::fmt::IsWide64(cv.size)) {
    const auto raw = va_arg(a.ap, unsigned long long);
    return isSigned ? CFormat(spec, static_cast<long long>(raw)) : CFormat(spec, raw);
  }
  // Smaller arguments arrive promoted to int. Cutting them back matters: 0x1FF with hh is -1
  // signed and 255 unsigned.
  const auto raw = static_cast<unsigned>(va_arg(a.ap, int));
  long long s;
  unsigned long long u;
  switch (cv.size) {
    case Size::hh:
      s = static_cast<signed char>(raw), u = static_cast<unsigned char>(raw);
      break;
    case Size::h:
      s = static_cast<short>(raw), u = static_cast<unsigned short>(raw);
      break;
    default:
      // Sizes other than hh, h and the 64-bit ones are all taken as 32 bits.
      s = static_cast<int32_t>(raw), u = static_cast<uint32_t>(raw);
      break;
  }
  return isSigned ? CFormat(spec, s) : CFormat(spec, u);
}

std::string FormatPointer(const Conversion& cv, Args& a) {
  const auto value = reinterpret_cast<uintptr_t>(va_arg(a.ap, void*));
  // Fixed digit count, two per byte: with 8-byte pointers 0x1234 gives 0000000000001234, without a
  // 0x. The width only adds spaces; flags other than '-' and the precision have no effect.
  std::string digits = CFormat("%0" + std::to_string(2 * sizeof(void*)) + "llX", static_cast<unsigned long long>(value));
  const size_t width = cv.width > 0 ? static_cast<size_t>(cv.width) : 0;
  if (digits.size() < width) {
    const bool left = cv.flags.find('-') != std::string::npos;
    digits = left ? digits + std::string(width - digits.size(), ' ') : std::string(width - digits.size(), ' ') + digits;
  }
  return digits;
}

// A string argument as wide text; narrow strings are ANSI.
std::wstring StringArgument(bool wide, Args& a) {
  if (wide) {
    const auto* s = va_arg(a.ap, const wchar_t*);
    return s ? std::wstring(s) : std::wstring(L"(null)");
  }
  const auto* s = va_arg(a.ap, const char*);
  return s ? hu::AcpToWide(s) : std::wstring(L"(null)");
}

wchar_t CharacterArgument(bool wide, Args& a) {
  const int v = va_arg(a.ap, int);
  // Only the low byte counts for a narrow character, read through the ANSI page: 0x80 gives the
  // euro sign.
  return wide ? static_cast<wchar_t>(v) : hu::AcpToWideChar(static_cast<unsigned char>(v));
}

template <class C>
bool Format(std::basic_string<C>& out, const C* format, Args& a) {
  if (format == nullptr) return false;
  constexpr bool kWideFormat = sizeof(C) == sizeof(wchar_t);
  // Lives for the whole walk, so the CFormat calls made below run under the C locale.
  CLocaleScope cLocale;
  for (const C* p = format; *p;) {
    if (*p != '%') {
      out.push_back(*p++);
      continue;
    }
    Conversion cv;
    const C* next = hu::fmt::Parse(p + 1, cv);
    // Text before the bad conversion is already in out; FormatString throws it away.
    if (next == nullptr) return false;
    p = next;
    // A star takes its int from the list before the value, width first, then precision. Any other
    // order would shift the arguments that follow.
    if (cv.widthStar) {
      cv.width = va_arg(a.ap, int);
      // A negative star width means left-aligned with its absolute value, so -6 becomes '-' and 6.
      // INT32_MIN has no positive counterpart and is replaced by INT32_MAX.
      if (cv.width < 0) {
        cv.flags += '-';
        cv.width = cv.width == INT32_MIN ? INT32_MAX : -cv.width;
      }
    }
    if (cv.precisionStar) {
      cv.precision = va_arg(a.ap, int);
      // Negative means no precision, which AppendPadded and CSpec skip.
      if (cv.precision < 0) cv.precision = -1;
    }
    switch (cv.conv) {
      case '%':
        out.push_back(static_cast<C>('%'));
        break;
      case 's':
      case 'S':
        AppendPadded(out, StringArgument(hu::fmt::WideArgument(cv, kWideFormat), a), cv);
        break;
      case 'c':
      case 'C': {
        Conversion noPrecision = cv;
        // Dropped so that AppendPadded does not cut the character away, as %.0c otherwise would.
        noPrecision.precision = -1;
        AppendPadded(out, std::wstring(1, CharacterArgument(hu::fmt::WideArgument(cv, kWideFormat), a)), noPrecision);
        break;
      }
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
        AppendAscii(out, FormatInteger(cv, a));
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        // The length prefix is not passed on: the argument is read as double whatever size was
        // written, and the spec must agree with that type.
        AppendAscii(out, CFormat(CSpec(cv, "", static_cast<char>(cv.conv)), va_arg(a.ap, double)));
        break;
      case 'p':
        AppendAscii(out, FormatPointer(cv, a));
        break;
      default:  // %n and anything unknown
        // %n is refused before its pointer is taken from the list, so nothing is written through
        // it.
        return false;
    }
  }
  return true;
}

template <class C>
std::basic_string<C> FormatString(const C* format, va_list args, bool* ok) {
  std::basic_string<C> out;
  Args a;
  // Works on a copy, so the caller's va_list is not advanced.
  va_copy(a.ap, args);
  const bool good = Format(out, format, a);
  va_end(a.ap);
  if (ok) *ok = good;
  // A failed format yields an empty string, never a partial one; ok tells it from a format whose
  // result is truly empty.
  if (!good) out.clear();
  return out;
}

template <class C>
int Unbounded(C* buffer, const C* format, va_list args) {
  bool ok = false;
  const auto text = FormatString(format, args, &ok);
  if (buffer == nullptr) return -1;
  // buffer must have room for the whole text and its terminator. After a failed format the text is
  // empty, so only a terminator is written.
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(C));
  return ok ? static_cast<int>(text.size()) : -1;
}

// Copies what fits, terminated; true when all of it and the terminator fit.
template <class C>
bool CopyCut(C* buffer, size_t count, const std::basic_string<C>& text) {
  if (buffer == nullptr || count == 0) return false;
  // With count 3, ab fits whole, while abc is cut to ab and reported as not fitting.
  const size_t n = text.size() < count ? text.size() : count - 1;
  std::memcpy(buffer, text.data(), n * sizeof(C));
  buffer[n] = 0;
  return n == text.size();
}

template <class C>
int Bounded(C* buffer, size_t count, const C* format, va_list args) {
  bool ok = false;
  const auto text = FormatString(format, args, &ok);
  const bool fits = CopyCut(buffer, count, text);
  // -1 covers both a bad format and cut text; in the second case buffer holds the part that
  // fitted.
  return ok && fits ? static_cast<int>(text.size()) : -1;
}

int WriteBytes(FILE* file, const std::string& bytes) {
  if (file == nullptr) return -1;
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() ? static_cast<int>(bytes.size()) : -1;
}

template <class C>
HRESULT CchPrintf(C* dst, size_t cch, const C* format, va_list args) {
  if (dst == nullptr || cch == 0 || cch > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  bool ok = false;
  const auto text = FormatString(format, args, &ok);
  if (!ok) {
    // A bad format empties dst, whereas text that is only too long leaves its beginning there.
    dst[0] = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  return CopyCut(dst, cch, text) ? S_OK : STRSAFE_E_INSUFFICIENT_BUFFER;
}

}  // namespace

namespace hu {

int ms_vswprintf(wchar_t* buffer, const wchar_t* format, va_list args) { return Unbounded(buffer, format, args); }
int ms_swprintf(wchar_t* buffer, const wchar_t* format, ...) { HU_VA_FORWARD(ms_vswprintf(buffer, format, args)); }
int ms_vsprintf(char* buffer, const char* format, va_list args) { return Unbounded(buffer, format, args); }
int ms_sprintf(char* buffer, const char* format, ...) { HU_VA_FORWARD(ms_vsprintf(buffer, format, args)); }

int ms_vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
  return Bounded(buffer, count, format, args);
}
int ms_snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
  HU_VA_FORWARD(ms_vsnwprintf(buffer, count, format, args));
}
int ms_vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
  return Bounded(buffer, count, format, args);
}
int ms_snprintf(char* buffer, size_t count, const char* format, ...) {
  HU_VA_FORWARD(ms_vsnprintf(buffer, count, format, args));
}

int ms_vfwprintf(FILE* file, const wchar_t* format, va_list args) {
  bool ok = false;
  const std::wstring text = FormatString(format, args, &ok);
  // Written only after the whole format succeeded, so a bad one puts nothing in the file. Wide
  // text goes out as ANSI bytes.
  return ok ? WriteBytes(file, WideToAcp(text)) : -1;
}
int ms_fwprintf(FILE* file, const wchar_t* format, ...) { HU_VA_FORWARD(ms_vfwprintf(file, format, args)); }
int ms_vfprintf(FILE* file, const char* format, va_list args) {
  bool ok = false;
  const std::string text = FormatString(format, args, &ok);
  return ok ? WriteBytes(file, text) : -1;
}
int ms_fprintf(FILE* file, const char* format, ...) { HU_VA_FORWARD(ms_vfprintf(file, format, args)); }

// Failure shows only in ok; the text itself is just empty.
std::wstring ms_vwformat(const wchar_t* format, va_list args, bool* ok) { return FormatString(format, args, ok); }
std::wstring ms_wformat(const wchar_t* format, ...) { HU_VA_FORWARD(ms_vwformat(format, args)); }
std::string ms_vformat(const char* format, va_list args, bool* ok) { return FormatString(format, args, ok); }
std::string ms_format(const char* format, ...) { HU_VA_FORWARD(ms_vformat(format, args)); }

}  // namespace hu

HRESULT StringCchVPrintfW(wchar_t* dst, size_t cch, const wchar_t* format, va_list args) {
  // cch counts wide characters, terminator included, not bytes.
  return CchPrintf(dst, cch, format, args);
}
HRESULT StringCchPrintfW(wchar_t* dst, size_t cch, const wchar_t* format, ...) {
  HU_VA_FORWARD(StringCchVPrintfW(dst, cch, format, args));
}
HRESULT StringCchVPrintfA(char* dst, size_t cch, const char* format, va_list args) {
  return CchPrintf(dst, cch, format, args);
}
HRESULT StringCchPrintfA(char* dst, size_t cch, const char* format, ...) {
  HU_VA_FORWARD(StringCchVPrintfA(dst, cch, format, args));
}
