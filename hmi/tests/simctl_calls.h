// What the program tests read back from a running TQV_Pelmaris: its files
// whole, and simctl's answers on the current device root.
#pragma once

#include <platform/testing.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// simctl with the arguments: what it printed, without the closing line end.
inline std::string Simctl(const std::string& arguments) {
  // Appended piece by piece: GCC's -Wrestrict misreads a literal joined to
  // a temporary string when it optimises.
  std::string command = "'";
  command += hu::TestProgram("simctl").string();
  command += "' ";
  command += arguments;
  command += " 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}
