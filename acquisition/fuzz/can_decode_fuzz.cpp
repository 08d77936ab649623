// Fuzz target: a field cut out of message bytes as a bus frame brings them.
// Input: start bit (2 bytes LE), length (2 bytes LE), destination size (1
// byte), then the message data. A decode that succeeds must equal the
// field read bit by bit; one that fails must leave the destination alone.
#include <acquisition/can_codec.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
  if (size < 5) return 0;
  const WORD start = static_cast<WORD>(in[0] | in[1] << 8);
  const WORD length = static_cast<WORD>(in[2] | in[3] << 8);
  const DWORD destinationSize = in[4];
  const BYTE* data = in + 5;
  const DWORD dataLength = static_cast<DWORD>(size - 5);
  BitFieldDescriptor d;
  if (!BuildBitFieldDescriptor(start, length, &d)) return 0;
  std::vector<BYTE> destination(destinationSize + 1, 0xA5);  // one guard byte
  const bool ok = DecodeBitField(data, dataLength, destination.data(), destinationSize, d);
  if (destination[destinationSize] != 0xA5) __builtin_trap();
  if (!ok) {
    for (DWORD i = 0; i < destinationSize; ++i) {
      if (destination[i] != 0xA5) __builtin_trap();
    }
    return 0;
  }
  std::vector<BYTE> expected(destinationSize, 0);
  for (DWORD k = 0; k < length; ++k) {
    const DWORD b = DWORD{start} + k;
    if (data[b / 8] >> (b % 8) & 1) expected[k / 8] |= static_cast<BYTE>(1u << (k % 8));
  }
  if (std::memcmp(expected.data(), destination.data(), destinationSize) != 0) __builtin_trap();
  return 0;
}
