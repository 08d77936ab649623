// Test support of the resampler and its payload loggers: a scripted
// function 0 that journals every request, a recording logger event
// callback standing in for the resampler presenter, data-logging
// configurations built in memory, and the payload files of a device root.
#pragma once

#include <transmission/resampler_module.h>
#include <transmission/tqv_logger.h>

#include <platform/win32.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace resamplertest {

// ---- function 0 ----------------------------------------------------------------

struct SignalRequest {
  DWORD id;            // the request's identifier (1200 + signal)
  DWORD tick;          // GetTickCount at the request
  uint32_t value;      // what the script wrote into the buffer (answer 1174)
  DWORD answer;
  DWORD size;          // the buffer size the request named
  int priority;        // CeGetThreadPriority of the asking thread
};

// The answer of function 0 for one request: the value written into the
// buffer (little-endian, as many bytes as the buffer holds) and the code.
struct ScriptedAnswer {
  uint32_t value = 0;
  DWORD answer = 1174;
};

class SignalScript {
 public:
  using Script = std::function<ScriptedAnswer(DWORD id, DWORD tick)>;
  // Installs the script (every request answers 1174 with 0 without one)
  // and clears the journal.
  static void Set(Script script);
  // Called inside function 0 before it answers: may block the sampling thread.
  static void SetHook(std::function<void(DWORD id)> hook);
  static std::vector<SignalRequest> Journal();
  static DWORD Callback(DWORD functionId, void* parameter);
};

// ---- logger events -------------------------------------------------------------

struct LoggerEvent {
  DWORD code;
  FragmentRecord fragment;     // codes 4 and 5
  tag_HistoryDetail detail;    // code 6
  DWORD threadId;
};

class EventRecorder {
 public:
  static DWORD Callback(void* context, DWORD code, void* data);
  std::vector<LoggerEvent> Events() const;
  std::vector<DWORD> Codes() const;
  // Called inside the callback before it records: may hold the flasher.
  std::function<void(DWORD code)> hook;

 private:
  mutable std::mutex lock_;
  std::vector<LoggerEvent> events_;
};

// ---- configuration ---------------------------------------------------------------

struct SignalSpec {
  LONG id;
  LONG cycletime;
  LONG length;
};

struct InstanceSpec {
  std::wstring name;
  LONG fragmentKiB;
  std::vector<SignalSpec> signals;
};

// A list of DataLoggingInstance as function 20 hands it out; owns its nodes.
class LoggingConfig {
 public:
  explicit LoggingConfig(const std::vector<InstanceSpec>& instances);
  const DataLoggingInstance* First() const { return instances_.empty() ? nullptr : instances_.front().get(); }

 private:
  std::vector<std::unique_ptr<DataLoggingInstance>> instances_;
  std::vector<std::unique_ptr<SamplingItem>> signals_;
};

// ---- payload files ------------------------------------------------------------------

struct PayloadFile {
  std::string name;
  DWORD instance, mission, fragment, minute;
  std::vector<uint8_t> bytes;
};

// The payload files of the root's "tmp/PAYLOAD", in instance, mission and
// fragment order.
std::vector<PayloadFile> PayloadFiles(const std::filesystem::path& root);
// Their bytes one after the other (one instance's, when given).
std::vector<uint8_t> Concatenated(const std::vector<PayloadFile>& files, int instance = -1);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& file);

// How many captured debug texts equal `line`.
size_t CountDebug(const std::wstring& line);

SYSTEMTIME Utc(WORD hour, WORD minute);

}  // namespace resamplertest
