// The bit-field codec: decode vectors, a seeded comparison with a bit-by-bit
// reference over every field of 96 bits, the descriptor's fields with their
// odd rules, and the size and rounding helpers.
#include <acquisition/can_codec.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// One row of the decode table. The expected bytes cover the whole destination, so a row also fixes
// what happens to bytes above the field and what a refused decode leaves behind.
struct DecodeCase {
  const char* what;
  WORD start;
  WORD length;
  std::vector<BYTE> data;
  DWORD destinationSize;
  bool ok;
  std::vector<BYTE> expected;  // the whole destination
};

TEST(DecodeBitField, Vectors) {
  // Bit 0 is the lowest bit of byte 0. Start 4 with length 12 over CD AB reads 0xABCD, drops the
  // low four bits and gives 0xABC, stored low byte first as BC 0A.
  const DecodeCase cases[] = {
      {"single byte at offset 4", 12, 4, {0x00, 0xAB}, 1, true, {0x0A}},
      {"two bytes", 4, 12, {0xCD, 0xAB}, 2, true, {0xBC, 0x0A}},
      {"byte aligned", 0, 10, {0xFF, 0xFF}, 2, true, {0xFF, 0x03}},
      {"engine speed", 24, 16, {0, 0, 0, 0x14, 0, 0, 0, 0}, 2, true, {0x14, 0x00}},
      {"wheel speed", 8, 16, {0x00, 0x24, 0x03, 0, 0, 0, 0, 0}, 2, true, {0x24, 0x03}},
      {"4-byte field, 8-byte destination", 4, 28, {0xF1, 0xFF, 0xFF, 0xFF}, 8, true,
       {0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0}},
      {"destination one byte too small", 4, 12, {0xCD, 0xAB}, 1, false, {0x5A}},
      {"field past the data", 8, 16, {0x00, 0x24}, 2, false, {0x5A, 0x5A}},
  };
  for (const DecodeCase& c : cases) {
    BitFieldDescriptor d;
    ASSERT_TRUE(BuildBitFieldDescriptor(c.start, c.length, &d)) << c.what;
    // The 0x5A filler makes writes visible: refused rows must still hold it everywhere, while the
    // 8-byte row must have zeros in its upper four bytes.
    std::vector<BYTE> destination(c.destinationSize, 0x5A);
    EXPECT_EQ(DecodeBitField(c.data.data(), static_cast<DWORD>(c.data.size()), destination.data(), c.destinationSize, d),
              c.ok)
        << c.what;
    EXPECT_EQ(destination, c.expected) << c.what;
  }
}

// Bit k of the field is bit (s + k) of the data: the definition, bit by bit.
std::vector<BYTE> ReferenceField(const std::vector<BYTE>& data, unsigned s, unsigned n, size_t size) {
  // Starting from zeros, only set bits need writing and bytes above the field stay zero. The size
  // must be at least n bits rounded up to bytes, or the write below leaves the vector.
  std::vector<BYTE> out(size, 0);
  for (unsigned k = 0; k < n; ++k) {
    const unsigned b = s + k;
    if (data[b / 8] >> (b % 8) & 1) out[k / 8] |= static_cast<BYTE>(1u << (k % 8));
  }
  return out;
}

TEST(DecodeBitField, MatchesTheBitByBitReferenceForEveryFieldOf96Bits) {
  // The fixed seed gives the same data on each run, so a failing start and length can be
  // reproduced.
  std::mt19937 random(15);
  std::vector<BYTE> data(12);
  for (unsigned s = 0; s < 96; ++s) {
    for (unsigned n = 1; s + n <= 96; ++n) {
      for (BYTE& b : data) b = static_cast<BYTE>(random());
      BitFieldDescriptor d;
      ASSERT_TRUE(BuildBitFieldDescriptor(static_cast<WORD>(s), static_cast<WORD>(n), &d));
      // Rounded up to whole bytes: 8 bits need 1 byte, 9 bits need 2. Larger destinations up to 16
      // check that the rest is cleared.
      const DWORD minimum = (n + 7) / 8;
      for (DWORD size = minimum; size <= 16; ++size) {
        std::vector<BYTE> destination(size, 0xA5);
        ASSERT_TRUE(DecodeBitField(data.data(), 12, destination.data(), size, d)) << s << "/" << n;
        ASSERT_EQ(destination, ReferenceField(data, s, n, size)) << "start " << s << " length " << n << " size " << size;
      }
      std::vector<BYTE> tooSmall(minimum - 1 + 1, 0xA5);
      // A one-byte field is skipped, because one byte less would be a destination of size 0.
      if (minimum > 1) {
        EXPECT_FALSE(DecodeBitField(data.data(), 12, tooSmall.data(), minimum - 1, d));
      }
    }
  }
}

TEST(DecodeBitField, RefusesMissingPointersAndDescriptorsItDidNotBuild) {
  BitFieldDescriptor d;
  ASSERT_TRUE(BuildBitFieldDescriptor(3, 70, &d));
  BYTE data[12] = {}, out[16] = {};
  EXPECT_FALSE(DecodeBitField(nullptr, 12, out, 16, d));
  EXPECT_FALSE(DecodeBitField(data, 12, nullptr, 16, d));
  EXPECT_FALSE(DecodeBitField(data, 12, out, 16, BitFieldDescriptor{}));
  // A copy of a valid descriptor whose byte count no longer matches its bit range, 1 instead of
  // 10, must be refused even though both buffers are large enough.
  BitFieldDescriptor forged = d;
  forged.byteCount = 1;
  EXPECT_FALSE(DecodeBitField(data, 12, out, 16, forged));
  EXPECT_FALSE(DecodeBitField(data, 9, out, 16, d));  // bits 3 to 72 need 10 bytes
}

struct DescriptorCase {
  WORD start, length;
  BitFieldDescriptor expected;
};

// The bit counts of a multi-byte field add up: 3/70 has 5 bits in its first byte, eight full bytes
// and 1 bit in its last. Single-byte fields leave the last count at 0, and 16/8, a whole aligned
// byte, has 0 in the first count too.
TEST(BuildBitFieldDescriptor, Fields) {
  //                       single aligned count sByte eByte sBit eBit len inFirst offFirst offLast inLast
  const DescriptorCase cases[] = {
      {12, 4, {1, 0, 1, 1, 1, 12, 15, 4, 0, 4, 0, 0}},
      {4, 12, {0, 0, 2, 0, 1, 4, 15, 12, 4, 4, 0, 8}},
      {0, 10, {0, 1, 2, 0, 1, 0, 9, 10, 8, 0, 0, 2}},
      {3, 70, {0, 0, 10, 0, 9, 3, 72, 70, 5, 3, 0, 1}},
      {16, 8, {1, 1, 1, 2, 2, 16, 23, 8, 0, 0, 0, 0}},
  };
  for (const DescriptorCase& c : cases) {
    BitFieldDescriptor d;
    // The comparison is over raw bytes, so any field the builder left unwritten would keep 0xCC
    // and fail it.
    memset(&d, 0xCC, sizeof d);
    ASSERT_TRUE(BuildBitFieldDescriptor(c.start, c.length, &d));
    EXPECT_EQ(memcmp(&d, &c.expected, sizeof d), 0) << c.start << "/" << c.length;
  }
  BitFieldDescriptor d;
  EXPECT_FALSE(BuildBitFieldDescriptor(0, 0, &d));
  EXPECT_FALSE(BuildBitFieldDescriptor(0, 8, nullptr));
  // The last bit would be 65536, one more than a WORD can hold.
  EXPECT_FALSE(BuildBitFieldDescriptor(65535, 2, &d));
}

TEST(ByteMasks, SingleAndPerField) {
  BYTE m = 0;
  // The arguments are a bit count and a first bit; bits past bit 7 are cut off, so two bits from
  // bit 7 give just 0x80.
  EXPECT_TRUE(GetByteMask(2, 7, &m));
  EXPECT_EQ(m, 0x80);
  EXPECT_TRUE(GetByteMask(8, 1, &m));
  EXPECT_EQ(m, 0xFE);
  EXPECT_TRUE(GetByteMask(0, 3, &m));
  EXPECT_EQ(m, 0x00);
  EXPECT_FALSE(GetByteMask(9, 0, &m));
  EXPECT_FALSE(GetByteMask(0, 8, &m));
  EXPECT_FALSE(GetByteMask(1, 0, nullptr));

  BitFieldDescriptor d;
  ASSERT_TRUE(BuildBitFieldDescriptor(4, 24, &d));  // bits 4 to 27: bytes 0 to 3
  BYTE masks[8] = {};
  ASSERT_TRUE(GetFieldByteMasks(&d, masks, sizeof masks));
  EXPECT_EQ(std::vector<BYTE>(masks, masks + 4), (std::vector<BYTE>{0xF0, 0xFF, 0xFF, 0x0F}));
  // The field touches four bytes and needs one mask for each, so room for three is refused.
  EXPECT_FALSE(GetFieldByteMasks(&d, masks, 3));
  EXPECT_FALSE(GetFieldByteMasks(&d, nullptr, 8));
  const BitFieldDescriptor empty{};
  EXPECT_FALSE(GetFieldByteMasks(&empty, masks, 8));
}

TEST(LowBits, KeepAndSet) {
  BYTE buf[3] = {0xFF, 0xFF, 0xFF};
  // Here the bit count comes before the buffer size, while SetLowBits takes the size first. Ten
  // bits keep byte 0 and two bits of byte 1, and byte 2 is cleared.
  EXPECT_TRUE(KeepLowBits(buf, 10, 3));
  EXPECT_EQ(std::vector<BYTE>(buf, buf + 3), (std::vector<BYTE>{0xFF, 0x03, 0x00}));
  EXPECT_FALSE(KeepLowBits(buf, 0, 3));
  EXPECT_FALSE(KeepLowBits(nullptr, 1, 3));

  BYTE two[2] = {0x12, 0x34};
  // Bits above the set ones are cleared, not kept: 0x34 becomes 0x03.
  EXPECT_TRUE(SetLowBits(two, 2, 9));  // n + 1 bits
  EXPECT_EQ(std::vector<BYTE>(two, two + 2), (std::vector<BYTE>{0xFF, 0x03}));
  EXPECT_TRUE(SetLowBits(two, 2, 40));  // only the bits inside the buffer
  EXPECT_EQ(std::vector<BYTE>(two, two + 2), (std::vector<BYTE>{0xFF, 0xFF}));
  // Zero is valid here and sets one bit, whereas KeepLowBits refuses a count of 0.
  EXPECT_TRUE(SetLowBits(two, 2, 0));
  EXPECT_EQ(std::vector<BYTE>(two, two + 2), (std::vector<BYTE>{0x01, 0x00}));
  EXPECT_FALSE(SetLowBits(two, 0, 1));
}

TEST(SizeHelpers, PackedSizesClassesRangesAndFit) {
  EXPECT_EQ(GetPackedSize2Bit(3), 1);
  EXPECT_EQ(GetPackedSize2Bit(4), 2);
  EXPECT_EQ(GetPackedSize2Bit(0), 0);
  EXPECT_EQ(GetPackedSize4Bit(3), 2);
  EXPECT_EQ(GetPackedSize4Bit(0), 0);
  // The class is the smallest power of two that holds the size: 5 to 8 give 3, 9 gives 4, and 0
  // shares class 0 with 1.
  const DWORD classes[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}};
  for (const auto& c : classes) EXPECT_EQ(GetFieldSizeClass(c[0]), c[1]) << c[0];
  DWORD first = 0, last = 0;
  EXPECT_TRUE(GetByteBitRange(3, &first, &last));
  EXPECT_EQ(first, 24u);
  EXPECT_EQ(last, 31u);
  EXPECT_FALSE(GetByteBitRange(3, nullptr, &last));
  DWORD needed = 0;
  // Twelve bits round up to 2 bytes, which just fit; 17 bits would need 3.
  EXPECT_TRUE(FieldFitsBuffer(12, 2, &needed));
  EXPECT_EQ(needed, 2u);
  EXPECT_FALSE(FieldFitsBuffer(17, 2));
}

TEST(Rounding, HalfAwayFromZeroAndUnsigned) {
  EXPECT_EQ(RoundHalfAwayFromZero(2.5), 3.0);
  // The negative half tells this rule from adding 0.5 and rounding down, which would give -2.
  EXPECT_EQ(RoundHalfAwayFromZero(-2.5), -3.0);
  EXPECT_EQ(RoundHalfAwayFromZero(-2.4), -2.0);
  // Results are clamped to the DWORD range: negatives and NaN give 0, too large values the
  // maximum. 4294967294.6 reaches that maximum by ordinary rounding.
  const struct {
    double in;
    DWORD out;
  } rows[] = {{-3.7, 0},
              {std::nan(""), 0},
              {2.5, 3},
              {4294967294.6, 0xFFFFFFFFu},
              {1e300, 0xFFFFFFFFu},
              {std::numeric_limits<double>::infinity(), 0xFFFFFFFFu},
              {-std::numeric_limits<double>::infinity(), 0}};
  for (const auto& r : rows) EXPECT_EQ(RoundToUnsigned(r.in), r.out) << r.in;
}

}  // namespace
