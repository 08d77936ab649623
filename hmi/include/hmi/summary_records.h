// The records the presenter hands the mission summary pages, and the view
// commands that carry them. In-process records.
#pragma once

#include <platform/win32.h>

inline constexpr size_t kSummaryTextChars = 50;
inline constexpr size_t kSummaryListItems = 9;
inline constexpr size_t kMoreInfoRows = 5;
inline constexpr size_t kMoreInfoTextChars = 32;

// The header of the summary pages.
struct SummaryHeaderRecord {
  DWORD missionNumber;              // not shown
  WCHAR text[kSummaryTextChars];    // not shown
  WCHAR duration[kSummaryTextChars];  // "%02dh:%02dm" or "--h:--m"
  double distanceKm;
  double consumptionL100Km;         // average
  DWORD unitSystem;                 // 0 metric, 1 UK gallons, 2 US gallons
};

// The four scores of the main page: percentage (0 to 100 shown) and half
// stars (1 to 10 shown) each.
struct SummaryScore {
  LONG percent;
  LONG halfStars;
};
struct SummaryScoresRecord {
  SummaryScore scores[4];
};

// One item of a summary list; the valid ones come first.
struct SummaryListItem {
  WCHAR text[kSummaryTextChars];
  LONG halfStars;
  LONG percent;  // 0 to 100 shown, -1 no text, others "--"
  DWORD valid;
};

// One line of the more-information page.
struct MoreInfoRow {
  WCHAR label[kMoreInfoTextChars];  // not read by the page
  WCHAR value[kMoreInfoTextChars];  // formatted with its unit
  DWORD valid;
};

enum SummaryViewCommand : UINT {
  kCmdSummaryHeader = 32,
  kCmdSummaryScores = 33,
  kCmdSummaryItems = 34,
  kCmdPreventiveList = 35,
  kCmdGearShiftingList = 36,
  kCmdMoreInfoRows = 37,
  kCmdSummaryTabs = 225,
  kCmdMoreInfoEnable = 228,
  kCmdMoreInfoDisable = 229,
  kCmdListMoreInfoEnable = 230,
  kCmdListMoreInfoDisable = 231,
};
