// What a report's file name tells the transmission module: its kind (the
// reportType of a QueueElement) from the "T_", "S_" or "E_" prefix, and its
// program counter from the digits after the last "_P". Plain functions,
// callable from any thread.
#pragma once

#include <platform/types.h>

// Report kinds as the transmission module reads a QueueElement's reportType.
enum ReportKind : LONG {
  REPORT_KIND_NONE = 0,
  REPORT_KIND_TIME_HISTORY = 1,
  REPORT_KIND_SUMMARY = 2,
  REPORT_KIND_EVENT = 3,
  REPORT_KIND_PENDING_TIME_HISTORY = 4,  // 4 to 6: the same, waiting in "\tmp\USB_PENDING\"
  REPORT_KIND_PENDING_SUMMARY = 5,
  REPORT_KIND_PENDING_EVENT = 6,
  REPORT_KIND_ARCHIVE_REQUEST = 7,
};

// True for the name of a copy or rewrite still being made (or left by a
// kill): "<name>.~new", never a report.
bool IsUnfinishedFileName(const wchar_t* fileName);

// 1 to 3 (4 to 6 with `pending`) for "T_", "S_" and "E_"; 0 for any other
// name, one shorter than two characters, or an unfinished one.
LONG ReportKindFromFileName(const wchar_t* fileName, bool pending);

// The decimal number after the last "_P" that is followed by at most ten
// characters (reading stops at the first non-digit); *counter is 0 and the
// answer false when there is none.
bool ProgramCounterFromFileName(const wchar_t* fileName, DWORD* counter);
