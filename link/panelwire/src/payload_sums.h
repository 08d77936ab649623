// The word checksum and the CRC of a firmware payload, fed in pieces of any
// size (the payload is read from the file in blocks).
#pragma once

#include <cstddef>
#include <cstdint>

namespace MMI {

class PayloadSums {
 public:
  void Add(const uint8_t* bytes, size_t length);
  // 0 minus the sum of the little-endian words, a last short word padded
  // with zeros.
  uint32_t WordChecksum() const;
  // c = NOT w0; for each later word four table rounds, then c ^= word;
  // the result NOT c (0 without a whole word). A last short word is left
  // out.
  uint32_t Crc() const;

 private:
  void AddWord(uint32_t word);

  uint32_t m_sum = 0;
  uint32_t m_crc = 0;
  uint64_t m_words = 0;
  uint8_t m_partial[4] = {};
  size_t m_partialLength = 0;
};

}  // namespace MMI
