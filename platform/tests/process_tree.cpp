// Linked into every test program and into hu_test_exit_watch, which is
// built without the sanitizers and started by each: C stdio, no streams,
// for a start in a few milliseconds.
#include "process_tree.h"

#include <dirent.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace hu_test {
namespace {

// Rounds of killing, and the pause between them: a process stuck in the
// kernel is left after these.
constexpr int kEndRounds = 100;
constexpr long kEndPauseNs = 10'000'000;

// The first line of a file of /proc, without its line end.
std::string FirstLine(const std::string& path) {
  char line[1024] = "";
  if (FILE* file = std::fopen(path.c_str(), "re")) {
    if (std::fgets(line, sizeof line, file) == nullptr) line[0] = '\0';
    std::fclose(file);
  }
  line[std::strcspn(line, "\n")] = '\0';
  return line;
}

}  // namespace

std::vector<pid_t> Descendants(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (*end != '\0' || pid <= 0) continue;
      // "<pid> (<name>) <state> <ppid> ...": the name may hold blanks.
      const std::string stat = FirstLine("/proc/" + std::string(entry->d_name) + "/stat");
      const size_t close = stat.rfind(')');
      if (close == std::string::npos || close + 4 >= stat.size()) continue;
      if (stat[close + 2] == 'Z' || stat[close + 2] == 'X') continue;  // ended, not reaped yet
      const long parent = std::strtol(stat.c_str() + close + 4, nullptr, 10);
      children[static_cast<pid_t>(parent)].push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
  }
  std::vector<pid_t> found;
  std::vector<pid_t> next{root};
  while (!next.empty()) {
    const pid_t parent = next.back();
    next.pop_back();
    for (const pid_t child : children[parent]) {
      found.push_back(child);
      next.push_back(child);
    }
  }
  return found;
}

std::string Named(const std::vector<pid_t>& pids) {
  std::string text;
  for (const pid_t pid : pids) {
    if (!text.empty()) text += ", ";
    text += std::to_string(pid) + " (" + FirstLine("/proc/" + std::to_string(pid) + "/comm") + ")";
  }
  return text;
}

void EndBelow(pid_t root, pid_t spare) {
  for (int round = 0; round < kEndRounds; ++round) {
    std::vector<pid_t> left = Descendants(root);
    left.erase(std::remove(left.begin(), left.end(), spare), left.end());
    if (left.empty()) return;
    for (const pid_t pid : left) kill(pid, SIGKILL);
    const timespec pause{0, kEndPauseNs};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace hu_test
