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

inline constexpr auto Log = &hu::DebugPrintf;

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
