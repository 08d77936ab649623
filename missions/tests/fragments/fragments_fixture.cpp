/*
 * Gives the fragment tests a scripted function callback and a device root whose files they write
 * and read back. Calls reach one process-wide RecordingCallback, which notes the function number
 * and then answers from its script. Because that object outlives the tests, the fixture clears its
 * scripts and calls before and after each one. Inputs are stored under the root before the tested
 * code runs, and its effects are read back from the dps journal, the device files and the captured
 * debug lines.
 */
#include "fragments_fixture.h"

#include <platform/debug.h>
#include <platform/text.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fragtest {

namespace fs = std::filesystem;

RecordingCallback& RecordingCallback::Instance() {
  static RecordingCallback callback;
  return callback;
}

DWORD RecordingCallback::Call(DWORD functionId, void* parameter) {
  RecordingCallback& self = Instance();
  // The script is copied under the lock and run after its release, so it may itself use this
  // object without blocking on the mutex.
  RecordingCallback::Answer script;
  {
    std::lock_guard<std::mutex> hold(self.lock_);
    self.calls_.push_back(functionId);
    auto it = self.scripts_.find(functionId);
    if (it != self.scripts_.end()) script = it->second;
  }
  return script ? script(parameter) : TM_ERR_GENERIC_ERROR;
}

void RecordingCallback::Script(DWORD functionId, Answer answer) {
  std::lock_guard<std::mutex> hold(lock_);
  scripts_[functionId] = std::move(answer);
}

void RecordingCallback::Reset() {
  std::lock_guard<std::mutex> hold(lock_);
  scripts_.clear();
  calls_.clear();
}

size_t RecordingCallback::Count(DWORD functionId) const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<size_t>(std::count(calls_.begin(), calls_.end(), functionId));
}

FragmentsTest::FragmentsTest() {
  callback_.Reset();
  hu::DebugCapture::Start();
}

FragmentsTest::~FragmentsTest() {
  hu::DebugCapture::Stop();
  callback_.Reset();
}

void FragmentsTest::StoreEolBlock(const std::string& vin, const std::string& nip, uint8_t telematics) {
  std::string block(kEolDataBytes, '\0');
  // Appending a full field of blanks and cutting to the field size pads short values and truncates
  // long ones: an empty NIP becomes nine blanks.
  block.replace(kEolVinOffset, kEolVinBytes, (vin + std::string(kEolVinBytes, ' ')).substr(0, kEolVinBytes));
  block.replace(kEolNipOffset, kEolNipBytes, (nip + std::string(kEolNipBytes, ' ')).substr(0, kEolNipBytes));
  block[kEolTelematicServicesOffset] = static_cast<char>(telematics);
  fs::create_directories(root_ / "dps/OV");
  std::ofstream(root_ / "dps/OV/EOLTrumo", std::ios::binary) << block;
}

void FragmentsTest::WriteSystemIni(const std::string& lines) {
  fs::create_directories(root_ / ".sim");
  std::ofstream(root_ / ".sim/system.ini") << lines;
}

std::vector<std::string> FragmentsTest::DpsCalls() const {
  std::vector<std::string> calls;
  std::ifstream in(root_ / ".sim/dps/calls.log");
  // The first three words of a journal line are dropped; substr(1) removes the blank left before
  // the rest. A missing journal gives an empty list.
  std::string stamp, pid, tid, rest;
  while (in >> stamp >> pid >> tid && std::getline(in, rest)) calls.push_back(rest.substr(1));
  return calls;
}

std::vector<std::string> FragmentsTest::DebugLines() const {
  std::vector<std::string> lines;
  for (const hu::DebugLine& line : hu::DebugCapture::Lines()) lines.push_back(hu::WideToUtf8(line.text));
  return lines;
}

bool FragmentsTest::Logged(const std::string& line) const {
  const std::vector<std::string> lines = DebugLines();
  // The whole line must match, including its closing "\r\n".
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string FragmentsTest::ReadDeviceFile(const std::string& rel) const {
  std::ifstream in(root_ / rel, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace fragtest
