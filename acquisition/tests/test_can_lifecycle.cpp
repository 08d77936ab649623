// Starting and stopping all the model's threads: which are started and in
// what order, the answers and last errors of the start, creations that
// fail, priorities, and a stop that leaves a thread which did not end.
#include "can_popup_fixture.h"

#include <tqv/framework.h>

namespace {

using namespace can_popup_test;

// Only the low-speed bus, no custom signal.
Setting LowSpeedOnly() {
  // The single signal needs no high-speed reader, and with no message to send no writer either,
  // which keeps the creations down to one reader and the three popup threads.
  Setting s;
  s.Signal(kTwoBus, 0x321, kLs, 0, 8);
  return s;
}

class CanLifecycle : public CanThreadsTest {
 protected:
  void TearDown() override {
    // This also ends threads left running when an ASSERT returned early from a test. The answer is
    // ignored, since after a finished stop it is 0.
    if (model_) WhileBusesTalk(kTalkOnAllBuses, [&] { return model_->StopCANBusThreads(); });
    CanThreadsTest::TearDown();
  }
  // The base call comes first because the creator has to be attached to the model that call leaves
  // in model_. A fresh creator per call also lets a loop count its creations from 1 in each row.
  void Configure(Setting setting) {
    CanThreadsTest::Configure(std::move(setting));
    creator_ = std::make_unique<TestCreator>();
    model_->SetObjectCreator(creator_.get());
  }
  // Answers 1 when the started threads have ended, and 0 when there was nothing to stop or a
  // thread did not end.
  DWORD StopAll() {
    return WhileBusesTalk(kTalkOnAllBuses, [&] { return model_->StopCANBusThreads(); });
  }
  std::vector<HANDLE> Threads() {
    std::vector<HANDLE> t;
    for (DWORD i = 0; i < CAN_THREAD_COUNT; ++i) t.push_back(model_->ThreadHandle(i));
    return t;
  }
  // Judges by the handle kept in the slot, which the stop sets to null, and not by what the thread
  // is doing.
  bool Running(DWORD index) { return IsValidHandle(model_->ThreadHandle(index)); }

  std::unique_ptr<TestCreator> creator_;
};

TEST_F(CanLifecycle, LowSpeedOnlyStartsItsReaderAndThePopupThreadsAndStopsEverything) {
  Configure(LowSpeedOnly());
  ASSERT_EQ(model_->StartCANBusThreads(), 1u);
  EXPECT_EQ(model_->GetLastError(), TM_SUCCESS);
  // This order gives FailThread its numbers for this setting: creation 1 is the reader, 2 the
  // receiver, 3 the sender and 4 the manager.
  EXPECT_EQ(creator_->Procedures(),
            (std::vector<LPTHREAD_START_ROUTINE>{&CANModel::LowSpeedThread, &CANModel::ICPopupReceiverThread,
                                                 &CANModel::ICPopupSenderThread, &CANModel::ICPopupManagerThread}));
  // The handles are copied now because the stop clears the slots; without the copy nothing could
  // show that they were closed.
  const std::vector<HANDLE> threads = Threads();
  for (DWORD i : {CAN_THREAD_LS_READER, CAN_THREAD_POPUP_MANAGER, CAN_THREAD_POPUP_SENDER, CAN_THREAD_POPUP_RECEIVER})
    EXPECT_TRUE(Running(i)) << i;
  for (DWORD i : {CAN_THREAD_HS1_READER, CAN_THREAD_HS2_READER, CAN_THREAD_WRITER, CAN_THREAD_KEY_NOTIFIER,
                  CAN_THREAD_CARD_NOTIFIER, CAN_THREAD_DATETIME_NOTIFIER})
    EXPECT_FALSE(Running(i)) << i;
  // 4 + 5 + 7 unnamed events and the three named ones.
  EXPECT_EQ(creator_->Events().size(), 19u);

  EXPECT_EQ(StopAll(), 1u);
  for (DWORD i = 0; i < CAN_THREAD_COUNT; ++i) EXPECT_EQ(model_->ThreadHandle(i), nullptr) << i;
  for (HANDLE h : threads) {
    if (h) {
      EXPECT_TRUE(Closed(h));
    }
  }
  for (HANDLE e : creator_->Events()) EXPECT_TRUE(Closed(e));
  EXPECT_EQ(model_->ICAcknowledgeRecord().dataEvent, nullptr);
  EXPECT_EQ(model_->StopCANBusThreads(), 0u);  // nothing left
}

TEST_F(CanLifecycle, EveryThreadStartsInItsOrderAndOnlyTheReadersRunAt248) {
  Configure(VehicleSetting());
  // These registrations must precede the start. Without them the same setting creates no notifier
  // and the high-speed 1 reader becomes creation 1, which the test of failing readers relies on.
  ASSERT_EQ(model_->RegisterK15Signal(kK15), 1u);
  ASSERT_EQ(model_->RegisterDriverCardSignal(kCard), 1u);
  ASSERT_EQ(model_->RegisterDateTimeSignal(kSeconds), 1u);
  ASSERT_EQ(model_->StartCANBusThreads(), 1u);
  EXPECT_EQ(
      creator_->Procedures(),
      (std::vector<LPTHREAD_START_ROUTINE>{
          &CANModel::KeyNotifierThread, &CANModel::DriverCardStatusNotifierThread, &CANModel::DateTimeNotifierThread,
          &CANModel::HighSpeed1Thread, &CANModel::HighSpeed2Thread, &CANModel::LowSpeedThread, &CANModel::WriterThread,
          &CANModel::ICPopupReceiverThread, &CANModel::ICPopupSenderThread, &CANModel::ICPopupManagerThread}));
  for (DWORD i = 0; i < CAN_THREAD_COUNT; ++i) {
    ASSERT_TRUE(Running(i)) << i;
    // The bound relies on the slot numbering: the slots up to CAN_THREAD_HS2_READER must be the
    // readers, so a renumbering would move the priority check to other threads.
    if (i <= CAN_THREAD_HS2_READER) {
      EXPECT_EQ(CeGetThreadPriority(model_->ThreadHandle(i)), 248) << i;
    } else {
      EXPECT_NE(CeGetThreadPriority(model_->ThreadHandle(i)), 248) << i;
    }
  }
  EXPECT_EQ(StopAll(), 1u);
  for (HANDLE e : creator_->Events()) EXPECT_TRUE(Closed(e));
}

TEST_F(CanLifecycle, NoStartBeforeConfigurationAndNoStopWithoutAStart) {
  CANModel fresh;
  EXPECT_EQ(fresh.StartCANBusThreads(), 0u);
  EXPECT_EQ(fresh.GetLastError(), TM_ERR_CAN_NOT_INITIALIZED);
  EXPECT_EQ(fresh.StopCANBusThreads(), 0u);
  Configure(LowSpeedOnly());
  EXPECT_EQ(model_->StopCANBusThreads(), 0u);
  EXPECT_TRUE(creator_->Procedures().empty());
}

// A reader failure ends the start but undoes nothing: threads created before it go on running.
// With the third creation failing, both high-speed readers stay up and still need a stop, which
// then answers 1; with the first failing there is nothing to stop and it answers 0.
TEST_F(CanLifecycle, ReaderThatCannotBeCreatedEndsTheStart) {
  const struct {
    int failingThread;
    DWORD error;
    std::vector<DWORD> started;
  } rows[] = {
      {1, TM_ERR_CAN_HS1_THREAD_CREATION, {}},
      {2, TM_ERR_CAN_HS2_THREAD_CREATION, {CAN_THREAD_HS1_READER}},
      {3, TM_ERR_CAN_LS_THREAD_CREATION, {CAN_THREAD_HS1_READER, CAN_THREAD_HS2_READER}},
  };
  for (const auto& row : rows) {
    Configure(VehicleSetting());
    creator_->FailThread(row.failingThread);
    EXPECT_EQ(model_->StartCANBusThreads(), 0u) << row.error;
    EXPECT_EQ(model_->GetLastError(), row.error);
    for (DWORD i = 0; i < CAN_THREAD_COUNT; ++i) {
      const bool expected = std::find(row.started.begin(), row.started.end(), i) != row.started.end();
      EXPECT_EQ(Running(i), expected) << "thread " << i << ", error " << row.error;
    }
    EXPECT_EQ(StopAll(), row.started.empty() ? 0u : 1u);
  }
}

TEST_F(CanLifecycle, DateTimeNotifierWithoutItsEventsFailsTheStart) {
  Configure(VehicleSetting());
  ASSERT_EQ(model_->RegisterDateTimeSignal(kSeconds), 1u);
  creator_->FailEvent(3);  // the third of its five
  EXPECT_EQ(model_->StartCANBusThreads(), 0u);
  EXPECT_EQ(model_->GetLastError(), TM_ERR_EVENT_CREATION);
  // The notifier is prepared before the readers, so its failure leaves no thread at all.
  EXPECT_TRUE(creator_->Procedures().empty());
  // Two events existed when the third failed; they must be closed and their slots cleared.
  ASSERT_EQ(creator_->Events().size(), 2u);
  for (HANDLE e : creator_->Events()) EXPECT_TRUE(Closed(e));
  for (HANDLE e : model_->DateTimeRecord().events) EXPECT_EQ(e, nullptr);
}

TEST_F(CanLifecycle, PopupThreadThatCannotBeCreatedIsLoggedAndTheStartAnswersByItsRules) {
  const struct {
    int failingThread;  // the reader is the first
    const wchar_t* line;
    DWORD error;
    std::vector<DWORD> popupThreads;  // running afterwards
  } rows[] = {
      {2,
       L"(CAN Module) ERROR - An error occurred while starting Instrument Cluster Popup Receiver\r\n",
       TM_ERR_CAN_POPUP_RECEIVER_THREAD_CREATION,
       {}},
      {3,
       L"(CAN Module) ERROR - An error occurred while starting Instrument Cluster Popup Sender\r\n",
       TM_ERR_CAN_POPUP_SENDER_THREAD_CREATION,
       {CAN_THREAD_POPUP_RECEIVER}},
      {4,
       L"(CAN Module) ERROR - An error occurred while starting Instrument Cluster Popup Manager\r\n",
       TM_ERR_CAN_POPUP_MANAGER_THREAD_CREATION,
       {CAN_THREAD_POPUP_RECEIVER, CAN_THREAD_POPUP_SENDER}},
  };
  for (const auto& row : rows) {
    Configure(LowSpeedOnly());
    creator_->FailThread(row.failingThread);
    // Unlike a failed reader, a failed popup thread leaves the answer at 1. The last error and the
    // log line tell of it, so a caller has to read GetLastError even after a successful start. The
    // popup threads due after the failed one are not started.
    EXPECT_EQ(model_->StartCANBusThreads(), 1u) << row.error;
    EXPECT_EQ(model_->GetLastError(), row.error);
    // Each row has its own text, so lines logged by earlier rows cannot raise this count.
    EXPECT_EQ(CapturedLines(row.line), 1u);
    for (DWORD i : {CAN_THREAD_POPUP_MANAGER, CAN_THREAD_POPUP_SENDER, CAN_THREAD_POPUP_RECEIVER}) {
      const bool expected = std::find(row.popupThreads.begin(), row.popupThreads.end(), i) != row.popupThreads.end();
      EXPECT_EQ(Running(i), expected) << "thread " << i << ", error " << row.error;
    }
    EXPECT_TRUE(Running(CAN_THREAD_LS_READER));
    EXPECT_EQ(StopAll(), 1u);
    // The failed thread's events were not left open.
    for (HANDLE e : creator_->Events()) EXPECT_TRUE(Closed(e)) << row.error;
  }
}

TEST_F(CanLifecycle, ReaderStuckInItsDriverWaitFailsTheStopAndKeepsItsHandles) {
  Configure(LowSpeedOnly());
  // The reader's first wait answers only after 12000 ms, beyond the stop's
  // 6000 ms.
  ASSERT_EQ(hu::RunControlCommand("dircan delay 6 12000"), "OK");
  ASSERT_EQ(model_->StartCANBusThreads(), 1u);
  const HANDLE reader = model_->ReaderThread(CAN_BUS_LS);
  // The stop gives up on the reader and answers 0, but it still ends the popup threads. The
  // reader's handle and started flag stay, as the thread is still running and has to remain
  // reachable for a later wait.
  EXPECT_EQ(model_->StopCANBusThreads(), 0u);
  EXPECT_EQ(CapturedLines(L"(CAN Module) ERROR - An error occurred while stopping the Low Speed Daemon Thread.\r\n"),
            1u);
  EXPECT_EQ(model_->ReaderThread(CAN_BUS_LS), reader);
  EXPECT_EQ(model_->ReaderParams(CAN_BUS_LS).started.load(), 1u);
  for (DWORD i : {CAN_THREAD_POPUP_MANAGER, CAN_THREAD_POPUP_SENDER, CAN_THREAD_POPUP_RECEIVER})
    EXPECT_FALSE(Running(i)) << i;
  // It ends once its wait returns; the model's end waits for it.
  EXPECT_EQ(WhileBusesTalk(kTalkOnAllBuses, [&] { return WaitForSingleObject(reader, 100000); }), WAIT_OBJECT_0);
}

}  // namespace
