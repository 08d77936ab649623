// Test support of the mission-fragment information: a temporary device
// root per test, the end-of-line block and system.ini written as the
// device would hold them, the dps journal, the debug capture, and a
// recording function callback whose answers a test scripts per function.
#pragma once

#include <missions/fragment_records.h>
#include <tqv/framework.h>
#include <tqv/shared_types.h>

#include <platform/testing.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fragtest {

// The function callback handed to the module: every call is recorded; a
// scripted function answers its script, any other 1177.
class RecordingCallback {
 public:
  using Answer = std::function<DWORD(void* parameter)>;
  static RecordingCallback& Instance();
  static DWORD Call(DWORD functionId, void* parameter);

  void Script(DWORD functionId, Answer answer);
  void Reset();
  size_t Count(DWORD functionId) const;

 private:
  mutable std::mutex lock_;
  std::map<DWORD, Answer> scripts_;
  std::vector<DWORD> calls_;
};

// The value buffer of a SignalValueRequest, as the acquisition presenters
// take it: null unless the request carries a buffer of T's size, which a
// script answers with a refusal.
template <typename T>
T* RequestedValue(void* parameter) {
  auto* request = static_cast<SignalValueRequest*>(parameter);
  if (request == nullptr || request->buffer == nullptr || request->size != sizeof(T)) return nullptr;
  return static_cast<T*>(request->buffer);
}

class FragmentsTest : public ::testing::Test {
 protected:
  FragmentsTest();
  ~FragmentsTest() override;

  // The block as the device stores it (<root>/dps/OV/EOLTrumo).
  void StoreEolBlock(const std::string& vin, const std::string& nip, uint8_t telematics = 0);
  void WriteSystemIni(const std::string& lines);
  // The dps journal's "<function> <args> -> <result>" parts.
  std::vector<std::string> DpsCalls() const;
  // Debug lines captured so far, as UTF-8.
  std::vector<std::string> DebugLines() const;
  bool Logged(const std::string& line) const;
  std::string ReadDeviceFile(const std::string& rel) const;

  RecordingCallback& callback_ = RecordingCallback::Instance();
  hu::TempDeviceRoot root_;
};

}  // namespace fragtest
