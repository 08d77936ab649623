// hu_test_exit_watch <pid> <seconds> <program> <last test>: started by a
// test program (exit_watch.cpp) as its child when its tests have run, it
// ends with that program. A program that has not ended <seconds> later is
// ended here, with every process below it, naming it and its last test on
// the program's standard error.
#include "process_tree.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The program's standard error, opened anew: this process holds none of
// its files, so that CTest's output ends with the program.
int ErrorsOf(pid_t run) {
  const std::string path = "/proc/" + std::to_string(run) + "/fd/2";
  const int errors = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  return errors >= 0 ? errors : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const pid_t run = static_cast<pid_t>(std::atol(argv[1]));
  const long bound = std::atol(argv[2]);
  const char* program = argv[3];
  const char* lastTest = argv[4];
  // Ends with the program, which may have ended already.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != run) return 0;
  timespec left{bound, 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  prctl(PR_SET_PDEATHSIG, 0);
  if (getppid() != run) return 0;  // it ended meanwhile
  // Stopped, it starts no process while those below it are ended.
  kill(run, SIGSTOP);
  std::vector<pid_t> below = hu_test::Descendants(run);
  std::erase(below, getpid());
  dprintf(ErrorsOf(run),
          "\n*** Watchdog: %s hung after its last test %s: it has not ended %ld s after its tests (static "
          "destructors, exit-time joins, the leak check); ended here with the processes it started: %s\n",
          program, lastTest, bound, below.empty() ? "none" : hu_test::Named(below).c_str());
  hu_test::EndBelow(run, getpid());
  kill(run, SIGKILL);
  return 1;
}
