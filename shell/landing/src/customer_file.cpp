/*
 * Splits a raw message into a file name and optional text, refusing the whole message when the
 * name fails the check. The name is tested after its conversion to wide characters, so the check
 * sees the same characters that later go into a path.
 */
#include "customer_file.h"

#include <platform/text.h>

#include <algorithm>

namespace MMI::landing {
namespace {

bool IsPlainFileName(const std::wstring& name) {
  if (name.empty() || name.find(L"..") != std::wstring::npos) return false;
  return std::none_of(name.begin(), name.end(), [](wchar_t ch) {
    return ch == L'\\' || ch == L'/' || ch == L':' || ch < 0x20 || ch == 0x7F;
  });
}

// The text as stored: every line feed preceded by a carriage return, and
// a closing zero byte. Nothing for ill-formed UTF-8.
std::optional<std::string> StoredText(std::string_view utf8) {
  const std::optional<std::wstring> wide = hu::Utf8ToWide(utf8, hu::Utf8Mode::Strict);
  if (!wide) return std::nullopt;
  std::wstring text;
  for (wchar_t ch : *wide) {
    if (ch == L'\n') text += L'\r';
    text += ch;
  }
  std::string stored = hu::WideToUtf8(text);
  stored += '\0';
  return stored;
}

}  // namespace

std::optional<CustomerFileMessage> ParseCustomerFile(std::string_view payload) {
  const size_t nameEnd = std::min(payload.find('\0'), payload.size());
  CustomerFileMessage message;
  message.name = hu::AcpToWide(payload.substr(0, nameEnd));
  if (!IsPlainFileName(message.name)) return std::nullopt;
  // "a.txt" with one closing zero byte counts as having no text; with two zero bytes the text is
  // empty but present and is stored as a single zero byte.
  if (nameEnd + 1 < payload.size()) {
    std::string_view text = payload.substr(nameEnd + 1);
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    message.hasText = true;
    message.stored = StoredText(text);
  }
  return message;
}

}  // namespace MMI::landing
