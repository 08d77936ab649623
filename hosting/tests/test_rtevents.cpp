// Real-time driving events of the driving-style module: rising event
// outputs of the published snapshots become records handed to the mission
// summary (functions 81 and 84), the gear-shift suggestion, the event
// table's configuration, the lock order between the notifier and the
// mission summary, and the shipped set in the real shell.
#include "mission_fixture.h"
#include "shell_fixture.h"

#include <tqv/algo_requests.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace hostingtest {
namespace {

// Global outputs of the shipped set: index, and the event the shipped
// information rows make of them.
constexpr size_t kGear = 0;             // 601
constexpr size_t kDirection = 1;        // 602
constexpr size_t kShiftFlag = 2;        // 603, type 1
constexpr size_t kAnticipation = 3;     // event 1, type 5
constexpr size_t kUpDown = 4;           // event 2, type 1
constexpr size_t kHighRevs = 7;         // event 5, type 1
constexpr size_t kAuxBrake = 8;         // event 6, type 1

// One write into the live global list as the library makes it: the slot
// only (8-bit or 16-bit), or a no-value mark (the 32-bit word -1000).
struct Write {
  size_t index;
  int32_t value;
  bool mark = false;
};

class Events : public MissionRun {
 protected:
  // A configured module whose notifier runs and knows a mission is active.
  void Arm() {
    Configure();
    ASSERT_EQ(StartModule(), TM_SUCCESS);
    Model()->SignalMissionStart();
    Advance(0);
  }

  // Writes the live global list and publishes it; the notifier has scanned when it returns.
  void Publish(const std::vector<Write>& writes) {
    std::vector<VarX>& global = *Model()->LiveListForTesting(TqvList::GlobalOutputs);
    for (const Write& write : writes) {
      VarX& element = global[write.index];
      if (write.mark) {
        std::memcpy(reinterpret_cast<BYTE*>(&element) + 16, &write.value, sizeof write.value);
      } else if (element.typeCode == TYPE_VAL_UINT16) {
        element.valU16 = static_cast<uint16_t>(write.value);
      } else {
        element.valU8 = static_cast<uint8_t>(write.value);
      }
    }
    Model()->PublishOutputs();
    Advance(0);
  }

  std::vector<DWORD> PushedIds() {
    std::vector<DWORD> ids;
    for (const _tagRealTimeEventInfo& record : Calls().pushed) ids.push_back(record.eventId);
    return ids;
  }
};

std::vector<DWORD> Words(const _tagRealTimeEventInfo& record) {
  return {record.eventId, record.popupId,       record.tokenValid,   record.token,
          record.kind,    record.shiftDirection, record.suggestedGear};
}

TEST_F(Events, ARisingOutputBecomesOneFrozenAndPushedRecord) {
  Arm();
  Publish({{kHighRevs, 0}});
  Publish({{kHighRevs, 1}});
  const MissionCalls calls = Calls();
  EXPECT_EQ(calls.frozenEvents, std::vector<DWORD>{5});
  ASSERT_EQ(calls.pushed.size(), 1u);
  EXPECT_EQ(Words(calls.pushed[0]), (std::vector<DWORD>{5, 935, 1, 0x7700 + 5, 1, 0, 0}));
  // Frozen first, then pushed, both on the notifier thread.
  std::vector<DWORD> functions;
  DWORD thread = 0;
  for (const FxCall& call : FxRecorder::Calls()) {
    if (call.function != FX_MISSIONSUMMARY_FREEZE_EVT_INFO && call.function != FX_MISSIONSUMMARY_PUSH_RTEVENT) continue;
    functions.push_back(call.function);
    thread = call.threadId;
  }
  EXPECT_EQ(functions, (std::vector<DWORD>{FX_MISSIONSUMMARY_FREEZE_EVT_INFO, FX_MISSIONSUMMARY_PUSH_RTEVENT}));
  EXPECT_NE(thread, GetCurrentThreadId());
}

TEST_F(Events, OnlyAnEdgeFromZeroToTheTriggerValueIsReported) {
  const struct {
    const char* name;
    std::vector<std::vector<Write>> publications;
    std::vector<DWORD> pushed;
  } rows[] = {
      {"0 -> 1", {{{kHighRevs, 0}}, {{kHighRevs, 1}}}, {5}},
      {"staying at 1", {{{kHighRevs, 1}}, {{kHighRevs, 1}}, {{kHighRevs, 1}}}, {5}},
      {"1 -> 0 -> 1", {{{kHighRevs, 1}}, {{kHighRevs, 0}}, {{kHighRevs, 1}}}, {5, 5}},
      {"0 -> 2 -> 1", {{{kHighRevs, 2}}, {{kHighRevs, 1}}}, {}},
      {"two rising at once: the higher event only, the other never",
       {{{kUpDown, 1}, {kAuxBrake, 1}}, {{kUpDown, 1}, {kAuxBrake, 1}}},
       {6}},
      // The anticipation class: -1 a poor one, the event; 1 a good one, not raised.
      {"a 16-bit output", {{{kAnticipation, 0}}, {{kAnticipation, -1}}}, {1}},
      {"a 16-bit output 1 is not the trigger", {{{kAnticipation, 1}}}, {}},
      // The library writes the slot's two bytes only; a no-value mark left
      // the two after them set.
      {"a 16-bit output after a no-value mark",
       {{{kAnticipation, -1000, true}}, {{kAnticipation, 0}}, {{kAnticipation, -1}}},
       {1}},
  };
  for (const auto& row : rows) {
    Renew();
    Arm();
    for (const auto& publication : row.publications) Publish(publication);
    EXPECT_EQ(PushedIds(), row.pushed) << row.name;
  }
}

TEST_F(Events, WithoutAMissionNothingIsReportedAndNoEdgeIsConsumed) {
  Arm();
  Model()->SignalMissionEnd();
  Advance(0);
  Publish({{kHighRevs, 1}});
  EXPECT_TRUE(Calls().pushed.empty());
  Model()->SignalMissionStart();
  Advance(0);
  Publish({{kHighRevs, 1}});
  EXPECT_EQ(PushedIds(), std::vector<DWORD>{5});  // the previous copy still held 0
}

TEST_F(Events, AFailedFreezeStillPushesAndAFailedPushIsLogged) {
  Arm();
  FxRecorder::Answer(FX_MISSIONSUMMARY_FREEZE_EVT_INFO, TM_ERR_GENERIC_ERROR);
  Publish({{kHighRevs, 1}});
  ASSERT_EQ(Calls().pushed.size(), 1u);
  EXPECT_EQ(Words(Calls().pushed[0]), (std::vector<DWORD>{5, 935, 0, 0, 1, 0, 0}));

  FxRecorder::Answer(FX_MISSIONSUMMARY_PUSH_RTEVENT, TM_ERR_GENERIC_ERROR);
  hu::DebugCapture::Clear();
  Publish({{kHighRevs, 0}});
  Publish({{kHighRevs, 1}});
  EXPECT_EQ(DebugLines(),
            std::vector<std::wstring>{L"(TQVModel) WARNING - Failed to notify the latest raised event...\r\n"});
}

// ---- the gear-shift suggestion --------------------------------------------------------------

const wchar_t kAvailable[] =
    L"(TQVModel) INFO - Velcomb event available, checking if configuration has been passed...\r\n";
const wchar_t kConfigured[] =
    L"(TQVModel) INFO - Velcomb is properly configured, generating the GSI event...\r\n";
const wchar_t kNotConfigured[] =
    L"(TQVModel) INFO - Velcomb is not properly configured, skipping the GSI event...\r\n";

TEST_F(Events, TheGearShiftSuggestionCarriesGearAndDirection) {
  const struct {
    const char* name;
    int32_t direction;
    std::vector<std::wstring> lines;
    std::vector<std::vector<DWORD>> pushed;
  } rows[] = {
      {"downshift",
       -1,
       {kAvailable, kConfigured, L"(TQVModel) INFO - Suggestion: downshift to 4 gear\r\n"},
       {{603, 999, 1, 0x7700 + 603, 2, 2, 4}}},
      {"upshift",
       1,
       {kAvailable, kConfigured, L"(TQVModel) INFO - Suggestion: upshift to 4 gear\r\n"},
       {{603, 999, 1, 0x7700 + 603, 2, 1, 4}}},
      {"no direction",
       0,
       {kAvailable, kConfigured,
        L"(TQVModel) ERROR - No valid Velcomb Suggestion: suggested upshift/downshift is set to 0\r\n"},
       {}},
  };
  for (const auto& row : rows) {
    Renew();
    Arm();
    hu::DebugCapture::Clear();
    Publish({{kGear, 4}, {kDirection, row.direction}, {kShiftFlag, 1}});
    EXPECT_EQ(DebugLines(), row.lines) << row.name;
    std::vector<std::vector<DWORD>> pushed;
    for (const _tagRealTimeEventInfo& record : Calls().pushed) pushed.push_back(Words(record));
    EXPECT_EQ(pushed, row.pushed) << row.name;
    EXPECT_EQ(Calls().frozenEvents.size(), row.pushed.size()) << row.name;
  }
}

// Information items built by a test for function 25: {event id, output id}.
FxScript InfoItems(std::vector<std::pair<LONG, LONG>> rows) {
  return [rows](void* p) {
    auto* node = static_cast<InfoParameterItem*>(p);
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i > 0) node = node->next = new InfoParameterItem{};
      node->id = rows[i].first;
      node->dllValueId = rows[i].second;
      node->popupId = 900 + rows[i].first;
      node->value = 1;
    }
    return rows.empty() ? TM_ERR_GENERIC_ERROR : TM_SUCCESS;
  };
}

TEST_F(Events, WithoutGearOrDirectionTheSuggestionIsAnOrdinaryEvent) {
  FxRecorder::Script(FX_GETCONFIG_INFOITEMS, InfoItems({{603, 302}, {601, 300}}));
  Configure();
  ASSERT_EQ(StartModule(), TM_SUCCESS);
  Model()->SignalMissionStart();
  Advance(0);
  hu::DebugCapture::Clear();
  Publish({{kGear, 4}, {kDirection, 1}, {kShiftFlag, 1}});
  EXPECT_EQ(DebugLines(), (std::vector<std::wstring>{kAvailable, kNotConfigured}));
  ASSERT_EQ(Calls().pushed.size(), 1u);
  EXPECT_EQ(Words(Calls().pushed[0]), (std::vector<DWORD>{603, 1503, 1, 0x7700 + 603, 1, 0, 0}));
}

// ---- configuration ---------------------------------------------------------------------------

TEST_F(Events, TheEventTableNeedsSnapshotsAndFlagOutputs) {
  const struct {
    const char* name;
    bool scoreList;
    std::vector<std::pair<LONG, LONG>> items;
    DWORD answer;
    DWORD events;
  } rows[] = {
      {"a double output", true, {{1, 307}, {2, 200}}, TM_ERR_RTEVENT_BAD_TYPE, 2},
      {"no matching output", true, {{1, 4711}, {601, 300}}, TM_ERR_RTEVENT_NO_TABLE, 0},
      {"an event without snapshot", false, {{1, 307}}, TM_ERR_RTEVENT_NO_SNAPSHOT, 1},
      {"a gear output without snapshot", false, {{601, 300}, {1, 307}}, TM_ERR_RTEVENT_NO_SUGGESTION_SNAPSHOT, 1},
      {"flag outputs with snapshots", true, {{1, 307}, {601, 300}, {602, 301}}, TM_SUCCESS, 1},
  };
  for (const auto& row : rows) {
    Renew();
    if (!row.scoreList) FxRecorder::Answer(FX_GETCONFIG_CONNECTIONITEMS, TM_ERR_GENERIC_ERROR);
    Configure();
    InfoParameterItem items{};
    ASSERT_EQ(InfoItems(row.items)(&items), TM_SUCCESS);
    DWORD events = 99;
    EXPECT_EQ(Model()->ConfigureEvents(&items, &events), row.answer) << row.name;
    FreeSettings(&items);
    EXPECT_EQ(events, row.events) << row.name;
    EXPECT_EQ(Model()->EventTableForTesting().IsActive(), row.answer == TM_SUCCESS) << row.name;
    set_.Serve();  // function 24 as shipped again
  }
}

TEST_F(Events, TheTableIsSortedHighestEventFirst) {
  Configure();
  InfoParameterItem items{};
  ASSERT_EQ(InfoItems({{3, 304}, {9, 307}, {5, 308}, {4, 305}})(&items), TM_SUCCESS);
  DWORD events = 0;
  ASSERT_EQ(Model()->ConfigureEvents(&items, &events), TM_SUCCESS);
  FreeSettings(&items);
  std::vector<LONG> ids;
  for (const TqvEventEntry& entry : Model()->EventTableForTesting().Entries()) ids.push_back(entry.item->id);
  EXPECT_EQ(ids, (std::vector<LONG>{9, 5, 4, 3}));
}

TEST_F(Events, ATableThatCannotBeBuiltKeepsMissionsAway) {
  const struct {
    const char* name;
    std::vector<std::pair<LONG, LONG>> items;
    bool followsMissions;
  } rows[] = {
      {"an event of double type", {{1, 200}}, false},
      {"no event found", {{1, 4711}}, true},
      {"the shipped events", {}, true},
  };
  for (const auto& row : rows) {
    Renew();
    set_.Serve();
    if (!row.items.empty()) FxRecorder::Script(FX_GETCONFIG_INFOITEMS, InfoItems(row.items));
    Configure();
    const std::vector<DWORD> subscribed = Subscriptions();
    const bool follows = std::find(subscribed.begin(), subscribed.end(), TM_INT_ALGO_STARTMISSION) != subscribed.end();
    EXPECT_EQ(follows, row.followsMissions) << row.name;
    EXPECT_EQ(StartModule(), TM_SUCCESS) << row.name;
    EXPECT_EQ(Model()->NotifierRunning(), presenter_->EventsConfigured()) << row.name;
  }
}

// ---- lock order ---------------------------------------------------------------------------------

// The mission summary takes its own lock in function 81, while its threads
// hold that lock and ask for the score list under the module lock. Run in a
// child whose watchdog ends it, so a deadlock fails instead of hanging.
void FreezeWhileTheSummaryReadsScores() {
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 100 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!finished) _exit(3);
  });
  {
    ShippedSet set;
    set.Serve();
    CTQVPresenter presenter;
    presenter.Init(nullptr);
    presenter.SetCallback(FxRecorder::Callback);
    ScriptMissionFunctions(&presenter);
    std::mutex summaryLock;
    HANDLE entered = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE held = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    FxRecorder::Script(FX_MISSIONSUMMARY_FREEZE_EVT_INFO, [&](void*) {
      SetEvent(entered);
      std::lock_guard<std::mutex> guard(summaryLock);
      return TM_SUCCESS;
    });
    if (presenter.Configure() != TM_SUCCESS || presenter.HandleMessage(TM_INT_STARTMODULE, 0) != TM_SUCCESS) _exit(4);
    presenter.Model()->SignalMissionStart();
    DWORD scoreAnswer = 0;
    std::thread summary([&] {
      std::lock_guard<std::mutex> guard(summaryLock);
      SetEvent(held);
      WaitForSingleObject(entered, INFINITE);
      std::vector<VarX> items(8);
      AlgoScoreListRequest request{8, items.data()};
      scoreAnswer = presenter.HandleFunction(FX_TQV_GETSCORELIST, &request);
    });
    WaitForSingleObject(held, INFINITE);
    (*presenter.Model()->LiveListForTesting(TqvList::GlobalOutputs))[kHighRevs].valU8 = 1;
    // Woken for both at once, the notifier takes the publication before the
    // mission start and skips it: publish again until the freeze comes.
    do {
      presenter.Model()->PublishOutputs();
    } while (WaitForSingleObject(entered, 20) != WAIT_OBJECT_0);
    summary.join();
    while (TakeMissionCalls().pushed.empty()) Sleep(1);
    if (scoreAnswer != TM_SUCCESS) _exit(5);
    (void)presenter.HandleMessage(TM_INT_STOPMODULE, 0);
    CloseHandle(entered);
    CloseHandle(held);
  }
  finished = true;
  watchdog.join();
  _exit(0);
}

TEST(EventLockOrder, TheHandOverRunsOutsideTheModuleLock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FreezeWhileTheSummaryReadsScores(), ::testing::ExitedWithCode(0), "");
}

// ---- the shipped set in the program's shell ----------------------------------------------------------

TEST(ShippedEvents, AMissionOfTheShellStepsTheLibraryAndRewritesTheTau) {
  tqvtest::ShellRunner shell(tqvtest::Configuration::Real, tqvtest::AlgorithmModule::Real);
  SteppingLibrary::Install();
  shell.Start();
  auto* facade = dynamic_cast<CModuleFacade*>(shell.App()->Facade(FACADE_ALGORITHM));
  ASSERT_NE(facade, nullptr);
  auto* presenter = dynamic_cast<CTQVPresenter*>(facade->Presenter(1));
  ASSERT_NE(presenter, nullptr);
  EXPECT_TRUE(presenter->EventsConfigured());
  EXPECT_TRUE(presenter->Model()->NotifierRunning());
  hu::placeholder::SetFunctionHook("CCANPresenter", FX_DACQ_GET_SIGNALVALUE,
                                   [](CScriptedPresenter&, DWORD, LPARAM data) {
                                     auto* request = reinterpret_cast<SignalValueRequest*>(data);
                                     std::memset(request->buffer, 0, request->size);
                                     return TM_SUCCESS;
                                   });
  DWORD missionId = 12;
  SendMessage(shell.MainWindow(), TM_INT_PUBLISH_SEND, TM_INT_ALGO_STARTMISSION, reinterpret_cast<LPARAM>(&missionId));
  // The shell runs on real time: waits for the run's second step rather
  // than for two seconds (the period is the sampler tests' business).
  ASSERT_TRUE(tqvtest::WaitFor([] { return SteppingLibrary::StepTicks().size() >= 2; }, 30000));
  SendMessage(shell.MainWindow(), TM_INT_PUBLISH_SEND, TM_INT_ALGO_ENDMISSION, 0);
  EXPECT_TRUE(std::filesystem::exists(shell.Root() / "tmp/TQVStateBuff.dat"));
  // Each call is offered to the data logger's presenters in turn; the first journals it once.
  size_t tauWrites = 0;
  for (const auto& entry : tqvtest::EntriesOf(hu::placeholder::Journal(), tqvtest::Call::Function, FX_WRITE_TAU)) {
    tauWrites += entry.name == "ResamplerPresenter" ? 1 : 0;
  }
  EXPECT_EQ(tauWrites, 1u);
  EXPECT_FALSE(tqvtest::EntriesOf(hu::placeholder::Journal(), tqvtest::Call::Function, FX_DACQ_GET_SIGNALVALUE).empty());
  shell.Stop();
  SteppingLibrary::Uninstall();
}

}  // namespace
}  // namespace hostingtest
