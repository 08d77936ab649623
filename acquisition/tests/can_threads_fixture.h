// Test support of the CAN model's threads: a vehicle signal table on all
// three buses configured through the real set-up and the driver stand-ins,
// frames put on the buses by the canbus tool (another process) or in this
// process where a case needs the timing, the stand-ins' journals, and
// waits bounded in host time. The test program runs on the layer's scaled
// clock (its main), so the readers' 5000 ms waits pass quickly; the
// processes it starts inherit the scale.
#pragma once

#include "can_model_fixture.h"
#include "child_process.h"

#include <canbus/canbus.h>
#include <platform/debug.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace can_threads_test {

using can_model_test::kHs1;
using can_model_test::kHs2;
using can_model_test::kLs;
using can_model_test::Setting;

// Signal and message numbers of the vehicle table.
enum : DWORD {
  kK15 = 1,
  kSpeed = 2,
  kFuel = 4,
  kOdometry = 5,
  kCard = 9,
  kSeconds = 10,
  kMinutes = 11,
  kHours = 12,
  kMonth = 13,
  kDay = 14,
  kYear = 15,
  kTwoBus = 30,         // bits 4..7 of the K15 message and byte 0 of a low-speed message
  kWide = 40,           // a 64-bit field
  kTwelveBit = 41,
  kBeyondMessage = 42,  // a field behind the end of its 4-byte message
  kDriverId = 101,      // a whole IN message of 16 bytes
  kOutHs1 = 148,
  kOutHs1Long = 149,
  kOutHs1Huge = 150,
  kOutHs2 = 160,
  kOutLs = 170,
  kOutLs16 = 171,
};

// Identifiers of the messages.
inline constexpr DWORD kK15Message = 0x18FF0A17;
inline constexpr DWORD kWideMessage = 0x18FF5017;
inline constexpr DWORD kSpeedMessage = 0x18FEF100;
inline constexpr DWORD kFuelMessage = 0x18FEFC17;
inline constexpr DWORD kOdometryMessage = 0x18FEC1EE;
inline constexpr DWORD kCardMessage = 0x0CFE6CEE;
inline constexpr DWORD kDateTimeMessage = 0x18FEE6EE;
inline constexpr DWORD kDriverIdMessage = 0x18FE6BEE;
// The transmit mailbox the stand-in declares for the writer's modes 2 to 4.
inline constexpr DWORD kTxMailbox = 14;

inline Setting VehicleSetting() {
  Setting s;
  s.Signal(kK15, kK15Message, kHs1, 0, 2)
      .Signal(kTwoBus, kK15Message, kHs1, 4, 4)
      .Signal(kWide, kWideMessage, kHs1, 0, 64)
      .Signal(kTwelveBit, 0x18FF5117, kHs1, 8, 12)
      .Signal(kBeyondMessage, 0x18FF5217, kHs1, 40, 8, 4)
      .Signal(kSpeed, kSpeedMessage, kHs2, 8, 16, 8, 1.0 / 256)
      .Signal(kFuel, kFuelMessage, kHs2, 8, 8, 8, 0.4)
      .Signal(kOdometry, kOdometryMessage, kHs2, 0, 32, 8, 5, 3)
      .Signal(kCard, kCardMessage, kHs2, 12, 2)
      .Signal(kSeconds, kDateTimeMessage, kHs2, 0, 8, 8, 0.25, 0, kTimeKindSeconds)
      .Signal(kMinutes, kDateTimeMessage, kHs2, 8, 8, 8, 1, -0.4, kTimeKindMinutes)
      .Signal(kHours, kDateTimeMessage, kHs2, 16, 8, 8, 1, 0, kTimeKindHours)
      .Signal(kMonth, kDateTimeMessage, kHs2, 24, 8, 8, 1, 0, kTimeKindMonth)
      .Signal(kDay, kDateTimeMessage, kHs2, 32, 8, 8, 0.25, 0, kTimeKindDay)
      .Signal(kYear, kDateTimeMessage, kHs2, 40, 8, 8, 1, 1985, kTimeKindYear)
      .Signal(kTwoBus, 0x321, kLs, 0, 8, 4)
      .Message(kDriverId, kDriverIdMessage, kHs2, kDirectionIn, 16)
      .Message(kOutHs1, 0x18FF8117, kHs1, kDirectionOut, 8)
      .Message(kOutHs1Long, 0x18FF8017, kHs1, kDirectionOut, 56)
      .Message(kOutHs1Huge, 0x18FF8217, kHs1, kDirectionOut, 300)
      .Message(kOutHs2, 0x18FF9000, kHs2, kDirectionOut, 8)
      .Message(kOutLs, 0x3A0, kLs, kDirectionOut, 8)
      .Message(kOutLs16, 0x3A1, kLs, kDirectionOut, 16);
  return s;
}

// Waits in host time until the condition holds; false when it did not.
template <class Condition>
bool WaitUntil(Condition condition, int hostMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(hostMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Successful message reads a stand-in journalled.
inline size_t SuccessfulReads(const std::string& standIn) {
  size_t n = 0;
  for (const std::string& c : can_test::JournalCalls(standIn, "7:read")) n += c.find("-> 0 len=") != std::string::npos;
  return n;
}

// Puts a frame on a bus from another process, as a vehicle node would.
inline void InjectFrame(const std::string& bus, const std::string& frame) {
  const can_test::ToolRun run = can_test::RunTool("canbus", {"inject", bus, frame});
  ASSERT_EQ(run.exitCode, 0) << run.output;
}

// Puts a frame on a bus from this process.
inline bool InjectHere(hu::can::Bus bus, const std::string& frame) {
  hu::can::FrameText text;
  std::string reason;
  return hu::can::ParseFrameText(frame, &text, &reason) && hu::can::Inject(bus, text);
}

// Debug lines captured so far that are exactly `text`.
inline size_t CapturedLines(const std::wstring& text) {
  size_t n = 0;
  for (const hu::DebugLine& l : hu::DebugCapture::Lines()) n += l.text == text;
  return n;
}

class CanThreadsTest : public can_model_test::CanModelTest {
 protected:
  void SetUp() override { hu::DebugCapture::Start(); }
  void TearDown() override {
    model_.reset();  // stops what still runs while the stand-ins are loaded
    hu::DebugCapture::Stop();
    CanModelTest::TearDown();
  }

  void Configure(Setting setting) {
    setting_ = std::move(setting);
    model_ = std::make_unique<CANModel>();
    model_->Configure(setting_.Get());
    ASSERT_EQ(model_->GetLastError(), TM_SUCCESS);
  }

  // Puts a frame on `bus` from another process and waits until the reader
  // of that bus has read it and served it (its bus lock is free again).
  void Deliver(const std::string& bus, const std::string& frame) {
    const std::string standIn = bus == "ls" ? "dircan" : "j1939api";
    const size_t before = SuccessfulReads(standIn);
    InjectFrame(bus, frame);
    ASSERT_TRUE(WaitUntil([&] { return SuccessfulReads(standIn) > before; })) << frame;
    const DWORD index = bus == "ls" ? CAN_BUS_LS : bus == "hs1" ? CAN_BUS_HS1 : CAN_BUS_HS2;
    model_->BusLock(index).Enter();
    model_->BusLock(index).Leave();
  }

  // The value service's answer and bytes for a signal.
  DWORD Value(DWORD signal, std::vector<BYTE>* bytes, DWORD size) {
    bytes->assign(size, 0xEE);
    return model_->GetSignalValue(signal, bytes->data(), size);
  }

  Setting setting_;
  std::unique_ptr<CANModel> model_;
};

// A waiter on named events in a process of its own, reading its lines.
class EventWaiter {
 public:
  explicit EventWaiter(const std::vector<std::string>& names)
      : child_(hu_test::StartProgram("child_can_events", names)) {}
  ~EventWaiter() {
    if (child_.pid > 0) {
      kill(child_.pid, SIGKILL);
      hu_test::Reap(child_);
    }
  }
  bool Ready() { return NextLine(10000) == "ready"; }
  // The next event name, or "" when none came within the time.
  std::string NextLine(int hostMs = 10000) {
    std::string line = hu_test::ReadLine(child_, hostMs);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }

 private:
  hu_test::Child child_;
};

}  // namespace can_threads_test
