/*
 * Starts threads that announce their id and name on the debug output, and gives their handles back
 * through a bounded wait that polls a flag.
 */
#include "named_thread.h"

#include <chrono>
#include <thread>

namespace MMI {

HANDLE createNamedThread(LPTHREAD_START_ROUTINE start, LPVOID parameter, const wchar_t* name, DWORD flags) {
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, start, parameter, flags, &id);
  if (!thread) return nullptr;
  wchar_t line[160];
  // A negative result means the line did not fit and is not printed; the thread runs all the same.
  if (hu::ms_snwprintf(line, 160, L"HN MMI: Thread ID: 0x%08X = %s\r\n", id, name ? name : L"") >= 0) OutputDebugStringW(line);
  return thread;
}

void JoinEndedThread(HANDLE& thread, const std::atomic<bool>& ended, int ms) {
  if (!thread) return;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!ended.load() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The flag is the thread's last step; give it the moment to return.
  if (ended.load()) WaitForSingleObject(thread, 100);
  CloseHandle(thread);
  // Nulling the caller's handle makes a second call return at once.
  thread = nullptr;
}

}  // namespace MMI
