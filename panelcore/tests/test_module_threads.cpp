// Where a module's work runs: channel messages handed from the channel
// threads to the module's UI thread, timer work and messages never
// overlapping and running under the re-entrant view lock, and STATE bits
// sent between the host and two modules at once without a deadlock.
#include "module_fixture.h"

#include <future>

namespace panelcoretest {
namespace {

class ModuleThreads : public ModuleTest {
 protected:
  // A message as the multiplexer driver hands it to the channel layer.
  static void Receive(int channel, uint16_t id, uint8_t byte) {
    uint8_t payload[1] = {byte};
    TAVRIS::CMuxInfo info{channel, id, 1, payload};
    MMI::CommProtocol::getInstance()->ReadInfo(info);
  }
  static void Subscribe(int channel, const Module& module) {
    MMI::CommProtocol::getInstance()->Subscribe(TAVRIS::CMuxChannel(channel), module.view());
  }
};

// Received payload bytes in order, with the thread that saw them.
struct Deliveries {
  std::mutex lock;
  std::vector<uint8_t> bytes;
  std::vector<DWORD> threads;
  void Add(const TAVRIS::CMuxInfo& info) {
    std::lock_guard<std::mutex> hold(lock);
    bytes.push_back(info.pData[0]);
    threads.push_back(GetCurrentThreadId());
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return bytes.size();
  }
};

TEST_F(ModuleThreads, AChannelMessageReachesTheLogicOnTheModulesThreadWhileTheChannelWaits) {
  Module& module = Start(L"TestMod");
  const std::wstring threadLine =
      hu::ms_wformat(L"HN MMI: Thread ID: 0x%08X = TestMod\r\n", module.probe->initializeThread.load());
  ASSERT_EQ(CountDebugLines(threadLine), 1u);

  Deliveries seen;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  module.probe->onRead = [&](const TAVRIS::CMuxInfo& info) {
    seen.Add(info);
    if (info.pData[0] == 1) released.wait();
  };
  Subscribe(5, module);
  Receive(5, 0x4124, 1);
  Receive(5, 0x4124, 2);
  ASSERT_TRUE(Eventually([&] { return seen.Count() == 1; }));
  Pass(50);
  EXPECT_EQ(seen.Count(), 1u);  // the channel's thread waits for the first
  release.set_value();
  ASSERT_TRUE(Eventually([&] { return seen.Count() == 2; }));
  EXPECT_EQ(seen.bytes, (std::vector<uint8_t>{1, 2}));
  for (DWORD thread : seen.threads) EXPECT_EQ(thread, module.probe->initializeThread);
}

TEST_F(ModuleThreads, ASlowReaderHoldsUpOnlyItsOwnChannel) {
  Module& slow = Start(L"TestMod");
  Module& other = Start(L"TestTwo");
  Deliveries slowSeen, otherSeen;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> returned{false};
  slow.probe->onRead = [&slowSeen, &returned, released](const TAVRIS::CMuxInfo& info) {
    slowSeen.Add(info);
    released.wait();
    returned = true;
  };
  other.probe->onRead = [&](const TAVRIS::CMuxInfo& info) { otherSeen.Add(info); };
  Subscribe(5, slow);
  Subscribe(6, other);
  Receive(5, 0x4124, 1);
  ASSERT_TRUE(Eventually([&] { return slowSeen.Count() == 1; }));
  Receive(6, 0x4124, 7);
  EXPECT_TRUE(Eventually([&] { return otherSeen.Count() == 1; }));
  EXPECT_EQ(otherSeen.threads[0], other.probe->initializeThread);
  release.set_value();
  EXPECT_TRUE(Eventually([&] { return returned.load(); }));
}

// The layer's timers tick at most every 10 ms, so the ticks come as the
// timer's messages from a thread of their own, alongside the messages of
// a channel.
TEST_F(ModuleThreads, TicksAndMessagesNeverOverlapAndRunUnderTheViewLock) {
  constexpr int kCount = 1000;
  Module& module = Start(L"TestMod", [](testmodule::Probe& probe) { probe.checkLock = true; });
  Subscribe(5, module);
  const HWND window = module.window();
  std::thread ticker([&] {
    for (int i = 0; i < kCount; ++i) {
      while (i - module.probe->ticks > 50) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      PostMessage(window, WM_TIMER, MMI::MMI_TIMER_VIEW, 0);
    }
  });
  // The channel keeps 256 messages: the feeder stays within that.
  for (int i = 0; i < kCount; ++i) {
    while (i - module.probe->reads > 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Receive(5, 0x4124, static_cast<uint8_t>(i));
  }
  ticker.join();
  EXPECT_TRUE(Eventually([&] { return module.probe->reads == kCount && module.probe->ticks == kCount; }))
      << module.probe->reads << " messages, " << module.probe->ticks << " ticks";
  EXPECT_EQ(module.logic()->TickCount(), static_cast<uint32_t>(kCount));
  EXPECT_EQ(module.probe->overlaps, 0);
  EXPECT_EQ(module.probe->unlockedCalls, 0);
}

TEST_F(ModuleThreads, StatesSentBetweenTheHostAndTwoModulesAllFinish) {
  constexpr MMI::STATE kRelay = 0x400;      // a module that gets it broadcasts kBroadcast
  constexpr MMI::STATE kBroadcast = 0x800;  // the host sends it to both modules
  constexpr int kRounds = 30;
  Module& first = Start(L"TestMod");
  Module& second = Start(L"TestTwo");
  host_->broadcast = {first.app, second.app};
  std::atomic<int> broadcasts[2] = {0, 0};
  auto relay = [](Module& module, std::atomic<int>& received) {
    return [&module, &received](MMI::STATE bits) {
      if (bits == kRelay) module.logic()->Host()->notifyNewState(kBroadcast);
      if (bits == kBroadcast) ++received;
    };
  };
  first.probe->onState = relay(first, broadcasts[0]);
  second.probe->onState = relay(second, broadcasts[1]);

  // The host's thread and a second thread send to both modules at once,
  // each module sending to the other while it handles them.
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      second.app->NewState(kRelay, true);
      first.app->NewState(kRelay, true);
    }
  });
  host_->Run([&] {
    for (int i = 0; i < kRounds; ++i) {
      first.app->NewState(kRelay, true);
      second.app->NewState(kRelay, true);
    }
  });
  other.join();
  EXPECT_EQ(broadcasts[0], 4 * kRounds);
  EXPECT_EQ(broadcasts[1], 4 * kRounds);
  host_->broadcast.clear();
}

}  // namespace
}  // namespace panelcoretest
