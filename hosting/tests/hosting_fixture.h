// Test support of the algorithm module: a recording FxCallback that answers
// scripted codes and logs every call with its thread, and the shipped
// configuration set parsed by the real parser module under a temporary
// device root, whose fillers answer functions 17 and 24.
#pragma once

#include <gtest/gtest.h>
#include <platform/testing.h>
#include <platform/win32.h>
#include <tqv/config_records.h>
#include <tqv/ids.h>
#include <tqv/parser_module.h>
#include <tqv/shared_types.h>

#include <algo/algo_types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hostingtest {

struct FxCall {
  DWORD function;
  void* parameter;
  DWORD threadId;
};

// What a scripted function answers; it may fill the parameter.
using FxScript = std::function<DWORD(void* parameter)>;

// The FxCallback of the tests: process-wide, as an FxCallback is a plain
// function. Unscripted functions answer 1177. Thread-safe.
class FxRecorder {
 public:
  static DWORD Callback(DWORD functionId, void* parameter);
  static void Reset();
  static void Script(DWORD functionId, FxScript script);
  static void Answer(DWORD functionId, DWORD answer);
  static std::vector<FxCall> Calls();
  static size_t CountOf(DWORD functionId);
};

// Writes `value` into the word of a plain parameter and answers `answer`.
FxScript WordScript(DWORD value, DWORD answer = TM_SUCCESS);
// Function 0 answering `answer` after writing `raw` into the request's buffer.
FxScript SignalAnswer(DWORD answer, std::vector<BYTE> raw = {});

// The shipped configuration set under a fresh device root, parsed once the
// test has edited what it wants; the recorder's functions 17, 24 and 25
// are served by its fillers.
class ShippedSet {
 public:
  ShippedSet();
  ~ShippedSet();

  const hu::TempDeviceRoot& Root() const { return root_; }
  // Replaces `from` by `to` in a file of the installed set (before Parse).
  void EditConfig(const std::string& file, const std::string& from, const std::string& to);
  // Parses (once) and scripts functions 17, 24 and 25 of the recorder.
  void Serve();
  // Parses (once) and scripts functions 18, 24 and 25 of the recorder.
  void ServeVkr();
  // The driving-style settings of function 17 (the caller frees them).
  TqvModuleSettings Settings();
  ParserRecords& Records() { return parser_->Records(); }
  // The parser module, parsed.
  ParserModule& Parser() {
    Parse();
    return *parser_;
  }

 private:
  void Parse();

  hu::TempDeviceRoot root_;
  std::unique_ptr<ParserModule> parser_;
  bool parsed_ = false;
};

// A TqvModuleSettings that frees itself.
struct OwnedSettings {
  TqvModuleSettings settings{};
  ~OwnedSettings() { FreeSettings(&settings); }
};

// What the word functions of the driving-style presenter write once the
// shipped set configured it: list sizes, configured flag, version, build.
struct WordAnswer {
  DWORD function;
  DWORD value;
};
extern const std::vector<WordAnswer> kShippedSetWords;

// A copy of a live list by a list function (162 to 167) through `call`,
// which must answer `expected`.
std::vector<VarX> CopyListThrough(const std::function<DWORD(DWORD, void*)>& call, DWORD function, DWORD count,
                                  DWORD expected = TM_SUCCESS);

// The main window's part in the registry, on the test thread: a window that
// records the subscriptions presenters ask for (in order, since the last
// clear).
class RegistryStandIn {
 public:
  RegistryStandIn();
  ~RegistryStandIn();
  RegistryStandIn(const RegistryStandIn&) = delete;
  RegistryStandIn& operator=(const RegistryStandIn&) = delete;
  HWND Window() const { return window_; }
  static std::vector<DWORD>& Subscribed();

 private:
  HWND window_ = nullptr;
};

// Debug lines captured since the last clear, and those starting with a prefix.
std::vector<std::wstring> DebugLines();
std::vector<std::wstring> DebugLinesStartingWith(const std::wstring& prefix);

inline constexpr wchar_t kBindingPrefix[] = L"(AlgorithmModule - TQV DLL) ";
inline constexpr wchar_t kTqvKey[] = L"SOFTWARE\\Ostravelt\\TRUMO\\TQV";

}  // namespace hostingtest
