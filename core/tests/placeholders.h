// Test support: the placeholder facades that stand in for the program's
// modules in the shell's tests, so a test runs the real shell with only the
// modules it looks at. Each facade has the real class name (in its journal),
// window class, window name and command rule of the module it replaces; its
// presenters are scriptable stand-ins (CScriptedPresenter) whose answers
// tests set per presenter name and identifier, and which journal every call.
// The program itself never links these.
// Thread-safe: the script and the journal have their own lock.
#pragma once

#include <tqv/framework.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class CScriptedPresenter;
struct QueueElement;

namespace hu::placeholder {

enum class Call { Message, Function, Init, SetCallback, SetOutputWindow, Deinit, PresenterDeleted, FacadeDeleted };

struct JournalEntry {
  std::string name;  // presenter name, or facade class name for FacadeDeleted
  Call call;
  DWORD id;          // message or function identifier
  LPARAM data;       // message data or function parameter
  DWORD threadId;
  DWORD tick;
};

// What a scripted call answers instead of the table (runs on the caller's
// thread, without any placeholder lock held).
using Hook = std::function<DWORD(CScriptedPresenter& presenter, DWORD id, LPARAM data)>;

void SetMessageAnswer(const std::string& presenter, UINT message, DWORD answer);
void SetFunctionAnswer(const std::string& presenter, DWORD function, DWORD answer);
void SetMessageHook(const std::string& presenter, UINT message, Hook hook);
void SetFunctionHook(const std::string& presenter, DWORD function, Hook hook);
// The next placeholder facades (and scripted modules) are made without
// this presenter, as when its allocation failed.
void SetMissingPresenter(const std::string& presenter);
bool IsMissingPresenter(const std::string& presenter);
// Forgets every answer, hook, missing presenter and journal entry.
void ResetScript();

std::vector<JournalEntry> Journal();
void AddJournal(const std::string& name, Call call, DWORD id, LPARAM data);

// Copies of the files the transmission placeholder accepted (function
// 131), with their program counters, in order.
std::vector<QueueElement> QueuedFiles();
void ClearQueuedFiles();

// The HMI and popup-notification facades of the tests' shells (the
// program makes the real ones; tqvtest::ShellRunner installs these).
CBaseModuleFacade* NewPlaceholderHmiFacade();
CBaseModuleFacade* NewPlaceholderPopupNotificationFacade();

}  // namespace hu::placeholder

class CScriptedPresenter : public CBasePresenter {
 public:
  explicit CScriptedPresenter(std::string name) : m_name(std::move(name)) {}
  ~CScriptedPresenter() override;

  DWORD Init(HWND facadeWindow) override;
  DWORD HandleMessage(UINT messageId, LPARAM data) override;
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
  void SetCallback(FxCallback callback) override;
  void SetOutputWindow(HWND outputWindow) override;
  void Deinit() override;

  const std::string& Name() const { return m_name; }
  FxCallback Callback() const { return m_pfnCallback; }
  HWND RegistryWindow() const { return m_hRegistryWindow; }
  HWND OutputWindow() const { return m_hOutputWindow; }

 protected:
  // The answer the script gives, or the fallback.
  DWORD ScriptedMessage(UINT messageId, LPARAM data, DWORD fallback);
  DWORD ScriptedFunction(DWORD functionId, void* parameter, DWORD fallback);
  bool HasFunctionScript(DWORD functionId) const;

 private:
  std::string m_name;
  HWND m_hOutputWindow = nullptr;
};

// A placeholder facade: the contract of CModuleFacade plus a journal entry
// when it is deleted.
class CPlaceholderFacade : public CModuleFacade {
 public:
  ~CPlaceholderFacade() override;
  CScriptedPresenter* Scripted(const std::string& name) const;
  const std::string& ClassName() const { return m_facadeClassName; }

 protected:
  CPlaceholderFacade(std::string facadeClassName, LPCWSTR className, LPCWSTR windowName, WNDPROC windowProcedure,
                     const std::vector<std::string>& presenterNames);
  // Presenter in presenter order (null when missing).
  CBasePresenter* At(size_t index) const { return Presenter(index); }
  // Sends a presenter message; a missing presenter answers 1177.
  static DWORD Send(CBasePresenter* presenter, UINT message);

 private:
  std::string m_facadeClassName;
};

// The mission-fragment presenter's stand-in: function 88 writes 1 into its
// word and answers 1174 unless a test scripts it.
class CPlaceholderFragmentPresenter : public CScriptedPresenter {
 public:
  CPlaceholderFragmentPresenter();
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
};

// Makes a presenter that a placeholder facade owns; the mission-fragment and
// interface presenters have behaviour of their own beyond the script.
CScriptedPresenter* NewPlaceholderPresenter(const std::string& name);
