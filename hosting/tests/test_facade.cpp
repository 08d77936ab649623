// The algorithm facade in the real shell: its command rule over both
// presenters, the order in which functions reach them, and module messages
// on the main thread, with the real driver-attention and driving-style
// presenters.
#include "algorithm_facade.h"
#include "hosting_fixture.h"
#include "shell_fixture.h"
#include "tqv_presenter.h"
#include "vkr_presenter.h"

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

// The driver-attention presenter answers its own functions and passes on
// every other, so the driving-style presenter answers those.
TEST(AlgorithmFacade, OffersAFunctionToTheDrivingStylePresenterOnlyWhenTheFirstPassesItOn) {
  ShellRunner shell(Configuration::Real, AlgorithmModule::Real);
  shell.Start();
  const struct {
    DWORD function;
    DWORD expected;
    DWORD word;
  } rows[] = {
      {FX_TQV_IS_INITIALIZED, TM_SUCCESS, 1},   // driving style
      {FX_VKR_IS_INITIALIZED, TM_SUCCESS, 1},   // driver attention
      {FX_TQV_GET_VERSION, TM_SUCCESS, 175},
      {FX_VKR_GET_VERSION, TM_SUCCESS, 143},
      {FX_VKR_GET_LISTSIZE_IN, TM_SUCCESS, 12},
      {160, TM_NOT_MINE, 0xDEAD},  // nobody's
  };
  for (const auto& row : rows) {
    DWORD word = 0xDEAD;
    EXPECT_EQ(CMainApplication::CallFunction(row.function, &word), row.expected) << row.function;
    EXPECT_EQ(word, row.word) << row.function;
  }
  // An output of the driving-style library: not the driver-attention
  // presenter's; the driving-style presenter hands out its live slot.
  AlgoOutputRequest request{};
  request.outputId = 200;
  request.dataType = 4;
  EXPECT_EQ(CMainApplication::CallFunction(FX_ALGO_GET_OUTPUT_REF, &request), TM_SUCCESS);
  EXPECT_NE(request.address, nullptr);
  shell.Stop();
}

// (The driving-style presenter alone carries the start only when configured.)
TEST(AlgorithmFacade, AnAbsentFirstPresenterCountsAsNotMine) {
  ShellRunner shell(Configuration::Real, AlgorithmModule::Real);
  // The real facade as when the driver-attention presenter's allocation failed.
  hu::SetFacadeFactory(FACADE_ALGORITHM, [] {
    return static_cast<CBaseModuleFacade*>(new CAlgorithmModuleFacade({nullptr, new CTQVPresenter()}));
  });
  shell.Start();
  ASSERT_FALSE(shell.LoopEnded());
  EXPECT_EQ(AlgorithmFacade(shell)->Presenter(0), nullptr);
  DWORD word = 0xDEAD;
  EXPECT_EQ(CMainApplication::CallFunction(FX_TQV_IS_INITIALIZED, &word), TM_SUCCESS);
  EXPECT_EQ(word, 1u);
  shell.Stop();
}

TEST(AlgorithmFacade, CommandsGoToBothPresentersAndSucceedWhenEitherDoes) {
  // Neither presenter is configured: both fail their start, the
  // driver-attention presenter with its line.
  hu::TempDeviceRoot root;
  hu::placeholder::ResetScript();
  hu::DebugCapture::Start();
  std::unique_ptr<CBaseModuleFacade> facade(NewAlgorithmModuleFacade());
  ASSERT_NE(facade, nullptr);
  EXPECT_EQ(facade->Command(FX_INT_STARTPRESENTER, nullptr), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(tqvtest::CountDebugText(L"(CVKRPresenter) ERROR - VKR Library has not been properly initialized. Cannot "
                                    L"start the VKR Timing thread and RT Evt notifier thread.\r\n"),
            1u);
}

TEST(AlgorithmFacade, BothPresentersOfTheShippedSetStart) {
  ShellRunner shell(Configuration::Real, AlgorithmModule::Real);
  shell.Start();
  hu::DebugCapture::Clear();
  EXPECT_EQ(AlgorithmFacade(shell)->Command(FX_INT_STARTPRESENTER, nullptr), TM_SUCCESS);
  auto* vkr = dynamic_cast<CVKRPresenter*>(AlgorithmFacade(shell)->Presenter(0));
  ASSERT_NE(vkr, nullptr);
  EXPECT_TRUE(vkr->Module()->IsConfigured());
  EXPECT_TRUE(DebugLinesStartingWith(L"(CVKRPresenter) ERROR").empty());
  shell.Stop();
}

TEST(AlgorithmFacade, APublishedConfigurationReachesThePresenterOnTheMainThread) {
  // The driver-attention presenter gets the shipped set's lists, so the
  // module's configuration succeeds and the shell runs on.
  ShippedSet set;
  ParserModule* parser = &set.Parser();
  ShellRunner shell(Configuration::Scripted, AlgorithmModule::Real);
  hu::placeholder::SetFunctionHook("XMLParserPresenter", FX_GETCONFIG_VKRMODULE,
                                   [parser](CScriptedPresenter&, DWORD, LPARAM p) {
                                     return parser->FillVKRSetting(reinterpret_cast<VkrModuleSettings*>(p));
                                   });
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
