// Starting helper programs from the tests (child_files, child_manual_clock,
// simctl): their stdout comes back through a pipe read with a bound.
#pragma once

#include <platform/testing.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace hu_test {

struct Child {
  pid_t pid = -1;
  int out = -1;
  int in = -1;      // the child's standard input, when asked for
  int errors = -1;  // a file holding the child's standard error, when kept
};

// Starts a helper program with arguments; `environment` entries
// ("NAME=value") come on top of this process's environment. With `input`
// the child's standard input is a pipe written through `in`. With
// `keepErrors` its standard error goes to a file that Finish (or Reap)
// copies to this process's standard error once the child has ended,
// keeping its last lines for the failure that names the end.
inline Child StartProgram(const std::string& name, const std::vector<std::string>& args,
                          const std::vector<std::string>& environment = {}, bool input = false,
                          bool keepErrors = false) {
  Child child;
  int fds[2];
  int ins[2] = {-1, -1};
  if (pipe(fds) != 0) return child;
  if (input && pipe2(ins, O_CLOEXEC) != 0) return child;
  if (keepErrors) child.errors = open(P_tmpdir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  if (input) posix_spawn_file_actions_adddup2(&actions, ins[0], 0);
  if (child.errors >= 0) posix_spawn_file_actions_adddup2(&actions, child.errors, 2);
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

// How a child ended, as a failure names it: "exit 0", "exit 1",
// "signal 11 (Segmentation fault)".
inline std::string EndOf(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  return "unknown end " + std::to_string(status);
}

namespace detail {

// The last `count` lines of a text fed in pieces.
class LastLines {
 public:
  explicit LastLines(size_t count) : count_(count) {}
  void Feed(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      if (data[i] == '\n') {
        Push();
      } else {
        partial_ += data[i];
      }
    }
  }
  // "\n  | <line>" each.
  std::string Text() {
    if (!partial_.empty()) Push();
    std::string text;
    for (const std::string& line : lines_) text += "\n  | " + line;
    return text;
  }

 private:
  void Push() {
    lines_.push_back(partial_);
    partial_.clear();
    if (lines_.size() > count_) lines_.pop_front();
  }
  size_t count_;
  std::deque<std::string> lines_;
  std::string partial_;
};

// Copies the child's kept standard error to this process's, feeding `last`.
inline void RelayErrors(Child& child, LastLines* last) {
  if (child.errors < 0) return;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = pread(child.errors, buffer, sizeof buffer, at);
    if (n <= 0) break;
    at += n;
    if (fwrite(buffer, 1, static_cast<size_t>(n), stderr) != static_cast<size_t>(n)) break;
    if (last != nullptr) last->Feed(buffer, static_cast<size_t>(n));
  }
  std::fflush(stderr);
  close(child.errors);
  child.errors = -1;
}

}  // namespace detail

// Waits for the child's end; answers its wait status.
inline int Reap(Child& child) {
  int status = 0;
  if (child.in >= 0) close(child.in);
  waitpid(child.pid, &status, 0);
  close(child.out);
  detail::RelayErrors(child, nullptr);
  child = Child{};
  return status;
}

// How a child ended and what it wrote last: the lines of its output nobody
// read and the end of its kept standard error. A test names a crash with
// EXPECT_EQ(ending.how, "exit 0") << ending.lastLines.
struct Ending {
  int status = 0;
  std::string how;        // EndOf(status)
  std::string lastLines;  // empty, or its last output and errors
};

// Reads the child's output until it closes it (each byte awaited at most
// timeoutMs; a child silent longer is killed), then reaps it.
inline Ending Finish(Child& child, int timeoutMs = 20000, size_t lines = 12) {
  detail::LastLines output(lines);
  char buffer[4096];
  bool silent = false;
  for (;;) {
    pollfd p{child.out, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) {
      silent = true;
      kill(child.pid, SIGKILL);
      break;
    }
    const ssize_t n = read(child.out, buffer, sizeof buffer);
    if (n <= 0) break;
    output.Feed(buffer, static_cast<size_t>(n));
  }
  Ending ending;
  if (child.in >= 0) close(child.in);
  waitpid(child.pid, &ending.status, 0);
  close(child.out);
  detail::LastLines errors(lines);
  detail::RelayErrors(child, &errors);
  child = Child{};
  ending.how = EndOf(ending.status);
  if (silent) ending.how += ", killed after " + std::to_string(timeoutMs) + " ms without output";
  const std::string out = output.Text();
  const std::string err = errors.Text();
  if (!out.empty()) ending.lastLines += "\nits last output:" + out;
  if (!err.empty()) ending.lastLines += "\nits last errors:" + err;
  return ending;
}

}  // namespace hu_test
