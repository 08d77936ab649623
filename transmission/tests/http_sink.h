// The loopback HTTP sink (scripts/http-sink) as a child process of a test:
// started on a free port of 127.0.0.1 in a temporary folder with a script
// of answers, read through its records, stopped with SIGTERM when the
// object goes (also when the test fails).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace hu::test {

class HttpSink {
 public:
  // One answer line per request (see scripts/http-sink); then 200.
  explicit HttpSink(const std::vector<std::string>& script = {});
  ~HttpSink();
  HttpSink(const HttpSink&) = delete;
  HttpSink& operator=(const HttpSink&) = delete;

  bool Started() const { return port_ != 0; }
  int Port() const { return port_; }
  std::string Endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& Folder() const { return folder_; }

  // Request n (from 1) as received, and its body.
  std::string Raw(int n) const;
  std::string Body(int n) const;
  std::filesystem::path BodyFile(int n) const;
  // The lines of requests.jsonl: one per finished exchange.
  std::vector<std::string> Records() const;
  // Waits until `count` exchanges are recorded.
  bool WaitForRecords(size_t count, int hostMs = 20000) const;
  // Waits until request n has arrived (its raw file exists).
  bool WaitForRequest(int n, int hostMs = 20000) const;

 private:
  std::filesystem::path File(int n, const char* suffix) const;

  std::filesystem::path folder_;
  pid_t child_ = -1;
  int port_ = 0;
};

}  // namespace hu::test
