// The CAN driver libraries of the head unit, bound by ordinal: j1939api.dll
// (J1939 on high-speed bus 1 and 2, told apart by a bus number 0 or 1) and
// dircan.dll (raw CAN on the low-speed bus). This header is the one contract
// between the libraries (our stand-ins under platform/standins/can) and
// their callers (the CAN model of TQV_Pelmaris, the roadside-assistance
// program): ordinals, prototypes and answers. Callers bind every entry with
// GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), never by name.
//
// A j1939api channel is one 32-bit handle; a dircan channel is an 8-byte
// descriptor returned by value and passed on as its two words. A channel is
// usable when its first word is neither 0 nor 0xFFFFFFFF. Mailboxes are
// 32-bit values the add operations hand out; a mailbox matches one (bus,
// identifier), keeps the last message and a "new" flag, and outlives the
// channel that added it. Every entry may be called from any thread.
#pragma once

#include <platform/types.h>

// The dircan descriptor, returned by value (in registers on the host ABI).
struct DircanChannel {
  DWORD w0;
  DWORD w1;
};
static_assert(sizeof(DircanChannel) == 8, "two 32-bit words");

inline constexpr DWORD CAN_CHANNEL_INVALID = 0xFFFFFFFFu;
// True for a channel word that names an open channel.
constexpr bool CanChannelUsable(DWORD firstWord) { return firstWord != 0 && firstWord != CAN_CHANNEL_INVALID; }

// Open arguments.
inline constexpr DWORD J1939_OPEN_MODE = 1;
inline constexpr DWORD DIRCAN_OPEN_MODE = 2;

// Answers.
inline constexpr DWORD CAN_OK = 0;
inline constexpr DWORD CAN_ERR_INVALID_CHANNEL = 6;       // every entry but the waits
inline constexpr DWORD CAN_ERR_NOTHING_RECEIVED = 11;     // read before the first message
inline constexpr DWORD CAN_ERR_NO_NEW_DATA = 12;          // read: only by injection
inline constexpr DWORD CAN_ERR_ALREADY_PRESENT = 14;      // j1939 add: same mailbox written
inline constexpr DWORD CAN_ERR_INVALID_PARAMETER = 87;
inline constexpr DWORD CAN_WAIT_TIMEOUT = 258;
inline constexpr DWORD CAN_WAIT_FAILED = 0xFFFFFFFFu;
// Waits take at most this many mailboxes.
inline constexpr DWORD CAN_MAX_WAIT_MAILBOXES = 64;
// A message on the bus carries at most this many bytes (a long J1939 message
// is one record); a raw dircan frame at most 8.
inline constexpr WORD CAN_MAX_MESSAGE_LENGTH = 1785;
inline constexpr WORD DIRCAN_MAX_FRAME_DATA = 8;

// The extended-identifier flag of an identifier: any of bits 11 to 28 set.
constexpr bool CanIdentifierIsExtended(DWORD id) { return (id & 0x1FFFF800u) != 0; }

// ---- j1939api.dll ------------------------------------------------------------
inline constexpr WORD J1939_ORDINAL_OPEN = 1;
inline constexpr WORD J1939_ORDINAL_CLOSE = 2;
inline constexpr WORD J1939_ORDINAL_WAIT_ONE = 3;
inline constexpr WORD J1939_ORDINAL_WAIT = 4;
inline constexpr WORD J1939_ORDINAL_READ = 7;
inline constexpr WORD J1939_ORDINAL_WRITE_TX_MAILBOX = 9;
inline constexpr WORD J1939_ORDINAL_SEND = 16;
inline constexpr WORD J1939_ORDINAL_SWITCH_TRANSMISSION = 17;
inline constexpr WORD J1939_ORDINAL_ADD_MAILBOX = 21;
inline constexpr WORD J1939_ORDINAL_REMOVE_MAILBOX = 22;
inline constexpr WORD J1939_ORDINAL_LIST_MAILBOXES = 23;
inline constexpr WORD J1939_ORDINAL_MAILBOX_ENTRY = 24;
// The list entries answer at most this many receive mailboxes.
inline constexpr DWORD J1939_MAX_LISTED_MAILBOXES = 56;

// mode 1: a handle; 0 or 0xFFFFFFFF when none.
typedef DWORD (*PFN_J1939_OPEN)(DWORD mode);
typedef DWORD (*PFN_J1939_CLOSE)(DWORD handle);
// 0 when the mailbox holds a message not yet read; 258 on time-out;
// 0xFFFFFFFF for a bad channel or an unknown mailbox, and when the channel
// is closed during the wait.
typedef DWORD (*PFN_J1939_WAIT_ONE)(DWORD handle, DWORD mailbox, DWORD ms);
// The index (0..count-1) of the mailbox whose pending message arrived
// first, its mailbox written to outMailbox when that is not null; 258 on
// time-out; 0xFFFFFFFF for a bad channel, count 0 or above 64, or an
// unknown mailbox, and when the channel is closed during the wait.
typedef DWORD (*PFN_J1939_WAIT)(DWORD handle, const DWORD* mailboxes, DWORD count, DWORD* outMailbox, DWORD ms);
// 0 with the last message, "new" cleared; 11 while nothing was ever
// received. The message is cut to the length the mailbox was added with,
// except that a mailbox added with 8 or less keeps a message longer than 8
// bytes (a transport-protocol message) whole: a read of such a mailbox
// writes up to CAN_MAX_MESSAGE_LENGTH bytes.
typedef DWORD (*PFN_J1939_READ)(DWORD handle, DWORD mailbox, BYTE* buffer, WORD zero, WORD* outLength);
// 0 and one message on the declared mailbox's bus with its identifier; 87
// for a mailbox that is not a declared transmit mailbox.
typedef DWORD (*PFN_J1939_WRITE_TX_MAILBOX)(DWORD handle, DWORD mailbox, const BYTE* data, WORD length,
                                            WORD* outWritten);
// bus 0 (high-speed 1) or 1 (high-speed 2): 0 and one message.
typedef DWORD (*PFN_J1939_SEND)(DWORD handle, DWORD bus, DWORD id, const BYTE* data, WORD length);
typedef DWORD (*PFN_J1939_SWITCH_TRANSMISSION)(DWORD handle, const DWORD* mailboxes, DWORD count, DWORD on,
                                               DWORD reserved1, DWORD reserved2);
// 0 added; 14 already present (its mailbox written, its length now the one
// given, so a read never writes more than this caller's buffer); 87 for a
// bus other than 0 or 1.
typedef DWORD (*PFN_J1939_ADD_MAILBOX)(DWORD handle, DWORD bus, DWORD id, BYTE extended, WORD length,
                                       DWORD* outMailbox);
// 0; 87 for an unknown mailbox.
typedef DWORD (*PFN_J1939_REMOVE_MAILBOX)(DWORD handle, DWORD mailbox);
// 0; this process's receive mailboxes of the library in the order they
// were added (at most 56 and at most capacity), their number in outCount.
typedef DWORD (*PFN_J1939_LIST_MAILBOXES)(DWORD handle, DWORD* mailboxes, DWORD capacity, DWORD* outCount);
// 0 with the bus number and identifier of entry `index` in the order of the
// list; 87 for an index not below the count.
typedef DWORD (*PFN_J1939_MAILBOX_ENTRY)(DWORD handle, DWORD index, DWORD* outBus, DWORD* outId);

// ---- dircan.dll --------------------------------------------------------------
inline constexpr WORD DIRCAN_ORDINAL_OPEN = 1;
inline constexpr WORD DIRCAN_ORDINAL_CLOSE = 2;
inline constexpr WORD DIRCAN_ORDINAL_SEND = 3;
inline constexpr WORD DIRCAN_ORDINAL_WAIT = 6;
inline constexpr WORD DIRCAN_ORDINAL_READ = 7;
inline constexpr WORD DIRCAN_ORDINAL_ADD_MAILBOX = 8;
inline constexpr WORD DIRCAN_ORDINAL_REMOVE_MAILBOX = 9;

// Offsets of a raw frame as dircan's send takes it.
inline constexpr size_t DIRCAN_FRAME_ID = 0;      // u32, little-endian
inline constexpr size_t DIRCAN_FRAME_ZERO = 4;    // u8 0
inline constexpr size_t DIRCAN_FRAME_LENGTH = 5;  // u8 data length
inline constexpr size_t DIRCAN_FRAME_DATA = 6;    // the data bytes

// mode 2: a descriptor; its first word 0 or 0xFFFFFFFF when none.
typedef DircanChannel (*PFN_DIRCAN_OPEN)(DWORD mode);
typedef DWORD (*PFN_DIRCAN_CLOSE)(DWORD w0, DWORD w1);
// 0 sent; 87 when the length byte is above 8.
typedef DWORD (*PFN_DIRCAN_SEND)(DWORD w0, DWORD w1, const BYTE* frame);
typedef DWORD (*PFN_DIRCAN_WAIT)(DWORD w0, DWORD w1, const DWORD* mailboxes, DWORD count, DWORD* outMailbox,
                                 DWORD ms);
// As j1939's read, at most 8 bytes.
typedef DWORD (*PFN_DIRCAN_READ)(DWORD w0, DWORD w1, DWORD mailbox, BYTE* buffer, WORD zero, WORD* outLength);
// 0; an (id, extended) already present gives its mailbox.
typedef DWORD (*PFN_DIRCAN_ADD_MAILBOX)(DWORD w0, DWORD w1, DWORD id, BYTE extended, DWORD zero,
                                        DWORD* outMailbox);
typedef DWORD (*PFN_DIRCAN_REMOVE_MAILBOX)(DWORD w0, DWORD w1, DWORD mailbox);
