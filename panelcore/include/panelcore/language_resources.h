// Language resources of the MMI: LanguageResourceLoader reads one ".resx"
// file (folder\name.language.resx) into a table from key to text when it is
// built and then answers look-ups; module views, the shared model, the
// subactivities and the keyboard translate through it. A loader belongs to
// the thread that builds it and takes no lock. Also the small text helpers
// the controls and settings share.
#pragma once

#include <panelcore/panelcore_api.h>

#include <map>
#include <string>
#include <vector>

namespace MMI {

class PANELCORE_API LanguageResourceLoader {
 public:
  // Never fails: a missing, unreadable or ill-formed file leaves the table
  // empty, so every look-up answers its fallback.
  LanguageResourceLoader(const std::wstring& folder, const std::wstring& name, const std::wstring& language,
                         const std::wstring& prefix);

  // The text of prefix + "." + key (the key alone when the prefix is
  // empty), or the fallback.
  std::wstring getText(const std::wstring& key, const std::wstring& fallback) const;
  // The same with the key itself as fallback.
  std::wstring getText(const std::wstring& key) const;
  // Every entry whose key begins with prefix + "." + subprefix, keyed by
  // its key without prefix + ".".
  std::map<std::wstring, std::wstring> selectTranslations(const std::wstring& subprefix) const;

 private:
  void load(const std::wstring& path);

  std::map<std::wstring, std::wstring> entries;  // ordered by plain character comparison
  std::wstring prefix;
};

PANELCORE_API std::wstring concatTexts(const std::wstring& first, const std::wstring& second);
// The decimal integer at the start of the text as a wide stream reads an
// int (blanks skipped, optional sign); 0 when the text holds none.
PANELCORE_API int parseInteger(const std::wstring& text);
// The texts with the separator between neighbours; "" for none.
PANELCORE_API std::wstring joinTexts(const std::vector<std::wstring>& texts, const std::wstring& separator);

}  // namespace MMI
