// The J1939 messages the vehicle bus monitor reads: the filter table, the
// engine-value table and the decoders of each message's fields. Plain
// functions over received bytes; a message too short for a field gives no
// value.
#pragma once

#include <platform/types.h>

#include <cstddef>
#include <string>

// One receive filter: identifier, decimation divisor, the monitor's
// message counter, and the flag handed to the library (its bus number).
struct BusFilter {
  DWORD id;
  DWORD divisor;
  DWORD counter;
  BYTE flag;
};

enum BusRow : int {
  kRowEec1 = 0,
  kRowEt1 = 1,
  kRowVdhr = 2,
  kRowTco1 = 3,
  kRowCcvs = 4,
  kRowDm1 = 5,
  kRowDi = 6,
  kBusRowCount = 7,
};

// The filter table in row order (counters 0).
extern const BusFilter kBusFilterTable[kBusRowCount];

// One engine value: name and unit as the call centre gets them, the field
// (bits from the least significant bit of byte 0, least significant byte
// first) and raw x factor + offset.
struct VehicleParamDef {
  const char* name;
  const char* unit;
  int startBit;
  int bitLength;
  bool intelOrder;
  double offset;
  double factor;
};

inline constexpr int kEngineValueCount = 4;
extern const VehicleParamDef kVehicleParams[kEngineValueCount];

// The raw field of `def` in `data`; false when the message is too short.
bool ReadEngineValue(const VehicleParamDef& def, const BYTE* data, size_t length, double* value);

// The identification request: destination 0xEE, source 0x41, for the
// driver identification (parameter group 65131).
inline constexpr DWORD kDriverIdRequestId = 0x18EAEE41;
inline constexpr BYTE kDriverIdRequest[3] = {0x6B, 0xFE, 0x00};

// VDHR distance in km (u32 x 0.005 in single precision); false when the
// message is short or the distance lies above 21055406 km.
bool VdhrDistanceKm(const BYTE* data, size_t length, double* km);

// TCO1: the driver-1 card field (bits 4 and 5 of byte 1) not both 0.
bool Tco1CardPresent(const BYTE* data, size_t length);

// Vehicle speed in km/h from an 8-byte TCO1 (bits 48 to 63) or a CCVS
// (bits 8 to 23), each / 256; false when missing or above 250.996.
bool Tco1SpeedKmh(const BYTE* data, size_t length, double* kmh);
bool CcvsSpeedKmh(const BYTE* data, size_t length, double* kmh);

// The moving decision with hysteresis: at or above `threshold` moving, at
// or below 1.0 km/h not; between the two `moving` keeps its value.
bool ApplyMovingSpeed(double kmh, double threshold, bool moving);

// The driver identifier of a DI message: the text before its first "*",
// which must lie within the first 256 bytes (so at most 255 characters).
// False without a "*" there.
bool DriverIdFromDi(const BYTE* data, size_t length, std::string* id);
