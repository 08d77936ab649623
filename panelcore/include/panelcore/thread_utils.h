// The MMI core's thread start and debug line for the shell and the
// modules: threads are announced with their names on the debug output, and
// debug lines carry the MMI's "VLOG" prefix. Callable from any thread.
#pragma once

#include <panelcore/panelcore_api.h>

#include <platform/win32.h>

namespace MMI {

// Creates the thread (default stack, `flags` as CreateThread takes them)
// and writes "HN MMI: Thread ID: 0x%08X = %s\r\n"; null on failure.
PANELCORE_API HANDLE createNamedThread(LPTHREAD_START_ROUTINE start, LPVOID parameter, const wchar_t* name,
                                       DWORD flags);

// Writes "HN MMI: VLOG: <text>\r\n"; answers true.
PANELCORE_API bool vlog(const wchar_t* text);

}  // namespace MMI
