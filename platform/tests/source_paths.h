// Where a test program (or a test tool such as modhost) finds the project's
// files: the build folder is the nearest folder above the program that
// holds a CMakeCache.txt, the source folder the one that cache names. The
// paths are found at run time, so a build's objects name no folder of
// their own and the compiler cache serves a clone in another folder.
// The build files turn a definition such as NAME="<source>/scripts/x" into
// NAME=hu_test::ProjectPath(false, "scripts/x") and include this header.
#pragma once

#include <unistd.h>

#include <climits>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

namespace hu_test {

inline const std::string& BuildFolder() {
  static const std::string folder = [] {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
    while (!path.empty()) {
      path.erase(path.rfind('/'));
      if (std::ifstream(path + "/CMakeCache.txt")) return path;
    }
    return std::string(".");
  }();
  return folder;
}

inline const std::string& SourceFolder() {
  static const std::string folder = [] {
    constexpr char kKey[] = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    std::ifstream cache(BuildFolder() + "/CMakeCache.txt");
    for (std::string line; std::getline(cache, line);) {
      if (line.rfind(kKey, 0) == 0) return line.substr(sizeof kKey - 1);
    }
    return std::string(".");
  }();
  return folder;
}

// <build or source folder>/<relative>, kept for the program's life.
inline const char* ProjectPath(bool build, const char* relative) {
  static std::mutex lock;
  static std::map<std::string, std::string> paths;
  std::string path = build ? BuildFolder() : SourceFolder();
  if (*relative != '\0') path.append("/").append(relative);
  std::lock_guard<std::mutex> guard(lock);
  return paths.emplace(path, path).first->second.c_str();
}

}  // namespace hu_test
