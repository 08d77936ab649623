// Kernel objects between real processes: this test and child_kernel.
#include <platform/kernel.h>
#include <platform/clock.h>
#include <platform/files.h>
#include <platform/testing.h>

#include "child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace {

// Starts child programs and checks that named events, mutexes, semaphores and sections work across
// processes, even when a process is killed. Tests pass a command line to Start, wait on a named
// object until the child reports that it is ready, act on the shared object, and collect the exit
// code with Finish. That ready step matters: without it a test could act before the child holds or
// waits on anything. The function here makes the byte sequence with which the section test fills
// shared memory.
uint8_t Pattern(int i) { return static_cast<uint8_t>(i * 7 + 3); }

class KernelProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start names the child by a device path, and this variable gives the directory that holds the
    // built program. It has to be set before the first Start.
    setenv("HEADUNIT_BINPATH", hu::TestProgram("child_kernel").parent_path().c_str(), 1);
  }

  // Starts child_kernel with one command.
  PROCESS_INFORMATION Start(const std::wstring& command) {
    // CreateProcess takes a writable command line, so the constant argument is copied first.
    std::wstring line = command;
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcess(L"\\Windows\\child_kernel.exe", line.data(), nullptr, nullptr, FALSE, 0,
                              nullptr, nullptr, nullptr, &pi));
    return pi;
  }

  // Waits for a child's end and answers its exit code.
  DWORD Finish(const PROCESS_INFORMATION& pi) {
    // Pairs with Start: it closes the process handle, so it may be called once for each child, and
    // nothing may use pi.hProcess afterwards.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 20000));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    CloseHandle(pi.hProcess);
    return code;
  }

  // Device root of the test. A file written to root_ / "tmp.bin" is opened through the kernel
  // calls as \tmp.bin.
  hu::TempDeviceRoot root_;
};

TEST_F(KernelProcesses, EventDataSetInOneProcessIsReadInAnother) {
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, L"TQV_CMUX_DATA");
  PROCESS_INFORMATION child = Start(L"event-data TQV_CMUX_DATA");
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(child.hProcess, &code));
  EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), code);
  // The data goes in before the event is set, so a child woken by the event finds the new value
  // and not the old one.
  SetEventData(e, 0xC0FFEE42);
  SetEvent(e);
  EXPECT_EQ(0xC0FFEE42u, Finish(child));  // the full 32-bit code of ExitProcess
  CloseHandle(e);
}

TEST_F(KernelProcesses, OneOfTwoWaitingProcessesWakesPerSet) {
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, L"Wake");
  // Counts the children that have reported. Each of the two waits below takes one unit, so both
  // children must have arrived before the test goes on.
  HANDLE ready = CreateSemaphore(nullptr, 0, 10, L"WakeReady");
  PROCESS_INFORMATION a = Start(L"wait Wake WakeReady");
  PROCESS_INFORMATION b = Start(L"wait Wake WakeReady");
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 15000));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 15000));
  Sleep(50);  // both are in their waits
  SetEvent(e);
  HANDLE both[2] = {a.hProcess, b.hProcess};
  DWORD first = WaitForMultipleObjects(2, both, FALSE, 10000);
  ASSERT_LT(first, 2u);
  // The wait answers 0 or 1, so 1 - first is the index of the process that has not ended: if b
  // ended first, first is 1 and other is a.
  HANDLE other = both[1 - first];
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(other, 300));  // exactly once
  SetEvent(e);
  EXPECT_EQ(WAIT_OBJECT_0, Finish(a));
  EXPECT_EQ(WAIT_OBJECT_0, Finish(b));
  // Two sets released two processes, and no signal is left for a third wait.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e, 0));
  CloseHandle(ready);
  CloseHandle(e);
}


class HolderFixture : public KernelProcesses {
 protected:
  // Returns only after the child has signalled that it is ready, so callers can count on the named
  // mutex being held. The ready event is created before the child starts, so it exists when the
  // child looks for it.
  PROCESS_INFORMATION StartHolder(const std::wstring& name) {
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, L"HolderReady");
    PROCESS_INFORMATION pi = Start(L"hold " + name + L" HolderReady");
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 15000));
    CloseHandle(ready);
    return pi;
  }

  // SIGKILL cannot be caught, so the child gets no chance to release anything itself. A death by
  // signal is reported as 128 plus the signal number, here 128 + 9 = 137.
  void Kill(const PROCESS_INFORMATION& pi) {
    kill(static_cast<pid_t>(pi.dwProcessId), SIGKILL);
    EXPECT_EQ(128u + SIGKILL, Finish(pi));
  }
};

TEST_F(HolderFixture, ClaimMutexNameFreesWhenItsHolderIsKilled) {
  PROCESS_INFORMATION holder = StartHolder(L"CMUX_EVENT_CLIENT_ID_0MUTEX");
  HANDLE m = CreateMutex(nullptr, FALSE, L"CMUX_EVENT_CLIENT_ID_0MUTEX");
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  // Closed before the kill, so that this process does not keep the name alive. After that only the
  // holder's death can free it.
  CloseHandle(m);
  Kill(holder);
  m = CreateMutex(nullptr, FALSE, L"CMUX_EVENT_CLIENT_ID_0MUTEX");
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  CloseHandle(m);
}

TEST_F(HolderFixture, WaiterOnAKilledOwnersMutexGetsItAbandoned) {
  PROCESS_INFORMATION holder = StartHolder(L"BlockMUTEX");
  HANDLE m = CreateMutex(nullptr, FALSE, L"BlockMUTEX");
  // Shows that the child owns the mutex, so the later success can come only from its death.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(m, 0));
  // The kill has to come from a second thread, as the test's own thread is blocked in the wait at
  // that moment.
  std::thread killer([&] {
    Sleep(100);
    kill(static_cast<pid_t>(holder.dwProcessId), SIGKILL);
  });
  EXPECT_EQ(WAIT_ABANDONED_0, WaitForSingleObject(m, 15000));  // asleep when the owner died
  // Joined before Finish, because the thread uses holder by reference.
  killer.join();
  EXPECT_EQ(128u + SIGKILL, Finish(holder));
  // An abandoned wait still grants ownership, so this thread can and must release the mutex.
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

TEST_F(HolderFixture, ProcessBoundUnitsComeBackWhenTheirTakerIsKilled) {
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, L"TakerReady");
  PROCESS_INFORMATION taker = Start(L"take HnTqvMgrSem1 TakerReady");
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 15000));
  HANDLE s = CreateSemaphore(nullptr, 1, 1, L"HnTqvMgrSem1");  // the same object, still bound
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  // The semaphore was created with one unit and the taker holds it, so nothing is left here.
  // Asking for an initial count of 1 adds none to an existing object.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(s, 0));
  LONG previous = -1;
  EXPECT_FALSE(ReleaseSemaphore(s, 1, &previous));  // the unit is the taker's, not ours
  EXPECT_EQ(static_cast<DWORD>(ERROR_TOO_MANY_POSTS), GetLastError());
  // A refused release does not write the previous count, so the starting value is still there.
  EXPECT_EQ(-1, previous);
  Kill(taker);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(s, 0));  // no wait: the zero-time wait reaps
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
  // The wait above took the returned unit, so the count was 0 before this release. It is now back
  // at its maximum of 1, and the next release is refused.
  EXPECT_EQ(0, previous);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));  // given back once only
  CloseHandle(s);
  CloseHandle(ready);
}

TEST_F(KernelProcesses, AKilledChildIsReapedWithExitCode137) {
  PROCESS_INFORMATION pi = Start(L"hold KillMe KillMeReady");
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, L"KillMeReady");
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 20000));
  // Shows that the child is alive before the kill, so the exit code that follows is due to the
  // kill.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(pi.hProcess, 0));
  ASSERT_TRUE(hu::KillProcess(pi.hProcess));
  // Far below the child's own 30 s sleep.
  EXPECT_EQ(Finish(pi), 137u);
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // A valid handle is not enough: an event is refused because it is not a process.
  EXPECT_FALSE(hu::KillProcess(event));
  CloseHandle(event);
  CloseHandle(ready);
}

TEST_F(KernelProcesses, SectionOf2000BytesIsSeenByteForByte) {
  // INVALID_HANDLE_VALUE asks for shared memory with no file behind it. Other processes find it by
  // its name.
  HANDLE h = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2000, L"CMUX_EVENT_TX_0DATA");
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  // A length of 0 maps the whole section.
  auto* p = static_cast<uint8_t*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(nullptr, p);
  for (int i = 0; i < 2000; ++i) p[i] = Pattern(i);
  CloseHandle(h);  // the view keeps the section alive
  // Finish waits for the child to end, so its writes are complete before the bytes are compared.
  EXPECT_EQ(0u, Finish(Start(L"section CMUX_EVENT_TX_0DATA")));
  int wrong = 0;
  // The child has to leave the complement of each byte. Byte 0 was written as 3 and must now read
  // 252, so an untouched byte counts as wrong too.
  for (int i = 0; i < 2000; ++i) wrong += p[i] != static_cast<uint8_t>(~Pattern(i));
  EXPECT_EQ(0, wrong);
  EXPECT_TRUE(UnmapViewOfFile(p));
  // The first call removed the view, so the same address is no longer one.
  EXPECT_FALSE(UnmapViewOfFile(p));
  // The last view gone, the name is free again.
  h = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2000, L"CMUX_EVENT_TX_0DATA");
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  CloseHandle(h);
}

TEST_F(KernelProcesses, MixedNamedAndUnnamedWaitAnswersTheNamedIndex) {
  // Only index 2 has a name, so it is the only one the child can reach. The wait has to cover both
  // kinds at once and still answer the position in the array.
  HANDLE set[4] = {CreateEvent(nullptr, FALSE, FALSE, nullptr), CreateEvent(nullptr, FALSE, FALSE, nullptr),
                   CreateEvent(nullptr, FALSE, FALSE, L"HNIF_CalibrationChange"),
                   CreateEvent(nullptr, FALSE, FALSE, nullptr)};
  PROCESS_INFORMATION child = Start(L"set HNIF_CalibrationChange 0x1234");
  EXPECT_EQ(WAIT_OBJECT_0 + 2, WaitForMultipleObjects(4, set, FALSE, 15000));
  EXPECT_EQ(0x1234u, GetEventData(set[2]));
  EXPECT_EQ(0u, Finish(child));
  for (HANDLE h : set) CloseHandle(h);
}

TEST_F(KernelProcesses, MissingProgramIsNotStarted) {
  std::wstring line = L"x";
  PROCESS_INFORMATION pi{};
  EXPECT_FALSE(CreateProcess(L"\\Windows\\no_such_program.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, nullptr, &pi));
  // No process was started, so there is nothing to pass to Finish.
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST_F(KernelProcesses, ReadOnlyFileMappingSeesTheFileAndRefusesAnEmptyOne) {
  {
    // Both streams are temporaries that end with their statements, so the files are written and
    // closed before they are opened below.
    std::ofstream(root_ / "tmp.bin") << "record";
    std::ofstream(root_ / "empty.bin");
  }
  HANDLE f = CreateFile(L"\\tmp.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, f);
  // A size of 0 means the size of the file. This is why the empty file further down cannot be
  // mapped: it would give a mapping of no bytes.
  HANDLE m = CreateFileMapping(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(nullptr, m);
  CloseHandle(f);  // the mapping keeps the file
  auto* p = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(nullptr, p);
  // The length is given because the file has no terminating zero: its six bytes are the whole
  // content.
  EXPECT_EQ("record", std::string(p, 6));
  // A view may not ask for more access than its mapping was created with.
  EXPECT_EQ(nullptr, MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_TRUE(UnmapViewOfFile(p));
  CloseHandle(m);

  HANDLE empty = CreateFile(L"\\empty.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, empty);
  // A failed mapping answers null, whereas a failed CreateFile answers INVALID_HANDLE_VALUE, so
  // the two checks are not interchangeable.
  EXPECT_EQ(nullptr, CreateFileMapping(empty, nullptr, PAGE_READONLY, 0, 0, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_INVALID), GetLastError());
  CloseHandle(empty);
}

// Exit handlers run after the main thread's own destructors; waits and
// sends made there still work and the program exits with its code.
TEST(ProgramExit, AnExitHandlerThatWaitsAndSendsAfterMainReturnedEndsWithExitCode0) {
  hu::TempDeviceRoot root;
  // One way of running the child, with the lines it must print in exactly this order. The first
  // line marks the return of main, so those after it come from the exit handler.
  struct Row {
    const char* mode;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"wait", {"main returns\n", "wait 0\n"}},
      {"send", {"main returns\n", "send 4711\n", "wait 0\n"}},
  };
  for (const Row& row : rows) {
    hu_test::Child child = hu_test::StartProgram("child_exit_waits", {row.mode});
    ASSERT_GT(child.pid, 0);
    // Each line has its own limit of 20 seconds, so a handler that hangs shows up as a missing
    // line.
    for (const std::string& line : row.lines) EXPECT_EQ(hu_test::ReadLine(child, 20000), line) << row.mode;
    const hu_test::Ending ending = hu_test::Finish(child);
    // The output lines alone do not prove a clean end: the process must also exit by itself with
    // code 0 after the handler is done.
    EXPECT_EQ(ending.how, "exit 0") << row.mode << ending.lastLines;
  }
}

}  // namespace
