// The two report files of the mission summary: the "S01" mission summary
// report in "\tmp\SUMMARY\" and the "E01" event report in "\tmp\EVENT\",
// each one line of 8-bit text, written complete under a temporary name and
// renamed to its own name only when every write succeeded. Both fill the
// queue element with which the caller hands the file to transmission.
// Called by the summary updater and the events handler on their threads;
// no state, no lock (the caller passes copies).
#pragma once

#include <tqv/framework.h>
#include <tqv/mission_summary.h>

#include <algo/algo_types.h>

#include <string>
#include <vector>

// The presenter's device identifier as it stands at writing time.
struct ReportDevice {
  wchar_t deviceId[kSummaryDeviceIdChars];
  bool valid;
};

// Writes the summary of `record` with the score section `scores` (one
// element per connection item) and the mission's tracking report
// (function 74, deleted once copied). Times are taken from the system
// clock when the record's timing is not valid (written into the record).
// 1174; 1194 for a missing pointer; 1177 when the file could not be made.
[[nodiscard]] DWORD WriteSummaryReport(FxCallback callback, const ReportDevice& device, MissionSummaryRecord* record,
                                       const std::vector<VarX>& scores, QueueElement* queue);

// Writes the event report of a frozen record; `queue` may be null.
// 1174, or 1177 without record or when the file could not be made.
[[nodiscard]] DWORD WriteEventReport(FxCallback callback, const ReportDevice& device, const MissionSummaryRecord* record,
                                     QueueElement* queue);

// The driver field of both records: "0" while the driver is pending, when
// the identification is empty, or when it holds a field separator or a
// control character; otherwise its first 49 characters.
std::wstring ReportDriverText(const MissionSummaryRecord& record);

// The S01 record without scores and tracking (at most 299 characters), as
// formatted into the file.
std::wstring FormatSummaryRecord(const ReportDevice& device, const MissionSummaryRecord& record, DWORD programCounter,
                                 DWORD popupFlag);
// The score section's entries, without the closing "|".
std::wstring FormatScoreSection(const std::vector<VarX>& scores);
