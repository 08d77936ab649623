// Holds a critical section for the life of a scope. Any module of the
// program, any thread.
#pragma once

#include <platform/win32.h>

class SectionLock {
 public:
  explicit SectionLock(CRITICAL_SECTION* section) : section_(section) { EnterCriticalSection(section_); }
  ~SectionLock() { LeaveCriticalSection(section_); }
  SectionLock(const SectionLock&) = delete;
  SectionLock& operator=(const SectionLock&) = delete;

 private:
  CRITICAL_SECTION* section_;
};
