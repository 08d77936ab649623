// A test program's exit has a bound of its own. The watchdog of
// failure_summary.cpp holds each test to its bound and ends with the tests:
// kept into the exit, its thread would cost every ThreadSanitizer process
// a second there. A hang after the tests (a static destructor, an
// exit-time join of a thread left waiting, the leak check) was ended only
// by CTest's bound for the whole group, an hour for some, without a name.
//
// When the tests have run, a small program, hu_test_exit_watch, watches the
// exit from outside: a hung process cannot be trusted to end itself. It is
// this program's child, started without copying this program's memory (a
// fork would make every first write to a page a fault), and it ends with
// this program; it writes to this program's standard error only when it
// ends it. This program is also the reaper of the processes its tests
// start whose parents end (double-forked programs): at its exit it ends
// those still running, which would otherwise hold CTest's output open.
#include "exit_watch.h"

#include "process_tree.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define HU_TEST_SANITIZED 1
#endif
#endif
#if !defined(HU_TEST_SANITIZED) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
#define HU_TEST_SANITIZED 1
#endif
#ifdef HU_TEST_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace hu_test {
namespace {

// Read at the exit after every static destructor: nothing to destroy.
struct Watch {
  long bound = 0;
  pid_t reaper = -1;  // this process, once it reaps its tests' orphans
  pid_t watcher = -1;
  const char* program = "";  // from argv, which outlives the exit
};

Watch g_watch;

// GoogleTest starts a death test's child as the program anew, with this
// flag; its parent ends it.
bool DeathTestChild(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) return true;
  return false;
}

// Whether the list of child processes in `path` names one other than the
// watcher (or cannot be read: a kernel without the lists).
bool OtherChildIn(const char* path) {
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return true;
  char text[4096];
  const ssize_t n = read(file, text, sizeof text - 1);
  close(file);
  if (n < 0) return true;
  text[n] = '\0';
  for (char* at = text; *at != '\0';) {
    char* end = nullptr;
    const long pid = std::strtol(at, &end, 10);
    if (end == at) break;
    if (pid != g_watch.watcher) return true;
    at = end;
  }
  return false;
}

// Whether this process has a child other than the watcher: the children of
// each of its threads, which the kernel lists. Read with plain system calls
// into buffers on the stack: every exit passes here.
bool LeftChildren() {
  const int tasks = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tasks < 0) return true;
  bool left = false;
  char entries[4096];
  for (long n; !left && (n = getdents64(tasks, entries, sizeof entries)) > 0;) {
    for (long at = 0; !left && at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      if (entry->d_name[0] == '.') continue;
      char path[sizeof entry->d_name + 32];
      std::snprintf(path, sizeof path, "/proc/self/task/%s/children", entry->d_name);
      left = OtherChildIn(path);
    }
  }
  close(tasks);
  return left;
}

// At the exit, after the static destructors of what the tests made.
void EndLeftProcesses() {
  if (g_watch.reaper != getpid() || !LeftChildren()) return;
  std::vector<pid_t> left = Descendants(getpid());
  std::erase(left, g_watch.watcher);
  if (left.empty()) return;
  std::fprintf(stderr, "\n*** %s: its tests left processes running at its end; ended here: %s\n",
               g_watch.program, Named(left).c_str());
  std::fflush(stderr);
  EndBelow(getpid(), g_watch.watcher);
}

// Registered before the program's static objects are made, so that it runs
// after their destructors.
[[gnu::constructor(101)]] void RegisterEndOfLeftProcesses() { std::atexit(EndLeftProcesses); }

// A program that dies during its tests (an abort, a sanitizer's report)
// runs no exit handler; the processes its tests started would outlive it
// and hold CTest's output open until the group's bound, an hour for some.
void EndLeftProcessesOfADeath() {
  if (g_watch.reaper != getpid()) return;
  std::vector<pid_t> left = Descendants(getpid());
  std::erase(left, g_watch.watcher);
  if (left.empty()) return;
  std::fprintf(stderr, "\n*** %s: died with processes of its tests running; ended here: %s\n", g_watch.program,
               Named(left).c_str());
  std::fflush(stderr);
  EndBelow(getpid(), g_watch.watcher);
}

void OnAbort(int signal) {
  EndLeftProcessesOfADeath();
  raise(signal);  // the handler was reset: the program ends by the abort as before
}

// The sanitizers report a fault and end the program through their own
// death, which calls back; an abort outside them comes as SIGABRT. Their
// handlers of the other fatal signals stay untouched: they write the report.
void EndLeftProcessesAtADeath() {
#ifdef HU_TEST_SANITIZED
  __sanitizer_set_death_callback(EndLeftProcessesOfADeath);
#endif
  struct sigaction action = {};
  action.sa_handler = OnAbort;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGABRT, &action, nullptr);
}

// hu_test_exit_watch, beside the test programs in the build's tests folder.
std::string WatcherPath() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "hu_test_exit_watch";
  const std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + "hu_test_exit_watch";
}

// hu_test_exit_watch <this pid> <bound> <program> <last test>. It holds
// none of this program's files: CTest's output ends when this program
// ends, whenever the watch does.
pid_t StartWatcher(const std::string& lastTest) {
  std::string path = WatcherPath();
  std::string pid = std::to_string(getpid());
  std::string seconds = std::to_string(g_watch.bound);
  std::string program = g_watch.program;
  std::string last = lastTest;
  char* argv[] = {path.data(), pid.data(), seconds.data(), program.data(), last.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t watcher = -1;
  const int error = posix_spawn(&watcher, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error == 0) return watcher;
  std::fprintf(stderr, "%s: cannot start %s (%s): its exit is not watched\n", g_watch.program, path.c_str(),
               std::strerror(error));
  return -1;
}

}  // namespace

long SecondsFromEnvironment(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const long seconds = std::strtol(text, &end, 10);
  if (*end != '\0' || seconds <= 0) {
    std::fprintf(stderr, "%s=%s is not a number of seconds: it is ignored\n", name, text);
    return 0;
  }
  return seconds;
}

void WatchExit(int argc, char** argv) {
  const long bound = SecondsFromEnvironment("HU_TEST_EXIT_BOUND");
  if (bound == 0 || DeathTestChild(argc, argv)) return;
  const char* slash = std::strrchr(argv[0], '/');
  g_watch.program = slash != nullptr ? slash + 1 : argv[0];
  g_watch.bound = bound;
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) std::perror("exit watch: reaper");
  g_watch.reaper = getpid();
  EndLeftProcessesAtADeath();
}

void TestsEnded(const std::string& lastTest) {
  if (g_watch.reaper != getpid()) return;
  g_watch.watcher = StartWatcher(lastTest);
}

}  // namespace hu_test
