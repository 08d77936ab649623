// The message registry of the main window: subscriptions, publications in
// post and send mode, and publishers.
#include "shell_fixture.h"

#include <thread>

namespace tqvtest {
namespace {

// Tests also use kMessage + 1 (1711) and kMessage + 2 (1712). A new identifier must keep clear of
// these and of kFlush (1719), or the journal counts of two messages mix.
constexpr UINT kMessage = 1710;

// Runs a call on a worker thread, as a presenter of another module would.
template <class F>
void OnWorker(F call) {
  // Joining before the return lets callers pass lambdas that capture locals by reference, and read
  // plain variables written by the worker without a lock.
  std::thread worker(call);
  worker.join();
}

// Each test gets a started shell, one publisher and two possible subscribers from different
// facades. Tests act on the registry through the presenters, then read the journal to see who was
// served. After a posted request they call FlushPosted before they count, because only then has
// the main thread handled it.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_.Start();
    publisher_ = shell_.Presenter(FACADE_DATAACQUISITION, "CCANPresenter");
    a_ = shell_.Presenter(FACADE_ALGORITHM, "CTQVPresenter");
    b_ = shell_.Presenter(FACADE_MISSIONDRIVER, "DriverIDPresenter");
    // A fatal failure in SetUp keeps the test body from running, so the tests use the three
    // pointers unchecked.
    ASSERT_TRUE(publisher_ && a_ && b_);
    // The publisher subscribes to its own marker. Without a subscriber the marker would reach
    // nobody and FlushPosted would wait until its time-out.
    OnWorker([&] { EXPECT_EQ(publisher_->Subscribe(kFlush), TM_SUCCESS); });
  }

  static constexpr UINT kFlush = 1719;

  // Counts from the whole journal and removes nothing, so the expected numbers in a test are
  // running totals, not deliveries since the last call.
  size_t Deliveries(const std::string& name, UINT message) {
    size_t count = 0;
    for (const JournalEntry& entry : EntriesOf(hu::placeholder::Journal(), Call::Message, message)) {
      count += entry.name == name ? 1 : 0;
    }
    return count;
  }

  // Posted registry messages (Unsubscribe, post-mode Publish) are handled
  // in order: once a posted marker arrived, those before it were handled.
  void FlushPosted() {
    // Taken before the marker is posted, so a marker from an earlier flush cannot end the wait: on
    // a second flush this is 1 and the wait needs 2.
    const size_t before = Deliveries(publisher_->Name(), kFlush);
    OnWorker([&] { publisher_->Publish(kFlush, 0, TM_PUBLISH_POST); });
    ASSERT_TRUE(WaitFor([&] { return Deliveries(publisher_->Name(), kFlush) > before; }));
  }

  // A send-mode publication from a worker has been handled when it returns.
  void PublishAndSettle(UINT message) {
    OnWorker([&] { publisher_->Publish(message, 0, TM_PUBLISH_SEND); });
  }

  ShellRunner shell_;
  // Borrowed from the shell; the fixture does not delete them.
  CScriptedPresenter* publisher_ = nullptr;
  CScriptedPresenter* a_ = nullptr;
  CScriptedPresenter* b_ = nullptr;
};

TEST_F(Registry, SubscribingTwiceDeliversOnceAndTheLastSubscriberStays) {
  OnWorker([&] {
    EXPECT_EQ(a_->Subscribe(kMessage), TM_SUCCESS);
    // The repeated subscription also answers success, so only the single delivery counted below
    // shows that no second entry was made.
    EXPECT_EQ(a_->Subscribe(kMessage), TM_SUCCESS);
  });
  PublishAndSettle(kMessage);
  EXPECT_EQ(Deliveries(a_->Name(), kMessage), 1u);

  // The only subscriber cannot leave.
  OnWorker([&] { EXPECT_TRUE(a_->Unsubscribe(kMessage)); });
  // Unsubscribe only posts its request, so its true answer does not mean that anyone was removed.
  // Without the flush, the sent publication could be handled before the request and prove nothing.
  FlushPosted();
  PublishAndSettle(kMessage);
  // One delivery before and one after the refused removal make 2; a count of 1 would mean that the
  // subscriber had left.
  EXPECT_EQ(Deliveries(a_->Name(), kMessage), 2u);

  // One of two can.
  OnWorker([&] {
    EXPECT_EQ(b_->Subscribe(kMessage), TM_SUCCESS);
    EXPECT_TRUE(a_->Unsubscribe(kMessage));
  });
  FlushPosted();
  PublishAndSettle(kMessage);
  // Still 2, since the third publication went to the other subscriber alone.
  EXPECT_EQ(Deliveries(a_->Name(), kMessage), 2u);
  EXPECT_EQ(Deliveries(b_->Name(), kMessage), 1u);
}

// Both orders of subscription, so an order by presenter address fails one.
TEST_F(Registry, SubscribersAreServedInTheOrderTheySubscribed) {
  const UINT other = kMessage + 2;
  OnWorker([&] {
    EXPECT_EQ(b_->Subscribe(kMessage), TM_SUCCESS);
    EXPECT_EQ(a_->Subscribe(kMessage), TM_SUCCESS);
    EXPECT_EQ(a_->Subscribe(other), TM_SUCCESS);
    EXPECT_EQ(b_->Subscribe(other), TM_SUCCESS);
  });
  PublishAndSettle(kMessage);
  PublishAndSettle(other);
  // The first word names the message to dispatch; the rest stay zero.
  DWORD record[4] = {other};
  OnWorker([&] { (void)CMainApplication::CallFunction(FX_INT_DISPATCHMESSAGE, record); });
  // Lists the names in journal order and keeps repeats, so both the order and the number of
  // deliveries are compared.
  const auto names = [](UINT message) {
    std::vector<std::string> order;
    for (const JournalEntry& entry : EntriesOf(hu::placeholder::Journal(), Call::Message, message)) {
      order.push_back(entry.name);
    }
    return order;
  };
  EXPECT_EQ(names(kMessage), (std::vector<std::string>{b_->Name(), a_->Name()}));
  // Two rounds: the first pair comes from the publication, the second from function 1, which must
  // serve in the same order.
  EXPECT_EQ(names(other), (std::vector<std::string>{a_->Name(), b_->Name(), a_->Name(), b_->Name()}));
}

TEST_F(Registry, PostModeReturnsFirstAndDeliversLaterOnTheMainThread) {
  OnWorker([&] { EXPECT_EQ(a_->Subscribe(kMessage), TM_SUCCESS); });
  // Manual reset: once set it stays set, so the handler gets through whether it starts to wait
  // before or after SetEvent.
  HANDLE released = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // Starts as a value that the final check refuses, so a hook that never ran cannot pass.
  std::atomic<DWORD> waited{WAIT_FAILED};
  std::atomic<bool> ran{false};
  hu::placeholder::SetMessageHook(a_->Name(), kMessage, [&](CScriptedPresenter&, DWORD, LPARAM) {
    // If Publish waited for the handler, the event could not be set in time: this wait would run
    // its 20 seconds and store WAIT_TIMEOUT, which the check for WAIT_OBJECT_0 catches.
    waited = WaitForSingleObject(released, 20000);
    ran = true;
    return TM_SUCCESS;
  });

  OnWorker([&] { publisher_->Publish(kMessage, 77, TM_PUBLISH_POST); });
  // Publish has returned while the handler has not run yet: it waits for us.
  SetEvent(released);
  // The journal entry alone is not enough: `ran` tells that the hook has stored its result and no
  // longer needs the event, which is closed below.
  ASSERT_TRUE(WaitFor([&] { return Deliveries(a_->Name(), kMessage) == 1 && ran; }));
  EXPECT_EQ(waited.load(), WAIT_OBJECT_0);
  const auto delivery = EntriesOf(hu::placeholder::Journal(), Call::Message, kMessage).front();
  EXPECT_EQ(delivery.threadId, shell_.ShellThreadId());
  EXPECT_EQ(delivery.data, 77);
  CloseHandle(released);
}

TEST_F(Registry, SendModeReturnsAfterTheHandlerRanOnTheMainThread) {
  OnWorker([&] { EXPECT_EQ(a_->Subscribe(kMessage), TM_SUCCESS); });
  hu::placeholder::SetMessageHook(a_->Name(), kMessage, [](CScriptedPresenter&, DWORD, LPARAM) {
    Sleep(50);
    return TM_SUCCESS;
  });
  DWORD workerId = 0;
  size_t deliveredAtReturn = 0;
  OnWorker([&] {
    workerId = GetCurrentThreadId();
    publisher_->Publish(kMessage, 5, TM_PUBLISH_SEND);
    // Read on the worker directly after Publish, so it shows what had been delivered at the return
    // and not something that arrived later.
    deliveredAtReturn = Deliveries(a_->Name(), kMessage);
  });
  EXPECT_EQ(deliveredAtReturn, 1u);
  const auto delivery = EntriesOf(hu::placeholder::Journal(), Call::Message, kMessage).front();
  EXPECT_EQ(delivery.threadId, shell_.ShellThreadId());
  EXPECT_NE(delivery.threadId, workerId);
}

// The main thread waiting for a thread that publishes in send mode: a plain
// wait would hold both until its time-out; waiting through
// WaitServingSentMessages runs the publication and sees the thread end.
TEST_F(Registry, MainThreadWaitingServingSentMessagesLetsAPublishingThreadEnd) {
  constexpr UINT kWaitForPublisher = 1711;
  OnWorker([&] { EXPECT_EQ(a_->Subscribe(kMessage), TM_SUCCESS); });
  OnWorker([&] { EXPECT_EQ(b_->Subscribe(kWaitForPublisher), TM_SUCCESS); });
  DWORD plain = 0;
  DWORD serving = 0;
  DWORD idle = 0;
  hu::placeholder::SetMessageHook(b_->Name(), kWaitForPublisher, [&](CScriptedPresenter&, DWORD, LPARAM) {
    // The lambda captures nothing so that it converts to a plain thread function; the presenter
    // therefore travels as the thread's parameter.
    auto publish = [](LPVOID presenter) -> DWORD {
      static_cast<CBasePresenter*>(presenter)->Publish(kMessage, 9, TM_PUBLISH_SEND);
      return 0;
    };
    HANDLE thread = CreateThread(nullptr, 0, publish, publisher_, 0, nullptr);
    // This hook occupies the main thread, which must also run the publication. The thread cannot
    // end during a plain wait, so 50 ms pass and the answer is WAIT_TIMEOUT.
    plain = WaitForSingleObject(thread, 50);
    // WAIT_OBJECT_0 is expected only once the thread has ended; serving its message is not enough
    // to end the wait.
    serving = WaitServingSentMessages(thread, 20000);
    CloseHandle(thread);
    // Nobody sets this event, so the wait must give up by itself after 30 ms.
    HANDLE never = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    idle = WaitServingSentMessages(never, 30);
    CloseHandle(never);
    return TM_SUCCESS;
  });
  OnWorker([&] { publisher_->Publish(kWaitForPublisher, 0, TM_PUBLISH_SEND); });
  EXPECT_EQ(plain, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(serving, static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(Deliveries(a_->Name(), kMessage), 1u);
  EXPECT_EQ(idle, static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(Registry, OtherModesAndUnsubscribedIdentifiersDeliverNothing) {
  OnWorker([&] { EXPECT_EQ(a_->Subscribe(kMessage), TM_SUCCESS); });
  OnWorker([&] {
    // This identifier has a subscriber, so only the mode can keep the message from arriving.
    publisher_->Publish(kMessage, 0, 2);
    publisher_->Publish(kMessage + 1, 0, TM_PUBLISH_SEND);
    publisher_->Publish(kMessage + 1, 0, TM_PUBLISH_POST);
  });
  // Gives the posted publication time to be handled; otherwise the zero counts could merely be
  // read too early.
  FlushPosted();
  EXPECT_EQ(Deliveries(a_->Name(), kMessage), 0u);
  EXPECT_TRUE(EntriesOf(hu::placeholder::Journal(), Call::Message, kMessage + 1).empty());
}

TEST_F(Registry, PresenterWithoutFacadeWindowReceivesNothing) {
  // Built directly instead of by a facade. It knows the registry window, so subscribing succeeds,
  // but it has no facade window through which a message could reach it.
  CScriptedPresenter orphan("OrphanPresenter");
  orphan.SetRegistryWindow(shell_.MainWindow());
  OnWorker([&] { EXPECT_EQ(orphan.Subscribe(kMessage), TM_SUCCESS); });
  PublishAndSettle(kMessage);
  EXPECT_EQ(Deliveries("OrphanPresenter", kMessage), 0u);
}

TEST_F(Registry, SecondPublisherIsRefusedAndTheFirstStays) {
  DWORD first = 0;
  DWORD second = 0;
  // Both registrations run in one worker, which fixes who comes first.
  OnWorker([&] {
    first = a_->RegisterAsPublisher(kMessage);
    second = b_->RegisterAsPublisher(kMessage);
  });
  EXPECT_EQ(first, TM_SUCCESS);
  EXPECT_EQ(second, TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(CountDebugText(L"(CMainApplication) ERROR - ERROR_IN_MESSAGEPUBLISH\r\n"), 1u);
  CBasePresenter* publisher = nullptr;
  EXPECT_EQ(shell_.App()->GetPublisher(kMessage, &publisher), TM_SUCCESS);
  EXPECT_EQ(publisher, a_);
  // An identifier without a publisher answers the error; only the answer is checked here, not the
  // variable.
  EXPECT_EQ(shell_.App()->GetPublisher(kMessage + 1, &publisher), TM_ERR_GENERIC_ERROR);
}

TEST_F(Registry, FacadeWindowHandleWithoutVariableOnlyWritesItsLine) {
  a_->GetFacadeWindowHandle(nullptr);
  EXPECT_EQ(CountDebugText(L"(MainApplication) ERROR - Fallen into GetFacadeWindowHandle with a NULL input "
                           L"argument...\r\n"),
            1u);
  HWND window = nullptr;
  a_->GetFacadeWindowHandle(&window);
  EXPECT_EQ(window, shell_.Facade(FACADE_ALGORITHM)->FacadeWindow());
}

}  // namespace
}  // namespace tqvtest
