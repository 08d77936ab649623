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

// How long the S01 record's driver text and the whole record may be, each
// with its terminating NUL: the summary's and the event report's, or the
// recovered candidate's, whose driver text is longer.
struct RecordLimits {
  size_t driverChars;
  size_t recordChars;
};
inline constexpr RecordLimits kSummaryLimits{50, 300};
inline constexpr RecordLimits kCandidateLimits{160, 512};

// The driver field of the records: "0" while the driver is pending, when
// the identification is empty, or when it holds a field separator or a
// control character; otherwise its first `driverChars - 1` characters.
// `conversionFailed` (may be null) tells a known driver that gave no text.
std::wstring ReportDriverText(const MissionSummaryRecord& record, size_t driverChars = kSummaryLimits.driverChars,
                              bool* conversionFailed = nullptr);

// The S01 record without scores and tracking, as formatted into the file
// (cut to the limits' record length).
std::wstring FormatSummaryRecord(const ReportDevice& device, const MissionSummaryRecord& record, DWORD programCounter,
                                 DWORD popupFlag, const RecordLimits& limits = kSummaryLimits,
                                 bool* driverFailed = nullptr);
// The score section's entries, without the closing "|".
std::wstring FormatScoreSection(const std::vector<VarX>& scores);

// A report time as the file names carry it ("2024-03-05T081502Z").
std::wstring ReportStamp(const SYSTEMTIME& time);

// Writes a recovered candidate summary at `path`: the S01 `record`, the
// score section, a copy of the mission's tracking report so far (kept in
// place), and the closing sections. Named only when complete; otherwise
// nothing is left at `path` and the failing step's error number (1177 when
// none) is answered with its line. 1174 when the candidate stands.
[[nodiscard]] DWORD WriteCandidateSummary(FxCallback callback, const std::wstring& path, const std::wstring& record,
                                          const std::vector<VarX>& scores, DWORD missionId);
