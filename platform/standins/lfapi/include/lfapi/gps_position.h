// The position record of the platform's GPS interfaces (the Location
// Framework's report body, the GPS intermediate driver's position): 344
// bytes, little-endian, each field valid only with its bit in the mask.
// Written by the GPS stand-ins, read by the GPS module of TQV_Pelmaris.
#pragma once

#include <platform/types.h>

#include <cstddef>

inline constexpr size_t GPS_POSITION_BYTES = 344;
inline constexpr DWORD GPS_POSITION_VERSION = 1;

// Offsets of the fields.
inline constexpr size_t GPS_POS_VERSION = 0;
inline constexpr size_t GPS_POS_SIZE = 4;
inline constexpr size_t GPS_POS_VALID_MASK = 8;
inline constexpr size_t GPS_POS_UTC = 16;          // SYSTEMTIME, eight 16-bit fields
inline constexpr size_t GPS_POS_LATITUDE = 32;     // double, degrees, south negative
inline constexpr size_t GPS_POS_LONGITUDE = 40;    // double, degrees, west negative
inline constexpr size_t GPS_POS_SPEED = 48;        // float, knots
inline constexpr size_t GPS_POS_HEADING = 52;      // float, course over ground
inline constexpr size_t GPS_POS_ALTITUDE = 64;     // float, metres above sea level
inline constexpr size_t GPS_POS_ALTITUDE_ELLIPSOID = 68;  // float, metres above the ellipsoid
inline constexpr size_t GPS_POS_FIX_QUALITY = 72;  // 32-bit
inline constexpr size_t GPS_POS_FIX_TYPE = 76;     // 32-bit, GPS_FIX_*
inline constexpr size_t GPS_POS_HDOP = 88;         // float
inline constexpr size_t GPS_POS_VDOP = 92;         // float
inline constexpr size_t GPS_POS_SATELLITES = 96;   // 32-bit

// Valid-fields bits.
inline constexpr DWORD GPS_VALID_UTC = 0x1;
inline constexpr DWORD GPS_VALID_LATITUDE = 0x2;
inline constexpr DWORD GPS_VALID_LONGITUDE = 0x4;
inline constexpr DWORD GPS_VALID_SPEED = 0x8;
inline constexpr DWORD GPS_VALID_HEADING = 0x10;
inline constexpr DWORD GPS_VALID_ALTITUDE = 0x40;
inline constexpr DWORD GPS_VALID_ALTITUDE_ELLIPSOID = 0x80;
inline constexpr DWORD GPS_VALID_HDOP = 0x200;
inline constexpr DWORD GPS_VALID_VDOP = 0x400;
inline constexpr DWORD GPS_VALID_SATELLITES = 0x800;

// Fix types.
inline constexpr DWORD GPS_FIX_2D = 1;
inline constexpr DWORD GPS_FIX_3D = 2;
