// The transmit service and the writer, observed through the driver
// journals, the buses' sent frames (canbus dump --sent) and the
// transmission reports.
#include "can_threads_fixture.h"

#include <filesystem>

namespace {

using namespace can_threads_test;
using can_test::JournalCalls;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Journal lines of an ordinal that contain `part`.
size_t Calls(const std::string& standIn, const std::string& ordinal, const std::string& part = {}) {
  size_t n = 0;
  for (const std::string& c : JournalCalls(standIn, ordinal)) n += Has(c, part);
  return n;
}

class CanWriter : public CanThreadsTest {
 protected:
  void SetUp() override {
    CanThreadsTest::SetUp();
    // Transmit mailbox 14 writes 18FF8117 on high-speed bus 1.
    std::filesystem::create_directories(root_ / ".sim/can");
    std::ofstream(root_ / ".sim/can/j1939api.ini") << "[txmailbox]\n14=hs1:18FF8117\n";
    Configure(VehicleSetting());
    ASSERT_EQ(model_->WriterBusSet(), CAN_WRITER_BOTH);
  }

  // Queues a request and answers its identifier (0xFFFFFFFF when refused).
  DWORD Queue(DWORD message, const std::vector<BYTE>& data, DWORD mode = CAN_HS1_SEND,
              DWORD mailbox = CAN_NO_MAILBOX, DWORD delay = 0, DWORD disableDelay = 0) {
    DWORD id = 0xFFFFFFFF;
    const DWORD answer = model_->QueueTransmitRequest(message, data.data(), static_cast<DWORD>(data.size()), delay,
                                                      &id, mode, mailbox, disableDelay);
    EXPECT_EQ(answer, CAN_QUEUE_QUEUED) << message;
    return answer == CAN_QUEUE_QUEUED ? id : 0xFFFFFFFF;
  }

  // Waits for the request's report: its status, and its send time.
  DWORD Report(DWORD id, DWORD* sendTime = nullptr) {
    DWORD status = CAN_TX_NO_REPORT;
    EXPECT_TRUE(WaitUntil([&] { return (status = model_->GetTransmissionReport(id, sendTime)) != CAN_TX_NO_REPORT; }))
        << "request " << id;
    return status;
  }
};

const std::vector<BYTE> kEight = {1, 2, 3, 4, 5, 6, 7, 8};

TEST_F(CanWriter, SendsOnEachBusAndReportsTheSendTime) {
  ASSERT_EQ(model_->StartWriterThread(), 1u);
  const struct {
    DWORD message;
    DWORD mode;
    std::vector<BYTE> data;
    const char* standIn;
    const char* ordinal;
    const char* call;
    const char* bus;
    const char* sent;
  } rows[] = {
      {kOutHs1, CAN_HS1_SEND, kEight, "j1939api", "16:send", "bus=0 id=0x18FF8117 len=8 -> 0", "hs1",
       " hs1 18FF8117#0102030405060708 T\n"},
      // High-speed bus 2 sends whatever the mode.
      {kOutHs2, CAN_HS1_WRITE_ENABLE, {0xAA, 0xBB}, "j1939api", "16:send", "bus=1 id=0x18FF9000 len=2 -> 0", "hs2",
       " hs2 18FF9000#AABB T\n"},
      // A raw frame {identifier, 0, length, data} on the low-speed bus.
      {kOutLs, CAN_HS1_SEND, {1, 2, 3}, "dircan", "3:send", "id=0x3A0 len=3 -> 0", "ls", " ls 3A0#010203 T\n"},
  };
  for (const auto& row : rows) {
    const DWORD queued = GetTickCount();
    const DWORD id = Queue(row.message, row.data, row.mode);
    DWORD sendTime = 0;
    EXPECT_EQ(Report(id, &sendTime), CAN_TX_SENT) << row.call;
    EXPECT_LT(sendTime - queued, 0x80000000u) << "send time before the queue time: " << row.call;
    EXPECT_EQ(Calls(row.standIn, row.ordinal, row.call), 1u) << row.call;
    const can_test::ToolRun dump = can_test::RunTool("canbus", {"dump", row.bus, "--sent"});
    EXPECT_TRUE(Has(dump.output, row.sent)) << dump.output;
  }
  EXPECT_EQ(Calls("j1939api", "16:send"), 2u);
}

TEST_F(CanWriter, FailedSendIsReportedWithItsBusLine) {
  ASSERT_EQ(model_->StartWriterThread(), 1u);
  const struct {
    const char* inject;
    DWORD message;
    const wchar_t* line;
  } rows[] = {
      {"j1939api fail 16 5", kOutHs1, L"(CANModule) ERROR - An error occurred while sending message over channel HS 1\r\n"},
      {"j1939api fail 16 5", kOutHs2, L"(CANModule) ERROR - An error occurred while sending message over channel HS 2\r\n"},
      {"dircan fail 3 5", kOutLs, L"(CANModule) ERROR - An error occurred while sending message over channel LS\r\n"},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(hu::RunControlCommand(row.inject), "OK");
    EXPECT_EQ(Report(Queue(row.message, kEight)), CAN_TX_FAILED) << row.inject;
    EXPECT_EQ(CapturedLines(row.line), 1u) << row.inject;
  }
}

TEST_F(CanWriter, ChannelThatDidNotOpenFailsItsRequestsWithoutTheDriver) {
  // Both buses: the raw channel opens, the J1939 one does not, so the raw
  // one is closed again.
  ASSERT_EQ(hu::RunControlCommand("j1939api fail 1 invalid"), "OK");
  const size_t closed = Calls("dircan", "2:close");
  ASSERT_EQ(model_->StartWriterThread(), 1u);
  EXPECT_EQ(Report(Queue(kOutHs1, kEight)), CAN_TX_FAILED);
  EXPECT_EQ(Report(Queue(kOutLs, {1})), CAN_TX_FAILED);
  EXPECT_EQ(Calls("j1939api", "16:send"), 0u);
  EXPECT_EQ(Calls("dircan", "3:send"), 0u);
  EXPECT_EQ(Calls("dircan", "2:close"), closed + 1);
  EXPECT_EQ(CapturedLines(L"(CANModule) ERROR - An error occurred while sending message over channel HS 1\r\n"), 1u);
  EXPECT_EQ(CapturedLines(L"(CANModule) ERROR - An error occurred while sending message over channel LS\r\n"), 1u);
}

TEST_F(CanWriter, TransmitMailboxModes) {
  ASSERT_EQ(model_->StartWriterThread(), 1u);
  DWORD sendTime = 0;

  // Mode 2 sleeps the delay twice, mode 1 once.
  DWORD queued = GetTickCount();
  EXPECT_EQ(Report(Queue(kOutHs1, kEight, CAN_HS1_WRITE, kTxMailbox, 100), &sendTime), CAN_TX_SENT);
  EXPECT_GE(sendTime - queued, 200u);
  EXPECT_EQ(Calls("j1939api", "9:write", "mailbox=0xE len=8 -> 0 written=8"), 1u);
  EXPECT_EQ(Calls("j1939api", "17:switch"), 0u);
  EXPECT_TRUE(Has(can_test::RunTool("canbus", {"dump", "hs1", "--sent"}).output, "18FF8117#0102030405060708 T"));
  queued = GetTickCount();
  EXPECT_EQ(Report(Queue(kOutHs1, kEight, CAN_HS1_SEND, CAN_NO_MAILBOX, 100), &sendTime), CAN_TX_SENT);
  EXPECT_GE(sendTime - queued, 100u);

  // Mode 3: write, then switch the transmission on.
  EXPECT_EQ(Report(Queue(kOutHs1, kEight, CAN_HS1_WRITE_ENABLE, kTxMailbox)), CAN_TX_SENT);
  std::vector<std::string> calls = JournalCalls("j1939api");
  ASSERT_GE(calls.size(), 2u);
  EXPECT_TRUE(Has(calls[calls.size() - 2], "9:write")) << calls[calls.size() - 2];
  EXPECT_TRUE(Has(calls.back(), "17:switch")) << calls.back();
  EXPECT_TRUE(Has(calls.back(), "mailboxes=0xE on=1 2,2 -> 0")) << calls.back();

  // Mode 4: write, the delay before switching off, then off.
  EXPECT_EQ(Report(Queue(kOutHs1, kEight, CAN_HS1_WRITE_DISABLE, kTxMailbox, 0, 300), &sendTime), CAN_TX_SENT);
  EXPECT_GE(GetTickCount() - sendTime, 300u);  // the report is filed after switching off
  EXPECT_EQ(Calls("j1939api", "17:switch", "mailboxes=0xE on=0 2,2 -> 0"), 1u);

  // Failures: a switch-on fails the request, a switch-off does not, a write
  // fails it with its size and count.
  ASSERT_EQ(hu::RunControlCommand("j1939api fail 17 5"), "OK");
  EXPECT_EQ(Report(Queue(kOutHs1, kEight, CAN_HS1_WRITE_ENABLE, kTxMailbox)), CAN_TX_FAILED);
  EXPECT_EQ(CapturedLines(L"(CANModule) ERROR - Cannot enable message transmission...\r\n"), 1u);
  ASSERT_EQ(hu::RunControlCommand("j1939api fail 17 5"), "OK");
  EXPECT_EQ(Report(Queue(kOutHs1, kEight, CAN_HS1_WRITE_DISABLE, kTxMailbox)), CAN_TX_SENT);
  EXPECT_EQ(CapturedLines(L"(CANModule) ERROR - Cannot disable message transmission...\r\n"), 1u);
  ASSERT_EQ(hu::RunControlCommand("j1939api fail 9 87"), "OK");
  EXPECT_EQ(Report(Queue(kOutHs1, {1, 2, 3}, CAN_HS1_WRITE, kTxMailbox)), CAN_TX_FAILED);
  EXPECT_EQ(CapturedLines(L"(CANModule) ERROR - Cannot write data into message buffer using size 3. Amount of "
                          L"written bytes is 0\r\n"),
            1u);
}

TEST_F(CanWriter, MailboxModesWithoutMailboxSendNothingAndFileNoReport) {
  ASSERT_EQ(model_->StartWriterThread(), 1u);
  const DWORD silent[] = {
      Queue(kOutHs1, kEight, CAN_HS1_WRITE),
      Queue(kOutHs1, kEight, CAN_HS1_WRITE_ENABLE),
      Queue(kOutHs1, kEight, CAN_HS1_WRITE_DISABLE),
      Queue(kOutHs1, kEight, 7, kTxMailbox),  // no such mode
  };
  // Requests are served in queue order: once the last has its report, the
  // others were processed.
  EXPECT_EQ(Report(Queue(kOutHs1, kEight)), CAN_TX_SENT);
  for (DWORD id : silent) EXPECT_EQ(model_->GetTransmissionReport(id), CAN_TX_NO_REPORT) << id;
  EXPECT_EQ(Calls("j1939api", "9:write") + Calls("j1939api", "17:switch"), 0u);
  EXPECT_EQ(Calls("j1939api", "16:send"), 1u);
}

TEST_F(CanWriter, QueueAnswersAndDataSlotsComeBackAfterAPass) {
  const std::vector<BYTE> nine(9, 9), big(256, 1);
  const struct {
    const char* what;
    DWORD message;
    const BYTE* data;
    DWORD length;
    DWORD answer;
  } rows[] = {
      {"unknown message", 4711, kEight.data(), 8, CAN_QUEUE_UNKNOWN},
      {"9 bytes on an 8-byte message", kOutHs1, nine.data(), 9, CAN_QUEUE_ABOVE_MESSAGE},
      {"9 bytes on a 16-byte low-speed message", kOutLs16, nine.data(), 9, CAN_QUEUE_ABOVE_MESSAGE},
      {"256 bytes on a 300-byte message", kOutHs1Huge, big.data(), 256, CAN_QUEUE_TOO_LONG},
      {"no data", kOutHs1, nullptr, 8, CAN_QUEUE_REFUSED},
      {"no length", kOutHs1, kEight.data(), 0, CAN_QUEUE_REFUSED},
  };
  for (const auto& row : rows) {
    DWORD id = 0xABCD;
    EXPECT_EQ(model_->QueueTransmitRequest(row.message, row.data, row.length, 0, &id, CAN_HS1_SEND, CAN_NO_MAILBOX, 0),
              row.answer)
        << row.what;
    EXPECT_EQ(id, 0xABCDu) << row.what;
  }

  // No writer runs: the 33rd 8-byte request finds no free slot.
  for (DWORD i = 0; i < 32; ++i) EXPECT_EQ(Queue(kOutHs1, kEight), i);
  DWORD id = 0;
  EXPECT_EQ(model_->QueueTransmitRequest(kOutHs1, kEight.data(), 8, 0, &id, CAN_HS1_SEND, CAN_NO_MAILBOX, 0),
            CAN_QUEUE_REFUSED);
  EXPECT_EQ(model_->GetTransmissionReport(0), CAN_TX_NO_REPORT);

  // The writer serves the queue at the next request; afterwards every slot
  // is free again.
  ASSERT_EQ(model_->StartWriterThread(), 1u);
  EXPECT_EQ(Report(Queue(kOutHs1Long, nine)), CAN_TX_SENT);
  for (DWORD i = 0; i < 32; ++i) EXPECT_EQ(model_->GetTransmissionReport(i), CAN_TX_SENT) << i;
  for (DWORD i = 0; i < 32; ++i) EXPECT_EQ(Queue(kOutHs1, kEight), 33 + i);
  for (DWORD i = 0; i < 3; ++i) EXPECT_NE(Queue(kOutHs1Long, nine), 0xFFFFFFFFu);
  EXPECT_EQ(Report(67), CAN_TX_SENT);
  EXPECT_EQ(Calls("j1939api", "16:send", "id=0x18FF8017 len=9"), 4u);
}

}  // namespace
