// The GPS intermediate driver (libGPSAPI.so, our stand-in of GPSAPI.dll):
// positions of the head unit's GPS receiver, fed from NMEA 0183 sentences
// through the nmea reader (HEADUNIT_NMEA: a file replayed at the pace of
// its sentence times from the first GPSOpenDevice, or a FIFO, pseudo-
// terminal or character device read as lines arrive; no setting: the
// device opens and never reports). Programs link it and call the three
// entries directly, from any thread.
//
// The position record is nmea.h's 344 bytes plus the altitude above the
// ellipsoid (offset 68, valid bit 0x80): GGA altitude plus geoid
// separation when GGA has both and a fix. Each epoch sets the
// new-location event of every open device. Every call is journalled to
// <root>/.sim/GPSAPI/calls.log; the control target "gpsapi" injects
// results: `fail|delay <entry> <result|ms> [nth] [count]`, `clear`
// (injection.h), the entry being one of the three names (an injected
// GPSOpenDevice answers null). The same `fail` lines in
// <root>/.sim/GPSAPI/fail are read at the first call, so a child process
// can be made to fail from its start.
#pragma once

#include <lfapi/gps_position.h>
#include <platform/types.h>

#define GPSAPI_ENTRY __attribute__((visibility("default")))

extern "C" {

// A device handle, or null. newLocationEvent is set at each new position;
// the other three arguments are not used (0).
GPSAPI_ENTRY HANDLE GPSOpenDevice(HANDLE newLocationEvent, HANDLE deviceStateChange, const WCHAR* deviceName,
                                  DWORD flags);
// 0 with the latest position in `position` (version 1, 344 bytes as the
// caller's record says; before the first position a zero mask and quality
// 0); 87 when the record is not version 1 of 344 bytes or missing; 6 for a
// bad handle. The maximum age is journalled, not applied.
GPSAPI_ENTRY DWORD GPSGetPosition(HANDLE device, void* position, DWORD maximumAgeMs, DWORD flags);
// 0; 6 for a bad handle.
GPSAPI_ENTRY DWORD GPSCloseDevice(HANDLE device);

}  // extern "C"

namespace hu::gpsapi {
// Makes the control target "gpsapi" known to this process before the
// first call (a test that injects into GPSOpenDevice calls it first).
GPSAPI_ENTRY void EnsureControlTarget();
}  // namespace hu::gpsapi
