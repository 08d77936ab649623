// The CRC-32 of the stored records against zlib's.
#include <tqv/record_files.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

// Checks the record checksum against the published check value, against zlib on repeatable
// pseudo-random bytes, and in its incremental form of Begin, Update and End. A second test covers
// the bit reversal and a repeated table build.
TEST(Crc32, IsTheStandardCrc32) {
  EXPECT_EQ(Crc32Compute("123456789", 9), 0xCBF43926u);
  std::mt19937 random(14);
  // Length 0 tests the empty buffer, 1 makes the first of the two pieces empty, and 7 splits
  // unevenly into 3 and 4.
  for (size_t length : {0u, 1u, 7u, 4096u}) {
    std::vector<uint8_t> bytes(length);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    const auto expected = static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(length)));
    EXPECT_EQ(Crc32Compute(bytes.data(), length), expected) << length;
    // Fed in two pieces it gives the same.
    const size_t half = length / 2;
    uint32_t running = Crc32Update(Crc32Begin(), bytes.data(), half);
    running = Crc32Update(running, bytes.data() + half, length - half);
    EXPECT_EQ(Crc32End(running), expected) << length;
  }
}

TEST(Crc32, ReflectBitsReversesTheLowestBits) {
  // 0x12 is 00010010 and reverses to 01001000, or 0x48. Bits above the given width are dropped, so
  // 0xFFFFFF01 over 8 bits gives 0x80.
  const struct {
    uint32_t value;
    unsigned bits;
    uint32_t expected;
  } rows[] = {{0x12, 8, 0x48}, {0x1, 32, 0x80000000u}, {0xFFFFFF01u, 8, 0x80}, {0x3, 2, 0x3}, {0x5, 0, 0}};
  for (const auto& row : rows) EXPECT_EQ(ReflectBits(row.value, row.bits), row.expected) << row.value;
  Crc32BuildTable();  // building again changes nothing
  EXPECT_EQ(Crc32Compute("123456789", 9), 0xCBF43926u);
}

}  // namespace
