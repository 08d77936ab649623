// Thread message queues: posted and sent messages, the quit flag, paint
// and timer messages, in the order Win32 retrieves them. A thread's queue
// is created on first use and retired when the thread ends; messages sent
// to it meanwhile answer 0.
#include "time/clock_internal.h"
#include "winuser_internal.h"

#include <cstdio>
#include <unordered_map>

#include <sys/syscall.h>
#include <unistd.h>

namespace hu::win {
namespace {

// A send blocked this long is reported once: it is almost always a deadlock.
constexpr DWORD kSendDiagnosticMs = 10000;

struct Registry {
  std::mutex mutex;
  std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
};

Registry& R() {
  static Registry* r = new Registry;  // outlives static destructors
  return *r;
}

void Retire(const std::shared_ptr<ThreadQueue>& q) {
  std::deque<std::shared_ptr<SentMessage>> pending;
  {
    std::lock_guard<std::mutex> guard(q->mutex);
    q->alive = false;
    pending.swap(q->incoming);
    q->posted.clear();
    q->timers.clear();
  }
  for (auto& s : pending) Complete(s, 0);
  {
    std::lock_guard<std::mutex> guard(R().mutex);
    R().queues.erase(q->tid);
  }
  ForgetThreadWindows(q->tid);
}

// The queue is reached through a plain pointer, usable after the thread's
// destructors ran (exit handlers of the main thread send and wait then):
// the retired queue is dropped, and a later use makes a fresh one that the
// process's end reclaims.
thread_local std::shared_ptr<ThreadQueue>* t_queue = nullptr;

struct QueueAtThreadEnd {
  bool armed = false;
  ~QueueAtThreadEnd() {
    if (!t_queue) return;
    std::shared_ptr<ThreadQueue>* queue = t_queue;
    Retire(*queue);
    t_queue = nullptr;
    delete queue;
  }
};
thread_local QueueAtThreadEnd t_queueAtEnd;

bool InRange(UINT msg, UINT min, UINT max) { return (min == 0 && max == 0) || (msg >= min && msg <= max); }

// Runs a message sent from another thread; the sender gets 0 when the
// procedure throws (the exception goes on to this thread's caller).
// Depth of messages from other threads this thread is serving (nested
// sends included): InSendMessage answers whether it is above 0.
thread_local int t_servingSent = 0;

void ServeSent(const std::shared_ptr<SentMessage>& s) {
  struct ServingSent {
    ServingSent() { ++t_servingSent; }
    ~ServingSent() { --t_servingSent; }
  } serving;
  struct AnswerZeroOnThrow {
    const std::shared_ptr<SentMessage>& sent;
    bool answered = false;
    ~AnswerZeroOnThrow() {
      if (!answered) Complete(sent, 0);
    }
  } guard{s};
  LRESULT result = CallProc(s->hwnd, s->msg, s->wParam, s->lParam);
  guard.answered = true;
  Complete(s, result);
}

void TrackKeys(ThreadQueue& q, const MSG& m) {
  if (m.wParam >= 256) return;
  if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) q.keys[m.wParam] = 0x80;
  if (m.message == WM_KEYUP || m.message == WM_SYSKEYUP) q.keys[m.wParam] = 0;
}

// The first due timer of the queue matching the filter, or null.
Timer* DueTimer(ThreadQueue& q, HWND filter, Clock::steady::time_point now) {
  Timer* best = nullptr;
  for (Timer& t : q.timers) {
    if (t.due <= now && (!best || t.due < best->due) && MatchesFilter(t.hwnd, filter)) best = &t;
  }
  return best;
}

Clock::steady::time_point NextTimerDue(const ThreadQueue& q) {
  auto next = Clock::steady::time_point::max();
  for (const Timer& t : q.timers) next = std::min(next, t.due);
  return next;
}

MSG Make(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  return m;
}

// One retrieval: serves sent messages, then answers posted, quit, paint and
// timer messages in that order. Waits when asked to and nothing is there.
bool Retrieve(MSG* out, HWND filter, UINT min, UINT max, bool remove, bool wait) {
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  std::unique_lock<std::mutex> lock(q->mutex);
  for (;;) {
    if (!q->incoming.empty()) {
      auto s = q->incoming.front();
      q->incoming.pop_front();
      lock.unlock();
      ServeSent(s);
      lock.lock();
      continue;
    }
    for (auto it = q->posted.begin(); it != q->posted.end();) {
      if (it->hwnd && !IsWindow(it->hwnd)) {
        it = q->posted.erase(it);  // its window went away
        continue;
      }
      if (InRange(it->message, min, max) && MatchesFilter(it->hwnd, filter)) {
        *out = *it;
        if (remove) {
          q->posted.erase(it);
          TrackKeys(*q, *out);
        }
        return true;
      }
      ++it;
    }
    if (q->quit && InRange(WM_QUIT, min, max)) {
      *out = Make(nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0);
      if (remove) q->quit = false;
      return true;
    }
    if (InRange(WM_PAINT, min, max)) {
      if (HWND paint = FirstWindowNeedingPaint(q->tid, filter)) {
        *out = Make(paint, WM_PAINT, 0, 0);
        return true;  // stays until the window validates itself
      }
    }
    auto now = Clock::Now();
    if (InRange(WM_TIMER, min, max)) {
      if (Timer* t = DueTimer(*q, filter, now)) {
        *out = Make(t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc));
        if (remove) t->due = Clock::Deadline(t->periodMs);
        return true;
      }
    }
    if (!wait) return false;
    hu::manual::WaitOn(q->cv, lock, NextTimerDue(*q), q);
  }
}

}  // namespace

DWORD CurrentTid() {
  thread_local DWORD tid = static_cast<DWORD>(syscall(SYS_gettid));
  return tid;
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!t_queue) {
    auto q = std::make_shared<ThreadQueue>();
    q->tid = CurrentTid();
    {
      std::lock_guard<std::mutex> guard(R().mutex);
      R().queues[q->tid] = q;
    }
    t_queue = new std::shared_ptr<ThreadQueue>(std::move(q));
    t_queueAtEnd.armed = true;  // first use: the queue is retired at the thread's end
  }
  return *t_queue;
}

std::shared_ptr<ThreadQueue> QueueOf(DWORD tid) {
  std::lock_guard<std::mutex> guard(R().mutex);
  auto it = R().queues.find(tid);
  return it == R().queues.end() ? nullptr : it->second;
}

void Complete(const std::shared_ptr<SentMessage>& s, LRESULT result) {
  std::lock_guard<std::mutex> guard(s->sender->mutex);
  s->result = result;
  s->done = true;
  WakeQueue(*s->sender);
}

void WakeQueue(ThreadQueue& q) {
  q.cv.notify_all();
  hu::manual::Release(&q.cv);
}

void ForgetWindowMessages(HWND hwnd, DWORD tid) {
  std::shared_ptr<ThreadQueue> q = QueueOf(tid);
  if (!q) return;
  std::deque<std::shared_ptr<SentMessage>> dropped;
  {
    std::lock_guard<std::mutex> guard(q->mutex);
    for (auto it = q->incoming.begin(); it != q->incoming.end();) {
      if ((*it)->hwnd == hwnd) {
        dropped.push_back(*it);
        it = q->incoming.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(q->posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
    std::erase_if(q->timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
  }
  for (auto& s : dropped) Complete(s, 0);
}

bool PumpOne() {
  MSG m;
  if (!GetMessage(&m, nullptr, 0, 0)) {
    PostQuitMessage(static_cast<int>(m.wParam));  // the outer loop must see it too
    return false;
  }
  TranslateMessage(&m);
  DispatchMessage(&m);
  return true;
}

}  // namespace hu::win

using namespace hu::win;

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<ThreadQueue> q = QueueOf(threadId);
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(q->mutex);
  if (!q->alive) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  q->posted.push_back(Make(nullptr, msg, wParam, lParam));
  WakeQueue(*q);
  return TRUE;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return PostThreadMessage(CurrentTid(), msg, wParam, lParam);
  WindowRef ref;
  std::shared_ptr<ThreadQueue> q;
  if (!Lookup(hwnd, &ref) || !(q = QueueOf(ref.tid))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(q->mutex);
  if (!q->alive) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  q->posted.push_back(Make(hwnd, msg, wParam, lParam));
  WakeQueue(*q);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  std::lock_guard<std::mutex> guard(q->mutex);
  q->quit = true;
  q->quitCode = exitCode;
  WakeQueue(*q);
}

BOOL InSendMessage() { return t_servingSent > 0 ? TRUE : FALSE; }

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowRef ref;
  if (!Lookup(hwnd, &ref)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (ref.tid == CurrentTid()) return ref.proc ? ref.proc(hwnd, msg, wParam, lParam) : 0;
  std::shared_ptr<ThreadQueue> target = QueueOf(ref.tid);
  if (!target) return 0;
  std::shared_ptr<ThreadQueue> me = CurrentQueue();
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = hwnd;
  sent->msg = msg;
  sent->wParam = wParam;
  sent->lParam = lParam;
  sent->sender = me;
  {
    std::lock_guard<std::mutex> guard(target->mutex);
    if (!target->alive) return 0;
    target->incoming.push_back(sent);
    WakeQueue(*target);
  }
  // Wait for the answer, serving what other threads send to this one so
  // two threads sending to each other both finish.
  const auto reportAt = hu::Clock::HostDeadline(kSendDiagnosticMs);
  bool reported = false;
  std::unique_lock<std::mutex> lock(me->mutex);
  while (!sent->done) {
    if (!me->incoming.empty()) {
      auto s = me->incoming.front();
      me->incoming.pop_front();
      lock.unlock();
      ServeSent(s);
      lock.lock();
      continue;
    }
    const auto hostLimit = reported ? hu::Clock::steady::time_point::max() : reportAt;
    if (hu::manual::WaitOn(me->cv, lock, hu::Clock::steady::time_point::max(), me, hostLimit) ==
            std::cv_status::timeout &&
        !sent->done && !reported) {
      reported = true;
      std::fprintf(stderr, "SendMessage: thread %u waits over %u ms for message 0x%X to window %p of thread %u\n",
                   static_cast<unsigned>(me->tid), static_cast<unsigned>(kSendDiagnosticMs),
                   static_cast<unsigned>(msg), static_cast<void*>(hwnd), static_cast<unsigned>(ref.tid));
    }
  }
  return sent->result;
}

BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg || (hwnd && !IsWindow(hwnd))) {
    SetLastError(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return -1;
  }
  Retrieve(msg, hwnd, filterMin, filterMax, true, true);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!msg) return FALSE;
  return Retrieve(msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

BOOL WaitMessage() {
  MSG m;
  Retrieve(&m, nullptr, 0, 0, false, true);
  return TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

namespace hu::win {
// Whether a timer of this thread with that procedure still exists: a
// WM_TIMER carrying any other pointer (posted by hand) is not called.
bool IsLiveTimerProc(HWND hwnd, UINT_PTR id, LPARAM proc);
}  // namespace hu::win

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    if (!IsLiveTimerProc(msg->hwnd, msg->wParam, msg->lParam)) return 0;
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  WindowRef ref;
  if (!Lookup(msg->hwnd, &ref) || ref.tid != CurrentTid() || !ref.proc) return 0;
  return ref.proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

SHORT GetKeyState(int virtKey) {
  if (virtKey < 0 || virtKey >= 256) return 0;
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  std::lock_guard<std::mutex> guard(q->mutex);
  return q->keys[virtKey] ? static_cast<SHORT>(0x8000) : 0;
}
