// Explicit little- and big-endian access to byte-exact records (files,
// wires, shared memory, records handed between modules by bytes): each
// field is stored and loaded at its named offset, never by dumping a
// struct. Header only; plain functions, any thread.
#pragma once

#include <platform/types.h>

#include <bit>
#include <cstdint>

namespace hu::le {

inline void Put16(BYTE* p, uint16_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
inline void Put32(BYTE* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
inline void Put64(BYTE* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
inline void PutF32(BYTE* p, float v) { Put32(p, std::bit_cast<uint32_t>(v)); }
inline void PutF64(BYTE* p, double v) { Put64(p, std::bit_cast<uint64_t>(v)); }

inline uint16_t Get16(const BYTE* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Get32(const BYTE* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
inline uint64_t Get64(const BYTE* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
inline float GetF32(const BYTE* p) { return std::bit_cast<float>(Get32(p)); }
inline double GetF64(const BYTE* p) { return std::bit_cast<double>(Get64(p)); }

// A GUID in its in-memory byte order: Data1 to Data3 little-endian, Data4
// as written.
inline void PutGuid(BYTE* p, const GUID& g) {
  Put32(p, g.Data1);
  Put16(p + 4, g.Data2);
  Put16(p + 6, g.Data3);
  for (int i = 0; i < 8; ++i) p[8 + i] = g.Data4[i];
}

}  // namespace hu::le

namespace hu::be {

// Most significant byte first.
inline void Put16(BYTE* p, uint16_t v) {
  p[0] = static_cast<BYTE>(v >> 8);
  p[1] = static_cast<BYTE>(v);
}
inline void Put32(BYTE* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v >> 16));
  Put16(p + 2, static_cast<uint16_t>(v));
}
inline uint16_t Get16(const BYTE* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t Get32(const BYTE* p) { return static_cast<uint32_t>(Get16(p)) << 16 | Get16(p + 2); }

}  // namespace hu::be
