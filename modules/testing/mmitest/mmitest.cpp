// The test plug-in MMITest; see mmitest.h.
#include "mmitest.h"

#include <modules/module_text.h>
#include <modules/plugin_module.h>

#include <panelcore/language_resources.h>
#include <panelwire/comm_protocol.h>

#include <atomic>

namespace {

constexpr auto kChannel = TAVRIS::CMuxChannel(kMMITestChannel);

class MMITestView;

// Each hook adds to atomic counters, so a test may read them through the view while another thread
// is inside a hook.
class MMITestLogic : public MMI::BaseLogic {
 public:
  explicit MMITestLogic(MMI::IMMIAppNotification* host);
  ~MMITestLogic() override;

  void onInitialize() override {
    // Taken first, because Check compares later hooks with this thread.
    uiThread = GetCurrentThreadId();
    ++initializeCalls;
    // Subscribed before the open, so that the unit's answer to it already finds this module as a
    // reader.
    SubscribeChannel(kChannel, view);
    OpenChannel(kChannel);
    LogChannelSubscribed(GetAppName());
  }
  void onTimerExpired() override {
    Enter();
    ++timerCalls;
    Leave();
  }
  // Uses Check alone, not Enter: a state change during a timer or read hook is not counted as an
  // overlap.
  void onNewState(MMI::STATE bits) override {
    Check();
    ++stateCalls;
    lastState = bits;
    if (HasFlag(bits, MMI::STATE_STOP_GUI)) {
      CloseChannel(kChannel);
      // Once unsubscribed, the logic no longer reads the answer to its own close, which ReadInfo
      // would take as a reason to open the channel again.
      UnsubscribeChannel(kChannel, view);
      LogChannelUnsubscribed(GetAppName());
    }
  }
  LONG ReadInfo(const TAVRIS::CMuxInfo& info) override {
    Enter();
    ++readCalls;
    // The delivering channel thread waits for this call to return.
    if (!MMI::CommProtocol::getInstance()->Settled()) ++readsHeld;
    lastCommand = info.cmd;
    // A closed channel is opened again, and the answer to that open sets off the request 0x413F,
    // so the exchange restarts by itself.
    if (info.ch == kChannel && info.cmd == TAVRIS::CMUX_CMD_CHANNEL_CLOSED) OpenChannel(kChannel);
    if (info.ch == kChannel && info.cmd == TAVRIS::CMUX_CMD_CHANNEL_OPENED) SendCMuxCommand(kChannel, kMMITestRequest);
    Leave();
    return 0;
  }

  // An unknown counter gives -1, which the counts themselves cannot reach.
  LRESULT Query(WPARAM counter) const {
    switch (counter) {
      case kInitializeCalls: return initializeCalls;
      case kTimerCalls: return timerCalls;
      case kReadCalls: return readCalls;
      case kStateCalls: return stateCalls;
      case kOffThreadCalls: return offThreadCalls;
      case kOverlaps: return overlaps;
      case kUiThread: return static_cast<LRESULT>(uiThread.load());
      case kLastState: return static_cast<LRESULT>(lastState.load());
      case kLastCommand: return lastCommand;
      case kReadsHeld: return readsHeld;
      default: return -1;
    }
  }

 private:
  void Check() {
    if (GetCurrentThreadId() != uiThread) ++offThreadCalls;
  }
  void Enter() {
    Check();
    // The old value of inside tells whether another hook is running: the first to enter sees 0, a
    // second before its Leave sees 1 and adds one overlap.
    if (inside++ != 0) ++overlaps;
  }
  void Leave() { --inside; }

  MMITestView* ownView;
  std::atomic<DWORD> uiThread{0};
  std::atomic<int> initializeCalls{0}, timerCalls{0}, readCalls{0}, stateCalls{0};
  std::atomic<int> offThreadCalls{0}, overlaps{0}, inside{0}, lastCommand{0}, readsHeld{0};
  std::atomic<uint32_t> lastState{0};
};

class MMITestView : public MMI::BaseView {
 public:
  explicit MMITestView(MMITestLogic* logic) : BaseView(MMI::MMITESTID, 101, MMITEST_NAME, logic), logic_(logic) {}

  LONG init() override { return 0; }
  LONG loadBitmaps() override { return 0; }
  LONG attachDelegates() override { return 0; }
  LONG translateView(const MMI::LanguageResourceLoader&) override { return 0; }
  int handleMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (message == kMMITestQuery) {
      *result = logic_->Query(wParam);
      return 1;
    }
    // lParam points to the caller's task, so the message has to be sent, not posted: the task must
    // live until it has run.
    if (message == kMMITestRun) {
      (*reinterpret_cast<MMITestTask*>(lParam))(host.Get(), xrApplication.Get());
      *result = 1;
      return 1;
    }
    return 0;
  }

 private:
  MMITestLogic* logic_;
};

MMITestLogic::MMITestLogic(MMI::IMMIAppNotification* host) : BaseLogic(host) {
  // The logic owns its view and deletes it in the destructor.
  ownView = new MMITestView(this);
  LoadForm(ownView, MMITEST_PERIOD);
}

MMITestLogic::~MMITestLogic() { delete ownView; }

class MMITestApp : public PluginModule<MMITestApp> {
 public:
  MMI::BaseLogic* LoadForm(MMI::IMMIAppNotification* host) override {
    // A failed allocation gives null here instead of an exception.
    return new (std::nothrow) MMITestLogic(host);
  }
};

}  // namespace

HU_PLUGIN_MODULE(MMITestApp)
