// The algorithm facade in the real shell: its command rule over both
// presenters, the order in which functions reach them, and module messages
// on the main thread. The first presenter is the scripted driver-attention
// stand-in; the second the real driving-style presenter.
#include "hosting_fixture.h"
#include "shell_fixture.h"
#include "tqv_presenter.h"

#include <tqv/algo_requests.h>

namespace hostingtest {
namespace {

using tqvtest::AlgorithmModule;
using tqvtest::Call;
using tqvtest::Configuration;
using tqvtest::EntriesOf;
using tqvtest::ShellRunner;

// The scripted parser presenter's journal of function 17.
std::vector<tqvtest::JournalEntry> SettingsAsked() {
  std::vector<tqvtest::JournalEntry> asked;
  for (const auto& entry : EntriesOf(hu::placeholder::Journal(), Call::Function, FX_GETCONFIG_TQVMODULE)) {
    if (entry.name == "XMLParserPresenter") asked.push_back(entry);
  }
  return asked;
}

CModuleFacade* AlgorithmFacade(const ShellRunner& shell) {
  return dynamic_cast<CModuleFacade*>(shell.App()->Facade(FACADE_ALGORITHM));
}

TEST(AlgorithmFacade, OffersAFunctionToTheDrivingStylePresenterOnlyWhenTheFirstPassesItOn) {
  struct Row {
    const char* name;
    DWORD function;
    DWORD first;  // the driver-attention presenter's answer
    DWORD expected;
    bool secondAsked;  // the driving-style presenter wrote the word
  };
  const Row rows[] = {
      {"NotMine", FX_TQV_IS_INITIALIZED, TM_NOT_MINE, TM_SUCCESS, true},
      {"NotMine2", FX_TQV_IS_INITIALIZED, TM_NOT_MINE_2, TM_SUCCESS, true},
      {"Success", FX_TQV_IS_INITIALIZED, TM_SUCCESS, TM_SUCCESS, false},
      {"MissingArgument", FX_TQV_IS_INITIALIZED, TM_ERR_MISSING_ARGUMENT, TM_ERR_MISSING_ARGUMENT, false},
      {"NoFunction", 160, TM_NOT_MINE, TM_NOT_MINE, false},
  };
  ShellRunner shell(Configuration::Scripted, AlgorithmModule::Real);
  shell.Start();
  for (const Row& row : rows) {
    hu::placeholder::SetFunctionAnswer("CVKRPresenter", row.function, row.first);
    DWORD word = 0xDEAD;
    EXPECT_EQ(CMainApplication::CallFunction(row.function, &word), row.expected) << row.name;
    EXPECT_EQ(word, row.secondAsked ? 0u : 0xDEADu) << row.name;  // not configured: 0
  }
  // Function 184: the driver-attention presenter does not know it, the
  // driving-style presenter's answer is the facade's.
  VarX items[8];
  AlgoScoreListRequest request{8, items};
  EXPECT_EQ(CMainApplication::CallFunction(FX_TQV_GETSCORELIST, &request), TM_ERR_TQV_NO_SCORELIST);
  EXPECT_EQ(EntriesOf(hu::placeholder::Journal(), Call::Function, FX_TQV_GETSCORELIST).size(), 1u);
  shell.Stop();
}

// (The driving-style presenter alone carries the start only when configured.)
TEST(AlgorithmFacade, AnAbsentFirstPresenterCountsAsNotMine) {
  ShellRunner shell(Configuration::Real, AlgorithmModule::Real);
  hu::placeholder::SetMissingPresenter("CVKRPresenter");
  shell.Start();
  ASSERT_FALSE(shell.LoopEnded());
  EXPECT_EQ(AlgorithmFacade(shell)->Presenter(0), nullptr);
  DWORD word = 0xDEAD;
  EXPECT_EQ(CMainApplication::CallFunction(FX_TQV_IS_INITIALIZED, &word), TM_SUCCESS);
  EXPECT_EQ(word, 1u);
  shell.Stop();
}

TEST(AlgorithmFacade, CommandsGoToBothPresentersAndSucceedWhenEitherDoes) {
  // The driving-style presenter of the scripted configuration is not
  // configured: it fails its start.
  ShellRunner shell(Configuration::Scripted, AlgorithmModule::Real);
  shell.Start();
  hu::placeholder::SetMessageAnswer("CVKRPresenter", TM_INT_STARTMODULE, TM_ERR_GENERIC_ERROR);
  const size_t before = EntriesOf(hu::placeholder::Journal(), Call::Message, TM_INT_STARTMODULE).size();
  EXPECT_EQ(AlgorithmFacade(shell)->Command(FX_INT_STARTPRESENTER, nullptr), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(EntriesOf(hu::placeholder::Journal(), Call::Message, TM_INT_STARTMODULE).size(), before + 1);
  shell.Stop();
}

TEST(AlgorithmFacade, AConfiguredDrivingStylePresenterCarriesTheStart) {
  ShellRunner shell(Configuration::Real, AlgorithmModule::Real);
  shell.Start();
  hu::placeholder::SetMessageAnswer("CVKRPresenter", TM_INT_STARTMODULE, TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(AlgorithmFacade(shell)->Command(FX_INT_STARTPRESENTER, nullptr), TM_SUCCESS);
  const auto started = EntriesOf(hu::placeholder::Journal(), Call::Message, TM_INT_STARTMODULE);
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(started.back().name, "CVKRPresenter");
  shell.Stop();
}

TEST(AlgorithmFacade, APublishedConfigurationReachesThePresenterOnTheMainThread) {
  ShellRunner shell(Configuration::Scripted, AlgorithmModule::Real);
  shell.Start();
  const size_t before = SettingsAsked().size();
  SendMessage(shell.MainWindow(), TM_INT_PUBLISH_SEND, TM_INT_CONFIGUREMODULE, 0);
  // The presenter's configuration asked for its settings from the main thread.
  const auto asked = SettingsAsked();
  ASSERT_EQ(asked.size(), before + 1);
  EXPECT_EQ(asked.back().threadId, shell.ShellThreadId());

  // The presenter answers 1177 (no settings); the facade window 1174.
  CModuleFacade* facade = AlgorithmFacade(shell);
  auto* presenter = dynamic_cast<CTQVPresenter*>(facade->Presenter(1));
  ASSERT_NE(presenter, nullptr);
  EXPECT_EQ(SendMessage(facade->FacadeWindow(), TM_INT_CONFIGUREMODULE, reinterpret_cast<WPARAM>(presenter), 0),
            TM_SUCCESS);
  EXPECT_EQ(SettingsAsked().size(), before + 2);
  shell.Stop();
}

}  // namespace
}  // namespace hostingtest
