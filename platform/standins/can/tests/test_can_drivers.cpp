// The driver stand-ins as their callers see them: j1939api and dircan
// loaded by name and bound by ordinal, frames from the canbus tool running
// as another process, mailbox matching and answers, injected answers and
// the journals, waits on the layer clock.
#include "can_test_support.h"

#include <canbus/canbus.h>
#include <platform/sim.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using can_test::JournalCalls;
using can_test::RunTool;

// Fixture for the tests below: each gets its own device root, both driver libraries loaded and
// bound, and one open j1939api channel in handle_. A test that needs a dircan channel opens and
// closes it itself. Frames come in through InjectText from this process or through the canbus tool
// from another one.
class CanDrivers : public ::testing::Test {
 protected:
  // The bindings are checked before the first call, since open goes through one of those pointers.
  // A fatal failure here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(j1939_.complete());
    ASSERT_TRUE(dircan_.complete());
    handle_ = j1939_.open(J1939_OPEN_MODE);
    ASSERT_TRUE(CanChannelUsable(handle_));
  }
  // Closes whatever handle_ holds by then, so a test that closes and reopens the channel must
  // store the new handle there.
  void TearDown() override { j1939_.close(handle_); }

  // Adds a high-speed mailbox and returns its number, with the extended flag derived from the
  // identifier. The check is an EXPECT because gtest's ASSERT macros return without a value and so
  // need a void function; after a failure the test goes on with whatever number was written.
  DWORD AddHs(DWORD bus, DWORD id, WORD length = 8) {
    DWORD mailbox = 0;
    EXPECT_EQ(j1939_.add(handle_, bus, id, CanIdentifierIsExtended(id), length, &mailbox), CAN_OK);
    return mailbox;
  }
  // Puts one frame, written as identifier#hexbytes, on the named bus from the test process. The
  // bus must be a name ParseBus knows, as its optional is dereferenced directly. An ASSERT that
  // fails here ends only this helper; the calling test carries on.
  static void InjectText(const char* bus, const char* frame) {
    hu::can::FrameText f;
    std::string reason;
    ASSERT_TRUE(hu::can::ParseFrameText(frame, &f, &reason)) << reason;
    ASSERT_TRUE(hu::can::Inject(*hu::can::ParseBus(bus), f));
  }
  // Reads a mailbox into a buffer of the longest message size, so no added length can be too large
  // for it. An empty vector means either a refused read or a message cut to zero bytes; pass
  // `answer` to tell the two apart.
  std::vector<BYTE> ReadHs(DWORD mailbox, DWORD* answer = nullptr) {
    BYTE buf[CAN_MAX_MESSAGE_LENGTH] = {};
    WORD length = 0;
    const DWORD r = j1939_.read(handle_, mailbox, buf, 0, &length);
    if (answer) *answer = r;
    return r == CAN_OK ? std::vector<BYTE>(buf, buf + length) : std::vector<BYTE>{};
  }

  // Must stay the first member: members are constructed in order and destroyed in reverse, so the
  // root exists before the libraries load and outlives their unloading.
  hu::TempDeviceRoot root_;
  can_test::J1939 j1939_;
  can_test::Dircan dircan_;
  DWORD handle_ = 0;
};

TEST_F(CanDrivers, FrameInjectedByAnotherProcessWakesTheWaitWithItsIndexAndMailbox) {
  const DWORD speed = AddHs(0, 0x18FEF100);
  const DWORD engine = AddHs(0, 0x0CF00400);
  EXPECT_GE(speed, 0x1000u);  // mailboxes are not small indexes
  EXPECT_NE(speed, engine);

  // The order matters: the wait answers an index into this array, so the engine mailbox is index
  // 1.
  const DWORD mailboxes[] = {speed, engine};
  DWORD out = 0;
  // A start value that is none of the expected answers shows whether the wait has returned. It is
  // atomic because the waiter thread writes it.
  std::atomic<DWORD> answer{0xDEAD};
  std::thread waiter([&] { answer = j1939_.wait(handle_, mailboxes, 2, &out, 20000); });
  // Gives the waiter time to block, so that the frame really has to wake it. If the thread is slow
  // the result is the same, since a pending message answers a wait at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const can_test::ToolRun run = RunTool("canbus", {"inject", "hs1", "0CF00400#1122334455667788"});
  waiter.join();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(answer.load(), 1u);
  EXPECT_EQ(out, engine);
  EXPECT_EQ(ReadHs(engine), (std::vector<BYTE>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  // The read cleared "new": nothing pending now, the last message stays.
  EXPECT_EQ(j1939_.wait(handle_, mailboxes, 2, nullptr, 0), CAN_WAIT_TIMEOUT);
  // Reading again still succeeds: a read clears only the pending state, while the message stays
  // until a newer one replaces it.
  EXPECT_EQ(ReadHs(engine).size(), 8u);
}

TEST_F(CanDrivers, OwnSendIsNotDeliveredToOwnMailboxButShowsInTheSentDump) {
  const DWORD mailbox = AddHs(0, 0x18FF8117);
  const BYTE data[] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(j1939_.send(handle_, 0, 0x18FF8117, data, 8), CAN_OK);
  // Uses a real 200 ms rather than a poll, so that a frame wrongly delivered by the receive thread
  // has time to show up.
  EXPECT_EQ(j1939_.wait(handle_, &mailbox, 1, nullptr, 200), CAN_WAIT_TIMEOUT);
  DWORD answer = 0;
  ReadHs(mailbox, &answer);
  // The read confirms the time-out: the mailbox has never taken a message, so its own send was not
  // stored silently either.
  EXPECT_EQ(answer, CAN_ERR_NOTHING_RECEIVED);

  const can_test::ToolRun dump = RunTool("canbus", {"dump", "hs1", "--sent"});
  EXPECT_EQ(dump.exitCode, 0);
  // The text is the tail of a CandumpLine: bus, eight-digit identifier, data and the T of a sent
  // record. The search starts after the time stamp, which differs on each run.
  EXPECT_NE(dump.output.find(" hs1 18FF8117#0102030405060708 T\n"), std::string::npos) << dump.output;

  // An injected frame reaches every process, the injecting one included.
  InjectText("hs1", "18FF8117#AA");
  EXPECT_EQ(j1939_.wait(handle_, &mailbox, 1, nullptr, 20000), 0u);
  EXPECT_EQ(ReadHs(mailbox), std::vector<BYTE>{0xAA});
  // The sent dump is unchanged by the injection, because an injected record does not count as
  // sent.
  EXPECT_EQ(RunTool("canbus", {"dump", "hs1", "--sent"}).output, dump.output);
}

TEST_F(CanDrivers, FrameArrivingWhileNoChannelIsOpenIsReadAfterALaterOpen) {
  // The mailbox is added through the first channel but used through the second: its number and its
  // messages outlive the close.
  const DWORD mailbox = AddHs(1, 0x18FEC1EE);
  ASSERT_EQ(j1939_.close(handle_), CAN_OK);
  // RunTool returns only when the tool has ended, so the frame is on the bus before the channel is
  // opened again.
  ASSERT_EQ(RunTool("canbus", {"inject", "hs2", "18FEC1EE#0A0B"}).exitCode, 0);
  handle_ = j1939_.open(J1939_OPEN_MODE);
  DWORD out = 0;
  EXPECT_EQ(j1939_.wait(handle_, &mailbox, 1, &out, 20000), 0u);
  EXPECT_EQ(out, mailbox);
  EXPECT_EQ(ReadHs(mailbox), (std::vector<BYTE>{0x0A, 0x0B}));
}

TEST_F(CanDrivers, ReadAnswers11BeforeAnyFrameAndCutsLongerMessagesToTheAddedLength) {
  const DWORD shortBox = AddHs(0, 0x18FEE900, 4);
  const DWORD longBox = AddHs(0, 0x18FECA00, 56);
  DWORD answer = 0;
  ReadHs(shortBox, &answer);
  EXPECT_EQ(answer, CAN_ERR_NOTHING_RECEIVED);
  InjectText("hs1", "18FEE900#0102030405060708");
  // Two hex digits make one byte, so 112 times '5' gives 56 bytes of 0x55, exactly the added
  // length.
  InjectText("hs1", ("18FECA00#" + std::string(112, '5')).c_str());
  const DWORD both[] = {shortBox, longBox};
  // Both frames went to the same bus, so they arrive in the order injected and the short mailbox,
  // index 0, answers first. Reading it clears its pending state, which lets the second wait answer
  // index 1.
  EXPECT_EQ(j1939_.wait(handle_, both, 2, nullptr, 20000), 0u);
  EXPECT_EQ(ReadHs(shortBox), (std::vector<BYTE>{1, 2, 3, 4}));
  EXPECT_EQ(j1939_.wait(handle_, both, 2, nullptr, 20000), 1u);
  EXPECT_EQ(ReadHs(longBox), std::vector<BYTE>(56, 0x55));

  DWORD lsBox = 0;
  // A dircan channel is a pair of words, and both are passed to each call that uses it.
  const DircanChannel ch = dircan_.open(DIRCAN_OPEN_MODE);
  ASSERT_EQ(dircan_.add(ch.w0, ch.w1, 0x123, 0, 0, &lsBox), CAN_OK);
  EXPECT_GE(lsBox, 0x2000u);
  InjectText("ls", "123#0102030405060708");
  BYTE buf[16] = {};
  WORD length = 0;
  EXPECT_EQ(dircan_.wait(ch.w0, ch.w1, &lsBox, 1, nullptr, 20000), 0u);
  EXPECT_EQ(dircan_.read(ch.w0, ch.w1, lsBox, buf, 0, &length), CAN_OK);
  EXPECT_EQ(length, 8);
  dircan_.close(ch.w0, ch.w1);
}

TEST_F(CanDrivers, MailboxAddedWithEightOrLessKeepsATransportMessageWhole) {
  // Three added lengths against longer messages: 8 keeps all 14 bytes, 4 cuts a frame of 8 to 4,
  // and 10 cuts a message of 12 to 10. An added length of 8 or less therefore does not bound what
  // a read returns; the buffer must have room for the longest message.
  const DWORD dm1 = AddHs(1, 0x18FECA21, 8);
  const DWORD four = AddHs(1, 0x18FECB21, 4);
  const DWORD wide = AddHs(1, 0x18FECC21, 10);
  InjectText("hs2", "18FECA21#0102030405060708090A0B0C0D0E");  // 14 bytes, one record
  EXPECT_EQ(j1939_.waitOne(handle_, dm1, 20000), 0u);
  EXPECT_EQ(ReadHs(dm1), (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  // A frame of 8 is cut as before, and so is every message of a mailbox
  // added with more than 8.
  InjectText("hs2", "18FECB21#0102030405060708");
  EXPECT_EQ(j1939_.waitOne(handle_, four, 20000), 0u);
  EXPECT_EQ(ReadHs(four), (std::vector<BYTE>{1, 2, 3, 4}));
  InjectText("hs2", "18FECC21#0102030405060708090A0B0C");
  EXPECT_EQ(j1939_.waitOne(handle_, wide, 20000), 0u);
  EXPECT_EQ(ReadHs(wide), (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // The longest message a record carries arrives whole.
  std::string longest = "18FECA21#";
  // Each pass appends two hex digits, one byte, so the frame text carries exactly
  // CAN_MAX_MESSAGE_LENGTH bytes.
  for (int i = 0; i < CAN_MAX_MESSAGE_LENGTH; ++i) longest += "5A";
  InjectText("hs2", longest.c_str());
  EXPECT_EQ(j1939_.waitOne(handle_, dm1, 20000), 0u);
  EXPECT_EQ(ReadHs(dm1), std::vector<BYTE>(CAN_MAX_MESSAGE_LENGTH, 0x5A));
}

TEST_F(CanDrivers, WaitOneAnswersAPendingMessageTimeOutAndUnknownMailbox) {
  const DWORD mailbox = AddHs(0, 0x18FEC1EE);
  // A time-out of 0 polls: it answers at once whether a message is pending, and does not clear it.
  EXPECT_EQ(j1939_.waitOne(handle_, mailbox, 0), CAN_WAIT_TIMEOUT);
  InjectText("hs1", "18FEC1EE#0102030405060708");
  EXPECT_EQ(j1939_.waitOne(handle_, mailbox, 20000), 0u);
  EXPECT_EQ(j1939_.waitOne(handle_, mailbox, 0), 0u);  // still unread
  EXPECT_EQ(ReadHs(mailbox).size(), 8u);
  EXPECT_EQ(j1939_.waitOne(handle_, mailbox, 0), CAN_WAIT_TIMEOUT);
  EXPECT_EQ(j1939_.waitOne(handle_, 0x7777, 0), CAN_WAIT_FAILED);
  EXPECT_EQ(j1939_.waitOne(0x7777, mailbox, 0), CAN_WAIT_FAILED);
  const std::vector<std::string> calls = JournalCalls("j1939api", "3:waitone");
  // Counts the six calls above, the two refused ones included. The list is taken before the second
  // channel's wait, which would add another line.
  ASSERT_EQ(calls.size(), 6u);
  // Closing the channel ends a wait on it, which fails.
  const DWORD other = j1939_.open(J1939_OPEN_MODE);
  // Starts at 0, which differs from CAN_WAIT_FAILED, so the final check passes only if the waiter
  // stored its answer.
  std::atomic<DWORD> answer{0};
  // With INFINITE only the close can end this wait; without that the join below would hang. It
  // runs on a second channel so that handle_ stays open for TearDown.
  std::thread waiter([&] { answer = j1939_.waitOne(other, mailbox, INFINITE); });
  // Usually in its wait by then; the answer is the same if not.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(j1939_.close(other), CAN_OK);
  waiter.join();
  EXPECT_EQ(answer.load(), CAN_WAIT_FAILED);
  // calls[1] is the second waitone, the one with 20000 ms that found the injected message.
  EXPECT_NE(calls[1].find("mailbox=" + hu::JournalHex(mailbox) + " ms=20000 -> 0"), std::string::npos) << calls[1];
}

TEST_F(CanDrivers, ListAndEntryAnswerTheMailboxesInTheOrderAdded) {
  const DWORD a = AddHs(0, 0x18FEEE00);
  const DWORD b = AddHs(1, 0x18FECA21);
  const DWORD c = AddHs(0, 0x0CF00400);
  DWORD again = 0;
  ASSERT_EQ(j1939_.add(handle_, 0, 0x18FEEE00, 1, 8, &again), CAN_ERR_ALREADY_PRESENT);  // not listed twice
  DWORD listed[J1939_MAX_LISTED_MAILBOXES] = {};
  // Starts at a wrong value, so the check below shows that the call writes it.
  DWORD count = 99;
  ASSERT_EQ(j1939_.list(handle_, listed, J1939_MAX_LISTED_MAILBOXES, &count), CAN_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ((std::vector<DWORD>(listed, listed + 3)), (std::vector<DWORD>{a, b, c}));
  // With room for 2 of the 3 mailboxes the call still succeeds, and count is the number written,
  // not the number that exist.
  ASSERT_EQ(j1939_.list(handle_, listed, 2, &count), CAN_OK);
  EXPECT_EQ(count, 2u);

  struct Row {
    DWORD index, answer, bus, id;
  };
  // Index 3 is one past the end. The 77s are start values, so that row also checks that a refused
  // call leaves both outputs untouched.
  for (const Row& row : {Row{0, CAN_OK, 0, 0x18FEEE00}, Row{1, CAN_OK, 1, 0x18FECA21}, Row{2, CAN_OK, 0, 0x0CF00400},
                         Row{3, CAN_ERR_INVALID_PARAMETER, 77, 77}}) {
    DWORD bus = 77, id = 77;
    EXPECT_EQ(j1939_.entry(handle_, row.index, &bus, &id), row.answer) << row.index;
    EXPECT_EQ(bus, row.bus) << row.index;
    EXPECT_EQ(id, row.id) << row.index;
  }
  DWORD bus = 0, id = 0;
  EXPECT_EQ(j1939_.list(0x7777, listed, 8, &count), CAN_ERR_INVALID_CHANNEL);
  EXPECT_EQ(j1939_.entry(0x7777, 0, &bus, &id), CAN_ERR_INVALID_CHANNEL);
  // At most 56 are listed, however many there are.
  for (DWORD i = 0; i < 60; ++i) AddHs(0, 0x18FF0000 + i);
  ASSERT_EQ(j1939_.list(handle_, listed, J1939_MAX_LISTED_MAILBOXES, &count), CAN_OK);
  EXPECT_EQ(count, J1939_MAX_LISTED_MAILBOXES);
  EXPECT_EQ(j1939_.entry(handle_, 55, &bus, &id), CAN_OK);
  // Three mailboxes were added before the loop, so index 55 is the loop's i = 52.
  EXPECT_EQ(id, 0x18FF0000u + 52);
  // Index 56 is refused although 63 mailboxes exist: entry stops at the same limit as list.
  EXPECT_EQ(j1939_.entry(handle_, 56, &bus, &id), CAN_ERR_INVALID_PARAMETER);
  // Four list calls were made, the one with the unknown channel included, so refused calls are
  // journalled as well.
  EXPECT_EQ(JournalCalls("j1939api", "23:list").size(), 4u);
  ASSERT_FALSE(JournalCalls("j1939api", "24:entry").empty());
  EXPECT_NE(JournalCalls("j1939api", "24:entry")[1].find("index=1 -> 0 bus=1 id=0x18FECA21"), std::string::npos)
      << JournalCalls("j1939api", "24:entry")[1];
}

TEST_F(CanDrivers, MailboxAddedWithLengthZeroTakesFramesAndReadsEmpty) {
  const DWORD empty = AddHs(0, 0x18FEE000, 0);
  InjectText("hs1", "18FEE000#0102030405060708");
  EXPECT_EQ(j1939_.wait(handle_, &empty, 1, nullptr, 20000), 0u);
  DWORD answer = 0;
  EXPECT_EQ(ReadHs(empty, &answer), std::vector<BYTE>{});
  // CAN_OK with no bytes tells a message cut to length zero from a mailbox that has received
  // nothing.
  EXPECT_EQ(answer, CAN_OK);
}

TEST_F(CanDrivers, WaitAnswersTheMailboxWhosePendingMessageArrivedFirst) {
  const DWORD a = AddHs(0, 0x18FEF100);
  const DWORD b = AddHs(1, 0x18FEF100);  // the same identifier on the other bus
  // Each bus has its own receive thread: hs2's message is delivered before
  // hs1's is put on its bus, and both are pending before the wait.
  auto pending = [&](DWORD mailbox) { return j1939_.wait(handle_, &mailbox, 1, nullptr, 0) == 0; };
  InjectText("hs2", "18FEF100#02");
  // Polls until b's message is in before hs1 gets its frame, which fixes the arrival order across
  // the two threads. The polls do not read, so the message stays pending.
  ASSERT_TRUE(hu::WaitUntil([&] { return pending(b); }));
  ASSERT_EQ(RunTool("canbus", {"inject", "hs1", "18FEF100#01"}).exitCode, 0);
  ASSERT_TRUE(hu::WaitUntil([&] { return pending(a); }));
  const DWORD both[] = {a, b};
  DWORD out = 0;
  // Index 1 wins although a stands first in the array: arrival order decides, not array order.
  // Once b is read, a is the only one left.
  EXPECT_EQ(j1939_.wait(handle_, both, 2, &out, 20000), 1u);
  EXPECT_EQ(out, b);
  EXPECT_EQ(ReadHs(b), std::vector<BYTE>{0x02});
  EXPECT_EQ(j1939_.wait(handle_, both, 2, &out, 20000), 0u);
  EXPECT_EQ(ReadHs(a), std::vector<BYTE>{0x01});
}

TEST_F(CanDrivers, HighSpeedMatchingIgnoresThePriorityBitsRawCanMatchesExactly) {
  const DWORD speed = AddHs(0, 0x18FEF100);
  DWORD again = 0;
  // 0x18FEF100 and 0x0CFEF100 differ only in the top three of the 29 identifier bits, 6 against 3,
  // so the second add finds the first mailbox and returns its number.
  EXPECT_EQ(j1939_.add(handle_, 0, 0x0CFEF100, 1, 8, &again), CAN_ERR_ALREADY_PRESENT);
  EXPECT_EQ(again, speed);
  InjectText("hs1", "0CFEF100#77");
  EXPECT_EQ(j1939_.wait(handle_, &speed, 1, nullptr, 20000), 0u);
  EXPECT_EQ(ReadHs(speed), std::vector<BYTE>{0x77});
  // The latest add's length holds: a read never overruns that caller.
  ASSERT_EQ(j1939_.add(handle_, 0, 0x18FEF100, 1, 2, &again), CAN_ERR_ALREADY_PRESENT);
  InjectText("hs1", "18FEF100#01020304");
  EXPECT_EQ(j1939_.wait(handle_, &speed, 1, nullptr, 20000), 0u);
  EXPECT_EQ(ReadHs(speed), (std::vector<BYTE>{0x01, 0x02}));

  const DircanChannel ch = dircan_.open(DIRCAN_OPEN_MODE);
  DWORD standard = 0, extended = 0;
  ASSERT_EQ(dircan_.add(ch.w0, ch.w1, 0x123, 0, 0, &standard), CAN_OK);
  ASSERT_EQ(dircan_.add(ch.w0, ch.w1, 0x10000123, 1, 0, &extended), CAN_OK);
  DWORD same = 0;
  // Unlike j1939api, dircan answers CAN_OK for a repeated add and hands back the same number.
  EXPECT_EQ(dircan_.add(ch.w0, ch.w1, 0x123, 0, 0, &same), CAN_OK);
  EXPECT_EQ(same, standard);
  // Eight digits make the identifier extended even when its value would fit a standard one.
  InjectText("ls", "00000123#01");  // extended 0x123: neither mailbox
  InjectText("ls", "123#02");
  const DWORD both[] = {standard, extended};
  DWORD out = 0;
  EXPECT_EQ(dircan_.wait(ch.w0, ch.w1, both, 2, &out, 20000), 0u);
  BYTE buf[8];
  WORD length = 0;
  ASSERT_EQ(dircan_.read(ch.w0, ch.w1, standard, buf, 0, &length), CAN_OK);
  EXPECT_EQ(buf[0], 0x02);
  // Both frames used the ls bus in order, so once the second has arrived the first has been
  // handled too, and this empty mailbox shows it was not matched.
  EXPECT_EQ(dircan_.read(ch.w0, ch.w1, extended, buf, 0, &length), CAN_ERR_NOTHING_RECEIVED);
  dircan_.close(ch.w0, ch.w1);
}

TEST_F(CanDrivers, RefusedCallsAnswerTheirCodes) {
  const DWORD mailbox = AddHs(0, 0x18FEF100);
  const DWORD bad = 0x7777;
  DWORD out = 0;
  BYTE buf[8] = {};
  WORD n = 0;
  // Filled with one valid mailbox, so only the count can decide: 64 entries are accepted and time
  // out, 65 are refused.
  DWORD many[CAN_MAX_WAIT_MAILBOXES + 1];
  for (DWORD& m : many) m = mailbox;
  const DircanChannel ch = dircan_.open(DIRCAN_OPEN_MODE);
  // The 9 at index 5 is the data length that the "send 9 bytes" row expects to be refused.
  BYTE frame[DIRCAN_FRAME_DATA + 9] = {0x23, 0x01, 0, 0, 0, 9};
  // The calls run while the array is being built, in row order, as a braced list is evaluated left
  // to right. Later rows rely on that: "wait removed" needs the remove before it, and "close
  // again" the first close. A new row must go where its state still holds.
  struct Row {
    const char* what;
    DWORD got;
    DWORD want;
  } rows[] = {
      {"j1939 open mode 2", j1939_.open(2), CAN_CHANNEL_INVALID},
      {"j1939 close bad", j1939_.close(bad), CAN_ERR_INVALID_CHANNEL},
      {"j1939 read bad", j1939_.read(bad, mailbox, buf, 0, &n), CAN_ERR_INVALID_CHANNEL},
      {"j1939 add bad", j1939_.add(bad, 0, 0x100, 0, 8, &out), CAN_ERR_INVALID_CHANNEL},
      {"j1939 remove bad", j1939_.remove(bad, mailbox), CAN_ERR_INVALID_CHANNEL},
      {"j1939 send bad", j1939_.send(bad, 0, 0x100, buf, 1), CAN_ERR_INVALID_CHANNEL},
      {"j1939 write bad", j1939_.write(bad, 14, buf, 1, &n), CAN_ERR_INVALID_CHANNEL},
      {"j1939 switch bad", j1939_.switchTx(bad, &mailbox, 1, 1, 2, 2), CAN_ERR_INVALID_CHANNEL},
      {"j1939 wait bad", j1939_.wait(bad, &mailbox, 1, &out, 0), CAN_WAIT_FAILED},
      {"j1939 wait count 0", j1939_.wait(handle_, &mailbox, 0, &out, 0), CAN_WAIT_FAILED},
      {"j1939 wait count 65", j1939_.wait(handle_, many, CAN_MAX_WAIT_MAILBOXES + 1, &out, 0), CAN_WAIT_FAILED},
      {"j1939 wait count 64", j1939_.wait(handle_, many, CAN_MAX_WAIT_MAILBOXES, &out, 0), CAN_WAIT_TIMEOUT},
      {"j1939 wait unknown", j1939_.wait(handle_, &bad, 1, &out, 0), CAN_WAIT_FAILED},
      {"j1939 add bus 2", j1939_.add(handle_, 2, 0x100, 0, 8, &out), CAN_ERR_INVALID_PARAMETER},
      {"j1939 send bus 2", j1939_.send(handle_, 2, 0x100, buf, 1), CAN_ERR_INVALID_PARAMETER},
      {"j1939 remove unknown", j1939_.remove(handle_, bad), CAN_ERR_INVALID_PARAMETER},
      {"j1939 write undeclared", j1939_.write(handle_, 14, buf, 1, &n), CAN_ERR_INVALID_PARAMETER},
      {"j1939 switch", j1939_.switchTx(handle_, &mailbox, 1, 1, 2, 2), CAN_OK},
      {"dircan open mode 1", dircan_.open(1).w0, CAN_CHANNEL_INVALID},
      {"dircan send 9 bytes", dircan_.send(ch.w0, ch.w1, frame), CAN_ERR_INVALID_PARAMETER},
      {"dircan send bad", dircan_.send(ch.w0 + 1, ch.w1, frame), CAN_ERR_INVALID_CHANNEL},
      {"dircan add bad", dircan_.add(ch.w0, ch.w1 + 1, 0x100, 0, 0, &out), CAN_ERR_INVALID_CHANNEL},
      {"dircan wait bad", dircan_.wait(bad, ch.w1, &mailbox, 1, &out, 0), CAN_WAIT_FAILED},
      {"dircan wait other library's mailbox", dircan_.wait(ch.w0, ch.w1, &mailbox, 1, &out, 0), CAN_WAIT_FAILED},
      {"dircan remove unknown", dircan_.remove(ch.w0, ch.w1, bad), CAN_ERR_INVALID_PARAMETER},
      {"j1939 remove", j1939_.remove(handle_, mailbox), CAN_OK},
      {"j1939 wait removed", j1939_.wait(handle_, &mailbox, 1, &out, 0), CAN_WAIT_FAILED},
      {"dircan close", dircan_.close(ch.w0, ch.w1), CAN_OK},
      {"dircan close again", dircan_.close(ch.w0, ch.w1), CAN_ERR_INVALID_CHANNEL},
  };
  // Compares only after all calls are made, and with EXPECT, so one run reports each wrong answer
  // by its name.
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

TEST_F(CanDrivers, WriteToDeclaredTransmitMailboxSendsItsIdentifierOnItsBus) {
  // Declares mailbox 14 as transmitting 18FF8117 on hs2. The stream is a temporary, so the file is
  // flushed and closed at the end of this statement, before the write needs it.
  std::ofstream(hu::SimFolder("can") / "j1939api.ini") << "[txmailbox]\n14=hs2:18FF8117\n";
  const BYTE data[] = {0xC0, 0xFF, 0xEE};
  WORD written = 0;
  ASSERT_EQ(j1939_.write(handle_, 14, data, 3, &written), CAN_OK);
  EXPECT_EQ(written, 3);
  const std::vector<std::string> sent = hu::can::DumpLines(hu::can::Bus::Hs2, true);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find(" hs2 18FF8117#C0FFEE T"), std::string::npos) << sent[0];
  // The bus comes from the declaration, so nothing may appear on hs1.
  EXPECT_TRUE(hu::can::DumpLines(hu::can::Bus::Hs1, false).empty());
  // A declared transmit mailbox is never handed out for receiving.
  EXPECT_NE(AddHs(0, 0x100), 14u);
}

TEST_F(CanDrivers, InjectedAnswersFollowOrdinalNthAndCountAndAreJournalled) {
  // The numbers are ordinal 21 (add), answer 7, starting with the 2nd call, for 1 call. Hence the
  // three adds below answer OK, 7, OK.
  ASSERT_EQ(hu::RunControlCommand("j1939api fail 21 7 2 1"), "OK");
  DWORD out = 0;
  EXPECT_EQ(j1939_.add(handle_, 0, 0x101, 0, 8, &out), CAN_OK);
  EXPECT_EQ(j1939_.add(handle_, 0, 0x102, 0, 8, &out), 7u);
  EXPECT_EQ(j1939_.add(handle_, 0, 0x103, 0, 8, &out), CAN_OK);

  // An injected 14 makes itself true: the mailbox exists and is written.
  ASSERT_EQ(hu::RunControlCommand("j1939api fail 21 14"), "OK");
  DWORD present = 0;
  EXPECT_EQ(j1939_.add(handle_, 0, 0x104, 0, 8, &present), CAN_ERR_ALREADY_PRESENT);
  // No injection is left for this call: the answer is genuine and returns the number the injected
  // one wrote.
  EXPECT_EQ(j1939_.add(handle_, 0, 0x104, 0, 8, &out), CAN_ERR_ALREADY_PRESENT);
  EXPECT_EQ(out, present);

  ASSERT_EQ(hu::RunControlCommand("j1939api fail 1 invalid"), "OK");
  EXPECT_EQ(j1939_.open(J1939_OPEN_MODE), CAN_CHANNEL_INVALID);
  ASSERT_EQ(hu::RunControlCommand("dircan fail 1 invalid"), "OK");
  EXPECT_EQ(dircan_.open(DIRCAN_OPEN_MODE).w0, CAN_CHANNEL_INVALID);

  InjectText("hs1", "104#01");
  EXPECT_EQ(j1939_.wait(handle_, &present, 1, nullptr, 20000), 0u);
  // Affects a single read of this mailbox: the next one answers that there is no new data, and the
  // one after it gets the message, which was not lost.
  ASSERT_EQ(hu::RunControlCommand("j1939api read-empty " + std::to_string(present)), "OK");
  DWORD answer = 0;
  ReadHs(present, &answer);
  EXPECT_EQ(answer, CAN_ERR_NO_NEW_DATA);
  EXPECT_EQ(ReadHs(present), std::vector<BYTE>{0x01});

  // A count of 0 sets no limit, so the answer repeats until "clear".
  ASSERT_EQ(hu::RunControlCommand("j1939api fail 22 5 1 0"), "OK");  // every call from now
  EXPECT_EQ(j1939_.remove(handle_, present), 5u);
  EXPECT_EQ(j1939_.remove(handle_, present), 5u);
  EXPECT_EQ(hu::RunControlCommand("j1939api clear"), "OK");
  // Succeeds because the injected refusals did not act: the mailbox was still there to remove.
  EXPECT_EQ(j1939_.remove(handle_, present), CAN_OK);
  EXPECT_EQ(hu::RunControlCommand("j1939api fail x 1").rfind("ERROR", 0), 0u);

  const std::vector<std::string> adds = JournalCalls("j1939api", "21:add");
  ASSERT_GE(adds.size(), 3u);
  EXPECT_NE(adds[0].find("bus=0 id=0x101 ext=0 len=8 -> 0 mailbox=0x"), std::string::npos) << adds[0];
  // An injected answer is marked in the journal, which tells it from a real refusal.
  EXPECT_NE(adds[1].find("-> 7 injected"), std::string::npos) << adds[1];
}

TEST_F(CanDrivers, WaitTimeOutFollowsTheManualClock) {
  const DWORD mailbox = AddHs(0, 0x18FEF100);
  hu::ManualClock clock;
  std::atomic<DWORD> answer{0xDEAD};
  std::thread waiter([&] { answer = j1939_.wait(handle_, &mailbox, 1, nullptr, 5000); });
  // Waits until the thread is blocked on the manual clock. Advancing earlier could move time
  // before the wait has set its deadline, and the 5000 ms would then end later than expected.
  ASSERT_TRUE(clock.WaitBlocked(1));
  ASSERT_TRUE(clock.Advance(4999));
  // At 4999 of 5000 ms the start value must still be there; the last millisecond then ends the
  // wait.
  EXPECT_EQ(answer.load(), 0xDEADu);
  ASSERT_TRUE(clock.Advance(1));
  waiter.join();
  EXPECT_EQ(answer.load(), CAN_WAIT_TIMEOUT);
}

}  // namespace

namespace {

TEST_F(CanDrivers, DelayedCallSleepsItsLayerTimeThenActsAsUsual) {
  const DWORD mailbox = AddHs(0, 0x18FEF100);
  ASSERT_EQ(hu::RunControlCommand("j1939api delay 4 3000"), "OK");
  // A delay without its milliseconds is refused and leaves the delay set just before in force, as
  // the timing below shows.
  EXPECT_EQ(hu::RunControlCommand("j1939api delay 4").rfind("ERROR", 0), 0u);
  hu::ManualClock clock;
  std::atomic<DWORD> answer{0xDEAD};
  std::thread waiter([&] { answer = j1939_.wait(handle_, &mailbox, 1, nullptr, 1000); });
  ASSERT_TRUE(clock.WaitBlocked(1));
  // 3000 ms of delay, then the wait's own 1000 ms.
  ASSERT_TRUE(clock.Advance(3999));
  // The single step passes the end of the delay at 3000, yet the wait still counts its 1000 ms
  // from there and is due at 4000, one millisecond away.
  EXPECT_EQ(answer.load(), 0xDEADu);
  ASSERT_TRUE(clock.Advance(1));
  waiter.join();
  EXPECT_EQ(answer.load(), CAN_WAIT_TIMEOUT);
  // Only the next call was delayed.
  std::thread second([&] { answer = j1939_.wait(handle_, &mailbox, 1, nullptr, 1000); });
  ASSERT_TRUE(clock.WaitBlocked(1));
  // Exactly the wait's own time. `answer` still holds the first wait's time-out, so it is the join
  // returning that shows the second call was not delayed.
  ASSERT_TRUE(clock.Advance(1000));
  second.join();
  EXPECT_EQ(answer.load(), CAN_WAIT_TIMEOUT);
}

}  // namespace
