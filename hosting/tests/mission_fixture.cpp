/*
 * Runs driving-style missions for the tests on a manual clock, with the library's step wrapped and
 * the mission callbacks recorded. SetUp serves the shipped set, then puts the clock, registry
 * window and wrapped step in place before Renew creates the presenter. A test calls Configure,
 * which also scripts the mission functions, before it starts a mission. Steps pass through
 * WrappedStep, which keeps its settings and ticks in StepState, while the scripts store what they
 * receive in `g_calls`. Each of the two has its own lock, as the mission's threads write while the
 * test reads.
 */
#include "mission_fixture.h"

#include <platform/files.h>
#include <platform/registry.h>
#include <tqv/algo_requests.h>

#include <atomic>
#include <filesystem>

namespace hostingtest {
namespace {

// ---- the wrapped step --------------------------------------------------------------------

struct StepState {
  // Guards `globals`, `durationMs` and `ticks`; the two atomics below are used without it.
  std::mutex lock;
  std::map<size_t, uint16_t> globals;
  DWORD durationMs = 0;
  std::vector<DWORD> ticks;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
};

StepState& Steps() {
  static StepState* state = new StepState();
  return *state;
}

int WrappedStep(int nIn, const VarX* in, int nMission, VarX* mission, int nTrip, VarX* trip, int nGlobal,
                VarX* global) {
  StepState& s = Steps();
  // fetch_add returns the count before this step: 0 when alone, 1 when another step is still
  // inside, which marks an overlap.
  if (s.inside.fetch_add(1) > 0) s.overlapped = true;
  std::map<size_t, uint16_t> globals;
  DWORD duration = 0;
  {
    // Settings are copied so that the library call and the sleep run without the lock. Held
    // throughout, it would make steps wait for each other and block the setters.
    std::lock_guard<std::mutex> guard(s.lock);
    s.ticks.push_back(GetTickCount());
    globals = s.globals;
    duration = s.durationMs;
  }
  // The library runs first, so the values set by the test overwrite its outputs.
  const int answer = TQV_Step(nIn, in, nMission, mission, nTrip, trip, nGlobal, global);
  for (const auto& [index, value] : globals) {
    // An index past the end of the list is skipped rather than written.
    if (static_cast<int>(index) >= nGlobal) continue;
    if (global[index].typeCode == TYPE_VAL_UINT16) {
      global[index].valU16 = value;
    } else {
      // Other types take the low 8 bits: 0x0102 is stored as 0x02.
      global[index].valU8 = static_cast<uint8_t>(value);
    }
  }
  // Sleeps while still counted as inside, so a step starting during the given duration shows as an
  // overlap.
  if (duration != 0) Sleep(duration);
  s.inside.fetch_sub(1);
  return answer;
}

TqvEntryPoints g_wrapped;

// ---- the mission functions -------------------------------------------------------------------

std::mutex g_callsLock;
// Guarded by `g_callsLock`.
MissionCalls g_calls;

constexpr DWORD kToken = 0x7700;

}  // namespace

void SteppingLibrary::Install() {
  StepState& s = Steps();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    s.globals.clear();
    s.durationMs = 0;
    s.ticks.clear();
  }
  s.overlapped = false;
  // Starts from the linked functions, so everything but Step goes straight to the library.
  g_wrapped = hu::tqv::LinkedEntryPoints();
  g_wrapped.Step = WrappedStep;
  hu::tqv::SetEntryPointsForTesting(&g_wrapped);
}

// Ticks and the overlap flag are kept, so they can still be read afterwards; Install clears them.
void SteppingLibrary::Uninstall() { hu::tqv::SetEntryPointsForTesting(nullptr); }

void SteppingLibrary::SetGlobal(size_t index, uint16_t value) {
  std::lock_guard<std::mutex> guard(Steps().lock);
  // Takes effect with the next step that copies the settings; a step already past that point keeps
  // the old value.
  Steps().globals[index] = value;
}

void SteppingLibrary::SetDuration(DWORD ms) {
  std::lock_guard<std::mutex> guard(Steps().lock);
  Steps().durationMs = ms;
}

std::vector<DWORD> SteppingLibrary::StepTicks() {
  std::lock_guard<std::mutex> guard(Steps().lock);
  return Steps().ticks;
}

bool SteppingLibrary::Overlapped() { return Steps().overlapped.load(); }

std::vector<DWORD> Subscriptions() { return RegistryStandIn::Subscribed(); }

void ResetMissionCalls() {
  std::lock_guard<std::mutex> guard(g_callsLock);
  g_calls = MissionCalls{};
}

MissionCalls TakeMissionCalls() {
  std::lock_guard<std::mutex> guard(g_callsLock);
  // Returns a copy and clears nothing; ResetMissionCalls does that.
  return g_calls;
}

// The script for the tau list size holds `presenter` as a raw pointer, so this must run again once
// the presenter is replaced.
void ScriptMissionFunctions(CTQVPresenter* presenter) {
  ResetMissionCalls();
  FxRecorder::Script(FX_DACQ_GET_SIGNALVALUE, SignalAnswer(TM_ERR_NO_DATA));
  FxRecorder::Script(FX_TQV_GET_LISTSIZE_ENDMISSION_TAU,
                     [presenter](void* p) { return presenter->HandleFunction(FX_TQV_GET_LISTSIZE_ENDMISSION_TAU, p); });
  FxRecorder::Script(FX_WRITE_TAU, [](void* p) {
    std::lock_guard<std::mutex> guard(g_callsLock);
    g_calls.tauRecords.push_back(*static_cast<TauParameterRecord*>(p));
    // Notes whether the saved state was already on disk when the tau rewrite came; with several
    // rewrites the last one counts.
    g_calls.stateFileBeforeTau = GetFileAttributes(kTqvStateFile) != INVALID_FILE_ATTRIBUTES;
    g_calls.order.push_back(FX_WRITE_TAU);
    return TM_SUCCESS;
  });
  FxRecorder::Script(FX_PRINTOUT_TQV_STEP, [](void* p) {
    std::lock_guard<std::mutex> guard(g_callsLock);
    // Address and value are both kept, so a test can tell which word was passed as well as what it
    // held.
    g_calls.addressAt148.push_back(p);
    g_calls.missionIdAt148.push_back(*static_cast<DWORD*>(p));
    g_calls.order.push_back(FX_PRINTOUT_TQV_STEP);
    return TM_SUCCESS;
  });
  FxRecorder::Script(FX_PRINTOUT_TQV_STOP, [](void*) {
    std::lock_guard<std::mutex> guard(g_callsLock);
    g_calls.order.push_back(FX_PRINTOUT_TQV_STOP);
    return TM_SUCCESS;
  });
  FxRecorder::Script(FX_MISSIONSUMMARY_FREEZE_EVT_INFO, [](void* p) {
    auto* word = static_cast<DWORD*>(p);
    std::lock_guard<std::mutex> guard(g_callsLock);
    // Must be stored before the word is overwritten with the token: event 3 goes in and 0x7703
    // comes back.
    g_calls.frozenEvents.push_back(*word);
    *word = kToken + *word;
    return TM_SUCCESS;
  });
  FxRecorder::Script(FX_MISSIONSUMMARY_PUSH_RTEVENT, [](void* p) {
    std::lock_guard<std::mutex> guard(g_callsLock);
    g_calls.pushed.push_back(*static_cast<_tagRealTimeEventInfo*>(p));
    return TM_SUCCESS;
  });
}

LayerThread::LayerThread(std::function<void()> work) : work_(std::move(work)) {
  // The thread receives `this`, so the object must stay in place until Join. `work_` is already
  // initialized when the thread starts.
  thread_ = CreateThread(
      nullptr, 0,
      [](LPVOID self) -> DWORD {
        static_cast<LayerThread*>(self)->work_();
        return 0;
      },
      this, 0, nullptr);
  EXPECT_NE(thread_, nullptr);
}

void LayerThread::Join() {
  if (thread_ == nullptr) return;
  EXPECT_EQ(WaitForSingleObject(thread_, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread_);
  // Makes a second Join, such as the destructor's, do nothing.
  thread_ = nullptr;
}

// ---- the fixture ---------------------------------------------------------------------------------

void MissionRun::SetUp() {
  hu::DebugCapture::Start();
  set_.Serve();  // parsed on real time: the parser's waits are not the test's
  clock_ = std::make_unique<hu::ManualClock>();
  registry_ = std::make_unique<RegistryStandIn>();
  SteppingLibrary::Install();
  Renew();
}

void MissionRun::Renew() {
  // Stops the old presenter before it is replaced. The answer is ignored, as the module may not
  // have been started.
  if (presenter_ != nullptr) (void)presenter_->HandleMessage(TM_INT_STOPMODULE, 0);
  // Leaves only the new presenter's subscriptions in the list.
  RegistryStandIn::Subscribed().clear();
  presenter_ = std::make_unique<CTQVPresenter>();
  presenter_->SetRegistryWindow(registry_->Window());
  presenter_->Init(nullptr);
  presenter_->SetCallback(FxRecorder::Callback);
}

void MissionRun::TearDown() {
  // The presenter goes first, while the clock, registry window and wrapped step it works with
  // still exist.
  if (presenter_ != nullptr) (void)presenter_->HandleMessage(TM_INT_STOPMODULE, 0);
  presenter_.reset();
  SteppingLibrary::Uninstall();
  registry_.reset();
  clock_.reset();
}

void MissionRun::Configure(bool csv) {
  HKEY key = nullptr;
  // Opens the key if it exists and creates it otherwise.
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kTqvKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD on = csv ? 1 : 0;
  RegSetValueEx(key, L"TQVCsvEnabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
  RegCloseKey(key);
  // Done on each call, so the scripts point to the current presenter after Renew and the record
  // starts empty.
  ScriptMissionFunctions(presenter_.get());
  ASSERT_EQ(presenter_->Configure(), TM_SUCCESS);
}

DWORD MissionRun::StartMission(DWORD missionId) {
  // Kept in a member because its address is passed on and must outlive this call.
  missionId_ = missionId;
  const DWORD answer = presenter_->HandleMessage(TM_INT_ALGO_STARTMISSION, reinterpret_cast<LPARAM>(&missionId_));
  EXPECT_TRUE(clock_->Advance(0));  // the sampler is at its first wait
  return answer;
}

MissionCalls MissionRun::Calls() { return TakeMissionCalls(); }

std::vector<VarX> MissionRun::ScoreList() {
  DWORD count = 0;
  EXPECT_EQ(Call(FX_TQV_GETSCORELISTSIZE, &count), TM_SUCCESS);
  // Sized by the answer to the first call; the request then passes the same count with the buffer.
  std::vector<VarX> items(count);
  AlgoScoreListRequest request{count, items.data()};
  EXPECT_EQ(Call(FX_TQV_GETSCORELIST, &request), TM_SUCCESS);
  return items;
}

double MissionRun::SnapshotDouble(DWORD outputId) {
  // Stays 0 if the call fails, and the failure names the output.
  double value = 0;
  AlgoOutputRequest request{};
  request.outputId = outputId;
  request.address = &value;
  EXPECT_EQ(Call(FX_ALGO_GET_OUTPUT_DOUBLE, &request), TM_SUCCESS) << outputId;
  return value;
}

}  // namespace hostingtest
