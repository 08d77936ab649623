// The head unit's modem interface library HNIFDLL as this system sees it:
// the request and response records and the fourteen entry points that the
// GPRS modem wrapper of TQV_Pelmaris (and the roadside-assistance program)
// load by name ("HNIFDLL.Dll") and bind by name.
//
// Our stand-in (libHNIFDLL.so) sends each accepted request as HTTP over TCP
// to the loopback end point HEADUNIT_HTTP_ENDPOINT ("host:port"; hosts
// 127.0.0.1, localhost and [::1] only), exactly as given: the method, one
// blank, the request line, CR LF, the header block (a final CR LF added only
// when missing), CR LF and the body. A request runs on a channel 1-16 whose
// status moves 0 Sending -> 2 WaitingResponse -> 3 DataAvailable, or ends in
// -1 Timeout, -3 ConnFailed, -4 SendingFailed or -5 ResponseFailed; the
// auto-reset event "EVENTCH<n>" is created before ModemAPI_SendRequest
// returns and signalled once, when the channel reaches its last status.
// Every call is journalled to <root>/.sim/hnifdll/calls.log (requests by
// channel, method, request line, host, ports and lengths: never the header
// block or the body, which carry credentials). Control target "hnifdll":
//   status <n>            the answer of ModemAPI_GetStatus (default 0)
//   trip <n>              the answer of ModemAPI_GetStatusTrip (default 0)
//   endpoint <host:port>  overrides HEADUNIT_HTTP_ENDPOINT
//   sms <preamble> <text> queues a text for ModemAPI_ReadSMS
//   calibration <file>    76 bytes for ModemAPI_GetCalibration; sets the
//                         event "HNIF_CalibrationChange"
//   fail <entry> <result> [count]  the next calls (all without a count) of
//                         an entry ("GetResponse" or "ModemAPI_GetResponse")
//                         answer <result> and do nothing else
//   size <data> <header>  the next ModemAPI_GetResponseSize announces these
//   clear                 forgets fail and size rules
// Every entry may be called from any thread.
#pragma once

#include <cstdint>

extern "C" {

// One request (ModemAPI_SendRequest); the caller zero-fills it first.
struct ModemRequest {
  const char* host;        // narrow text with terminator; journalled, not used to connect
  const uint8_t* body;     // request body
  uint32_t bodyLength;
  const char* header;      // header block, lines ending in CR LF
  uint32_t headerLength;
  uint32_t timeoutSec;     // 0 or above 3600: 60 s
  uint32_t method;         // 0 POST, 1 GET
  uint32_t channel;        // written by the library when it accepts the request
  uint16_t srcPort;
  uint16_t dstPort;
  const char* requestLine;  // "<end point> HTTP/1.1", without method and line end
  uint32_t reserved;        // zero
};

// One answer (ModemAPI_GetResponse); the caller zero-fills it and gives
// buffers of the announced lengths plus one byte.
struct ModemResponse {
  uint8_t* data;
  uint32_t dataLength;
  char* header;
  uint32_t headerLength;
  uint32_t statusCode;  // written by the library
};

// Modem status (ModemAPI_GetStatus).
enum : int32_t {
  ModemAPI_StsReady = 0,
  ModemAPI_StsNoHnDLL = -1,
  ModemAPI_StsBusy = -2,
  ModemAPI_StsNoHnFun = -3,
  ModemAPI_StsNoMutex = -4,
  ModemAPI_StsCMUX_ERR = -5,
  ModemAPI_StsCMUX_NO_COMM = -6,
  ModemAPI_StsNoEvent = -7,
  ModemAPI_StsInit = -8,
};

// Channel status (ModemAPI_GetChannelStatus).
enum : int32_t {
  ModemAPI_Connected = 5,
  ModemAPI_Idle = 4,
  ModemAPI_DataAvailable = 3,
  ModemAPI_WaitingResponse = 2,
  ModemAPI_Connecting = 1,
  ModemAPI_Sending = 0,
  ModemAPI_Timeout = -1,
  ModemAPI_InvalidParams = -2,
  ModemAPI_ConnFailed = -3,
  ModemAPI_SendingFailed = -4,
  ModemAPI_ResponseFailed = -5,
  ModemAPI_NoMemo = -6,
  ModemAPI_SocketNotOpen = -7,
  ModemAPI_NoThread = -8,
  ModemAPI_NotYourCh = -9,
  ModemAPI_InitMemo = 7557512,
};

// The remote-calibration block handed to and from the library.
inline constexpr uint32_t kModemCalibrationBytes = 76;
// The text buffer of ModemAPI_ReadSMS.
inline constexpr uint32_t kModemSmsBytes = 164;

typedef int32_t (*PFN_ModemAPI_ReadSMS)(const char* preamble, uint32_t* word, char* buffer);
typedef int32_t (*PFN_ModemAPI_GetStatus)();
typedef int32_t (*PFN_ModemAPI_GetChannelStatus)(uint32_t channel);
typedef int32_t (*PFN_ModemAPI_SendRequest)(ModemRequest* request);
typedef int32_t (*PFN_ModemAPI_GetResponseSize)(uint32_t channel, uint32_t* dataLength, uint32_t* headerLength);
typedef int32_t (*PFN_ModemAPI_GetResponse)(uint32_t channel, ModemResponse* response);
typedef int32_t (*PFN_ModemAPI_ParseHeader)(const char* header, uint32_t length, const char* name, char* out,
                                           uint32_t size);
typedef int32_t (*PFN_ModemAPI_ConnStatus)(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);
typedef int32_t (*PFN_ModemAPI_SetVRQBasedTrigger)(uint8_t enable);
typedef int32_t (*PFN_ModemAPI_GetStatusTrip)();
typedef int32_t (*PFN_ModemAPI_GetCalibration)(void* record);
typedef int32_t (*PFN_ModemAPI_InitializeCalibration)(const void* record);
typedef int32_t (*PFN_ModemAPI_Set_Calibration_State)(uint8_t state);
typedef int32_t (*PFN_ModemAPI_AbortRequest)(uint32_t channel);

}  // extern "C"
