// The resampler module: its configuration, the schedule its sampling
// threads keep, the instance list of function 132, and how its threads and
// loggers stop, with real threads and files under a temporary device root.
#include "resampler_fixture.h"

#include <transmission/resampler_module.h>

#include <platform/clock.h>
#include <platform/debug.h>
#include <platform/format.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace resamplertest {
namespace {

// The two numbers are filled in by the held-thread test, as 1 and 0. AnyCounterLine repeats the
// text before the bracket, so both literals have to change together.
constexpr wchar_t kCounterLine[] = L"(ResamplerModule) ERROR - Expected DataLogger terminated instance counter [%d], found [%d]\r\n";

// rfind with position 0 matches only at the start of a line, so the complaint is found whatever
// its two numbers are.
bool AnyCounterLine() {
  for (const hu::DebugLine& line : hu::DebugCapture::Lines()) {
    if (line.text.rfind(L"(ResamplerModule) ERROR - Expected DataLogger terminated instance counter", 0) == 0) {
      return true;
    }
  }
  return false;
}

// Members are destroyed in reverse order: module_ goes before events_, whose address its logger
// callback holds, and before the device root.
class Resampler : public ::testing::Test {
 protected:
  void SetUp() override {
    hu::DebugCapture::Start();
    // The script is reached through static calls and outlives a test, so one set by an earlier
    // test is dropped here.
    SignalScript::Set(nullptr);
    module_.SetCallback(SignalScript::Callback);
    module_.SetLoggerCallback(EventRecorder::Callback, &events_);
  }
  void TearDown() override { hu::DebugCapture::Stop(); }

  hu::TempDeviceRoot root_;
  EventRecorder events_;
  ResamplerModule module_;
};

// ---- configuration -------------------------------------------------------------

struct ConfigCase {
  const char* label;
  std::vector<InstanceSpec> instances;
  bool configured;
  // 0 also means that GetInstanceInfo is expected to answer false.
  BYTE instances_set_up;  // what function 132 lists
};

// A third instance is ignored, but one invalid instance among the first two refuses the whole
// configuration. Signals of length 0 are skipped, yet their cycle time is still checked: 150 ms
// beside a period of 100 fails even at length 0. At least one signal with a length has to remain.
TEST_F(Resampler, ConfigurationSetsUpAtMostTwoValidInstances) {
  const std::vector<SignalSpec> good{{1, 100, 8}, {2, 200, 16}};
  const ConfigCase cases[] = {
      {"three instances", {{L"A", 4, good}, {L"B", 4, good}, {L"C", 4, good}}, true, 2},
      {"one signal of length 0", {{L"A", 4, {{1, 100, 8}, {2, 100, 0}}}}, true, 1},
      {"every signal of length 0", {{L"A", 4, {{1, 100, 0}, {2, 200, 0}}}}, false, 0},
      {"150 ms with a period of 100", {{L"A", 4, {{1, 100, 8}, {2, 150, 8}}}}, false, 0},
      {"a skipped signal off the period", {{L"A", 4, {{1, 100, 8}, {2, 150, 0}}}}, false, 0},
      {"cycle time 0", {{L"A", 4, {{1, 100, 8}, {2, 0, 8}}}}, false, 0},
      {"cycle time 0 of a skipped signal", {{L"A", 4, {{1, 100, 8}, {2, 0, 0}}}}, false, 0},
      {"negative cycle time", {{L"A", 4, {{1, -100, 8}}}}, false, 0},
      {"name of 49 characters", {{std::wstring(49, L'n'), 4, good}}, true, 1},
      {"name of 50 characters", {{std::wstring(50, L'n'), 4, good}}, false, 0},
      {"fragment size 0", {{L"A", 0, good}}, true, 1},
      {"negative fragment size", {{L"A", -1, good}}, false, 0},
      {"no signals", {{L"A", 4, {}}}, false, 0},
      {"second instance invalid", {{L"A", 4, good}, {L"B", 4, {{1, 0, 8}}}}, false, 0},
      {"no instance", {}, false, 0},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.label);
    LoggingConfig config(c.instances);
    // A new module for each case keeps an accepted configuration from showing up in the next one.
    ResamplerModule module;
    EXPECT_EQ(module.Configure(config.First()), c.configured);
    EXPECT_EQ(module.IsConfigured(), c.configured);
    // Zeroed first, so the count of 0 expected from a refused configuration doesn't depend on the
    // call writing it.
    ResamplerInstanceInfo info{};
    EXPECT_EQ(module.GetInstanceInfo(&info), c.instances_set_up > 0);
    EXPECT_EQ(info.count, c.instances_set_up);
  }
}

TEST_F(Resampler, TheCounterWrapsAtTheLargestCycleTimeAndARepeatedIdKeepsItsFirstEntry) {
  hu::ManualClock clock(10000, Utc(9, 0));
  const DWORD start = GetTickCount();
  // 600 ms of a signal of length 0 neither samples nor widens the counter.
  LoggingConfig config({{L"Main", 4, {{5, 100, 8}, {6, 200, 4}, {7, 300, 4}, {5, 300, 16}, {9, 600, 0}}}});
  ASSERT_TRUE(module_.Configure(config.First()));
  module_.SetMission(1);
  ASSERT_TRUE(module_.StartThreads());
  // Six periods of 100 ms take the counter, which wraps at 300, through two full rounds.
  for (int tick = 0; tick < 6; ++tick) ASSERT_TRUE(clock.Advance(100));
  ASSERT_TRUE(module_.StopThreads());

  // Counters 100, 200, 0, 100, 200, 0.
  std::vector<std::vector<DWORD>> perTick(7);
  for (const SignalRequest& request : SignalScript::Journal()) {
    // Slot 0 would hold requests made before the first period had passed; it is expected to stay
    // empty because a thread waits before it samples. The unsigned difference stays right even if
    // the tick count wraps.
    perTick[(request.tick - start) / 100].push_back(request.id);
    // The repeated id is read with the width of its first entry.
    if (request.id == 1205) {
      // 8 bits and the unavailable bit above them need 2 bytes; the second entry's 16 bits would
      // need 3.
      EXPECT_EQ(request.size, 2u);
    }
  }
  // A signal is due when the counter divides evenly by its cycle time. At 200 that holds for 100
  // and 200 but not 300; at 0 it holds for all, so the repeated id is requested a second time, in
  // configuration order.
  const std::vector<std::vector<DWORD>> expected = {
      {},
      {1205},
      {1205, 1206},
      {1205, 1206, 1207, 1205},
      {1205},
      {1205, 1206},
      {1205, 1206, 1207, 1205},
  };
  EXPECT_EQ(perTick, expected);
}

// ---- function 132 ------------------------------------------------------------------

TEST_F(Resampler, InstanceListNamesTheInstancesInUtf16AtTheirOffsets) {
  ResamplerInstanceInfo info{};
  EXPECT_FALSE(module_.GetInstanceInfo(&info));
  LoggingConfig config({{L"Main", 4, {{1, 100, 8}}}, {L"Aux", 4, {{2, 1000, 1}}}});
  ASSERT_TRUE(module_.Configure(config.First()));
  ASSERT_TRUE(module_.GetInstanceInfo(&info));

  // Two entries of 104 bytes, each a 4-byte number and room for 50 UTF-16 units, then the count at
  // offset 208. The terminator takes one unit, which is why a name of 49 characters is the longest
  // accepted.
  static_assert(sizeof(ResamplerInstanceInfo) == 212);
  uint8_t bytes[212];
  std::memcpy(bytes, &info, sizeof bytes);
  const uint8_t main[] = {0, 0, 0, 0, 'M', 0, 'a', 0, 'i', 0, 'n', 0, 0, 0};
  const uint8_t aux[] = {1, 0, 0, 0, 'A', 0, 'u', 0, 'x', 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes, main, sizeof main), 0);
  EXPECT_EQ(std::memcmp(bytes + 104, aux, sizeof aux), 0);
  EXPECT_EQ(bytes[208], 2);
}

// ---- threads ------------------------------------------------------------------------

TEST_F(Resampler, MissionEndThenModuleStopClosesEveryFragmentAndStopsCleanly) {
  hu::ManualClock clock(10000, Utc(9, 0));
  LoggingConfig config({{L"Main", 4, {{1, 100, 8}}}, {L"Aux", 4, {{2, 200, 12}}}});
  ASSERT_TRUE(module_.Configure(config.First()));
  module_.SetMission(7);
  ASSERT_TRUE(module_.StartThreads());
  // Each instance has its own thread and period: in 400 ms Main samples four times and Aux, at 200
  // ms, twice.
  for (int tick = 0; tick < 4; ++tick) ASSERT_TRUE(clock.Advance(100));
  ASSERT_TRUE(clock.Advance(60));  // the stop comes in the middle of a wait
  ASSERT_TRUE(module_.StopThreads());
  EXPECT_EQ(SignalScript::Journal().size(), 4u + 2u);  // nothing sampled for the cut wait

  // Three events for each of the two instances. The wait is needed because StopThreads can return
  // before the flasher has written and announced the last buffer.
  ASSERT_TRUE(hu::WaitUntil([&] { return events_.Codes().size() >= 2 + 2 * 2; }));
  for (DWORD instance = 0; instance < 2; ++instance) {
    SCOPED_TRACE(instance);
    std::vector<DWORD> codes;
    for (const LoggerEvent& event : events_.Events()) {
      // Code 6 carries its instance in detail, the other codes in fragment. Events of the two
      // loggers may interleave, so the order is checked per instance.
      const DWORD owner = event.code == 6 ? event.detail.instance : event.fragment.instance;
      if (owner != instance) continue;
      codes.push_back(event.code);
      if (event.code == 6) {
        EXPECT_EQ(event.detail.lastFragment, 1u);
      }
    }
    EXPECT_EQ(codes, (std::vector<DWORD>{5, 4, 6}));
  }
  EXPECT_EQ(CountDebug(L"(ResamplerModule) - This is the Thread #0 properly closed now...\r\n"), 1u);
  EXPECT_EQ(CountDebug(L"(ResamplerModule) - This is the Thread #1 properly closed now...\r\n"), 1u);

  EXPECT_EQ(module_.Shutdown(), 1174u);
  // Looked at after Shutdown, so it covers both the thread stop and the logger stop.
  EXPECT_FALSE(AnyCounterLine());
  EXPECT_EQ(CountDebug(L"(TQVLogger) - INFO: StopEvent received, exiting ThFlasherProc\r\n"), 2u);
}

TEST_F(Resampler, AThreadHeldInFunctionZeroBeyondTheStopWaitFailsTheStop) {
  hu::ManualClock clock(10000, Utc(9, 0));
  // Manual reset: once set, it stays set, so later calls of function 0 pass the hook without
  // blocking.
  HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  SignalScript::SetHook([release](DWORD) { WaitForSingleObject(release, INFINITE); });
  LoggingConfig config({{L"Main", 4, {{1, 100, 8}}}});
  ASSERT_TRUE(module_.Configure(config.First()));
  module_.SetMission(1);
  ASSERT_TRUE(module_.StartThreads());
  ASSERT_TRUE(clock.Advance(100));  // the first tick is held inside function 0

  // Starts as true so that the later false can only come from StopThreads. The stop runs on its
  // own thread because it blocks until this one advances the clock.
  bool stopped = true;
  std::thread stopper([&] { stopped = module_.StopThreads(); });
  // The sampler in function 0, the flasher idle, the stop in its wait.
  ASSERT_TRUE(clock.WaitBlocked(3));
  // The stop wait lasts 12000 ms: no warning after 11999, one after the next millisecond.
  // Advancing before the stop had begun its wait would move that limit.
  ASSERT_TRUE(clock.Advance(11999));
  EXPECT_EQ(CountDebug(L"(ResamplerModule) WARNING - Attempt to close thread #0 timedout...\r\n"), 0u);
  ASSERT_TRUE(clock.Advance(1));
  stopper.join();
  EXPECT_FALSE(stopped);
  EXPECT_EQ(CountDebug(L"(ResamplerModule) WARNING - Attempt to close thread #0 timedout...\r\n"), 1u);
  // One logger was expected to have terminated and none had, as its sampler was still held.
  EXPECT_EQ(CountDebug(hu::ms_wformat(kCounterLine, 1, 0)), 1u);

  // Released, the thread sees the stop it was given and ends; a second
  // stop waits for it.
  SetEvent(release);
  EXPECT_TRUE(module_.StopThreads());
  EXPECT_EQ(CountDebug(L"(ResamplerModule) - This is the Thread #0 properly closed now...\r\n"), 1u);
  // Closed only after the second stop has seen the thread end, since the hook waits on this
  // handle.
  CloseHandle(release);
}

}  // namespace
}  // namespace resamplertest
