// Microsoft printf/scanf formats on the host. Formats copied from the
// system keep their Windows meaning: each conversion is translated and
// formatted (or read) on its own argument, strings are converted by the
// layer (ANSI = Windows-1252), and numbers always use the "C" notation, so
// output never depends on the process locale. Thread-safe.
//
//   %s / %S       wide format: wchar_t* / char*; narrow format: char* / wchar_t*
//   %hs %ls %ws   char* / wchar_t* / wchar_t* in either format (%c, %C alike)
//   %c / %C       the format's own character width / the other one
//   %I64d %I64u %I64x, %lld   64-bit;  %ld %lu %lx %li, %I32d  32-bit
//   %Id %Iu, %zu  pointer-sized
//   %Lg %Lf %Le   printf: double; scanf: double* (as %lg); %g in scanf: float*
//   %[...]        scanf: wchar_t* in a wide format, char* in a narrow one
//                 (%l[ / %h[ choose); ranges "a-z" and a leading '^'
//   %n            refused: the call answers -1 and formats nothing
// A null string prints "(null)". An unknown conversion is refused like %n.
// Exponents print with two digits at least (the C rule).
//
// Files: ms_fprintf writes the bytes it formats; ms_fwprintf writes its
// wide text in the ANSI code page (Windows-1252, '?' for characters without
// a byte), one byte per character, as a Windows text-mode stream of the
// system does; no newline translation. ms_fwscanf reads ANSI bytes.
#pragma once

#include <platform/types.h>
#include <platform/text.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace hu {

// ---- printf ------------------------------------------------------------------
// Answer the characters written, terminator excluded; -1 on a refused format.
int ms_swprintf(wchar_t* buffer, const wchar_t* format, ...);
int ms_vswprintf(wchar_t* buffer, const wchar_t* format, va_list args);
int ms_sprintf(char* buffer, const char* format, ...);
int ms_vsprintf(char* buffer, const char* format, va_list args);

// Bounded forms: the text fits when it and its terminator fit in `count`
// characters; then they answer its length. Otherwise they answer -1 and
// leave the text cut to count-1 characters and terminated (never an
// unterminated buffer).
int ms_snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...);
int ms_vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args);
int ms_snprintf(char* buffer, size_t count, const char* format, ...);
int ms_vsnprintf(char* buffer, size_t count, const char* format, va_list args);

int ms_fwprintf(FILE* file, const wchar_t* format, ...);
int ms_vfwprintf(FILE* file, const wchar_t* format, va_list args);
int ms_fprintf(FILE* file, const char* format, ...);
int ms_vfprintf(FILE* file, const char* format, va_list args);

// The formatted text as a string; `ok` (optional) is false on a refused
// format (then the text is empty).
std::wstring ms_wformat(const wchar_t* format, ...);
std::wstring ms_vwformat(const wchar_t* format, va_list args, bool* ok = nullptr);
std::string ms_format(const char* format, ...);
std::string ms_vformat(const char* format, va_list args, bool* ok = nullptr);

// ---- scanf -------------------------------------------------------------------
// Answer the fields assigned, or -1 (EOF) when the input ended before the
// first conversion, or when the format is refused.
int ms_swscanf(const wchar_t* input, const wchar_t* format, ...);
int ms_vswscanf(const wchar_t* input, const wchar_t* format, va_list args);
int ms_sscanf(const char* input, const char* format, ...);
int ms_vsscanf(const char* input, const char* format, va_list args);
int ms_fscanf(FILE* file, const char* format, ...);
int ms_vfscanf(FILE* file, const char* format, va_list args);
int ms_fwscanf(FILE* file, const wchar_t* format, ...);
int ms_vfwscanf(FILE* file, const wchar_t* format, va_list args);

}  // namespace hu

// ---- strsafe printf ----------------------------------------------------------------
// Formats with the Microsoft meaning; a text that does not fit is cut to
// cch-1 characters, terminated, and answers STRSAFE_E_INSUFFICIENT_BUFFER
// (0x8007007A); cch 0 or above STRSAFE_MAX_CCH, a null pointer or a refused
// format answer STRSAFE_E_INVALID_PARAMETER.
[[nodiscard]] HRESULT StringCchPrintfW(wchar_t* dst, size_t cch, const wchar_t* format, ...);
[[nodiscard]] HRESULT StringCchVPrintfW(wchar_t* dst, size_t cch, const wchar_t* format, va_list args);
[[nodiscard]] HRESULT StringCchPrintfA(char* dst, size_t cch, const char* format, ...);
[[nodiscard]] HRESULT StringCchVPrintfA(char* dst, size_t cch, const char* format, va_list args);
template <class... Args>
[[nodiscard]] HRESULT StringCchPrintf(wchar_t* dst, size_t cch, const wchar_t* format, Args... args) {
  return StringCchPrintfW(dst, cch, format, args...);
}
template <class... Args>
[[nodiscard]] HRESULT StringCchPrintf(char* dst, size_t cch, const char* format, Args... args) {
  return StringCchPrintfA(dst, cch, format, args...);
}
