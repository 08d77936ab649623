// The MMI's language files as installed: every language the settings page
// offers has every owner's file with every key of the English one, in its
// order, translated (no copy of the English file); every key the code and
// the pages look up is in the English file.
#include "language_files.h"

namespace languagetest {
namespace {

TEST(LanguageFiles, EveryOwnerOfTextsHasItsEnglishFileAndEveryFileAKnownOwner) {
  const auto files = LanguageFiles();
  std::set<std::string> owners;
  for (const Owner& owner : Owners()) {
    owners.insert(owner.name);
    EXPECT_TRUE(files.count(owner.name) && files.at(owner.name).count("en")) << owner.name << ".en.resx is missing";
  }
  for (const auto& [name, languages] : files) {
    EXPECT_TRUE(owners.count(name)) << name << ": a language file of no known owner of texts";
    EXPECT_TRUE(languages.count("en")) << name << " has no English file";
  }
}

TEST(LanguageFiles, EveryOfferedLanguageHasEveryFileWithTheEnglishKeysInTheirOrder) {
  const auto files = LanguageFiles();
  const std::vector<std::string> offered = OfferedLanguages();
  ASSERT_GE(offered.size(), 2u);
  for (const auto& [name, languages] : files) {
    if (!languages.count("en")) continue;
    std::vector<std::string> english;
    for (const auto& entry : languages.at("en")) english.push_back(entry.first);
    for (const std::string& code : offered) {
      SCOPED_TRACE(name + "." + code + ".resx");
      ASSERT_TRUE(languages.count(code)) << "missing, yet the settings page offers " << code;
    }
    for (const auto& [code, entries] : languages) {
      SCOPED_TRACE(name + "." + code + ".resx");
      std::vector<std::string> keys;
      for (const auto& entry : entries) keys.push_back(entry.first);
      EXPECT_EQ(keys, english);
      for (const auto& [key, text] : entries) EXPECT_FALSE(text.empty()) << key << " has no text";
      // A list the code indexes ("a;b" or "a,b", no blank after a
      // separator, as a sentence has) keeps its number of items.
      for (size_t i = 0; i < std::min(entries.size(), languages.at("en").size()); ++i) {
        const std::string& theirs = entries[i].second;
        const std::string& ours = languages.at("en")[i].second;
        for (char separator : {';', ','}) {
          const std::string sentence{separator, ' '};
          if (ours.find(separator) == std::string::npos || ours.find(sentence) != std::string::npos ||
              entries[i].first == "Language") {
            continue;
          }
          EXPECT_EQ(std::count(theirs.begin(), theirs.end(), separator),
                    std::count(ours.begin(), ours.end(), separator))
              << entries[i].first << ": " << theirs;
        }
      }
      if (code == "en") continue;
      bool translated = false;
      for (size_t i = 0; i < std::min(entries.size(), languages.at("en").size()); ++i) {
        translated = translated || entries[i].second != languages.at("en")[i].second;
      }
      EXPECT_TRUE(translated) << "a copy of the English texts";
      EXPECT_NE(ReadText(Resources() / (name + "." + code + ".resx")),
                ReadText(Resources() / (name + ".en.resx")));
    }
  }
}

TEST(LanguageFiles, EveryKeyTheCodeAndThePagesLookUpIsInTheEnglishFile) {
  const auto files = LanguageFiles();
  for (const Owner& owner : Owners()) {
    SCOPED_TRACE(owner.name);
    if (!files.count(owner.name) || !files.at(owner.name).count("en")) continue;
    const Entries& english = files.at(owner.name).at("en");
    const std::set<std::string> keys = KeysInUse(owner);
    EXPECT_FALSE(keys.empty());
    for (const std::string& key : keys) {
      EXPECT_TRUE(HasKey(english, owner, key)) << owner.prefix << "." << key << " is looked up but has no text";
    }
  }
}

}  // namespace
}  // namespace languagetest
