// Test support of driving-style missions: the real presenter, module,
// binding and library configured from the shipped set, run on the layer's
// manual clock, with a recording FxCallback that answers signal values (0),
// the mission summary (81, 84), the tau rewrite (135), the printout (148,
// 149) and routes function 161 back to the presenter. The library's step
// is the real one, wrapped so a test can give it a duration, set the event
// outputs of the global list and count overlapping steps.
#pragma once

#include "hosting_fixture.h"
#include "tqv_presenter.h"

#include <platform/clock.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace hostingtest {

// The library's step as the module sees it in these tests.
class SteppingLibrary {
 public:
  static void Install();
  static void Uninstall();
  // The value a global output carries after each step (its 8-bit slot for
  // type 1, its 16-bit slot for type 5); until set, the library's own.
  static void SetGlobal(size_t index, uint16_t value);
  // Layer time each step takes (a sleep of the manual clock).
  static void SetDuration(DWORD ms);
  // The tick at the start of each step so far.
  static std::vector<DWORD> StepTicks();
  // True when two steps ever ran at once.
  static bool Overlapped();
};

// What the recording callback kept of the calls it served.
struct MissionCalls {
  std::vector<TauParameterRecord> tauRecords;
  bool stateFileBeforeTau = false;
  std::vector<DWORD> frozenEvents;  // word given to function 81
  std::vector<_tagRealTimeEventInfo> pushed;
  std::vector<DWORD> missionIdAt148;
  std::vector<const void*> addressAt148;
  std::vector<DWORD> order;  // 148, 135, 149 as they came
};

class MissionRun : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Configures the presenter on the shipped set (parsed before the test
  // began); "TQVCsvEnabled" set to `csv`.
  void Configure(bool csv = false);
  DWORD StartModule() { return presenter_->HandleMessage(TM_INT_STARTMODULE, 0); }
  DWORD StartMission(DWORD missionId);
  DWORD EndMission() { return presenter_->HandleMessage(TM_INT_ALGO_ENDMISSION, 0); }
  // A fresh presenter in place of the fixture's (not yet configured).
  void Renew();
  DWORD Call(DWORD function, void* parameter) { return presenter_->HandleFunction(function, parameter); }
  TQVModel* Model() const { return presenter_->Model(); }
  MissionCalls Calls();
  // Moves manual time; fails the test when a thread did not settle.
  void Advance(DWORD ms) { ASSERT_TRUE(clock_->Advance(ms)); }
  // The score list (function 184) and one snapshot double (function 174).
  std::vector<VarX> ScoreList();
  double SnapshotDouble(DWORD outputId);

  std::unique_ptr<hu::ManualClock> clock_;
  ShippedSet set_;
  std::unique_ptr<RegistryStandIn> registry_;
  std::unique_ptr<CTQVPresenter> presenter_;
  DWORD missionId_ = 0;
};

// Runs `work` on a thread of the layer, which the manual clock counts from
// its start to its end (a host thread would be waited for after it ended).
class LayerThread {
 public:
  explicit LayerThread(std::function<void()> work);
  ~LayerThread() { Join(); }
  void Join();

 private:
  std::function<void()> work_;
  HANDLE thread_ = nullptr;
};

// The subscriptions presenters of MissionRun asked for, in order.
std::vector<DWORD> Subscriptions();

// Scripts the recorder's mission functions into `calls` (shared with the fixture).
void ScriptMissionFunctions(CTQVPresenter* presenter);
MissionCalls TakeMissionCalls();
void ResetMissionCalls();

}  // namespace hostingtest
