// Text inserted into the XML documents the data logger writes by hand.
#pragma once

#include <string>

namespace transmission {

// `text` with & < > " ' as references, so any value keeps the document
// well-formed; ordinary text comes back unchanged.
inline std::wstring XmlEscaped(const wchar_t* text) {
  std::wstring escaped;
  for (; *text != L'\0'; ++text) {
    switch (*text) {
      case L'&': escaped += L"&amp;"; break;
      case L'<': escaped += L"&lt;"; break;
      case L'>': escaped += L"&gt;"; break;
      case L'"': escaped += L"&quot;"; break;
      case L'\'': escaped += L"&apos;"; break;
      default: escaped += *text;
    }
  }
  return escaped;
}

}  // namespace transmission
