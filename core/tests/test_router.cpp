// The function-call router: which identifier reaches which facade, what the
// router answers itself, and function 1 on the caller's thread.
#include "shell_fixture.h"

#include <functional>
#include <set>
#include <thread>

namespace tqvtest {
namespace {

// Looks only at entries from index `from` on, so earlier calls do not count. The set folds several
// presenters of one facade into one name, and a second facade would show up as an extra element.
std::set<std::string> FacadesCalledWith(const std::vector<JournalEntry>& journal, size_t from, DWORD id) {
  std::set<std::string> facades;
  for (size_t i = from; i < journal.size(); ++i) {
    if (journal[i].call == Call::Function && journal[i].id == id) facades.insert(FacadeOf(journal[i].name));
  }
  return facades;
}

TEST(Router, RoutesEachIdentifierToItsFacadeOnly) {
  ShellRunner shell;
  shell.Start();

  // Gaps between and around the routed identifiers: 89 and 90, for example, lie between 88
  // (mission driver) and 91 (data acquisition). 261 follows the last routed one, and -1 becomes
  // 0xFFFFFFFF, which must not pass as a small number.
  const int32_t unrouted[] = {2, 3, 4, 5, 7, 9, 10, 54, 55, 89, 90, 124, 125, 145, 146, 152, 153, 195, 196, 203, 204,
                              261, -1};
  for (int32_t id : unrouted) {
    const size_t before = hu::placeholder::Journal().size();
    EXPECT_EQ(CMainApplication::CallFunction(static_cast<DWORD>(id), nullptr), TM_ERR_GENERIC_ERROR) << id;
    EXPECT_EQ(hu::placeholder::Journal().size(), before) << "identifier " << id << " reached a facade";
  }

  // Mostly the two ends of each range, where a wrong bound would show. 233 and 235 enclose 234,
  // which the router keeps for itself.
  const struct {
    DWORD id;
    const char* facade;
  } routed[] = {
      {0, "CDataAcquisitionFacade"},     {91, "CDataAcquisitionFacade"},
      {11, "CConfigurationModuleFacade"}, {53, "CConfigurationModuleFacade"},
      {56, "CMissionDriverModuleFacade"}, {88, "CMissionDriverModuleFacade"},
      {126, "CDataLoggerModuleFacade"},   {144, "CDataLoggerModuleFacade"},
      {147, "CPrintoutModuleFacade"},     {151, "CPrintoutModuleFacade"},
      {154, "CAlgorithmModuleFacade"},    {194, "CAlgorithmModuleFacade"},
      {197, "CPopupNotificationModuleFacade"}, {202, "CPopupNotificationModuleFacade"},
      {205, "CHmiModuleFacade"},          {233, "CHmiModuleFacade"},
      {235, "CHmiModuleFacade"},          {260, "CHmiModuleFacade"},
  };
  for (const auto& row : routed) {
    const size_t before = hu::placeholder::Journal().size();
    DWORD record[64] = {};  // room for any function's record (the popup record is 14 words)
    (void)CMainApplication::CallFunction(row.id, record);
    // The answer of the call was dropped because it depends on the function; the route is judged
    // from the journal alone.
    EXPECT_EQ(FacadesCalledWith(hu::placeholder::Journal(), before, row.id), std::set<std::string>{row.facade})
        << "identifier " << row.id;
  }

  // 234 lies in the HMI range but the router shows the main window itself.
  ASSERT_FALSE(IsWindowVisible(shell.MainWindow()));
  const size_t before = hu::placeholder::Journal().size();
  // The error answer does not mean that nothing happened: the window still appears, as the next
  // check shows. The unchanged journal then proves that no facade was asked.
  EXPECT_EQ(CMainApplication::CallFunction(FX_INT_SHOW_MAINWINDOW, nullptr), TM_ERR_GENERIC_ERROR);
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(shell.MainWindow()) != FALSE; }));
  EXPECT_EQ(hu::placeholder::Journal().size(), before);

  // Once the facades are gone every identifier answers 1177.
  PostMessage(shell.MainWindow(), WM_DESTROY, 0, 0);
  ASSERT_TRUE(WaitFor([] { return CMainApplication::ShuttingDown(); }));
  // The flag alone is not enough, since the calls below need the facades to be gone; the test
  // waits for the HMI facade to disappear as well.
  ASSERT_TRUE(WaitFor([&] { return shell.App()->Facade(FACADE_HMI) == nullptr; }));
  // Covers identifiers of every facade and also 1 and 234, which the router handles itself.
  for (DWORD id : {0u, 1u, 8u, 11u, 88u, 91u, 126u, 147u, 154u, 197u, 205u, 234u}) {
    // A real record, so that the refusal cannot come from a null pointer. It is made anew for each
    // identifier.
    DWORD record = TM_INT_STARTMISSION;
    EXPECT_EQ(CMainApplication::CallFunction(id, &record), TM_ERR_GENERIC_ERROR) << id;
  }
}

TEST(Router, DispatchRunsEverySubscriberOnTheCallersThread) {
  ShellRunner shell;
  shell.Start();
  CScriptedPresenter* first = shell.Presenter(FACADE_ALGORITHM, "CTQVPresenter");
  CScriptedPresenter* second = shell.Presenter(FACADE_MISSIONDRIVER, "MissionIDPresenter");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  constexpr UINT kMessage = 1700;
  // Different answers reveal who was served last, because the caller gets only one of them.
  hu::placeholder::SetMessageAnswer(first->Name(), kMessage, 5001);
  hu::placeholder::SetMessageAnswer(second->Name(), kMessage, 5002);

  // The message identifier must come first: function 1 reads it from there. The handlers get the
  // address of the whole record, not the payload.
  struct Record {
    DWORD messageId;
    DWORD payload;
  } record{kMessage, 42};

  // They subscribe against the order of their addresses, the one lying
  // higher in memory first.
  CScriptedPresenter* early = std::less<CScriptedPresenter*>()(first, second) ? second : first;
  // The one lying lower in memory. A registry sorted by address would serve it first and return
  // the other's answer, so the check on the answer would fail. If `late` is `first`, 5001 is
  // expected, otherwise 5002.
  CScriptedPresenter* late = early == first ? second : first;
  DWORD answer = 0;
  DWORD workerId = 0;
  std::thread worker([&] {
    workerId = GetCurrentThreadId();
    EXPECT_EQ(early->Subscribe(kMessage), TM_SUCCESS);
    EXPECT_EQ(late->Subscribe(kMessage), TM_SUCCESS);
    answer = CMainApplication::CallFunction(FX_INT_DISPATCHMESSAGE, &record);
  });
  worker.join();

  const auto handled = EntriesOf(hu::placeholder::Journal(), Call::Message, kMessage);
  ASSERT_EQ(handled.size(), 2u);
  for (const JournalEntry& entry : handled) {
    // The worker called function 1, and the handlers ran on that same thread instead of being
    // passed to the main thread.
    EXPECT_EQ(entry.threadId, workerId) << entry.name;
    EXPECT_EQ(entry.data, reinterpret_cast<LPARAM>(&record)) << entry.name;
  }
  // Subscribers are served in the order they subscribed: the answer is the
  // last one's.
  EXPECT_EQ(answer, late == first ? 5001u : 5002u);

  // No one subscribed to 1701, so there is no answer to pass on and the router reports the error,
  // as it does for a missing record.
  Record nobody{1701, 0};
  EXPECT_EQ(CMainApplication::CallFunction(FX_INT_DISPATCHMESSAGE, &nobody), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(CMainApplication::CallFunction(FX_INT_DISPATCHMESSAGE, nullptr), TM_ERR_GENERIC_ERROR);
}

}  // namespace
}  // namespace tqvtest
