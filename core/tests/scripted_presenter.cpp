// The scriptable presenter and the common part of the placeholder facades.
#include "placeholders.h"

#include <map>
#include <mutex>
#include <new>
#include <tuple>

namespace hu::placeholder {
namespace {

using Key = std::pair<std::string, DWORD>;

// One lock guards all members, since presenters on several threads read the script while a test
// changes it. The keys pair a presenter's name with a message or function id.
struct Script {
  std::mutex lock;
  std::map<Key, DWORD> messageAnswers;
  std::map<Key, DWORD> functionAnswers;
  std::map<Key, Hook> messageHooks;
  std::map<Key, Hook> functionHooks;
  std::vector<JournalEntry> journal;
  std::vector<std::string> missing;
};

Script& TheScript() {
  static Script* script = new Script();  // outlives every presenter
  return *script;
}

}  // namespace

void SetMessageAnswer(const std::string& presenter, UINT message, DWORD answer) {
  std::lock_guard<std::mutex> lock(TheScript().lock);
  // A second call for the same presenter and message replaces the first answer.
  TheScript().messageAnswers[{presenter, message}] = answer;
}

void SetFunctionAnswer(const std::string& presenter, DWORD function, DWORD answer) {
  std::lock_guard<std::mutex> lock(TheScript().lock);
  TheScript().functionAnswers[{presenter, function}] = answer;
}

void SetMessageHook(const std::string& presenter, UINT message, Hook hook) {
  std::lock_guard<std::mutex> lock(TheScript().lock);
  // A hook takes precedence over a fixed answer for the same key, whichever was set first. Even an
  // empty hook hides the answer, and the presenter's fallback applies.
  TheScript().messageHooks[{presenter, message}] = std::move(hook);
}

void SetFunctionHook(const std::string& presenter, DWORD function, Hook hook) {
  std::lock_guard<std::mutex> lock(TheScript().lock);
  TheScript().functionHooks[{presenter, function}] = std::move(hook);
}

// Forgets answers, hooks, journal and missing presenters in one step, so that one test's script
// does not reach into the next.
void ResetScript() {
  std::lock_guard<std::mutex> lock(TheScript().lock);
  TheScript().messageAnswers.clear();
  TheScript().functionAnswers.clear();
  TheScript().messageHooks.clear();
  TheScript().functionHooks.clear();
  TheScript().journal.clear();
  TheScript().missing.clear();
}

void SetMissingPresenter(const std::string& presenter) {
  std::lock_guard<std::mutex> lock(TheScript().lock);
  TheScript().missing.push_back(presenter);
}

bool IsMissingPresenter(const std::string& presenter) {
  std::lock_guard<std::mutex> lock(TheScript().lock);
  for (const std::string& name : TheScript().missing) {
    if (name == presenter) return true;
  }
  return false;
}

// Returns a copy, so a test can walk through it while other threads go on adding entries.
std::vector<JournalEntry> Journal() {
  std::lock_guard<std::mutex> lock(TheScript().lock);
  return TheScript().journal;
}

// Records the calling thread's id, which lets a test find out later which thread made a call.
// Entries stand in the order in which their callers got the lock.
void AddJournal(const std::string& name, Call call, DWORD id, LPARAM data) {
  JournalEntry entry{name, call, id, data, GetCurrentThreadId(), GetTickCount()};
  std::lock_guard<std::mutex> lock(TheScript().lock);
  TheScript().journal.push_back(std::move(entry));
}

// Looks up a hook or an answer; the hook is copied so it runs unlocked.
static std::optional<DWORD> Lookup(bool message, const std::string& name, DWORD id, Hook* hook) {
  // An empty result has two meanings: a hook was found and copied out, or there is no script at
  // all. The caller tells them apart by whether `hook` is set.
  std::lock_guard<std::mutex> lock(TheScript().lock);
  auto& hooks = message ? TheScript().messageHooks : TheScript().functionHooks;
  auto found = hooks.find({name, id});
  if (found != hooks.end()) {
    *hook = found->second;
    return std::nullopt;
  }
  auto& answers = message ? TheScript().messageAnswers : TheScript().functionAnswers;
  auto answer = answers.find({name, id});
  if (answer != answers.end()) return answer->second;
  return std::nullopt;
}

// Only asks whether something is scripted; it runs no hook and adds nothing to the journal.
static bool HasScript(bool message, const std::string& name, DWORD id) {
  std::lock_guard<std::mutex> lock(TheScript().lock);
  auto& hooks = message ? TheScript().messageHooks : TheScript().functionHooks;
  auto& answers = message ? TheScript().messageAnswers : TheScript().functionAnswers;
  return hooks.count({name, id}) != 0 || answers.count({name, id}) != 0;
}

}  // namespace hu::placeholder

using hu::placeholder::AddJournal;
using hu::placeholder::Call;

// ---- CScriptedPresenter ------------------------------------------------------------

CScriptedPresenter::~CScriptedPresenter() {
  // Journals a Deinit ahead of the deletion, even if the facade already called Deinit; such a
  // presenter shows two of them. In a destructor the call resolves to this class's own version.
  Deinit();
  AddJournal(m_name, Call::PresenterDeleted, 0, 0);
}

DWORD CScriptedPresenter::Init(HWND facadeWindow) {
  m_hFacadeWindow = facadeWindow;
  AddJournal(m_name, Call::Init, 0, reinterpret_cast<LPARAM>(facadeWindow));
  return TM_SUCCESS;
}

void CScriptedPresenter::Deinit() {
  m_hFacadeWindow = nullptr;
  AddJournal(m_name, Call::Deinit, 0, 0);
}

void CScriptedPresenter::SetCallback(FxCallback callback) {
  m_pfnCallback = callback;
  AddJournal(m_name, Call::SetCallback, 0, 0);
}

void CScriptedPresenter::SetOutputWindow(HWND outputWindow) {
  m_hOutputWindow = outputWindow;
  AddJournal(m_name, Call::SetOutputWindow, 0, reinterpret_cast<LPARAM>(outputWindow));
}

// A message without a script succeeds, so a test scripts only the failures it needs.
DWORD CScriptedPresenter::HandleMessage(UINT messageId, LPARAM data) {
  return ScriptedMessage(messageId, data, TM_SUCCESS);
}

// A function without a script is declined, which lets a facade go on to its next presenter.
DWORD CScriptedPresenter::HandleFunction(DWORD functionId, void* parameter) {
  return ScriptedFunction(functionId, parameter, TM_NOT_MINE);
}

DWORD CScriptedPresenter::ScriptedMessage(UINT messageId, LPARAM data, DWORD fallback) {
  // Journaled before the lookup, so the call is on record even when the hook blocks or ends the
  // presenter.
  AddJournal(m_name, Call::Message, messageId, data);
  hu::placeholder::Hook hook;
  if (auto answer = hu::placeholder::Lookup(true, m_name, messageId, &hook)) return *answer;
  // Runs after Lookup has released the lock, so a hook may change the script or read the journal
  // itself; the mutex is not recursive.
  return hook ? hook(*this, messageId, data) : fallback;
}

DWORD CScriptedPresenter::ScriptedFunction(DWORD functionId, void* parameter, DWORD fallback) {
  // Hooks share one signature for messages and functions, so the pointer travels as an LPARAM and
  // a hook casts it back.
  const auto data = reinterpret_cast<LPARAM>(parameter);
  AddJournal(m_name, Call::Function, functionId, data);
  hu::placeholder::Hook hook;
  if (auto answer = hu::placeholder::Lookup(false, m_name, functionId, &hook)) return *answer;
  return hook ? hook(*this, functionId, data) : fallback;
}

bool CScriptedPresenter::HasFunctionScript(DWORD functionId) const {
  return hu::placeholder::HasScript(false, m_name, functionId);
}

// ---- CPlaceholderFacade ---------------------------------------------------------------

static std::vector<CBasePresenter*> MakePresenters(const std::vector<std::string>& names) {
  std::vector<CBasePresenter*> presenters;
  // Keeps the order of the names, one entry for each.
  for (const std::string& name : names) presenters.push_back(NewPlaceholderPresenter(name));
  return presenters;
}

// The presenters are made while the base class is being built, which works because MakePresenters
// is a free function and needs no member. The facade's name is set only after the base constructor
// has finished.
CPlaceholderFacade::CPlaceholderFacade(std::string facadeClassName, LPCWSTR className, LPCWSTR windowName,
                                       WNDPROC windowProcedure, const std::vector<std::string>& presenterNames)
    : CModuleFacade(className, windowName, windowProcedure, MakePresenters(presenterNames)),
      m_facadeClassName(std::move(facadeClassName)) {}

CPlaceholderFacade::~CPlaceholderFacade() { AddJournal(m_facadeClassName, Call::FacadeDeleted, 0, 0); }

CScriptedPresenter* CPlaceholderFacade::Scripted(const std::string& name) const {
  for (size_t i = 0; i < PresenterCount(); ++i) {
    // The cast gives null for an empty slot and for a presenter of another kind, so both are
    // passed over.
    auto* presenter = dynamic_cast<CScriptedPresenter*>(Presenter(i));
    if (presenter != nullptr && presenter->Name() == name) return presenter;
  }
  return nullptr;
}

DWORD CPlaceholderFacade::Send(CBasePresenter* presenter, UINT message) {
  // A presenter that does not exist counts as a failed one, not as one that had nothing to do.
  if (presenter == nullptr) return TM_ERR_GENERIC_ERROR;
  return presenter->HandleMessage(message, 0);
}
