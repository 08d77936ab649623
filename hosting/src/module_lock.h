// The lock of an algorithm module held for one scope.
#pragma once

#include <platform/kernel.h>

class ModuleLock {
 public:
  explicit ModuleLock(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
  ~ModuleLock() { LeaveCriticalSection(&lock_); }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;

 private:
  CRITICAL_SECTION& lock_;
};
