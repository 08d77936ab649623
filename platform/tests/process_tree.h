// The processes below a test program, found in /proc: the test main
// (failure_summary.cpp, exit_watch.cpp) and the watch on its exit
// (exit_watch_main.cpp) end the processes a run left or hung with.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace hu_test {

// The living processes below `root` (its children, theirs, ...).
std::vector<pid_t> Descendants(pid_t root);

// "<pid> (<name>)" of each, separated by commas.
std::string Named(const std::vector<pid_t>& pids);

// Kills every living process below `root` but `spare`, until none is left:
// one started meanwhile, or re-parented to `root` when its parent died, is
// found in a later round. The ended are left to their parents to reap (the
// layer's watch of a process it started waits for that process itself).
void EndBelow(pid_t root, pid_t spare);

}  // namespace hu_test
