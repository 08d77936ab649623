// The Location Framework (libLFAPI.so, our stand-in of LFAPI.dll): position
// reports of the head unit's GPS receiver, fed from NMEA 0183 sentences
// (HEADUNIT_NMEA: a file replayed at the pace of its sentence times from
// the first LocationOpen, or a FIFO, pseudo-terminal or character device
// read as lines arrive; no setting: no report ever). Programs link it and
// call the five entries directly, from any thread.
//
// A report is 400 bytes: a 56-byte header {u32 size 400, u32 version 1,
// the report type, FILETIME of the position's UTC, zeros} followed by the
// 344-byte position record of nmea.h. Every call is journalled to
// <root>/.sim/LFAPI/calls.log; the control target "lfapi" injects results:
// `fail|delay <entry> <result|ms> [nth] [count]`, `clear` (injection.h),
// the entry being one of the five names (an injected LocationOpen answers
// no handle).
#pragma once

#include <platform/types.h>

#include <cstddef>

// The position report type, D2CD99C6-9B20-4720-8FCD-2497A09710D1.
inline constexpr GUID LOCATION_REPORT_TYPE_POSITION = {
    0xD2CD99C6, 0x9B20, 0x4720, {0x8F, 0xCD, 0x24, 0x97, 0xA0, 0x97, 0x10, 0xD1}};

inline constexpr DWORD LOCATION_REPORT_BYTES = 400;
inline constexpr size_t LOCATION_REPORT_HEADER_BYTES = 56;
inline constexpr size_t LOCATION_REPORT_HEADER_SIZE = 0;     // u32, 400
inline constexpr size_t LOCATION_REPORT_HEADER_VERSION = 4;  // u32, 1
inline constexpr size_t LOCATION_REPORT_HEADER_TYPE = 8;     // GUID
inline constexpr size_t LOCATION_REPORT_HEADER_TIME = 24;    // FILETIME

// Visible from the library whatever the visibility it is built with.
#define LFAPI_ENTRY __attribute__((visibility("default")))

extern "C" {

// Opens the framework (version 1, then two zeros): a handle, or null.
LFAPI_ENTRY HANDLE LocationOpen(DWORD version, DWORD reserved1, DWORD reserved2);
// newReport is set at every new position; secondEvent is never set.
// 0; 87 for another report type; 6 for a bad handle.
LFAPI_ENTRY DWORD LocationRegisterForReport(HANDLE location, HANDLE newReport, HANDLE secondEvent, const GUID* reportType,
                                DWORD flags);
// The latest report: 0 with 400 bytes; 122 with the needed size written
// when *size is below it; 1460 when no position came within timeoutMs;
// 87 for another type or a missing buffer; 6 for a bad handle.
LFAPI_ENTRY DWORD LocationGetReport(HANDLE location, const GUID* reportType, DWORD timeoutMs, BYTE* report, DWORD* size,
                        DWORD flags);
// 0; 87 when the type is not registered on this handle.
LFAPI_ENTRY DWORD LocationUnRegisterForReport(HANDLE location, const GUID* reportType, DWORD flags);
// 0; 6 for a bad handle. A wait for a report on the handle ends with 6.
LFAPI_ENTRY DWORD LocationClose(HANDLE location);

}  // extern "C"

namespace hu::lfapi {
// Makes the control target "lfapi" known to this process before the first
// call (a test that injects into LocationOpen calls it first).
LFAPI_ENTRY void EnsureControlTarget();
}  // namespace hu::lfapi
