// Stand-in of dircan.dll: raw CAN on the low-speed bus (ring ls), bound by
// ordinal. A channel is an 8-byte descriptor returned by value; later calls
// take its two words. Every call is journalled to
// <root>/.sim/dircan/calls.log; answers are injectable through the control
// target "dircan".
#include "driver_state.h"
#include "injection.h"

#include <platform/can_drivers.h>
#include <platform/modules.h>

#include <unistd.h>

namespace {

using hu::can::Bus;
using hu::can::Hex;
using hu::can::JournalCall;

// Serves the exported calls from a simulated low-speed bus. Each call writes its arguments as
// text, then asks g_injected for an answer prepared for its ordinal; one that is found ends the
// call before the driver state is touched. Otherwise the call checks the descriptor and passes the
// work to the shared DriverState, and the outcome is journalled. Dircan_Open comes first, since
// the later calls need both words of the descriptor it returns.
constexpr const char kStandIn[] = "dircan";

hu::can::InjectedAnswers g_injected(kStandIn);

// The configuration is built once, at the first call, while the state is asked for anew each time.
// Callers keep the returned pointer in a local, so the state stays alive until their call ends.
std::shared_ptr<hu::can::DriverState> State() {
  static const hu::can::DriverConfig config{kStandIn, {Bus::Ls}, 0xD1CA0001u, 0x2000u, {}, false};
  return hu::can::CurrentDriverState(config);
}

// The second word of every descriptor this process hands out.
DWORD Tag() { return static_cast<DWORD>(getpid()); }

// Both words must match: a descriptor carrying another process's id is refused even if its first
// word is an open channel here.
bool Open(const hu::can::DriverState& state, DWORD w0, DWORD w1) { return w1 == Tag() && state.ChannelOpen(w0); }

std::string Channel(DWORD w0, DWORD w1) { return "ch=" + Hex(w0) + ":" + Hex(w1); }

DWORD Answer(WORD ordinal, const char* name, const std::string& args, DWORD answer, const std::string& outs = {}) {
  return hu::can::JournalAnswer(kStandIn, ordinal, name, args, answer, outs);
}

// Same as Answer but for the fixed mark, which tells prepared answers from real ones in the
// journal.
DWORD Injected(WORD ordinal, const char* name, const std::string& args, DWORD answer) {
  return hu::can::JournalAnswer(kStandIn, ordinal, name, args, answer, " injected");
}

}  // namespace

HU_EXPORT DircanChannel Dircan_Open(DWORD mode) {
  const std::string args = "mode=" + std::to_string(mode);
  DircanChannel channel{CAN_CHANNEL_INVALID, 0};
  if (auto injected = g_injected.Take(DIRCAN_ORDINAL_OPEN)) {
    // Only the first word is replaced. The second stays 0, which is no process id, so later calls
    // that are not injected refuse this descriptor.
    channel.w0 = *injected;
    JournalCall(kStandIn, DIRCAN_ORDINAL_OPEN, "open", args, Hex(channel.w0) + " injected");
    return channel;
  }
  // Any other mode opens nothing and returns the invalid descriptor set above.
  if (mode == DIRCAN_OPEN_MODE) channel = DircanChannel{State()->OpenChannel(), Tag()};
  JournalCall(kStandIn, DIRCAN_ORDINAL_OPEN, "open", args, Hex(channel.w0) + ":" + Hex(channel.w1));
  return channel;
}

HU_EXPORT DWORD Dircan_Close(DWORD w0, DWORD w1) {
  const std::string args = Channel(w0, w1);
  if (auto injected = g_injected.Take(DIRCAN_ORDINAL_CLOSE)) return Injected(DIRCAN_ORDINAL_CLOSE, "close", args, *injected);
  auto state = State();
  // CloseChannel runs only if the descriptor passes; a false from either gives the same error
  // code.
  return Answer(DIRCAN_ORDINAL_CLOSE, "close", args,
                Open(*state, w0, w1) && state->CloseChannel(w0) ? CAN_OK : CAN_ERR_INVALID_CHANNEL);
}

HU_EXPORT DWORD Dircan_Send(DWORD w0, DWORD w1, const BYTE* frame) {
  std::string args = Channel(w0, w1);
  // The arguments are put together before any check, so a null frame has to be caught here as
  // well; its entry just lacks id and length.
  if (frame) {
    // The identifier is stored low byte first: 21 CA FE 18 is 0x18FECA21. The cast keeps a top
    // byte of 0x80 or more from being shifted into the sign bit of an int.
    const DWORD id = frame[0] | frame[1] << 8 | frame[2] << 16 | static_cast<DWORD>(frame[3]) << 24;
    args += " id=" + Hex(id) + " len=" + std::to_string(frame[DIRCAN_FRAME_LENGTH]);
  }
  if (auto injected = g_injected.Take(DIRCAN_ORDINAL_SEND)) return Injected(DIRCAN_ORDINAL_SEND, "send", args, *injected);
  auto state = State();
  // The channel is checked before the frame, so a call with both wrong reports the channel.
  if (!Open(*state, w0, w1)) return Answer(DIRCAN_ORDINAL_SEND, "send", args, CAN_ERR_INVALID_CHANNEL);
  if (!frame) return Answer(DIRCAN_ORDINAL_SEND, "send", args, CAN_ERR_INVALID_PARAMETER);
  const DWORD id = frame[0] | frame[1] << 8 | frame[2] << 16 | static_cast<DWORD>(frame[3]) << 24;
  const BYTE length = frame[DIRCAN_FRAME_LENGTH];
  // The order matters: length and identifier are tested before Send is given the data. A refusal
  // by Send itself is also answered as an invalid parameter.
  if (length > DIRCAN_MAX_FRAME_DATA || id > 0x1FFFFFFF ||
      !state->Send(Bus::Ls, id, CanIdentifierIsExtended(id), frame + DIRCAN_FRAME_DATA, length))
    return Answer(DIRCAN_ORDINAL_SEND, "send", args, CAN_ERR_INVALID_PARAMETER);
  return Answer(DIRCAN_ORDINAL_SEND, "send", args, CAN_OK);
}

HU_EXPORT DWORD Dircan_Wait(DWORD w0, DWORD w1, const DWORD* mailboxes, DWORD count, DWORD* outMailbox, DWORD ms) {
  const std::string args = Channel(w0, w1) + " n=" + std::to_string(count) +
                           " mailboxes=" + hu::can::MailboxList(mailboxes, count) + " ms=" + std::to_string(ms);
  if (auto injected = g_injected.Take(DIRCAN_ORDINAL_WAIT)) return Injected(DIRCAN_ORDINAL_WAIT, "wait", args, *injected);
  auto state = State();
  // A bad descriptor answers CAN_WAIT_FAILED here, not the CAN_ERR_INVALID_CHANNEL of the other
  // calls that take one.
  if (!Open(*state, w0, w1)) return Answer(DIRCAN_ORDINAL_WAIT, "wait", args, CAN_WAIT_FAILED);
  return hu::can::WaitCall(kStandIn, DIRCAN_ORDINAL_WAIT, *state, mailboxes, count, outMailbox, ms, args);
}

HU_EXPORT DWORD Dircan_Read(DWORD w0, DWORD w1, DWORD mailbox, BYTE* buffer, WORD zero, WORD* outLength) {
  const std::string args = Channel(w0, w1) + " mailbox=" + Hex(mailbox) + " zero=" + std::to_string(zero);
  if (auto injected = g_injected.Take(DIRCAN_ORDINAL_READ)) return Injected(DIRCAN_ORDINAL_READ, "read", args, *injected);
  auto state = State();
  if (!Open(*state, w0, w1)) return Answer(DIRCAN_ORDINAL_READ, "read", args, CAN_ERR_INVALID_CHANNEL);
  // buffer and outLength are passed on unchecked, null included; zero is used only in the journal
  // text.
  return hu::can::ReadCall(kStandIn, DIRCAN_ORDINAL_READ, g_injected, *state, mailbox, buffer, outLength, args);
}

HU_EXPORT DWORD Dircan_AddMailbox(DWORD w0, DWORD w1, DWORD id, BYTE extended, DWORD zero, DWORD* outMailbox) {
  const std::string args = Channel(w0, w1) + " id=" + Hex(id) + " ext=" + std::to_string(extended) +
                           " zero=" + std::to_string(zero);
  if (auto injected = g_injected.Take(DIRCAN_ORDINAL_ADD_MAILBOX))
    return Injected(DIRCAN_ORDINAL_ADD_MAILBOX, "add", args, *injected);
  auto state = State();
  if (!Open(*state, w0, w1)) return Answer(DIRCAN_ORDINAL_ADD_MAILBOX, "add", args, CAN_ERR_INVALID_CHANNEL);
  if (!outMailbox || id > 0x1FFFFFFF) return Answer(DIRCAN_ORDINAL_ADD_MAILBOX, "add", args, CAN_ERR_INVALID_PARAMETER);
  bool existed = false;
  // The caller states the identifier's kind, any nonzero byte meaning extended, whereas
  // Dircan_Send derives it from the identifier.
  const DWORD mailbox = state->AddMailbox(Bus::Ls, id, extended != 0, DIRCAN_MAX_FRAME_DATA, &existed);
  // Zero stands for no mailbox; outMailbox is then left unwritten.
  if (mailbox == 0) return Answer(DIRCAN_ORDINAL_ADD_MAILBOX, "add", args, CAN_ERR_INVALID_PARAMETER);
  *outMailbox = mailbox;
  return Answer(DIRCAN_ORDINAL_ADD_MAILBOX, "add", args, CAN_OK, " mailbox=" + Hex(mailbox));
}

HU_EXPORT DWORD Dircan_RemoveMailbox(DWORD w0, DWORD w1, DWORD mailbox) {
  const std::string args = Channel(w0, w1) + " mailbox=" + Hex(mailbox);
  if (auto injected = g_injected.Take(DIRCAN_ORDINAL_REMOVE_MAILBOX))
    return Injected(DIRCAN_ORDINAL_REMOVE_MAILBOX, "remove", args, *injected);
  auto state = State();
  if (!Open(*state, w0, w1)) return Answer(DIRCAN_ORDINAL_REMOVE_MAILBOX, "remove", args, CAN_ERR_INVALID_CHANNEL);
  // A mailbox that RemoveMailbox refuses is a parameter error, kept apart from a bad channel.
  return Answer(DIRCAN_ORDINAL_REMOVE_MAILBOX, "remove", args,
                state->RemoveMailbox(mailbox) ? CAN_OK : CAN_ERR_INVALID_PARAMETER);
}

// Ties each ordinal to the name of its export, so a call added above needs its entry here too.
HU_ORDINALS({DIRCAN_ORDINAL_OPEN, "Dircan_Open"}, {DIRCAN_ORDINAL_CLOSE, "Dircan_Close"},
            {DIRCAN_ORDINAL_SEND, "Dircan_Send"}, {DIRCAN_ORDINAL_WAIT, "Dircan_Wait"},
            {DIRCAN_ORDINAL_READ, "Dircan_Read"}, {DIRCAN_ORDINAL_ADD_MAILBOX, "Dircan_AddMailbox"},
            {DIRCAN_ORDINAL_REMOVE_MAILBOX, "Dircan_RemoveMailbox"});

// Attaching prepares nothing here; the driver configuration is built when a call first asks for
// the state.
HU_EXPORT BOOL HuDllMain(HINSTANCE, DWORD reason) {
  // The receive thread runs this library's code: it ends before it goes.
  if (reason == DLL_PROCESS_DETACH) hu::can::ReleaseDriverState();
  return TRUE;
}
