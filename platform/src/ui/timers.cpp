// Window and thread timers. A timer lives in the queue of the thread that
// receives its WM_TIMER; the tick is made when the queue is read, so at
// most one tick of a timer is ever pending and KillTimer drops it.
#include "winuser_internal.h"

#include <atomic>

namespace hu::win {
namespace {

// Shorter periods are raised to this, as Win32 does.
constexpr DWORD kMinimumPeriodMs = 10;

std::atomic<UINT_PTR> g_nextThreadTimerId{1};

void Arm(ThreadQueue& q, HWND hwnd, UINT_PTR id, DWORD periodMs, TIMERPROC proc) {
  periodMs = std::max(periodMs, kMinimumPeriodMs);
  for (Timer& t : q.timers) {
    if (t.hwnd == hwnd && t.id == id) {
      t.periodMs = periodMs;
      t.proc = proc;
      t.due = Clock::Deadline(periodMs);
      return;
    }
  }
  q.timers.push_back(Timer{hwnd, id, periodMs, proc, Clock::Deadline(periodMs)});
}

bool Disarm(ThreadQueue& q, HWND hwnd, UINT_PTR id) {
  return std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }) > 0;
}

}  // namespace

bool IsLiveTimerProc(HWND hwnd, UINT_PTR id, LPARAM proc) {
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  std::lock_guard<std::mutex> guard(q->mutex);
  for (const Timer& t : q->timers) {
    if (t.hwnd == hwnd && t.id == id && reinterpret_cast<LPARAM>(t.proc) == proc) return true;
  }
  return false;
}

}  // namespace hu::win

using namespace hu::win;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  if (!hwnd) {
    std::shared_ptr<ThreadQueue> q = CurrentQueue();
    std::lock_guard<std::mutex> guard(q->mutex);
    bool known = id != 0 && std::any_of(q->timers.begin(), q->timers.end(),
                                        [id](const Timer& t) { return !t.hwnd && t.id == id; });
    if (!known) id = g_nextThreadTimerId++;
    Arm(*q, nullptr, id, elapseMs, proc);
    WakeQueue(*q);
    return id;
  }
  WindowRef ref;
  std::shared_ptr<ThreadQueue> q;
  if (!Lookup(hwnd, &ref) || !(q = QueueOf(ref.tid))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::lock_guard<std::mutex> guard(q->mutex);
  Arm(*q, hwnd, id, elapseMs, proc);
  WakeQueue(*q);  // the owner's wait recomputes its deadline
  return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::shared_ptr<ThreadQueue> q;
  if (!hwnd) {
    q = CurrentQueue();
  } else {
    WindowRef ref;
    if (!Lookup(hwnd, &ref) || !(q = QueueOf(ref.tid))) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
  }
  std::lock_guard<std::mutex> guard(q->mutex);
  if (!Disarm(*q, hwnd, id)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
