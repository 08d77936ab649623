// The mission/driver facade over scripted presenters: its three presenter
// orders and command rules.
#include <mission_driver_facade.h>

#include "mission_fixture.h"

namespace missiontest {
namespace {

using hu::placeholder::Call;

// Order in which SetUp hands the presenters to the facade. The calls the tests expect follow
// kOrderB or the start order, so the facade must not simply walk the vector it was given.
const std::vector<std::string> kOrderA = {"MissionIDPresenter", "DriverIDPresenter", "SystemTimePresenter",
                                          "MissionFragmentInfoPresenter", "MissionSummaryEventPresenter"};
// Differs from kOrderA in the first two places only: the driver presenter comes before the mission
// presenter. Stop, configure and function calls are all expected in this order.
const std::vector<std::string> kOrderB = {"DriverIDPresenter", "MissionIDPresenter", "SystemTimePresenter",
                                          "MissionFragmentInfoPresenter", "MissionSummaryEventPresenter"};

class Facade : public ::testing::Test {
 protected:
  void SetUp() override {
    hu::placeholder::ResetScript();
    hu::DebugCapture::Start();
    std::vector<CBasePresenter*> presenters;
    for (const std::string& name : kOrderA) presenters.push_back(new CScriptedPresenter(name));
    facade_ = std::make_unique<CMissionDriverModuleFacade>(presenters);
  }
  // The facade goes first, so whatever its destruction does still runs against the script of the
  // test.
  void TearDown() override {
    facade_.reset();
    hu::placeholder::ResetScript();
  }

  // Presenters that received `message`, in order.
  static std::vector<std::string> Receivers(Call call, DWORD id) {
    // The journal grows until ResetScript, so a test that issues the same command twice has to
    // reset in between or it reads both rounds as one list.
    std::vector<std::string> names;
    for (const auto& entry : tqvtest::EntriesOf(hu::placeholder::Journal(), call, id)) names.push_back(entry.name);
    return names;
  }

  std::unique_ptr<CMissionDriverModuleFacade> facade_;
};

// One failing presenter per case, with the answer the facade must give and the single line it must
// log.
struct StartCase {
  const char* failing;
  DWORD expected;
  const wchar_t* line;
};

TEST_F(Facade, StartRunsEveryPresenterAndCountsAllButTheFragmentPresenter) {
  const StartCase cases[] = {
      {"MissionFragmentInfoPresenter", TM_SUCCESS,
       L"(CMissionDriverFacade) ERROR - missionFragmentInfoPresenter failed processing TM_INT_STARTMODULE.\r\n"},
      {"DriverIDPresenter", TM_ERR_GENERIC_ERROR,
       L"(CMissionDriverFacade) ERROR - driverIDPresenter failed processing TM_INT_STARTMODULE.\r\n"},
      {"MissionSummaryEventPresenter", TM_ERR_GENERIC_ERROR,
       L"(CMissionDriverFacade) ERROR - missionSummaryEventPresenter failed processing TM_INT_STARTMODULE.\r\n"},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.failing);
    // Drops the failure scripted for the previous case as well as its journal entries. Without it
    // the second case would have two failing presenters and ten receivers.
    hu::placeholder::ResetScript();
    hu::DebugCapture::Clear();
    hu::placeholder::SetMessageAnswer(c.failing, TM_INT_STARTMODULE, TM_ERR_GENERIC_ERROR);
    EXPECT_EQ(facade_->Command(FX_INT_STARTPRESENTER, nullptr), c.expected);
    // All five are started whichever one fails. This order is neither kOrderA nor kOrderB: the
    // mission presenter comes last, after the driver presenter.
    EXPECT_EQ(Receivers(Call::Message, TM_INT_STARTMODULE),
              (std::vector<std::string>{"SystemTimePresenter", "MissionSummaryEventPresenter",
                                        "MissionFragmentInfoPresenter", "DriverIDPresenter", "MissionIDPresenter"}));
    EXPECT_EQ(tqvtest::DebugTexts(), std::vector<std::wstring>{c.line});
  }
}

TEST_F(Facade, StopStopsAllFivePresentersEvenAfterAFailure) {
  // The first presenter of kOrderB fails, so the full receiver list proves that stopping goes on,
  // and the answer proves that the four later ones do not overwrite the error.
  hu::placeholder::SetMessageAnswer("DriverIDPresenter", TM_INT_STOPMODULE, TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(facade_->Command(FX_INT_STOPPRESENTER, nullptr), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(Receivers(Call::Message, TM_INT_STOPMODULE), kOrderB);
  // Unlike a failed start, a failed stop is not logged.
  EXPECT_TRUE(tqvtest::DebugTexts().empty());
}

TEST_F(Facade, ConfigureEndsAtTheFirstFailure) {
  // The second presenter of kOrderB fails, so exactly two entries are expected and the remaining
  // three are never asked.
  hu::placeholder::SetMessageAnswer("MissionIDPresenter", TM_INT_CONFIGUREMODULE, TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(facade_->Command(FX_INT_CONFIGUREPRESENTER, nullptr), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(Receivers(Call::Message, TM_INT_CONFIGUREMODULE),
            (std::vector<std::string>{"DriverIDPresenter", "MissionIDPresenter"}));

  hu::placeholder::ResetScript();
  EXPECT_EQ(facade_->Command(FX_INT_CONFIGUREPRESENTER, nullptr), TM_SUCCESS);
  EXPECT_EQ(Receivers(Call::Message, TM_INT_CONFIGUREMODULE), kOrderB);
}

TEST_F(Facade, FunctionsAreOfferedInOrderBWhileTheAnswerIsNotMine) {
  hu::placeholder::SetFunctionAnswer("DriverIDPresenter", FX_DRIVERID_GET_DRIVERID, TM_ERR_DUMMY_DRIVER);
  // An error code other than TM_NOT_MINE also counts as an answer: it ends the search and is
  // returned unchanged.
  EXPECT_EQ(facade_->Command(FX_DRIVERID_GET_DRIVERID, nullptr), TM_ERR_DUMMY_DRIVER);
  EXPECT_EQ(Receivers(Call::Function, FX_DRIVERID_GET_DRIVERID), std::vector<std::string>{"DriverIDPresenter"});

  // The fourth presenter in kOrderB takes function 70, so three decline before it and the summary
  // presenter is not asked.
  hu::placeholder::SetFunctionAnswer("MissionFragmentInfoPresenter", 70, TM_SUCCESS);
  EXPECT_EQ(facade_->Command(70, nullptr), TM_SUCCESS);
  EXPECT_EQ(Receivers(Call::Function, 70),
            (std::vector<std::string>{"DriverIDPresenter", "MissionIDPresenter", "SystemTimePresenter",
                                      "MissionFragmentInfoPresenter"}));

  // Nobody is scripted for function 60: all five are asked and the caller gets TM_NOT_MINE.
  EXPECT_EQ(facade_->Command(60, nullptr), TM_NOT_MINE);
  EXPECT_EQ(Receivers(Call::Function, 60), kOrderB);
}

TEST_F(Facade, ForcedKeyOffReachesOnlyTheMissionPresenterOnTheCallersThread) {
  hu::placeholder::SetMessageAnswer("MissionIDPresenter", TM_INT_FORCE_KEYOFF, TM_SUCCESS);
  // The command is turned into a message, and its TM_SUCCESS is not passed on: the caller sees
  // TM_NOT_MINE although the presenter has handled it.
  EXPECT_EQ(facade_->Command(FX_MISSIONID_FORCE_KEYOFF, nullptr), TM_NOT_MINE);
  const auto delivered = tqvtest::EntriesOf(hu::placeholder::Journal(), Call::Message, TM_INT_FORCE_KEYOFF);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].name, "MissionIDPresenter");
  EXPECT_EQ(delivered[0].data, 0);
  EXPECT_EQ(delivered[0].threadId, GetCurrentThreadId());
  EXPECT_TRUE(Receivers(Call::Function, FX_MISSIONID_FORCE_KEYOFF).empty());
}

}  // namespace
}  // namespace missiontest
