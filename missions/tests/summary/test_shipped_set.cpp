// The summary beside the real algorithm presenters on the shipped
// configuration set: the start passes the count check, and missions, score
// reads and event freezes on three threads never deadlock.
#include "summary_fixture.h"

#include "tqv_presenter.h"
#include "vkr_presenter.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace summarytest {
namespace {

// Routes the algorithm functions the summary uses to the real presenters,
// as the algorithm facade does: the driver-attention presenter first.
void RouteToAlgorithms(CVKRPresenter* vkr, CTQVPresenter* tqv) {
  for (DWORD function : {FX_TQV_GETSCORELISTSIZE, FX_TQV_GETSCORELIST, FX_TQV_GET_VERSION, FX_TQV_GET_MISSIONID,
                         FX_VKR_GETSCORELISTSIZE, FX_VKR_GETSCORELIST, FX_VKR_GET_VERSION}) {
    FxRecorder::Script(function, [vkr, tqv, function](void* parameter) {
      const DWORD answer = vkr->HandleFunction(function, parameter);
      return answer == TM_NOT_MINE ? tqv->HandleFunction(function, parameter) : answer;
    });
  }
}

// Made before the Harness: its device root holds the shipped set, and the
// Harness's root (and threads) must end before it.
class ShippedSetSummary {
 public:
  ShippedSetSummary() {
    set_.Serve();
    set_.ServeVkr();
    for (CBasePresenter* presenter : {static_cast<CBasePresenter*>(&vkr_), static_cast<CBasePresenter*>(&tqv_)}) {
      presenter->Init(nullptr);
      presenter->SetCallback(FxRecorder::Callback);
      EXPECT_EQ(presenter->Configure(), TM_SUCCESS);
    }
    RouteToAlgorithms(&vkr_, &tqv_);
  }
  CTQVPresenter& DrivingStyle() { return tqv_; }
  // Scripts the shipped set's functions again (after a Harness reset the recorder).
  void Reroute() {
    set_.Serve();
    set_.ServeVkr();
    RouteToAlgorithms(&vkr_, &tqv_);
  }

 private:
  hostingtest::ShippedSet set_;  // serves function 24 from the shipped TQVInfoConfig.xml
  CTQVPresenter tqv_;
  CVKRPresenter vkr_;
};

TEST(ShippedSet, SummaryStartsOnTheShippedScores) {
  ShippedSetSummary shipped;
  Harness harness;
  shipped.Reroute();
  ASSERT_EQ(harness.Configure(), TM_SUCCESS);
  DWORD size = 0;
  ASSERT_EQ(shipped.DrivingStyle().HandleFunction(FX_TQV_GETSCORELISTSIZE, &size), TM_SUCCESS);
  EXPECT_GT(size, 0u);
  EXPECT_EQ(harness.Start(), TM_SUCCESS);
  EXPECT_TRUE(harness.Presenter().UpdaterRunning());
  EXPECT_TRUE(harness.Presenter().RecoveryRunning());
}

// 50 mission cycles on the main thread while one thread freezes and pushes
// events as the notifiers do and another reads the driving-style scores.
void StressMissionsAgainstFreezesAndScoreReads() {
  std::thread watchdog([] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    std::fprintf(stderr, "watchdog: the run did not end within 60 s\n");
    _exit(3);
  });
  watchdog.detach();
  {
    ShippedSetSummary shipped;
    Harness harness;
    shipped.Reroute();
    ScriptTiming(Utc(2024, 3, 5, 7, 0, 0), Utc(2024, 3, 5, 8, 15, 2));
    if (harness.Configure() != TM_SUCCESS || harness.Start() != TM_SUCCESS) _exit(4);
    std::atomic<bool> done{false};
    std::thread notifier([&] {
      while (!done) {
        DWORD word = 690;
        const bool frozen = harness.Call(FX_MISSIONSUMMARY_FREEZE_EVT_INFO, &word) == TM_SUCCESS;
        _tagRealTimeEventInfo event{690, 920, frozen ? 1u : 0u, frozen ? word : 0u, 1, 0, 0};
        (void)harness.Call(FX_MISSIONSUMMARY_PUSH_RTEVENT, &event);
      }
    });
    std::thread reader([&] {
      std::vector<VarX> scores(64);
      while (!done) {
        AlgoScoreListRequest request{static_cast<DWORD>(scores.size()), scores.data()};
        (void)shipped.DrivingStyle().HandleFunction(FX_TQV_GETSCORELIST, &request);
      }
    });
    for (DWORD mission = 1; mission <= 50; ++mission) {
      harness.StartMission(mission);
      (void)harness.EndMission();
    }
    done = true;
    notifier.join();
    reader.join();
    // Every mission end read the scores of the real presenter.
    if (FxRecorder::CountOf(FX_TQV_GETSCORELIST) < 50) _exit(5);
  }
  std::exit(0);
}

TEST(ShippedSetDeathTest, MissionsFreezesAndScoreReadsNeverDeadlock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StressMissionsAgainstFreezesAndScoreReads(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace summarytest
