// Injected answers of a driver stand-in, driven through the layer's control
// target of the library ("j1939api", "dircan"), so a test or an operator
// can make any entry fail:
//   fail <ordinal> <result|invalid> [nth] [count]
//       the nth call of that ordinal from now (1: the next) and the
//       count-1 calls after it answer <result> without acting ("invalid":
//       an open answers the invalid channel); count 0 means every call
//       from the nth on. A new rule for an ordinal replaces the old one.
//   delay <ordinal> <ms> [nth] [count]
//       likewise, but the call sleeps <ms> of layer time and then acts as
//       usual (a driver that is slow to answer)
//   read-empty <mailbox>   the next read of that mailbox answers 12
//   clear                  forgets every rule
// Answers "OK" or "ERROR <reason>". Thread-safe.
#pragma once

#include <platform/injection.h>
#include <platform/types.h>

#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace hu::can {

class InjectedAnswers {
 public:
  explicit InjectedAnswers(std::string target);
  ~InjectedAnswers();
  InjectedAnswers(const InjectedAnswers&) = delete;
  InjectedAnswers& operator=(const InjectedAnswers&) = delete;

  // The injected answer of this call of `ordinal`, if a rule says so
  // (CAN_CHANNEL_INVALID for "invalid"). A delay rule for the call sleeps
  // first.
  std::optional<DWORD> Take(WORD ordinal);
  // True when this read of `mailbox` must answer 12.
  bool TakeReadEmpty(DWORD mailbox);

  std::string Control(const std::string& verb, const std::string& args);

 private:
  const std::string target_;
  InjectedResults rules_;
  std::mutex lock_;
  std::set<DWORD> readEmpty_;
};

// Writes one call to <root>/.sim/<standIn>/calls.log as
// "<ordinal>:<name> <args> -> <result>".
void JournalCall(const char* standIn, WORD ordinal, const char* name, const std::string& args,
                 const std::string& result);
// Journals a call whose result is a number (then `outs`, e.g. " len=8")
// and hands the number back.
DWORD JournalAnswer(const char* standIn, WORD ordinal, const char* name, const std::string& args, DWORD answer,
                    const std::string& outs = {});
std::string Hex(DWORD value);
// "0x1000,0x1001" (at most the 64 a wait takes).
std::string MailboxList(const DWORD* mailboxes, DWORD count);

class DriverState;
// The wait and read entries of both libraries once their channel passed
// its check: they run the call on the library's state and journal it as
// `ordinal`.
DWORD WaitCall(const char* standIn, WORD ordinal, DriverState& state, const DWORD* mailboxes, DWORD count,
               DWORD* outMailbox, DWORD ms, const std::string& args, DWORD channel = 0);
DWORD ReadCall(const char* standIn, WORD ordinal, InjectedAnswers& injected, DriverState& state, DWORD mailbox,
               BYTE* buffer, WORD* outLength, const std::string& args);

}  // namespace hu::can
