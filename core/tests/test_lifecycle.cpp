// Start-up, failed start-up, shut-down and destruction of the modules,
// driven by the configuration placeholder's parser thread as in the
// program.
#include "shell_fixture.h"

#include <thread>

namespace tqvtest {
namespace {

// Order in which the parser thread configures the eight facades. The data logger comes before the
// algorithm module here, while kStartOrder has these two the other way round, so one list cannot
// stand in for the other.
const std::vector<std::string> kConfigureOrder = {
    "CConfigurationModuleFacade", "CPrintoutModuleFacade",   "CPopupNotificationModuleFacade",
    "CDataAcquisitionFacade",     "CDataLoggerModuleFacade", "CAlgorithmModuleFacade",
    "CMissionDriverModuleFacade", "CHmiModuleFacade"};
// Start order over both threads: the first entry starts on the main thread and the other seven on
// the parser thread.
const std::vector<std::string> kStartOrder = {
    "CConfigurationModuleFacade", "CPrintoutModuleFacade",      "CPopupNotificationModuleFacade",
    "CDataAcquisitionFacade",     "CAlgorithmModuleFacade",     "CDataLoggerModuleFacade",
    "CMissionDriverModuleFacade", "CHmiModuleFacade"};
// Drops the first entry, since the configuration module starts on another thread and its place
// relative to the others is not fixed. It must stay below kStartOrder: namespace-scope objects of
// one source file are constructed from top to bottom, and this one copies from that vector.
const std::vector<std::string> kStartedAfterConfiguration(kStartOrder.begin() + 1, kStartOrder.end());
// Seven names, as the configuration module gets no stop message. After a failed start the stopped
// facades keep this relative order, with the failing one and those not yet reached left out.
const std::vector<std::string> kStopOrder = {
    "CDataLoggerModuleFacade",        "CAlgorithmModuleFacade", "CDataAcquisitionFacade",
    "CMissionDriverModuleFacade",     "CPopupNotificationModuleFacade", "CHmiModuleFacade",
    "CPrintoutModuleFacade"};
// All eight facades, the configuration module included. Deletion does not follow the stop order:
// the HMI facade goes last here but is stopped before the printout module.
const std::vector<std::string> kDeleteOrder = {
    "CDataLoggerModuleFacade", "CDataAcquisitionFacade",     "CAlgorithmModuleFacade",
    "CMissionDriverModuleFacade", "CPrintoutModuleFacade",   "CConfigurationModuleFacade",
    "CPopupNotificationModuleFacade", "CHmiModuleFacade"};
// Wide-character twin of kInitializationCompletedLine in the fixture, so a change to the text has
// to be made in both.
const std::wstring kVersionLine =
    L"(TQV Initialization) - INFO - This is TQV v.5.9.3.9, initialization completed\r\n";

// Keeps journal order within the one thread. Filtering before FacadesReceiving also rejoins runs
// that another thread interrupted: A on thread 1, B on thread 2, A on thread 1 gives a single A
// for thread 1.
std::vector<JournalEntry> OnThread(const std::vector<JournalEntry>& journal, DWORD threadId) {
  std::vector<JournalEntry> entries;
  for (const JournalEntry& entry : journal) {
    if (entry.threadId == threadId) entries.push_back(entry);
  }
  return entries;
}

// Facades receiving a message, the configuration module's own start left
// out (its settings presenter may start after the parser thread ran).
std::vector<std::string> FacadesAfterConfiguration(const std::vector<JournalEntry>& journal, UINT message) {
  std::vector<JournalEntry> rest;
  // The filter has to come before the runs are collapsed. With Printout, Configuration, Printout
  // in the journal, collapsing first would list the printout facade twice and the order checks
  // would fail.
  for (const JournalEntry& entry : journal) {
    if (FacadeOf(entry.name) != "CConfigurationModuleFacade") rest.push_back(entry);
  }
  return FacadesReceiving(rest, message);
}

// Checks caption and flags of each box on the way and returns the texts in order. Callers compare
// the whole vector, so a second, unexpected box fails the test as well.
std::vector<std::wstring> BoxTexts() {
  std::vector<std::wstring> texts;
  for (const hu::MessageBoxRecord& box : hu::MessageBoxRecords()) {
    EXPECT_EQ(box.caption, L"ERROR");
    EXPECT_EQ(box.flags, MB_OK);
    texts.push_back(box.text);
  }
  return texts;
}

TEST(Lifecycle, HappyStartUpConfiguresAndStartsEveryModuleOnTheParserThread) {
  ShellRunner shell;
  shell.Start();
  const auto journal = hu::placeholder::Journal();

  const auto flag = EntriesOf(journal, Call::Function, FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG);
  // ASSERT and not EXPECT, because front() on an empty vector is undefined. The telematic services
  // query serves as the marker for the parser thread: whichever thread made it is taken as that
  // thread, and the checks below build on its id.
  ASSERT_FALSE(flag.empty());
  const DWORD parserThread = flag.front().threadId;
  EXPECT_NE(parserThread, shell.ShellThreadId());

  // The configuration module started on the main thread; everything else
  // ran on the parser thread.
  const auto onParser = OnThread(journal, parserThread);
  // Splitting the journal by thread gives two sequences that can be compared exactly, however the
  // two threads interleaved in this run.
  const auto onMain = OnThread(journal, shell.ShellThreadId());
  EXPECT_EQ(FacadesReceiving(onMain, TM_INT_STARTMODULE), std::vector<std::string>{"CConfigurationModuleFacade"});
  EXPECT_EQ(FacadesReceiving(onParser, TM_INT_CONFIGUREMODULE), kConfigureOrder);
  EXPECT_EQ(FacadesReceiving(onParser, TM_INT_STARTMODULE), kStartedAfterConfiguration);
  EXPECT_TRUE(FacadesReceiving(onMain, TM_INT_CONFIGUREMODULE).empty());
  const auto ready = EntriesOf(onParser, Call::Function, FX_HMI_INIT_COMPLETED);
  ASSERT_EQ(ready.size(), 2u);  // C_HMI_Presenter passes it on to C_InterfacePresenter
  EXPECT_EQ(ready.back().name, "C_InterfacePresenter");
  // 260 comes last, after the HMI's start.
  EXPECT_EQ(onParser.back().call, Call::Function);
  EXPECT_EQ(onParser.back().id, FX_HMI_INIT_COMPLETED);
  EXPECT_FALSE(IsWindowVisible(shell.MainWindow()));
  EXPECT_EQ(CountDebugText(kVersionLine), 1u);
  EXPECT_TRUE(hu::MessageBoxRecords().empty());
  EXPECT_TRUE(EntriesOf(journal, Call::Message, TM_INT_STOPMODULE).empty());
}

// One row: a single presenter refuses its start, and the lists say how far the start-up got and
// what was undone. The failing facade is in `started`, since it did receive the command, but not
// in `stopped`.
struct StartFailure {
  const char* name;
  const char* presenter;      // whose start answers 1177
  // When false the test returns early, so `line` and `stopped` are not looked at. When true, a
  // null `line` skips only the check of the debug line.
  bool startUpFails;
  const wchar_t* line;        // the shell's debug line, when it fails
  std::vector<std::string> started;  // facades that receive command 3
  std::vector<std::string> stopped;  // facades stopped after the failure
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StartFailure. Without it a failing row would be printed as raw bytes.
void PrintTo(const StartFailure& row, std::ostream* out) { *out << row.name; }

class StartFailures : public ::testing::TestWithParam<StartFailure> {};

TEST_P(StartFailures, StopTheStartedModulesAndDeleteEverything) {
  const StartFailure& row = GetParam();
  ShellRunner shell;
  // Scripted before Start(), because the modules start inside that call and it returns only when
  // the start-up is over.
  hu::placeholder::SetMessageAnswer(row.presenter, TM_INT_STARTMODULE, TM_ERR_GENERIC_ERROR);
  shell.Start();
  const auto journal = hu::placeholder::Journal();

  EXPECT_EQ(FacadesAfterConfiguration(journal, TM_INT_STARTMODULE), row.started);
  // The printout row ends here: its start is refused, yet the remaining modules start, the version
  // line is logged and no shut-down begins.
  if (!row.startUpFails) {
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(CountDebugText(kVersionLine), 1u);
    EXPECT_FALSE(CMainApplication::ShuttingDown());
    return;
  }
  if (row.line != nullptr) {
    EXPECT_EQ(CountDebugText(row.line), 1u);
  }
  EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"ERROR WHILE STARTING MODULES"});
  // Compares the order as well as the set, so stopping a module that never started, or the failing
  // one itself, breaks the test.
  EXPECT_EQ(FacadesReceiving(journal, TM_INT_STOPMODULE), row.stopped);
  EXPECT_TRUE(EntriesOf(journal, Call::Function, FX_HMI_INIT_COMPLETED).empty());
  EXPECT_EQ(CountDebugText(kVersionLine), 0u);
  EXPECT_EQ(DeletedFacades(journal), kDeleteOrder);
  // Deleted on the main thread, after the stop.
  for (const JournalEntry& entry : journal) {
    if (entry.call == Call::FacadeDeleted) {
      EXPECT_EQ(entry.threadId, shell.ShellThreadId());
    }
  }
  // From here on the shell has no facades left. A function call must still answer, with 1177,
  // instead of reaching a deleted object.
  EXPECT_TRUE(CMainApplication::ShuttingDown());
  EXPECT_EQ(CMainApplication::CallFunction(FX_GETCONFIG_CANMODULE, nullptr), TM_ERR_GENERIC_ERROR);
  // Publications are dropped: the registry answers but nothing is posted.
  EXPECT_EQ(SendMessage(shell.MainWindow(), TM_INT_PUBLISH_SEND, 1720, 0), static_cast<LRESULT>(TM_SUCCESS));
  // Reads the journal afresh, since `journal` is a copy taken before the publication was sent and
  // could not contain it.
  EXPECT_TRUE(EntriesOf(hu::placeholder::Journal(), Call::Message, 1720).empty());
}

// In the data logger row five facades receive the start. The fifth refuses, so the first four are
// stopped, and the mission and HMI facades see neither command. In the HMI row all seven receive
// it and the six before the HMI are stopped.
INSTANTIATE_TEST_SUITE_P(
    Table, StartFailures,
    ::testing::Values(
        StartFailure{"PopupFails", "PopupNotificationPresenter", true,
                     L"(CMainApplication) ERROR - CDataAcquisitionFacade instance is NULL, or calling "
                     L"FX_INT_STARTPRESENTER for CPopupNotificationModuleFacade resulted in an error (RetCode "
                     L"#1177).\r\n",
                     {"CPrintoutModuleFacade", "CPopupNotificationModuleFacade"},
                     {"CPrintoutModuleFacade"}},
        StartFailure{"DataLoggerFails", "TxRxPresenter", true,
                     L"(CMainApplication) ERROR - CMissionDriverModuleFacade instance is NULL, or calling "
                     L"FX_INT_STARTPRESENTER for CDataLoggerModuleFacade resulted in an error (RetCode "
                     L"#1177).\r\n",
                     {"CPrintoutModuleFacade", "CPopupNotificationModuleFacade", "CDataAcquisitionFacade",
                      "CAlgorithmModuleFacade", "CDataLoggerModuleFacade"},
                     {"CAlgorithmModuleFacade", "CDataAcquisitionFacade", "CPopupNotificationModuleFacade",
                      "CPrintoutModuleFacade"}},
        StartFailure{"HmiFails", "C_HMI_Presenter", true, nullptr, kStartedAfterConfiguration,
                     {"CDataLoggerModuleFacade", "CAlgorithmModuleFacade", "CDataAcquisitionFacade",
                      "CMissionDriverModuleFacade", "CPopupNotificationModuleFacade", "CPrintoutModuleFacade"}},
        StartFailure{"PrintoutFailsStartUpGoesOn", "PrintoutPresenter", false, nullptr, kStartedAfterConfiguration, {}}),
    [](const ::testing::TestParamInfo<StartFailure>& info) { return std::string(info.param.name); });

// One row for a start-up that breaks off before the modules beyond the configuration module are
// started, so there is nothing for the shell to stop.
struct ParseOrConfigureFailure {
  const char* name;
  const char* presenter;
  // Chooses where the failure is planted: true makes the telematic services query answer 1257,
  // which counts as a parse failure, and false makes the presenter refuse its configure message.
  bool byFunction88;
  const wchar_t* box;
  // Facades that receive the configure message, the refusing one included. Empty for the parse
  // failure, which happens before any module is configured.
  std::vector<std::string> configured;
};

void PrintTo(const ParseOrConfigureFailure& row, std::ostream* out) { *out << row.name; }

class EarlyFailures : public ::testing::TestWithParam<ParseOrConfigureFailure> {};

TEST_P(EarlyFailures, ShowTheirBoxAndDeleteWithoutStopping) {
  const auto& row = GetParam();
  ShellRunner shell;
  if (row.byFunction88) {
    hu::placeholder::SetFunctionAnswer(row.presenter, FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG, 1257);
  } else {
    hu::placeholder::SetMessageAnswer(row.presenter, TM_INT_CONFIGUREMODULE, TM_ERR_GENERIC_ERROR);
  }
  shell.Start();
  const auto journal = hu::placeholder::Journal();
  EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{row.box});
  EXPECT_EQ(FacadesReceiving(journal, TM_INT_CONFIGUREMODULE), row.configured);
  // Leaves out the configuration module, whose start on the main thread does not depend on the
  // outcome of parsing.
  EXPECT_TRUE(FacadesAfterConfiguration(journal, TM_INT_STARTMODULE).empty());
  EXPECT_TRUE(EntriesOf(journal, Call::Message, TM_INT_STOPMODULE).empty());
  // Deletion does not depend on how far the start-up got: all eight facades go, in the usual
  // order, although seven of them were never started.
  EXPECT_EQ(DeletedFacades(journal), kDeleteOrder);
  EXPECT_FALSE(IsWindowVisible(shell.MainWindow()));
  EXPECT_EQ(CMainApplication::CallFunction(FX_HMI_FIRST, nullptr), TM_ERR_GENERIC_ERROR);
}

// The popup facade is third in kConfigureOrder, so its row lists exactly the first three names.
// Reordering the configuration changes this row too.
INSTANTIATE_TEST_SUITE_P(
    Table, EarlyFailures,
    ::testing::Values(ParseOrConfigureFailure{"Parse1257", "MissionFragmentInfoPresenter", true,
                                              L"ERROR WHILE PARSING CONFIG FILES", {}},
                      ParseOrConfigureFailure{"PopupConfiguration", "PopupNotificationPresenter", false,
                                              L"ERROR WHILE CONFIGURING MODULES",
                                              {"CConfigurationModuleFacade", "CPrintoutModuleFacade",
                                               "CPopupNotificationModuleFacade"}}),
    [](const ::testing::TestParamInfo<ParseOrConfigureFailure>& info) { return std::string(info.param.name); });

TEST(Lifecycle, ShutDownStopsTheModulesOnTheMainThreadAndKeepsTheFacades) {
  ShellRunner shell;
  shell.Start();
  // Marks the end of the start-up entries, so that only what the shut-down adds is compared below.
  const size_t before = hu::placeholder::Journal().size();
  DWORD answer = 0;
  // Requested from a thread other than the shell's, so the thread ids checked below show that the
  // stopping was handed over to the main thread. The join comes before `answer` is read, which
  // makes the plain variable sufficient.
  std::thread worker([&] { answer = CMainApplication::CallFunction(FX_INT_REQUEST_SHUTDOWN, nullptr); });
  worker.join();
  // The request answers 1177 even though the shut-down goes ahead, so the end of the loop, and not
  // this answer, shows that it worked.
  EXPECT_EQ(answer, TM_ERR_GENERIC_ERROR);
  ASSERT_TRUE(WaitFor([&] { return shell.LoopEnded(); }));
  EXPECT_EQ(shell.Stop(), 0);

  // Uses the copy made when WinMain returned. The fixture deletes the remaining facades after
  // that, so a journal read now could hold deletions that the shell itself did not make.
  const auto& journal = shell.JournalAtLoopEnd();
  const std::vector<JournalEntry> after(journal.begin() + static_cast<std::ptrdiff_t>(before), journal.end());
  EXPECT_EQ(FacadesReceiving(after, TM_INT_STOPMODULE), kStopOrder);
  for (const JournalEntry& entry : EntriesOf(after, Call::Message, TM_INT_STOPMODULE)) {
    EXPECT_EQ(entry.threadId, shell.ShellThreadId());
  }
  EXPECT_TRUE(DeletedFacades(journal).empty());

  // Needed because the thread check inside the loop would pass unnoticed if the line had never
  // been logged.
  bool logged = false;
  for (const hu::DebugLine& line : hu::DebugCapture::Lines()) {
    if (line.text == L"(TQV_Pelmaris) - Stopping modules...\r\n") {
      logged = true;
      EXPECT_EQ(line.threadId, shell.ShellThreadId());
    }
  }
  EXPECT_TRUE(logged);
}

TEST(Lifecycle, AppDestroyPublicationReachesSubscribersThenDeletesTheFacades) {
  ShellRunner shell;
  shell.Start();
  CScriptedPresenter* subscriber = shell.Presenter(FACADE_ALGORITHM, "CTQVPresenter");
  ASSERT_NE(subscriber, nullptr);
  // Fetched while the facade still exists, because the window handle is used again after the
  // facades have been deleted.
  HWND facadeWindow = shell.Facade(FACADE_ALGORITHM)->FacadeWindow();

  // While handling 1129 the subscriber posts itself 1730; handling 1730 it
  // posts 1731, which is queued behind the WM_DESTROY the main window posts
  // after the publication: it arrives after the facades were deleted.
  constexpr UINT kFirst = 1730;
  constexpr UINT kLate = 1731;
  // The hooks copy the window handle and post only the presenter's address as WPARAM, which names
  // the receiver to the facade window. Posting instead of sending puts 1730 in the queue ahead of
  // the main window's WM_DESTROY.
  hu::placeholder::SetMessageHook(subscriber->Name(), TM_INT_APP_DESTROY, [=](CScriptedPresenter& self, DWORD, LPARAM) {
    PostMessage(facadeWindow, kFirst, reinterpret_cast<WPARAM>(&self), 0);
    return TM_SUCCESS;
  });
  hu::placeholder::SetMessageHook(subscriber->Name(), kFirst, [=](CScriptedPresenter& self, DWORD, LPARAM) {
    PostMessage(facadeWindow, kLate, reinterpret_cast<WPARAM>(&self), 0);
    return TM_SUCCESS;
  });

  std::thread worker([&] {
    // Subscribing and publishing on the same thread fixes their order; a publication sent first
    // would find no subscriber.
    EXPECT_EQ(subscriber->Subscribe(TM_INT_APP_DESTROY), TM_SUCCESS);
    subscriber->Publish(TM_INT_APP_DESTROY, 0, TM_PUBLISH_SEND);
  });
  worker.join();
  ASSERT_TRUE(WaitFor([&] { return DeletedFacades(hu::placeholder::Journal()).size() == kDeleteOrder.size(); }));
  // Let the late message arrive.
  SendMessage(shell.MainWindow(), WM_NULL, 0, 0);
  SendMessage(facadeWindow, WM_NULL, 0, 0);
  // Sent messages can overtake posted ones in Win32, so the two calls above do not by themselves
  // show that 1731 was dispatched. The pause gives the queue time to do it.
  Sleep(20);

  const auto journal = hu::placeholder::Journal();
  EXPECT_EQ(DeletedFacades(journal), kDeleteOrder);
  size_t delivered = 0;
  size_t firstDeletion = 0;
  for (size_t i = 0; i < journal.size(); ++i) {
    // Keeps the last delivery and the first deletion, so the comparison below covers each
    // delivery. Zero means no deletion found yet, which works because start-up entries come first
    // in the journal.
    if (journal[i].call == Call::Message && journal[i].id == TM_INT_APP_DESTROY) delivered = i;
    if (journal[i].call == Call::FacadeDeleted && firstDeletion == 0) firstDeletion = i;
  }
  EXPECT_LT(delivered, firstDeletion);
  // One 1730 shows that the 1129 hook ran and that its post was handled while the presenter lived.
  // The absent 1731 shows that the late message, whose WPARAM still holds the old address, was
  // dropped.
  EXPECT_EQ(EntriesOf(journal, Call::Message, kFirst).size(), 1u);
  EXPECT_TRUE(EntriesOf(journal, Call::Message, kLate).empty());
  EXPECT_EQ(CMainApplication::CallFunction(FX_ALGORITHM_FIRST, nullptr), TM_ERR_GENERIC_ERROR);
}

}  // namespace
}  // namespace tqvtest

namespace tqvtest {
namespace {

// A function call still inside a facade when the facades are deleted: the
// deletion waits for it, and later calls answer 1177 without reaching it.
TEST(Lifecycle, DeletionWaitsForCallsInsideAFacade) {
  ShellRunner shell;
  shell.Start();
  constexpr DWORD kSlowFunction = 170;
  // Manual-reset, so the event stays signalled even if the hook sets it before the test begins to
  // wait.
  HANDLE inside = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  hu::placeholder::SetFunctionHook("CVKRPresenter", kSlowFunction, [&](CScriptedPresenter& self, DWORD, LPARAM) {
    // Signals before sleeping: the test then posts WM_DESTROY while this call still has most of
    // its 300 ms to go, which is the overlap being tested.
    SetEvent(inside);
    Sleep(300);
    // Still a live object: the facade was not deleted under this call.
    hu::placeholder::AddJournal(self.Name(), Call::Function, kSlowFunction + 1, 0);
    return static_cast<DWORD>(4711);
  });

  DWORD answer = 0;
  std::thread caller([&] { answer = CMainApplication::CallFunction(kSlowFunction, nullptr); });
  ASSERT_EQ(WaitForSingleObject(inside, 20000), WAIT_OBJECT_0);
  // Posted, so the test thread is not held up while the main thread waits for the slow call to
  // leave the facade.
  PostMessage(shell.MainWindow(), WM_DESTROY, 0, 0);
  caller.join();
  // The hook's own value comes back, so a call already inside when the deletion begins is
  // completed and not turned into 1177.
  EXPECT_EQ(answer, 4711u);
  ASSERT_TRUE(WaitFor([] { return DeletedFacades(hu::placeholder::Journal()).size() == 8; }));

  const auto journal = hu::placeholder::Journal();
  size_t callEnded = 0;
  size_t firstDeletion = 0;
  for (size_t i = 0; i < journal.size(); ++i) {
    if (journal[i].call == Call::Function && journal[i].id == kSlowFunction + 1) callEnded = i;
    if (journal[i].call == Call::FacadeDeleted && firstDeletion == 0) firstDeletion = i;
  }
  // Zero stands for not found, so this check has to hold before the next one means anything. The
  // marker 171 is written by the hook after its sleep, and it must precede the first deletion
  // entry.
  EXPECT_GT(callEnded, 0u);
  EXPECT_LT(callEnded, firstDeletion);
  // The hook is still in place and would answer 4711, so 1177 shows that the call did not reach
  // the presenter. The event is closed only afterwards, because the hook uses it.
  EXPECT_EQ(CMainApplication::CallFunction(kSlowFunction, nullptr), TM_ERR_GENERIC_ERROR);
  CloseHandle(inside);
}

}  // namespace
}  // namespace tqvtest
