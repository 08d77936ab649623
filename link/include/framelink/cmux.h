// The multiplexer link to the in-cab telematics unit as other components see
// it: the message record `CMuxInfo`, the channel numbers, the channel notices
// and the ten C functions that `Framelink` exports (linked by name by the
// channel layer). `Init` and `Exit` are called from one thread, never from
// inside the callback; the other functions from any thread. The callback
// runs on the driver's multiplexer thread and its `pData` is valid only
// during the call.
#pragma once

#include <cstdint>

#if defined(FRAMELINK_BUILD)
#define FRAMELINK_API extern "C" __attribute__((visibility("default")))
#else
#define FRAMELINK_API extern "C"
#endif

namespace TAVRIS {

// Channel number 0..16, equal to the DLCI of the frames.
enum CMuxChannel : int32_t {
  CMUX_CH_CONTROL = 0,
  CMUX_CH_LOGIN = 1,
  CMUX_CH_DIAGNOSE = 2,
  CMUX_CH_VEHICLE = 3,
  CMUX_CH_WORKFLOW = 6,
  CMUX_CH_UPDATE = 7,
  CMUX_CH_TRAILER = 8,
  CMUX_CH_TRACKING = 9,
  CMUX_CH_HOURS = 11,
  CMUX_CH_SHELL = 12,
  CMUX_CH_GPRS = 13,
  CMUX_CH_MACROS = 14,
  CMUX_CH_DEBUG = 15,
  CMUX_CH_SOCKET = 16,
};
static_assert(sizeof(CMuxChannel) == 4);

// One multiplexer message; the sender keeps its payload.
struct CMuxInfo {
  int32_t ch;       // CMuxChannel
  uint16_t cmd;     // two ASCII characters, the first in the low byte; 0 on channel 0
  uint16_t length;  // payload octets, at most 4080 when sent
  uint8_t* pData;   // null or ignored when length is 0
};

// Channel notices: cmd of a message with length 0 when a channel becomes
// established (OPENED) or stops being established (CLOSED).
constexpr uint16_t CMUX_CMD_CHANNEL_OPENED = 0xFF01;
constexpr uint16_t CMUX_CMD_CHANNEL_CLOSED = 0xFF00;
constexpr uint16_t CMUX_STATUS_OPEN = CMUX_CMD_CHANNEL_OPENED;
constexpr uint16_t CMUX_STATUS_CLOSED = CMUX_CMD_CHANNEL_CLOSED;

}  // namespace TAVRIS

// The result is ignored.
typedef int (*CMuxCallback)(TAVRIS::CMuxInfo*);

// 0 started; 1 main thread not created; 2 multiplexer not opened.
FRAMELINK_API int Init(int port, int baud, CMuxCallback callback);
FRAMELINK_API int Exit();
// Payload length queued, 0 (nothing queued, or before Init), -3 channel or
// length out of range, -5 not open, -6 send queue full, -9 no memory.
FRAMELINK_API int Send(TAVRIS::CMuxInfo* info);
FRAMELINK_API int Control(int channel, int on);
// Bit n set while channel n is established.
FRAMELINK_API int Status();
// 0 send queue, 1 receive queue, 2 receive overflows (cleared), 3 FCS errors
// (cleared); -1 another type.
FRAMELINK_API int Counts(int type);
FRAMELINK_API int Clear(int channel);
// Copies the 6-octet record of the last FCS error: 6, or 0 when none.
FRAMELINK_API int ErrorLog(unsigned char* buffer);
// 0x04 CTS, 0x08 DSR, 0x10 carrier detect; negative on error.
FRAMELINK_API int GetModem();
// 0x02 DTR, 0x01 RTS: each line on when its bit is set, off when clear.
FRAMELINK_API int SetModem(int lines);
