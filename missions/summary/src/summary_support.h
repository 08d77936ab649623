// Small helpers the mission summary's sources share: formatted debug
// lines and the creation of a thread's events.
#pragma once

#include <platform/format.h>
#include <platform/win32.h>

#include <tqv/section_lock.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace summary_support {

inline void Log(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::wstring text = hu::ms_vwformat(format, args);
  va_end(args);
  OutputDebugStringW(text.c_str());
}

// Creates auto-reset events, unnamed or by the names given (null for
// unnamed); none when one fails.
inline bool CreateEvents(const std::vector<const wchar_t*>& names, std::vector<HANDLE>* events) {
  for (const wchar_t* name : names) {
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, name);
    if (event == nullptr) {
      for (HANDLE created : *events) CloseHandle(created);
      events->clear();
      return false;
    }
    events->push_back(event);
  }
  return true;
}

}  // namespace summary_support
