// The driver-identification daemon in the real shell on manual time: CAN
// messages posted as the CAN presenter does, the CAN functions scripted on
// the placeholder CAN presenter, every publication seen by a recording
// subscriber.
#include <driver_id_presenter.h>

#include <filesystem>
#include <fstream>

#include "mission_fixture.h"

namespace missiontest {
namespace {

using tqvtest::Call;
using tqvtest::JournalEntry;

struct SentFrame {
  DWORD id;
  std::vector<BYTE> payload;
  DWORD length;
  DWORD fourth;
};

class DriverDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(shell_.Root() / "tmp");
    shell_.CanFunction(FX_CAN_GET_DRIVERCARDSTATUS, [this](CScriptedPresenter&, DWORD, LPARAM data) {
      *reinterpret_cast<DWORD*>(data) = cardInserted_;
      return cardStatusAnswer_.load();
    });
    shell_.CanFunction(FX_CAN_SEND_MESSAGE, [this](CScriptedPresenter&, DWORD, LPARAM data) {
      const auto* request = reinterpret_cast<const SignalValueRequest*>(data);
      const auto* bytes = static_cast<const BYTE*>(request->buffer);
      std::lock_guard<std::mutex> lock(sentLock_);
      sent_.push_back({request->id, std::vector<BYTE>(bytes, bytes + request->third), request->third, request->size});
      return TM_SUCCESS;
    });
    hu::placeholder::SetFunctionHook("XMLParserPresenter", FX_GETCONFIG_OFFBOARDARCHIVE,
                                     [](CScriptedPresenter&, DWORD, LPARAM data) {
                                       *reinterpret_cast<DWORD*>(data) = 1;
                                       return TM_SUCCESS;
                                     });
    shell_.Start();
  }

  // Waits for `count` deliveries of `message`, moving manual time on in
  // small steps meanwhile: a new driver may restart the mission, whose
  // pause runs on the main thread.
  bool WaitAdvancing(UINT message, size_t count) {
    for (int step = 0; step < 100; ++step) {
      if (shell_.WaitForDeliveries(message, count, 20)) return true;
      clock_.Advance(100);
    }
    return false;
  }
  // Key on with the card inserted: card events are taken from then on.
  void KeyOn() {
    const size_t before = Count(TM_INT_VKR_K15ON);
    shell_.CanEvent(TM_INT_CAN_KEYON);
    ASSERT_TRUE(WaitAdvancing(TM_INT_VKR_K15ON, before + 1));
  }
  void KeyOff() {
    const size_t before = Count(TM_INT_VKR_K15OFF);
    shell_.CanEvent(TM_INT_CAN_KEYOFF);
    ASSERT_TRUE(WaitAdvancing(TM_INT_VKR_K15OFF, before + 1));
  }
  // Delivers a driver identification and waits until the daemon handled
  // it: a card message posted after it is handled after it (the daemon
  // takes the driver-ID event first), so its 1646 marks the end.
  void DriverId(const std::string& frame) {
    shell_.CanFunction(FX_CAN_GET_DRIVERID, DriverIdFrame(frame));
    const size_t before = Count(TM_INT_DRIVERCARD_INSERTED);
    shell_.CanEvent(TM_INT_CAN_DRIVERIDCARD);
    shell_.CanEvent(TM_INT_CAN_DRIVERCARD_INSERTED);
    ASSERT_TRUE(WaitAdvancing(TM_INT_DRIVERCARD_INSERTED, before + 1));
  }

  size_t Count(UINT message) {
    const auto messages = MessagesOf(shell_.Deliveries());
    return static_cast<size_t>(std::count(messages.begin(), messages.end(), message));
  }
  std::vector<SentFrame> Sent() {
    std::lock_guard<std::mutex> lock(sentLock_);
    return sent_;
  }
  DWORD DriverNow(std::vector<BYTE>* bytes) {
    bytes->assign(40, 0xEE);
    SignalValueRequest request{0, bytes->data(), 0, 40};
    return CMainApplication::CallFunction(FX_DRIVERID_GET_DRIVERID, &request);
  }

  // What the scripted functions touch outlives the shell whose threads call them.
  hu::ManualClock clock_;
  std::atomic<DWORD> cardInserted_{1};
  std::atomic<DWORD> cardStatusAnswer_{TM_SUCCESS};
  std::mutex sentLock_;
  std::vector<SentFrame> sent_;
  MissionShell shell_;
};

TEST_F(DriverDaemon, KeyOnWithACardInsertedAnnouncesItAndRequestsTheDriver) {
  KeyOn();
  // The journal holds the subscriber's deliveries and the CAN functions in
  // the order they happened.
  std::vector<std::string> order;
  for (const JournalEntry& entry : hu::placeholder::Journal()) {
    if (entry.name == "CTQVPresenter" && entry.call == Call::Message &&
        (entry.id == TM_INT_KEYON || entry.id == TM_INT_DRIVERCARD_INSERTED || entry.id == TM_INT_VKR_K15ON)) {
      order.push_back(std::to_string(entry.id));
    }
    if (entry.name == "CCANPresenter" && entry.call == Call::Function && entry.id == FX_CAN_SEND_MESSAGE) {
      order.push_back("105");
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"1653", "1646", "105", "1681"}));
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].id, 1302u);  // 1200 + the "DriverRequest" message
  EXPECT_EQ(sent[0].payload, (std::vector<BYTE>{0x6B, 0xFE, 0x00}));
  EXPECT_EQ(sent[0].length, 3u);
  EXPECT_EQ(sent[0].fourth, 2000u);
  // Published from the daemon's thread, delivered on the main thread.
  for (const Delivery& delivery : shell_.Deliveries()) EXPECT_EQ(delivery.threadId, shell_.Shell().ShellThreadId());

  // No event for 60 s: the request goes out again.
  ASSERT_TRUE(clock_.Advance(60000));
  EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(DriverDaemon, ADummyDriverIsPublishedAsZerosAndServedAsADummy) {
  KeyOn();
  DriverId("*1234567*");
  EXPECT_EQ(tqvtest::CountDebugText(L"(DriverID_Module) INFO - Dummy Driver ID received at the CAN Layer\r\n"), 1u);
  const auto deliveries = shell_.Deliveries();
  ASSERT_EQ(Count(TM_INT_DRIVERID_CHANGED), 1u);
  for (const Delivery& delivery : deliveries) {
    if (delivery.message == TM_INT_DRIVERID_CHANGED) {
      EXPECT_EQ(delivery.value, 0u);  // all 40 bytes zero
    }
  }
  EXPECT_EQ(Count(TM_INT_VKR_DRIVERLOGIN), 0u);
  std::vector<BYTE> driver;
  EXPECT_EQ(DriverNow(&driver), TM_ERR_DUMMY_DRIVER);
  EXPECT_EQ(driver, std::vector<BYTE>(40, 0));
}

TEST_F(DriverDaemon, ARealDriverIsNewOnlyWhenItsIdentificationChanges) {
  KeyOn();
  DriverId("12345*rest");
  DriverId("12345*other");  // the same driver 1
  EXPECT_EQ(Count(TM_INT_DRIVERID_CHANGED), 1u);
  EXPECT_EQ(Count(TM_INT_VKR_DRIVERLOGIN), 1u);
  std::vector<BYTE> driver;
  EXPECT_EQ(DriverNow(&driver), TM_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(driver.data())), "12345");

  // A prefix of the previous identification, and the other way round.
  DriverId("1234*");
  DriverId("12345*");
  EXPECT_EQ(Count(TM_INT_DRIVERID_CHANGED), 3u);
  DriverId("no delimiter at all");
  EXPECT_EQ(Count(TM_INT_DRIVERID_CHANGED), 3u);

  // After key off and on the same driver counts as new again.
  KeyOff();
  KeyOn();
  DriverId("12345*");
  EXPECT_EQ(Count(TM_INT_DRIVERID_CHANGED), 4u);
  EXPECT_EQ(Count(TM_INT_VKR_DRIVERLOGIN), 4u);
}

TEST_F(DriverDaemon, CardMessagesAreIgnoredWhileTheCardStateIsUnknown) {
  // Between key off and key on.
  KeyOff();
  shell_.CanEvent(TM_INT_CAN_DRIVERCARD_INSERTED);
  shell_.CanEvent(TM_INT_CAN_DRIVERCARD_NOTINSERTED);
  KeyOn();  // the card check: one 1646, from the key on
  EXPECT_EQ(Count(TM_INT_DRIVERCARD_INSERTED), 1u);
  EXPECT_EQ(Count(TM_INT_DRIVERCARD_REMOVED), 0u);

  // After a key on whose card query failed, until the next key on.
  cardStatusAnswer_ = TM_ERR_NO_DATA;
  KeyOn();
  shell_.CanEvent(TM_INT_CAN_DRIVERCARD_NOTINSERTED);
  KeyOn();  // a marker that the card message was handled before
  EXPECT_EQ(Count(TM_INT_DRIVERCARD_REMOVED), 0u);
  cardStatusAnswer_ = TM_SUCCESS;
  cardInserted_ = 0;
  KeyOn();
  shell_.CanEvent(TM_INT_CAN_DRIVERCARD_NOTINSERTED);
  ASSERT_TRUE(WaitAdvancing(TM_INT_DRIVERCARD_REMOVED, 1));
  // Subscribers hear the removal before the mission presenter, whose
  // restart then pauses on the main thread: let it end before the stop.
  for (int step = 0; step < 10; ++step) clock_.Advance(100);
}

TEST_F(DriverDaemon, ANewDriverForwardsTheArchiveRequestAndTheFlagsAreReadOnce) {
  const auto archive = shell_.Root() / "tmp/MissionArchive/HTTPArchive.xml";
  std::filesystem::create_directories(archive.parent_path());
  std::ofstream(archive) << "<archive/>";
  KeyOn();
  DriverId("777*");
  EXPECT_FALSE(std::filesystem::exists(archive));
  EXPECT_EQ(tqvtest::CountDebugText(L"(DriverID_Module) INFO - Offboard Mission Archive successfully deleted.\r\n"),
            1u);
  EXPECT_EQ(tqvtest::CountDebugText(L"(DriverID_Module) INFO - Forwarding the Mission Archive Download request...\r\n"),
            1u);
  EXPECT_EQ(shell_.FunctionCalls("TxRxPresenter", FX_TXRX_SEND_MISSIONARCHIVE_REQUEST).size(), 1u);
  EXPECT_EQ(shell_.FunctionCalls("C_HMI_Presenter", FX_HMI_MISSARC_DRIVER_CHECK).size(), 1u);
  const size_t flagReads = shell_.FunctionCalls("XMLParserPresenter", FX_GETCONFIG_OFFBOARDARCHIVE).size();
  EXPECT_EQ(flagReads, 1u);

  DriverId("778*");
  EXPECT_EQ(shell_.FunctionCalls("XMLParserPresenter", FX_GETCONFIG_OFFBOARDARCHIVE).size(), flagReads);
  EXPECT_EQ(shell_.FunctionCalls("TxRxPresenter", FX_TXRX_SEND_MISSIONARCHIVE_REQUEST).size(), 2u);
}

TEST_F(DriverDaemon, AFailedFlagReadRefusesTheRequestAndIsRetriedNextTime) {
  // The telematic-services flag is read from the end-of-line block the
  // configuration needed; the archive flag is the one that fails.
  hu::placeholder::SetFunctionHook("XMLParserPresenter", FX_GETCONFIG_OFFBOARDARCHIVE,
                                   [](CScriptedPresenter&, DWORD, LPARAM) { return TM_ERR_GENERIC_ERROR; });
  KeyOn();
  DriverId("501*");
  DriverId("502*");
  const std::wstring refused =
      L"(DriverID_Module) ERROR - Check on 'telematic services flag' and 'offboard archive enable flag' failed. "
      L"Cannot proceed with the Download request for Mission Archive.\r\n";
  EXPECT_EQ(tqvtest::CountDebugText(refused), 2u);
  EXPECT_EQ(shell_.FunctionCalls("XMLParserPresenter", FX_GETCONFIG_OFFBOARDARCHIVE).size(), 2u);
  EXPECT_TRUE(shell_.FunctionCalls("TxRxPresenter", FX_TXRX_SEND_MISSIONARCHIVE_REQUEST).empty());
}

TEST(DriverPresenter, StopWithoutADaemonFails) {
  DriverIDPresenter presenter;
  EXPECT_EQ(presenter.HandleMessage(TM_INT_STOPMODULE, 0), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(presenter.HandleMessage(TM_INT_STARTMODULE, 0), TM_ERR_GENERIC_ERROR);  // not configured
}

}  // namespace
}  // namespace missiontest
