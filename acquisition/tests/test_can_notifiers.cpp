// The notifiers, observed as their users observe them: the named events by
// a waiter in another process, the decoded values through the getters, and
// their debug lines.
#include "can_threads_fixture.h"

#include <cstring>

namespace {

using namespace can_threads_test;

// The tests start only the threads they need. A test with another signal table calls Configure
// again before it registers anything.
class CanNotifiers : public CanThreadsTest {
 protected:
  void SetUp() override {
    CanThreadsTest::SetUp();
    Configure(VehicleSetting());
  }

  SYSTEMTIME DateTime() {
    SYSTEMTIME st{};
    EXPECT_EQ(model_->GetDateTime(&st), 1u);
    return st;
  }
};

TEST_F(CanNotifiers, IgnitionOnThenOffRaisesOneEventEach) {
  ASSERT_EQ(model_->RegisterK15Signal(kK15), 1u);
  const HANDLE popupK15Off = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  model_->SetPopupK15OffEvent(popupK15Off);
  ASSERT_EQ(model_->StartKeyNotifierThread(), 1u);
  ASSERT_EQ(model_->StartReaderThread(CAN_BUS_HS1), 1u);
  // The waiter has to be ready before frames arrive, or an event raised early could go unseen.
  EventWaiter waiter({"__KEYON_EVENT__", "__KEYOFF_EVENT__"});
  ASSERT_TRUE(waiter.Ready());
  DWORD status = 7;

  // K15 0 from the start (second byte changes, so the notifier is woken).
  Deliver("hs1", "18FF0A17#0001");
  // Off from the start is no change: no value is published, and the first line the waiter reports
  // below is the key-on event, so no key-off was raised either.
  EXPECT_EQ(model_->GetK15Status(&status), TM_ERR_NO_DATA);
  Deliver("hs1", "18FF0A17#0101");
  EXPECT_EQ(waiter.NextLine(), "__KEYON_EVENT__");
  EXPECT_TRUE(WaitUntil([&] { return model_->GetK15Status(&status) == TM_SUCCESS && status == 1; }));
  // The first byte carries K15, which is 1, 3 and 1 in these frames. None of them raises an event:
  // the next line is the key-off of the frame that follows.
  for (const char* frame : {"18FF0A17#0101", "18FF0A17#0301", "18FF0A17#0101"}) Deliver("hs1", frame);
  Deliver("hs1", "18FF0A17#0001");
  EXPECT_EQ(waiter.NextLine(), "__KEYOFF_EVENT__");
  EXPECT_EQ(waiter.NextLine(500), "");
  EXPECT_TRUE(WaitUntil([&] { return model_->GetK15Status(&status) == TM_SUCCESS && status == 0; }));
  // Ignition off also wakes the popup manager's K15-off handling.
  EXPECT_EQ(WaitForSingleObject(popupK15Off, 0), WAIT_OBJECT_0);

  EXPECT_EQ(model_->StopCANBusThreads(), 1u);
  EXPECT_EQ(model_->K15Record().thread, nullptr);
  EXPECT_EQ(model_->K15Record().dataEvent, nullptr);
  EXPECT_EQ(model_->ReaderThread(CAN_BUS_HS1), nullptr);
  EXPECT_EQ(model_->StopCANBusThreads(), 0u);  // nothing left to stop
  // Detached before the handle is closed, so the model does not keep a handle that no longer
  // exists.
  model_->SetPopupK15OffEvent(nullptr);
  CloseHandle(popupK15Off);
}

TEST_F(CanNotifiers, DriverCardAnnouncesItsFirstReadingAndThenOnlyChanges) {
  ASSERT_EQ(model_->RegisterDriverCardSignal(kCard), 1u);
  ASSERT_EQ(model_->StartDriverCardNotifierThread(), 1u);
  ASSERT_EQ(model_->StartReaderThread(CAN_BUS_HS2), 1u);
  EventWaiter waiter({"__DRVR_CARD_INSERTED_EVENT__", "__DRVR_CARD_NOT_INSERTED_EVENT__"});
  ASSERT_TRUE(waiter.Ready());
  DWORD status = 7;
  EXPECT_EQ(model_->GetDriverCardStatus(&status), TM_ERR_NO_DATA);

  Deliver("hs2", "0CFE6CEE#0000");  // card state in bits 12..13: 0
  // Unlike K15, the card is announced from its first reading on, even when that is 0.
  EXPECT_EQ(waiter.NextLine(), "__DRVR_CARD_NOT_INSERTED_EVENT__");
  Deliver("hs2", "0CFE6CEE#0000");
  // Bit 12 is bit 4 of the second byte, so 0x10 reads as 1 and 0x30 as 3. The repeated 0 before
  // this frame must raise nothing, or the next line would be a second not-inserted event.
  Deliver("hs2", "0CFE6CEE#0010");  // 1
  EXPECT_EQ(waiter.NextLine(), "__DRVR_CARD_INSERTED_EVENT__");
  Deliver("hs2", "0CFE6CEE#0030");  // 3, not available: nothing
  EXPECT_EQ(waiter.NextLine(500), "");
  // The 3 does not replace the stored state, which stays at 1.
  EXPECT_TRUE(WaitUntil([&] { return model_->GetDriverCardStatus(&status) == TM_SUCCESS && status == 1; }));
  EXPECT_EQ(model_->StopCANBusThreads(), 1u);
}

TEST_F(CanNotifiers, EveryDriverIdentificationFrameRaisesItsEvent) {
  ASSERT_EQ(model_->RegisterDriverIDSignal(kDriverId), 1u);
  // No notifier thread is started: the reader raises this event itself.
  ASSERT_EQ(model_->StartReaderThread(CAN_BUS_HS2), 1u);
  EventWaiter waiter({"__DRIVERIDCARDEVENT__"});
  ASSERT_TRUE(waiter.Ready());
  const std::string frame = "18FE6BEE#31323334353637383930313233343536";
  // The second frame is sent only after the first event was seen, since two settings of one event
  // close together can reach a waiter as one. Its bytes are the same, so the event follows each
  // frame and not a change.
  for (int i = 0; i < 2; ++i) {
    Deliver("hs2", frame);
    EXPECT_EQ(waiter.NextLine(), "__DRIVERIDCARDEVENT__") << i;
  }
  BYTE id[16] = {};
  EXPECT_EQ(model_->GetDriverID(id, sizeof id), TM_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id), 16), "1234567890123456");
  // One byte less than the 16 received: the copy is refused as a whole and the 0xEE bytes stay.
  BYTE shorter[15];
  std::memset(shorter, 0xEE, sizeof shorter);
  EXPECT_EQ(model_->GetDriverID(shorter, sizeof shorter), TM_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(shorter[0], 0xEE);
  EXPECT_EQ(model_->StopCANBusThreads(), 1u);
}

TEST_F(CanNotifiers, DateAndTimePartsAreScaledAndRounded) {
  ASSERT_EQ(model_->RegisterDateTimeSignal(kSeconds), 1u);
  ASSERT_EQ(model_->StartDateTimeNotifierThread(), 1u);
  ASSERT_EQ(model_->StartReaderThread(CAN_BUS_HS2), 1u);
  SYSTEMTIME st{};
  EXPECT_EQ(model_->GetDateTime(&st), 0u);

  // Seconds 7 x 0.25 = 1.75 -> 2; minutes 0 - 0.4 -> 0; hours 13; month 5;
  // day 60 x 0.25 = 15; year 39 + 1985 = 2024.
  Deliver("hs2", "18FEE6EE#07000D053C27");
  ASSERT_TRUE(WaitUntil([&] { return model_->GetDateTime(&st) == 1 && st.wYear == 2024; }));
  // The bytes run seconds, minutes, hours, month, day, year, with 0x3C for the 60 and 0x27 for the
  // 39 worked out above.
  EXPECT_EQ(st.wSecond, 2);
  EXPECT_EQ(st.wMinute, 0);
  EXPECT_EQ(st.wHour, 13);
  EXPECT_EQ(st.wMonth, 5);
  EXPECT_EQ(st.wDay, 15);
  EXPECT_EQ(st.wDayOfWeek, 0);
  EXPECT_EQ(st.wMilliseconds, 0);
  EXPECT_EQ(model_->StopCANBusThreads(), 1u);
}

TEST_F(CanNotifiers, DateTimeMessageWithHoursAndMinutesOnlyChangesThoseParts) {
  Setting s;
  s.Signal(kHours, kDateTimeMessage, kHs2, 0, 8, 8, 1000, 0, kTimeKindHours)   // 100 x 1000: held at 65535
      .Signal(kMinutes, kDateTimeMessage, kHs2, 8, 8, 8, 1, -100, kTimeKindMinutes)
      .Signal(77, kDateTimeMessage, kHs2, 16, 8);  // no part: skipped
  Configure(s);
  ASSERT_EQ(model_->RegisterDateTimeSignal(kHours), 1u);
  ASSERT_EQ(model_->StartDateTimeNotifierThread(), 1u);
  ASSERT_EQ(model_->StartReaderThread(CAN_BUS_HS2), 1u);
  SYSTEMTIME st{};
  // 0x64 is 100 and becomes 100000, above what a 16-bit SYSTEMTIME field holds; 0x82 is 130 and
  // gives 130 - 100 = 30 minutes.
  Deliver("hs2", "18FEE6EE#6482FF");
  ASSERT_TRUE(WaitUntil([&] { return model_->GetDateTime(&st) == 1 && st.wMinute == 30; }));
  EXPECT_EQ(st.wHour, 65535);
  // The fields are unsigned, so a sum of 0 means each of them is 0.
  EXPECT_EQ(st.wYear + st.wMonth + st.wDay + st.wSecond + st.wDayOfWeek + st.wMilliseconds, 0);
  Deliver("hs2", "18FEE6EE#0105FF");  // minutes 5 - 100: negative, held at 0
  // The wait is on the hour, 1 x 1000 = 1000, as the mark that this second message was decoded.
  ASSERT_TRUE(WaitUntil([&] { return model_->GetDateTime(&st) == 1 && st.wHour == 1000; }));
  EXPECT_EQ(st.wMinute, 0);
  EXPECT_EQ(model_->StopCANBusThreads(), 1u);
}

TEST_F(CanNotifiers, FieldsThatCannotBeCutOutLeaveTheirValuesAlone) {
  Setting s;
  s.Signal(kHours, kDateTimeMessage, kHs2, 0, 8, 8, 1, 0, kTimeKindHours)
      .Signal(kSeconds, kDateTimeMessage, kHs2, 80, 8, 8, 1, 5, kTimeKindSeconds)  // behind the 8 bytes
      .Signal(kFuel, kFuelMessage, kHs2, 0, 40);                                   // wider than 4 bytes
  Configure(s);
  ASSERT_EQ(model_->RegisterDateTimeSignal(kHours), 1u);
  ASSERT_EQ(model_->RegisterFuelLevelSignal(kFuel), 1u);
  // This thread decodes the fuel level as well as date and time, which is why no other notifier is
  // started.
  ASSERT_EQ(model_->StartDateTimeNotifierThread(), 1u);
  ASSERT_EQ(model_->StartReaderThread(CAN_BUS_HS2), 1u);
  Deliver("hs2", "18FEFC17#0102030405");
  Deliver("hs2", "18FEE6EE#0C");
  SYSTEMTIME st{};
  ASSERT_TRUE(WaitUntil([&] { return model_->GetDateTime(&st) == 1 && st.wHour == 12; }));
  // A second date-time message: the fuel event, pending before, was served
  // by then.
  Deliver("hs2", "18FEE6EE#0D");
  ASSERT_TRUE(WaitUntil([&] { return model_->GetDateTime(&st) == 1 && st.wHour == 13; }));
  EXPECT_EQ(st.wSecond, 0);  // not 0 x 1 + 5: the part was never decoded
  double fuel = 0;
  // The frame arrived but its 40-bit field was not decoded, so the getter answers as if none had
  // come.
  EXPECT_EQ(model_->GetFuelLevel(&fuel), TM_ERR_CAN_NO_VALID_VALUE);
  EXPECT_EQ(model_->StopCANBusThreads(), 1u);
}

TEST_F(CanNotifiers, OdometryFuelAndSpeedValuesWithTheirFirstValueLines) {
  // No date-time frame is sent in this test, but the thread that decodes odometry and fuel level
  // refuses to run without a declared date-time signal.
  ASSERT_EQ(model_->RegisterDateTimeSignal(kSeconds), 1u);
  ASSERT_EQ(model_->RegisterOdometrySignal(kOdometry), 1u);
  ASSERT_EQ(model_->RegisterFuelLevelSignal(kFuel), 1u);
  ASSERT_EQ(model_->RegisterVehicleSpeedSignal(kSpeed), 1u);
  ASSERT_EQ(model_->StartDateTimeNotifierThread(), 1u);
  ASSERT_EQ(model_->StartReaderThread(CAN_BUS_HS2), 1u);
  double odometry = 0, fuel = 0, speed = -1;
  CanOdometryFuelLevel both{};
  EXPECT_EQ(model_->GetOdometry(&odometry), TM_ERR_CAN_NO_VALID_VALUE);
  EXPECT_EQ(model_->GetFuelLevel(&fuel), TM_ERR_CAN_NO_VALID_VALUE);

  // Odometry raw x 5 + 3.
  Deliver("hs2", "18FEC1EE#E8030000");  // 1000
  ASSERT_TRUE(WaitUntil([&] { return model_->GetOdometry(&odometry) == TM_SUCCESS; }));
  // The field is little-endian: E8 03 00 00 is 0x3E8 = 1000, and 1000 x 5 + 3 = 5003.
  EXPECT_EQ(odometry, 5003.0);
  // With one value missing the call does not succeed, yet it fills the part it has, so the valid
  // flags tell what can be used.
  EXPECT_EQ(model_->GetOdometryAndFuelLevel(&both), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(both.odometryValid, 1u);
  EXPECT_EQ(both.odometry, 5003.0);
  EXPECT_EQ(both.fuelLevelValid, 0u);
  Deliver("hs2", "18FEC1EE#D0070000");  // 2000
  // The getter already succeeds with the first value, so the wait has to name the new one: 2000 x
  // 5 + 3 = 10003.
  ASSERT_TRUE(WaitUntil([&] { return model_->GetOdometry(&odometry) == TM_SUCCESS && odometry == 10003.0; }));

  // Fuel level raw x 0.4.
  Deliver("hs2", "18FEFC17#0064");  // 100
  ASSERT_TRUE(WaitUntil([&] { return model_->GetFuelLevel(&fuel) == TM_SUCCESS; }));
  EXPECT_EQ(fuel, 40.0);
  Deliver("hs2", "18FEFC17#00C8");  // 200
  ASSERT_TRUE(WaitUntil([&] { return model_->GetFuelLevel(&fuel) == TM_SUCCESS && fuel == 80.0; }));
  EXPECT_EQ(model_->GetOdometryAndFuelLevel(&both), TM_SUCCESS);
  EXPECT_EQ(both.fuelLevel, 80.0);

  // Vehicle speed raw / 256, on every frame.
  EXPECT_EQ(model_->GetVehicleSpeed(&speed), TM_SUCCESS);
  EXPECT_EQ(speed, 0.0);
  Deliver("hs2", "18FEF100#000032");  // 0x3200
  // Bytes 00 32 behind the first give 0x3200 = 12800, and 12800 / 256 = 50.
  ASSERT_TRUE(WaitUntil([&] { return model_->GetVehicleSpeed(&speed) == TM_SUCCESS && speed == 50.0; }));
  Deliver("hs2", "18FEF100#000064");  // 0x6400
  ASSERT_TRUE(WaitUntil([&] { return model_->GetVehicleSpeed(&speed) == TM_SUCCESS && speed == 100.0; }));

  // One first-value line each, with the raw value, whatever followed.
  size_t odometerLines = 0, fuelLines = 0;
  // The search is by keyword, so a line with another value would count too. Together with the
  // exact lines below it shows that the second frames logged nothing.
  for (const hu::DebugLine& l : hu::DebugCapture::Lines()) {
    odometerLines += l.text.find(L"ODOMETER") != std::wstring::npos;
    fuelLines += l.text.find(L"FUEL LEVEL") != std::wstring::npos;
  }
  EXPECT_EQ(odometerLines, 1u);
  EXPECT_EQ(fuelLines, 1u);
  // The lines carry the raw values 1000 and 100, not the scaled 5003 and 40.
  EXPECT_EQ(CapturedLines(L"<<<<<<<<<<<<<<<<<< ODOMETER ACQUIRED VALUE 1000 m >>>>>>>>>>>>>>>>>>\r\n"), 1u);
  EXPECT_EQ(CapturedLines(L"<<<<<<<<<<<<<<<<<< RAW FUEL LEVEL ACQUIRED VALUE 100 >>>>>>>>>>>>>>>>>>\r\n"), 1u);
  EXPECT_EQ(model_->StopCANBusThreads(), 1u);
}

// A getter answers a value only once it is decoded: read as fast as the
// frames arrive, on fresh models, a success never carries the zeros of a
// date (or value) whose bytes came in but were not decoded yet.
TEST_F(CanNotifiers, AValueIsAnsweredOnlyOnceDecoded) {
  for (int round = 0; round < 10; ++round) {
    // Each round needs a fresh configuration, as the gap between the arrival of the bytes and
    // their decoding matters here only for the first value.
    Configure(VehicleSetting());
    ASSERT_EQ(model_->RegisterDateTimeSignal(kSeconds), 1u);
    ASSERT_EQ(model_->RegisterOdometrySignal(kOdometry), 1u);
    ASSERT_EQ(model_->RegisterFuelLevelSignal(kFuel), 1u);
    ASSERT_EQ(model_->StartDateTimeNotifierThread(), 1u);
    ASSERT_EQ(model_->StartReaderThread(CAN_BUS_HS2), 1u);
    ASSERT_TRUE(InjectHere(hu::can::Bus::Hs2, "18FEE6EE#07000D053C27"));
    ASSERT_TRUE(InjectHere(hu::can::Bus::Hs2, "18FEC1EE#E8030000"));
    ASSERT_TRUE(InjectHere(hu::can::Bus::Hs2, "18FEFC17#0064"));
    bool date = false, odometer = false, fuel = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // There is no pause between reads, so a getter that answered too early could be caught with
    // zeros. The deadline ends the loop if a value does not come.
    while (!(date && odometer && fuel) && std::chrono::steady_clock::now() < deadline) {
      SYSTEMTIME st{};
      if (model_->GetDateTime(&st) == 1) {
        ASSERT_EQ(st.wYear, 2024) << "round " << round;
        date = true;
      }
      double value = 0;
      if (model_->GetOdometry(&value) == TM_SUCCESS) {
        ASSERT_EQ(value, 5003.0) << "round " << round;
        odometer = true;
      }
      if (model_->GetFuelLevel(&value) == TM_SUCCESS) {
        ASSERT_EQ(value, 40.0) << "round " << round;
        fuel = true;
      }
    }
    ASSERT_TRUE(date && odometer && fuel) << "round " << round;
    EXPECT_EQ(model_->StopCANBusThreads(), 1u);
  }
}

TEST_F(CanNotifiers, DateTimeNotifierRefusesToRunWithItsLines) {
  // No argument.
  CANModel::DateTimeNotifierThread(nullptr);
  EXPECT_EQ(CapturedLines(L"(CANModule) ERROR - DateTime daemon thread is not running anymore, as the input "
                          L"argument is NULL.\r\n"),
            1u);

  // No date-time signal declared: the thread ends at once, without its
  // stopped flag, so its stop fails.
  ASSERT_EQ(model_->StartDateTimeNotifierThread(), 1u);
  // The thread ends by itself here, but its handle stays in the record, which is why it can be
  // waited on.
  EXPECT_EQ(WaitForSingleObject(model_->DateTimeRecord().thread, 200000), WAIT_OBJECT_0);
  EXPECT_EQ(CapturedLines(L"(CANModule) ERROR - DateTime daemon thread is not running anymore, as the DT Signal "
                          L"has not been declared.\r\n"),
            1u);
  EXPECT_EQ(model_->StopDateTimeNotifierThread(), 0u);
  EXPECT_EQ(CapturedLines(L"(CAN Module) ERROR - An error occurred while stopping the DateTime Notifier Thread.\r\n"),
            1u);

  // Declared, but its message is not in the list of its bus.
  CANModel other;
  Setting s = VehicleSetting();
  other.Configure(s.Get());
  ASSERT_EQ(other.RegisterDateTimeSignal(kSeconds), 1u);
  // Changed after a successful registration, so the signal counts as declared but the look-up of
  // its message's signals finds nothing.
  other.DateTimeRecord().mailbox = 0x7777;
  ASSERT_EQ(other.StartDateTimeNotifierThread(), 1u);
  EXPECT_EQ(WaitForSingleObject(other.DateTimeRecord().thread, 200000), WAIT_OBJECT_0);
  EXPECT_EQ(CapturedLines(L"(CANModule) ERROR - DateTime daemon thread is not running anymore, as the sampling "
                          L"list is empty.\r\n"),
            1u);
  EXPECT_EQ(other.DateTimeRecord().stopped.load(), 0u);
}

}  // namespace
