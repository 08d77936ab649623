// The fail and delay rules of the stand-ins' control targets.
#include <platform/injection.h>

#include <platform/clock.h>
#include <platform/root.h>
#include <platform/sim.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace hu {

InjectedResults::InjectedResults(EntryParser entries, ResultParser results, std::string entryWord,
                                 std::string resultWord)
    : entries_(std::move(entries)),
      results_(std::move(results)),
      entryWord_(std::move(entryWord)),
      resultWord_(std::move(resultWord)) {}

// Base 0 lets the prefix choose: "0x10" is 16, "010" is 8 and "10" is ten. Signs are refused first
// because strtoull accepts "-1" and wraps it to a huge value. Trailing characters, as in "12ms",
// and values above 32 bits give nullopt.
std::optional<DWORD> InjectedResults::ParseNumber(const std::string& word) {
  if (word.empty() || word[0] == '-' || word[0] == '+') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(word.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<DWORD>(v);
}

// Matches without regard to case but returns the spelling in the list. Rules are stored under that
// spelling, and Apply looks them up by exact key.
InjectedResults::EntryParser InjectedResults::NamedEntries(std::vector<std::string> names) {
  return [names = std::move(names)](const std::string& word) -> std::optional<std::string> {
    for (const std::string& name : names) {
      if (name.size() == word.size() && std::equal(name.begin(), name.end(), word.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          })) {
        return name;
      }
    }
    return std::nullopt;
  };
}

// Runs each line of the file through Control, so it takes the same verbs as a live command. A file
// that cannot be opened yields no lines and sets no rules; a bad line is journaled with its error
// and the next one still runs.
void InjectedResults::ApplyFailFile(const std::string& standIn) {
  std::ifstream in(SimFolder(standIn) / "fail");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const size_t blank = line.find(' ');
    const std::string verb = line.substr(0, blank);
    const std::string args = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    Journal(standIn, "fail-file", line, Control(verb, args).value_or("ERROR unknown verb"));
  }
}

std::vector<std::string> InjectedResults::Words(const std::string& args) {
  std::istringstream in(args);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The caller holds `lock_`. With skip 1 and count 2, the first call returns nothing, the next two
// return the value, and the second of those erases the rule. A count of 0 never runs out.
std::optional<DWORD> InjectedResults::Apply(Rules& rules, const std::string& entry) {
  auto it = rules.find(entry);
  if (it == rules.end()) return std::nullopt;
  Rule& rule = it->second;
  if (rule.skip > 0) {
    --rule.skip;
    return std::nullopt;
  }
  // Copied out first: erasing the rule below leaves `rule` dangling.
  const DWORD value = rule.value;
  if (rule.count != 0 && --rule.count == 0) rules.erase(it);
  return value;
}

// One call can use up both a delay and a fail rule. The fail rule is looked up after the sleep, so
// one set or cleared during the delay already counts.
std::optional<DWORD> InjectedResults::Take(const std::string& entry) {
  std::optional<DWORD> delay;
  {
    std::lock_guard<std::mutex> guard(lock_);
    delay = Apply(delays_, entry);
  }
  if (delay) Sleep(*delay);  // outside the lock: other calls go on meanwhile
  std::lock_guard<std::mutex> guard(lock_);
  return Apply(fails_, entry);
}

// `nth` counts from 1 and is stored as calls to skip: "3" skips two. Both `nth` and `count`
// default to 1, so a bare rule hits the next call once. The outputs are written only when all
// words are valid.
bool InjectedResults::ParseRule(const std::vector<std::string>& words, bool fail, std::string* entry,
                                Rule* rule) const {
  if (words.size() < 2 || words.size() > 4) return false;
  const std::optional<std::string> named = entries_(words[0]);
  const std::optional<DWORD> value = fail ? results_(words[1]) : ParseNumber(words[1]);
  std::optional<DWORD> nth = words.size() > 2 ? ParseNumber(words[2]) : std::optional<DWORD>(1);
  std::optional<DWORD> count = words.size() > 3 ? ParseNumber(words[3]) : std::optional<DWORD>(1);
  if (!named || !value || !nth || *nth == 0 || !count) return false;
  *entry = *named;
  *rule = Rule{*value, *nth - 1, *count};
  return true;
}

// Returns nullopt for a verb it does not handle, which includes "clear" with arguments, so the
// caller can tell that from a usage error. The rule is parsed before the lock is taken, and a bad
// command leaves the existing rules alone. A new rule replaces the entry's old one, along with its
// remaining skip and count.
std::optional<std::string> InjectedResults::Control(const std::string& verb, const std::string& args) {
  const std::vector<std::string> words = Words(args);
  if (verb == "clear" && words.empty()) {
    std::lock_guard<std::mutex> guard(lock_);
    fails_.clear();
    delays_.clear();
    return "OK";
  }
  if (verb != "fail" && verb != "delay") return std::nullopt;
  const bool fail = verb == "fail";
  std::string entry;
  Rule rule;
  if (!ParseRule(words, fail, &entry, &rule)) {
    return "ERROR usage: " + verb + " <" + entryWord_ + "> <" + (fail ? resultWord_ : std::string("ms")) +
           "> [nth] [count]";
  }
  std::lock_guard<std::mutex> guard(lock_);
  (fail ? fails_ : delays_)[entry] = rule;
  return "OK";
}

}  // namespace hu
