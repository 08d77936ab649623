// The CRC-32 of every stored record: IEEE 802.3 (generator 0x04C11DB7,
// bytes and result reflected, register starting at all ones, final
// complement), computed byte by byte through one table per process.
#include <tqv/record_files.h>

#include <array>
#include <mutex>

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7;

std::array<uint32_t, 256> g_table;
std::once_flag g_tableBuilt;

void BuildTableOnce() {
  for (uint32_t index = 0; index < 256; ++index) {
    uint32_t reg = index << 24;
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 0x80000000u) != 0 ? (reg << 1) ^ kPolynomial : reg << 1;
    g_table[index] = reg;
  }
}

}  // namespace

// Built once: a rebuild would store the same values, and building only once
// keeps a computation on another thread from reading a table being written.
void Crc32BuildTable() { std::call_once(g_tableBuilt, BuildTableOnce); }

uint32_t ReflectBits(uint32_t value, unsigned bits) {
  if (bits > 32) bits = 32;
  uint32_t reflected = 0;
  for (unsigned i = 0; i < bits; ++i) {
    if ((value >> i) & 1u) reflected |= 1u << (bits - 1 - i);
  }
  return reflected;
}

uint32_t Crc32Begin() { return 0xFFFFFFFFu; }

uint32_t Crc32Update(uint32_t running, const void* bytes, size_t length) {
  Crc32BuildTable();
  const auto* byte = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < length; ++i) {
    running = g_table[(ReflectBits(byte[i], 8) ^ (running >> 24)) & 0xFFu] ^ (running << 8);
  }
  return running;
}

uint32_t Crc32End(uint32_t running) { return ~ReflectBits(running, 32); }

uint32_t Crc32Compute(const void* bytes, size_t length) {
  return Crc32End(Crc32Update(Crc32Begin(), bytes, length));
}
