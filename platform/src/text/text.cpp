// UTF-16LE and UTF-8 conversions of wide (wchar_t, one code point each) text.
#include <platform/text.h>

#include <algorithm>
#include <cstring>

namespace hu {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The surrogate range is excluded because those values only have meaning as halves of a UTF-16
// pair.
bool IsScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

char32_t Scalar(wchar_t ch) {
  const auto c = static_cast<char32_t>(ch);
  return IsScalar(c) ? c : kReplacement;
}

// Passes each unit to put, so the string and byte outputs share one encoder. Values that aren't
// scalars come out as U+FFFD.
template <class Sink>
void EncodeUtf16(std::wstring_view text, Sink&& put) {
  for (wchar_t ch : text) {
    const char32_t c = Scalar(ch);
    if (c < 0x10000) {
      put(static_cast<char16_t>(c));
    } else {
      // The 20 bits left after subtracting 0x10000 are split ten and ten. U+1F600 leaves 0xF600,
      // which gives the units 0xD83D and 0xDE00.
      const char32_t v = c - 0x10000;
      put(static_cast<char16_t>(0xD800 + (v >> 10)));
      put(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
}

// Decodes UTF-16 units given by `at(i)`, i < n.
template <class At>
std::wstring DecodeUtf16(size_t n, At&& at) {
  std::wstring out;
  // Each unit yields at most one character, so n is enough and the string never regrows.
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const char16_t u = at(i);
    // A high surrogate in the last position has no partner to look at; the bound keeps at(i + 1)
    // inside the input.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      const char16_t low = at(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.push_back(static_cast<wchar_t>(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00)));
        ++i;
        continue;
      }
    }
    // A surrogate without its partner becomes U+FFFD and uses up one unit only, so whatever
    // follows a lone high half is still decoded by itself.
    out.push_back(u >= 0xD800 && u <= 0xDFFF ? static_cast<wchar_t>(kReplacement) : static_cast<wchar_t>(u));
  }
  return out;
}

// One UTF-8 sequence at s[i]: the scalar and its length, or length 0 when
// ill-formed (then the caller skips one byte).
struct Decoded {
  char32_t value;
  size_t length;
};

// Expects i < s.size(). The lead byte sets the length, the first payload bits and the smallest
// value that length may carry; each further byte adds six bits. E2 82 AC goes from 0x2 to 0x82 to
// 0x20AC.
Decoded DecodeUtf8At(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  size_t len;
  char32_t v;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, v = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, v = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, v = b0 & 0x07, min = 0x10000;
  } else {
    // These are continuation bytes (80 to BF), C0 and C1, which could only start overlong forms,
    // and F5 upwards, which would exceed U+10FFFF.
    return {0, 0};
  }
  if (i + len > s.size()) return {0, 0};
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {0, 0};
    v = (v << 6) | (b & 0x3F);
  }
  // min refuses overlong forms, such as E0 80 80 for zero, and IsScalar refuses encoded surrogates
  // such as ED A0 80.
  if (v < min || !IsScalar(v)) return {0, 0};
  return {v, len};
}

// Expects a scalar value, which WideToUtf8 ensures by passing the result of Scalar. U+20AC takes
// the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::u16string ToUtf16LE(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  EncodeUtf16(text, [&](char16_t u) { out.push_back(u); });
  return out;
}

std::wstring FromUtf16LE(std::u16string_view text) {
  return DecodeUtf16(text.size(), [&](size_t i) { return text[i]; });
}

// units is the size of dst in 16-bit units, terminator included; the result leaves the terminator
// out. Longer text is cut to fit.
size_t ToUtf16LE(std::wstring_view text, void* dst, size_t units) {
  if (dst == nullptr || units == 0) return 0;
  auto* bytes = static_cast<uint8_t*>(dst);
  // Clearing the whole buffer supplies the terminator and a zero tail, so the loop below writes
  // only text. It happens before text is read, so text must not lie inside dst.
  std::memset(bytes, 0, units * 2);
  const std::u16string u = ToUtf16LE(text);
  size_t n = std::min(u.size(), units - 1);
  // Never keep the high half of a pair without its low half.
  if (n > 0 && n < u.size() && u[n - 1] >= 0xD800 && u[n - 1] <= 0xDBFF) --n;
  for (size_t i = 0; i < n; ++i) {
    // Writing byte by byte gives little-endian order on any host and puts no alignment demand on
    // dst.
    bytes[2 * i] = static_cast<uint8_t>(u[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(u[i] >> 8);
  }
  return n;
}

// Reads up to the first zero unit, or units of them if there is none, so src needs no terminator
// when it is full.
std::wstring FromUtf16LE(const void* src, size_t units) {
  if (src == nullptr) return {};
  const auto* bytes = static_cast<const uint8_t*>(src);
  auto at = [&](size_t i) { return static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
  size_t n = 0;
  while (n < units && at(n) != 0) ++n;
  return DecodeUtf16(n, at);
}

// Gives the bare text: no byte order mark and no terminator are added, and zero characters in the
// text are kept.
std::vector<uint8_t> ToUtf16LEBytes(std::wstring_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() * 2);
  EncodeUtf16(text, [&](char16_t u) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  });
  return out;
}

std::optional<std::wstring> Utf8ToWide(std::string_view text, Utf8Mode mode) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Decoded d = DecodeUtf8At(text, i);
    if (d.length == 0) {
      if (mode == Utf8Mode::Strict) return std::nullopt;
      // Replacement goes byte by byte: a sequence cut off after E2 82 yields two U+FFFD, one for
      // each byte.
      out.push_back(static_cast<wchar_t>(kReplacement));
      ++i;
      continue;
    }
    out.push_back(static_cast<wchar_t>(d.value));
    i += d.length;
  }
  return out;
}

// Dereferencing is sound because only Strict mode returns nullopt.
std::wstring Utf8ToWide(std::string_view text) { return *Utf8ToWide(text, Utf8Mode::Replace); }

std::optional<std::string> WideToUtf8(std::wstring_view text, Utf8Mode mode) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t ch : text) {
    // This test must come before Scalar, which would turn the bad value into U+FFFD and hide it
    // from Strict mode.
    if (!IsScalar(static_cast<char32_t>(ch)) && mode == Utf8Mode::Strict) return std::nullopt;
    AppendUtf8(out, Scalar(ch));
  }
  return out;
}

std::string WideToUtf8(std::wstring_view text) { return *WideToUtf8(text, Utf8Mode::Replace); }

}  // namespace hu
