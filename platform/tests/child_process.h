// Starting helper programs from the tests (child_files, child_manual_clock,
// simctl): their stdout comes back through a pipe read with a bound.
#pragma once

#include <platform/testing.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace hu_test {

struct Child {
  pid_t pid = -1;
  int out = -1;
  int in = -1;  // the child's standard input, when asked for
};

// Starts a helper program with arguments; `environment` entries
// ("NAME=value") come on top of this process's environment. With `input`
// the child's standard input is a pipe written through `in`.
inline Child StartProgram(const std::string& name, const std::vector<std::string>& args,
                          const std::vector<std::string>& environment = {}, bool input = false) {
  Child child;
  int fds[2];
  int ins[2] = {-1, -1};
  if (pipe(fds) != 0) return child;
  if (input && pipe2(ins, O_CLOEXEC) != 0) return child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  if (input) posix_spawn_file_actions_adddup2(&actions, ins[0], 0);
  std::string program = hu::TestProgram(name).string();
  std::vector<std::string> copy = args;
  std::vector<char*> argv{program.data()};
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> added = environment;
  std::vector<char*> envp;
  for (std::string& e : added) envp.push_back(e.data());
  for (char** e = environ; *e; ++e) envp.push_back(*e);  // the first entry of a name wins
  envp.push_back(nullptr);
  if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  child.out = fds[0];
  if (input) {
    close(ins[0]);
    child.in = ins[1];
  }
  return child;
}

// Writes one line to a child started with input.
inline bool WriteLine(const Child& child, const std::string& line) {
  const std::string text = line + "\n";
  return write(child.in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

inline Child StartChild(const std::vector<std::string>& args) { return StartProgram("child_files", args); }

// The child's next line, waiting at most timeoutMs for each byte.
inline std::string ReadLine(const Child& child, int timeoutMs) {
  std::string line;
  char c;
  while (line.empty() || line.back() != '\n') {
    pollfd p{child.out, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0 || read(child.out, &c, 1) != 1) break;
    line += c;
  }
  return line;
}

// Waits for the child's end; answers its wait status.
inline int Reap(Child& child) {
  int status = 0;
  if (child.in >= 0) close(child.in);
  waitpid(child.pid, &status, 0);
  close(child.out);
  child = Child{};
  return status;
}

}  // namespace hu_test
