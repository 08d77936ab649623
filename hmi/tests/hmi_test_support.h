// Test support of the HMI, for its tests and the page gallery: stand-in
// controls for the rows of the control table whose classes are not part
// of the program yet (a grey box of the class's design size labelled with
// its name in a corner, journalling what the HMI does to it), a recording presenter,
// and a UI thread that owns hosts and runs their message loop.
#pragma once

#include <hmi/control_classes.h>
#include <hmi/control_frame.h>
#include <platform/win32.h>
#include <tqv/framework.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hmitest {

// ---- stand-in controls ------------------------------------------------------------
struct StandInCall {
  std::wstring className;
  std::string call;  // "Register", "OnLoaded", "SetPresenter", "Show", "DoCommand"
  UINT code = 0;     // DoCommand's code; Show's flag
  const void* parameter = nullptr;  // DoCommand's parameter, SetPresenter's presenter
  std::wstring text;  // a copy of a text parameter (commands 45 to 48)
  const void* control = nullptr;
  DWORD threadId = 0;
};

// Makes C_UiUtility register a stand-in for every row not built yet
// (each registered once per process; every call is journalled).
void InstallStandIns();
std::vector<StandInCall> StandInJournal();
void ClearStandInJournal();
// Calls of one kind, optionally of one class.
std::vector<StandInCall> StandInCalls(const std::string& call, const std::wstring& className = {});
// The next instances of the row cannot be created (their XAML fails).
void SetStandInCreationFails(ControlRow row, bool fails);
// A class of the program that cannot be created: registers the row's
// stand-in under the class's identifier, its creation failing, before the
// program registers its own class (which the runtime then refuses, a debug
// break). Needs the XAML runtime up; once per process.
HRESULT RegisterFailingClass(ControlRow row);
// Design size of a row's class.
void DesignSize(ControlRow row, int* width, int* height);

// ---- recording presenter ----------------------------------------------------------
struct PresenterCall {
  std::string presenter;
  std::string call;  // "Init", "HandleMessage", "HandleFunction", "SetCallback", "Deleted"
  DWORD id = 0;
  LPARAM data = 0;
  DWORD threadId = 0;
};

class RecordingPresenter : public CBasePresenter {
 public:
  explicit RecordingPresenter(std::string name) : m_name(std::move(name)) {}
  ~RecordingPresenter() override;

  DWORD Init(HWND facadeWindow) override;
  DWORD HandleMessage(UINT messageId, LPARAM data) override;
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
  void SetCallback(FxCallback callback) override;
  void Deinit() override {}

  // Answers (default: messages 1177, functions 1173).
  void AnswerMessage(UINT messageId, DWORD answer);
  void AnswerFunction(DWORD functionId, DWORD answer);
  const std::string& Name() const { return m_name; }

 private:
  std::string m_name;
  std::mutex m_mutex;
  std::map<UINT, DWORD> m_messageAnswers;
  std::map<DWORD, DWORD> m_functionAnswers;
};

std::vector<PresenterCall> PresenterJournal();
void ClearPresenterJournal();
std::vector<PresenterCall> PresenterCalls(const std::string& call, const std::string& presenter = {});

// ---- files -----------------------------------------------------------------------
// The whole file as bytes (empty when it cannot be read).
std::string ReadFile(const std::filesystem::path& file);
// Lays a device root out with scripts/install-config; true on success.
bool InstallConfig(const std::filesystem::path& root);

// ---- a UI thread ------------------------------------------------------------------
// A thread with a message loop; Run executes a function on it and waits.
class UiThread {
 public:
  UiThread();
  ~UiThread();
  void Run(const std::function<void()>& work);
  DWORD ThreadId() const { return m_threadId; }

 private:
  std::thread m_thread;
  DWORD m_threadId = 0;
};

// A power broadcast as the layer writes it on the power monitor's queue:
// type, flags, name length, then the name's room (size bytes in all).
std::vector<BYTE> PowerMessage(DWORD type, DWORD flags, size_t size = 18);

}  // namespace hmitest
