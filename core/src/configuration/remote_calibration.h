// The remote-calibration merge: the words of the calibration block that the
// telematics platform delivered switch the GPRS summary and event
// transmission, the off-board mission archive and the triggering mode in
// the parsed configuration. Run once by the parser thread after the parse,
// under the parser presenter's calibration lock, before any module reads
// its configuration.
#pragma once

#include <tqv/parser_module.h>
#include <tqv/record_files.h>

// Content identifiers of a transmission medium the merge rewrites.
inline constexpr LONG kContentSummaryOn = 8000;
inline constexpr LONG kContentEventsOn = 8001;
inline constexpr LONG kContentSummaryOff = 8005;
inline constexpr LONG kContentEventsOff = 8006;
// Service items the merge sets.
inline constexpr LONG kServiceOffBoardArchive = 5002;
inline constexpr LONG kServiceVrqTrigger = 5003;

// 1174 when the GPRS media showed both summary and event identifiers and
// both service items were there; 1194 otherwise or without a record. What
// was changed before stays changed.
[[nodiscard]] DWORD FillSettings(ParserRecords& records, const RemoteCalibrationRecord* calibration);
