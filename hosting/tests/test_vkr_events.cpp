// The driver-attention real-time events on the manual clock: the module's
// live outputs are set by the test and published into the snapshot, the
// notifier scans them during a mission and hands events to a recording
// mission summary (functions 81 and 84).
#include "vkr_fixture.h"

#include <platform/format.h>
#include <tqv/algo_requests.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace hostingtest {
namespace {

struct Item {
  LONG id;
  LONG output;
  LONG value;
  LONG repetition;
};

class VkrEvents : public VkrHost {
 protected:
  // Configures with these information items (function 25) and starts the
  // module during a mission, K15 off: nothing steps, the test publishes.
  DWORD ConfigureWith(const std::vector<Item>& items, bool withScoreList = true) {
    set_.ServeVkr();
    FxRecorder::Script(FX_GETCONFIG_INFOITEMS, [items](void* p) {
      auto* node = static_cast<InfoParameterItem*>(p);
      for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) node = node->next = new InfoParameterItem{};
        node->id = items[i].id;
        node->dllValueId = items[i].output;
        node->popupId = items[i].id + 1000;
        node->value = items[i].value;
        node->repetitionTime = items[i].repetition;
      }
      return TM_SUCCESS;
    });
    if (!withScoreList) FxRecorder::Answer(FX_GETCONFIG_CONNECTIONITEMS, TM_ERR_GENERIC_ERROR);
    RecordEvents();
    return presenter_->Configure();
  }
  // The mission summary's side: a token for every freeze, a record of every push.
  void RecordEvents() {
    FxRecorder::Script(FX_MISSIONSUMMARY_FREEZE_EVT_INFO, [](void* p) {
      *static_cast<DWORD*>(p) += 5000;  // the token
      return TM_SUCCESS;
    });
    FxRecorder::Script(FX_MISSIONSUMMARY_PUSH_RTEVENT, [this](void* p) {
      std::lock_guard<std::mutex> lock(eventsLock_);
      events_.push_back(*static_cast<_tagRealTimeEventInfo*>(p));
      return TM_SUCCESS;
    });
  }
  void StartDuringMission() {
    ASSERT_EQ(Message(TM_INT_STARTMODULE), TM_SUCCESS);
    StartMission(7);
  }
  // Sets the live flags and publishes them; the notifier scans once.
  void Publish(std::initializer_list<std::pair<DWORD, uint32_t>> values) {
    for (const auto& [output, value] : values) {
      VarX* element = Module()->LiveOutput(output);
      if (element->typeCode == TYPE_VAL_UINT16) {
        element->valU16 = static_cast<uint16_t>(value);
      } else {
        element->valU8 = static_cast<uint8_t>(value);
      }
    }
    Module()->PublishOutputs();
    Advance(0);
  }
  std::vector<DWORD> Raised() {
    std::lock_guard<std::mutex> lock(eventsLock_);
    std::vector<DWORD> ids;
    for (const auto& event : events_) ids.push_back(event.eventId);
    return ids;
  }

  std::mutex eventsLock_;
  std::vector<_tagRealTimeEventInfo> events_;
};

TEST_F(VkrEvents, AFlagThatStaysUpIsRaisedAgainAtItsRepetitionTime) {
  ASSERT_EQ(ConfigureWith({{990, 391, 1, 10}}), TM_SUCCESS);
  StartDuringMission();
  const DWORD first = GetTickCount();
  Publish({{391, 1}});
  ASSERT_EQ(Raised(), std::vector<DWORD>{990});
  {
    std::lock_guard<std::mutex> lock(eventsLock_);
    const _tagRealTimeEventInfo& event = events_[0];
    EXPECT_EQ(event.popupId, 1990u);
    EXPECT_EQ(event.tokenValid, 1u);
    EXPECT_EQ(event.token, 5990u);
    EXPECT_EQ(event.kind, 1u);
  }
  Advance(5000);
  Publish({});
  Advance(4000);
  Publish({});
  EXPECT_EQ(Raised().size(), 1u);
  hu::DebugCapture::Clear();
  Advance(1000);  // 10 s after the raise
  Publish({});
  EXPECT_EQ(Raised().size(), 2u);
  EXPECT_EQ(DebugLines(), std::vector<std::wstring>{hu::ms_wformat(
                              L"(VKR Library Module) - Repetition logic for event #%d- Signalling event as CTC is %d "
                              L"and PTC was %d\r\n",
                              990, static_cast<int>(first + 10000), static_cast<int>(first))});
  Advance(9900);
  Publish({});
  EXPECT_EQ(Raised().size(), 2u);
  Advance(2000);  // the first scan at or after 20 s
  Publish({});
  EXPECT_EQ(Raised().size(), 3u);
}

TEST_F(VkrEvents, WithoutRepetitionAFlagIsRaisedOncePerRise) {
  ASSERT_EQ(ConfigureWith({{991, 392, 1, 0}}), TM_SUCCESS);
  StartDuringMission();
  Publish({{392, 1}});
  Advance(60000);
  Publish({});
  Publish({{392, 0}});
  EXPECT_EQ(Raised(), std::vector<DWORD>{991});
  Publish({{392, 1}});
  EXPECT_EQ(Raised(), (std::vector<DWORD>{991, 991}));
}

// An event never raised has PTC 0, so the repetition test raises it at the
// next scan.
TEST_F(VkrEvents, AFlagRisingToAnotherValueIsRaisedByTheRepetitionAtTheNextScan) {
  ASSERT_EQ(ConfigureWith({{992, 394, 1, 10}}), TM_SUCCESS);  // a 16-bit output
  StartDuringMission();
  Publish({{394, 2}});
  EXPECT_TRUE(Raised().empty());
  Publish({});
  EXPECT_EQ(Raised(), std::vector<DWORD>{992});
}

TEST_F(VkrEvents, OfTwoFlagsRisingTogetherOnlyTheHigherIdentifierIsRaised) {
  ASSERT_EQ(ConfigureWith({{990, 391, 1, 0}, {995, 392, 1, 0}}), TM_SUCCESS);
  StartDuringMission();
  Publish({{391, 1}, {392, 1}});
  Publish({});
  EXPECT_EQ(Raised(), std::vector<DWORD>{995});
}

// The shipped set's events: the library holds warning flag 1 at 0 while
// flag 2 is up, so the driver is asked for a break when attention falls to
// the first level and again when it falls to the second.
TEST_F(VkrEvents, TheShippedSetAsksForABreakAtBothAttentionLevels) {
  RecordEvents();
  ASSERT_EQ(Configure(), TM_SUCCESS);
  StartDuringMission();
  Publish({{391, 1}});
  Publish({{391, 0}, {392, 1}});
  Publish({{392, 0}});
  Publish({{392, 1}});  // worst again, without the first level in between
  std::lock_guard<std::mutex> lock(eventsLock_);
  ASSERT_EQ(events_.size(), 3u);
  const DWORD levels[] = {391, 392, 392};
  for (size_t i = 0; i < events_.size(); ++i) {
    EXPECT_EQ(events_[i].popupId, 995u) << "a break, for output " << levels[i];
    EXPECT_EQ(events_[i].kind, 1u);
  }
  EXPECT_NE(events_[0].eventId, events_[1].eventId) << "each level is an event of its own";
  EXPECT_EQ(events_[1].eventId, events_[2].eventId);
}

TEST_F(VkrEvents, NothingIsScannedOutsideAMission) {
  ASSERT_EQ(ConfigureWith({{990, 391, 1, 0}}), TM_SUCCESS);
  ASSERT_EQ(Message(TM_INT_STARTMODULE), TM_SUCCESS);
  Advance(0);
  Publish({{391, 1}});
  EXPECT_TRUE(Raised().empty());
}

TEST_F(VkrEvents, ATableThatCannotBeBuiltLeavesTheTimingThreadAlone) {
  const struct {
    const char* name;
    std::vector<Item> items;
    bool withScoreList;
  } rows[] = {
      {"ThirtyTwoBitOutput", {{990, 391, 1, 0}, {993, 393, 1, 0}}, true},
      {"NoScoreList", {{990, 391, 1, 0}}, false},
  };
  for (const auto& row : rows) {
    presenter_ = std::make_unique<CVKRPresenter>();
    presenter_->SetRegistryWindow(registry_->Window());
    presenter_->Init(nullptr);
    presenter_->SetCallback(FxRecorder::Callback);
    EXPECT_EQ(ConfigureWith(row.items, row.withScoreList), TM_ERR_RTEVENT_NOT_BUILT) << row.name;
    hu::DebugCapture::Clear();
    EXPECT_EQ(Message(TM_INT_STARTMODULE), TM_SUCCESS) << row.name;
    EXPECT_EQ(DebugLines(), std::vector<std::wstring>{L"(CVKRPresenter) WARNING - No valid RT evts configuration. RT "
                                                      L"Evt notifier thread will not be started.\r\n"})
        << row.name;
    Message(TM_INT_VKR_K15ON);
    Advance(400);
    EXPECT_EQ(Module()->StepsForTesting(), 10u) << row.name;
    Message(TM_INT_STOPMODULE);
  }
}

// The notifier hands the event over after it released the module lock: a
// mission summary that reads a snapshot value (taking that lock on another
// thread) while it freezes the event is not blocked.
TEST_F(VkrEvents, TheModuleLockIsNotHeldWhileTheEventIsHandedOver) {
  ASSERT_EQ(ConfigureWith({{990, 391, 1, 0}}), TM_SUCCESS);
  CVKRPresenter* presenter = presenter_.get();
  std::atomic<bool> readInTime{false};
  FxRecorder::Script(FX_MISSIONSUMMARY_FREEZE_EVT_INFO, [presenter, &readInTime](void*) {
    // The reader is left to itself when it does not answer in time, so a
    // lock held here fails the test instead of hanging it.
    auto answered = std::make_shared<std::promise<DWORD>>();
    std::future<DWORD> answer = answered->get_future();
    std::thread([presenter, answered] {
      double index = 0;
      AlgoOutputRequest request{};
      request.outputId = 390;
      request.address = &index;
      answered->set_value(presenter->HandleFunction(FX_ALGO_GET_OUTPUT_DOUBLE, &request));
    }).detach();
    readInTime = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready && answer.get() == TM_SUCCESS;
    return TM_ERR_GENERIC_ERROR;
  });
  StartDuringMission();
  Publish({{391, 1}});
  EXPECT_TRUE(readInTime);
  ASSERT_EQ(Raised(), std::vector<DWORD>{990});
  std::lock_guard<std::mutex> lock(eventsLock_);
  EXPECT_EQ(events_[0].tokenValid, 0u);  // the freeze failed: pushed all the same
}

}  // namespace
}  // namespace hostingtest
