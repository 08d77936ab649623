// The CAN set-up against the real driver stand-ins, loaded by the model by
// name and bound by ordinal, read back from the stand-ins' journals:
// mailbox adds and their arguments, the writer bus set and transmit map,
// ignored rows, channels closed again, and the per-bus rollback rules.
#include "can_model_fixture.h"

#include <platform/debug.h>

#include <cstdlib>

namespace {

using can_model_test::CanModelTest;
using can_model_test::kHs1;
using can_model_test::kHs2;
using can_model_test::kLs;
using can_model_test::Setting;
using can_test::JournalCalls;

// Every channel an open handed out was closed again: the set-up keeps
// none (an open answered with the invalid channel needs no close).
void ExpectChannelsClosed() {
  // Only the number of opens and closes is compared, per library; the channels themselves are not
  // matched. A library that was never opened passes with zero on both sides.
  for (const char* lib : {"j1939api", "dircan"}) {
    size_t opened = 0;
    for (const std::string& open : JournalCalls(lib, "1:open")) {
      if (open.find("-> 0xFFFFFFFF") == std::string::npos) ++opened;
    }
    EXPECT_EQ(opened, JournalCalls(lib, "2:close").size()) << lib;
  }
}

class CanSetup : public CanModelTest {};

// Five signals make four adds: signal 2 shares identifier 0x7FF and its bus with signal 1, and
// signal 5 goes to the low-speed driver. That leaves three for j1939api, journalled in the order
// of the rows.
TEST_F(CanSetup, AddsOneMailboxPerMessageWithTheFirstEntrysFlagAndLength) {
  Setting s;
  s.Signal(1, 0x7FF, kHs1, 0, 8, 6)
      .Signal(2, 0x7FF, kHs1, 8, 8, 8)  // same message: no second add, its length not used
      .Signal(3, 0x800, kHs1)
      .Signal(4, 0x18FEF100, kHs2, 8, 16, 8)
      .Signal(5, 0x123, kLs);
  CANModel model;
  model.Configure(s.Get());
  ASSERT_EQ(model.GetLastError(), TM_SUCCESS);

  const std::vector<std::string> adds = JournalCalls("j1939api", "21:add");
  ASSERT_EQ(adds.size(), 3u);
  // 0x7FF is the largest identifier that fits the 11 standard bits, so ext is 0; 0x800, one
  // higher, must be added as extended. The length is 6 from signal 1, not 8 from signal 2.
  EXPECT_NE(adds[0].find("bus=0 id=0x7FF ext=0 len=6 -> 0"), std::string::npos) << adds[0];
  EXPECT_NE(adds[1].find("bus=0 id=0x800 ext=1 len=8 -> 0"), std::string::npos) << adds[1];
  EXPECT_NE(adds[2].find("bus=1 id=0x18FEF100 ext=1 len=8 -> 0"), std::string::npos) << adds[2];
  const std::vector<std::string> lsAdds = JournalCalls("dircan", "8:add");
  ASSERT_EQ(lsAdds.size(), 1u);
  EXPECT_NE(lsAdds[0].find("id=0x123 ext=0 zero=0 -> 0"), std::string::npos) << lsAdds[0];
  ExpectChannelsClosed();
}

// Answer 14 from the add does not fail the bus, unlike the 7 used in the rollback tests below, and
// both messages still appear in the list.
TEST_F(CanSetup, InjectedAlreadyPresentCountsAsAdded) {
  ASSERT_EQ(hu::RunControlCommand("j1939api fail 21 14"), "OK");
  Setting s;
  s.Signal(1, 0x18FEF100, kHs1).Signal(2, 0x0CF00400, kHs1);
  CANModel model;
  model.Configure(s.Get());
  EXPECT_EQ(model.GetLastError(), TM_SUCCESS);
  EXPECT_TRUE(model.IsConfigured());
  EXPECT_EQ(model.MessageList(CAN_BUS_HS1)->GetMessageCount(), 2u);
}

TEST_F(CanSetup, WriterBusSetFollowsTheBusesOfTheOutMessages) {
  const struct {
    const char* what;
    std::vector<LONG> outBuses;
    DWORD writer;
  } rows[] = {
      {"both kinds", {kHs1, kLs}, CAN_WRITER_BOTH},
      {"high-speed only", {kHs1, kHs2}, CAN_WRITER_HS},
      {"low-speed only", {kLs}, CAN_WRITER_LS},
      {"none", {}, CAN_WRITER_NONE},
  };
  for (const auto& row : rows) {
    Setting s;
    // This signal gives every row something to configure. It must not count towards the writer
    // set: the low-speed only row expects CAN_WRITER_LS although the signal is on high-speed bus
    // 1.
    s.Signal(1, 0x18FEF100, kHs1);
    LONG number = 148;
    // The transmit map is keyed by message number, so the number rises while the identifier stays
    // the same. With buses {kHs1, kLs} the numbers are 148 and 149, and the map holds two entries
    // for 0x18FF8117.
    for (LONG bus : row.outBuses) s.Message(number++, 0x18FF8117, bus, kDirectionOut);
    CANModel model;
    model.Configure(s.Get());
    ASSERT_EQ(model.GetLastError(), TM_SUCCESS) << row.what;
    EXPECT_EQ(model.WriterBusSet(), row.writer) << row.what;
    EXPECT_EQ(model.GetTransmitMessageMap().size(), row.outBuses.size()) << row.what;
  }
}

TEST_F(CanSetup, FirstOfTwoOutMessagesWithOneNumberStays) {
  Setting s;
  s.Signal(1, 0x18FEF100, kHs1)
      .Message(148, 0x18FF8117, kHs1, kDirectionOut, 8)
      .Message(148, 0x18FF0000, kLs, kDirectionOut, 4);
  CANModel model;
  model.Configure(s.Get());
  ASSERT_EQ(model.GetLastError(), TM_SUCCESS);
  const TransmitMessageMap& tx = model.GetTransmitMessageMap();
  ASSERT_EQ(tx.size(), 1u);
  const TransmitMessageEntry& entry = tx.at(148);
  EXPECT_EQ(entry.msgid, 0x18FF8117u);
  EXPECT_EQ(entry.busIndex, CAN_BUS_HS1);
  EXPECT_EQ(entry.msgLength, 8u);
  ASSERT_TRUE(entry.buffer);
  EXPECT_FALSE(entry.unusable);
  // The dropped second row is on the low-speed bus. Had its bus still been counted, the set would
  // be CAN_WRITER_BOTH.
  EXPECT_EQ(model.WriterBusSet(), CAN_WRITER_HS);
}

TEST_F(CanSetup, RowsOfAnUnknownBusAreIgnoredAndNothingElseFails) {
  Setting s;
  s.Signal(1, 0x18FEF100, 0).Signal(2, 0x18FEF100, 4).Message(101, 0x18FE6BEE, 7, kDirectionIn);
  CANModel model;
  model.Configure(s.Get());
  // The lists are not empty here, so the code differs from the one for an empty setting: all rows
  // were skipped and no message was left to register.
  EXPECT_EQ(model.GetLastError(), TM_ERR_CAN_CONFIGURATION_FAILED);
  EXPECT_FALSE(model.IsConfigured());
  EXPECT_TRUE(JournalCalls("j1939api", "21:add").empty());
  ExpectChannelsClosed();

  // Beside a good row they are skipped: one add, for the good row only.
  Setting t;
  t.Signal(1, 0x18FEF100, 9).Signal(2, 0x0CF00400, kHs2);
  CANModel other;
  other.Configure(t.Get());
  EXPECT_EQ(other.GetLastError(), TM_SUCCESS);
  // The journal covers both models of this test. The first one added nothing, so the single add
  // belongs to the second.
  EXPECT_EQ(JournalCalls("j1939api", "21:add").size(), 1u);
}

TEST_F(CanSetup, RowsThatDoNotFitTheirFieldsAreSkipped) {
  // Each row has one value out of range and is otherwise usable. If one of them were accepted, its
  // add would show in the journal.
  Setting s;
  s.Signal(1, 0x18FEF100, kHs1, 0, 8, 2000)   // longer than any bus message
      .Signal(2, 0x0CF00400, kHs1, -1, 8, 8)  // start bit cannot be held
      .Signal(3, 0x0CF00300, kHs1, 0, 70000, 8)
      .Message(101, 0x18FE6BEE, kHs1, kDirectionIn, -5);
  CANModel model;
  model.Configure(s.Get());
  EXPECT_EQ(model.GetLastError(), TM_ERR_CAN_CONFIGURATION_FAILED);
  EXPECT_TRUE(JournalCalls("j1939api", "21:add").empty());
}

TEST_F(CanSetup, MissingSettingOrEmptyListsAnswerTheirCodes) {
  CANModel model;
  model.Configure(nullptr);
  EXPECT_EQ(model.GetLastError(), TM_ERR_CAN_NO_CONFIGURATION);
  // Value initialisation leaves the settings zeroed, so this is a setting without rows, as opposed
  // to no setting at all. The same model is reused, and the second call must replace the first
  // error.
  CanManagerSettings empty{};
  model.Configure(&empty);
  EXPECT_EQ(model.GetLastError(), TM_ERR_CAN_EMPTY_CONFIGURATION);
  EXPECT_FALSE(model.IsConfigured());
}

TEST_F(CanSetup, FailedHighSpeedAddLogsRemovesTheMailboxesAddedBeforeAndFails) {
  // The last number picks the call that fails: adds one and two succeed and the third answers 7.
  // Two mailboxes are therefore there to take back.
  ASSERT_EQ(hu::RunControlCommand("j1939api fail 21 7 3"), "OK");
  hu::DebugCapture::Start();
  Setting s;
  s.Signal(1, 0x18FEF100, kHs1).Signal(2, 0x0CF00400, kHs1).Signal(3, 0x18FEE900, kHs1).Signal(4, 0x18FEC1EE, kHs1);
  CANModel model;
  model.Configure(s.Get());
  const std::vector<hu::DebugLine> lines = hu::DebugCapture::Lines();
  hu::DebugCapture::Stop();

  EXPECT_EQ(model.GetLastError(), TM_ERR_CAN_CONFIGURATION_FAILED);
  EXPECT_FALSE(model.IsConfigured());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text,
            L"(CANModule) ERROR - An error occurred trying to add a message to the mailbox. Returned error from driver "
            L"is 7.\r\n");
  const std::vector<std::string> adds = JournalCalls("j1939api", "21:add");
  const std::vector<std::string> removes = JournalCalls("j1939api", "22:remove");
  ASSERT_EQ(adds.size(), 3u);  // the fourth message is never tried
  ASSERT_EQ(removes.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    // The text after "mailbox=" (8 characters) is taken to the end of the line, so this relies on
    // the mailbox being the last item of an add entry. Removes are expected in the order of the
    // adds.
    const std::string mailbox = adds[i].substr(adds[i].find("mailbox=") + 8);
    EXPECT_NE(removes[i].find("mailbox=" + mailbox + " -> 0"), std::string::npos) << removes[i];
  }
  ExpectChannelsClosed();
}

// Rollback is per bus: a failure on high-speed bus 1 fails the whole configuration but does not
// undo the low-speed bus, which was already complete.
TEST_F(CanSetup, LowSpeedBusRegisteredBeforeAFailingBusKeepsItsMailboxes) {
  ASSERT_EQ(hu::RunControlCommand("j1939api fail 21 7"), "OK");
  Setting s;
  s.Signal(1, 0x123, kLs).Signal(2, 0x18FEF100, kHs1);
  CANModel model;
  model.Configure(s.Get());
  EXPECT_EQ(model.GetLastError(), TM_ERR_CAN_CONFIGURATION_FAILED);
  const std::vector<std::string> lsAdds = JournalCalls("dircan", "8:add");
  ASSERT_EQ(lsAdds.size(), 1u);
  EXPECT_TRUE(JournalCalls("dircan", "9:remove").empty());
  // The driver still holds it: adding (0x123, standard) again gives it back.
  const DircanChannel ch = dircan_.open(DIRCAN_OPEN_MODE);
  DWORD mailbox = 0;
  ASSERT_EQ(dircan_.add(ch.w0, ch.w1, 0x123, 0, 0, &mailbox), CAN_OK);
  EXPECT_NE(lsAdds[0].find("mailbox=" + hu::JournalHex(mailbox)), std::string::npos) << lsAdds[0];
  dircan_.close(ch.w0, ch.w1);
}

TEST_F(CanSetup, FailedRemoveGoesOnOnTheLowSpeedBusAndStopsOnAHighSpeedBus) {
  Setting three;
  three.Signal(1, 0x101, kLs).Signal(2, 0x102, kLs).Signal(3, 0x103, kLs);
  // The third add fails after two good ones, and the removes fail as well, so the count of remove
  // calls shows whether the rollback went on after its first failure.
  ASSERT_EQ(hu::RunControlCommand("dircan fail 8 5 3"), "OK");
  ASSERT_EQ(hu::RunControlCommand("dircan fail 9 87"), "OK");
  CANModel lowSpeed;
  lowSpeed.Configure(three.Get());
  EXPECT_EQ(lowSpeed.GetLastError(), TM_ERR_CAN_CONFIGURATION_FAILED);
  EXPECT_EQ(JournalCalls("dircan", "9:remove").size(), 2u);  // the first failed, the second was still tried

  Setting hs;
  hs.Signal(1, 0x101, kHs2).Signal(2, 0x102, kHs2).Signal(3, 0x103, kHs2);
  ASSERT_EQ(hu::RunControlCommand("j1939api fail 21 7 3"), "OK");
  ASSERT_EQ(hu::RunControlCommand("j1939api fail 22 87"), "OK");
  CANModel highSpeed;
  highSpeed.Configure(hs.Get());
  EXPECT_EQ(highSpeed.GetLastError(), TM_ERR_CAN_CONFIGURATION_FAILED);
  // Two mailboxes were waiting, as on the low-speed bus, but the first failed remove ends the
  // rollback and the second is never tried.
  EXPECT_EQ(JournalCalls("j1939api", "22:remove").size(), 1u);
}

TEST_F(CanSetup, LowSpeedOnlySettingFailsWhenDircanCannotOpen) {
  Setting s;
  s.Signal(1, 0x123, kLs);
  ASSERT_EQ(hu::RunControlCommand("dircan fail 1 invalid"), "OK");
  CANModel model;
  model.Configure(s.Get());
  EXPECT_EQ(model.GetLastError(), TM_ERR_CAN_CONFIGURATION_FAILED);
  // The refused open is left out of the count, so a close of the invalid channel would make this
  // fail.
  ExpectChannelsClosed();
}

TEST_F(CanSetup, MissingLibraryOrEntryCountsAsAChannelNotOpen) {
  Setting ls;
  ls.Signal(1, 0x123, kLs);
  Setting hs;
  hs.Signal(1, 0x18FEF100, kHs1);
  {
    // Hiding one entry of dircan is enough to fail a low-speed setting, while a high-speed setting
    // still succeeds because it does not depend on that library.
    setenv("HEADUNIT_HIDE_EXPORTS", "dircan:Dircan_AddMailbox", 1);
    CANModel lsModel;
    lsModel.Configure(ls.Get());
    EXPECT_EQ(lsModel.GetLastError(), TM_ERR_CAN_CONFIGURATION_FAILED);
    CANModel hsModel;
    hsModel.Configure(hs.Get());
    EXPECT_EQ(hsModel.GetLastError(), TM_SUCCESS);
    unsetenv("HEADUNIT_HIDE_EXPORTS");
  }
  setenv("HEADUNIT_HIDE_LIBRARIES", "j1939api", 1);
  CANModel hsModel;
  hsModel.Configure(hs.Get());
  // The environment belongs to the whole process, so a variable left set would also hide the
  // library from tests that run later.
  unsetenv("HEADUNIT_HIDE_LIBRARIES");
  EXPECT_EQ(hsModel.GetLastError(), TM_ERR_CAN_CONFIGURATION_FAILED);
}

}  // namespace
