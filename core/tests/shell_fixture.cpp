/*
 * Runs the shell's WinMain on a thread inside the test process and lets tests wait for it, inspect
 * it and shut it down. The ShellRunner constructor resets the script and installs the facade
 * factories, so a test that wants another factory sets it between construction and Start. Start
 * returns once the main window exists and the parser thread has ended; Stop, or else the
 * destructor, closes the window and joins the thread. The free functions condense the presenters'
 * journal and the debug output, and RunProgramUntil runs the program as a separate process
 * instead.
 */
#include "shell_fixture.h"

#include "scripted_data_acquisition.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

// POSIX leaves this declaration to the program; it hands the test's own environment to the child.
extern char** environ;

namespace tqvtest {

std::string FacadeOf(const std::string& presenter) {
  static const std::map<std::string, std::string> owners = {
      {"XMLParserPresenter", "CConfigurationModuleFacade"},
      {"SettingsPresenter", "CConfigurationModuleFacade"},
      {"CGPSPresenter", "CDataAcquisitionFacade"},
      {"CCANPresenter", "CDataAcquisitionFacade"},
      {"ResamplerPresenter", "CDataLoggerModuleFacade"},
      {"TxRxPresenter", "CDataLoggerModuleFacade"},
      {"HistoryPresenter", "CDataLoggerModuleFacade"},
      {"CVKRPresenter", "CAlgorithmModuleFacade"},
      {"CTQVPresenter", "CAlgorithmModuleFacade"},
      {"MissionIDPresenter", "CMissionDriverModuleFacade"},
      {"DriverIDPresenter", "CMissionDriverModuleFacade"},
      {"SystemTimePresenter", "CMissionDriverModuleFacade"},
      {"MissionFragmentInfoPresenter", "CMissionDriverModuleFacade"},
      {"MissionSummaryEventPresenter", "CMissionDriverModuleFacade"},
      {"C_HMI_Presenter", "CHmiModuleFacade"},
      {"C_InterfacePresenter", "CHmiModuleFacade"},
      {"PrintoutPresenter", "CPrintoutModuleFacade"},
      {"PopupNotificationPresenter", "CPopupNotificationModuleFacade"},
  };
  auto found = owners.find(presenter);
  // An unknown presenter comes back with a question mark before its name, so it stands out in a
  // failed comparison instead of vanishing.
  return found != owners.end() ? found->second : "?" + presenter;
}

std::vector<std::string> FacadesReceiving(const std::vector<JournalEntry>& journal, UINT message) {
  std::vector<std::string> facades;
  for (const JournalEntry& entry : journal) {
    if (entry.call != Call::Message || entry.id != message) continue;
    const std::string facade = FacadeOf(entry.name);
    // Only neighbouring repeats are merged. CAN and GPS in a row give one CDataAcquisitionFacade,
    // but a facade reached again after another one is listed twice, so a wrong order shows.
    if (facades.empty() || facades.back() != facade) facades.push_back(facade);
  }
  return facades;
}

std::vector<JournalEntry> EntriesOf(const std::vector<JournalEntry>& journal, Call call, DWORD id) {
  std::vector<JournalEntry> entries;
  for (const JournalEntry& entry : journal) {
    if (entry.call == call && entry.id == id) entries.push_back(entry);
  }
  return entries;
}

// The result follows the journal, so it also gives the order in which the facades were deleted.
std::vector<std::string> DeletedFacades(const std::vector<JournalEntry>& journal) {
  std::vector<std::string> facades;
  for (const JournalEntry& entry : journal) {
    if (entry.call == Call::FacadeDeleted) facades.push_back(entry.name);
  }
  return facades;
}

std::vector<std::wstring> DebugTexts() {
  std::vector<std::wstring> texts;
  for (const hu::DebugLine& line : hu::DebugCapture::Lines()) texts.push_back(line.text);
  return texts;
}

size_t CountDebugText(const std::wstring& text) {
  size_t count = 0;
  // Counts whole lines that are equal to the text, not lines that merely contain it.
  for (const std::wstring& line : DebugTexts()) count += line == text ? 1 : 0;
  return count;
}

// A file that cannot be opened gives an empty string, so a caller may poll a log before it has
// been created.
static std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RunProgramUntil(const std::filesystem::path& root, const std::string& line, DWORD ms, bool* seen) {
  *seen = false;
  const std::string program = hu::TestProgram("TQV_Pelmaris").string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t child = 0;
  // posix_spawn returns its error number directly, so anything but 0 means that there is no child
  // to stop or wait for.
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) return std::string();
  const std::filesystem::path log = root / ".sim/debug/TQV_Pelmaris.log";
  *seen = WaitFor([&] { return Slurp(log).find(line) != std::string::npos; }, ms);
  // The child is ended whether or not the line appeared.
  kill(child, SIGTERM);
  int status = 0;
  // Reaps the child before the log is read for the last time, so the returned text holds all it
  // wrote.
  waitpid(child, &status, 0);
  return Slurp(log);
}

ShellRunner::ShellRunner(Configuration configuration, AlgorithmModule algorithm, MissionModule missions,
                         DataLoggerModule dataLogger)
    : configuration_(configuration) {
  hu::placeholder::ResetScript();
  // The reset has to come before the replacements below, which it would otherwise undo. Modules
  // not asked for as placeholders keep the factory that it leaves in place.
  hu::ResetFacadeFactories();
  hu::SetFacadeFactory(FACADE_PRINTOUT, hu::placeholder::NewPlaceholderPrintoutFacade);
  hu::SetFacadeFactory(FACADE_HMI, hu::placeholder::NewPlaceholderHmiFacade);
  hu::SetFacadeFactory(FACADE_POPUPNOTIFICATION, hu::placeholder::NewPlaceholderPopupNotificationFacade);
  // The shell's tests script the data acquisition; a test that wants the
  // real module sets its factory again before Start.
  hu::SetFacadeFactory(FACADE_DATAACQUISITION, NewScriptedDataAcquisitionFacade);
  if (algorithm == AlgorithmModule::Placeholder) {
    hu::SetFacadeFactory(FACADE_ALGORITHM, hu::placeholder::NewPlaceholderAlgorithmFacade);
  }
  if (missions == MissionModule::Placeholder) {
    hu::SetFacadeFactory(FACADE_MISSIONDRIVER, hu::placeholder::NewPlaceholderMissionDriverFacade);
  }
  if (dataLogger == DataLoggerModule::Placeholder) {
    hu::SetFacadeFactory(FACADE_DATALOGGER, hu::placeholder::NewPlaceholderDataLoggerFacade);
  }
  if (configuration_ == Configuration::Scripted) {
    hu::SetFacadeFactory(FACADE_CONFIGURATION, NewScriptedConfigurationFacade);
  } else {
    // The real configuration module needs its files, so a script is run with the test's root
    // folder as argument; the quotes keep a path with spaces in one piece.
    const std::string command = std::string("bash '") + TQV_INSTALL_CONFIG + "' '" + root_.path().string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  hu::DebugCapture::Start();
  hu::ClearMessageBoxRecords();
}

// Covers tests that never called Stop, or whose shell ended by itself. A std::thread that is still
// joinable when destroyed would terminate the process, and Stop may already have joined it, hence
// the second check.
ShellRunner::~ShellRunner() {
  if (thread_.joinable()) {
    if (!loopEnded_) Stop();
    if (thread_.joinable()) thread_.join();
  }
  hu::ResetFacadeFactories();
}

void ShellRunner::Run() {
  shellThreadId_ = GetCurrentThreadId();
  exitCode_ = WinMain(GetModuleHandle(static_cast<LPCWSTR>(nullptr)), nullptr, nullptr, SW_SHOW);
  // Taken before the clean-up below, so `journalAtEnd_` holds only what the shell did and not the
  // deletions made here.
  journalAtEnd_ = hu::placeholder::Journal();
  // Set after the exit code and the journal, so whoever sees the flag also finds both of them
  // filled.
  loopEnded_ = true;
  // The program would end here; a test process goes on, so the facades
  // that are left are deleted on the thread that owns their windows.
  WaitFor([this] { return ParserThreadsDone(); });
  // Reached after the wait for the parser threads, since one of them could still be calling into a
  // facade.
  if (CMainApplication* application = CMainApplication::Instance()) {
    application->DestroyModules();
    delete application;
  }
  // The next shell of this process registers its classes again.
  for (LPCWSTR windowClass :
       {L"__TQVPELMARIS_WINDOW_CLASS__", L"__CONFIGURATIONMODULEFACADEAPPLICATION_WINDOW_CLASS__",
        L"__DATAACQUISITIONFACADEAPPLICATION_WINDOW_CLASS__", L"__DATALOGGERFACADEAPPLICATION_WINDOW_CLASS__",
        L"__ALGORITHMFACADEAPPLICATION_WINDOW_CLASS__", L"__MISSIONDRIVERFACADEAPPLICATION_WINDOW_CLASS__",
        L"__HMIEAPPLICATION_WINDOW_CLASS__", L"__PRINTOUTFACADEAPPLICATION_WINDOW_CLASS__",
        L"__POPUPNOTIFICATIONFACADEAPPLICATION_WINDOW_CLASS__"}) {
    UnregisterClass(windowClass, nullptr);
  }
}

// The real module's parser thread is the thread that asked for function 88;
// it has ended when its Linux thread is gone. Null when none asked yet.
static std::optional<bool> RealParserThreadEnded(const std::vector<JournalEntry>& journal, size_t from) {
  // Starts at `from`, so entries journaled before this shell started are not taken for its own.
  // The first request found decides.
  for (size_t i = from; i < journal.size(); ++i) {
    if (journal[i].call != Call::Function || journal[i].id != FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG) continue;
    // Linux lists each living thread of the process under this path by its id, so a missing entry
    // means that the thread is gone.
    return !std::filesystem::exists("/proc/self/task/" + std::to_string(journal[i].threadId));
  }
  return std::nullopt;
}

bool ShellRunner::StartUpOver() {
  if (configuration_ == Configuration::Scripted) {
    // Over once a parser thread started and returned.
    return hu::placeholder::ParserThreadsStarted() > parserThreadsBefore_ &&
           hu::placeholder::ParserThreadsRunning() == 0;
  }
  // No request yet means that start-up is still under way, hence false.
  return RealParserThreadEnded(hu::placeholder::Journal(), journalBefore_).value_or(false);
}

bool ShellRunner::ParserThreadsDone() const {
  if (configuration_ == Configuration::Scripted) return hu::placeholder::ParserThreadsRunning() == 0;
  // The opposite default from StartUpOver: if no parser thread ever asked, there is nothing to
  // wait for at the end.
  return RealParserThreadEnded(hu::placeholder::Journal(), journalBefore_).value_or(true);
}

// Start-up builds the HMI's pages too (thousands of ring wedges under the
// sanitizers): a bound for a loaded machine, not a speed.
constexpr DWORD kStartUpBoundMs = 60000;

void ShellRunner::Start() {
  // Both marks are taken before the thread exists, so nothing this shell does can slip in below
  // them.
  parserThreadsBefore_ = hu::placeholder::ParserThreadsStarted();
  journalBefore_ = hu::placeholder::Journal().size();
  thread_ = std::thread([this] { Run(); });
  const bool up = WaitFor([this] {
    // A shell that has already returned from WinMain ends the wait too; a test of a failed
    // start-up then goes on without the full delay.
    if (loopEnded_) return true;
    CMainApplication* application = CMainApplication::Instance();
    if (application == nullptr || application->MainWindow() == nullptr) return false;
    app_ = application;
    return StartUpOver();
  }, kStartUpBoundMs);
  ASSERT_TRUE(up) << "the shell did not come up";
  // Served only once the main thread runs its loop, that is after
  // CreateModules returned.
  if (!loopEnded_) SendMessage(MainWindow(), WM_NULL, 0, 0);
}

int ShellRunner::Stop() {
  // Posted, not sent, so the test thread does not block inside the shell's shutdown; the wait
  // below has a bound and reports a loop that does not end.
  if (!loopEnded_ && MainWindow() != nullptr) PostMessage(MainWindow(), WM_CLOSE, FX_INT_REQUEST_SHUTDOWN, 0);
  EXPECT_TRUE(WaitFor([this] { return loopEnded_.load(); })) << "the message loop did not end";
  // Joining also waits for the clean-up in Run, so the facades are gone on return. A second Stop
  // finds nothing to join and returns the same exit code.
  if (thread_.joinable()) thread_.join();
  return exitCode_;
}

CPlaceholderFacade* ShellRunner::Facade(FacadeIndex index) const {
  // Null before the shell is up, and also for a real module, because only placeholder facades pass
  // the cast.
  return app_ != nullptr ? dynamic_cast<CPlaceholderFacade*>(app_.load()->Facade(index)) : nullptr;
}

CScriptedPresenter* ShellRunner::Presenter(FacadeIndex index, const std::string& name) const {
  CPlaceholderFacade* facade = Facade(index);
  return facade != nullptr ? facade->Scripted(name) : nullptr;
}

}  // namespace tqvtest
