// The popup-notification presenter: acceptance per target, the popup
// thread's paths to the cluster and the display, and its start and stop.
// The rest of the program is played by a scripted function entry that
// records what the module asks (the HMI's 236 to 239 and 251, the
// cluster's 122, the summary's 82) and answers as told.
#include <gtest/gtest.h>
#include <hmi/popup_notification.h>
#include <platform/kernel.h>
#include <platform/testing.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Asked {
  DWORD function;
  HmiPopupRequest request;  // 236 to 238
  DWORD value;              // 239's value, 82's token
  _tagICPopupInfoStruct ic; // 122
};

std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<Asked> g_asked;
std::map<DWORD, DWORD> g_answers;

DWORD Entry(DWORD function, void* parameter) {
  Asked asked{};
  asked.function = function;
  DWORD answer = TM_SUCCESS;
  {
    std::lock_guard<std::mutex> hold(g_mutex);
    if (g_answers.count(function)) answer = g_answers[function];
  }
  switch (function) {
    case FX_HMI_SHOWPOPUP:
    case FX_HMI_SHOWPOPUP_UPSHIFTGEAR:
    case FX_HMI_SHOWPOPUP_DOWNSHIFTGEAR:
      asked.request = *static_cast<const HmiPopupRequest*>(parameter);
      break;
    case FX_HMI_HIDEPOPUP:
    case FX_MISSIONSUMMARY_CLEAR_EVT_INFO:
      asked.value = *static_cast<const DWORD*>(parameter);
      break;
    case FX_HMI_GET_POPUP_TEXT: {
      auto* request = static_cast<HmiPopupTextRequest*>(parameter);
      const std::u16string text = request->popup == 910 ? u"Shift up é" : u"Engine";
      text.copy(request->text, HMI_POPUP_TEXT_CHARS - 1);
      request->found = 1;
      break;
    }
    case FX_CAN_SEND_ICPOPUP_REQ:
      std::memcpy(&asked.ic, parameter, sizeof asked.ic);
      break;
    default:
      break;
  }
  {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_asked.push_back(asked);
  }
  g_changed.notify_all();
  return answer;
}

class PopupNotification : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_asked.clear();
    g_answers.clear();
    presenter_.SetCallback(&Entry);
  }
  void TearDown() override { presenter_.HandleMessage(TM_INT_STOPMODULE, 0); }

  // A request and its 14th word.
  struct Record {
    HmiPopupRequest request{};
    DWORD targets = 0;
  };
  static Record Request(DWORD priority, DWORD popup, bool ic, bool display) {
    Record record;
    record.request.priority = priority;
    record.request.popupId = popup;
    record.request.showOnIc = ic ? 1 : 0;
    record.request.showOnDisplay = display ? 1 : 0;
    return record;
  }
  DWORD Show(Record& record) { return presenter_.HandleFunction(FX_POPUP_SHOW_EVENT, &record); }

  // Waits until the module asked for `count` calls in all.
  static std::vector<Asked> WaitAsked(size_t count) {
    std::unique_lock<std::mutex> hold(g_mutex);
    g_changed.wait_for(hold, std::chrono::seconds(30), [&] { return g_asked.size() >= count; });
    return g_asked;
  }
  static std::vector<DWORD> Functions(const std::vector<Asked>& asked) {
    std::vector<DWORD> ids;
    for (const Asked& a : asked) ids.push_back(a.function);
    return ids;
  }

  PopupNotificationPresenter presenter_;
};


TEST_F(PopupNotification, EachTargetTakesOnlyAHigherPriority) {
  struct Step {
    const char* what;
    DWORD priority;
    bool ic, display;
    DWORD answer;
    DWORD targets;  // word 13 afterwards (0: untouched)
  } steps[] = {
      {"first, both", 5, true, true, TM_SUCCESS, 3},
      {"neither configured", 9, false, false, TM_ERR_POPUP_NO_TARGET, 0},
      {"equal on the display", 5, false, true, TM_ERR_POPUP_DISCARDED_DISPLAY, 0},
      {"equal on the cluster", 5, true, false, TM_ERR_POPUP_DISCARDED_IC, 0},
      {"lower on both", 4, true, true, TM_ERR_POPUP_DISCARDED_BOTH, 0},
      {"cluster discarded, display taken", 6, false, true, TM_SUCCESS, 2},
      {"cluster discarded, display taken 2", 7, true, true, TM_SUCCESS, 3},
  };
  for (const Step& step : steps) {
    Record record = Request(step.priority, 940, step.ic, step.display);
    EXPECT_EQ(Show(record), step.answer) << step.what;
    EXPECT_EQ(record.targets, step.targets) << step.what;
  }
  EXPECT_EQ(presenter_.IcSlot().priority, 7u);
  EXPECT_EQ(presenter_.DisplaySlot().priority, 7u);

  // The cluster's context restored: any priority takes it again.
  EXPECT_EQ(presenter_.HandleFunction(FX_POPUP_IC_CONTEXT_RESTORE, nullptr), TM_SUCCESS);
  Record low = Request(1, 940, true, false);
  EXPECT_EQ(Show(low), TM_SUCCESS);
  EXPECT_EQ(low.targets, 1u);
  EXPECT_EQ(presenter_.HandleFunction(FX_POPUP_SHOW_EVENT_2, nullptr), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(presenter_.HandleFunction(203, nullptr), TM_NOT_MINE);
}

TEST_F(PopupNotification, AReplacedClusterRequestLetsItsFrozenInformationGo) {
  Record frozen = Request(3, 940, true, false);
  frozen.request.frozenInfo = 1;
  frozen.request.token = 0x77;
  ASSERT_EQ(Show(frozen), TM_SUCCESS);
  Record higher = Request(4, 920, true, false);
  ASSERT_EQ(Show(higher), TM_SUCCESS);
  const std::vector<Asked> asked = WaitAsked(1);
  ASSERT_EQ(Functions(asked), std::vector<DWORD>{FX_MISSIONSUMMARY_CLEAR_EVT_INFO});
  EXPECT_EQ(asked[0].value, 0x77u);
}

TEST_F(PopupNotification, TheThreadServesTheClusterAndTheDisplay) {
  EXPECT_EQ(presenter_.HandleMessage(TM_INT_STOPMODULE, 0), TM_ERR_GENERIC_ERROR) << "stop before start";
  ASSERT_EQ(presenter_.HandleMessage(TM_INT_STARTMODULE, 0), TM_SUCCESS);

  // An upshift suggestion for the display only: 237, with popup 910.
  Record display = Request(5, 0, false, true);
  display.request.kind = 2;
  display.request.gearDirection = 1;
  ASSERT_EQ(Show(display), TM_SUCCESS);
  std::vector<Asked> asked = WaitAsked(1);
  ASSERT_EQ(Functions(asked), std::vector<DWORD>{FX_HMI_SHOWPOPUP_UPSHIFTGEAR});
  EXPECT_EQ(asked[0].request.popupId, 910u);

  // The same for the cluster only: its text to 122, the display given up (0).
  ASSERT_EQ(presenter_.HandleFunction(FX_POPUP_CLOSE_3, nullptr), TM_SUCCESS);
  Record ic = Request(6, 0, true, false);
  ic.request.kind = 2;
  ic.request.gearDirection = 1;
  ic.request.token = 0x99;
  ASSERT_EQ(Show(ic), TM_SUCCESS);
  asked = WaitAsked(5);
  ASSERT_EQ(Functions(asked), (std::vector<DWORD>{FX_HMI_SHOWPOPUP_UPSHIFTGEAR, FX_HMI_HIDEPOPUP,
                                                  FX_HMI_GET_POPUP_TEXT, FX_CAN_SEND_ICPOPUP_REQ, FX_HMI_HIDEPOPUP}));
  EXPECT_EQ(asked[1].value, 1u) << "the caller's close";
  EXPECT_EQ(asked[4].value, 0u) << "the thread gives the display up";
  // Function 122's record: the request's 13 words as the cluster copy has
  // them, slot 0, the text in Windows-1252, the request flag, then zeros.
  const _tagICPopupInfoStruct& info = asked[3].ic;
  HmiPopupRequest expected = ic.request;
  expected.popupId = 910;
  EXPECT_EQ(std::memcmp(info.popupRecord, &expected, sizeof info.popupRecord), 0);
  EXPECT_EQ(info.textSlot, 0u);
  EXPECT_STREQ(info.text, "Shift up \xE9");
  EXPECT_EQ(info.requestFlag, 1u);
  EXPECT_EQ(info.scenario + info.repetitionCount + info.programmingTime + info.reprogramFlag, 0u);

  // The HMI refuses (background): the display slot is cleared for the next one.
  {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_answers[FX_HMI_SHOWPOPUP] = TM_ERR_POPUP_K15_OFF;
  }
  Record refused = Request(9, 940, false, true);
  ASSERT_EQ(Show(refused), TM_SUCCESS);
  asked = WaitAsked(7);
  EXPECT_EQ(asked[5].function, FX_HMI_SHOWPOPUP);
  EXPECT_EQ(asked[6].function, FX_HMI_HIDEPOPUP);
  EXPECT_EQ(asked[6].value, 0u);
  // The thread clears the slot right after its close.
  EXPECT_TRUE(hu::WaitUntil([&] { return presenter_.DisplaySlot().priority == 0; }, 30000));
  Record lower = Request(1, 940, false, true);
  EXPECT_EQ(Show(lower), TM_SUCCESS);
  WaitAsked(9);

  EXPECT_EQ(presenter_.HandleMessage(TM_INT_STOPMODULE, 0), TM_SUCCESS);
  EXPECT_EQ(presenter_.HandleMessage(TM_INT_STOPMODULE, 0), TM_ERR_GENERIC_ERROR);
}

// Two callers raise popups of random priorities while a third closes the
// display, for many rounds: no deadlock (the run is bounded by the test's
// time-out) and the slots end as the last accepted requests left them.
TEST_F(PopupNotification, CallersAndTheThreadShareTheSlotsWithoutDeadlock) {
  ASSERT_EQ(presenter_.HandleMessage(TM_INT_STARTMODULE, 0), TM_SUCCESS);
  constexpr int kRounds = 10000;
  std::atomic<DWORD> lastIc{0};
  auto caller = [&](unsigned seed) {
    std::mt19937 random(seed);
    for (int i = 0; i < kRounds; ++i) {
      Record record = Request(random() % 1000 + 1, 940, true, true);
      if (Show(record) == TM_SUCCESS && (record.targets & 1) != 0) lastIc = record.request.priority;
    }
  };
  std::thread first(caller, 1u), second(caller, 2u);
  for (int i = 0; i < kRounds; ++i) presenter_.HandleFunction(FX_POPUP_CLOSE_3, nullptr);
  first.join();
  second.join();
  EXPECT_EQ(presenter_.HandleMessage(TM_INT_STOPMODULE, 0), TM_SUCCESS);
  // The cluster slot is never cleared here: it holds the highest accepted.
  EXPECT_GE(presenter_.IcSlot().priority, lastIc.load());
  EXPECT_LE(presenter_.IcSlot().priority, 1000u);
}

}  // namespace
