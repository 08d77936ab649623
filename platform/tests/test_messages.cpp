#include "window_test_support.h"

#include <platform/testing.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

using hu::test::Handler;
using hu::test::MakeWindow;

namespace {

constexpr UINT kPing = WM_USER + 1;
constexpr UINT kPong = WM_USER + 2;

// A thread owning one window and running a message loop until WM_QUIT.
class UiThread {
 public:
  explicit UiThread(Handler handler) : handler_(std::move(handler)) {
    std::promise<HWND> made;
    auto ready = made.get_future();
    thread_ = std::thread([this, &made] {
      HWND hwnd = MakeWindow(&handler_);
      made.set_value(hwnd);
      MSG m;
      while (GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
    });
    hwnd_ = ready.get();
  }
  ~UiThread() { Stop(); }
  void Stop() {
    if (thread_.joinable()) {
      PostMessage(hwnd_, WM_CLOSE, 0, 0);  // DefWindowProc destroys; the handler posts quit
      thread_.join();
    }
  }
  HWND hwnd() const { return hwnd_; }

 private:
  Handler handler_;
  HWND hwnd_ = nullptr;
  std::thread thread_;
};

LRESULT QuitOnDestroy(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProc(h, m, w, l);
}

}  // namespace

TEST(SendMessage, AcrossThreadsRunsOnTheWindowThreadAndReturnsTheResult) {
  std::atomic<std::thread::id> ranOn{};
  UiThread ui([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == kPing) {
      ranOn = std::this_thread::get_id();
      return static_cast<LRESULT>(w * 1000 + static_cast<WPARAM>(l));
    }
    return QuitOnDestroy(h, m, w, l);
  });
  EXPECT_EQ(SendMessage(ui.hwnd(), kPing, 42, 7), 42007);
  EXPECT_NE(ranOn.load(), std::this_thread::get_id());
  EXPECT_NE(ranOn.load(), std::thread::id{});
}

// The handler tells how each message arrived: a send from another thread,
// a post, a send from the window's own thread (made inside a posted one).
TEST(SendMessage, InSendMessageAnswersOnlyForASendFromAnotherThread) {
  std::atomic<int> sentAcross{-1}, posted{-1}, sentFromSelf{-1};
  UiThread ui([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == kPing) {
      sentAcross = InSendMessage();
      return 1;
    }
    if (m == kPong) {
      if (w == 0) {
        posted = InSendMessage();
        SendMessage(h, kPong, 1, 0);
        return 0;
      }
      sentFromSelf = InSendMessage();
      return 0;
    }
    return QuitOnDestroy(h, m, w, l);
  });
  EXPECT_EQ(SendMessage(ui.hwnd(), kPing, 0, 0), 1);
  ASSERT_TRUE(PostMessage(ui.hwnd(), kPong, 0, 0));
  ASSERT_TRUE(hu::WaitUntil([&] { return sentFromSelf != -1; }));
  EXPECT_EQ(sentAcross.load(), TRUE);
  EXPECT_EQ(posted.load(), FALSE);
  EXPECT_EQ(sentFromSelf.load(), FALSE);
  EXPECT_FALSE(InSendMessage());
}

TEST(SendMessage, PostMessageReturnsBeforeTheMessageIsHandled) {
  std::promise<void> posted;
  auto postedDone = posted.get_future().share();
  std::promise<void> handled;
  UiThread ui([&, postedDone](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == kPing) {
      // Blocks until the poster has returned: a synchronous post would hang here.
      EXPECT_EQ(postedDone.wait_for(std::chrono::seconds(30)), std::future_status::ready);
      handled.set_value();
      return 0;
    }
    return QuitOnDestroy(h, m, w, l);
  });
  ASSERT_TRUE(PostMessage(ui.hwnd(), kPing, 0, 0));
  posted.set_value();
  EXPECT_EQ(handled.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST(SendMessage, TwoUiThreadsSendingToEachOtherBothFinish) {
  HWND windowA = nullptr, windowB = nullptr;
  std::atomic<int> served{0};
  auto handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == kPing) {
      // Answer by sending to the other window, whose thread is itself
      // blocked in a send to this one.
      HWND other = h == windowA ? windowB : windowA;
      return SendMessage(other, kPong, w, 0) + 1;
    }
    if (m == kPong) {
      ++served;
      return static_cast<LRESULT>(w);
    }
    return QuitOnDestroy(h, m, w, l);
  };
  UiThread a(handler);
  UiThread b(handler);
  windowA = a.hwnd();
  windowB = b.hwnd();
  // Both threads send to each other at once, each from inside its own
  // window procedure.
  std::promise<LRESULT> fromA, fromB;
  std::thread callerA([&] { fromA.set_value(SendMessage(windowA, kPing, 10, 0)); });
  std::thread callerB([&] { fromB.set_value(SendMessage(windowB, kPing, 20, 0)); });
  auto resultA = fromA.get_future();
  auto resultB = fromB.get_future();
  ASSERT_EQ(resultA.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(resultB.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(resultA.get(), 11);
  EXPECT_EQ(resultB.get(), 21);
  EXPECT_EQ(served.load(), 2);
  callerA.join();
  callerB.join();
}

TEST(SendMessage, SenderServesMessagesSentToItsOwnThreadWhileWaiting) {
  std::atomic<std::thread::id> servedOn{};
  Handler mine = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m != kPong) return DefWindowProc(h, m, w, l);
    servedOn = std::this_thread::get_id();
    return 5;
  };
  HWND own = MakeWindow(&mine);
  UiThread ui([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == kPing) return SendMessage(own, kPong, 0, 0) * 2;  // back to the blocked sender
    return QuitOnDestroy(h, m, w, l);
  });
  EXPECT_EQ(SendMessage(ui.hwnd(), kPing, 0, 0), 10);
  EXPECT_EQ(servedOn.load(), std::this_thread::get_id());
  DestroyWindow(own);
}

// A thread sending to a window whose owner waits for that thread with a
// time-out: the plain wait does not run the message (as Win32), the owner's
// next message call does, and the thread's end then wakes the owner's wait.
// Many rounds with the owner's time-out varied, so the send lands before,
// during and after the wait.
TEST(SendMessage, SendMeetingItsOwnerWaitingOnTheSenderWithATimeOutIsNeverLost) {
  Handler h = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPing) return static_cast<LRESULT>(wp) + 1;
    return DefWindowProc(w, m, wp, lp);
  };
  HWND hwnd = MakeWindow(&h);
  struct Round {
    HWND hwnd;
    DWORD round;
  };
  auto sender = [](LPVOID p) -> DWORD {
    const auto* r = static_cast<const Round*>(p);
    return static_cast<DWORD>(SendMessage(r->hwnd, kPing, r->round, 0));
  };
  for (DWORD round = 0; round < 300; ++round) {
    Round r{hwnd, round};
    HANDLE thread = CreateThread(nullptr, 0, sender, &r, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The sender cannot end before this thread runs its message.
    ASSERT_EQ(WaitForSingleObject(thread, round % 4), static_cast<DWORD>(WAIT_TIMEOUT)) << round;
    // Each pass runs what was sent by then and waits a little for the
    // sender's end; a send that had not arrived yet is run by a later pass.
    DWORD waited = WAIT_TIMEOUT;
    for (int pass = 0; pass < 1000 && waited == WAIT_TIMEOUT; ++pass) {
      MSG m;
      PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);
      waited = WaitForSingleObject(thread, 20);
    }
    ASSERT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "round " << round;
    DWORD answer = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &answer));
    EXPECT_EQ(answer, round + 1);
    CloseHandle(thread);
  }
  DestroyWindow(hwnd);
}

TEST(SendMessage, TargetThreadEndingOrWindowDestroyedAnswersZero) {
  struct Case {
    const char* name;
    bool destroyWindowOnly;
  };
  for (const Case& c : {Case{"thread ends", false}, Case{"window destroyed", true}}) {
    SCOPED_TRACE(c.name);
    std::promise<HWND> made;
    std::promise<void> release;
    auto released = release.get_future();
    Handler h = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
      return m == kPing ? 99 : DefWindowProc(w, m, wp, lp);
    };
    bool destroyOnly = c.destroyWindowOnly;
    std::promise<void> answered;
    auto answerSeen = answered.get_future();
    hu::ManualClock clock;
    std::thread owner([&] {
      HWND hwnd = MakeWindow(&h);
      made.set_value(hwnd);
      released.wait();  // never reads its queue
      if (destroyOnly) {
        DestroyWindow(hwnd);
        // Still alive until the answer is seen: the sender must not wait
        // for the thread.
        answerSeen.wait_for(std::chrono::seconds(30));
      }
    });
    HWND target = made.get_future().get();
    std::promise<LRESULT> answer;
    std::thread sender([&] { answer.set_value(SendMessage(target, kPing, 0, 0)); });
    ASSERT_TRUE(clock.WaitBlocked(1));  // the send is queued, its sender waits
    release.set_value();
    auto result = answer.get_future();
    const bool ready = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    answered.set_value();
    ASSERT_TRUE(ready);
    EXPECT_EQ(result.get(), 0);
    sender.join();
    owner.join();
    EXPECT_FALSE(IsWindow(target));
    SetLastError(0);
    EXPECT_EQ(SendMessage(target, kPing, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  }
}

TEST(MessageQueue, OrderIsSentThenPostedThenQuitThenTimer) {
  std::vector<UINT> seen;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPing) seen.push_back(kPing);
    return DefWindowProc(w, m, wp, lp);
  };
  hu::ManualClock clock;
  HWND hwnd = MakeWindow(&h);
  ASSERT_NE(SetTimer(hwnd, 3, 10, nullptr), 0u);
  PostMessage(hwnd, kPong, 1, 0);
  PostMessage(hwnd, kPong, 2, 0);
  PostThreadMessage(GetWindowThreadProcessId(hwnd, nullptr), kPong, 3, 0);
  PostQuitMessage(7);
  std::thread sender([&] { SendMessage(hwnd, kPing, 0, 0); });
  // The sender queues its message before it waits for the answer.
  ASSERT_TRUE(clock.WaitBlocked(1));
  ASSERT_TRUE(clock.Advance(10));  // the timer is due
  MSG m;
  std::vector<std::pair<UINT, WPARAM>> order;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    order.emplace_back(m.message, m.wParam);
    if (i == 0) {
      EXPECT_EQ(seen, std::vector<UINT>{kPing});  // served before anything is answered
    }
  }
  sender.join();
  std::vector<std::pair<UINT, WPARAM>> expected{
      {kPong, 1}, {kPong, 2}, {kPong, 3}, {WM_QUIT, 7}, {WM_TIMER, 3}};
  EXPECT_EQ(order, expected);
  KillTimer(hwnd, 3);
  DestroyWindow(hwnd);
}

TEST(MessageQueue, GetMessageAnswersZeroOnQuitAndPeekCanLeaveMessages) {
  Handler h = [](HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); };
  HWND hwnd = MakeWindow(&h);
  PostMessage(hwnd, kPing, 1, 0);
  PostMessage(hwnd, kPong, 2, 0);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, kPong, kPong, PM_NOREMOVE));  // filter skips kPing
  EXPECT_EQ(m.wParam, 2u);
  ASSERT_TRUE(PeekMessage(&m, hwnd, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, kPing);
  ASSERT_TRUE(PeekMessage(&m, hwnd, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, kPing);
  EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, kPong);
  EXPECT_EQ(m.hwnd, hwnd);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  PostQuitMessage(3);
  EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), FALSE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 3u);
  DestroyWindow(hwnd);
}

TEST(MessageQueue, MessagesToDestroyedWindowsAreDroppedAndPostsFail) {
  std::vector<UINT> dispatched;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    dispatched.push_back(m);
    return DefWindowProc(w, m, wp, lp);
  };
  HWND hwnd = MakeWindow(&h);
  dispatched.clear();
  ASSERT_TRUE(PostMessage(hwnd, kPing, 0, 0));
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(dispatched, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  PostQuitMessage(0);
  MSG m;
  EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), FALSE);  // kPing was dropped
  SetLastError(0);
  EXPECT_FALSE(PostMessage(hwnd, kPing, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(PostThreadMessage(0x7FFFFFF0u, kPing, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST(MessageQueue, PostThreadMessageReachesTheLoopOfThatThread) {
  std::promise<DWORD> tid;
  std::promise<std::pair<UINT, WPARAM>> got;
  std::thread worker([&] {
    MSG m;
    PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);  // a thread gets its queue on first use
    tid.set_value(static_cast<DWORD>(syscall(SYS_gettid)));
    GetMessage(&m, nullptr, 0, 0);
    got.set_value({m.message, m.wParam});
  });
  ASSERT_TRUE(PostThreadMessage(tid.get_future().get(), kPing, 77, 0));
  auto result = got.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(result.get(), std::make_pair(kPing, WPARAM(77)));
  worker.join();
}

TEST(SendMessage, ASendBlockedOverTenSecondsWritesOneDiagnosticLine) {
  // Time runs 100 times faster in the child: its 40 s stall takes 400 ms.
  std::string command = "HEADUNIT_TIME_SCALE=100 '" + hu::TestProgram("child_send_stall").string() + "' 2>&1";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::vector<std::string> lines;
  char line[512];
  while (std::fgets(line, sizeof line, child)) lines.emplace_back(line);
  ASSERT_EQ(pclose(child), 0);
  int diagnostics = 0;
  for (const std::string& l : lines) diagnostics += l.find("waits over 10000 ms for message 0x400") != std::string::npos;
  EXPECT_EQ(diagnostics, 1);
  EXPECT_EQ(lines.back(), "result 4711\n");
}

TEST(SendMessage, AThrowingProcedureAnswersZeroToTheSender) {
  std::promise<HWND> made;
  std::atomic<bool> caughtOnOwner{false};
  Handler h = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPing) throw std::runtime_error("fault in a handler");
    return DefWindowProc(w, m, wp, lp);
  };
  std::thread owner([&] {
    HWND hwnd = MakeWindow(&h);
    made.set_value(hwnd);
    MSG m;
    try {
      GetMessage(&m, nullptr, 0, 0);
    } catch (const std::runtime_error&) {
      caughtOnOwner = true;
    }
    DestroyWindow(hwnd);
  });
  HWND hwnd = made.get_future().get();
  EXPECT_EQ(SendMessage(hwnd, kPing, 0, 0), 0);
  owner.join();
  EXPECT_TRUE(caughtOnOwner);
}
