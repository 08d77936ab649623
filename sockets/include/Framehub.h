// The channel relay server of the MMI process: it relays what the
// telematics unit sends on channels 16, 13, 12 and 3 to the processes that
// use the socket library, and their requests to the unit. The home screen
// (and the test server Sockbench) link it and call Start(GetInstance())
// after CommProtocol::InitCMux and Stop before ExitCMux, on one thread.
#pragma once

#if defined(FRAMEHUB_BUILD)
#define FRAMEHUB_API extern "C" __attribute__((visibility("default")))
#else
#define FRAMEHUB_API extern "C"
#endif

class Framehub;

// The process's server, created on the first call and kept until the
// process ends.
FRAMEHUB_API Framehub* GetInstance();
// Subscribes and opens channels 16, 13, 12 and 3 and sets
// "TQV_CMUX_START_PROCESS"; answers 0.
FRAMEHUB_API int Start(Framehub* server);
// Closes and unsubscribes them and sets "TQV_CMUX_STOP_PROCESS"; answers 0.
FRAMEHUB_API int Stop(Framehub* server);
