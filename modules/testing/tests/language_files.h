// The MMI's language files as installed (<build>/mmi/Resources), read
// in their order, and the owners of texts: the home screen, the plug-in
// modules and the probe the demonstration installs as "Messages", each
// with the key prefix of its entries and the sources whose look-ups and
// page labels its English file must answer.
#pragma once

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace languagetest {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;  // key, text; in file order

inline fs::path Resources() { return fs::path(LANGUAGE_BUILD_DIR) / "mmi/Resources"; }
inline fs::path Source() { return fs::path(LANGUAGE_SOURCE_DIR); }

inline std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The entries of a language file, as the MMI reads them ("data" elements
// of "root", each a "name" and a "value"); a file that does not parse
// fails the calling test.
inline Entries ReadEntries(const fs::path& file) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_file(file.c_str());
  EXPECT_TRUE(parsed) << file << ": " << parsed.description();
  Entries entries;
  for (pugi::xml_node data = document.child("root").child("data"); data; data = data.next_sibling("data")) {
    entries.emplace_back(data.attribute("name").value(), data.child("value").text().get());
  }
  return entries;
}

// Every language file of the installation: owner -> language -> entries.
// The keyboard layouts ("Common.kb<layout>.resx") are no language's.
inline std::map<std::string, std::map<std::string, Entries>> LanguageFiles() {
  std::map<std::string, std::map<std::string, Entries>> files;
  static const std::regex kName(R"(([A-Za-z0-9]+)\.([A-Za-z]{2})\.resx)");
  for (const fs::directory_entry& entry : fs::directory_iterator(Resources())) {
    std::smatch m;
    const std::string name = entry.path().filename().string();
    if (name.rfind("Common.kb", 0) == 0) continue;
    EXPECT_TRUE(std::regex_match(name, m, kName)) << "not <owner>.<language>.resx: " << name;
    if (m.empty()) continue;
    files[m[1].str()][m[2].str()] = ReadEntries(entry.path());
  }
  return files;
}

// The languages the settings page offers: one a "Settings.<code>.resx".
inline std::vector<std::string> OfferedLanguages() {
  std::vector<std::string> codes;
  static const std::regex kName(R"(Settings\.([A-Za-z]{2})\.resx)");
  for (const fs::directory_entry& entry : fs::directory_iterator(Resources())) {
    std::smatch m;
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, m, kName)) codes.push_back(m[1].str());
  }
  std::sort(codes.begin(), codes.end());
  return codes;
}

struct Owner {
  std::string name;                // the file's name before the language
  std::string prefix;              // of its keys
  std::vector<std::string> paths;  // its sources and pages, below the source tree
  // Keys the code builds from parts (no literal look-up names them).
  std::vector<std::string> built;
};

inline const std::vector<Owner>& Owners() {
  static const std::vector<Owner> kOwners = {
      {"Landing", "Shell", {"shell/landing/src", "shell/landing/resources"}, {}},
      {"Shiftclock",
       "Hours",
       {"modules/shiftclock/src", "modules/shiftclock/shiftclock_page.xaml", "panelcore/src/subactivity_data.cpp"},
       {"Name"}},
      {"Dashboard", "Dashboard", {"modules/dashboard/src", "modules/dashboard/dashboard_page.xaml"}, {"Name"}},
      {"Login", "Login", {"modules/login/src", "modules/login/resources"},
       {"Name", "Response1", "Response2", "Response3", "Response4", "Response5"}},
      {"Reefline", "Reefline", {"modules/reefline/src", "modules/reefline/resources"}, {"Name"}},
      {"Diagnose", "Diagnose", {"modules/diagnose/src", "modules/diagnose/diagnose_page.xaml"}, {"Name"}},
      {"Postbag", "Postbag", {"modules/postbag/src"}, {"Name"}},
      {"Warnings", "Warnings", {"modules/warnings/src"}, {"Name"}},
      {"Wayline", "Wayline", {"modules/wayline/src"},
       {"Name", "North", "NorthEast", "East", "SouthEast", "South", "SouthWest", "West", "NorthWest", "Far", "Near",
        "Arrived", "Departed", "Skipped"}},
      {"Settings", "Settings", {"modules/settings/src"},
       {"Name", "Language", "chkMute", "rbPoint", "rbComma", "cbCategory", "cbKeyboards"}},
      {"Workflow", "Workflow", {"modules/workflow/src", "modules/workflow/resources"},
       {"Name", "Response1", "Response2", "Response3"}},
      {"Messages", "Messages", {}, {"Name"}},
  };
  return kOwners;
}

// The keys an owner's code and pages look up: literal look-ups
// (getText(L"key"...)), the shown labels of its pages (a "lbl" element
// with a text of its own, not collapsed; the controls' templates, whose
// labels the code fills, are no pages), the working-hours help keys
// ("txtHelp" and the key of each value) and the keys built from parts.
inline std::set<std::string> KeysInUse(const Owner& owner) {
  std::set<std::string> keys(owner.built.begin(), owner.built.end());
  static const std::regex kLookUp(R"re(getText\(\s*L"([A-Za-z0-9]+)"\s*[,)])re");
  static const std::regex kHelp(R"re(\{L"txt[A-Za-z]+",\s*L"([A-Z]+[0-9])"\})re");
  static const std::regex kElement(R"re(<[A-Za-z]+\s[^>]*x:Name="(lbl[A-Za-z0-9]+)"[^>]*>)re");
  auto scan = [&](const fs::path& file) {
    const std::string text = ReadText(file);
    const std::string ext = file.extension().string();
    if (ext == ".cpp" || ext == ".h") {
      for (std::sregex_iterator m(text.begin(), text.end(), kLookUp), end; m != end; ++m) keys.insert((*m)[1]);
      for (std::sregex_iterator m(text.begin(), text.end(), kHelp), end; m != end; ++m) {
        keys.insert("txtHelp" + (*m)[1].str());
      }
    } else if (ext == ".xaml") {
      for (std::sregex_iterator m(text.begin(), text.end(), kElement), end; m != end; ++m) {
        const std::string element = (*m)[0];
        const bool ownText = std::regex_search(element, std::regex(R"re(\s(Text|Content)="[^"{]*[A-Za-z])re"));
        if (ownText && element.find("Visibility=\"Collapsed\"") == std::string::npos) keys.insert((*m)[1]);
      }
    }
  };
  for (const std::string& path : owner.paths) {
    const fs::path full = Source() / path;
    if (fs::is_directory(full)) {
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(full)) {
        if (entry.is_regular_file()) scan(entry.path());
      }
    } else {
      scan(full);
    }
  }
  return keys;
}

// The key as the owner's file names it: with the prefix, or alone (the
// settings' "Language" has none).
inline bool HasKey(const Entries& entries, const Owner& owner, const std::string& key) {
  for (const auto& [name, text] : entries) {
    if (name == owner.prefix + "." + key || name == key) return true;
  }
  return false;
}

}  // namespace languagetest
