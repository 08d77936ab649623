// The bit-field codec.
#include <acquisition/can_codec.h>

#include <cmath>
#include <cstring>

namespace {

// kByteMasks[n][o] = (2^n - 1) << o cut to 8 bits.
constexpr auto kByteMasks = [] {
  struct Table {
    BYTE m[9][8];
  } t{};
  // Bits shifted past bit 7 are dropped by the cast: m[3][2] is 0x1C, while m[8][4] is 0xF0. Row 0
  // is all zero.
  for (int n = 0; n <= 8; ++n) {
    for (int o = 0; o < 8; ++o) t.m[n][o] = static_cast<BYTE>(((1u << n) - 1u) << o);
  }
  return t;
}();

// The width a decoded value of each size class is written in.
constexpr DWORD kClassWidth[] = {1, 2, 4, 8};

bool SameDescriptor(const BitFieldDescriptor& a, const BitFieldDescriptor& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Fields of more than 8 bytes (never byte-aligned on this road): each
// output byte joins the upper bits of one data byte with the lower bits of
// the next; the last keeps only the field's remaining bits.
void WalkLongField(const BYTE* p, const BitFieldDescriptor& d, BYTE* destination) {
  // Bits 4 to 71, for example, span 9 bytes with a = 4. Each output byte takes the upper 4 bits of
  // p[k] and the lower 4 bits of p[k + 1]; the ninth has 4 bits remaining, so it reads no further
  // byte and is masked with 0x0F.
  const unsigned a = d.bitsInFirstByte;
  const DWORD outBytes = (d.length + 7u) / 8u;
  DWORD remaining = d.length;
  for (DWORD k = 0; k < outBytes; ++k) {
    unsigned v = static_cast<unsigned>(p[k]) >> (8 - a);
    // The next byte only where the field still has bits in it.
    if (remaining > a && k + 1 < d.byteCount) v |= static_cast<unsigned>(p[k + 1]) << a;
    if (remaining < 8) v &= (1u << remaining) - 1u;
    destination[k] = static_cast<BYTE>(v);
    remaining = remaining > 8 ? remaining - 8 : 0;
  }
}

}  // namespace

bool BuildBitFieldDescriptor(WORD startBit, WORD length, BitFieldDescriptor* descriptor) {
  // The last bit number must fit a WORD; the sum is taken in DWORD so that it cannot wrap before
  // the test.
  if (!descriptor || length == 0 || DWORD{startBit} + length - 1 > 0xFFFF) return false;
  *descriptor = BitFieldDescriptor{};
  BitFieldDescriptor& d = *descriptor;
  d.startBit = startBit;
  d.length = length;
  d.startByte = static_cast<WORD>(startBit / 8);
  d.bitOffsetInFirstByte = static_cast<BYTE>(startBit % 8);
  d.endBit = static_cast<WORD>(startBit + length - 1);
  d.endByte = static_cast<WORD>(d.endBit / 8);
  d.byteAligned = startBit % 8 == 0 ? 1 : 0;
  // A field inside one byte leaves both edge counts at 0; its mask follows from length and offset
  // alone.
  if (d.startByte == d.endByte) {
    d.singleByte = 1;
    d.byteCount = 1;
    return true;
  }
  d.byteCount = static_cast<WORD>(d.endByte - d.startByte + 1);
  // Start bit 12 with length 10 ends at bit 21: bytes 1 and 2, with 4 bits in the first and 6 in
  // the last.
  d.bitsInFirstByte = static_cast<BYTE>((8 * d.startByte + 7) - startBit + 1);
  d.bitsInLastByte = static_cast<BYTE>(d.endBit - 8 * d.endByte + 1);
  return true;
}

bool DecodeBitField(const BYTE* data, DWORD dataLength, BYTE* destination, DWORD destinationSize,
                    BitFieldDescriptor descriptor) {
  const BitFieldDescriptor& d = descriptor;
  // Only a descriptor as BuildBitFieldDescriptor makes it is decoded: the
  // walk below trusts its fields.
  BitFieldDescriptor check;
  if (!data || !destination || !BuildBitFieldDescriptor(d.startBit, d.length, &check) || !SameDescriptor(check, d))
    return false;
  if (!FieldFitsBuffer(d.length, destinationSize) || DWORD{d.startByte} + d.byteCount > dataLength) return false;
  // Clearing comes after the checks, so a refused call leaves the destination untouched and a
  // decoded one has zeros above the field.
  std::memset(destination, 0, destinationSize);
  const BYTE* p = data + d.startByte;
  // An aligned field needs no shift, only its surplus top bits removed. Its byte count equals the
  // size already checked against the destination.
  if (d.byteAligned) {
    std::memcpy(destination, p, d.byteCount);
    return KeepLowBits(destination, d.length, d.byteCount);
  }
  // The class follows the bytes spanned, not the length: 10 bits from bit 7 touch three bytes.
  const DWORD sizeClass = GetFieldSizeClass(d.byteCount);
  if (sizeClass == 4) {
    WalkLongField(p, d, destination);
    return true;
  }
  uint64_t v = 0;
  if (sizeClass == 0) {
    // Offset 2, length 3 and byte 0x14: masked with 0x1C, then shifted down, gives 5.
    v = (p[0] & kByteMasks.m[d.length][d.bitOffsetInFirstByte]) >> d.bitOffsetInFirstByte;
  } else {
    BYTE masks[8];
    if (!GetFieldByteMasks(&d, masks, sizeof masks)) return false;
    uint64_t mask = 0;
    for (DWORD i = 0; i < d.byteCount; ++i) {
      // Lower-numbered bytes become the lower bits. For bits 12 to 21 the mask is 0x3FF0, and the
      // shift by 4 leaves a 10-bit value.
      v |= uint64_t{p[i]} << (8 * i);
      mask |= uint64_t{masks[i]} << (8 * i);
    }
    v = (v & mask) >> d.bitOffsetInFirstByte;
  }
  // The class width can exceed the destination, as with 10 bits over three bytes into 2 bytes. The
  // cut loses only zeros, because the field's own size was checked above.
  const DWORD width = kClassWidth[sizeClass] < destinationSize ? kClassWidth[sizeClass] : destinationSize;
  for (DWORD i = 0; i < width; ++i) destination[i] = static_cast<BYTE>(v >> (8 * i));
  return true;
}

bool GetByteMask(BYTE bitCount, BYTE bitOffset, BYTE* mask) {
  if (bitCount > 8 || bitOffset > 7 || !mask) return false;
  *mask = kByteMasks.m[bitCount][bitOffset];
  return true;
}

bool GetFieldByteMasks(const BitFieldDescriptor* descriptor, BYTE* masks, size_t capacity) {
  if (!descriptor || !masks || descriptor->byteCount == 0 || capacity < descriptor->byteCount) return false;
  const BitFieldDescriptor& d = *descriptor;
  if (d.bitsInFirstByte > 8 || d.bitsInLastByte > 8 || d.bitOffsetInFirstByte > 7 || d.bitOffsetInLastByte > 7)
    return false;
  std::memset(masks, 0xFF, d.byteCount);
  // Only the edge bytes are partial. A single-byte descriptor has edge counts of 0 and would yield
  // an empty mask, so DecodeBitField handles that case without this function.
  masks[0] = kByteMasks.m[d.bitsInFirstByte][d.bitOffsetInFirstByte];
  masks[d.byteCount - 1] = kByteMasks.m[d.bitsInLastByte][d.bitOffsetInLastByte];
  return true;
}

bool KeepLowBits(BYTE* buffer, DWORD bitCount, DWORD bufferSize) {
  if (!buffer || bitCount == 0 || bufferSize == 0) return false;
  const DWORD whole = bitCount / 8;
  if (whole >= bufferSize) return true;  // every bit of the buffer is kept
  // With 12 bits in 4 bytes, byte 0 stays, byte 1 keeps its low nibble and the rest is cleared. A
  // multiple of 8 gives mask 0 here, clearing this byte too.
  buffer[whole] &= static_cast<BYTE>((1u << (bitCount % 8)) - 1u);
  std::memset(buffer + whole + 1, 0, bufferSize - whole - 1);
  return true;
}

bool SetLowBits(BYTE* buffer, DWORD bufferSize, DWORD n) {
  if (!buffer || bufferSize == 0) return false;
  std::memset(buffer, 0, bufferSize);
  // n is the highest bit set, so n = 9 gives 0xFF, 0x03. The 64-bit sum keeps the largest n from
  // wrapping to 0.
  const uint64_t bits = uint64_t{n} + 1;
  const uint64_t whole = bits / 8 < bufferSize ? bits / 8 : bufferSize;
  std::memset(buffer, 0xFF, static_cast<size_t>(whole));
  if (whole < bufferSize) buffer[whole] = static_cast<BYTE>((1u << (bits % 8)) - 1u);
  return true;
}

WORD GetPackedSize2Bit(WORD n) { return n == 0 ? 0 : static_cast<WORD>((DWORD{n} + 1 + 3) / 4); }

WORD GetPackedSize4Bit(WORD n) { return n == 0 ? 0 : static_cast<WORD>((DWORD{n} + 1) / 2); }

bool GetByteBitRange(DWORD byteIndex, DWORD* firstBit, DWORD* lastBit) {
  if (!firstBit || !lastBit) return false;
  *firstBit = 8 * byteIndex;
  *lastBit = *firstBit + 7;
  return true;
}

DWORD GetFieldSizeClass(DWORD byteCount) {
  // Classes 0 to 3 index kClassWidth; 4 has no entry there, so DecodeBitField must branch off
  // before the lookup.
  if (byteCount < 2) return 0;
  if (byteCount == 2) return 1;
  if (byteCount <= 4) return 2;
  if (byteCount <= 8) return 3;
  return 4;
}

bool FieldFitsBuffer(DWORD lengthBits, DWORD bufferSize, DWORD* neededBytes) {
  // Rounding up by remainder avoids the overflow that adding 7 first could cause. The needed size
  // is reported even when the buffer is too small.
  const DWORD needed = lengthBits / 8 + (lengthBits % 8 != 0 ? 1 : 0);
  if (neededBytes) *neededBytes = needed;
  return bufferSize >= needed;
}

// 2.5 becomes 3 and -2.5 becomes -3. NaN takes the second branch and stays NaN.
double RoundHalfAwayFromZero(double x) { return x > 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5); }

DWORD RoundToUnsigned(double x) {
  const double r = RoundHalfAwayFromZero(x);
  // Out-of-range values are saturated before the cast, whose result would otherwise be undefined:
  // NaN and negatives give 0, large values the DWORD maximum.
  if (std::isnan(r) || r <= 0) return 0;
  if (r >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<DWORD>(r);
}
