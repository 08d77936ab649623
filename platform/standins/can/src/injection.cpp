// Injected answers of the driver stand-ins and their journal lines.
#include "injection.h"

#include "driver_state.h"

#include <platform/can_drivers.h>
#include <platform/clock.h>
#include <platform/sim.h>

#include <vector>

namespace hu::can {

namespace {

// An ordinal's number, 1 to 0xFFFF, as the rules name it.
std::optional<std::string> OrdinalEntry(const std::string& word) {
  // The number is written back in plain decimal, the same form in which Take looks a rule up;
  // otherwise another spelling of an ordinal would not find its rule.
  const std::optional<DWORD> n = InjectedResults::ParseNumber(word);
  if (!n || *n == 0 || *n > 0xFFFF) return std::nullopt;
  return std::to_string(*n);
}

// A result, or "invalid": an open answers the invalid channel.
std::optional<DWORD> ResultOrInvalid(const std::string& word) {
  if (word == "invalid") return CAN_CHANNEL_INVALID;
  return InjectedResults::ParseNumber(word);
}

}  // namespace

InjectedAnswers::InjectedAnswers(std::string target)
    : target_(std::move(target)), rules_(OrdinalEntry, ResultOrInvalid, "ordinal", "result|invalid") {
  // The handler keeps a pointer to this object, which is why it cannot be copied. Registering in
  // the body means that the rules, the lock and the set already exist when a command comes in.
  RegisterControlTarget(target_, [this](const std::string& verb, const std::string& args) {
    return Control(verb, args);
  });
}

// Done before the members are destroyed, since the registered handler uses them.
InjectedAnswers::~InjectedAnswers() { UnregisterControlTarget(target_); }

std::optional<DWORD> InjectedAnswers::Take(WORD ordinal) { return rules_.Take(std::to_string(ordinal)); }

bool InjectedAnswers::TakeReadEmpty(DWORD mailbox) {
  std::lock_guard<std::mutex> guard(lock_);
  // Erasing uses the request up, so it serves one read. Requests are a set: two for the same
  // mailbox before a read still count as one.
  return readEmpty_.erase(mailbox) != 0;
}

// read-empty is handled here because it is keyed by mailbox; the other verbs go to rules_, which
// gives no answer for a verb it does not know.
std::string InjectedAnswers::Control(const std::string& verb, const std::string& args) {
  if (verb == "read-empty") {
    const std::vector<std::string> words = InjectedResults::Words(args);
    const std::optional<DWORD> mailbox = words.size() == 1 ? InjectedResults::ParseNumber(words[0]) : std::nullopt;
    if (!mailbox) return "ERROR usage: read-empty <mailbox>";
    std::lock_guard<std::mutex> guard(lock_);
    readEmpty_.insert(*mailbox);
    return "OK";
  }
  const std::optional<std::string> answer = rules_.Control(verb, args);
  if (!answer) return "ERROR unknown verb (fail, delay, read-empty, clear)";
  // rules_ knows nothing of the read-empty requests, so an accepted clear must empty them here as
  // well.
  if (verb == "clear" && *answer == "OK") {
    std::lock_guard<std::mutex> guard(lock_);
    readEmpty_.clear();
  }
  return *answer;
}

std::string Hex(DWORD value) { return JournalHex(value); }

std::string MailboxList(const DWORD* mailboxes, DWORD count) {
  std::string s;
  // A null list gives an empty string whatever the count says, so a call can be journalled before
  // its arguments are checked.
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
               DWORD* outMailbox, DWORD ms, const std::string& args, DWORD channel) {
  DWORD out = 0;
  const DWORD answer = state.Wait(mailboxes, count, &out, ms, channel);
  // With count 3, an answer of 1 is an index and names a mailbox; 258 and 0xFFFFFFFF lie above any
  // count that Wait accepts, and then the caller's variable is left untouched.
  if (answer < count && outMailbox) *outMailbox = out;
  return JournalAnswer(standIn, ordinal, "wait", args, answer, answer < count ? " mailbox=" + Hex(out) : "");
}

DWORD ReadCall(const char* standIn, WORD ordinal, InjectedAnswers& injected, DriverState& state, DWORD mailbox,
               BYTE* buffer, WORD* outLength, const std::string& args) {
  if (!buffer || !outLength) return JournalAnswer(standIn, ordinal, "read", args, CAN_ERR_INVALID_PARAMETER);
  // The order matters: a read of an unknown mailbox does not use up the request. The state is not
  // read here, so a waiting message stays new for the next read.
  if (state.KnownMailbox(mailbox) && injected.TakeReadEmpty(mailbox))
    return JournalAnswer(standIn, ordinal, "read", args, CAN_ERR_NO_NEW_DATA, " injected");
  // A local length keeps *outLength unchanged unless a message was read.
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
