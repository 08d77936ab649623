// Records that cross the boundary of the two algorithm libraries: the
// 32-byte signal record VarX and the 260-byte error record. Included by
// both libraries' public headers, so the host program sees one definition.
// Plain data; no functions, no threads.
#pragma once

#include <cstddef>
#include <cstdint>

// Value slot named by VarX::typeCode.
enum : uint32_t {
  TYPE_VAL_UINT8 = 1,
  TYPE_VAL_UINT16 = 5,
  TYPE_VAL_UINT32 = 6,
  TYPE_VAL_DOUBLE = 9,
};

// One signal value. The slots lie at the fixed offsets 12, 16, 20 and 24 the
// host and both libraries agree on; the padding bytes belong to nobody.
struct VarX {
  uint32_t signalId;   // the host's identifier; the libraries never touch it
  uint32_t typeCode;   // TYPE_VAL_*
  uint32_t valid;      // 1 = valid, anything else = not valid
  uint8_t valU8;
  uint8_t pad13[3];
  uint16_t valU16;
  uint8_t pad18[2];
  uint32_t valU32;
  double valDouble;
};
static_assert(sizeof(VarX) == 32);
static_assert(offsetof(VarX, signalId) == 0);
static_assert(offsetof(VarX, typeCode) == 4);
static_assert(offsetof(VarX, valid) == 8);
static_assert(offsetof(VarX, valU8) == 12);
static_assert(offsetof(VarX, valU16) == 16);
static_assert(offsetof(VarX, valU32) == 20);
static_assert(offsetof(VarX, valDouble) == 24);

// Outcome of the latest call into a library: code, then NUL-terminated text.
struct AlgoErrorRecord {
  uint32_t code;
  char text[256];
};
static_assert(sizeof(AlgoErrorRecord) == 260);
static_assert(offsetof(AlgoErrorRecord, code) == 0);
static_assert(offsetof(AlgoErrorRecord, text) == 4);
