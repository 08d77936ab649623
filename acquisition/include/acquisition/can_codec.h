// The CAN signal bit-field codec: a signal is a run of bits in the data
// bytes of a message, given by start bit and length. A descriptor is built
// once per signal at configuration time; the decode cuts the field out of
// the message bytes on every value request. Bit b of a byte string is bit
// b mod 8 of byte b div 8, and a field is read least significant byte
// first whatever byte order the signal table names. The size and run-of-
// bits helpers also serve the resampler's packed status buffers.
// Free functions without state: reentrant, any thread.
#pragma once

#include <platform/types.h>

#include <cstddef>

// Where a field lies in its message; copied by value into every signal
// record. Some fields keep the system's own odd rules (a single-byte field
// has "bits in first/last byte" 0; "bit offset in last byte" is always 0),
// which GetFieldByteMasks and the decode rely on.
struct BitFieldDescriptor {
  DWORD singleByte;          // 1 when the field lies in one byte
  DWORD byteAligned;         // 1 when the start bit is bit 0 of its byte
  WORD byteCount;            // bytes the field touches
  WORD startByte;            // start bit div 8
  WORD endByte;              // end bit div 8
  WORD startBit;             // s
  WORD endBit;               // s + n - 1
  WORD length;               // n, in bits
  BYTE bitsInFirstByte;      // 8 - s mod 8; 0 for a single-byte field
  BYTE bitOffsetInFirstByte; // s mod 8
  BYTE bitOffsetInLastByte;  // always 0
  BYTE bitsInLastByte;       // end bit mod 8 + 1; 0 for a single-byte field
};
static_assert(sizeof(BitFieldDescriptor) == 24, "descriptor size");
static_assert(offsetof(BitFieldDescriptor, byteAligned) == 4 && offsetof(BitFieldDescriptor, byteCount) == 8 &&
                  offsetof(BitFieldDescriptor, startByte) == 10 && offsetof(BitFieldDescriptor, endByte) == 12 &&
                  offsetof(BitFieldDescriptor, startBit) == 14 && offsetof(BitFieldDescriptor, endBit) == 16 &&
                  offsetof(BitFieldDescriptor, length) == 18 && offsetof(BitFieldDescriptor, bitsInFirstByte) == 20 &&
                  offsetof(BitFieldDescriptor, bitOffsetInFirstByte) == 21 &&
                  offsetof(BitFieldDescriptor, bitOffsetInLastByte) == 22 &&
                  offsetof(BitFieldDescriptor, bitsInLastByte) == 23,
              "descriptor offsets");

// False for a missing descriptor or a length of 0 (also when the field would
// end beyond bit 65535); otherwise the whole descriptor, cleared first.
bool BuildBitFieldDescriptor(WORD startBit, WORD length, BitFieldDescriptor* descriptor);

// Writes the field's value into the destination, least significant byte
// first, the rest of the destination 0. False, destination untouched, for
// missing pointers, a destination smaller than the field's bytes or a field
// not inside the data.
bool DecodeBitField(const BYTE* data, DWORD dataLength, BYTE* destination, DWORD destinationSize,
                    BitFieldDescriptor descriptor);

// (2^n - 1) << o cut to 8 bits; false when n > 8, o > 7 or no out byte.
bool GetByteMask(BYTE bitCount, BYTE bitOffset, BYTE* mask);

// One mask per touched byte into masks[0 .. byteCount-1]: the first byte's
// from (bits in first byte, offset in first byte), the last byte's from
// (bits in last byte, offset in last byte), 0xFF between. False when the
// byte count is 0, a pointer is missing or `capacity` is below the count.
bool GetFieldByteMasks(const BitFieldDescriptor* descriptor, BYTE* masks, size_t capacity);

// Keeps bits 0 .. n-1 of the buffer and clears the others; false for a
// missing buffer or a count or size of 0.
bool KeepLowBits(BYTE* buffer, DWORD bitCount, DWORD bufferSize);

// Clears the buffer and sets bits 0 .. n: n + 1 bits, as the resampler
// expects; only bits inside the buffer. False for a missing buffer or size 0.
bool SetLowBits(BYTE* buffer, DWORD bufferSize, DWORD n);

// Bytes of n + 1 two-bit values (0 for n = 0).
WORD GetPackedSize2Bit(WORD n);
// Bytes of n four-bit values (0 for n = 0).
WORD GetPackedSize4Bit(WORD n);

// first = 8 x index, last = first + 7; false for a missing out pointer.
bool GetByteBitRange(DWORD byteIndex, DWORD* firstBit, DWORD* lastBit);

// 0 for fewer than 2 bytes, 1 for 2, 2 for 3 or 4, 3 for 5 to 8, 4 above.
DWORD GetFieldSizeClass(DWORD byteCount);

// needed = ceil(bits / 8), written when asked for; true when the size is at
// least that.
bool FieldFitsBuffer(DWORD lengthBits, DWORD bufferSize, DWORD* neededBytes = nullptr);

// floor(x + 0.5) for x > 0, ceil(x - 0.5) otherwise.
double RoundHalfAwayFromZero(double x);
// Rounded, then cut toward zero into 0 .. 2^32 - 1; NaN gives 0.
DWORD RoundToUnsigned(double x);
