// The MMI's thread-naming start: every thread of the library is announced
// on the debug output with its id and name, so a trace of the process shows
// which thread is which. Callable from any thread.
#pragma once

#include <platform/win32.h>

#include <atomic>

// A library that shares this start with its users defines NAMED_THREAD_API
// as its export marker; everywhere else the function stays internal.
#ifndef NAMED_THREAD_API
#define NAMED_THREAD_API
#endif

namespace MMI {

// Creates the thread (default stack, `flags` as CreateThread takes them)
// and writes "HN MMI: Thread ID: 0x%08X = %s\r\n"; null on failure.
NAMED_THREAD_API HANDLE createNamedThread(LPTHREAD_START_ROUTINE start, LPVOID parameter, const wchar_t* name, DWORD flags);

// Waits up to `ms` of host time for a thread that sets `ended` as its last
// step, then closes its handle. Host time and a flag, not a kernel wait:
// this also runs at process exit, after the kernel table may be gone.
void JoinEndedThread(HANDLE& thread, const std::atomic<bool>& ended, int ms);

}  // namespace MMI
