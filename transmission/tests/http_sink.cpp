// The loopback HTTP sink as a child process: see http_sink.h.
#include "http_sink.h"

#include <platform/testing.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace hu::test {

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

HttpSink::HttpSink(const std::vector<std::string>& script) {
  std::string pattern = (fs::temp_directory_path() / "hu-sink-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return;
  folder_ = pattern;
  const fs::path scriptFile = folder_ / "script.txt";
  {
    std::ofstream out(scriptFile);
    for (const std::string& line : script) out << line << "\n";
  }
  const std::string dir = folder_.string();
  const std::string scriptPath = scriptFile.string();
  const char* argv[] = {"python3", HU_HTTP_SINK, "serve", "--dir", dir.c_str(), "--port", "0",
                        "--script", scriptPath.c_str(), nullptr};
  if (posix_spawnp(&child_, "python3", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    child_ = -1;
    return;
  }
  const fs::path portFile = folder_ / "port";
  // Python starts in well under a second, but on a loaded machine it has
  // been seen to take more than 20 s.
  if (hu::WaitUntil([&] { return fs::exists(portFile); }, 60000)) port_ = std::atoi(ReadAll(portFile).c_str());
}

HttpSink::~HttpSink() {
  if (child_ > 0) {
    kill(child_, SIGTERM);
    int status = 0;
    waitpid(child_, &status, 0);
  }
  std::error_code ec;
  if (!folder_.empty()) fs::remove_all(folder_, ec);
}

fs::path HttpSink::File(int n, const char* suffix) const {
  char name[16];
  std::snprintf(name, sizeof name, "%03d%s", n, suffix);
  return folder_ / name;
}

std::string HttpSink::Raw(int n) const { return ReadAll(File(n, ".raw")); }
std::string HttpSink::Body(int n) const { return ReadAll(File(n, ".body")); }
fs::path HttpSink::BodyFile(int n) const { return File(n, ".body"); }

std::vector<std::string> HttpSink::Records() const {
  std::vector<std::string> lines;
  std::ifstream in(folder_ / "requests.jsonl");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool HttpSink::WaitForRecords(size_t count, int hostMs) const {
  return hu::WaitUntil([&] { return Records().size() >= count; }, hostMs);
}

bool HttpSink::WaitForRequest(int n, int hostMs) const {
  return hu::WaitUntil([&] { return fs::exists(File(n, ".body")); }, hostMs);
}

}  // namespace hu::test
