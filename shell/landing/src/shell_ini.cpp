#include "shell_ini.h"

#include <platform/text.h>

namespace MMI {

namespace {

// Windows-1252 to wide text, one character per byte.
std::wstring Widen(const std::string& bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  std::wstring wide(bytes.size(), L'\0');
  const int made = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), size);
  wide.resize(made > 0 ? static_cast<size_t>(made) : 0);
  return wide;
}

// The file's lines as a text-mode reader with a 512-character buffer gets
// them: up to and without each line feed, CR LF read as LF, long lines in
// pieces.
std::vector<std::string> ReadLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    if (c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      continue;
    }
    line.push_back(c);
    if (line.size() == kShellIniLineChars) {
      lines.push_back(std::move(line));
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

std::vector<std::wstring> SplitShellIniText(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> pieces;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::wstring::npos; start = at + 1) {
    pieces.push_back(text.substr(start, at - start));
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

std::vector<ShellIniLine> ParseShellIni(const std::string& bytes) {
  std::vector<ShellIniLine> result;
  for (const std::string& raw : ReadLines(bytes)) {
    if (raw.empty() || raw[0] == ';') continue;
    const std::vector<std::wstring> parts = SplitShellIniText(Widen(raw), L'=');
    if (parts.size() < 2) continue;
    result.push_back({parts[0], SplitShellIniText(parts[1], L';')});
  }
  return result;
}

}  // namespace MMI
