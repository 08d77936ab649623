// Injected answers of the driver stand-ins and their journal lines.
#include "injection.h"

#include "driver_state.h"

#include <platform/can_drivers.h>
#include <platform/clock.h>
#include <platform/sim.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace hu::can {

namespace {

bool ParseNumber(const std::string& text, DWORD* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull || text[0] == '-') return false;
  *out = static_cast<DWORD>(v);
  return true;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

InjectedAnswers::InjectedAnswers(std::string target) : target_(std::move(target)) {
  RegisterControlTarget(target_, [this](const std::string& verb, const std::string& args) {
    return Control(verb, args);
  });
}

InjectedAnswers::~InjectedAnswers() { UnregisterControlTarget(target_); }

std::optional<DWORD> InjectedAnswers::Apply(Rules& rules, WORD ordinal) {
  auto it = rules.find(ordinal);
  if (it == rules.end()) return std::nullopt;
  Rule& rule = it->second;
  if (rule.skip > 0) {
    --rule.skip;
    return std::nullopt;
  }
  const DWORD value = rule.answer;
  if (rule.count != 0 && --rule.count == 0) rules.erase(it);
  return value;
}

std::optional<DWORD> InjectedAnswers::Take(WORD ordinal) {
  std::optional<DWORD> delay;
  {
    std::lock_guard<std::mutex> guard(lock_);
    delay = Apply(delays_, ordinal);
  }
  if (delay) Sleep(*delay);  // outside the lock: other calls go on meanwhile
  std::lock_guard<std::mutex> guard(lock_);
  return Apply(rules_, ordinal);
}

bool InjectedAnswers::TakeReadEmpty(DWORD mailbox) {
  std::lock_guard<std::mutex> guard(lock_);
  return readEmpty_.erase(mailbox) != 0;
}

std::string InjectedAnswers::Control(const std::string& verb, const std::string& args) {
  const std::vector<std::string> words = Words(args);
  std::lock_guard<std::mutex> guard(lock_);
  if (verb == "clear" && words.empty()) {
    rules_.clear();
    delays_.clear();
    readEmpty_.clear();
    return "OK";
  }
  if (verb == "read-empty") {
    DWORD mailbox = 0;
    if (words.size() != 1 || !ParseNumber(words[0], &mailbox)) return "ERROR usage: read-empty <mailbox>";
    readEmpty_.insert(mailbox);
    return "OK";
  }
  if (verb == "fail" || verb == "delay") {
    const bool fail = verb == "fail";
    WORD ordinal = 0;
    Rule rule;
    if (!ParseRule(words, fail, &ordinal, &rule))
      return fail ? "ERROR usage: fail <ordinal> <result|invalid> [nth] [count]"
                  : "ERROR usage: delay <ordinal> <ms> [nth] [count]";
    (fail ? rules_ : delays_)[ordinal] = rule;
    return "OK";
  }
  return "ERROR unknown verb (fail, delay, read-empty, clear)";
}

bool InjectedAnswers::ParseRule(const std::vector<std::string>& words, bool invalidAllowed, WORD* ordinal,
                                Rule* rule) {
  DWORD number = 0, nth = 1;
  const bool valueOk =
      words.size() >= 2 && (invalidAllowed && words[1] == "invalid" ? (rule->answer = CAN_CHANNEL_INVALID, true)
                                                                    : ParseNumber(words[1], &rule->answer));
  if (words.size() < 2 || words.size() > 4 || !ParseNumber(words[0], &number) || number == 0 || number > 0xFFFF ||
      !valueOk || (words.size() > 2 && (!ParseNumber(words[2], &nth) || nth == 0)) ||
      (words.size() > 3 && !ParseNumber(words[3], &rule->count)))
    return false;
  rule->skip = nth - 1;
  *ordinal = static_cast<WORD>(number);
  return true;
}

std::string Hex(DWORD value) { return JournalHex(value); }

std::string MailboxList(const DWORD* mailboxes, DWORD count) {
  std::string s;
  for (DWORD i = 0; mailboxes && i < count && i < CAN_MAX_WAIT_MAILBOXES; ++i) {
    if (i) s += ',';
    s += Hex(mailboxes[i]);
  }
  return s;
}

DWORD JournalAnswer(const char* standIn, WORD ordinal, const char* name, const std::string& args, DWORD answer,
                    const std::string& outs) {
  JournalCall(standIn, ordinal, name, args, std::to_string(answer) + outs);
  return answer;
}

void JournalCall(const char* standIn, WORD ordinal, const char* name, const std::string& args,
                 const std::string& result) {
  Journal(standIn, std::to_string(ordinal) + ":" + name, args, result);
}

DWORD WaitCall(const char* standIn, WORD ordinal, DriverState& state, const DWORD* mailboxes, DWORD count,
               DWORD* outMailbox, DWORD ms, const std::string& args) {
  DWORD out = 0;
  const DWORD answer = state.Wait(mailboxes, count, &out, ms);
  if (answer < count && outMailbox) *outMailbox = out;
  return JournalAnswer(standIn, ordinal, "wait", args, answer, answer < count ? " mailbox=" + Hex(out) : "");
}

DWORD ReadCall(const char* standIn, WORD ordinal, InjectedAnswers& injected, DriverState& state, DWORD mailbox,
               BYTE* buffer, WORD* outLength, const std::string& args) {
  if (!buffer || !outLength) return JournalAnswer(standIn, ordinal, "read", args, CAN_ERR_INVALID_PARAMETER);
  if (state.KnownMailbox(mailbox) && injected.TakeReadEmpty(mailbox))
    return JournalAnswer(standIn, ordinal, "read", args, CAN_ERR_NO_NEW_DATA, " injected");
  WORD length = 0;
  switch (state.Read(mailbox, buffer, &length)) {
    case DriverState::ReadResult::Read:
      *outLength = length;
      return JournalAnswer(standIn, ordinal, "read", args, CAN_OK, " len=" + std::to_string(length));
    case DriverState::ReadResult::NothingReceived:
      return JournalAnswer(standIn, ordinal, "read", args, CAN_ERR_NOTHING_RECEIVED);
    case DriverState::ReadResult::Unknown:
      break;
  }
  return JournalAnswer(standIn, ordinal, "read", args, CAN_ERR_INVALID_PARAMETER);
}

}  // namespace hu::can
