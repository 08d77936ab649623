// The HMI's language documents as the tests read them: every text by its
// key in document order, and the rule by which an instrument-cluster text
// reads whole on the cluster's display. For the language, configuration
// and demo-drive tests; texts stay UTF-8 as the documents hold them.
#pragma once

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace tqvtest {

using KeyedTexts = std::vector<std::pair<std::string, std::string>>;

// The texts of a language document by key, in document order.
inline KeyedTexts DocumentTexts(const std::string& document) {
  static const std::regex entry("<clr:String x:Key=\"([^\"]+)\">([^<]*)</clr:String>");
  KeyedTexts texts;
  for (std::sregex_iterator it(document.begin(), document.end(), entry), end; it != end; ++it) {
    texts.emplace_back((*it)[1], (*it)[2]);
  }
  return texts;
}

// Whether a language leaves the text of a key empty on purpose: the second
// word of a caption that the level pages set beside its first, where the
// language names the score in one word ("Dauerbremse", "Hulprem",
// "Vooruitzien", "Biegi"). `suffix` names the document as "_DE_DE" does.
inline bool MayBeEmpty(const std::string& key, const std::string& suffix) {
  return (key == "TQV_TXT_17" && (suffix == "_DE_DE" || suffix == "_NL_NL")) ||
         (key == "TQV_TXT_50" && suffix == "_NL_NL") || (key == "TQV_TXT_52" && suffix == "_PL_PL");
}

// The texts the instrument cluster shows for the driving events, "TQV_TXT_204"
// to "TQV_TXT_228"; the other texts are the head unit's own.
inline bool IsClusterTextKey(const std::string& key) {
  static const std::regex cluster("TQV_TXT_2(0[4-9]|1[0-9]|2[0-8])");
  return std::regex_match(key, cluster);
}

// The cluster's display: three lines of 17 characters.
inline constexpr size_t kClusterLineChars = 17;
inline constexpr size_t kClusterLines = 3;

// What keeps a cluster text, as its lines stand on the display, from
// reading whole; empty when nothing does. A line that another follows
// must end in a blank: the text is padded so that each word starts on a
// line it fits, and the break falls in the padding, never in a word.
inline std::string ClusterLinesFault(const std::vector<std::string>& lines) {
  if (lines.empty() || lines.size() > kClusterLines) return std::to_string(lines.size()) + " lines";
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string shown = "line " + std::to_string(i + 1) + " \"" + line + "\"";
    if (line.empty() || line.size() > kClusterLineChars) return shown + " is empty or too long";
    if (line.front() == ' ') return shown + " starts with a blank";
    if (i + 1 < lines.size() && line.back() != ' ') return shown + " breaks inside a word";
    if (i + 1 == lines.size() && line.back() == ' ') return shown + " ends in padding";
  }
  return {};
}

}  // namespace tqvtest
