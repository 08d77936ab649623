// The per-bus message list: record order per message, message count, the
// two kinds of numbers, copies that outlive their source, and a map that
// grows past its first buckets.
#include <acquisition/can_hash_list.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

// The width of 8 bits and the kind are the same for each record, so the tests tell records apart
// by signalNumber alone.
CanHighSpeedSignalRecord Record(DWORD number, WORD startBit) {
  CanHighSpeedSignalRecord r;
  r.signalNumber = number;
  r.startBit = startBit;
  r.kind = CAN_ENTRY_SIGNAL;
  BuildBitFieldDescriptor(startBit, 8, &r.descriptor);
  return r;
}

// The numbers 7, 3, 5 are added at start bits 16, 0 and 8, so a list that sorted its records by
// either one would put 3 first and fail the index checks.
TEST(CanHashList, SignalsComeBackInAddOrderAndOnlyNewMailboxesCount) {
  CCANHighSpeedHashList list;
  list.AddSignal(0x1000, Record(7, 16));
  EXPECT_EQ(list.GetMessageCount(), 1u);
  list.AddSignal(0x1000, Record(3, 0));
  list.AddSignal(0x1000, Record(5, 8));
  EXPECT_EQ(list.GetMessageCount(), 1u);
  list.AddSignal(0x1001, Record(9, 0));
  EXPECT_EQ(list.GetMessageCount(), 2u);

  CCANHighSpeedHashList::SignalList signals;
  ASSERT_TRUE(list.GetMessageSignals(0x1000, &signals));
  ASSERT_EQ(signals.size(), 3u);
  EXPECT_EQ(signals[0].signalNumber, 7u);
  EXPECT_EQ(signals[1].signalNumber, 3u);
  EXPECT_EQ(signals[2].signalNumber, 5u);
  // An unknown mailbox and a missing output list both answer false.
  EXPECT_FALSE(list.GetMessageSignals(0x2000, &signals));
  EXPECT_FALSE(list.GetMessageSignals(0x1000, nullptr));
  EXPECT_TRUE(list.HasMessage(0x1001));
  EXPECT_FALSE(list.HasMessage(0x1002));
}

TEST(CanHashList, WholeMessageNumberIsFoundButIsNoBitFieldSignal) {
  CCANLowSpeedHashList list;
  list.AddSignalMapping(101, CAN_ENTRY_MESSAGE, 0x2000, 2);
  list.AddSignalMapping(4, CAN_ENTRY_SIGNAL, 0x2001, 2);
  list.AddSignalMapping(4, CAN_ENTRY_SIGNAL, 0x2002, 2);  // the first entry of a number stays

  // flag starts at 7 so that a 0 afterwards must have been written by the call, which clears it
  // even when it answers false.
  DWORD flag = 7, mailbox = 0;
  EXPECT_FALSE(list.IsBitFieldSignal(101, &flag));
  EXPECT_EQ(flag, 0u);
  EXPECT_TRUE(list.FindMessageOfSignal(101, &mailbox));
  EXPECT_EQ(mailbox, 0x2000u);
  EXPECT_TRUE(list.IsBitFieldSignal(4, &flag));
  EXPECT_EQ(flag, 1u);
  EXPECT_TRUE(list.FindMessageOfSignal(4, &mailbox));
  EXPECT_EQ(mailbox, 0x2001u);
  // Unlike the flag, the mailbox of an unknown number is left as it was, so a caller must look at
  // the answer before using it.
  mailbox = 0x55;
  EXPECT_FALSE(list.FindMessageOfSignal(5, &mailbox));
  EXPECT_EQ(mailbox, 0x55u);
  flag = 7;
  EXPECT_FALSE(list.IsBitFieldSignal(5, &flag));
  EXPECT_EQ(flag, 0u);
}

TEST(CanHashList, CopyAnswersAsItsSourceDidAfterTheSourceIsGone) {
  auto source = std::make_unique<CCANHighSpeedHashList>();
  for (DWORD m = 0; m < 200; ++m) {  // well past the first 32 buckets
    source->AddSignal(0x1000 + m, Record(m, 0));
    source->AddSignal(0x1000 + m, Record(1000 + m, 8));
    source->AddSignalMapping(m, CAN_ENTRY_SIGNAL, 0x1000 + m, 0);
  }
  CCANHighSpeedHashList copy(*source);
  // The source is emptied and then destroyed, so a copy sharing its records or mappings would lose
  // them before the checks below.
  source->Clear();
  source.reset();

  EXPECT_EQ(copy.GetMessageCount(), 200u);
  for (DWORD m = 0; m < 200; ++m) {
    DWORD mailbox = 0;
    ASSERT_TRUE(copy.FindMessageOfSignal(m, &mailbox));
    EXPECT_EQ(mailbox, 0x1000 + m);
    CCANHighSpeedHashList::SignalList signals;
    ASSERT_TRUE(copy.GetMessageSignals(0x1000 + m, &signals));
    ASSERT_EQ(signals.size(), 2u);
    EXPECT_EQ(signals[1].signalNumber, 1000 + m);
  }
  // The identifier copy lists every mailbox once.
  std::vector<DWORD> mailboxes(200);
  ASSERT_TRUE(copy.CopyMessageMailboxes(mailboxes.data(), 200));
  EXPECT_EQ(std::set<DWORD>(mailboxes.begin(), mailboxes.end()).size(), 200u);
  // The room must hold the whole list: 199 places for 200 messages are refused. An empty list is
  // refused too, even with room for 200.
  EXPECT_FALSE(copy.CopyMessageMailboxes(mailboxes.data(), 199));
  EXPECT_FALSE(CCANHighSpeedHashList().CopyMessageMailboxes(mailboxes.data(), 200));
}

}  // namespace
