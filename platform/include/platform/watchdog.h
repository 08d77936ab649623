// The system watchdog timers: a named timer, once started, must be
// refreshed within its period; when it is not (and its wait has passed
// too) it expires on the layer's clock: a journal line, the debug line
// "watchdog <name> expired, action <n>\r\n", and, only with
// HEADUNIT_WATCHDOG=abort, the end of the process with exit code 134 for
// action 1 (end the process) or 2 (reset the device). An expired timer
// counts again from its next refresh. Every call is journalled to
// <root>/.sim/watchdog/calls.log; the control target "watchdog" injects
// results (`fail|delay <entry> <result|ms> [nth] [count]`, `clear`,
// injection.h; entries by function name; a failing CreateWatchDogTimer
// answers null), and the same lines in <root>/.sim/watchdog/fail are read
// at the first call. Thread-safe.
#pragma once

#include <platform/types.h>

#define WDOG_NO_DFLT_ACTION 0
#define WDOG_KILL_PROCESS 1
#define WDOG_RESET_DEVICE 2

// A handle (closed with CloseHandle), or null.
HANDLE CreateWatchDogTimer(LPCWSTR name, DWORD periodMs, DWORD waitMs, DWORD defaultAction, DWORD param,
                           DWORD flags);
BOOL StartWatchDogTimer(HANDLE watchdog, DWORD flags);
BOOL StopWatchDogTimer(HANDLE watchdog, DWORD flags);
BOOL RefreshWatchDogTimer(HANDLE watchdog, DWORD flags);
