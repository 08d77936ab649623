// Debug lines of the transmission blocks: Microsoft formats, written as
// one OutputDebugString call each.
#pragma once

#include <platform/debug.h>
#include <platform/format.h>

#include <cstdarg>
#include <string>

namespace transmission {

inline void Log(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::wstring line = hu::ms_vwformat(format, args);
  va_end(args);
  OutputDebugStringW(line.c_str());
}

}  // namespace transmission
