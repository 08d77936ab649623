// Kernel objects within one process: events, waits, mutexes, semaphores,
// threads and critical sections, with real threads.
#include <platform/kernel.h>
#include <platform/clock.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Runs the kernel calls against real threads of one process and checks both the answer of a call
// and the last error it leaves. A test usually creates an object, starts a thread on one of the
// small thread procedures, and hands it a struct on the test's own stack. The two sides meet
// through atomics in that struct and through events, so the struct has to outlive the thread,
// which is why tests end threads with Join before they return. Last errors belong to a thread, so
// a thread procedure passes its own error back through the struct or its exit code.
class Kernel : public ::testing::Test {
 protected:
  // Held for its constructor and destructor alone. The test framework builds a new fixture for
  // each test, so each one gets its own root.
  hu::TempDeviceRoot root_;
};

// One wait to be made on another thread. The test fills in object and ms before the thread starts,
// and the thread fills in the other two fields.
struct WaitJob {
  HANDLE object;
  DWORD ms;
  // Starts at a value other than WAIT_OBJECT_0, which is 0, so a wait that has not ended is not
  // counted as a successful one.
  std::atomic<DWORD> result{0x12345678};
  std::atomic<DWORD> error{0};
};

DWORD WINAPI WaitThread(LPVOID p) {
  auto* job = static_cast<WaitJob*>(p);
  DWORD r = WaitForSingleObject(job->object, job->ms);
  // Read here because the last error is kept per thread and Join's caller could not see it. It is
  // stored before result, so whoever sees the result also finds the matching error.
  job->error = GetLastError();
  job->result = r;
  return r;
}

// Passes the job by address, so the job must stay in place until the thread has ended. The caller
// owns the returned handle and normally gives it to Join.
HANDLE StartWaiter(WaitJob& job) { return CreateThread(nullptr, 0, WaitThread, &job, 0, nullptr); }

// Waits for a thread to end and answers its exit code.
DWORD Join(HANDLE thread) {
  // A failed expectation does not leave the function, so the handle is closed even after a
  // time-out. The handle is dead once Join returns.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 20000));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  CloseHandle(thread);
  return code;
}

TEST_F(Kernel, AutoResetEventSetTwiceReleasesOneWait) {
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(nullptr, e);
  ASSERT_TRUE(SetEvent(e));
  ASSERT_TRUE(SetEvent(e));
  // An auto-reset event is either set or not and keeps no count. The second SetEvent finds it set
  // already, so the first wait takes the only signal and the next one times out.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(e, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e, 0));
  CloseHandle(e);
}

TEST_F(Kernel, ManualResetEventReleasesEveryWaiterUntilReset) {
  HANDLE e = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // Sized once and never grown, since each thread keeps a pointer to its element.
  std::vector<WaitJob> jobs(3);
  std::vector<HANDLE> threads;
  for (WaitJob& j : jobs) {
    j.object = e;
    j.ms = 5000;
    threads.push_back(StartWaiter(j));
  }
  // Gives the threads time to block, so that SetEvent meets real waiters. A late thread still
  // passes, because the event stays set until ResetEvent.
  Sleep(50);
  SetEvent(e);
  for (HANDLE t : threads) EXPECT_EQ(WAIT_OBJECT_0, Join(t));
  // Three waits have already succeeded, yet the event is still set: a wait does not consume a
  // manual-reset event.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(e, 0));
  ResetEvent(e);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e, 0));
  CloseHandle(e);
}

TEST_F(Kernel, AutoResetEventWakesOneOfTwoWaitersPerSet) {
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  WaitJob a, b;
  a.object = b.object = e;
  a.ms = b.ms = 10000;
  HANDLE ta = StartWaiter(a), tb = StartWaiter(b);
  Sleep(50);
  SetEvent(e);
  // Counts the waits that have succeeded, from 0 to 2. It reads the jobs' atomics, so it can be
  // called while both threads are running.
  auto done = [&] { return (a.result == WAIT_OBJECT_0) + (b.result == WAIT_OBJECT_0); };
  // Polls for up to 20 seconds until one waiter is through. The further 100 ms after the loop give
  // a wrongly woken second waiter time to show up in the count.
  for (int i = 0; i < 2000 && done() == 0; ++i) Sleep(10);
  Sleep(100);
  EXPECT_EQ(1, done());
  SetEvent(e);
  Join(ta);
  Join(tb);
  EXPECT_EQ(WAIT_OBJECT_0, a.result.load());
  EXPECT_EQ(WAIT_OBJECT_0, b.result.load());
  // Two sets released two waits, so no signal may be left over.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e, 0));
  CloseHandle(e);
}

TEST_F(Kernel, WaitAnyAnswersLowestSignalledIndexAndConsumesOnlyIt) {
  HANDLE h[6];
  for (HANDLE& x : h) x = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // Index 4 is set before index 2, so an answer of 2 shows that the position in the array decides
  // and not the order of the sets. The second call answers 4, which shows the first left that
  // event set. The third finds nothing.
  SetEvent(h[4]);
  SetEvent(h[2]);
  EXPECT_EQ(WAIT_OBJECT_0 + 2, WaitForMultipleObjects(6, h, FALSE, 0));
  EXPECT_EQ(WAIT_OBJECT_0 + 4, WaitForMultipleObjects(6, h, FALSE, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(6, h, FALSE, 0));
  for (HANDLE x : h) CloseHandle(x);
}

TEST_F(Kernel, TimeOutAnswers258AfterTheFullTime) {
  HANDLE e = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  auto start = Clock::now();
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e, 100));
  // Only the lower bound is checked, because a loaded machine may wake the thread late but a wait
  // must not end early.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
  CloseHandle(e);
}

TEST_F(Kernel, HandleClosedDuringAWaitFailsTheWait) {
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  WaitJob job;
  job.object = e;
  // With no time-out, only the closing of the handle can end this wait.
  job.ms = INFINITE;
  HANDLE t = StartWaiter(job);
  Sleep(50);
  ASSERT_TRUE(CloseHandle(e));
  // WaitThread returns the wait's result as its exit code, so Join answers WAIT_FAILED here. The
  // reason comes from the job, as it was set on the waiting thread.
  EXPECT_EQ(WAIT_FAILED, Join(t));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), job.error.load());
}

TEST_F(Kernel, BadArgumentsAndHandles) {
  // Created signalled, so a wait that got past the argument checks would answer WAIT_OBJECT_0
  // instead of failing.
  HANDLE e = CreateEvent(nullptr, FALSE, TRUE, nullptr);
  // Waiting for all objects at once is refused, even with a single valid handle.
  EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(1, &e, TRUE, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  // One more than the 64 objects a wait may take. Only one handle stands behind the pointer, so
  // the count has to be refused before the array is read.
  EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(65, &e, FALSE, 0));
  EXPECT_TRUE(CloseHandle(e));
  EXPECT_FALSE(CloseHandle(e));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(e, 0));
  EXPECT_FALSE(SetEvent(e));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST_F(Kernel, NamedObjectsShareOneCaseSensitiveNamespace) {
  HANDLE a = CreateEvent(nullptr, FALSE, FALSE, L"Startup");
  // Creation hands back a valid handle whether the name was new or taken. The last error alone
  // tells the cases apart, so it has to be read before another call.
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  HANDLE b = CreateEvent(nullptr, TRUE, TRUE, L"Startup");  // arguments ignored
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(b, 0));
  SetEvent(a);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(b, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(a, 0));  // auto-reset: consumed once

  // Differs from the first name only in case and is a new object, not a second handle to it.
  HANDLE other = CreateEvent(nullptr, FALSE, FALSE, L"startup");
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  // Events and mutexes share their names, so a mutex cannot take a name that an event holds.
  EXPECT_EQ(nullptr, CreateMutex(nullptr, FALSE, L"Startup"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());

  SetLastError(0);
  EXPECT_EQ(nullptr, OpenEvent(EVENT_ALL_ACCESS, FALSE, L"Missing"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  HANDLE opened = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"Startup");
  ASSERT_NE(nullptr, opened);

  // Event data is one word per object, seen through every handle.
  EXPECT_TRUE(SetEventData(a, 7));
  // Overwrites the 7 written through the other handle, and a third handle then reads 42.
  EXPECT_TRUE(SetEventData(b, 42));
  EXPECT_EQ(42u, GetEventData(opened));

  for (HANDLE h : {a, b, opened, other}) CloseHandle(h);
  // The last handle gone, the object vanished.
  HANDLE again = CreateEvent(nullptr, FALSE, FALSE, L"Startup");
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  EXPECT_EQ(0u, GetEventData(again));
  CloseHandle(again);
}

// Ends without releasing the mutex, which leaves it abandoned. The exit code is the wait's result,
// so the test can tell that the mutex was really taken.
DWORD WINAPI TakeMutexAndEnd(LPVOID p) {
  return WaitForSingleObject(static_cast<HANDLE>(p), 20000);
}

// Returns the error as the exit code, because the test's thread cannot read this thread's last
// error.
DWORD WINAPI ReleaseForeignMutex(LPVOID p) {
  BOOL ok = ReleaseMutex(static_cast<HANDLE>(p));
  return ok ? 0 : GetLastError();
}

TEST_F(Kernel, MutexIsRecursiveOwnedAndAbandonedWithItsThread) {
  // Created already owned, which counts as one acquisition. The wait below makes it two, so two
  // releases succeed and the third finds no owner.
  HANDLE m = CreateMutex(nullptr, TRUE, L"Claim");
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m, 0));  // recursion
  HANDLE t = CreateThread(nullptr, 0, ReleaseForeignMutex, m, 0, nullptr);
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_OWNER), Join(t));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_OWNER), GetLastError());

  // A thread ends holding it: the next acquirer gets WAIT_ABANDONED_0 + i.
  t = CreateThread(nullptr, 0, TakeMutexAndEnd, m, 0, nullptr);
  EXPECT_EQ(WAIT_OBJECT_0, Join(t));
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // The mutex sits at index 1 behind an event that is not set, so the answer must carry the index:
  // WAIT_ABANDONED_0 + 1.
  HANDLE set[2] = {e, m};
  EXPECT_EQ(WAIT_ABANDONED_0 + 1, WaitForMultipleObjects(2, set, FALSE, 20000));
  EXPECT_TRUE(ReleaseMutex(m));  // now owned normally
  // Abandonment is reported once. After a normal release the next wait answers WAIT_OBJECT_0.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m, 0));
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(e);
  CloseHandle(m);
}

TEST_F(Kernel, OpenExistingMutexOpensOnlyALiveMutex) {
  SetLastError(0);
  EXPECT_EQ(nullptr, hu::OpenExistingMutex(L"CMUX_EVENT_CLIENT_ID_0MUTEX"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  HANDLE claim = CreateMutex(nullptr, FALSE, L"CMUX_EVENT_CLIENT_ID_0MUTEX");
  HANDLE opened = hu::OpenExistingMutex(L"CMUX_EVENT_CLIENT_ID_0MUTEX");
  ASSERT_NE(nullptr, opened);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(opened, 0));  // the same mutex: now ours
  // Taken through one handle and released through the other: ownership belongs to the thread and
  // the object, not to the handle.
  EXPECT_TRUE(ReleaseMutex(claim));
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, L"NotAMutex");
  EXPECT_EQ(nullptr, hu::OpenExistingMutex(L"NotAMutex"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  for (HANDLE h : {claim, opened, event}) CloseHandle(h);
  EXPECT_EQ(nullptr, hu::OpenExistingMutex(L"CMUX_EVENT_CLIENT_ID_0MUTEX"));  // vanished with its last handle
}

TEST_F(Kernel, SemaphoreCountsAndRefusesToPassItsMaximum) {
  // Starts with 1 unit of at most 2. The first release makes 2 and reports the former count 1;
  // another would make 3 and is refused without changing the count. Two waits then drain it and
  // the third times out.
  HANDLE s = CreateSemaphore(nullptr, 1, 2, nullptr);
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(1, previous);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(static_cast<DWORD>(ERROR_TOO_MANY_POSTS), GetLastError());
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(s, 0));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(s, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(s, 0));
  // An initial count above the maximum is refused at creation.
  EXPECT_EQ(nullptr, CreateSemaphore(nullptr, 3, 2, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  CloseHandle(s);
}

// Shared by a test and its ProbeThread. The thread writes tid before ran, so a test that has seen
// ran can rely on tid.
struct ThreadProbe {
  std::atomic<bool> ran{false};
  std::atomic<DWORD> tid{0};
  HANDLE go = nullptr;
};

DWORD WINAPI ProbeThread(LPVOID p) {
  auto* probe = static_cast<ThreadProbe*>(p);
  probe->tid = GetCurrentThreadId();
  probe->ran = true;
  // Keeps the thread alive until the test sets the event, with a limit of 5 seconds so that a
  // failed test does not leave it waiting forever.
  WaitForSingleObject(probe->go, 5000);
  // Does not return, so the function needs no return statement. Join must see 77.
  ExitThread(77);
}

TEST_F(Kernel, SuspendedThreadRunsAfterResumeAndReportsItsExitCode) {
  ThreadProbe probe;
  probe.go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, ProbeThread, &probe, CREATE_SUSPENDED, &id);
  ASSERT_NE(nullptr, t);
  Sleep(50);
  // The pause before this gave a thread that was wrongly started enough time to set the flag.
  EXPECT_FALSE(probe.ran);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), code);
  // ResumeThread answers the suspend count from before the call: 1 for the suspended thread, then
  // 0 because it is already running.
  EXPECT_EQ(1u, ResumeThread(t));
  EXPECT_EQ(0u, ResumeThread(t));
  for (int i = 0; i < 4000 && !probe.ran; ++i) Sleep(5);
  EXPECT_TRUE(probe.ran);
  EXPECT_EQ(id, probe.tid.load());
  EXPECT_NE(GetCurrentThreadId(), id);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(t, 0));
  SetEvent(probe.go);
  EXPECT_EQ(77u, Join(t));
  // Join has closed the handle, so the call fails and answers 0xFFFFFFFF instead of a count.
  EXPECT_EQ(0xFFFFFFFFu, ResumeThread(t));
  CloseHandle(probe.go);
}

TEST_F(Kernel, ThreadPrioritiesAreRecorded) {
  // One priority call and the state expected after it. The flag ce picks CeSetThreadPriority over
  // SetThreadPriority; level and cePriority are what the two getters must then answer.
  struct Row {
    bool ce;
    int set;
    BOOL ok;
    int level;
    int cePriority;
  };
  // The rows build on each other, as all of them act on one thread. Level 2 corresponds to
  // priority 248 + 2 = 250, and priorities below 248, such as 100, read back as level 0. The last
  // two rows are refused, so they still expect the 0 and 100 left by the row before.
  const Row rows[] = {
      {false, THREAD_PRIORITY_ABOVE_NORMAL, TRUE, 2, 250},
      {true, 248, TRUE, 0, 248},
      {true, 249, TRUE, 1, 249},
      {true, 100, TRUE, 0, 100},
      {false, 8, FALSE, 0, 100},
      {true, 256, FALSE, 0, 100},
  };
  ThreadProbe probe;
  probe.go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, ProbeThread, &probe, 0, nullptr);
  EXPECT_EQ(THREAD_PRIORITY_NORMAL, GetThreadPriority(t));
  for (const Row& r : rows) {
    BOOL ok = r.ce ? CeSetThreadPriority(t, r.set) : SetThreadPriority(t, r.set);
    EXPECT_EQ(r.ok, ok) << r.set;
    if (!ok) {
      EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    }
    EXPECT_EQ(r.level, GetThreadPriority(t)) << r.set;
    EXPECT_EQ(r.cePriority, CeGetThreadPriority(t)) << r.set;
  }
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(THREAD_PRIORITY_HIGHEST, GetThreadPriority(GetCurrentThread()));
  SetEvent(probe.go);
  Join(t);
  CloseHandle(probe.go);
}

struct Victim {
  HANDLE mutex;
  HANDLE never;
  std::atomic<bool> holding{false};
  std::atomic<bool> returned{false};
};

DWORD WINAPI HoldAndBlock(LPVOID p) {
  auto* v = static_cast<Victim*>(p);
  WaitForSingleObject(v->mutex, 1000);
  // Set only after the wait for the mutex, so the test does not terminate the thread before it has
  // something to abandon.
  v->holding = true;
  WaitForSingleObject(v->never, INFINITE);
  v->returned = true;  // never reached: the wait ends the thread
  return 1;
}

TEST_F(Kernel, TerminatedThreadSignalsWithTheCodeAndAbandonsItsMutexes) {
  Victim v;
  v.mutex = CreateMutex(nullptr, FALSE, nullptr);
  v.never = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, HoldAndBlock, &v, 0, nullptr);
  for (int i = 0; i < 4000 && !v.holding; ++i) Sleep(5);
  ASSERT_TRUE(v.holding);
  EXPECT_TRUE(TerminateThread(t, 33));
  // The terminated thread could not release the mutex, so this wait succeeds with the abandoned
  // answer and makes the test's thread the owner.
  EXPECT_EQ(WAIT_ABANDONED_0, WaitForSingleObject(v.mutex, 20000));
  EXPECT_EQ(33u, Join(t));
  EXPECT_FALSE(v.returned);
  ReleaseMutex(v.mutex);
  CloseHandle(v.mutex);
  CloseHandle(v.never);
}

// Lets one thread procedure try several ways of blocking. The field block is a plain function
// pointer, so the lambdas in the table must not capture anything.
struct Blocked {
  DWORD (*block)(HANDLE never);
  HANDLE never = nullptr;
  std::atomic<DWORD> tid{0};
  std::atomic<bool> returned{false};
};

DWORD WINAPI BlockThenReturn(LPVOID p) {
  auto* b = static_cast<Blocked*>(p);
  // Published before the blocking call, both as the sign that the thread has started and as the
  // number looked up under /proc.
  b->tid = GetCurrentThreadId();
  b->block(b->never);
  b->returned = true;
  return 1;
}

// Whether the host thread still exists: the thread object alone is
// signalled by TerminateThread whether or not the thread ended.
bool HostThreadAlive(DWORD tid) { return std::filesystem::exists("/proc/self/task/" + std::to_string(tid)); }

TEST_F(Kernel, TerminateThreadEndsAThreadBlockedInAWaitOrASleep) {
  struct Row {
    const char* name;
    DWORD (*block)(HANDLE never);
  } rows[] = {
      {"wait", [](HANDLE never) { return WaitForSingleObject(never, INFINITE); }},
      {"sleep", [](HANDLE) -> DWORD { Sleep(30000); return 0; }},
      {"endless sleep", [](HANDLE) -> DWORD { Sleep(INFINITE); return 0; }},
  };
  for (const Row& r : rows) {
    Blocked b;
    b.block = r.block;
    b.never = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE t = CreateThread(nullptr, 0, BlockThenReturn, &b, 0, nullptr);
    for (int i = 0; i < 4000 && !b.tid; ++i) Sleep(5);
    ASSERT_NE(0u, b.tid.load()) << r.name;
    Sleep(50);  // into its blocking call
    EXPECT_TRUE(TerminateThread(t, 44)) << r.name;
    EXPECT_EQ(44u, Join(t)) << r.name;
    // The thread object can be signalled before the host thread is gone, so its disappearance gets
    // up to 10 seconds.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (HostThreadAlive(b.tid) && std::chrono::steady_clock::now() < end) Sleep(5);
    EXPECT_FALSE(HostThreadAlive(b.tid)) << r.name << ": the thread still runs";
    EXPECT_FALSE(b.returned) << r.name;
    CloseHandle(b.never);
  }
}

TEST_F(Kernel, ClosingAThreadHandleLeavesTheThreadRunning) {
  ThreadProbe probe;
  probe.go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, ProbeThread, &probe, 0, nullptr);
  // From here on the test has no handle to wait on and can follow the thread only through the
  // probe.
  CloseHandle(t);
  for (int i = 0; i < 4000 && !probe.ran; ++i) Sleep(5);
  EXPECT_TRUE(probe.ran);
  SetEvent(probe.go);
  Sleep(50);
  CloseHandle(probe.go);
}

struct Section {
  CRITICAL_SECTION cs;
  std::atomic<int> tried{-1};
};

// Has to run on another thread, because the owner of a critical section can always enter it again.
// A successful entry is left at once on the same thread, so the probe changes nothing.
DWORD WINAPI TryFromOtherThread(LPVOID p) {
  auto* s = static_cast<Section*>(p);
  BOOL got = TryEnterCriticalSection(&s->cs);
  if (got) LeaveCriticalSection(&s->cs);
  s->tried = got;
  return 0;
}

TEST_F(Kernel, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
  Section s;
  InitializeCriticalSection(&s.cs);
  EnterCriticalSection(&s.cs);
  // Second entry by the owner. The section comes free only after two leaves, which the three
  // probes below follow: refused at depth 2, refused at depth 1, granted at depth 0.
  EXPECT_TRUE(TryEnterCriticalSection(&s.cs));
  Join(CreateThread(nullptr, 0, TryFromOtherThread, &s, 0, nullptr));
  EXPECT_EQ(FALSE, s.tried.load());
  LeaveCriticalSection(&s.cs);
  Join(CreateThread(nullptr, 0, TryFromOtherThread, &s, 0, nullptr));
  EXPECT_EQ(FALSE, s.tried.load());  // still held once
  LeaveCriticalSection(&s.cs);
  Join(CreateThread(nullptr, 0, TryFromOtherThread, &s, 0, nullptr));
  EXPECT_EQ(TRUE, s.tried.load());
  DeleteCriticalSection(&s.cs);
}

}  // namespace

DWORD WINAPI ReturnSeven(LPVOID) { return 7; }

// One failure for the thread that asked; another thread's creation in
// between is not the one that fails.
TEST_F(Kernel, FailNextCreateThreadFailsOnlyTheCallersNextCreation) {
  hu::FailNextCreateThread();
  HANDLE other = nullptr;
  // Joined at once, so this creation surely falls between the request and the caller's own. It
  // must succeed and leave the pending failure in place.
  std::thread([&] { other = CreateThread(nullptr, 0, ReturnSeven, nullptr, 0, nullptr); }).join();
  ASSERT_NE(other, nullptr);
  SetLastError(0);
  EXPECT_EQ(CreateThread(nullptr, 0, ReturnSeven, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), 8u);
  // The failure is used up by one call, so this thread starts, and its exit code 7 shows that it
  // ran.
  HANDLE next = CreateThread(nullptr, 0, ReturnSeven, nullptr, 0, nullptr);
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(WaitForSingleObject(next, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(next, &code));
  EXPECT_EQ(code, 7u);
  ASSERT_EQ(WaitForSingleObject(other, 10000), WAIT_OBJECT_0);
  CloseHandle(other);
  CloseHandle(next);
}
