// Processes: CreateProcess spawns the program a device path names and
// makes a waitable process object, signalled with the exit code when a
// watcher thread has reaped the child.
#include "kernel_internal.h"

#include <platform/paths.h>
#include <platform/text.h>

#include <cerrno>
#include <csignal>
#include <cwctype>
#include <spawn.h>
#include <string>
#include <system_error>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace hu::kernel {
namespace {

// A child that ended without ExitProcess reports its exit status; one
// killed by a signal reports 128 + the signal, as shells do.
DWORD StatusCode(int status) {
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<DWORD>(WTERMSIG(status));
  return 0;
}

void WatchChild(SegmentPtr s, pid_t pid, uint32_t index, uint32_t generation) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (s->detached) return;
  Lock lock(*s);
  Object& o = s->table->objects[index];
  if (o.kind != Kind::Process || o.generation != generation) return;
  if (!o.noted) o.datum = StatusCode(status);
  o.signaled = 1;
  WakeWaiters(*s, index);
}

// Splits "program rest" when no application name is given.
void SplitCommandLine(std::wstring_view line, std::wstring* program, std::wstring* rest) {
  size_t i = 0;
  while (i < line.size() && iswspace(line[i])) ++i;
  size_t end;
  if (i < line.size() && line[i] == L'"') {
    end = line.find(L'"', i + 1);
    if (end == std::wstring_view::npos) end = line.size();
    *program = std::wstring(line.substr(i + 1, end - i - 1));
    if (end < line.size()) ++end;
  } else {
    end = i;
    while (end < line.size() && !iswspace(line[end])) ++end;
    *program = std::wstring(line.substr(i, end - i));
  }
  while (end < line.size() && iswspace(line[end])) ++end;
  *rest = std::wstring(line.substr(end));
}

}  // namespace
}  // namespace hu::kernel

using namespace hu::kernel;

BOOL CreateProcess(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                   LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                   LPPROCESS_INFORMATION info) {
  std::wstring program, arguments;
  if (applicationName && *applicationName) {
    program = applicationName;
    if (commandLine) arguments = commandLine;
  } else if (commandLine) {
    SplitCommandLine(commandLine, &program, &arguments);
  }
  if (program.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::filesystem::path host = hu::ResolveProgram(program);
  if (host.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  SegmentPtr s = Current();
  if (!s) return FALSE;
  std::string path = host.string();
  std::string argument = hu::WideToUtf8(arguments);
  char* argv[3] = {path.data(), arguments.empty() ? nullptr : argument.data(), nullptr};

  int index;
  uint32_t generation;
  {
    Lock lock(*s);
    ReapDead(*s);
    index = AllocateObject(*s, Kind::Process, u"");
    if (index < 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    generation = s->table->objects[index].generation;
  }
  auto handle = std::make_shared<KernelHandle>(s, index, generation, Kind::Process);
  pid_t pid = 0;
  int r = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
  if (r != 0) {
    SetLastError(r == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    return FALSE;  // the handle object's release frees the process object
  }
  {
    Lock lock(*s);
    s->table->objects[index].pid = pid;
  }
  try {
    std::thread(WatchChild, s, pid, static_cast<uint32_t>(index), generation).detach();
  } catch (const std::system_error&) {
    // No watcher: the process handle is never signalled. Stop the child
    // rather than hand out a handle that would lie.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  HANDLE h = MakeHandle(handle);
  if (info) {
    info->hProcess = h;
    info->hThread = nullptr;
    info->dwProcessId = static_cast<DWORD>(pid);
    info->dwThreadId = static_cast<DWORD>(pid);  // the main thread's id is the pid
  } else {
    CloseHandle(h);
  }
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE h, LPDWORD exitCode) {
  auto k = Reference(h, Kind::Process);
  if (!k) return FALSE;
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock lock(*k->seg);
  const Object& o = k->object();
  *exitCode = o.signaled ? o.datum : STILL_ACTIVE;
  return TRUE;
}

void ExitProcess(UINT exitCode) {
  // The parent learns the full 32-bit code through the process object;
  // the host exit status keeps only its low byte.
  if (SegmentPtr s = Current()) {
    Lock lock(*s);
    for (Object& o : s->table->objects) {
      if (o.kind == Kind::Process && o.pid == getpid() && !o.signaled) {
        o.datum = exitCode;
        o.noted = 1;
      }
    }
  }
  exit(static_cast<int>(exitCode & 0xFF));
}

BOOL hu::KillProcess(HANDLE process) {
  auto k = Reference(process, Kind::Process);
  if (!k) return FALSE;
  pid_t pid;
  {
    Lock lock(*k->seg);
    const Object& o = k->object();
    if (o.signaled) return TRUE;
    pid = o.pid;
  }
  // The watcher has not reaped it yet, so the pid is still the child's.
  if (pid > 0) kill(pid, SIGKILL);
  return TRUE;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
