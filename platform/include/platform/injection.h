// Injected results of a stand-in's entries, the rules behind the "fail"
// and "delay" verbs of its control target (sim.h), so a test or an
// operator can make any entry of a device stand-in fail or answer late:
//   fail <entry> <result> [nth] [count]
//       the nth call of that entry from now (1: the next) and the count-1
//       calls after it answer <result> without acting; count 0 means every
//       call from the nth on. A new rule for an entry replaces the old one.
//   delay <entry> <ms> [nth] [count]
//       likewise, but the call sleeps <ms> of layer time and then acts as
//       usual (a device that is slow to answer)
//   clear
//       forgets every rule
// An entry is named as the stand-in names it (an ordinal's number, a
// function's name); the stand-in turns a word into its entry and a result
// word into its value. Thread-safe.
#pragma once

#include <platform/types.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hu {

class InjectedResults {
 public:
  // The entry a word names (its canonical name), or none for a word that
  // names no entry.
  using EntryParser = std::function<std::optional<std::string>(const std::string& word)>;
  // The value a result word of "fail" stands for, or none.
  using ResultParser = std::function<std::optional<DWORD>(const std::string& word)>;

  // entryWord and resultWord name the arguments in the usage answers
  // ("ordinal", "result|invalid").
  InjectedResults(EntryParser entries, ResultParser results, std::string entryWord, std::string resultWord);

  // The injected result of this call of `entry`, if a rule says so; a
  // delay rule for the call sleeps first (without the lock held).
  std::optional<DWORD> Take(const std::string& entry);

  // Runs "fail", "delay" or "clear": "OK" or "ERROR <usage>"; none for any
  // other verb, which the stand-in answers itself.
  std::optional<std::string> Control(const std::string& verb, const std::string& args);

  // A decimal or 0x number up to 0xFFFFFFFF, without sign.
  static std::optional<DWORD> ParseNumber(const std::string& word);
  // The blank-separated words of a command's arguments.
  static std::vector<std::string> Words(const std::string& args);

  // An entry parser for a stand-in whose entries are these names, matched
  // without case.
  static EntryParser NamedEntries(std::vector<std::string> names);

  // Runs the "fail", "delay" and "clear" lines of <root>/.sim/<standIn>/fail
  // (a child process made to fail from its start), journalling each line
  // with its answer as "fail-file".
  void ApplyFailFile(const std::string& standIn);

 private:
  struct Rule {
    DWORD value = 0;  // the result, or a delay's milliseconds
    DWORD skip = 0;   // calls still to pass before the rule applies
    DWORD count = 1;  // calls it still applies to; 0 = all
  };
  using Rules = std::map<std::string, Rule>;
  static std::optional<DWORD> Apply(Rules& rules, const std::string& entry);
  bool ParseRule(const std::vector<std::string>& words, bool fail, std::string* entry, Rule* rule) const;

  const EntryParser entries_;
  const ResultParser results_;
  const std::string entryWord_;
  const std::string resultWord_;
  std::mutex lock_;
  Rules fails_;
  Rules delays_;
};

}  // namespace hu
