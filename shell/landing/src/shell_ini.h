// "Shell.ini", the home screen's start-up file beside the MMI's code: key
// "=" values separated by ";", read as the device's text mode reads it.
// Decoding only; the home logic applies the lines. Any thread.
#pragma once

#include <string>
#include <vector>

namespace MMI {

struct ShellIniLine {
  std::wstring key;
  std::vector<std::wstring> values;
};

// The longest line the reader takes at once; a longer one is read on in
// pieces of this length, each taken as a line of its own.
constexpr size_t kShellIniLineChars = 511;

// The lines that carry a key and a value text, in file order, from the
// file's bytes (Windows-1252). A carriage return before a line feed is
// dropped; empty lines and lines beginning with ";" are skipped; nothing
// is trimmed; anything after a second "=" is dropped.
std::vector<ShellIniLine> ParseShellIni(const std::string& bytes);

// Splits at every separator; a separator at the very end adds no empty
// piece (so an empty text has no piece at all).
std::vector<std::wstring> SplitShellIniText(const std::wstring& text, wchar_t separator);

}  // namespace MMI
