// Test support of the mission management: answers for the recording
// FxCallback of presenters driven without the shell, a recording registry
// window that
// answers subscriptions and records every synchronous publication, and a
// shell with the real mission module whose recording subscriber (the
// placeholder driving-style presenter) logs every published message with
// its data, thread and tick.
#pragma once

#include <gtest/gtest.h>
#include <platform/testing.h>
#include <tqv/config_records.h>
#include <tqv/ids.h>
#include <tqv/record_files.h>
#include <tqv/shared_types.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "hosting_fixture.h"
#include "shell_fixture.h"

namespace missiontest {

// The recording FxCallback of the algorithm module's tests serves presenters
// driven without the shell (unscripted functions answer 1177).
using hostingtest::FxRecorder;
using hostingtest::FxScript;

// Writes `value` into the word of a plain parameter (functions 88, 41, 44,
// 106, 126, 248) and answers `answer`.
inline FxScript WordAnswer(DWORD value, DWORD answer = TM_SUCCESS) { return hostingtest::WordScript(value, answer); }
// Writes `value` into the word a SignalValueRequest points to (function 114).
FxScript RequestWordAnswer(DWORD value, DWORD answer = TM_SUCCESS);

// One publication as a subscriber saw it.
struct Delivery {
  UINT message;
  DWORD value;       // the word the data point to for 1638, 1671, 1679; else the data
  std::string text;  // 1645: the driver identification as text
  DWORD threadId;
  DWORD tick;
};

// Messages the program's modules publish around missions and drivers.
extern const std::vector<UINT> kPublished;
// Start and end announcements.
extern const std::vector<UINT> kStartMessages;
extern const std::vector<UINT> kEndMessages;

// The publications of a list, messages only.
std::vector<UINT> MessagesOf(const std::vector<Delivery>& deliveries);
std::vector<UINT> Only(const std::vector<UINT>& messages, const std::vector<UINT>& wanted);

// A hidden window on the creating thread standing for the main window's
// registry: subscriptions answer 1174, send-mode publications are recorded.
class RecordingRegistry {
 public:
  RecordingRegistry();
  ~RecordingRegistry();
  HWND Window() const { return window_; }
  std::vector<Delivery> Deliveries();
  void Clear();
  // Runs while a publication is recorded, on the publishing thread.
  void OnPublish(std::function<void(UINT message)> hook);

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND window_ = nullptr;
};

// The real shell with the real mission module on the scripted
// configuration: function 14 is answered from the shipped signal table
// ("IDDriver" 40 bytes as message 101, "DriverRequest" 3 bytes as message
// 102); the placeholder driving-style presenter subscribes, at configure,
// to every message of kPublished and records each delivery.
class MissionShell {
 public:
  MissionShell();
  ~MissionShell();

  // Scripts a CAN function (104 to 106, 114) before or after Start.
  void CanFunction(DWORD function, hu::placeholder::Hook hook);
  void CanAnswer(DWORD function, DWORD answer);
  void Start() { shell_.Start(); }
  int Stop() { return shell_.Stop(); }

  // Posts a CAN module message to the driver presenter, as the CAN
  // presenter's event thread does.
  void CanEvent(UINT message);
  std::vector<Delivery> Deliveries();
  // Waits (host time) until `count` deliveries of `message` were recorded.
  bool WaitForDeliveries(UINT message, size_t count, DWORD ms = 20000);
  // Function calls of a facade's presenter, in order.
  std::vector<tqvtest::JournalEntry> FunctionCalls(const std::string& presenter, DWORD function);
  tqvtest::ShellRunner& Shell() { return shell_; }
  const std::filesystem::path& Root() const { return shell_.Root(); }
  // Runs a hook when the recording subscriber gets `message` (main thread).
  void OnDelivery(UINT message, std::function<void()> hook);

 private:
  tqvtest::ShellRunner shell_;
};

// A driver-identification frame answer for function 104.
hu::placeholder::Hook DriverIdFrame(const std::string& payload);

// Reads "\tmp\MID.bin" of the current root: its size, identifier and
// whether its checksum holds.
struct MidFile {
  size_t size = 0;
  DWORD identifier = 0;
  bool crcHolds = false;
};
MidFile ReadMid(const std::filesystem::path& root);

}  // namespace missiontest
