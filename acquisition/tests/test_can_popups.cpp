// The instrument-cluster popups as the cluster and the mission management
// see them: the frames on high-speed bus 1, the outcome events with their
// tokens, and the model's lines. Requests are given as the popup-
// notification module gives them (function 122).
#include "can_popup_fixture.h"

#include <tqv/sort_functions.h>

#include <cstring>

namespace {

using namespace can_popup_test;
using Outcome = OutcomeWaiter::Outcome;

const std::wstring kWaitingFor = L"(CANModule) INFO - Waiting for the indicator index #";

class CanPopups : public CanThreadsTest {
 protected:
  void SetUp() override {
    CanThreadsTest::SetUp();
    DeclareClusterMailbox(root_);
    Configure(PopupSetting());
    ASSERT_EQ(model_->RegisterK15Signal(kK15), 1u);
    ASSERT_EQ(model_->RegisterICAcknowledgeSignal(kPbIc), 1u);
    cluster_ = std::make_unique<FakeCluster>();
    ASSERT_TRUE(cluster_->Ready());
    outcomes_ = std::make_unique<OutcomeWaiter>();
  }
  void TearDown() override {
    if (model_) WhileBusesTalk(kTalkOnAllBuses, [&] { return model_->StopCANBusThreads(); });
    outcomes_.reset();
    cluster_.reset();
    CanThreadsTest::TearDown();
  }

  void Start() { ASSERT_EQ(model_->StartCANBusThreads(), 1u); }
  DWORD Send(const _tagICPopupInfoStruct& request) { return model_->SendICPopupRequest(&request); }

  // Shows seen so far of a popup index.
  size_t ShowsOf(DWORD popupIndex) const {
    size_t n = 0;
    for (const SeenFrame& f : cluster_->Requests()) {
      const ClusterRequest r = DecodeClusterRequest(f.data);
      n += r.request == 2 && r.popupIndex == popupIndex;
    }
    return n;
  }

  // Requests a new popup and waits until its text slot was programmed:
  // answers the popup index it got.
  DWORD Program(DWORD popupId, DWORD token, const std::string& text = "TEXT") {
    const size_t before = cluster_->Programs().size();
    EXPECT_EQ(Send(PopupRequest(popupId, token, text)), TM_SUCCESS);
    if (!cluster_->WaitFrames(kProgramId, before + 1)) {
      ADD_FAILURE() << "popup " << popupId << " was not programmed";
      return 0;
    }
    return ProgrammedIndex(cluster_->Programs()[before].data);
  }

  std::unique_ptr<FakeCluster> cluster_;
  std::unique_ptr<OutcomeWaiter> outcomes_;
  TestCreator creator_;
};

// The eight popups of the indicator table that fill the slots in the tests.
const DWORD kEightPopups[] = {905, 910, 920, 925, 930, 935, 940, 945};

// The slot the ninth popup takes: the eighth entry after the sort of the
// popups holding slots (arrival order, a repetition count each).
DWORD EvictedSlot(const std::vector<DWORD>& repetitions) {
  std::vector<_tagICPopupInfoStruct> popups;
  for (size_t i = 0; i < repetitions.size(); ++i) {
    _tagICPopupInfoStruct p = PopupRequest(kEightPopups[i], 0, "");
    p.textSlot = static_cast<DWORD>(i);
    p.repetitionCount = repetitions[i];
    popups.push_back(p);
  }
  SortPopupVector(&popups, 2);
  return popups[7].textSlot;
}

TEST_F(CanPopups, ShownPopupIsReportedAndHiddenAfterItsDisplayTime) {
  Start();
  cluster_->AnswerWith(FakeCluster::Answer::Acknowledge, 1);
  ASSERT_EQ(Send(PopupRequest(905, 0x1234, "ABC", 0, 20)), TM_SUCCESS);
  ASSERT_TRUE(outcomes_->WaitFor("Shown", 0x1234));

  // Text slot 0 programmed on message 149 (frame length 6, queued as 8
  // bytes), then the show on transmit mailbox 14: indicator 219, popup
  // index 1, display value 20 sent as 15.
  const std::vector<SeenFrame> programs = cluster_->Programs();
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(programs[0].data, (std::vector<BYTE>{0x01, 0x00, 'A', 'B', 'C', 0x00, 0xFF, 0xFF}));
  std::vector<SeenFrame> requests = cluster_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].data, (std::vector<BYTE>{0x16, 0xF0, 0x0E, 0x00, 0xDB, 0x10, 0x00, 0x00}));
  EXPECT_GT(requests[0].stampUs, programs[0].stampUs);
  EXPECT_EQ(CapturedLines(L"(CANModule) INFO - Waiting for the indicator index #219 and the popup index #1\r\n"), 1u);

  // The display time ends about 3000 ms after the show was queued: restore,
  // then "hidden" with the same token.
  ASSERT_TRUE(outcomes_->WaitFor("Hidden", 0x1234));
  ASSERT_TRUE(cluster_->WaitFrames(kClusterRequestId, 2));
  requests = cluster_->Requests();
  EXPECT_EQ(requests[1].data, (std::vector<BYTE>{0x04, 0xF0, 0x0E, 0x00, 0xDB, 0x10, 0x00, 0x00}));
  const uint64_t shownMs = (requests[1].stampUs - requests[0].stampUs) / 1000;
  EXPECT_GE(shownMs, 2000u);  // the show itself left 2 x 100 ms after its queueing
  EXPECT_LE(shownMs, 20000u);  // a loaded machine may make the hide late
  EXPECT_TRUE(WaitUntil([] { return CapturedLines(L"(CANModule) INFO - IC Context cleanup performed...\r\n") == 1; }));
  EXPECT_EQ(outcomes_->All(), (std::vector<Outcome>{{"Shown", 0x1234}, {"Hidden", 0x1234}}));
}

TEST_F(CanPopups, RefusedPopupFailsAndIsRestoredWithoutAHiddenReport) {
  Start();
  cluster_->AnswerWith(FakeCluster::Answer::Acknowledge, 0);
  ASSERT_EQ(Send(PopupRequest(905, 0x77, "ABC")), TM_SUCCESS);
  ASSERT_TRUE(outcomes_->WaitFor("Failed", 0x77));
  ASSERT_TRUE(cluster_->WaitFrames(kClusterRequestId, 2));
  EXPECT_EQ(DecodeClusterRequest(cluster_->Requests()[1].data).request, 0u);  // the restore
  // The receiver writes its line after it told the manager.
  EXPECT_TRUE(WaitUntil([] {
    return CapturedLines(
               L"(CANModule) INFO - New popup has not been shown on IC (Viz Failed as IC refused the "
               L"request) -> Indicator Index (Rcvd 219, Exp 219), Popup Index (Rcvd 1, Exp 1)\r\n") == 1;
  }));
  EXPECT_TRUE(WaitUntil([] {
    return CapturedLines(
               L"(CANModule) INFO - ICRW_ISC1 (FAILED_VIZ || POPUP_HIDE) - Message to restore the "
               L"Instrument Cluster Display has been sent successfully\r\n") == 1;
  }));
  // Well past the display time: nothing more.
  EXPECT_FALSE(outcomes_->WaitCount(2, 1500));
  EXPECT_EQ(outcomes_->All(), (std::vector<Outcome>{{"Failed", 0x77}}));
  EXPECT_EQ(cluster_->Requests().size(), 2u);
}

TEST_F(CanPopups, UnansweredPopupFailsAndIsHiddenAtTheEndOfItsDisplayTime) {
  Start();
  const struct {
    FakeCluster::Answer answer;
    DWORD token;
    size_t warnings;
  } rows[] = {
      {FakeCluster::Answer::None, 0x55, 0},
      // An answer for other indexes is logged and otherwise ignored.
      {FakeCluster::Answer::OtherIndexes, 0x66, 1},
  };
  size_t missing = 0;
  for (const auto& row : rows) {
    cluster_->AnswerWith(row.answer);
    ASSERT_EQ(Send(PopupRequest(905, row.token, "ABC")), TM_SUCCESS);
    ASSERT_TRUE(outcomes_->WaitFor("Failed", row.token)) << row.token;
    ASSERT_TRUE(outcomes_->WaitFor("Hidden", row.token)) << row.token;
    EXPECT_EQ(outcomes_->Of(row.token).size(), 2u) << row.token;
    ++missing;
    EXPECT_TRUE(WaitUntil([&] {
      return CapturedLines(
                 L"(CANModule) INFO - Communication missing on the IC side, popup has not been shown on "
                 L"IC\r\n") == missing;
    })) << row.token;
    EXPECT_EQ(CapturedLines(L"(CANModule) WARNING - Received an ACK message for a different Indicator Index (Rcvd "
                            L"220, Exp 219) or Popup Index (Rcvd 1, Exp 1)...\r\n"),
              row.warnings);
  }
  EXPECT_EQ(LinesWith(L"IndIndex #220 IndActvStat #1 PopupIndex #1 PopupActvStat #1 PopupAckStat #1"), 1u);
  for (const Outcome& o : outcomes_->All()) EXPECT_NE(o.event, "Shown");
}

// At the end of an unanswered popup's wait the receiver signals the
// sender's restore as well, after the sender has restored by itself; on a
// loaded machine that signal can still be set, or only arrive, when the
// next popup's show has been taken. It must not end that show: the next
// popup still fails and is hidden at the end of its own display time.
TEST_F(CanPopups, LateRestoreOfAnEarlierPopupLeavesTheNextShowRunning) {
  Start();
  cluster_->AnswerWith(FakeCluster::Answer::None);
  ASSERT_EQ(Send(PopupRequest(905, 0x55, "ABC")), TM_SUCCESS);
  ASSERT_TRUE(outcomes_->WaitFor("Failed", 0x55));
  ASSERT_TRUE(outcomes_->WaitFor("Hidden", 0x55));
  ASSERT_TRUE(cluster_->WaitFrames(kClusterRequestId, 2));  // show, restore

  ASSERT_EQ(Send(PopupRequest(910, 0x66, "DEF")), TM_SUCCESS);
  ASSERT_TRUE(cluster_->WaitFrames(kClusterRequestId, 3));  // its show
  // The receiver's restore signal of the first popup, arriving now: the
  // event still carries what the receiver gave it then.
  SetEvent(model_->PopupSender().events[IC_SENDER_RESTORE]);
  ASSERT_TRUE(outcomes_->WaitFor("Failed", 0x66));
  ASSERT_TRUE(outcomes_->WaitFor("Hidden", 0x66));
  EXPECT_EQ(outcomes_->Of(0x66).size(), 2u);
  // Each display ended by its time-out; no restore on request ran.
  EXPECT_TRUE(WaitUntil([] { return LinesWith(L"(CANModule) INFO - Communication missing on the IC side") == 2; }));
  EXPECT_EQ(LinesWith(L"ICRW_ISC1 (FAILED_VIZ || POPUP_HIDE)"), 0u);
}

// The end of one show's wait and the next show's wait for acknowledgement
// can both be pending when the receiver next looks (it was busy with a
// cluster message meanwhile): the end belongs to the earlier show and is
// handled first, so the next popup is not reported as never shown.
TEST_F(CanPopups, EndOfAnEarlierWaitPendingWithTheNextWaitEndsOnlyTheEarlierOne) {
  Start();
  cluster_->AnswerWith(FakeCluster::Answer::Acknowledge, 1);
  ASSERT_EQ(Send(PopupRequest(905, 0x31, "ABC")), TM_SUCCESS);
  ASSERT_TRUE(outcomes_->WaitFor("Shown", 0x31));
  ASSERT_TRUE(outcomes_->WaitFor("Hidden", 0x31));
  ASSERT_TRUE(WaitUntil([] { return LinesWith(kWaitingFor) == 1; }));
  // "Hidden" is reported before the sender clears the show's context; the
  // wait begun below must not find show 1's indexes still there.
  ASSERT_TRUE(WaitUntil([] { return LinesWith(L"(CANModule) INFO - IC Context cleanup performed...") == 1; }));

  // The receiver is held inside a cluster message's handling by its lock:
  // it takes the message set here, or it took one of the bus's first and
  // already waits for the lock (then it never takes this one).
  auto& events = model_->PopupReceiver().events;
  CanModelLock& lock = model_->ICAcknowledgeRecord().lock;
  lock.Enter();
  bool taken = false;
  for (int i = 0; i < 2000 && !taken; ++i) {
    SetEvent(events[IC_RECEIVER_PB_IC]);
    Sleep(1);
    taken = WaitForSingleObject(events[IC_RECEIVER_PB_IC], 0) == WAIT_TIMEOUT;
  }
  // ...while the sender ends the wait of show 1 and begins that of show 2.
  SetEventData(events[IC_RECEIVER_END_OF_WAIT], 1);
  SetEvent(events[IC_RECEIVER_END_OF_WAIT]);
  SetEventData(events[IC_RECEIVER_WAIT_ACK], 2);
  SetEvent(events[IC_RECEIVER_WAIT_ACK]);
  lock.Leave();

  ASSERT_TRUE(WaitUntil([] { return LinesWith(kWaitingFor) == 2; }));
  // A cluster message now is examined only while show 2 is still waited
  // for; the end of a wait would have been handled before it.
  const std::wstring examined = L"(CANModule) INFO - Detected values are:";
  const std::wstring missing = L"(CANModule) INFO - Communication missing on the IC side";
  const size_t before = LinesWith(examined);
  SetEvent(events[IC_RECEIVER_PB_IC]);
  ASSERT_TRUE(WaitUntil([&] { return LinesWith(examined) > before || LinesWith(missing) > 0; }));
  EXPECT_EQ(LinesWith(missing), 0u);
  EXPECT_EQ(LinesWith(examined), before + 1);
  EXPECT_EQ(outcomes_->All(), (std::vector<Outcome>{{"Shown", 0x31}, {"Hidden", 0x31}}));
}

TEST_F(CanPopups, OvertakingPopupRestoresTheShownOneFirst) {
  Start();
  cluster_->AnswerWith(FakeCluster::Answer::Acknowledge, 1);
  ASSERT_EQ(Send(PopupRequest(905, 0x101, "FIRST")), TM_SUCCESS);
  ASSERT_TRUE(outcomes_->WaitFor("Shown", 0x101));
  cluster_->AnswerWith(FakeCluster::Answer::None);
  ASSERT_EQ(Send(PopupRequest(910, 0x202, "SECOND")), TM_SUCCESS);
  ASSERT_TRUE(outcomes_->WaitFor("Hidden", 0x202));

  // Show of the first, its restore, then the show of the second.
  const std::vector<SeenFrame> requests = cluster_->Requests();
  ASSERT_GE(requests.size(), 3u);
  const ClusterRequest a = DecodeClusterRequest(requests[0].data), restore = DecodeClusterRequest(requests[1].data),
                       b = DecodeClusterRequest(requests[2].data);
  EXPECT_EQ(a.request, 2u);
  EXPECT_EQ(a.indicator, 219u);
  EXPECT_EQ(restore.request, 0u);
  EXPECT_EQ(restore.indicator, 219u);
  EXPECT_EQ(restore.popupIndex, 1u);
  EXPECT_EQ(b.request, 2u);
  EXPECT_EQ(b.indicator, 218u);
  EXPECT_EQ(b.popupIndex, 2u);
  EXPECT_EQ(CapturedLines(L"(CANModule) INFO - Overtaking scenario handled...reset message sent for previous "
                          L"popup\r\n"),
            1u);
  EXPECT_EQ(LinesWith(L"popup id 910 with token 514 is SCENARIO#4"), 1u);
  // The first popup gets nothing after its "shown".
  EXPECT_EQ(outcomes_->Of(0x101), (std::vector<Outcome>{{"Shown", 0x101}}));
}

TEST_F(CanPopups, TextSlotsAreGivenInArrivalOrderReusedBySortAndForgottenAtIgnitionOff) {
  Start();
  // Eight new popups take slots 0 to 7; a leading and a trailing no-break
  // space become spaces.
  for (DWORD i = 0; i < 8; ++i) {
    const std::string text = i == 0 ? "\xA0"
                                      "ABC\xA0"
                                    : std::string("P").append(std::to_string(i));  // GCC 12 misreads "P" + temporary
    ASSERT_EQ(Program(kEightPopups[i], 100 + i, text), i + 1) << i;
    const std::wstring mapped =
        hu::ms_wformat(L"(CANModule) INFO - Mapping created for the popup %d, assigned textslot is %d...\r\n",
                       static_cast<int>(kEightPopups[i]), static_cast<int>(i));
    EXPECT_TRUE(WaitUntil([&] { return CapturedLines(mapped) == 1; })) << i;
  }
  std::vector<BYTE> first = cluster_->Programs()[0].data;
  first.resize(8);
  EXPECT_EQ(first, (std::vector<BYTE>{0x01, 0x00, ' ', 'A', 'B', 'C', ' ', 0x00}));

  // A repeated identifier is shown from its slot without programming.
  const size_t showsBefore = ShowsOf(3);
  ASSERT_EQ(Send(PopupRequest(920, 200, "P2")), TM_SUCCESS);
  ASSERT_TRUE(WaitUntil([&] { return ShowsOf(3) > showsBefore; }));
  EXPECT_EQ(cluster_->Programs().size(), 8u);
  EXPECT_EQ(LinesWith(L"popup id 920 with token 200 is SCENARIO#"), 1u);

  // A ninth identifier (outside the indicator table) takes the slot the
  // sort puts eighth, counting the repetition, with its first 51 characters.
  const DWORD slot = EvictedSlot({1, 1, 2, 1, 1, 1, 1, 1});
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += static_cast<char>('A' + i % 26);
  ASSERT_EQ(Program(999, 300, sixty), slot + 1);
  std::vector<BYTE> expected = {static_cast<BYTE>(slot + 1), 0x00};
  for (int i = 0; i < 51; ++i) {
    if (i == 17 || i == 34) expected.push_back(0x0A);
    expected.push_back(static_cast<BYTE>(sixty[i]));
  }
  expected.push_back(0x00);
  EXPECT_EQ(cluster_->Programs()[8].data, expected);
  EXPECT_EQ(CapturedLines(hu::ms_wformat(L"(CANModule) INFO - Mapping created to %d\r\n", static_cast<int>(slot))), 1u);
  ASSERT_TRUE(WaitUntil([&] {
    for (const SeenFrame& f : cluster_->Requests()) {
      const ClusterRequest r = DecodeClusterRequest(f.data);
      if (r.request == 2 && r.popupIndex == slot + 1 && r.indicator == 4095) return true;
    }
    return false;
  }));

  // Ignition on, then off: every slot is forgotten, so a known popup is
  // programmed into slot 0 again.
  ASSERT_TRUE(InjectHere(hu::can::Bus::Hs1, "18FF0A17#01"));
  DWORD k15 = 0;
  ASSERT_TRUE(WaitUntil([&] { return model_->GetK15Status(&k15) == TM_SUCCESS && k15 == 1; }));
  ASSERT_TRUE(InjectHere(hu::can::Bus::Hs1, "18FF0A17#00"));
  ASSERT_TRUE(WaitUntil([] {
    return CapturedLines(
               L"(CANModule) INFO - K150FF Condition detected - IC Manager context restored and TX report "
               L"list cleared...\r\n") == 1;
  }));
  EXPECT_EQ(Program(930, 400, "AGAIN"), 1u);
}

TEST_F(CanPopups, FailedProgrammingFailsTheRequestAndFreesAReusedSlot) {
  Start();
  for (DWORD i = 0; i < 8; ++i) ASSERT_EQ(Program(kEightPopups[i], 100 + i), i + 1) << i;
  const DWORD slot = EvictedSlot({1, 1, 1, 1, 1, 1, 1, 1});

  // The driver refuses the next J1939 send: the programming of the ninth.
  ASSERT_EQ(hu::RunControlCommand("j1939api fail 16 5"), "OK");
  ASSERT_EQ(Send(PopupRequest(950, 900, "NINTH")), TM_SUCCESS);
  ASSERT_TRUE(outcomes_->WaitFor("Failed", 900));
  EXPECT_EQ(CapturedLines(L"(CANModule) ERROR - Encountered an error while sending the PB_ICPT_ISC1 message...\r\n"),
            1u);
  EXPECT_EQ(CapturedLines(L"(CANModule) ERROR - PB_ICPT_ISC1 - Cannot process the incoming request due to a previous "
                          L"error sending message...\r\n"),
            1u);
  EXPECT_EQ(cluster_->Programs().size(), 8u);

  // The slot it was given is free again: the next new popup takes it...
  ASSERT_EQ(Program(955, 901), slot + 1);
  EXPECT_EQ(CapturedLines(L"(CANModule) INFO - Found an available slot for the new popup...\r\n"), 9u);
  // ...and the failed one is programmed on its next request, not taken as
  // holding a slot.
  EXPECT_NE(Program(950, 902), 0u);
  EXPECT_EQ(LinesWith(L"popup id 950 with token 902 is SCENARIO#"), 1u);
  EXPECT_EQ(LinesWith(L"popup id 950 with token 902 is SCENARIO#1"), 0u);
  EXPECT_EQ(LinesWith(L"popup id 950 with token 902 is SCENARIO#2"), 0u);
}

TEST_F(CanPopups, EmptyTextProgramsAnEmptySlotNotThePreviousText) {
  Start();
  ASSERT_EQ(Program(905, 1, "A LONG TEXT THAT FILLS TWO LINES"), 1u);
  ASSERT_EQ(Program(910, 2, ""), 2u);
  std::vector<BYTE> empty = {0x02, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // frame length 3, queued as 8
  EXPECT_EQ(cluster_->Programs()[1].data, empty);
}

TEST_F(CanPopups, RefusedRequestsWakeNobodyAndOnlyTheLastPendingRequestIsHandled) {
  // The manager is held back until both requests are pending.
  creator_.Hold(&CANModel::ICPopupManagerThread);
  model_->SetObjectCreator(&creator_);
  Start();
  _tagICPopupInfoStruct notARequest = PopupRequest(905, 7, "X");
  notARequest.requestFlag = 0;
  EXPECT_EQ(Send(notARequest), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(model_->SendICPopupRequest(nullptr), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(Send(PopupRequest(905, 0xA1, "FIRST")), TM_SUCCESS);
  EXPECT_EQ(Send(PopupRequest(910, 0xA2, "SECOND")), TM_SUCCESS);
  creator_.Release();

  ASSERT_TRUE(outcomes_->WaitFor("Hidden", 0xA2));
  ASSERT_EQ(cluster_->Programs().size(), 1u);
  const std::vector<BYTE> program = cluster_->Programs()[0].data;
  EXPECT_EQ(std::string(program.begin() + 2, program.begin() + 8), std::string("SECOND"));
  EXPECT_EQ(LinesWith(L"(CANModule) INFO - Detected scenario"), 1u);
  EXPECT_EQ(LinesWith(L"popup id 910 with token 162 is SCENARIO#3"), 1u);
  EXPECT_TRUE(outcomes_->Of(0xA1).empty());
  EXPECT_TRUE(outcomes_->Of(7).empty());
}

TEST(PopupReportWait, WithoutAModelAnswersNotSent) {
  hu::DebugCapture::Start();
  DWORD sendTime = 77;
  EXPECT_EQ(GetTransmissionReportForTextSlotProgramming(nullptr, 0, &sendTime), 0u);
  EXPECT_EQ(sendTime, 77u);
  EXPECT_EQ(CapturedLines(L"(CANModule) ERROR - Invalid input pointer passed to "
                          L"GetTransmissionReportForTextSlotProgramming API\r\n"),
            1u);
  hu::DebugCapture::Stop();
}

// ---- function 123 ------------------------------------------------------------------------

class CanMissArc : public CanThreadsTest {
 protected:
  void SetUp() override {
    CanThreadsTest::SetUp();
    Setting s;
    s.Signal(kK15, kK15Message, kHs1, 0, 2)
        .Signal(kCard, kCardMessage, kHs1, 12, 2)
        .Message(kDriverId, kDriverIdMessage, kHs1, kDirectionIn, 24);
    Configure(s);
    ASSERT_EQ(model_->RegisterK15Signal(kK15), 1u);
    ASSERT_EQ(model_->RegisterDriverCardSignal(kCard), 1u);
    ASSERT_EQ(model_->RegisterDriverIDSignal(kDriverId), 1u);
    ASSERT_EQ(model_->StartCANBusThreads(), 1u);
  }
  void TearDown() override {
    if (model_) WhileBusesTalk(kTalkOnAllBuses, [&] { return model_->StopCANBusThreads(); });
    CanThreadsTest::TearDown();
  }
  // Puts a driver identification of 24 bytes (zero-padded) on the bus and
  // waits until the model holds it.
  void DriverId(const std::string& id) {
    std::string padded = id;
    padded.resize(24, '\0');
    std::string hex;
    for (unsigned char c : padded) hex += hu::ms_format("%02X", c);
    ASSERT_TRUE(InjectHere(hu::can::Bus::Hs1, "18FE6BEE#" + hex));
    ASSERT_TRUE(WaitUntil([&] {
      BYTE held[24] = {};
      return model_->GetDriverID(held, sizeof held) == TM_SUCCESS && std::memcmp(held, padded.data(), 24) == 0;
    }));
  }
};

TEST_F(CanMissArc, IgnitionCardAndIdentificationCutAtTheAsterisk) {
  EXPECT_EQ(model_->CheckMissArcConditions(nullptr), TM_ERR_MISSING_ARGUMENT);
  MissArcConditions record;
  ASSERT_TRUE(InjectHere(hu::can::Bus::Hs1, "0CFE6CEE#0010"));  // card inserted
  DWORD status = 0;
  ASSERT_TRUE(WaitUntil([&] { return model_->GetDriverCardStatus(&status) == TM_SUCCESS && status == 1; }));
  DriverId("1234567890123456*xyz");
  // No K15 state yet: the others are still filled in.
  EXPECT_EQ(model_->CheckMissArcConditions(&record), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(record.driverCardStatus, 1u);
  EXPECT_EQ(record.valid, 0u);
  ASSERT_TRUE(InjectHere(hu::can::Bus::Hs1, "18FF0A17#01"));
  ASSERT_TRUE(WaitUntil([&] { return model_->GetK15Status(&status) == TM_SUCCESS && status == 1; }));

  std::memset(&record, 0xEE, sizeof record);
  EXPECT_EQ(model_->CheckMissArcConditions(&record), TM_SUCCESS);
  EXPECT_EQ(record.k15Status, 1u);
  EXPECT_EQ(record.driverCardStatus, 1u);
  EXPECT_EQ(std::string(record.driverId), "1234567890123456");
  EXPECT_EQ(std::string(record.driverId + 17), "xyz");
  EXPECT_EQ(record.reserved, 0u);
  EXPECT_EQ(record.driverIdLength, 16u);
  EXPECT_EQ(record.valid, 1u);

  for (const char* id : {"12345678901234567890", "*234567890123456"}) {
    DriverId(id);
    EXPECT_EQ(model_->CheckMissArcConditions(&record), TM_ERR_GENERIC_ERROR) << id;
    EXPECT_EQ(record.valid, 0u) << id;
  }
}

}  // namespace
