// Stand-in of j1939api.dll: J1939 on high-speed bus 1 (bus number 0, ring
// hs1) and high-speed bus 2 (bus number 1, ring hs2), bound by ordinal.
// Every call is journalled to <root>/.sim/j1939api/calls.log; answers are
// injectable through the control target "j1939api".
#include "driver_state.h"
#include "injection.h"

#include <platform/can_drivers.h>
#include <platform/modules.h>
#include <platform/root.h>

#include <algorithm>
#include <cstring>

namespace {

using hu::can::Bus;
using hu::can::Hex;
using hu::can::JournalCall;

// One name serves the journal folder, the control target and the driver configuration, so the
// three cannot drift apart.
constexpr const char kStandIn[] = "j1939api";

// Constructed with the library's other statics, so the control target exists before the first
// J1939 call, and is removed when they are destroyed.
hu::can::InjectedAnswers g_injected(kStandIn);

// The file is read again for each transmit write and each number tried for a new mailbox, so an
// edit counts from the next such call.
std::filesystem::path TxMailboxFile() { return hu::SimFolder("can") / "j1939api.ini"; }

// Entries keep the returned pointer for the whole call, so a change of root in the meantime cannot
// destroy the state under a running wait.
std::shared_ptr<hu::can::DriverState> State() {
  // Channel handles start at 0x19390001 and mailboxes at 0x1000. Declared transmit mailboxes are
  // withheld from new receive mailboxes, so one number cannot mean both. The final true is
  // keepLongMessages.
  static const hu::can::DriverConfig config{
      kStandIn, {Bus::Hs1, Bus::Hs2}, 0x19390001u, 0x1000u,
      [](DWORD mailbox) { return hu::can::ReadTxMailboxes(TxMailboxFile()).count(mailbox) != 0; }, true};
  return hu::can::CurrentDriverState(config);
}

// Other bus numbers give no value, which the callers answer with CAN_ERR_INVALID_PARAMETER.
std::optional<Bus> BusOfNumber(DWORD bus) {
  if (bus == 0) return Bus::Hs1;
  if (bus == 1) return Bus::Hs2;
  return std::nullopt;
}

std::string Handle(DWORD h) { return "h=" + Hex(h); }

// The J1939 bus number of a ring: 0 for hs1, 1 for hs2.
DWORD NumberOfBus(Bus bus) { return bus == Bus::Hs2 ? 1 : 0; }

// Answers a call: journals it and hands back the answer.
DWORD Answer(WORD ordinal, const char* name, const std::string& args, DWORD answer, const std::string& outs = {}) {
  return hu::can::JournalAnswer(kStandIn, ordinal, name, args, answer, outs);
}

// The " injected" mark tells a forced answer from a real one in the journal.
DWORD Injected(WORD ordinal, const char* name, const std::string& args, DWORD answer) {
  return hu::can::JournalAnswer(kStandIn, ordinal, name, args, answer, " injected");
}

}  // namespace

HU_EXPORT DWORD J1939_Open(DWORD mode) {
  const std::string args = "mode=" + std::to_string(mode);
  // The rule is asked first, so an injected open neither makes the state nor starts receiving.
  if (auto injected = g_injected.Take(J1939_ORDINAL_OPEN)) {
    JournalCall(kStandIn, J1939_ORDINAL_OPEN, "open", args, Hex(*injected) + " injected");
    return *injected;
  }
  // Any other mode answers the invalid channel without touching the state. The result is a handle
  // and is journalled in hex, so this entry calls JournalCall and not Answer.
  const DWORD handle = mode == J1939_OPEN_MODE ? State()->OpenChannel() : CAN_CHANNEL_INVALID;
  JournalCall(kStandIn, J1939_ORDINAL_OPEN, "open", args, Hex(handle));
  return handle;
}

HU_EXPORT DWORD J1939_Close(DWORD handle) {
  const std::string args = Handle(handle);
  if (auto injected = g_injected.Take(J1939_ORDINAL_CLOSE)) return Injected(J1939_ORDINAL_CLOSE, "close", args, *injected);
  // Closing a handle twice gives CAN_ERR_INVALID_CHANNEL the second time. The mailboxes stay and
  // can be used through another open channel.
  return Answer(J1939_ORDINAL_CLOSE, "close", args, State()->CloseChannel(handle) ? CAN_OK : CAN_ERR_INVALID_CHANNEL);
}

HU_EXPORT DWORD J1939_Wait(DWORD handle, const DWORD* mailboxes, DWORD count, DWORD* outMailbox, DWORD ms) {
  const std::string args =
      Handle(handle) + " n=" + std::to_string(count) + " mailboxes=" + hu::can::MailboxList(mailboxes, count) + " ms=" + std::to_string(ms);
  if (auto injected = g_injected.Take(J1939_ORDINAL_WAIT)) return Injected(J1939_ORDINAL_WAIT, "wait", args, *injected);
  auto state = State();
  // The return value is also an index, so a closed handle is reported as CAN_WAIT_FAILED and not
  // as an error code that could be taken for a position in the list.
  if (!state->ChannelOpen(handle)) return Answer(J1939_ORDINAL_WAIT, "wait", args, CAN_WAIT_FAILED);
  // The handle is passed on so that closing the channel from another thread ends the wait.
  return hu::can::WaitCall(kStandIn, J1939_ORDINAL_WAIT, *state, mailboxes, count, outMailbox, ms, args, handle);
}

HU_EXPORT DWORD J1939_WaitOne(DWORD handle, DWORD mailbox, DWORD ms) {
  const std::string args = Handle(handle) + " mailbox=" + Hex(mailbox) + " ms=" + std::to_string(ms);
  if (auto injected = g_injected.Take(J1939_ORDINAL_WAIT_ONE)) return Injected(J1939_ORDINAL_WAIT_ONE, "waitone", args, *injected);
  auto state = State();
  if (!state->ChannelOpen(handle)) return Answer(J1939_ORDINAL_WAIT_ONE, "waitone", args, CAN_WAIT_FAILED);
  // The parameter itself serves as a list of one, so 0 means that a message is waiting. No output
  // is needed, as the caller already knows the mailbox.
  return Answer(J1939_ORDINAL_WAIT_ONE, "waitone", args, state->Wait(&mailbox, 1, nullptr, ms, handle));
}

HU_EXPORT DWORD J1939_ListMailboxes(DWORD handle, DWORD* mailboxes, DWORD capacity, DWORD* outCount) {
  const std::string args = Handle(handle) + " capacity=" + std::to_string(capacity);
  if (auto injected = g_injected.Take(J1939_ORDINAL_LIST_MAILBOXES))
    return Injected(J1939_ORDINAL_LIST_MAILBOXES, "list", args, *injected);
  auto state = State();
  if (!state->ChannelOpen(handle)) return Answer(J1939_ORDINAL_LIST_MAILBOXES, "list", args, CAN_ERR_INVALID_CHANNEL);
  // A null list is accepted with capacity 0; the call then succeeds with a count of 0.
  if (!outCount || (capacity && !mailboxes))
    return Answer(J1939_ORDINAL_LIST_MAILBOXES, "list", args, CAN_ERR_INVALID_PARAMETER);
  const std::vector<DWORD> all = state->MailboxesInOrder();
  // With 5 mailboxes and a capacity of 3, the 3 oldest are listed and the count is 3; the caller
  // is not told that there are more.
  const DWORD n = std::min<DWORD>({static_cast<DWORD>(all.size()), J1939_MAX_LISTED_MAILBOXES, capacity});
  for (DWORD i = 0; i < n; ++i) mailboxes[i] = all[i];
  *outCount = n;
  return Answer(J1939_ORDINAL_LIST_MAILBOXES, "list", args, CAN_OK,
                " count=" + std::to_string(n) + " mailboxes=" + hu::can::MailboxList(mailboxes, n));
}

HU_EXPORT DWORD J1939_MailboxEntry(DWORD handle, DWORD index, DWORD* outBus, DWORD* outId) {
  const std::string args = Handle(handle) + " index=" + std::to_string(index);
  if (auto injected = g_injected.Take(J1939_ORDINAL_MAILBOX_ENTRY))
    return Injected(J1939_ORDINAL_MAILBOX_ENTRY, "entry", args, *injected);
  auto state = State();
  if (!state->ChannelOpen(handle)) return Answer(J1939_ORDINAL_MAILBOX_ENTRY, "entry", args, CAN_ERR_INVALID_CHANNEL);
  // The index is a place in the order of adding, not a mailbox number. Removing a mailbox moves
  // each later one down by one, so an index should not be kept across a remove.
  const std::vector<DWORD> all = state->MailboxesInOrder();
  Bus bus = Bus::Hs1;
  DWORD id = 0;
  // The index is checked before all[index] is evaluated. The lookup can still fail when another
  // thread removes the mailbox after the list was copied; the outputs are written only once it has
  // succeeded.
  if (!outBus || !outId || index >= std::min<DWORD>(static_cast<DWORD>(all.size()), J1939_MAX_LISTED_MAILBOXES) ||
      !state->MailboxAddress(all[index], &bus, &id))
    return Answer(J1939_ORDINAL_MAILBOX_ENTRY, "entry", args, CAN_ERR_INVALID_PARAMETER);
  *outBus = NumberOfBus(bus);
  *outId = id;
  return Answer(J1939_ORDINAL_MAILBOX_ENTRY, "entry", args, CAN_OK,
                " bus=" + std::to_string(*outBus) + " id=" + Hex(id));
}

// zero has no effect on the read and is only journalled.
HU_EXPORT DWORD J1939_Read(DWORD handle, DWORD mailbox, BYTE* buffer, WORD zero, WORD* outLength) {
  const std::string args = Handle(handle) + " mailbox=" + Hex(mailbox) + " zero=" + std::to_string(zero);
  if (auto injected = g_injected.Take(J1939_ORDINAL_READ)) return Injected(J1939_ORDINAL_READ, "read", args, *injected);
  auto state = State();
  if (!state->ChannelOpen(handle)) return Answer(J1939_ORDINAL_READ, "read", args, CAN_ERR_INVALID_CHANNEL);
  // ReadCall also needs the injected answers, because read-empty depends on the mailbox and is
  // separate from the rule for the ordinal taken above.
  return hu::can::ReadCall(kStandIn, J1939_ORDINAL_READ, g_injected, *state, mailbox, buffer, outLength, args);
}

HU_EXPORT DWORD J1939_WriteTxMailbox(DWORD handle, DWORD mailbox, const BYTE* data, WORD length, WORD* outWritten) {
  const std::string args = Handle(handle) + " mailbox=" + Hex(mailbox) + " len=" + std::to_string(length);
  if (auto injected = g_injected.Take(J1939_ORDINAL_WRITE_TX_MAILBOX))
    return Injected(J1939_ORDINAL_WRITE_TX_MAILBOX, "write", args, *injected);
  auto state = State();
  if (!state->ChannelOpen(handle)) return Answer(J1939_ORDINAL_WRITE_TX_MAILBOX, "write", args, CAN_ERR_INVALID_CHANNEL);
  const auto declared = hu::can::ReadTxMailboxes(TxMailboxFile());
  // Only declared transmit mailboxes can be written; the number of a receive mailbox is answered
  // as an invalid parameter.
  auto tx = declared.find(mailbox);
  // Null data is accepted when the length is 0, which sends an empty message.
  if (tx == declared.end() || (length && !data) || length > CAN_MAX_MESSAGE_LENGTH)
    return Answer(J1939_ORDINAL_WRITE_TX_MAILBOX, "write", args, CAN_ERR_INVALID_PARAMETER);
  // The declaration holds no frame format, so it is worked out from the identifier.
  if (!state->Send(tx->second.bus, tx->second.id, CanIdentifierIsExtended(tx->second.id), data, length))
    return Answer(J1939_ORDINAL_WRITE_TX_MAILBOX, "write", args, CAN_ERR_INVALID_PARAMETER);
  // outWritten may be null. On success it gets the full length, as there are no partial writes.
  if (outWritten) *outWritten = length;
  return Answer(J1939_ORDINAL_WRITE_TX_MAILBOX, "write", args, CAN_OK, " written=" + std::to_string(length));
}

HU_EXPORT DWORD J1939_Send(DWORD handle, DWORD bus, DWORD id, const BYTE* data, WORD length) {
  const std::string args = Handle(handle) + " bus=" + std::to_string(bus) + " id=" + Hex(id) + " len=" + std::to_string(length);
  if (auto injected = g_injected.Take(J1939_ORDINAL_SEND)) return Injected(J1939_ORDINAL_SEND, "send", args, *injected);
  auto state = State();
  if (!state->ChannelOpen(handle)) return Answer(J1939_ORDINAL_SEND, "send", args, CAN_ERR_INVALID_CHANNEL);
  const std::optional<Bus> target = BusOfNumber(bus);
  // Send stands last in the chain, so nothing reaches the ring unless the bus, the identifier of
  // at most 29 bits, the data and the length have all passed.
  if (!target || id > 0x1FFFFFFF || (length && !data) || length > CAN_MAX_MESSAGE_LENGTH ||
      !state->Send(*target, id, CanIdentifierIsExtended(id), data, length))
    return Answer(J1939_ORDINAL_SEND, "send", args, CAN_ERR_INVALID_PARAMETER);
  return Answer(J1939_ORDINAL_SEND, "send", args, CAN_OK);
}

HU_EXPORT DWORD J1939_SwitchTransmission(DWORD handle, const DWORD* mailboxes, DWORD count, DWORD on, DWORD reserved1,
                                         DWORD reserved2) {
  const std::string args = Handle(handle) + " mailboxes=" + hu::can::MailboxList(mailboxes, count) + " on=" + std::to_string(on) +
                           " " + std::to_string(reserved1) + "," + std::to_string(reserved2);
  if (auto injected = g_injected.Take(J1939_ORDINAL_SWITCH_TRANSMISSION))
    return Injected(J1939_ORDINAL_SWITCH_TRANSMISSION, "switch", args, *injected);
  // Only the handle is checked. The mailboxes, the switch and the reserved values go into the
  // journal and do not change the answer.
  if (!State()->ChannelOpen(handle))
    return Answer(J1939_ORDINAL_SWITCH_TRANSMISSION, "switch", args, CAN_ERR_INVALID_CHANNEL);
  // Periodic transmission is not simulated: the switch is only recorded.
  return Answer(J1939_ORDINAL_SWITCH_TRANSMISSION, "switch", args, CAN_OK);
}

HU_EXPORT DWORD J1939_AddMailbox(DWORD handle, DWORD bus, DWORD id, BYTE extended, WORD length, DWORD* outMailbox) {
  const std::string args = Handle(handle) + " bus=" + std::to_string(bus) + " id=" + Hex(id) +
                           " ext=" + std::to_string(extended) + " len=" + std::to_string(length);
  // The state is fetched before the rule is asked, because an injected answer may still have to
  // add the mailbox.
  auto state = State();
  if (auto injected = g_injected.Take(J1939_ORDINAL_ADD_MAILBOX)) {
    // An injected "already present" makes itself true: the mailbox exists
    // and is written, as the driver's own 14 would.
    const std::optional<Bus> target = BusOfNumber(bus);
    // Other injected answers, or arguments with which no mailbox could be made, go to the plain
    // injected answer below and add nothing.
    if (*injected == CAN_ERR_ALREADY_PRESENT && target && outMailbox && length <= CAN_MAX_MESSAGE_LENGTH) {
      bool existed = false;
      *outMailbox = state->AddMailbox(*target, id, extended != 0, length, &existed);
      JournalCall(kStandIn, J1939_ORDINAL_ADD_MAILBOX, "add", args, "14 injected mailbox=" + Hex(*outMailbox));
      return CAN_ERR_ALREADY_PRESENT;
    }
    return Injected(J1939_ORDINAL_ADD_MAILBOX, "add", args, *injected);
  }
  if (!state->ChannelOpen(handle)) return Answer(J1939_ORDINAL_ADD_MAILBOX, "add", args, CAN_ERR_INVALID_CHANNEL);
  const std::optional<Bus> target = BusOfNumber(bus);
  // All arguments are checked before the add, so a refused call leaves the mailbox table as it
  // was.
  if (!target || !outMailbox || id > 0x1FFFFFFF || length > CAN_MAX_MESSAGE_LENGTH)
    return Answer(J1939_ORDINAL_ADD_MAILBOX, "add", args, CAN_ERR_INVALID_PARAMETER);
  bool existed = false;
  const DWORD mailbox = state->AddMailbox(*target, id, extended != 0, length, &existed);
  // 0 is not a mailbox number: it means that this library does not receive the bus, and
  // *outMailbox stays unchanged.
  if (mailbox == 0) return Answer(J1939_ORDINAL_ADD_MAILBOX, "add", args, CAN_ERR_INVALID_PARAMETER);
  *outMailbox = mailbox;
  // CAN_ERR_ALREADY_PRESENT still delivers a usable mailbox, now with the length of this call, so
  // callers must not treat it as a failed add.
  return Answer(J1939_ORDINAL_ADD_MAILBOX, "add", args, existed ? CAN_ERR_ALREADY_PRESENT : CAN_OK,
                " mailbox=" + Hex(mailbox));
}

HU_EXPORT DWORD J1939_RemoveMailbox(DWORD handle, DWORD mailbox) {
  const std::string args = Handle(handle) + " mailbox=" + Hex(mailbox);
  if (auto injected = g_injected.Take(J1939_ORDINAL_REMOVE_MAILBOX))
    return Injected(J1939_ORDINAL_REMOVE_MAILBOX, "remove", args, *injected);
  auto state = State();
  if (!state->ChannelOpen(handle)) return Answer(J1939_ORDINAL_REMOVE_MAILBOX, "remove", args, CAN_ERR_INVALID_CHANNEL);
  // Mailboxes belong to the library and not to a channel, so any open handle can remove one that
  // was added through another.
  return Answer(J1939_ORDINAL_REMOVE_MAILBOX, "remove", args,
                state->RemoveMailbox(mailbox) ? CAN_OK : CAN_ERR_INVALID_PARAMETER);
}

// Ties each ordinal to its exported function. The same constants select injection rules and label
// journal lines, so a new entry needs its constant both here and in its own calls.
HU_ORDINALS({J1939_ORDINAL_OPEN, "J1939_Open"}, {J1939_ORDINAL_CLOSE, "J1939_Close"},
            {J1939_ORDINAL_WAIT_ONE, "J1939_WaitOne"}, {J1939_ORDINAL_WAIT, "J1939_Wait"},
            {J1939_ORDINAL_READ, "J1939_Read"},
            {J1939_ORDINAL_WRITE_TX_MAILBOX, "J1939_WriteTxMailbox"}, {J1939_ORDINAL_SEND, "J1939_Send"},
            {J1939_ORDINAL_SWITCH_TRANSMISSION, "J1939_SwitchTransmission"},
            {J1939_ORDINAL_ADD_MAILBOX, "J1939_AddMailbox"}, {J1939_ORDINAL_REMOVE_MAILBOX, "J1939_RemoveMailbox"},
            {J1939_ORDINAL_LIST_MAILBOXES, "J1939_ListMailboxes"},
            {J1939_ORDINAL_MAILBOX_ENTRY, "J1939_MailboxEntry"});

HU_EXPORT BOOL HuDllMain(HINSTANCE, DWORD reason) {
  // The receive threads run this library's code: they end before it goes.
  if (reason == DLL_PROCESS_DETACH) hu::can::ReleaseDriverState();
  return TRUE;
}
