// The bus readers: received flags, the custom-signal service and which
// record each message wakes, failed reads, the time-out line of a silent
// bus, the running and stopped flags, and a channel that does not open.
#include "can_threads_fixture.h"

#include <platform/clock.h>

namespace {

using namespace can_threads_test;

// An unnamed auto-reset event the test watches in place of a notifier.
HANDLE Watch(HANDLE& slot) {
  slot = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  return slot;
}

bool Signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

class CanReaders : public CanThreadsTest {
 protected:
  void TearDown() override {
    if (model_) {
      model_->StopCANBusThreads();
      for (HANDLE* slot : watched_) {
        CloseHandle(*slot);
        *slot = nullptr;
      }
    }
    CanThreadsTest::TearDown();
  }
  // The record's event slot gets an event of the test's (no notifier runs).
  HANDLE WatchSlot(HANDLE& slot) {
    watched_.push_back(&slot);
    return Watch(slot);
  }
  std::vector<HANDLE*> watched_;
};

TEST_F(CanReaders, ReceivedFlagIsSetByTheFirstFrameAndStays) {
  Configure(VehicleSetting());
  ASSERT_EQ(model_->StartReaderThread(CAN_BUS_HS2), 1u);
  DWORD mailbox = 0;
  ASSERT_EQ(model_->SelectBusOfSignal(kSpeed, &mailbox), 3u);
  const BusMessageEntry& entry = model_->GetBusMessageMap(CAN_BUS_HS2).at(mailbox);
  EXPECT_EQ(entry.received, 0u);
  Deliver("hs2", "18FEF100#0001");
  model_->BusLock(CAN_BUS_HS2).Enter();
  EXPECT_EQ(entry.received, 1u);
  model_->BusLock(CAN_BUS_HS2).Leave();
  // Other messages of the bus do not touch it, nor does the reader clear it.
  Deliver("hs2", "18FEFC17#0010");
  Deliver("hs2", "18FEF100#0002");
  std::vector<BYTE> bytes;
  EXPECT_EQ(Value(kSpeed, &bytes, 2), TM_SUCCESS);
  EXPECT_EQ(bytes, (std::vector<BYTE>{2, 0}));
  EXPECT_EQ(CeGetThreadPriority(model_->ReaderThread(CAN_BUS_HS2)), 248);
}

TEST_F(CanReaders, K15IsSignalledOnlyWhenItsBytesChange) {
  Configure(VehicleSetting());
  ASSERT_EQ(model_->RegisterK15Signal(kK15), 1u);
  const HANDLE data = WatchSlot(model_->K15Record().dataEvent);
  ASSERT_EQ(model_->StartReaderThread(CAN_BUS_HS1), 1u);

  Deliver("hs1", "18FF0A17#0100000000000000");
  EXPECT_TRUE(Signalled(data));
  Deliver("hs1", "18FF0A17#0100000000000000");  // identical: nobody is woken
  EXPECT_FALSE(Signalled(data));
  Deliver("hs1", "18FF0A17#0100000000000001");  // one changed byte: woken once
  EXPECT_TRUE(Signalled(data));
  EXPECT_FALSE(Signalled(data));
}

TEST_F(CanReaders, ValueMessagesSignalTheirWatcherOnEveryReception) {
  Configure(VehicleSetting());
  ASSERT_EQ(model_->RegisterDateTimeSignal(kSeconds), 1u);
  ASSERT_EQ(model_->RegisterOdometrySignal(kOdometry), 1u);
  ASSERT_EQ(model_->RegisterVehicleSpeedSignal(kSpeed), 1u);
  ASSERT_EQ(model_->RegisterFuelLevelSignal(kFuel), 1u);
  ASSERT_EQ(model_->RegisterDriverCardSignal(kCard), 1u);
  DateTimeSignalRecord& dt = model_->DateTimeRecord();
  const struct {
    const char* frame;
    HANDLE event;
  } rows[] = {
      {"18FEE6EE#0102030405060708", WatchSlot(dt.events[CAN_DT_DATETIME])},
      {"18FEC1EE#1000000000000000", WatchSlot(dt.events[CAN_DT_ODOMETRY])},
      {"18FEF100#0001", WatchSlot(dt.events[CAN_DT_SPEED])},
      {"18FEFC17#0010", WatchSlot(dt.events[CAN_DT_FUEL])},
      {"0CFE6CEE#0010", WatchSlot(model_->DriverCardRecord().dataEvent)},
  };
  ASSERT_EQ(model_->StartReaderThread(CAN_BUS_HS2), 1u);
  for (const auto& row : rows) {
    for (int repeat = 0; repeat < 2; ++repeat) {  // the same bytes again
      Deliver("hs2", row.frame);
      EXPECT_TRUE(Signalled(row.event)) << row.frame << " #" << repeat;
      for (const auto& other : rows) {
        if (other.event != row.event) {
          EXPECT_FALSE(Signalled(other.event)) << row.frame;
        }
      }
    }
  }
  // The bytes are the record's own copy; without its notifier no date was
  // decoded, so the getter still answers none.
  model_->DateTimeRecord().lock.Enter();
  EXPECT_EQ(dt.buffer[7], 0x08);
  model_->DateTimeRecord().lock.Leave();
  SYSTEMTIME st{};
  EXPECT_EQ(model_->GetDateTime(&st), 0u);
}

TEST_F(CanReaders, MessageCarryingK15AndOdometryServesOnlyK15) {
  Setting s;
  s.Signal(kK15, kK15Message, kHs1, 0, 2).Signal(kOdometry, kK15Message, kHs1, 8, 32);
  Configure(s);
  ASSERT_EQ(model_->RegisterK15Signal(kK15), 1u);
  ASSERT_EQ(model_->RegisterOdometrySignal(kOdometry), 1u);
  const HANDLE k15 = WatchSlot(model_->K15Record().dataEvent);
  const HANDLE odometry = WatchSlot(model_->DateTimeRecord().events[CAN_DT_ODOMETRY]);
  ASSERT_EQ(model_->StartReaderThread(CAN_BUS_HS1), 1u);
  Deliver("hs1", "18FF0A17#0111223344");
  EXPECT_TRUE(Signalled(k15));
  EXPECT_FALSE(Signalled(odometry));
}

TEST_F(CanReaders, FailedOrEmptyReadSetsNothing) {
  Configure(VehicleSetting());
  ASSERT_EQ(model_->RegisterK15Signal(kK15), 1u);
  const HANDLE data = WatchSlot(model_->K15Record().dataEvent);
  ASSERT_EQ(model_->StartReaderThread(CAN_BUS_HS1), 1u);
  std::vector<BYTE> bytes;

  // Every read fails: the message stays pending and the reader tries again.
  ASSERT_EQ(hu::RunControlCommand("j1939api fail 7 5 1 0"), "OK");
  InjectFrame("hs1", "18FF0A17#0100000000000000");
  ASSERT_TRUE(WaitUntil([] { return can_test::JournalCalls("j1939api", "7:read").size() >= 3; }));
  model_->BusLock(CAN_BUS_HS1).Enter();
  model_->BusLock(CAN_BUS_HS1).Leave();
  EXPECT_EQ(Value(kK15, &bytes, 1), TM_ERR_NO_DATA);
  EXPECT_FALSE(Signalled(data));

  // The next good read serves it.
  ASSERT_EQ(hu::RunControlCommand("j1939api clear"), "OK");
  ASSERT_TRUE(WaitUntil([&] { return Value(kK15, &bytes, 1) == TM_SUCCESS; }));
  EXPECT_EQ(bytes, std::vector<BYTE>{1});
  EXPECT_TRUE(Signalled(data));

  // A read of no bytes brings nothing either.
  Deliver("hs1", "18FF0A17#");
  EXPECT_FALSE(Signalled(data));
  EXPECT_EQ(Value(kK15, &bytes, 1), TM_SUCCESS);
  EXPECT_EQ(bytes, std::vector<BYTE>{1});
}

TEST_F(CanReaders, LongMessageOnAnIdentifierOfEightBytesLeavesItsFirstEight) {
  Configure(VehicleSetting());
  ASSERT_EQ(model_->StartReaderThread(CAN_BUS_HS1), 1u);
  Deliver("hs1", "18FF5017#0102030405060708090A0B0C0D0E0F1011121314");  // 20 bytes, one record
  std::vector<BYTE> bytes;
  EXPECT_EQ(Value(kWide, &bytes, 8), TM_SUCCESS);
  EXPECT_EQ(bytes, (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(CanReaders, ChannelThatDoesNotOpenEndsTheReaderWithoutItsStoppedFlag) {
  Configure(VehicleSetting());
  ASSERT_EQ(hu::RunControlCommand("j1939api fail 1 invalid"), "OK");
  ASSERT_EQ(model_->StartReaderThread(CAN_BUS_HS1), 1u);
  // Layer time: 20 s of host time at this program's scale of 10.
  EXPECT_EQ(WaitForSingleObject(model_->ReaderThread(CAN_BUS_HS1), 200000), WAIT_OBJECT_0);
  EXPECT_EQ(model_->ReaderParams(CAN_BUS_HS1).stopped.load(), 0u);
  EXPECT_TRUE(can_test::JournalCalls("j1939api", "4:wait").empty());
  // The stop finds no stopped flag: it fails with its line and keeps the handle.
  EXPECT_EQ(model_->StopReaderThread(CAN_BUS_HS1), 0u);
  EXPECT_EQ(CapturedLines(L"(CAN Module) ERROR - An error occurred while stopping the High Speed Bus 1 Daemon "
                          L"Thread.\r\n"),
            1u);
  EXPECT_NE(model_->ReaderThread(CAN_BUS_HS1), nullptr);
}

// A silent bus under manual time: the reader's line about every 5000 ms,
// and a stop that reaches it within its 6000 ms wait.
class CanSilentBus : public CanThreadsTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(CanSilentBus, WritesItsLineEvery5000MsAndStopsWithin6000) {
  const DWORD bus = GetParam();
  const std::wstring lines[] = {
      L"(CANModule) ERROR - High Speed 1 Thread - Timeout condition or an error occurred for this thread while "
      L"waiting on the registered messages.\r\n",
      L"(CANModule) ERROR - High Speed 2 Thread - Timeout condition or an error occurred for this thread while "
      L"waiting on the registered messages.\r\n",
      L"(CANModule) ERROR - Low Speed Thread - Timeout condition or an error occurred for this thread while waiting "
      L"on the registered messages.\r\n",
  };
  hu::ManualClock clock;
  Configure(VehicleSetting());
  ASSERT_EQ(model_->StartReaderThread(bus), 1u);
  ASSERT_TRUE(clock.Advance(0));  // the reader waits on its mailboxes
  ASSERT_TRUE(clock.Advance(4999));
  EXPECT_EQ(CapturedLines(lines[bus]), 0u);
  ASSERT_TRUE(clock.Advance(1));
  EXPECT_EQ(CapturedLines(lines[bus]), 1u);
  ASSERT_TRUE(clock.Advance(5000));
  EXPECT_EQ(CapturedLines(lines[bus]), 2u);

  // The stop clears the running flag; the reader sees it after its wait.
  ASSERT_TRUE(clock.Advance(1000));
  DWORD stopped = 0xFF;
  std::thread stopper([&] { stopped = model_->StopReaderThread(bus); });
  ASSERT_TRUE(WaitUntil([&] { return model_->ReaderParams(bus).running == 0; }));
  const DWORD start = GetTickCount();
  ASSERT_TRUE(clock.Advance(4000));
  stopper.join();
  EXPECT_EQ(stopped, 1u);
  EXPECT_EQ(GetTickCount() - start, 4000u);
  EXPECT_EQ(model_->ReaderThread(bus), nullptr);
  EXPECT_EQ(model_->ReaderParams(bus).started.load(), 0u);
  EXPECT_EQ(CapturedLines(lines[bus]), 3u);  // the last wait's line, then the end
}

INSTANTIATE_TEST_SUITE_P(EachBus, CanSilentBus, ::testing::Values(CAN_BUS_HS1, CAN_BUS_HS2, CAN_BUS_LS));

}  // namespace
