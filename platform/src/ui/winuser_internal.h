// Shared state of the window, queue, timer and dialog files. Lock order:
// a queue lock may be held while taking the window table lock or the queue
// registry lock, never the other way round; no lock is held while a window
// procedure runs.
#pragma once

#include <platform/clock.h>
#include <platform/winuser.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace hu::win {

struct ThreadQueue;

// A message sent across threads; result and done are guarded by the
// sender's queue lock.
struct SentMessage {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::shared_ptr<ThreadQueue> sender;
  LRESULT result = 0;
  bool done = false;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  DWORD periodMs = 0;
  TIMERPROC proc = nullptr;
  Clock::steady::time_point due;
};

struct ThreadQueue {
  DWORD tid = 0;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> incoming;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  bool alive = true;
  BYTE keys[256] = {};  // key state as of the last key message removed
};

DWORD CurrentTid();
// This thread's queue, created on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> QueueOf(DWORD tid);
// Completes a sent message and wakes its sender.
void Complete(const std::shared_ptr<SentMessage>& sent, LRESULT result);
// Wakes the thread waiting on a queue (the caller holds q.mutex).
void WakeQueue(ThreadQueue& q);

// Snapshot of what a window's thread and procedure are.
struct WindowRef {
  HWND hwnd = nullptr;
  DWORD tid = 0;
  WNDPROC proc = nullptr;
};
bool Lookup(HWND hwnd, WindowRef* out);
// Windows of a thread needing WM_PAINT (first one), or null.
HWND FirstWindowNeedingPaint(DWORD tid, HWND filter);
// Children of a window in creation order.
std::vector<HWND> Children(HWND parent);
// Drops a thread's windows when the thread ends.
void ForgetThreadWindows(DWORD tid);
// Drops the timers and waiting sent messages of a window being destroyed.
void ForgetWindowMessages(HWND hwnd, DWORD tid);
// Window filter match: null matches all; else the window or its children.
bool MatchesFilter(HWND msgHwnd, HWND filter);

// The window key presses go to.
HWND KeyboardTarget();

// Calls a window procedure with the window's current procedure.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Runs one message loop pass for the modal loops: answers false on WM_QUIT
// (after re-posting it).
bool PumpOne();

// Built-in child control procedures.
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK DialogProc(HWND, UINT, WPARAM, LPARAM);
void RegisterBuiltInClasses();

// Per-window storage for built-in controls and dialogs, freed with the
// window.
struct ControlData {
  virtual ~ControlData() = default;
};
ControlData* GetControlData(HWND hwnd);
void SetControlData(HWND hwnd, std::unique_ptr<ControlData> data);

}  // namespace hu::win
