// The records the HMI presenter keeps for its pages and hands to them with
// view commands: the gauges of the two scores and of driver attention, the
// settings rows and the status page's record. In memory only, between the
// presenter and its views on the main thread; texts are wchar_t of the
// lengths the pages expect.
#pragma once

#include <hmi/summary_records.h>

#include <platform/win32.h>

#include <cmath>
#include <cstdint>
#include <limits>

// Gauge levels that mean no value and unavailable.
inline constexpr LONG kGaugeNoValue = -1000;
inline constexpr LONG kGaugeUnavailable = -200;
inline constexpr size_t kGaugeTitleChars = 50;
inline constexpr size_t kGaugeDescriptionChars = 260;
inline constexpr size_t kGaugeListRecords = 9;

struct ThresholdPair {
  LONG yellow;
  LONG green;
};

struct GaugeRecord {
  DWORD inUse;
  LONG level;
  LONG maximum;
  DWORD gaugeId;
  DWORD valid;
  DWORD filled;
  DWORD centreMark;  // 0 none, 1 at or above the reference, 2 below it
  wchar_t title[kGaugeTitleChars];
  wchar_t description[kGaugeDescriptionChars];
  ThresholdPair thresholds;
};

// One score's gauges: views 1 to 4 (A) or 5 to 8 (B).
struct ScoreViewData {
  GaugeRecord level1[2];
  GaugeRecord level2[3];  // the third repeats level-1 gauge 1
  GaugeRecord left[kGaugeListRecords];
  GaugeRecord right[kGaugeListRecords];
  GaugeRecord leftSummary;   // repeats level-2 gauge 1
  GaugeRecord rightSummary;  // repeats level-2 gauge 2
};

// The driver-attention view's record.
struct VkrIndicatorRecord {
  DWORD k15;
  LONG level = kGaugeUnavailable;
  DWORD gaugeId;
  DWORD state = 8;  // 0 not active, 3 level available, 4 calculating
  DWORD word8 = 8;
  DWORD valid;
  DWORD configured;
  LONG yellow;
  LONG green;
};

// The display switches of the settings pages (functions 53 and 36).
struct SettingsSwitches {
  DWORD words[9];
};

// One row of the settings main page.
struct _SETTINGSMAINSTRUCT {
  wchar_t label[32];
  DWORD optionCount;
  DWORD selectedOption;
};

// View command 28: the settings main page writes its five labels here.
struct SettingsLabelRecord {
  DWORD words[9];
  wchar_t labels[5][32];
};

// The status page's record (view command 30); status words 1 ON, 2 OFF.
struct SettingsStatusRecord {
  wchar_t version[64];
  wchar_t pendingText[32];
  DWORD status[7];
  DWORD pendingCount;
};

// The driver-attention status before the first answer, and its "not active".
inline constexpr DWORD kVkrStatusInitial = 8;
inline constexpr DWORD kVkrStatusNotActive = 9;

struct HmiViewData {
  ScoreViewData a{};
  ScoreViewData b{};
  VkrIndicatorRecord vkr{};
  DWORD vkrStatus = kVkrStatusInitial;
  // The mission summary's pages.
  SummaryScoresRecord summaryScores{};
  SummaryListItem preventive[kSummaryListItems]{};
  SummaryListItem gearShifting[kSummaryListItems]{};
  SummaryHeaderRecord summaryHeader{};
  MoreInfoRow moreInfo[kMoreInfoRows]{};
};

// A score or maximum as the gauges show it: truncated toward zero,
// saturated at the 32-bit limits, NaN as 0.
inline LONG TruncateScore(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<LONG>(value);
}
