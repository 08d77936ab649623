/*
 * Loads translated texts from a .resx XML file into a map and answers lookups by key. The
 * constructor builds the path and loads at once: the file is read whole, cut after its last
 * closing bracket and parsed, and its data elements become entries. A file that cannot be read or
 * parsed is not reported; the map stays empty and getText answers with the fallback.
 */
#include <panelcore/language_resources.h>

#include <platform/win32.h>

#include <pugixml.hpp>

#include <cstdio>
#include <vector>

namespace MMI {

namespace {

// Reads the whole file; false when it cannot be opened or sized.
bool ReadWholeFile(const std::string& path, std::vector<char>& bytes) {
  FILE* file = hu::fopen(path.c_str(), "rb");
  if (!file) return false;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(file) : -1;
  ok = size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    // The second resize keeps only the bytes really read, so a short read leaves no zero bytes at
    // the end.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  }
  std::fclose(file);
  return ok;
}

// How wide one character unit of the file is, and its byte order, told by
// a byte-order mark or by the '<' that opens the document.
struct UnitForm {
  size_t width = 1;
  bool bigEndian = false;
};

UnitForm DetectUnitForm(const std::vector<char>& bytes) {
  // Beyond the end the answer is 0x100, which equals no byte, so a short file cannot match a
  // pattern by accident.
  auto at = [&](size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u; };
  // The four-byte forms are tested before the two-byte ones, because FF FE 00 00 also begins with
  // the two-byte mark FF FE.
  if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) return {4, false};
  if (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) return {4, true};
  if (at(0) == 0xFF && at(1) == 0xFE) return {2, false};
  if (at(0) == 0xFE && at(1) == 0xFF) return {2, true};
  if (at(0) == '<' && at(1) == 0 && at(2) == 0 && at(3) == 0) return {4, false};
  if (at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) == '<') return {4, true};
  if (at(0) == '<' && at(1) == 0) return {2, false};
  if (at(0) == 0 && at(1) == '<') return {2, true};
  return {};
}

// Drops whatever follows the last '>' unit of the file (padding or junk a
// writer left behind the closing tag); a file without one stays as it is.
void CutAfterLastClosingBracket(std::vector<char>& bytes) {
  const UnitForm form = DetectUnitForm(bytes);
  // An incomplete unit at the end is left out: 7 bytes of width 2 make 3 units.
  const size_t units = bytes.size() / form.width;
  for (size_t unit = units; unit-- > 0;) {
    uint32_t value = 0;
    for (size_t b = 0; b < form.width; ++b) {
      // Bytes are joined from the most significant down, so the little-endian pair 3E 00 gives
      // 0x003E, a '>'. The pair 00 3E gives 0x3E00, another character, which a search by single
      // bytes would mistake for a bracket.
      const size_t index = form.bigEndian ? b : form.width - 1 - b;
      value = (value << 8) | static_cast<unsigned char>(bytes[unit * form.width + index]);
    }
    if (value == '>') {
      bytes.resize((unit + 1) * form.width);
      return;
    }
  }
}

}  // namespace

LanguageResourceLoader::LanguageResourceLoader(const std::wstring& folder, const std::wstring& name,
                                               const std::wstring& language, const std::wstring& prefix)
    : prefix(prefix) {
  load(folder + L"\\" + name + L"." + language + L".resx");
}

void LanguageResourceLoader::load(const std::wstring& path) {
  std::vector<char> bytes;
  if (!ReadWholeFile(hu::WideToAcp(path), bytes)) return;
  CutAfterLastClosingBracket(bytes);

  pugi::xml_document document;
  if (!document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto)) return;
  const pugi::xml_node root = document.child("root");
  for (pugi::xml_node data = root.child("data"); data; data = data.next_sibling("data")) {
    // A repeated name overwrites the earlier entry. A data element without a value is stored as
    // empty text, so getText then answers with that and not with the fallback.
    const std::wstring key = hu::Utf8ToWide(data.attribute("name").value());
    entries[key] = hu::Utf8ToWide(data.child("value").text().get());
  }
}

std::wstring LanguageResourceLoader::getText(const std::wstring& key, const std::wstring& fallback) const {
  // With the prefix "Login" the key "Name" is looked up as "Login.Name".
  const auto it = entries.find(prefix.empty() ? key : prefix + L"." + key);
  return it == entries.end() ? fallback : it->second;
}

std::wstring LanguageResourceLoader::getText(const std::wstring& key) const { return getText(key, key); }

std::map<std::wstring, std::wstring> LanguageResourceLoader::selectTranslations(const std::wstring& subprefix) const {
  const std::wstring lead = prefix + L".";
  const std::wstring filter = lead + subprefix;
  std::map<std::wstring, std::wstring> selected;
  // The map is sorted, so the matches lie side by side from lower_bound on and the first mismatch
  // ends the search. With the prefix "Login" and the subprefix "err", the entry "Login.errUser" is
  // returned under "errUser".
  for (auto it = entries.lower_bound(filter); it != entries.end() && it->first.starts_with(filter); ++it) {
    selected[it->first.substr(lead.size())] = it->second;
  }
  return selected;
}

std::wstring concatTexts(const std::wstring& first, const std::wstring& second) { return first + second; }

int parseInteger(const std::wstring& text) { return hu::wcstol(text.c_str(), nullptr, 10); }

std::wstring joinTexts(const std::vector<std::wstring>& texts, const std::wstring& separator) {
  std::wstring joined;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) joined += separator;
    joined += texts[i];
  }
  return joined;
}

}  // namespace MMI
