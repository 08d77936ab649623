// CPU load and free memory of the head unit for the diagnostics page.
// The sampler is one process-wide object made on the first GetCpuLoad: a
// thread that once a second compares the processor's idle time with the
// tick count. It runs code of this library, so the library's unload path
// stops it (StopCpuLoadSampler).
#pragma once

#include <platform/win32.h>

// Percent; the first call starts the sampler and answers 0. Any thread.
int GetCpuLoad();
// Sets the stop flag, waits until the thread has ended and closes its
// handle; nothing when it never started.
void StopCpuLoadSampler();
// Available physical memory in KB.
unsigned int GetFreeMemoryKb();
// The load of one sample: 100 minus the idle share of the elapsed ticks
// (unsigned arithmetic, so the load may fall below 0); 100 for no ticks.
int CpuLoadOf(DWORD lastIdle, DWORD lastTick, DWORD idle, DWORD now);
