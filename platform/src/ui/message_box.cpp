// MessageBox without a screen: the box is journalled and recorded, and the
// answer comes from the queue the tests and `simctl <program> msgbox answer
// N` fill, else HEADUNIT_MSGBOX_ANSWER, else the box's first button.
#include <platform/debug.h>
#include <platform/sim.h>
#include <platform/text.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace {

// Answers message boxes at once, without waiting for a user. Both MessageBox forms convert their
// strings and meet in Show, which picks an answer, journals the call and appends a record for
// later reading. Answers arrive directly through QueueMessageBoxAnswer or as text through the
// control handler, and one lock guards the queue and the records.
constexpr char kStandIn[] = "msgbox";
constexpr char kFunction[] = "MessageBox";
constexpr char kVerbAnswer[] = "answer";
constexpr char kAnswerQueued[] = "OK";
constexpr char kBadAnswer[] = "ERROR answer must be a number 1-7";
constexpr char kUnknownVerb[] = "ERROR unknown verb";

struct Boxes {
  std::mutex lock;
  std::deque<int> queued;
  std::vector<hu::MessageBoxRecord> records;
  bool controlRegistered = false;
};

Boxes& TheBoxes() {
  static auto* boxes = new Boxes;
  return *boxes;
}

int FirstButton(UINT flags) {
  // Masking leaves only the button layout, so icon flags do not matter: MB_YESNO with any icon
  // still answers IDYES.
  switch (flags & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
  }
}

// A button id 1-7 written in decimal, else 0.
int ParseAnswer(const std::string& text) {
  char* end = nullptr;
  const LONG v = hu::strtol(text.c_str(), &end, 10);
  // The whole text must be a number in range: "7" gives 7, while "7x", "0" and "8" give 0, which
  // callers read as no answer.
  if (end == text.c_str() || *end != 0 || v < IDOK || v > IDNO) return 0;
  return static_cast<int>(v);
}

int ConfiguredAnswer() {
  const char* env = std::getenv("HEADUNIT_MSGBOX_ANSWER");
  return env ? ParseAnswer(env) : 0;
}

std::string ControlHandler(const std::string& verb, const std::string& args) {
  if (verb != kVerbAnswer) return kUnknownVerb;
  const int answer = ParseAnswer(args);
  if (answer == 0) return kBadAnswer;
  hu::QueueMessageBoxAnswer(answer);
  return kAnswerQueued;
}

// The "msgbox" control target; registered outside the boxes' lock.
void EnsureControl() {
  Boxes& b = TheBoxes();
  {
    std::lock_guard<std::mutex> guard(b.lock);
    // The flag is tested and set under one lock, so only one thread goes on to register the
    // target.
    if (b.controlRegistered) return;
    b.controlRegistered = true;
  }
  hu::RegisterControlTarget(kStandIn, &ControlHandler);
}

int Show(HWND owner, std::wstring text, std::wstring caption, UINT flags) {
  EnsureControl();
  Boxes& b = TheBoxes();
  int answer = 0;
  {
    std::lock_guard<std::mutex> guard(b.lock);
    // Each box uses up one queued answer, oldest first. A queued 0 is used up too, but then counts
    // as no answer, and the next source decides.
    if (!b.queued.empty()) {
      answer = b.queued.front();
      b.queued.pop_front();
    }
  }
  if (answer == 0) answer = ConfiguredAnswer();
  if (answer == 0) answer = FirstButton(flags);

  char head[64];
  std::snprintf(head, sizeof head, "owner=%p flags=0x%X", static_cast<void*>(owner), flags);
  hu::Journal(kStandIn, kFunction,
              std::string(head) + " caption=" + hu::JournalQuoted(caption) + " text=" + hu::JournalQuoted(text),
              std::to_string(answer));
  // The strings are moved into the record only now, because the journal line above still needed
  // them.
  std::lock_guard<std::mutex> guard(b.lock);
  b.records.push_back({owner, std::move(caption), std::move(text), flags, answer});
  return answer;
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) {
  return Show(owner, text ? text : L"", caption ? caption : L"Error", flags);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) {
  return Show(owner, hu::AcpToWide(text ? text : ""), caption ? hu::AcpToWide(caption) : L"Error", flags);
}

namespace hu {

// Registers the target before any box is shown, so that the first box can already have a queued
// answer.
void EnableMessageBoxControl() { EnsureControl(); }

void QueueMessageBoxAnswer(int answer) {
  Boxes& b = TheBoxes();
  std::lock_guard<std::mutex> guard(b.lock);
  b.queued.push_back(answer);
}

std::vector<MessageBoxRecord> MessageBoxRecords() {
  Boxes& b = TheBoxes();
  std::lock_guard<std::mutex> guard(b.lock);
  return b.records;
}

void ClearMessageBoxRecords() {
  Boxes& b = TheBoxes();
  std::lock_guard<std::mutex> guard(b.lock);
  b.records.clear();
  // Unused answers are dropped along with the records, so they cannot leak into a later box.
  b.queued.clear();
}

}  // namespace hu
