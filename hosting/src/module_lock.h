// The lock of an algorithm module held for one scope.
#pragma once

#include <platform/kernel.h>

class ModuleLockScope {
 public:
  explicit ModuleLockScope(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
  ~ModuleLockScope() { LeaveCriticalSection(&lock_); }
  ModuleLockScope(const ModuleLockScope&) = delete;
  ModuleLockScope& operator=(const ModuleLockScope&) = delete;

 private:
  CRITICAL_SECTION& lock_;
};
