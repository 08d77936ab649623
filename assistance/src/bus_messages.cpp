#include <assistance/bus_messages.h>

#include <algorithm>
#include <cstring>

const BusFilter kBusFilterTable[kBusRowCount] = {
    {0x0CF00400, 100, 0, 0},  // EEC1, engine speed and torque
    {0x18FEEE00, 10, 0, 0},   // ET1, engine temperatures
    {0x18FEC1EE, 10, 0, 0},   // VDHR, high-resolution vehicle distance
    {0x0CFE6CEE, 10, 0, 0},   // TCO1, tachograph
    {0x18FEF100, 100, 0, 0},  // CCVS, wheel-based speed
    {0x18FECA21, 1, 0, 1},    // DM1, active fault codes (second bus)
    {0x18FE6BEE, 1, 0, 0},    // DI, driver identification
};

const VehicleParamDef kVehicleParams[kEngineValueCount] = {
    {"EngineSpeed", "rpm", 24, 16, true, 0, 0.125},
    {"EngineTorque", "percent", 16, 8, true, -125, 1},
    {"EngineCoolantTemperature", "degC", 0, 8, true, -40, 1},
    {"EngineOilTemperature", "degC", 16, 16, true, -273, 0.03125},
};

namespace {

constexpr double kMaxDistanceKm = 21055406;
constexpr double kMaxSpeedKmh = 250.996;

// Bits [start, start + count) counted from the least significant bit of
// byte 0, least significant byte first; false beyond the message.
bool ReadBits(const BYTE* data, size_t length, int start, int count, uint64_t* raw) {
  if (start < 0 || count <= 0 || count > 64 || static_cast<size_t>(start + count) > length * 8) return false;
  uint64_t value = 0;
  for (int bit = 0; bit < count; ++bit) {
    const int at = start + bit;
    if ((data[at / 8] >> (at % 8)) & 1) value |= uint64_t{1} << bit;
  }
  *raw = value;
  return true;
}

bool SpeedField(const BYTE* data, size_t length, int start, double* kmh) {
  uint64_t raw = 0;
  if (!data || !ReadBits(data, length, start, 16, &raw)) return false;
  const double speed = static_cast<double>(raw) / 256.0;
  if (speed > kMaxSpeedKmh) return false;
  *kmh = speed;
  return true;
}

}  // namespace

bool ReadEngineValue(const VehicleParamDef& def, const BYTE* data, size_t length, double* value) {
  uint64_t raw = 0;
  if (!data || !ReadBits(data, length, def.startBit, def.bitLength, &raw)) return false;
  *value = static_cast<double>(raw) * def.factor + def.offset;
  return true;
}

bool VdhrDistanceKm(const BYTE* data, size_t length, double* km) {
  uint64_t raw = 0;
  if (!data || !ReadBits(data, length, 0, 32, &raw)) return false;
  const float distance = static_cast<float>(raw) * 0.005f;
  if (distance > kMaxDistanceKm) return false;
  *km = distance;
  return true;
}

bool Tco1CardPresent(const BYTE* data, size_t length) { return data && length > 1 && (data[1] & 0x30) != 0; }

bool Tco1SpeedKmh(const BYTE* data, size_t length, double* kmh) {
  return length == 8 && SpeedField(data, length, 48, kmh);
}

bool CcvsSpeedKmh(const BYTE* data, size_t length, double* kmh) { return SpeedField(data, length, 8, kmh); }

bool ApplyMovingSpeed(double kmh, double threshold, bool moving) {
  if (kmh >= threshold) return true;
  if (kmh <= 1.0) return false;
  return moving;
}

bool DriverIdFromDi(const BYTE* data, size_t length, std::string* id) {
  if (!data) return false;
  const size_t scanned = std::min<size_t>(length, 256);
  const void* star = std::memchr(data, '*', scanned);
  if (!star) return false;
  const char* text = reinterpret_cast<const char*>(data);
  // The identifier is text: it ends at a zero byte before the "*" too.
  id->assign(text, strnlen(text, static_cast<size_t>(static_cast<const BYTE*>(star) - data)));
  return true;
}
