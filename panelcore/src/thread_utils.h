// Thread and debug helpers of the MMI core: every thread the core starts is
// announced on the debug output with its name, so a trace shows which
// thread is which. Internal to Panelcore; callable from any thread.
#pragma once

#include <panelcore/thread_utils.h>
#include <platform/win32.h>

#include "named_thread.h"  // createNamedThread, shared with the channel layer

#include <cstdarg>
#include <string>

namespace MMI {

// Longest text formatWide answers: its buffer holds 512 characters with the
// terminator, and a longer result is cut.
constexpr size_t kFormatBufferChars = 512;


// 0 for a null handle or a thread that ended with a code >= 0 within
// 1000 ms; E_FAIL for a negative code, a time-out (the thread runs on) or a
// failed wait. The handle stays open.
LONG waitForThreadExit(HANDLE thread);


// printf-style formatting with the Windows meanings (%s of a wide format is
// wide text), cut to 511 characters.
std::wstring formatWide(const wchar_t* format, ...);
std::wstring vformatWide(const wchar_t* format, va_list args);
// The narrow counterpart for the narrow log forms.
std::string vformatNarrow(const char* format, va_list args);

}  // namespace MMI
