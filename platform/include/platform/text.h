// Text of the layer: wide text in memory is wchar_t (one code point per
// element); text stored in files, wires, shared memory and records is
// UTF-16LE (char16_t). The ANSI code page (CP_ACP) is Windows-1252, fixed,
// never the process locale. Also the small C-runtime set the system uses on
// text, with the Windows names and 32-bit widths. Every function here is
// thread-safe and locale-independent; used by every part of the system.
#pragma once

#include <platform/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- code pages ------------------------------------------------------------
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_ERR_INVALID_CHARS 0x00000080
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_NO_UNICODE_TRANSLATION 1113L

// Win32 count rules: a source count of -1 means NUL-terminated, and the
// terminator is converted and counted; an output size of 0 asks for the
// size needed; an output too small answers 0 with last error 122. Code
// pages CP_ACP (also CP_OEMCP, CP_THREAD_ACP, 1252) and CP_UTF8; others 87.
// Counts are in wchar_t elements (a supplementary character is one).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes, LPWSTR dst, int dstChars);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcChars, LPSTR dst, int dstBytes,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);

namespace hu {

// ---- UTF-16LE ----------------------------------------------------------------
// Supplementary characters become surrogate pairs; a value that is no
// Unicode scalar (a lone surrogate, above 0x10FFFF) becomes U+FFFD.
std::u16string ToUtf16LE(std::wstring_view text);
// Pairs join; a lone surrogate becomes U+FFFD.
std::wstring FromUtf16LE(std::u16string_view text);

// Byte forms for records: `units` UTF-16 code units (2 bytes each) at
// `dst`, little-endian whatever the host. Writes the text cut to units-1
// code units (never half a pair), a terminator, and zeros to the end of the
// field. Answers the code units written before the terminator.
size_t ToUtf16LE(std::wstring_view text, void* dst, size_t units);
// Reads up to `units` code units, stopping at the first zero unit.
std::wstring FromUtf16LE(const void* src, size_t units);
// The text's little-endian bytes, without terminator.
std::vector<uint8_t> ToUtf16LEBytes(std::wstring_view text);

// ---- UTF-8 -----------------------------------------------------------------
enum class Utf8Mode {
  Replace,  // every ill-formed piece becomes U+FFFD
  Strict,   // ill-formed input is refused (no result)
};
// Ill-formed: bad lead or continuation bytes, overlong forms, surrogates,
// values above 0x10FFFF, a truncated sequence at the end.
std::wstring Utf8ToWide(std::string_view text);
std::optional<std::wstring> Utf8ToWide(std::string_view text, Utf8Mode mode);
std::string WideToUtf8(std::wstring_view text);
std::optional<std::string> WideToUtf8(std::wstring_view text, Utf8Mode mode);

// ---- Windows-1252 (CP_ACP) ---------------------------------------------------
// Bytes 0x81, 0x8D, 0x8F, 0x90, 0x9D have no character of their own and
// map to U+0081 ... as Win32 does, so every byte round-trips.
wchar_t AcpToWideChar(unsigned char byte);
// A character without a Windows-1252 byte answers nothing.
std::optional<unsigned char> WideCharToAcp(wchar_t ch);
std::wstring AcpToWide(std::string_view text);
// Characters without a byte become `substitute`.
std::string WideToAcp(std::wstring_view text, char substitute = '?');

// ---- numbers of the C runtime, with Windows widths ------------------------------
// Leading blanks, optional sign, decimal digits up to the first other
// character; no number gives 0; saturates at INT32_MIN / INT32_MAX.
LONG atol(const char* text);
int atoi(const char* text);
// Leading blanks, optional sign, optional "0x" for base 16 (or 0), digits
// up to the first other character; answers 32 bits saturating at
// 0xFFFFFFFF; a minus sign negates the (unsaturated) value modulo 2^32 as
// the C library does ("-1" gives 0xFFFFFFFF). `end` (optional) receives
// the first unread character, or `text` when no digit was read.
ULONG strtoul(const char* text, char** end, int base);
ULONG wcstoul(const wchar_t* text, wchar_t** end, int base);
LONG strtol(const char* text, char** end, int base);
LONG wcstol(const wchar_t* text, wchar_t** end, int base);
// Decimal floating point in the "C" notation whatever the locale; no number 0.
double atof(const char* text);

}  // namespace hu

// ---- the C runtime on wide text, as on Windows ------------------------------
LONG _wtol(const wchar_t* text);
int _wtoi(const wchar_t* text);
// Decimal floating point in the "C" notation whatever the locale; no number 0.
double _wtof(const wchar_t* text);

// Case-insensitive comparisons folding ASCII letters only (the "C" locale
// rule); answer <0, 0, >0 as strcmp.
int _wcsicmp(const wchar_t* a, const wchar_t* b);
int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count);
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t count);
// In place, ASCII letters only; answer their argument.
wchar_t* _wcsupr(wchar_t* text);
wchar_t* _wcslwr(wchar_t* text);
char* _strupr(char* text);
char* _strlwr(char* text);

// Number to text in radix 2-36 (lower-case digits); a negative value in
// radix 10 gets a sign, in other radixes its 32-bit two's complement.
// The buffer must hold 33 characters; answer the buffer.
wchar_t* _itow(int value, wchar_t* buffer, int radix);
char* _itoa(int value, char* buffer, int radix);
wchar_t* _ltow(LONG value, wchar_t* buffer, int radix);
char* _ltoa(LONG value, char* buffer, int radix);
wchar_t* _ultow(ULONG value, wchar_t* buffer, int radix);
char* _ultoa(ULONG value, char* buffer, int radix);
wchar_t* _i64tow(int64_t value, wchar_t* buffer, int radix);
wchar_t* _ui64tow(uint64_t value, wchar_t* buffer, int radix);

// Bounded copies: 0 on success; on a null argument 22 (EINVAL), on a
// destination too small 34 (ERANGE); on failure dst[0] = 0 when dst is
// usable. wcsncpy_s with count _TRUNCATE copies what fits and answers 80.
typedef int errno_t;
#ifndef _TRUNCATE
#define _TRUNCATE ((size_t)-1)
#endif
#ifndef STRUNCATE
#define STRUNCATE 80
#endif
errno_t wcscpy_s(wchar_t* dst, size_t size, const wchar_t* src);
errno_t wcsncpy_s(wchar_t* dst, size_t size, const wchar_t* src, size_t count);
errno_t wcscat_s(wchar_t* dst, size_t size, const wchar_t* src);
errno_t strcpy_s(char* dst, size_t size, const char* src);
errno_t strncpy_s(char* dst, size_t size, const char* src, size_t count);
errno_t strcat_s(char* dst, size_t size, const char* src);

// ---- strsafe ---------------------------------------------------------------------
// S_OK; cut to fit and terminated: STRSAFE_E_INSUFFICIENT_BUFFER; a size of
// 0 or above STRSAFE_MAX_CCH or a null pointer: STRSAFE_E_INVALID_PARAMETER.
// StringCchPrintf lives in <platform/format.h>.
#define STRSAFE_MAX_CCH 2147483647
#define STRSAFE_E_INVALID_PARAMETER ((HRESULT)0x80070057)
[[nodiscard]] HRESULT StringCchCopyW(wchar_t* dst, size_t cch, const wchar_t* src);
[[nodiscard]] HRESULT StringCchCopyA(char* dst, size_t cch, const char* src);
[[nodiscard]] HRESULT StringCchCopyNW(wchar_t* dst, size_t cch, const wchar_t* src, size_t count);
[[nodiscard]] HRESULT StringCchCatW(wchar_t* dst, size_t cch, const wchar_t* src);
[[nodiscard]] HRESULT StringCchCatA(char* dst, size_t cch, const char* src);
// Length without terminator; a text with no terminator in its first `max`
// characters fails with STRSAFE_E_INVALID_PARAMETER and *length 0.
[[nodiscard]] HRESULT StringCchLengthW(const wchar_t* text, size_t max, size_t* length);
[[nodiscard]] HRESULT StringCchLengthA(const char* text, size_t max, size_t* length);
[[nodiscard]] inline HRESULT StringCchCopy(wchar_t* d, size_t n, const wchar_t* s) { return StringCchCopyW(d, n, s); }
[[nodiscard]] inline HRESULT StringCchCopy(char* d, size_t n, const char* s) { return StringCchCopyA(d, n, s); }
[[nodiscard]] inline HRESULT StringCchCopyN(wchar_t* d, size_t n, const wchar_t* s, size_t c) {
  return StringCchCopyNW(d, n, s, c);
}
[[nodiscard]] inline HRESULT StringCchCat(wchar_t* d, size_t n, const wchar_t* s) { return StringCchCatW(d, n, s); }
[[nodiscard]] inline HRESULT StringCchCat(char* d, size_t n, const char* s) { return StringCchCatA(d, n, s); }
[[nodiscard]] inline HRESULT StringCchLength(const wchar_t* t, size_t m, size_t* l) { return StringCchLengthW(t, m, l); }
[[nodiscard]] inline HRESULT StringCchLength(const char* t, size_t m, size_t* l) { return StringCchLengthA(t, m, l); }
