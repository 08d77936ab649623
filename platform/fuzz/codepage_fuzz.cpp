// The code-page conversions with any code page, flags and text. Beyond not
// crashing: the size a call reports is the size it then writes, a buffer
// one element short is refused with 122 and nothing is written past what
// was given, and text that converts without loss converts back unchanged.
#include <platform/win32.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <vector>

namespace {

constexpr UINT kCodePages[] = {CP_ACP, CP_OEMCP, CP_THREAD_ACP, 1252, CP_UTF8, 437, 1200, 65000};

void Check(bool ok) {
  if (!ok) std::abort();
}

// Reads the script: code page, flags, the source count rule, and options.
struct Script {
  const uint8_t* p;
  const uint8_t* end;
  uint8_t Octet() { return p < end ? *p++ : 0; }
  uint32_t Word() { return Octet() | Octet() << 8 | Octet() << 16 | static_cast<uint32_t>(Octet()) << 24; }
};

void MultiByte(UINT cp, DWORD flags, bool terminated, const std::vector<char>& text) {
  std::vector<char> src(text);
  if (terminated) src.push_back('\0');
  const int srcBytes = terminated ? -1 : static_cast<int>(src.size());
  SetLastError(0);
  const int needed = MultiByteToWideChar(cp, flags, src.data(), srcBytes, nullptr, 0);
  if (needed == 0) {
    Check(GetLastError() != 0);
    return;
  }
  std::vector<wchar_t> exact(static_cast<size_t>(needed));
  Check(MultiByteToWideChar(cp, flags, src.data(), srcBytes, exact.data(), needed) == needed);
  std::vector<wchar_t> shortBy1(static_cast<size_t>(needed - 1) + 1, L'#');  // one guard element
  SetLastError(0);
  if (needed > 1) {
    Check(MultiByteToWideChar(cp, flags, src.data(), srcBytes, shortBy1.data(), needed - 1) == 0);
    Check(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
  }
  Check(shortBy1.back() == L'#');
  // Windows-1252 and well-formed UTF-8 come back as they were.
  const bool strictUtf8 = cp == CP_UTF8 && (flags & MB_ERR_INVALID_CHARS);
  if (strictUtf8 || cp == CP_ACP || cp == 1252) {
    const int back = WideCharToMultiByte(cp, 0, exact.data(), needed, nullptr, 0, nullptr, nullptr);
    std::vector<char> again(static_cast<size_t>(back));
    Check(WideCharToMultiByte(cp, 0, exact.data(), needed, again.data(), back, nullptr, nullptr) == back);
    Check(again == src);
  }
}

void WideChar(UINT cp, DWORD flags, bool terminated, bool withDefault, bool askUsed, const std::vector<wchar_t>& text) {
  std::vector<wchar_t> src(text);
  if (terminated) src.push_back(L'\0');
  const int srcChars = terminated ? -1 : static_cast<int>(src.size());
  const char substitute = '*';
  BOOL used = 2;
  const char* def = withDefault ? &substitute : nullptr;
  BOOL* usedPtr = askUsed ? &used : nullptr;
  SetLastError(0);
  const int needed = WideCharToMultiByte(cp, flags, src.data(), srcChars, nullptr, 0, def, usedPtr);
  if (needed == 0) {
    Check(GetLastError() != 0);
    return;
  }
  std::vector<char> exact(static_cast<size_t>(needed));
  Check(WideCharToMultiByte(cp, flags, src.data(), srcChars, exact.data(), needed, def, usedPtr) == needed);
  std::vector<char> shortBy1(static_cast<size_t>(needed - 1) + 1, '#');
  if (needed > 1) {
    SetLastError(0);
    Check(WideCharToMultiByte(cp, flags, src.data(), srcChars, shortBy1.data(), needed - 1, def, usedPtr) == 0);
    Check(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
  }
  Check(shortBy1.back() == '#');
  // Text without substitutes converts back unchanged.
  if (askUsed && used == FALSE && cp != CP_UTF8) {
    const int back = MultiByteToWideChar(cp, 0, exact.data(), needed, nullptr, 0);
    std::vector<wchar_t> again(static_cast<size_t>(back));
    Check(MultiByteToWideChar(cp, 0, exact.data(), needed, again.data(), back) == back);
    Check(again == src);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Script s{data, data + size};
  const uint8_t pick = s.Octet();
  const UINT cp = pick & 0x80 ? s.Word() : kCodePages[pick % std::size(kCodePages)];
  const uint8_t how = s.Octet();
  // Mostly the flags the functions know, sometimes any.
  const DWORD flags = how & 0x80 ? s.Word() : (how & 1 ? MB_ERR_INVALID_CHARS : 0) | (how & 2 ? MB_PRECOMPOSED : 0);
  const bool terminated = how & 0x10, withDefault = how & 0x20, askUsed = how & 0x40;
  std::vector<char> narrow(reinterpret_cast<const char*>(s.p), reinterpret_cast<const char*>(s.end));
  if (terminated) narrow.erase(std::find(narrow.begin(), narrow.end(), '\0'), narrow.end());
  MultiByte(cp, flags, terminated, narrow);
  // The same octets as wide text: four to a character, any value.
  std::vector<wchar_t> wide((size_t(s.end - s.p)) / sizeof(wchar_t));
  if (!wide.empty()) std::memcpy(wide.data(), s.p, wide.size() * sizeof(wchar_t));
  if (terminated) wide.erase(std::find(wide.begin(), wide.end(), L'\0'), wide.end());
  const DWORD wideFlags = how & 0x80 ? flags : (how & 1 ? WC_ERR_INVALID_CHARS : 0) | (how & 2 ? WC_NO_BEST_FIT_CHARS : 0);
  WideChar(cp, wideFlags, terminated, withDefault, askUsed, wide);
  return 0;
}
