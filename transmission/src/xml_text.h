// Text inserted into the XML documents the data logger writes by hand.
#pragma once

#include <string>
#include <string_view>

namespace transmission {

// `text` with & < > " ' as references, so any value keeps the document
// well-formed; ordinary text comes back unchanged. Wide or narrow.
template <class Char>
std::basic_string<Char> XmlEscaped(std::basic_string_view<Char> text) {
  std::basic_string<Char> escaped;
  const auto append = [&](const char* reference) {
    for (; *reference != '\0'; ++reference) escaped += static_cast<Char>(*reference);
  };
  for (const Char c : text) {
    switch (c) {
      case '&': append("&amp;"); break;
      case '<': append("&lt;"); break;
      case '>': append("&gt;"); break;
      case '"': append("&quot;"); break;
      case '\'': append("&apos;"); break;
      default: escaped += c;
    }
  }
  return escaped;
}
inline std::wstring XmlEscaped(const wchar_t* text) { return XmlEscaped(std::wstring_view(text)); }
inline std::string XmlEscaped(const std::string& text) { return XmlEscaped(std::string_view(text)); }

}  // namespace transmission
