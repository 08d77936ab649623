// Kernel objects of the layer: events (with event data), mutexes,
// semaphores, waits, critical sections, threads, processes and named file
// mappings, with Windows CE meanings. Named and unnamed objects of every
// process using the same device root live in one shared table, so a signal
// in one process wakes a waiter in another and a dead process's handles,
// mutexes and waits are cleaned up by the survivors. Called from any thread
// of any process of the system (and by simctl).
#pragma once

#include <platform/types.h>

#include <pthread.h>

// ---- waits --------------------------------------------------------------------
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

#define ERROR_NOT_OWNER 288L
#define ERROR_FILE_INVALID 1006L
#define ERROR_PIPE_NOT_CONNECTED 233L

#define SYNCHRONIZE 0x00100000u
#define EVENT_ALL_ACCESS 0x001F0003u
#define EVENT_MODIFY_STATE 0x0002u
#define MUTEX_ALL_ACCESS 0x001F0001u
#define SEMAPHORE_ALL_ACCESS 0x001F0003u

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds);
// Wait-any only: waitAll TRUE fails with 87. Answers WAIT_OBJECT_0 + i for
// the lowest signalled index i (only that object is consumed),
// WAIT_ABANDONED_0 + i for a mutex whose owner ended, WAIT_TIMEOUT, or
// WAIT_FAILED (a bad handle, or one closed during the wait: last error 6).
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// ---- events -------------------------------------------------------------------
// A name that exists opens that object (arguments ignored, last error 183);
// a name held by another kind of object fails with 6.
HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCWSTR name);
// Missing name: NULL, last error 2.
HANDLE OpenEvent(DWORD access, BOOL inherit, LPCWSTR name);
BOOL SetEvent(HANDLE h);
BOOL ResetEvent(HANDLE h);
// One 32-bit word per event object, seen through every handle of every
// process; a second set overwrites.
BOOL SetEventData(HANDLE h, DWORD data);
DWORD GetEventData(HANDLE h);

// ---- mutexes and semaphores ---------------------------------------------------
HANDLE CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCWSTR name);
// Owner only (else 288); recursive.
BOOL ReleaseMutex(HANDLE h);
HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount, LPCWSTR name);
// Above the maximum: FALSE, 298, count kept.
BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LPLONG previousCount);

namespace hu {

// Opens a named mutex without creating it, as OpenEvent does for events:
// missing, NULL with last error 2.
HANDLE OpenExistingMutex(LPCWSTR name);

// A semaphore whose units belong to the processes that took them: every
// unit a wait takes is recorded against the taking process, ReleaseSemaphore
// gives back only units of the calling process (none recorded: FALSE, 298,
// count kept), and the units of a process that ends, however it ends, come
// back when the layer reaps it (a zero-time wait reaps before it answers).
// Otherwise an ordinary semaphore handle; the name opened from any process,
// also with CreateSemaphore, is the same object with the same mode.
HANDLE CreateProcessBoundSemaphore(LONG initialCount, LONG maximumCount, LPCWSTR name);

// Ends a child of CreateProcess at once (SIGKILL). Its handle is signalled
// once the layer has reaped it, with exit code 137 (128 + the signal).
// FALSE for a handle that is not a process; TRUE when it had ended already.
BOOL KillProcess(HANDLE process);

}  // namespace hu

// ---- critical sections (always recursive; process-local) ------------------------
typedef struct _CRITICAL_SECTION {
  pthread_mutex_t lock;
  DWORD OwnerThread;     // 0 while free
  LONG LockCount;        // recursion depth of the owner
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);

// ---- threads ------------------------------------------------------------------
typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);
#define CREATE_SUSPENDED 0x00000004u

// Windows CE levels 0 (time critical) .. 7 (idle); recorded only.
#define THREAD_PRIORITY_TIME_CRITICAL 0
#define THREAD_PRIORITY_HIGHEST 1
#define THREAD_PRIORITY_ABOVE_NORMAL 2
#define THREAD_PRIORITY_NORMAL 3
#define THREAD_PRIORITY_BELOW_NORMAL 4
#define THREAD_PRIORITY_LOWEST 5
#define THREAD_PRIORITY_ABOVE_IDLE 6
#define THREAD_PRIORITY_IDLE 7
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId);
// Answers the previous suspend count, 0xFFFFFFFF on failure.
DWORD ResumeThread(HANDLE h);
[[noreturn]] void ExitThread(DWORD exitCode);
// Signals the thread object with the code and abandons the thread's
// mutexes at once; the thread itself ends at its next blocking wait of the
// layer (a thread of the calling process only).
BOOL TerminateThread(HANDLE h, DWORD exitCode);
// STILL_ACTIVE (259) while the thread runs.
BOOL GetExitCodeThread(HANDLE h, LPDWORD exitCode);
// The Linux thread id: unique across processes.
DWORD GetCurrentThreadId();
// A pseudo handle naming the calling thread (for the priority calls).
HANDLE GetCurrentThread();
BOOL SetThreadPriority(HANDLE h, int priority);
int GetThreadPriority(HANDLE h);
// 0 .. 255; levels 0 .. 7 above are 248 .. 255 here.
BOOL CeSetThreadPriority(HANDLE h, int priority);
int CeGetThreadPriority(HANDLE h);

// ---- processes ----------------------------------------------------------------
typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

typedef struct _STARTUPINFOW {
  DWORD cb;
} STARTUPINFO, STARTUPINFOW, *LPSTARTUPINFO, *LPSTARTUPINFOW;

// Starts the program an executable device path names (paths of the
// layer); the command line reaches it as one argument. hProcess is
// waitable and signalled at the child's end; hThread is NULL.
BOOL CreateProcess(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processSa,
                   LPSECURITY_ATTRIBUTES threadSa, BOOL inheritHandles, DWORD creationFlags,
                   LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                   LPPROCESS_INFORMATION processInformation);
BOOL GetExitCodeProcess(HANDLE h, LPDWORD exitCode);
[[noreturn]] void ExitProcess(UINT exitCode);
DWORD GetCurrentProcessId();

// ---- file mappings ------------------------------------------------------------
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu

// INVALID_HANDLE_VALUE: a section of size bytes, shared by name between
// processes (an existing name opens it, 183). A file handle: a mapping of
// that file (size 0 = the whole file; an empty file fails with 1006).
HANDLE CreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD maximumSizeHigh,
                         DWORD maximumSizeLow, LPCWSTR name);
// bytes 0 maps from the offset to the end. A view keeps its section alive.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID base);

namespace hu {

// Leaves the shared kernel table of the current device root: this
// process's handles to its objects stop working, its references, owned
// mutexes and waits are released, and the table's shared memory is removed
// when no process uses it any more. Called when a temporary device root
// ends and at process exit.
void DetachKernelTable();

}  // namespace hu
