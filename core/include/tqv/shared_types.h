// Records that several modules of TQV_Pelmaris fill and read in memory:
// every consumer of a signal value (samplers, resampler, HMI, mission
// management) fills a SignalValueRequest for function 0, and the senders of
// CAN messages fill one for function 105. Never stored or sent: the buffer
// word is a pointer. Plain data, any thread.
#pragma once

#include <platform/types.h>

// The identifier of a request is this base plus the `id` written in the
// signal's (or OUT message's) row of the signal table.
inline constexpr DWORD SIGNAL_ID_BASE = 1200;

// A request for a signal value (function 0) or a CAN transmission (function
// 105). A caller may embed it at the start of a larger record of its own;
// only these four fields are read.
struct SignalValueRequest {
  DWORD id;      // SIGNAL_ID_BASE + signal number, or + OUT message number
  void* buffer;  // function 0: receives the value; function 105: the data to send
  DWORD third;   // function 0: not read; function 105: data length in bytes
  DWORD size;    // function 0: buffer size (GPS: also the format); function 105: delay before sending, ms
};
