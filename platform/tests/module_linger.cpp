// A library that leaves a thread running at its unload (its HuDllMain does
// not end it): the thread waits for the event it was given, then returns
// through this library's code.
#include <platform/kernel.h>
#include <platform/modules.h>

namespace {

DWORD WINAPI Linger(LPVOID event) {
  WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  return 7;
}

}  // namespace

// The thread's handle; it ends once `release` is set.
HU_EXPORT HANDLE StartLingering(HANDLE release) { return CreateThread(nullptr, 0, Linger, release, 0, nullptr); }
