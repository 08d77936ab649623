// Runs the real shell for a test: WinMain on a thread of its own that owns
// the windows and the message loop, placeholder facades with scripted
// presenters, debug capture and the message-box log under a fresh device
// root. After the loop ends the same thread deletes what is left. The
// configuration module is the scripted one, or the real one on a root laid
// out by scripts/install-config; the algorithm module is its placeholder
// unless a test asks for the real one, and so is the mission and driver
// module.
#pragma once

#include <gtest/gtest.h>
#include <platform/testing.h>
#include <tqv/main_application.h>

#include <placeholders.h>

#include "placeholder_algorithm_facade.h"
#include "placeholder_mission_facade.h"
#include "placeholder_data_logger_facade.h"
#include "placeholder_printout_facade.h"
#include "scripted_configuration.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tqvtest {

using hu::placeholder::Call;
using hu::placeholder::JournalEntry;

// Polls until the predicate holds or the bound passes. The bound is host
// time, so a test program on a scaled clock keeps it.
inline bool WaitFor(const std::function<bool()>& predicate, DWORD ms = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The facade class that owns a placeholder presenter.
std::string FacadeOf(const std::string& presenter);

// Facades, in journal order, that received `message` (one entry per run of
// consecutive presenters of the same facade).
std::vector<std::string> FacadesReceiving(const std::vector<JournalEntry>& journal, UINT message);
// Journal entries of one kind and identifier.
std::vector<JournalEntry> EntriesOf(const std::vector<JournalEntry>& journal, Call call, DWORD id);
// Classes of the deleted facades, in deletion order.
std::vector<std::string> DeletedFacades(const std::vector<JournalEntry>& journal);
// Debug lines as captured, text only.
std::vector<std::wstring> DebugTexts();
size_t CountDebugText(const std::wstring& text);

// Starts the program TQV_Pelmaris on the current device root `root` (laid
// out by the caller), waits at most `ms` until its debug log holds `line`, ends it
// and answers the log's text; *seen tells whether the line came.
std::string RunProgramUntil(const std::filesystem::path& root, const std::string& line, DWORD ms, bool* seen);
// The program's start-up is over once this line is in its log.
inline constexpr char kInitializationCompletedLine[] =
    "(TQV Initialization) - INFO - This is TQV v.5.9.3.9, initialization completed\r\n";
// How long a wait for that line may take: the start-up parses and merges the
// whole configuration, which takes up to a minute under ThreadSanitizer on two
// loaded cores.
inline constexpr DWORD kProgramStartMs = 90000;

enum class Configuration { Scripted, Real };
// The algorithm module: its placeholder, or the real one for its own tests.
enum class AlgorithmModule { Placeholder, Real };
// The mission and driver module: its placeholder, or the real one.
enum class MissionModule { Placeholder, Real };
// The data-logger module: its placeholder, or the real one.
enum class DataLoggerModule { Placeholder, Real };

class ShellRunner {
 public:
  explicit ShellRunner(Configuration configuration = Configuration::Scripted,
                       AlgorithmModule algorithm = AlgorithmModule::Placeholder,
                       MissionModule missions = MissionModule::Placeholder,
                       DataLoggerModule dataLogger = DataLoggerModule::Placeholder);
  ~ShellRunner();

  // Starts WinMain and waits until the start-up reported by the
  // configuration module has finished and its parser thread has ended (or
  // WinMain returned).
  void Start();
  // Ends the loop through the shut-down path (WM_CLOSE with 6) and waits
  // for WinMain's answer.
  int Stop();
  bool LoopEnded() const { return loopEnded_; }

  CMainApplication* App() const { return app_; }
  HWND MainWindow() const { return app_.load() != nullptr ? app_.load()->MainWindow() : nullptr; }
  DWORD ShellThreadId() const { return shellThreadId_; }
  int ExitCode() const { return exitCode_; }
  // The journal as it was when WinMain returned.
  const std::vector<JournalEntry>& JournalAtLoopEnd() const { return journalAtEnd_; }

  const std::filesystem::path& Root() const { return root_.path(); }
  CPlaceholderFacade* Facade(FacadeIndex index) const;
  CScriptedPresenter* Presenter(FacadeIndex index, const std::string& name) const;

 private:
  void Run();
  bool StartUpOver();
  bool ParserThreadsDone() const;

  hu::TempDeviceRoot root_;
  Configuration configuration_;
  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> loopEnded_{false};
  std::atomic<CMainApplication*> app_{nullptr};
  std::atomic<DWORD> shellThreadId_{0};
  int exitCode_ = -1;
  int parserThreadsBefore_ = 0;
  size_t journalBefore_ = 0;
  std::vector<JournalEntry> journalAtEnd_;
};

}  // namespace tqvtest
