// Reading a journal of the layer (<root>/.sim/<name>/calls.log) in the
// sound and window tests.
#pragma once

#include <platform/kernel.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace hu::test {

// The journal's lines without their time stamp ("<call> <args> -> <result>");
// each must come from this process and the calling thread.
inline std::vector<std::string> JournalCalls(const std::filesystem::path& log) {
  std::vector<std::string> calls;
  std::ifstream in(log);
  std::string stamp, pid, tid, rest;
  while (in >> stamp >> pid >> tid && std::getline(in, rest)) {
    EXPECT_EQ(pid, std::to_string(getpid()));
    EXPECT_EQ(tid, std::to_string(GetCurrentThreadId()));
    calls.push_back(rest.substr(1));
  }
  return calls;
}

}  // namespace hu::test
