// Test support of the mission summary: the real presenter under a fresh
// device root with its report folders, debug capture, and the recording
// FxCallback of the algorithm module's tests, which routes functions 77 to
// 84 back to the presenter as the mission facade would and answers what a
// test scripts for the neighbours (configuration, timing, acquisition,
// algorithms, popups, data logger).
#pragma once

#include <gtest/gtest.h>
#include <platform/testing.h>
#include <platform/win32.h>
#include <tqv/algo_requests.h>
#include <tqv/ids.h>
#include <tqv/mission_summary.h>

#include "hosting_fixture.h"
#include "mission_summary_presenter.h"
#include "neighbour_records.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace summarytest {

using hostingtest::FxRecorder;

std::string ReadFile(const std::filesystem::path& path);
// Names of the files in a folder, sorted.
std::vector<std::string> FilesIn(const std::filesystem::path& folder);
size_t CountDebug(const std::wstring& text);

// Writes `value` into the word parameter and answers `answer`.
inline hostingtest::FxScript WordAnswer(DWORD value, DWORD answer = TM_SUCCESS) {
  return hostingtest::WordScript(value, answer);
}
// Function 136 as the data logger counts: from `first`, one more per call.
void ScriptProgramCounter(DWORD first);
// Functions 64 and 66 answering a valid window from `start` to `end`.
void ScriptTiming(const SYSTEMTIME& start, const SYSTEMTIME& end);
// Function 76 answering a valid device identifier.
void ScriptDevice(const wchar_t* deviceId);

SYSTEMTIME Utc(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second);
VarX DoubleScore(uint32_t id, double value, uint32_t valid = 1);

// The record of the byte-exact summary: device A1B2C3, mission 12, timing
// 2024-03-05 07:00:00 to 08:15:02, position, odometers, fuel, driver DRV001.
MissionSummaryRecord SampleRecord();
ReportDevice Device(const wchar_t* deviceId);  // null: not valid

// The real presenter with a scripted neighbourhood.
class Harness {
 public:
  Harness();
  ~Harness();

  // Function 24 answering these connection items; 183 answering
  // `tqvCount` (185 unanswered unless `vkrCount` is given).
  void ScriptConfiguration(const std::vector<LONG>& itemIds, DWORD tqvCount, DWORD vkrCount = 0xFFFFFFFFu);
  DWORD Configure();
  DWORD Start();
  void StartMission(DWORD missionId);
  DWORD EndMission();
  DWORD Call(DWORD function, void* parameter) { return presenter_->HandleFunction(function, parameter); }

  MissionSummaryEventPresenter& Presenter() { return *presenter_; }
  const hu::TempDeviceRoot& Root() const { return root_; }
  std::filesystem::path SummaryFolder() const { return root_ / "tmp/SUMMARY"; }
  std::filesystem::path EventFolder() const { return root_ / "tmp/EVENT"; }

 private:
  hu::TempDeviceRoot root_;
  std::unique_ptr<MissionSummaryEventPresenter> presenter_;
};

}  // namespace summarytest
