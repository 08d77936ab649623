// What the modem tests share: a temporary device root, the wrapper bound to
// the real libHNIFDLL.so, the library's journal and debug lines, and a
// request for the loopback sink.
#pragma once

#include <transmission/gprs_modem_wrapper.h>

#include <platform/debug.h>
#include <platform/sim.h>
#include <platform/testing.h>
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace hu::test {

// The debug lines captured so far.
inline std::vector<std::wstring> DebugTexts() {
  std::vector<std::wstring> texts;
  for (const hu::DebugLine& line : hu::DebugCapture::Lines()) texts.push_back(line.text);
  return texts;
}

// A request as the GPRS worker fills it; the texts live in the object.
struct SinkRequest {
  std::string host = "backoffice.example";
  std::string header = "Host: backoffice.example\r\nContent-Length: 4\r\n";
  std::string line = "/tqv/upload HTTP/1.1";
  std::string body = "body";
  uint32_t method = 0;
  uint32_t timeoutSec = 30;

  ModemRequest Record() const {
    ModemRequest request = {};
    request.host = host.c_str();
    request.body = reinterpret_cast<const uint8_t*>(body.data());
    request.bodyLength = static_cast<uint32_t>(body.size());
    request.header = header.c_str();
    request.headerLength = static_cast<uint32_t>(header.size());
    request.timeoutSec = timeoutSec;
    request.method = method;
    request.srcPort = 8000;
    request.dstPort = 80;
    request.requestLine = line.c_str();
    return request;
  }
};

class ModemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hu::DebugCapture::Start();
    ASSERT_TRUE(wrapper_.Init()) << "libHNIFDLL.so not found beside the tests";
    stop_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  }
  void TearDown() override {
    wrapper_.Unload();
    CloseHandle(stop_);
    hu::DebugCapture::Stop();
  }

  static std::string Control(const std::string& line) { return hu::RunControlCommand("hnifdll " + line); }

  // Sends the request; the channel, or 0 when refused.
  uint32_t Send(const SinkRequest& request) {
    ModemRequest record = request.Record();
    const int32_t result = wrapper_.SendRequest(&record);
    EXPECT_EQ(result, 0);
    return result == 0 ? record.channel : 0;
  }

  // The journal's calls without their time, process and thread.
  std::vector<std::string> Journal() const {
    std::vector<std::string> calls;
    std::ifstream in(root_ / ".sim/hnifdll/calls.log");
    std::string stamp, pid, tid, rest;
    while (in >> stamp >> pid >> tid && std::getline(in, rest)) calls.push_back(rest.substr(1));
    return calls;
  }
  bool Journalled(const std::string& call) const {
    const std::vector<std::string> calls = Journal();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  bool JournalMentions(const std::string& text) const {
    for (const std::string& call : Journal()) {
      if (call.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Waits until the library has journalled that call.
  bool WaitForCall(const std::string& call) const {
    return hu::WaitUntil([&] { return Journalled(call); }, 20000);
  }

  static bool Logged(const std::wstring& line) {
    const std::vector<std::wstring> texts = DebugTexts();
    return std::find(texts.begin(), texts.end(), line) != texts.end();
  }

  hu::TempDeviceRoot root_;
  GPRSModemWrapper wrapper_;
  HANDLE stop_ = nullptr;
};

}  // namespace hu::test
