// Value conversions of the XML configuration parsers of TQV_Pelmaris, with
// the meanings of the Microsoft C library whatever the host's library and
// locale do: every parser of the program converts attribute values and
// element texts through these. Pure functions, callable from any thread.
#pragma once

#include <platform/types.h>

#include <cstddef>

// Width of the records' name arrays: at most 49 characters of the file and
// a terminator.
inline constexpr size_t kXmlTextChars = 50;

// Copies at most chars-1 characters of `text` (null: empty) into `dst`,
// terminates it and zero-fills the rest of the array.
void CopyXmlText(wchar_t* dst, size_t chars, const wchar_t* text);
template <size_t N>
void CopyXmlText(wchar_t (&dst)[N], const wchar_t* text) {
  CopyXmlText(dst, N, text);
}

// Integer: the first 49 characters read as _wtol does (leading blanks,
// optional sign, decimal digits to the first other character, 0 for no
// number, 32-bit saturating).
[[nodiscard]] LONG XmlToInteger(const wchar_t* text);

// Real: the first 49 characters read as the Microsoft wcstod does: leading
// blanks, optional sign, decimal digits with at most one ".", an optional
// exponent ("e" or "E", optional sign, digits); no hexadecimal, "inf" or
// "nan"; "." is the decimal point whatever the locale; no number gives 0.
[[nodiscard]] double XmlToReal(const wchar_t* text);

// The Microsoft wcstod on a whole text; `end` (optional) receives the first
// character not read, or `text` when no number was read. Out of range
// answers +-HUGE_VAL, an underflow 0 (or the nearest denormal).
[[nodiscard]] double MsWcstod(const wchar_t* text, wchar_t** end);

// Hexadecimal: the first 49 characters narrowed with CopyToNarrow into 50
// bytes and read as strtoul base 16 (leading blanks, optional "0x", digits
// to the first other character; 0 for none), saturating at 0xFFFFFFFF.
[[nodiscard]] DWORD XmlToHex(const wchar_t* text);

// Keyword: exact, case-sensitive comparison (wcscmp).
[[nodiscard]] bool XmlIsKeyword(const wchar_t* text, const wchar_t* keyword);

// Zero-fills `size` bytes, then converts `text` with its terminator into
// them in the ANSI code page (Windows-1252); false when it does not fit
// (or an argument is missing).
[[nodiscard]] bool CopyToNarrow(char* buffer, size_t size, const wchar_t* text);
