// The command rules of the placeholder facades, one table per facade.
#include "shell_fixture.h"

#include <memory>

namespace tqvtest {
namespace {

// Fresh surroundings for one table row. The tests count journal entries and debug lines from zero,
// so each row makes its own Script. It is declared before the facade, so the facade is destroyed
// first, while the device root still exists.
struct Script {
  hu::TempDeviceRoot root;
  Script() {
    hu::placeholder::ResetScript();
    hu::DebugCapture::Start();
  }
};

// Takes ownership of the raw pointer from the factory. When the result is used as a temporary, as
// in Make(...)->Command(...), the facade lives until the end of the full expression, long enough
// for the answer to be compared.
std::unique_ptr<CBaseModuleFacade> Make(CBaseModuleFacade* (*factory)()) {
  return std::unique_ptr<CBaseModuleFacade>(factory());
}

// The four rows are the truth table of an OR: the facade reports 1177 only when both presenters
// refuse to start.
TEST(PlaceholderAlgorithm, SucceedsWhenEitherPresenterSucceeds) {
  const struct {
    DWORD vkr, tqv, expected;
  } rows[] = {
      {TM_SUCCESS, TM_SUCCESS, TM_SUCCESS},
      {TM_ERR_GENERIC_ERROR, TM_SUCCESS, TM_SUCCESS},
      {TM_SUCCESS, TM_ERR_GENERIC_ERROR, TM_SUCCESS},
      {TM_ERR_GENERIC_ERROR, TM_ERR_GENERIC_ERROR, TM_ERR_GENERIC_ERROR},
  };
  for (const auto& row : rows) {
    Script script;
    hu::placeholder::SetMessageAnswer("CVKRPresenter", TM_INT_STARTMODULE, row.vkr);
    hu::placeholder::SetMessageAnswer("CTQVPresenter", TM_INT_STARTMODULE, row.tqv);
    auto facade = Make(hu::placeholder::NewPlaceholderAlgorithmFacade);
    // A refusal by the first presenter must not keep the second from being started, and a success
    // must not either. The entry count of two per row checks this, since the combined answer alone
    // would not show a skipped presenter.
    EXPECT_EQ(facade->Command(FX_INT_STARTPRESENTER, nullptr), row.expected) << row.vkr << " " << row.tqv;
    // Both are always asked.
    EXPECT_EQ(EntriesOf(hu::placeholder::Journal(), Call::Message, TM_INT_STARTMODULE).size(), 2u);
  }
}

// CVKRPresenter is asked first. Either not-mine code sends function 160 on to CTQVPresenter, whose
// 4242 becomes the answer, while a real error such as 1177 is final and hides the 4242.
TEST(PlaceholderAlgorithm, FunctionsPassOnNotMineAnswersOfBothKinds) {
  const struct {
    DWORD vkr, expected;
  } rows[] = {{TM_NOT_MINE, 4242}, {TM_NOT_MINE_2, 4242}, {TM_ERR_GENERIC_ERROR, TM_ERR_GENERIC_ERROR}};
  for (const auto& row : rows) {
    Script script;
    hu::placeholder::SetFunctionAnswer("CVKRPresenter", 160, row.vkr);
    hu::placeholder::SetFunctionAnswer("CTQVPresenter", 160, 4242);
    EXPECT_EQ(Make(hu::placeholder::NewPlaceholderAlgorithmFacade)->Command(160, nullptr), row.expected) << row.vkr;
  }
}

// The facade translates this function into a message and still answers TM_NOT_MINE. The presenter
// is scripted to answer success, so the not-mine result must come from the facade and not from the
// presenter.
TEST(PlaceholderMission, ForceKeyOffGoesToTheMissionPresenterAsAMessage) {
  Script script;
  hu::placeholder::SetMessageAnswer("MissionIDPresenter", TM_INT_FORCE_KEYOFF, TM_SUCCESS);
  EXPECT_EQ(Make(hu::placeholder::NewPlaceholderMissionDriverFacade)->Command(FX_MISSIONID_FORCE_KEYOFF, nullptr), TM_NOT_MINE);
  const auto journal = hu::placeholder::Journal();
  const auto delivered = EntriesOf(journal, Call::Message, TM_INT_FORCE_KEYOFF);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].name, "MissionIDPresenter");
  EXPECT_EQ(delivered[0].data, 0);
  // The presenter sees the message alone; the function identifier itself is not forwarded to it.
  EXPECT_TRUE(EntriesOf(journal, Call::Function, FX_MISSIONID_FORCE_KEYOFF).empty());
}

TEST(PlaceholderMission, TelematicServicesFlagIsWrittenByTheFragmentPresenter) {
  Script script;
  auto facade = Make(hu::placeholder::NewPlaceholderMissionDriverFacade);
  // Starts at 0 so that the 1 read back shows a write. Success alone would not tell whether the
  // presenter had filled in the argument, and a null argument is answered with its own error code.
  DWORD flag = 0;
  EXPECT_EQ(facade->Command(FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG, &flag), TM_SUCCESS);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(facade->Command(FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG, nullptr), TM_ERR_MISSING_ARGUMENT);
}

TEST(PlaceholderDataLogger, EmptyConfigurationEntersStealthMode) {
  Script script;
  // One presenter reporting an empty configuration is enough: the facade turns that code into
  // success and puts both the history and the resampler part into stealth mode.
  hu::placeholder::SetMessageAnswer("ResamplerPresenter", TM_INT_CONFIGUREMODULE, TM_ERR_DATALOG_EMPTYCONFIG);
  // The same facade object has to receive both commands, because the mode set while configuring
  // decides which presenters the later start reaches.
  auto facade = Make(hu::placeholder::NewPlaceholderDataLoggerFacade);
  EXPECT_EQ(facade->Command(FX_INT_CONFIGUREPRESENTER, nullptr), TM_SUCCESS);
  EXPECT_EQ(CountDebugText(L"(DataLogger) WARNING - Stealth Mode has been configured for both the HistoryPresenter "
                           L"module and the Resampler Module.\r\n"),
            1u);
  // Stealth: only the transmission presenter starts.
  EXPECT_EQ(facade->Command(FX_INT_STARTPRESENTER, nullptr), TM_SUCCESS);
  const auto starts = EntriesOf(hu::placeholder::Journal(), Call::Message, TM_INT_STARTMODULE);
  // Stops the test on a wrong count, since the next line indexes the first entry.
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].name, "TxRxPresenter");
}

TEST(PlaceholderDataLogger, TheTransmissionPresenterAcceptsTheTriggerModeButHasNoTripStatus) {
  Script script;
  auto facade = Make(hu::placeholder::NewPlaceholderDataLoggerFacade);
  DWORD trigger = 1;
  EXPECT_EQ(facade->Command(FX_TXRX_SET_VRQTRIGGER, &trigger), TM_SUCCESS);
  trigger = 0;
  EXPECT_EQ(facade->Command(FX_TXRX_SET_VRQTRIGGER, &trigger), TM_SUCCESS);
  DWORD trip = 0;
  EXPECT_EQ(facade->Command(FX_TXRX_GET_TRIPSTATUS, &trip), TM_ERR_TXRX_NOT_RUNNING);
  // Both calls pass the address of the same variable, so getting 1 and then 0 shows that the
  // journal keeps the value at the time of each call and not the pointer.
  std::vector<LPARAM> words;
  for (const auto& entry : EntriesOf(hu::placeholder::Journal(), Call::Function, FX_TXRX_SET_VRQTRIGGER)) {
    // Counts only what reached the transmission presenter; entries for the same function under
    // another presenter's name are ignored.
    if (entry.name == "TxRxPresenter") words.push_back(entry.data);
  }
  EXPECT_EQ(words, (std::vector<LPARAM>{1, 0}));
  // A test's script wins.
  hu::placeholder::SetFunctionAnswer("TxRxPresenter", FX_TXRX_GET_TRIPSTATUS, TM_SUCCESS);
  EXPECT_EQ(facade->Command(FX_TXRX_GET_TRIPSTATUS, &trip), TM_SUCCESS);
}

// Each row lets one of the three parts refuse. The facade answers 1177 whichever it is, so the
// debug line is the only thing that tells the parts apart.
TEST(PlaceholderDataLogger, StartFailuresNameTheFailingPart) {
  const struct {
    const char* presenter;
    const wchar_t* line;
  } rows[] = {
      {"ResamplerPresenter", L"(DataLogger) ERROR - Resampler Module failed to start...\r\n"},
      {"HistoryPresenter", L"(DataLogger) ERROR - History Module failed to start...\r\n"},
      {"TxRxPresenter", L"(DataLogger) ERROR - TxRx Module failed to start...\r\n"},
  };
  for (const auto& row : rows) {
    Script script;
    hu::placeholder::SetMessageAnswer(row.presenter, TM_INT_STARTMODULE, TM_ERR_GENERIC_ERROR);
    EXPECT_EQ(Make(hu::placeholder::NewPlaceholderDataLoggerFacade)->Command(FX_INT_STARTPRESENTER, nullptr), TM_ERR_GENERIC_ERROR);
    // Compares the complete capture, so a further line about another part would fail too. This
    // relies on the new Script in each row restarting the capture.
    EXPECT_EQ(DebugTexts(), std::vector<std::wstring>{row.line}) << row.presenter;
  }
}

// With either presenter missing the other one is not used at all, as the empty journal shows. The
// answers differ by command: a start fails with 1177, while a function comes back as not mine.
TEST(PlaceholderHmi, NeedsBothPresenters) {
  for (const char* missing : {"C_HMI_Presenter", "C_InterfacePresenter"}) {
    Script script;
    hu::placeholder::SetMissingPresenter(missing);
    auto facade = Make(hu::placeholder::NewPlaceholderHmiFacade);
    EXPECT_EQ(facade->Command(FX_INT_STARTPRESENTER, nullptr), TM_ERR_GENERIC_ERROR) << missing;
    EXPECT_EQ(facade->Command(FX_HMI_INIT_COMPLETED, nullptr), TM_NOT_MINE) << missing;
    EXPECT_TRUE(hu::placeholder::Journal().empty()) << missing;
  }
}

// The two facades treat a failure code differently. Printout reduces it to 1177, popup passes it
// on unchanged. The rows use the empty-configuration code because it differs from 1177, which
// makes the two behaviours distinguishable.
TEST(PlaceholderSinglePresenter, PrintoutAndPopupAnswerTheirPresenter) {
  const struct {
    const char* presenter;
    // A plain function pointer, so each row can build its own facade through Make().
    CBaseModuleFacade* (*factory)();
    DWORD presenterAnswer;
    DWORD expected;
  } rows[] = {
      {"PrintoutPresenter", hu::placeholder::NewPlaceholderPrintoutFacade, TM_SUCCESS, TM_SUCCESS},
      {"PrintoutPresenter", hu::placeholder::NewPlaceholderPrintoutFacade, TM_ERR_DATALOG_EMPTYCONFIG, TM_ERR_GENERIC_ERROR},
      {"PopupNotificationPresenter", hu::placeholder::NewPlaceholderPopupNotificationFacade, TM_SUCCESS, TM_SUCCESS},
      {"PopupNotificationPresenter", hu::placeholder::NewPlaceholderPopupNotificationFacade, TM_ERR_DATALOG_EMPTYCONFIG,
       TM_ERR_DATALOG_EMPTYCONFIG},
  };
  for (const auto& row : rows) {
    Script script;
    hu::placeholder::SetMessageAnswer(row.presenter, TM_INT_CONFIGUREMODULE, row.presenterAnswer);
    EXPECT_EQ(Make(row.factory)->Command(FX_INT_CONFIGUREPRESENTER, nullptr), row.expected)
        << row.presenter << " " << row.presenterAnswer;
  }
}

// Win32 has two failure values for handles: CreateEvent reports failure with null, CreateFile with
// INVALID_HANDLE_VALUE. The helper has to reject both, so a comparison with null alone would not
// do.
TEST(Handles, ValidHandleIsNeitherNullNorInvalid) {
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  EXPECT_TRUE(IsValidHandle(event));
  EXPECT_FALSE(IsValidHandle(nullptr));
  EXPECT_FALSE(IsValidHandle(INVALID_HANDLE_VALUE));
  CloseHandle(event);
}

}  // namespace
}  // namespace tqvtest

namespace tqvtest {
namespace {

// The facade windows of a running shell: the HMI window's own routing, a
// module message naming a presenter of another facade, and the debug
// output window handed to the printout presenter.
TEST(FacadeWindows, RouteToTheirOwnPresentersOnly) {
  ShellRunner shell;
  shell.Start();
  HWND hmiWindow = shell.Facade(FACADE_HMI)->FacadeWindow();
  CScriptedPresenter* foreign = shell.Presenter(FACADE_ALGORITHM, "CTQVPresenter");
  ASSERT_NE(foreign, nullptr);

  // SendMessage returns only after the window has handled the message, so the journal can be read
  // straight away without waiting.
  EXPECT_EQ(SendMessage(hmiWindow, WM_TIMER, 7, 0), static_cast<LRESULT>(TM_SUCCESS));
  const auto timer = EntriesOf(hu::placeholder::Journal(), Call::Message, WM_TIMER);
  // Exactly one entry: the timer goes to C_HMI_Presenter and is not offered to
  // C_InterfacePresenter as well. The journal's data field carries the WPARAM, here 7.
  ASSERT_EQ(timer.size(), 1u);
  EXPECT_EQ(timer[0].name, "C_HMI_Presenter");
  EXPECT_EQ(timer[0].data, 7);

  constexpr UINT kShutdownNotice = 0x540D;
  hu::placeholder::SetMessageAnswer("C_InterfacePresenter", kShutdownNotice, TM_SUCCESS);
  EXPECT_EQ(SendMessage(hmiWindow, kShutdownNotice, 1, 0), static_cast<LRESULT>(TM_SUCCESS));
  // The first entry already names the interface presenter, so this message does not pass through
  // C_HMI_Presenter on its way.
  EXPECT_EQ(EntriesOf(hu::placeholder::Journal(), Call::Message, kShutdownNotice).front().name, "C_InterfacePresenter");

  // WPARAM holds the address of a living presenter that belongs to the algorithm facade. The
  // window must compare it with its own presenters; the missing journal entry shows that the
  // refusal comes before any delivery.
  EXPECT_EQ(SendMessage(hmiWindow, 1750, reinterpret_cast<WPARAM>(foreign), 0),
            static_cast<LRESULT>(TM_ERR_GENERIC_ERROR));
  EXPECT_TRUE(EntriesOf(hu::placeholder::Journal(), Call::Message, 1750).empty());
  // Every facade but the real HMI one answers 1177 for a presenter it does not own.
  for (FacadeIndex index : {FACADE_DATALOGGER, FACADE_POPUPNOTIFICATION}) {
    EXPECT_EQ(SendMessage(shell.Facade(index)->FacadeWindow(), 1750, reinterpret_cast<WPARAM>(foreign), 0),
              static_cast<LRESULT>(TM_ERR_GENERIC_ERROR));
  }

  HWND output = shell.App()->DebugOutputWindow();
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(GetParent(output), shell.MainWindow());
  EXPECT_EQ(GetDlgCtrlID(output), 1000);
  // Compares handles, so the printout presenter must hold this very child window of the main
  // window and not another one with the same control id.
  EXPECT_EQ(shell.Presenter(FACADE_PRINTOUT, "PrintoutPresenter")->OutputWindow(), output);
}

}  // namespace
}  // namespace tqvtest
