// The events handler: which pending event is handled, the decision between
// an immediate report, a confirmed one and none, and the confirmations that
// arrive through the named popup events (one of them from a second process).
#include "summary_fixture.h"

#include <platform/clock.h>
#include <platform/debug.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace summarytest {
namespace {

// Waits (bounded in host time) until the predicate holds.
bool WaitUntil(const std::function<bool()>& predicate) {
  // The deadline uses the host's steady clock, so a test that sets the platform clock by hand can
  // still time out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The count is a running total, not the calls since this wait began. Callers that repeat a step
// take the total first and wait for one more.
bool WaitForCalls(DWORD function, size_t count) {
  return WaitUntil([&] { return FxRecorder::CountOf(function) >= count; });
}

// Sets a named popup event with its token, as the HMI and the cluster do.
void Notify(const wchar_t* name, DWORD token) {
  // OpenEvent does not create anything, so the event must already exist under this name or the
  // assertion fails.
  HANDLE event = OpenEvent(EVENT_ALL_ACCESS, FALSE, name);
  ASSERT_NE(event, nullptr);
  // The token has to be in place before the event is set, since the waiting thread may wake at
  // once and would read the previous token.
  SetEventData(event, token);
  SetEvent(event);
  CloseHandle(event);
}

// The same from another process: simctl sets the datum, then the event.
void NotifyFromProcess(const char* name, DWORD token) {
  // The program path is quoted for the shell because it may hold spaces. The command's output is
  // dropped, so only its exit status of 0 tells that the event was set.
  std::string command = "'";
  command += hu::TestProgram("simctl").string();
  command += "' event set ";
  command += name;
  command += ' ';
  command += std::to_string(token);
  command += " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

constexpr wchar_t kShownOnDisplay[] = L"DAVE.Popup.ShownOnDisplay";
constexpr wchar_t kFailedOnDisplay[] = L"DAVE.Popup.FailedOnDisplay";
constexpr wchar_t kShownOnICluster[] = L"DAVE.Popup.ShownOnICluster";
constexpr wchar_t kHiddenOnICluster[] = L"DAVE.Popup.HiddenOnICluster";
constexpr wchar_t kFailedVizReqOnICluster[] = L"DAVE.Popup.FailedVizReqOnICluster";

// Popup settings of function 28 and the popup module's answer of 197.
struct PopupScript {
  // The defaults describe a popup accepted for both targets with an immediate report. Target 1 is
  // the cluster, 2 the display and 3 both, as the notices in the tests below show.
  DWORD onCluster = 1;
  DWORD onDisplay = 1;
  DWORD reportFlag = 1;
  LONG reportMode = 2;
  DWORD settingsAnswer = TM_SUCCESS;
  DWORD showAnswer = TM_SUCCESS;
  DWORD target = 3;
};

void ScriptPopups(const PopupScript& popup) {
  FxRecorder::Script(FX_SETTINGS_GET_POPUPSETTINGS, [popup](void* parameter) {
    auto* words = static_cast<DWORD*>(parameter);
    words[POPUP_ON_CLUSTER] = popup.onCluster;
    words[POPUP_ON_DISPLAY] = popup.onDisplay;
    words[POPUP_REPORT_FLAG] = popup.reportFlag;
    // The mode is signed but travels in an unsigned word, so -2 is passed as 0xFFFFFFFE.
    words[POPUP_REPORT_MODE] = static_cast<DWORD>(popup.reportMode);
    return popup.settingsAnswer;
  });
  FxRecorder::Script(FX_POPUP_SHOW_EVENT, [popup](void* parameter) {
    auto* record = static_cast<_tagEvtRepConfirmationStruct*>(parameter);
    // The presenter has to hand in the record without a target. The script fills it in only when
    // the popup is accepted, so a refusal leaves it 0.
    EXPECT_EQ(record->target, 0u);
    if (popup.showAnswer == TM_SUCCESS) record->target = popup.target;
    return popup.showAnswer;
  });
  FxRecorder::Answer(FX_POPUP_IC_CONTEXT_RESTORE, TM_SUCCESS);
  FxRecorder::Answer(FX_TXRX_QUEUE_FILE, TM_SUCCESS);
}

// Each test starts with mission 12 running and valid timing. The handler works on its own thread,
// so tests wait for a recorded call or use Settle before they check files and counts.
class EventsHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_.ScriptConfiguration({401}, 1);
    ASSERT_EQ(harness_.Configure(), TM_SUCCESS);
    ASSERT_EQ(harness_.Start(), TM_SUCCESS);
    // The end time 07:30:15 reappears in the names of the event reports.
    ScriptTiming(Utc(2024, 3, 5, 7, 0, 0), Utc(2024, 3, 5, 7, 30, 15));
    harness_.StartMission(12);
  }

  // Freezes for the event and pushes it, as the notifiers do.
  DWORD Raise(DWORD eventId, DWORD kind = 1) {
    // The word goes in as the event id and comes back as the token of the frozen record. The token
    // is returned so that a test can send notices for this very event.
    DWORD word = eventId;
    const bool frozen = harness_.Call(FX_MISSIONSUMMARY_FREEZE_EVT_INFO, &word) == TM_SUCCESS;
    // The third and fourth members are the token's valid flag and the token. If freezing fails
    // both are 0, and the event is still pushed.
    _tagRealTimeEventInfo event{eventId, 920, frozen ? 1u : 0u, frozen ? word : 0u, kind, 0, 0};
    EXPECT_EQ(harness_.Call(FX_MISSIONSUMMARY_PUSH_RTEVENT, &event), TM_SUCCESS);
    return word;
  }
  bool FrozenRecordKept(DWORD token) {
    // Clearing a known token succeeds; put the answer back as it was not asked.
    return harness_.Call(FX_MISSIONSUMMARY_CLEAR_EVT_INFO, &token) == TM_SUCCESS;
  }
  // Lets the handler finish what was set before: an unknown token's
  // "hidden" notice only calls 202.
  void Settle() {
    // The total is taken before the notice, so only a restore made after it ends the wait. The
    // token 0xDEAD must stay one that no test event uses.
    const size_t restores = FxRecorder::CountOf(FX_POPUP_IC_CONTEXT_RESTORE);
    Notify(kHiddenOnICluster, 0xDEAD);
    ASSERT_TRUE(WaitForCalls(FX_POPUP_IC_CONTEXT_RESTORE, restores + 1));
  }
  size_t EventFiles() { return FilesIn(harness_.EventFolder()).size(); }

  Harness harness_;
};

struct Decision {
  const char* label;
  PopupScript popup;
  DWORD kind;
  bool reportNow;
  bool showCalled;
};

// Each row pushes one event and checks three results: whether the popup was asked for, whether a
// report was written at once and whether the frozen record was used up. An accepted popup reports
// at once only with the report flag and mode 2. Without any target the flag is enough in the modes
// tried here, 1 and -2, and a discarded popup never reports.
TEST_F(EventsHandler, DecisionTable) {
  const Decision decisions[] = {
      {"kind 3 reports without popup", {}, 3, true, false},
      {"accepted, report mode 2", {1, 1, 1, 2, TM_SUCCESS, TM_SUCCESS, 3}, 1, true, true},
      {"accepted, report mode 1 waits", {1, 1, 1, 1, TM_SUCCESS, TM_SUCCESS, 3}, 1, false, true},
      {"accepted, no report flag", {1, 1, 0, 2, TM_SUCCESS, TM_SUCCESS, 3}, 1, false, true},
      {"accepted, other mode", {1, 1, 1, 5, TM_SUCCESS, TM_SUCCESS, 3}, 1, false, true},
      {"no target, mode 1", {0, 0, 1, 1, TM_SUCCESS, TM_ERR_POPUP_NO_TARGET, 0}, 1, true, true},
      {"no target, mode -2", {0, 0, 1, -2, TM_SUCCESS, TM_ERR_POPUP_NO_TARGET, 0}, 1, true, true},
      {"no target, no report flag", {0, 0, 0, 2, TM_SUCCESS, TM_ERR_POPUP_NO_TARGET, 0}, 1, false, true},
      {"discarded on the cluster", {1, 0, 1, 2, TM_SUCCESS, TM_ERR_POPUP_DISCARDED_IC, 0}, 1, false, true},
      {"discarded on the display", {0, 1, 1, 2, TM_SUCCESS, TM_ERR_POPUP_DISCARDED_DISPLAY, 0}, 1, false, true},
      {"discarded on both", {1, 1, 1, 2, TM_SUCCESS, TM_ERR_POPUP_DISCARDED_BOTH, 0}, 1, false, true},
      {"no popup settings", {1, 1, 1, 2, TM_ERR_GENERIC_ERROR, TM_SUCCESS, 3}, 1, false, false},
  };
  for (const Decision& decision : decisions) {
    SCOPED_TRACE(decision.label);
    // The folder is emptied for each row, so the file count below is 0 or 1 for this row alone.
    std::filesystem::remove_all(harness_.EventFolder());
    std::filesystem::create_directories(harness_.EventFolder());
    ScriptPopups(decision.popup);
    const size_t settings = FxRecorder::CountOf(FX_SETTINGS_GET_POPUPSETTINGS);
    const size_t shows = FxRecorder::CountOf(FX_POPUP_SHOW_EVENT);
    const DWORD token = Raise(690, decision.kind);
    // The settings are asked for in every row, even for kind 3, which makes this call a common
    // sign that the handler took up the event. The decision may still be under way, hence the
    // Settle after it.
    ASSERT_TRUE(WaitForCalls(FX_SETTINGS_GET_POPUPSETTINGS, settings + 1));
    Settle();
    // Call totals run on across the rows, so the check is against the total taken before the
    // event: with 4 earlier calls, a row that shows a popup must end at 5.
    EXPECT_EQ(FxRecorder::CountOf(FX_POPUP_SHOW_EVENT), shows + (decision.showCalled ? 1 : 0));
    EXPECT_EQ(EventFiles(), decision.reportNow ? 1u : 0u);
    // A written report clears its frozen record; otherwise it stays.
    EXPECT_EQ(FrozenRecordKept(token), !decision.reportNow);
  }
}

// With mode -2 an accepted popup only stores a confirmation under the token. The first shown
// notice writes the report and uses the entry up, so the notice from the second target finds
// nothing.
TEST_F(EventsHandler, ConfirmedReportIsWrittenOnceOnTheFirstShownNotice) {
  ScriptPopups({1, 1, 1, -2, TM_SUCCESS, TM_SUCCESS, 3});
  const DWORD token = Raise(690);
  ASSERT_TRUE(WaitForCalls(FX_POPUP_SHOW_EVENT, 1));
  Settle();
  EXPECT_EQ(EventFiles(), 0u) << "waits for a target to show it";

  NotifyFromProcess("DAVE.Popup.ShownOnDisplay", token);
  ASSERT_TRUE(WaitForCalls(FX_TXRX_QUEUE_FILE, 1));
  Notify(kShownOnICluster, token);
  Settle();
  EXPECT_EQ(EventFiles(), 1u);
  EXPECT_EQ(FxRecorder::CountOf(FX_TXRX_QUEUE_FILE), 1u);
  // This counts only the clear made by the handler through the callback. FrozenRecordKept calls
  // the presenter directly and does not change the total.
  EXPECT_EQ(FxRecorder::CountOf(FX_MISSIONSUMMARY_CLEAR_EVT_INFO), 1u);
  EXPECT_FALSE(FrozenRecordKept(token));
  // The name is built from scripted values: device A1B2C3, mission 12, the end of the timing
  // window and 37, the first program id.
  EXPECT_EQ(FilesIn(harness_.EventFolder()), std::vector<std::string>{"E_A1B2C3_M12_2024-03-05T073015Z_P37"});
}

// The popup was accepted for the cluster alone (target 1). A display notice with the right token
// must neither write the report nor remove the entry, as the cluster notice after it still has to
// work.
TEST_F(EventsHandler, ShownOnTheOtherTargetWritesNothing) {
  ScriptPopups({1, 0, 1, 1, TM_SUCCESS, TM_SUCCESS, 1});
  const DWORD token = Raise(690);
  ASSERT_TRUE(WaitForCalls(FX_POPUP_SHOW_EVENT, 1));
  Notify(kShownOnDisplay, token);
  Settle();
  EXPECT_EQ(EventFiles(), 0u);
  Notify(kShownOnICluster, token);
  ASSERT_TRUE(WaitForCalls(FX_TXRX_QUEUE_FILE, 1));
  EXPECT_EQ(EventFiles(), 1u);
}

// A failure notice ends the wait for confirmation in every row, but the frozen record is cleared
// only if the failed target was the sole one. A display failure clears it for target 2 and leaves
// it for target 3, where the cluster was addressed too.
TEST_F(EventsHandler, FailedNoticesRemoveTheEntryAndClearOnlyTheirOwnTarget) {
  struct Failure {
    const wchar_t* notice;
    DWORD target;
    bool cleared;
  };
  const Failure failures[] = {
      {kFailedOnDisplay, 2, true},
      {kFailedOnDisplay, 3, false},
      {kFailedVizReqOnICluster, 1, true},
      {kFailedVizReqOnICluster, 3, false},
  };
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.target);
    ScriptPopups({1, 1, 1, 1, TM_SUCCESS, TM_SUCCESS, failure.target});
    const size_t shows = FxRecorder::CountOf(FX_POPUP_SHOW_EVENT);
    const DWORD token = Raise(690);
    ASSERT_TRUE(WaitForCalls(FX_POPUP_SHOW_EVENT, shows + 1));
    // Taken after the popup call and before the notice, so the difference is what this notice
    // caused.
    const size_t clears = FxRecorder::CountOf(FX_MISSIONSUMMARY_CLEAR_EVT_INFO);
    Notify(failure.notice, token);
    Settle();
    EXPECT_EQ(FxRecorder::CountOf(FX_MISSIONSUMMARY_CLEAR_EVT_INFO), clears + (failure.cleared ? 1 : 0));
    // The entry is gone: a later "shown" writes nothing.
    Notify(kShownOnDisplay, token);
    // Both shown notices are sent so that the check covers whichever target the row used.
    Notify(kShownOnICluster, token);
    Settle();
    EXPECT_EQ(EventFiles(), 0u);
    EXPECT_EQ(FrozenRecordKept(token), !failure.cleared);
  }
}

// The notice sent inside Settle is the whole action here, which is why exactly one restore is
// expected.
TEST_F(EventsHandler, UnknownTokenOnlyRestoresTheClusterContext) {
  ScriptPopups({});
  Settle();
  EXPECT_EQ(FxRecorder::CountOf(FX_POPUP_IC_CONTEXT_RESTORE), 1u);
  EXPECT_EQ(FxRecorder::CountOf(FX_MISSIONSUMMARY_CLEAR_EVT_INFO), 0u);
  EXPECT_EQ(FxRecorder::CountOf(FX_TXRX_QUEUE_FILE), 0u);
}

TEST_F(EventsHandler, FirstConfirmationOfATokenStays) {
  // Both pushed without a valid token: both under token 0.
  DWORD word = 690;
  // The first freeze gives token 0, so a real record stands under that number. The events below
  // carry a valid flag of 0, and the last check shows that the handler goes by the flag and leaves
  // the record alone.
  ASSERT_EQ(harness_.Call(FX_MISSIONSUMMARY_FREEZE_EVT_INFO, &word), TM_SUCCESS);
  ASSERT_EQ(word, 0u);
  for (DWORD target : {1u, 2u}) {
    ScriptPopups({1, 1, 1, 1, TM_SUCCESS, TM_SUCCESS, target});
    _tagRealTimeEventInfo event{690, 920, 0, 0, 1, 0, 0};
    ASSERT_EQ(harness_.Call(FX_MISSIONSUMMARY_PUSH_RTEVENT, &event), TM_SUCCESS);
    // The target doubles as the expected call total: 1 after the first event, 2 after the second.
    ASSERT_TRUE(WaitForCalls(FX_POPUP_SHOW_EVENT, target));
  }
  Notify(kShownOnDisplay, 0);  // the second entry's target: not stored
  Settle();
  EXPECT_EQ(EventFiles(), 0u);
  // Only the first entry, for the cluster, is stored under token 0, so this notice writes the
  // single report.
  Notify(kShownOnICluster, 0);
  ASSERT_TRUE(WaitForCalls(FX_TXRX_QUEUE_FILE, 1));
  EXPECT_EQ(EventFiles(), 1u);
  EXPECT_EQ(FxRecorder::CountOf(FX_MISSIONSUMMARY_CLEAR_EVT_INFO), 0u) << "no valid token to clear";
}

TEST_F(EventsHandler, OnlyTheMostImportantOfABurstIsHandled) {
  ScriptPopups({1, 1, 0, 0, TM_SUCCESS, TM_SUCCESS, 3});
  std::vector<DWORD> handled;
  std::mutex lock;
  // This replaces the settings answer set just above. It notes the event id the handler passes in
  // and then fails, which ends the handling without a popup, so each handled event leaves one id.
  // The lock is needed because the handler's thread writes the list.
  FxRecorder::Script(FX_SETTINGS_GET_POPUPSETTINGS, [&](void* parameter) {
    std::lock_guard<std::mutex> guard(lock);
    handled.push_back(static_cast<DWORD*>(parameter)[POPUP_EVENT_ID]);
    return TM_ERR_GENERIC_ERROR;
  });
  harness_.EndMission();  // events wait while no mission runs
  for (DWORD id : {640u, 690u, 602u}) {
    _tagRealTimeEventInfo event{id, 920, 0, 0, 1, 0, 0};
    ASSERT_EQ(harness_.Call(FX_MISSIONSUMMARY_PUSH_RTEVENT, &event), TM_SUCCESS);
  }
  // Gives the handler a chance to run while no mission is active; the three events have to be
  // still pending afterwards.
  Settle();
  harness_.StartMission(13);
  // After the mission start a further push makes the handler look at the list. It then finds 640,
  // 690, 602 and 100, and picks 690.
  _tagRealTimeEventInfo wake{100, 920, 0, 0, 1, 0, 0};
  ASSERT_EQ(harness_.Call(FX_MISSIONSUMMARY_PUSH_RTEVENT, &wake), TM_SUCCESS);
  ASSERT_TRUE(WaitForCalls(FX_SETTINGS_GET_POPUPSETTINGS, 1));

  // A mission end empties the list.
  harness_.EndMission();
  for (DWORD id : {640u, 690u}) {
    _tagRealTimeEventInfo event{id, 920, 0, 0, 1, 0, 0};
    ASSERT_EQ(harness_.Call(FX_MISSIONSUMMARY_PUSH_RTEVENT, &event), TM_SUCCESS);
  }
  // This second end comes after the pushes, so 640 and 690 are gone before mission 14 starts and
  // only the wake event is left to handle.
  harness_.EndMission();
  harness_.StartMission(14);
  ASSERT_EQ(harness_.Call(FX_MISSIONSUMMARY_PUSH_RTEVENT, &wake), TM_SUCCESS);
  ASSERT_TRUE(WaitForCalls(FX_SETTINGS_GET_POPUPSETTINGS, 2));
  Settle();
  std::lock_guard<std::mutex> guard(lock);
  // 690 comes from the burst and 100 from the emptied list; 640 and 602 never reach the settings
  // call.
  EXPECT_EQ(handled, (std::vector<DWORD>{690, 100}));
}

TEST_F(EventsHandler, FreezeWithoutTimingTakesTheSystemTime) {
  // SetUp started the mission with valid timing, so it is ended and started again once the clock
  // and the failing timing answer are in place.
  harness_.EndMission();
  hu::ManualClock clock(5000, Utc(2025, 6, 7, 8, 9, 10));
  FxRecorder::Answer(FX_MISSIONTIME_GET_MISSIONTIMING, TM_ERR_GENERIC_ERROR);
  ScriptPopups({});
  harness_.StartMission(12);
  // Kind 3 reports without a popup, so no confirmation is needed before the file appears.
  Raise(690, 3);
  ASSERT_TRUE(WaitForCalls(FX_TXRX_QUEUE_FILE, 1));
  EXPECT_EQ(CountDebug(L"(DAVE) WARNING - FX_MISSIONSUMMARY_FREEZE_EVT_INFO - No Valid Timing data.\r\n"), 1u);
  const std::vector<std::string> names = FilesIn(harness_.EventFolder());
  ASSERT_EQ(names, std::vector<std::string>{"E_A1B2C3_M12_2025-06-07T080910Z_P37"});
  // Both times in the report are the same system time, because without timing there is no window
  // to take a separate start and end from.
  EXPECT_NE(ReadFile(harness_.EventFolder() / names[0]).find("|12|20250607080910|20250607080910|"), std::string::npos);
}

}  // namespace
}  // namespace summarytest
