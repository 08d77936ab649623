// Every module in every language the settings page offers, through the
// program modhost: the language is chosen on the settings page and saved
// as a driver does, then the module's example script runs on the same
// device root. No text its pages show (at each picture the script takes
// and before it closes), no popup and no value sent to the unit is a
// resource key, and none is a text of another language's files that this
// language's files do not have.
// The pictures land in <build>/language-pages/<language>/<script>/.
#include "language_files.h"

#include <platform/testing.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace languagetest {
namespace {

struct Case {
  std::string script;  // below the source tree
  std::string language;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.script << " in " << c.language; }

std::vector<Case> Cases() {
  std::vector<std::string> scripts;
  std::error_code error;
  for (fs::directory_iterator module(Source() / "modules", error), end; !error && module != end; ++module) {
    if (module->path().filename() == "testing") continue;  // the harness's own plug-in, no texts
    for (fs::directory_iterator script(module->path() / "examples", error); !error && script != end; ++script) {
      if (script->path().extension() == ".modhost") {
        scripts.push_back(fs::relative(script->path(), Source()).string());
      }
    }
    error.clear();
  }
  std::sort(scripts.begin(), scripts.end());
  std::vector<std::string> languages;
  if (fs::is_directory(Resources())) languages = OfferedLanguages();
  std::vector<Case> cases;
  for (const std::string& language : languages) {
    for (const std::string& script : scripts) cases.push_back({script, language});
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = fs::path(info.param.script).stem().string() + "_" + info.param.language;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text of a journal's quoted word (the escapes undone), from `at`.
std::string Unquote(const std::string& line, size_t at) {
  std::string text;
  for (size_t i = at; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      const char c = line[++i];
      text += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    } else {
      text += line[i];
    }
  }
  return text;
}

std::string Latin1ToUtf8(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

// What a person meets in a transcript: the visible texts of each dumped
// page (an element inside a collapsed one is not seen), the popups' titles
// and texts, the values read, and the pieces of every message sent to the
// unit (its bytes in the system's code page, cut at zero bytes and commas).
struct Seen {
  std::string where;
  std::string text;
};

std::vector<Seen> WhatIsSeen(const std::string& transcript) {
  std::vector<Seen> seen;
  auto add = [&](const std::string& where, const std::string& text) {
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line, '\n')) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) seen.push_back({where, line});
    }
  };
  std::vector<bool> shown;  // by depth, within the current dump
  for (const std::string& line : Lines(transcript)) {
    if (line.rfind("dump ", 0) == 0) {
      const size_t indent = line.find_first_not_of(' ', 5);
      if (indent == std::string::npos) continue;
      const size_t depth = (indent - 5) / 2;
      shown.resize(depth + 1);
      const bool parent = depth == 0 || shown[depth - 1];
      shown[depth] = parent && line.find(" collapsed") == std::string::npos &&
                     line.find(" opacity=0 ") == std::string::npos;
      const size_t at = line.find(" text=\"");
      if (shown[depth] && at != std::string::npos) add("page: " + line.substr(indent), Unquote(line, at + 7));
    } else if (line.rfind("popup ", 0) == 0) {
      shown.clear();
      for (const char* field : {" title=\"", " text=\""}) {
        const size_t at = line.find(field);
        if (at != std::string::npos) add("popup: " + line, Unquote(line, at + std::strlen(field)));
      }
    } else if (line.rfind("get ", 0) == 0) {
      shown.clear();
      const size_t at = line.find('=');
      if (at != std::string::npos) add(line, line.substr(at + 1));
    } else if (line.rfind("send ", 0) == 0) {
      shown.clear();
      const size_t at = line.find(" data=");
      if (at == std::string::npos) continue;
      std::string bytes;
      std::istringstream hex(line.substr(at + 6));
      for (std::string pair; hex >> pair;) bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
      std::string piece;
      for (char c : bytes + '\0') {
        if (c == '\0' || c == ',') {
          if (!piece.empty()) seen.push_back({"sent: " + line, Latin1ToUtf8(piece)});
          piece.clear();
        } else {
          piece += c;
        }
      }
    } else {
      shown.clear();
    }
  }
  return seen;
}

class EveryLanguage : public ::testing::TestWithParam<Case> {
 protected:
  int Modhost(const fs::path& script, const fs::path& out) {
    const std::string command = "HEADUNIT_ROOT='" + root_.string() + "' '" +
                                (fs::path(LANGUAGE_BUILD_DIR) / "bin/modhost").string() + "' '" + script.string() +
                                "' >'" + out.string() + "' 2>'" + (work_ / "err").string() + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  hu::TempDeviceRoot temp_;
  fs::path work_ = temp_.path();
  fs::path root_ = work_ / "root";
};

TEST_P(EveryLanguage, NoKeyAndNoOtherLanguageIsShownOrSent) {
  const Case& c = GetParam();
  const auto files = LanguageFiles();

  // The drop-down lists the languages by the position their settings file
  // gives them ("<name>,<position>").
  std::vector<std::pair<int, std::string>> positions;
  std::string display;
  for (const std::string& code : OfferedLanguages()) {
    for (const auto& [key, text] : files.at("Settings").at(code)) {
      if (key != "Language") continue;
      positions.emplace_back(std::atoi(text.substr(text.find(',') + 1).c_str()), code);
      if (code == c.language) display = text.substr(0, text.find(','));
    }
  }
  std::sort(positions.begin(), positions.end());
  size_t index = 0;
  while (index < positions.size() && positions[index].second != c.language) ++index;
  ASSERT_LT(index, positions.size());

  // 1. The settings page: the language chosen and saved.
  fs::create_directories(root_);
  const fs::path choose = work_ / "choose.modhost";
  std::ofstream(choose) << "load Settings\nstate 8 2\nclick customComboLanguageLabel\n"
                        << "click customComboDropDownMenu/@TextBlock[" << index << "]\n"
                        << "get customComboLanguageLabel Text\nclick pbSave\nclose\n";
  ASSERT_EQ(Modhost(choose, work_ / "choose.out"), 0) << ReadText(work_ / "err");
  ASSERT_NE(ReadText(work_ / "choose.out").find("get customComboLanguageLabel.Text=" + display + "\n"),
            std::string::npos)
      << ReadText(work_ / "choose.out");

  // 2. The example, its page dumped where it takes a picture and before it
  // closes; the pictures kept for a look.
  const fs::path pictures =
      fs::path(LANGUAGE_BUILD_DIR) / "language-pages" / c.language / fs::path(c.script).stem();
  fs::create_directories(pictures);
  std::ostringstream script;
  script << "model getLanguageCode\n";
  for (const std::string& line : Lines(ReadText(Source() / c.script))) {
    if (line.rfind("render ", 0) == 0) {
      script << "dump\nrender " << (pictures / line.substr(7)).string() << "\n";
    } else if (line == "close") {
      script << "dump\nclose\n";
    } else {
      script << line << "\n";
    }
  }
  const fs::path example = work_ / "example.modhost";
  std::ofstream(example) << script.str();
  ASSERT_EQ(Modhost(example, work_ / "example.out"), 0) << ReadText(work_ / "err");
  const std::string transcript = ReadText(work_ / "example.out");
  ASSERT_NE(transcript.find("model getLanguageCode=\"" + c.language + "\"\n"), std::string::npos) << transcript;
  ASSERT_NE(transcript.find("dump "), std::string::npos);

  // Every key of every English file (without its prefix) and every key
  // the code looks up; the texts of this language's files and those of
  // the others.
  std::set<std::string> keys, ours, others;
  for (const Owner& owner : Owners()) {
    for (const std::string& key : KeysInUse(owner)) keys.insert(key);
  }
  for (const auto& [name, languages] : files) {
    for (const auto& [code, entries] : languages) {
      for (const auto& [key, text] : entries) {
        if (code == "en") keys.insert(key.substr(key.find('.') + 1));
        for (const std::string& piece : Lines(text)) (code == c.language ? ours : others).insert(piece);
      }
    }
  }
  for (const Seen& s : WhatIsSeen(transcript)) {
    if (ours.count(s.text)) continue;  // a text of this language, whatever else it is
    EXPECT_FALSE(keys.count(s.text)) << "the key \"" << s.text << "\" in " << s.where;
    EXPECT_FALSE(others.count(s.text)) << "\"" << s.text << "\", another language's text, in " << s.where;
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, EveryLanguage, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace languagetest
