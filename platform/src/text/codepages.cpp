// The ANSI code page (Windows-1252, fixed) and the Win32 code-page
// conversions over it and UTF-8.
#include <platform/text.h>

#include <cstring>

namespace hu {

namespace {

// 0x80-0x9F; the five bytes without a character map to the C1 control of
// the same value, as Win32 does.
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

// Only 0x80-0x9F needs the table: 0x80 gives U+20AC. Every other byte equals its code point, so
// 0xE9 gives U+00E9.
wchar_t AcpToWideChar(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return static_cast<wchar_t>(kHigh1252[byte - 0x80]);
  return static_cast<wchar_t>(byte);
}

// Inverse of AcpToWideChar. Code points 0x80-0x9F do not pass the first test because most of those
// bytes mean other characters: U+0081 is found in the table and gives 0x81, U+0080 is not and
// gives no byte.
std::optional<unsigned char> WideCharToAcp(wchar_t ch) {
  if ((ch >= 0 && ch < 0x80) || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<unsigned char>(ch);
  for (int i = 0; i < 32; ++i) {
    if (static_cast<wchar_t>(kHigh1252[i]) == ch) return static_cast<unsigned char>(0x80 + i);
  }
  return std::nullopt;
}

std::wstring AcpToWide(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (char c : text) out.push_back(AcpToWideChar(static_cast<unsigned char>(c)));
  return out;
}

// One byte per wide character, so the length never changes; the substitute fills in for characters
// outside the code page.
std::string WideToAcp(std::wstring_view text, char substitute) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t ch : text) {
    const auto b = WideCharToAcp(ch);
    out.push_back(b ? static_cast<char>(*b) : substitute);
  }
  return out;
}

}  // namespace hu

namespace {

// The OEM and thread code pages are treated as 1252 too, matching the fixed ANSI page.
bool IsAcp(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP || codePage == 1252;
}

// Copies a converted text under the Win32 output rules.
template <class Char>
int Deliver(const std::basic_string<Char>& converted, Char* dst, int dstSize) {
  const int needed = static_cast<int>(converted.size());
  // Size 0 asks for the length only, and must be tested before the comparison below, which would
  // report the text as too long.
  if (dstSize == 0) return needed;
  if (needed > dstSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // No terminator is added; the copy ends with one only if the source did. A buffer that is too
  // short was left untouched above.
  std::memcpy(dst, converted.data(), converted.size() * sizeof(Char));
  return needed;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes, LPWSTR dst, int dstChars) {
  // Zero doubles as the failure result, so empty input is refused instead of being answered with
  // 0. A null destination is allowed only with size 0, the length query.
  if (src == nullptr || srcBytes == 0 || srcBytes < -1 || dstChars < 0 || (dstChars > 0 && dst == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // -1: the terminator belongs to the text and is converted with it.
  const std::string_view in(src, srcBytes == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcBytes));
  std::wstring out;
  if (IsAcp(codePage)) {
    // Flags are not looked at on this path; only UTF-8 checks them.
    out = hu::AcpToWide(in);
  } else if (codePage == CP_UTF8) {
    if ((flags & ~DWORD(MB_ERR_INVALID_CHARS)) != 0) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    auto decoded = hu::Utf8ToWide(in, (flags & MB_ERR_INVALID_CHARS) ? hu::Utf8Mode::Strict : hu::Utf8Mode::Replace);
    if (!decoded) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    out = std::move(*decoded);
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Deliver(out, dst, dstChars);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcChars, LPSTR dst, int dstBytes,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (src == nullptr || srcChars == 0 || srcChars < -1 || dstBytes < 0 || (dstBytes > 0 && dst == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1, L"Hi" becomes three characters, so the length returned counts the terminator.
  const std::wstring_view in(src, srcChars == -1 ? std::wcslen(src) + 1 : static_cast<size_t>(srcChars));
  std::string out;
  if (IsAcp(codePage)) {
    bool used = false;
    const char substitute = defaultChar ? *defaultChar : '?';
    out.reserve(in.size());
    // WideToAcp would give the same bytes but cannot tell whether a substitute was needed, which
    // usedDefaultChar reports.
    for (wchar_t ch : in) {
      const auto b = hu::WideCharToAcp(ch);
      used = used || !b;
      out.push_back(b ? static_cast<char>(*b) : substitute);
    }
    // Set before Deliver runs, so the caller gets it for a length query or a short buffer as well.
    if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
  } else if (codePage == CP_UTF8) {
    // Win32 refuses a default character for UTF-8.
    if (defaultChar != nullptr || usedDefaultChar != nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if ((flags & ~DWORD(WC_ERR_INVALID_CHARS)) != 0) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    auto encoded = hu::WideToUtf8(in, (flags & WC_ERR_INVALID_CHARS) ? hu::Utf8Mode::Strict : hu::Utf8Mode::Replace);
    if (!encoded) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    out = std::move(*encoded);
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Deliver(out, dst, dstBytes);
}
