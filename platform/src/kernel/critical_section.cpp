// Critical sections: process-local recursive locks embedded by callers.
#include <platform/kernel.h>

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cs->lock, &attr);
  pthread_mutexattr_destroy(&attr);
  cs->OwnerThread = 0;
  cs->LockCount = 0;
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_destroy(&cs->lock); }

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutex_lock(&cs->lock);
  cs->OwnerThread = GetCurrentThreadId();
  ++cs->LockCount;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (pthread_mutex_trylock(&cs->lock) != 0) return FALSE;
  cs->OwnerThread = GetCurrentThreadId();
  ++cs->LockCount;
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  // Leaving a section the caller does not hold is ignored rather than
  // corrupting the lock of its real owner.
  if (cs->OwnerThread != GetCurrentThreadId() || cs->LockCount <= 0) return;
  if (--cs->LockCount == 0) cs->OwnerThread = 0;
  pthread_mutex_unlock(&cs->lock);
}
